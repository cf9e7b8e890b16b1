#pragma once
// CScopedWaitCursor: the wait cursor of a window for the length of a scope,
// taken back however the scope is left.

#include "platform/ui/Wnd.h"

class CScopedWaitCursor {
 public:
  explicit CScopedWaitCursor(CCmdTarget* target) : m_target(target) { m_target->BeginWaitCursor(); }
  ~CScopedWaitCursor() { m_target->EndWaitCursor(); }
  CScopedWaitCursor(const CScopedWaitCursor&) = delete;
  CScopedWaitCursor& operator=(const CScopedWaitCursor&) = delete;

 private:
  CCmdTarget* m_target;
};
