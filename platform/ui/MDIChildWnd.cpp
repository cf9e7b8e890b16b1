// MDI child frames: made through the client, activated by it.

#include "platform/ui/MDIChildWnd.h"

#include "platform/ui/Resources.h"
#include "platform/ui/View.h"
#include "platform/ui/WinApp.h"

// Fills a CREATESTRUCTW, lets PreCreateWindow adjust it, then has the MDI client make the window
// from a copy. Fails if there is no frame with a client, if this object already has a window, or
// if PreCreateWindow refuses.
BOOL CMDIChildWnd::Create(LPCTSTR className, LPCTSTR title, DWORD style, const RECT& rect, CMDIFrameWnd* parent,
                          CCreateContext* context) {
  ui::EnsureApplication();
  if (!parent) parent = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (!parent || !parent->m_hWndMDIClient || m_hWnd) return FALSE;
  CREATESTRUCTW cs{};
  cs.lpszClass = className;
  cs.lpszName = title;
  cs.style = static_cast<LONG>(style | WS_CHILD);
  cs.dwExStyle = WS_EX_MDICHILD;
  cs.hwndParent = parent->m_hWndMDIClient;
  cs.x = rect.left, cs.y = rect.top;
  // CW_USEDEFAULT in left alone decides both sizes, because a difference of such markers would
  // mean nothing. A real rectangle from (10, 20) to (310, 220) gives 300 by 200.
  cs.cx = rect.left == CW_USEDEFAULT ? CW_USEDEFAULT : rect.right - rect.left;
  cs.cy = rect.left == CW_USEDEFAULT ? CW_USEDEFAULT : rect.bottom - rect.top;
  if (!PreCreateWindow(cs)) return FALSE;
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW));
  // Built only now, so that it takes up what PreCreateWindow changed. The context rides in the
  // last field, where ContextOf finds it.
  MDICREATESTRUCTW mcs{cs.lpszClass, cs.lpszName, nullptr,         cs.x, cs.y, cs.cx, cs.cy,
                       static_cast<DWORD>(cs.style), reinterpret_cast<LPARAM>(context)};
  // The client makes the window; this object is attached as it is made.
  ui::detail::PendCreation(this);
  HWND made = reinterpret_cast<HWND>(
      ::SendMessageW(parent->m_hWndMDIClient, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
  // Cleared on success and failure alike, so that a window made later is not attached to this
  // object.
  ui::detail::PendCreation(nullptr);
  if (!made || made != m_hWnd) return FALSE;
  RecalcLayout();
  return TRUE;
}

// The resource id gives only the title. The null class makes Create register a default one, and a
// parent that is not an MDI frame becomes null, which selects the main window.
BOOL CMDIChildWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
  CString title;
  title.LoadString(resourceId);
  return Create(nullptr, title, style, rectDefault, dynamic_cast<CMDIFrameWnd*>(parent), context);
}

CCreateContext* CMDIChildWnd::ContextOf(LPCREATESTRUCT cs) const {
  // A child's creation data is the client's MDICREATESTRUCT, which carries
  // the context on.
  auto* mcs = cs ? static_cast<MDICREATESTRUCTW*>(cs->lpCreateParams) : nullptr;
  return mcs ? reinterpret_cast<CCreateContext*>(mcs->lParam) : nullptr;
}

// Null if the child has no parent or the window above the client is not a CMDIFrameWnd.
CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
  // Child frame, client, frame.
  CWnd* client = GetParent();
  return client ? dynamic_cast<CMDIFrameWnd*>(client->GetParent()) : nullptr;
}

void CMDIChildWnd::MDIActivate() {
  if (HWND client = ::GetParent(m_hWnd)) ::SendMessageW(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(m_hWnd), 0);
}
void CMDIChildWnd::MDIDestroy() {
  if (HWND client = ::GetParent(m_hWnd)) ::SendMessageW(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(m_hWnd), 0);
}
void CMDIChildWnd::MDIMaximize() {
  if (HWND client = ::GetParent(m_hWnd)) ::SendMessageW(client, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(m_hWnd), 0);
}
void CMDIChildWnd::MDIRestore() {
  if (HWND client = ::GetParent(m_hWnd)) ::SendMessageW(client, WM_MDIRESTORE, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

BOOL CMDIChildWnd::IsActive() const {
  CMDIFrameWnd* frame = GetMDIFrame();
  return frame && frame->MDIGetActive() == this;
}

// Goes through the client instead of destroying the window directly. TRUE says that the request
// was made.
BOOL CMDIChildWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  MDIDestroy();
  return TRUE;
}

void CMDIChildWnd::OnMDIActivate(BOOL activate, CWnd*, CWnd*) {
  // The child's active view comes and goes with the child.
  CView* view = GetActiveView();
  // On the first activation the child may have no active view yet, so the first pane is adopted.
  // FALSE holds back SetActiveView's own notification, as OnActivateView is called just below.
  if (!view)
    if ((view = dynamic_cast<CView*>(GetDlgItem(AFX_IDW_PANE_FIRST)))) SetActiveView(view, FALSE);
  if (view && view->m_hWnd) view->OnActivateView(activate, view, view);
}

LRESULT CMDIChildWnd::OnMDIActivateMessage(WPARAM wParam, LPARAM lParam) {
  // lParam names the child gaining activation and wParam the one losing it. Comparing the first
  // with this window tells which side this child is on.
  HWND gaining = reinterpret_cast<HWND>(lParam);
  OnMDIActivate(gaining == m_hWnd, CWnd::FromHandle(gaining), CWnd::FromHandle(reinterpret_cast<HWND>(wParam)));
  return 0;
}

LRESULT CMDIChildWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // MDI children need this default procedure in place of DefWindowProc, as it handles their
  // maximizing, activation and menu keys with the client.
  return ::DefMDIChildProcW(m_hWnd, msg, wParam, lParam);
}

const MessageMap* CMDIChildWnd::GetMessageMap() const {
  // Built once, on first use, and chained to the frame's map, so messages not listed here are
  // still looked up there.
  static const MessageMap map = MessageMapBuilder<CMDIChildWnd>(CFrameWnd::GetMessageMap())
                                    .Message(WM_MDIACTIVATE, &CMDIChildWnd::OnMDIActivateMessage);
  return &map;
}
