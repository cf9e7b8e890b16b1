// The docking MDI frame: its manager, and its client painted in the look.

#include "platform/ui/MDIFrameWndEx.h"

#include "platform/ui/DC.h"
#include "platform/ui/VisualManager.h"

CMDIFrameWndEx::CMDIFrameWndEx() : m_dockManager(std::make_unique<CDockingManager>(this)) {}

CMDIFrameWndEx::~CMDIFrameWndEx() {
  // The client goes with the frame's window, not with this member; the
  // tabbed panes the manager owns go first.
  m_wndClientArea.UnsubclassWindow();
  m_dockManager.reset();
}

BOOL CMDIFrameWndEx::CreateClient(LPCREATESTRUCT cs, CMenu* windowMenu) {
  if (!CMDIFrameWnd::CreateClient(cs, windowMenu)) return FALSE;
  m_wndClientArea.SubclassWindow(m_hWndMDIClient);
  return TRUE;
}

COLORREF CMDIFrameWndEx::GetBackColor() const {
  return CMFCVisualManager::GetInstance()->GetColor(LookColor::FrameBack);
}

BOOL CMDIFrameWndEx::CClientArea::OnEraseBkgnd(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  dc->FillSolidRect(&r, CMFCVisualManager::GetInstance()->GetColor(LookColor::FrameBack));
  return TRUE;
}

const MessageMap* CMDIFrameWndEx::CClientArea::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CClientArea>(CWnd::GetMessageMap()).On(WM_ERASEBKGND, &CClientArea::OnEraseBkgnd);
  return &map;
}
