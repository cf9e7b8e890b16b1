#pragma once
// CMDIFrameWndEx: an MDI frame with a docking manager (docked, auto-hidden
// and tabbed panes), drawn in the application look: the main frame of the
// program, with ribbon or menu, status bar, docked panes and the MDI client
// in the area they leave.

#include <memory>

#include "platform/ui/DockingManager.h"
#include "platform/ui/MDIFrameWnd.h"

class CMDIFrameWndEx : public CMDIFrameWnd {
 public:
  CMDIFrameWndEx();
  ~CMDIFrameWndEx() override;
  CDockingManager* GetDockingManager() override { return m_dockManager.get(); }
  BOOL CreateClient(LPCREATESTRUCT cs, CMenu* windowMenu) override;

 protected:
  COLORREF GetBackColor() const override;

 private:
  // The MDI client, subclassed to paint its face in the look.
  class CClientArea : public CWnd {
   public:
    BOOL OnEraseBkgnd(CDC* dc);
    const MessageMap* GetMessageMap() const override;
  };
  std::unique_ptr<CDockingManager> m_dockManager;
  CClientArea m_wndClientArea;
};
