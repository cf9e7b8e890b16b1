// The MDI frame: its client and the calls that ask the client.

#include "platform/ui/MDIFrameWnd.h"

#include "platform/ui/MDIChildWnd.h"

// Makes the MDI client as the frame's content and turns the frame's MDI calls into messages to it,
// so the client keeps the state and the frame holds just its handle. The active child is asked for
// afresh each time it is needed, for instance when commands are routed. CreateClient has to
// succeed before the other calls have a client to talk to.
BOOL CMDIFrameWnd::OnCreateClient(LPCREATESTRUCT cs, CCreateContext*) { return CreateClient(cs, nullptr); }

BOOL CMDIFrameWnd::CreateClient(LPCREATESTRUCT, CMenu* windowMenu) {
  // May live on the stack, as the client reads it in WM_CREATE, before CreateWindowExW returns.
  CLIENTCREATESTRUCT ccs{windowMenu ? windowMenu->m_hMenu : nullptr, AFX_IDM_FIRST_MDICHILD};
  // The client is the frame's content, so it has the content's id.
  m_hWndMDIClient = ::CreateWindowExW(0, u"MDIClient", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                      m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(AFX_IDW_PANE_FIRST)),
                                      nullptr, &ccs);
  if (!m_hWndMDIClient) return FALSE;
  // The client was made with no size; the layout gives it its place.
  RecalcLayout();
  return TRUE;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* maximized) const {
  BOOL max = FALSE;
  HWND active = m_hWndMDIClient ? reinterpret_cast<HWND>(::SendMessageW(m_hWndMDIClient, WM_MDIGETACTIVE, 0,
                                                                          reinterpret_cast<LPARAM>(&max)))
                                : nullptr;
  if (maximized) *maximized = active ? max : FALSE;
  // Null when the active window has no CMDIChildWnd object attached, even though the client has an
  // active child.
  return dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(active));
}

void CMDIFrameWnd::MDIActivate(CWnd* child) {
  if (child) ::SendMessageW(m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
}
void CMDIFrameWnd::MDINext() { ::SendMessageW(m_hWndMDIClient, WM_MDINEXT, 0, 0); }
void CMDIFrameWnd::MDIPrev() { ::SendMessageW(m_hWndMDIClient, WM_MDINEXT, 0, 1); }
void CMDIFrameWnd::MDIMaximize(CWnd* child) {
  ::SendMessageW(m_hWndMDIClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(child ? child->m_hWnd : nullptr), 0);
}
void CMDIFrameWnd::MDIRestore(CWnd* child) {
  ::SendMessageW(m_hWndMDIClient, WM_MDIRESTORE, reinterpret_cast<WPARAM>(child ? child->m_hWnd : nullptr), 0);
}
void CMDIFrameWnd::MDITile(int how) { ::SendMessageW(m_hWndMDIClient, WM_MDITILE, static_cast<WPARAM>(how), 0); }
void CMDIFrameWnd::MDICascade() { ::SendMessageW(m_hWndMDIClient, WM_MDICASCADE, 0, 0); }

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
  CMDIChildWnd* child = MDIGetActive();
  return child ? static_cast<CFrameWnd*>(child) : this;
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  // The active child (its view, then the child) before the frame.
  if (CMDIChildWnd* child = MDIGetActive(); child && child->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  return CFrameWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

LRESULT CMDIFrameWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Default handling goes through the MDI procedure, which needs the client's handle to find a
  // child for a command id or pass on the focus.
  return ::DefFrameProcW(m_hWnd, m_hWndMDIClient, msg, wParam, lParam);
}
