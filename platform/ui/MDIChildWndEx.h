#pragma once
// CMDIChildWndEx: an MDI child frame with its own docking manager, so that
// panes can dock inside the child around its view, drawn in the
// application look.

#include <memory>

#include "platform/ui/DockingManager.h"
#include "platform/ui/MDIChildWnd.h"

class CMDIChildWndEx : public CMDIChildWnd {
 public:
  CMDIChildWndEx();
  ~CMDIChildWndEx() override;
  CDockingManager* GetDockingManager() override { return m_dockManager.get(); }

 protected:
  COLORREF GetBackColor() const override;

 private:
  std::unique_ptr<CDockingManager> m_dockManager;
};
