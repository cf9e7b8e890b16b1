#pragma once
// CFrameWndEx: a frame with a docking manager (docked, auto-hidden and
// tabbed panes), drawn in the application look.

#include <memory>

#include "platform/ui/DockingManager.h"
#include "platform/ui/FrameWnd.h"

class CFrameWndEx : public CFrameWnd {
 public:
  CFrameWndEx();
  ~CFrameWndEx() override;
  CDockingManager* GetDockingManager() override { return m_dockManager.get(); }

 protected:
  COLORREF GetBackColor() const override;

 private:
  std::unique_ptr<CDockingManager> m_dockManager;
};
