// The frame's layout (bars on top and bottom, the docking manager's panes,
// then the content), its views and the routing of commands through them.

#include "platform/ui/FrameWnd.h"

#include <algorithm>

#include "platform/ui/DC.h"
#include "platform/ui/DockingManager.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/View.h"
#include "platform/ui/WinApp.h"

// Only the left edge is read as the "default place" mark by Create. Being constant initialized,
// the rectangle is ready before constructors of global objects run.
constinit const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

namespace {
// Whether the window is meant to show, whatever its frame's state.
bool Shown(const CWnd* w) { return (w->GetStyle() & WS_VISIBLE) != 0; }
}  // namespace

CFrameWnd* CWnd::GetParentFrame() const {
  // The search begins at the parent, so a frame never finds itself; of nested frames the nearest
  // one wins.
  for (CWnd* w = GetParent(); w; w = w->GetParent())
    if (auto* f = dynamic_cast<CFrameWnd*>(w)) return f;
  return nullptr;
}

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
  // Panes may outlive the frame, so their links back to it are cut before anything else. The lists
  // are emptied before the window goes, so that a layout run during its destruction finds no bars
  // to move.
  for (CBasePane* p : m_known) p->m_pDockSite = nullptr;
  m_known.clear();
  m_bars.clear();
  // Parts of derived classes are already gone here, so messages sent during the destruction reach
  // this class's overrides, not theirs.
  if (m_hWnd) DestroyWindow();
  m_pViewActive = nullptr;
}

BOOL CFrameWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                       LPCTSTR menuName, DWORD exStyle, CCreateContext* context) {
  ui::EnsureApplication();
  // Loaded before the window is made, so a missing menu fails without leaving a window behind.
  if (menuName && !m_menu.LoadMenu(menuName)) return FALSE;
  CRect r(rect);
  // A default left edge makes all four values default. Width() of rectDefault would be 0 -
  // CW_USEDEFAULT, which does not fit an int, so the sizes below are not computed in that case.
  if (r.left == CW_USEDEFAULT) r = CRect(CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  int width = r.left == CW_USEDEFAULT ? CW_USEDEFAULT : r.Width();
  int height = r.left == CW_USEDEFAULT ? CW_USEDEFAULT : r.Height();
  // The default class asks for double clicks. The context travels as the creation parameter and
  // comes back out through ContextOf in OnCreate, which runs before this call returns.
  if (!CreateEx(exStyle, className ? className : AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW)),
                windowName, style, r.left, r.top, width, height, parent ? parent->m_hWnd : nullptr, nullptr, context))
    return FALSE;
  // Attached only after creation, so OnCreate and OnCreateClient run while the window does not
  // have this menu yet.
  if (m_menu.m_hMenu) SetMenu(&m_menu);
  return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
  CString title;
  title.LoadString(resourceId);
  // Title and menu share one resource id. A frame without a menu template is created without a
  // menu, where passing the id regardless would make Create fail.
  const bool hasMenu = ui::FindMenuTemplate(MAKEINTRESOURCEW(resourceId)) != nullptr;
  return Create(nullptr, title, style, rectDefault, parent, hasMenu ? MAKEINTRESOURCEW(resourceId) : nullptr, 0,
                context);
}

// ---- creation and views ----
CCreateContext* CFrameWnd::ContextOf(LPCREATESTRUCT cs) const {
  return cs ? static_cast<CCreateContext*>(cs->lpCreateParams) : nullptr;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
  // An answer of -1 from here or from a failed client makes the creation of the whole frame fail.
  if (Default() == -1) return -1;
  return OnCreateClient(cs, ContextOf(cs)) ? 0 : -1;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  // No view class is not an error: the frame simply starts without a view.
  if (context && context->m_pNewViewClass) return CreateView(context) != nullptr;
  return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  if (!context || !context->m_pNewViewClass) return nullptr;
  // The class is known only at run time, so the object has to be checked for being a window;
  // anything else is deleted again and counts as a failure.
  CObject* made = context->m_pNewViewClass->CreateObject();
  auto* wnd = dynamic_cast<CWnd*>(made);
  if (!wnd) {
    delete made;
    return nullptr;
  }
  // Set before Create, so that the view's own creation handlers can already find their frame in
  // the context.
  context->m_pCurrentFrame = this;
  if (!wnd->Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, CRect(0, 0, 0, 0), this, id, context)) {
    // Not yet told to delete itself, a view that failed is deleted here.
    delete wnd;
    return nullptr;
  }
  // The frame made it, so the view deletes itself with its window.
  if (auto* view = dynamic_cast<CView*>(wnd)) view->m_bAutoDelete = TRUE, context->m_pLastView = view;
  // The view was made with an empty rectangle and gets its real place here, provided it is the
  // content window that the layout looks for.
  RecalcLayout();
  return wnd;
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
  CView* old = m_pViewActive;
  if (view == old) return;
  // Stored before the views are told, so a handler that asks for the active view gets the new one.
  m_pViewActive = view;
  if (view) view->m_hWndActiveIn = m_hWnd;
  if (notify && old) old->OnActivateView(FALSE, view, old);
  // The old view's handler may have activated yet another view. The check keeps the overtaken one
  // from being told that it is active.
  if (notify && view && m_pViewActive == view) view->OnActivateView(TRUE, view, old);
}

void CFrameWnd::InitialUpdateFrame(BOOL makeVisible) {
  // Without a chosen view the one in the first pane is taken, silently, because ActivateFrame
  // notifies it when the frame is shown.
  if (!m_pViewActive)
    if (auto* view = dynamic_cast<CView*>(GetDlgItem(AFX_IDW_PANE_FIRST))) SetActiveView(view, FALSE);
  // Views fill themselves before the frame becomes visible, so the user does not see them empty
  // first.
  SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
  if (makeVisible) ActivateFrame();
  RecalcLayout();
}

void CFrameWnd::ActivateFrame(int cmdShow) {
  // -1 means "as fits": a minimized frame is restored, any other is just shown.
  if (cmdShow == -1) cmdShow = IsIconic() ? SW_RESTORE : SW_SHOW;
  ShowWindow(cmdShow);
  // The view did not change, only its frame came forward, so it is passed as both the new and the
  // old view.
  if (m_pViewActive && m_pViewActive->m_hWnd) m_pViewActive->OnActivateView(TRUE, m_pViewActive, m_pViewActive);
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  // The active view first, then the frame itself, then (for a top-level
  // frame) the application.
  if (CView* view = m_pViewActive; view && view->m_hWnd && view->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  if (GetStyle() & WS_CHILD) return FALSE;
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(id, code, extra, handlerInfo);
}

void CFrameWnd::OnSetFocus(CWnd*) {
  // The focus goes on to the view the frame shows.
  if (m_pViewActive && m_pViewActive->m_hWnd) m_pViewActive->SetFocus();
  else Default();
}

// ---- bars and panes ----
void CFrameWnd::AdoptPane(CBasePane* pane) {
  // A pane belongs to one frame at a time. The former frame drops it from its lists, its docking
  // manager and its content before this one takes over.
  if (pane->m_pDockSite && pane->m_pDockSite != this) pane->m_pDockSite->ForgetPane(pane);
  pane->m_pDockSite = this;
  // m_known holds each pane this frame has adopted, once, while m_bars holds only those laid out
  // along the top and bottom. The destructor needs the wider list to cut the links.
  if (std::find(m_known.begin(), m_known.end(), pane) == m_known.end()) m_known.push_back(pane);
}

void CFrameWnd::AddBar(CBasePane* bar) {
  if (!bar || std::find(m_bars.begin(), m_bars.end(), bar) != m_bars.end()) return;
  AdoptPane(bar);
  // The order of adding is the order of layout: earlier bars lie nearer the frame's edge.
  m_bars.push_back(bar);
  RecalcLayout();
}

void CFrameWnd::RemoveBar(CBasePane* bar) {
  auto it = std::find(m_bars.begin(), m_bars.end(), bar);
  if (it == m_bars.end()) return;
  // The bar leaves the layout but stays in m_known and keeps its dock site, so the destructor
  // still unlinks it.
  m_bars.erase(it);
  RecalcLayout();
}

void CFrameWnd::OnPaneChanged(CBasePane*) { RecalcLayout(); }

// Drops every reference the frame holds, and does no harm for a pane it does not have. It neither
// resets the pane's dock site nor lays out anew; both are left to the caller.
void CFrameWnd::ForgetPane(CBasePane* pane) {
  m_known.erase(std::remove(m_known.begin(), m_known.end(), pane), m_known.end());
  m_bars.erase(std::remove(m_bars.begin(), m_bars.end(), pane), m_bars.end());
  if (CDockingManager* dm = GetDockingManager()) dm->ForgetPane(pane);
  if (m_pContent == pane) m_pContent = nullptr;
}

void CFrameWnd::EnableDocking(DWORD align) {
  // The docking calls from here on only forward to the manager. A frame without one ignores them
  // or answers with zero, false or an empty result.
  if (CDockingManager* dm = GetDockingManager()) dm->EnableDocking(align);
}
BOOL CFrameWnd::EnableAutoHidePanes(DWORD align) {
  CDockingManager* dm = GetDockingManager();
  return dm && dm->EnableAutoHidePanes(align);
}
DWORD CFrameWnd::GetAutoHideAlignment() const {
  const CDockingManager* dm = GetDockingManager();
  return dm ? dm->GetAutoHideAlignment() : 0;
}
void CFrameWnd::DockPane(CBasePane* pane, UINT dockBarId, LPCRECT rect) {
  if (CDockingManager* dm = GetDockingManager()) dm->DockPane(pane, dockBarId, rect);
}
void CFrameWnd::RemovePane(CBasePane* pane) {
  if (CDockingManager* dm = GetDockingManager()) dm->RemovePane(pane);
  // The pane may be docked or be a plain bar, so both places are tried; RemoveBar does nothing
  // when it is not in the list.
  RemoveBar(pane);
}
BOOL CFrameWnd::IsPaneDocked(const CBasePane* pane) const {
  const CDockingManager* dm = GetDockingManager();
  return dm && dm->IsPaneDocked(pane);
}
std::vector<CBasePane*> CFrameWnd::PanesOn(DWORD align) const {
  const CDockingManager* dm = GetDockingManager();
  return dm ? dm->PanesOn(align) : std::vector<CBasePane*>();
}
std::vector<CDockablePane*> CFrameWnd::AutoHiddenPanes(DWORD align) const {
  const CDockingManager* dm = GetDockingManager();
  return dm ? dm->AutoHiddenPanes(align) : std::vector<CDockablePane*>();
}
CRect CFrameWnd::GetAutoHideTabRect(const CDockablePane* pane) const {
  const CDockingManager* dm = GetDockingManager();
  return dm ? dm->GetAutoHideTabRect(pane) : CRect();
}

// ---- layout ----
CWnd* CFrameWnd::GetContentWindow() const {
  // A content window set explicitly goes before the child with the first pane's id.
  if (m_pContent) return m_pContent;
  HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST);
  return pane ? CWnd::FromHandle(pane) : nullptr;
}

void CFrameWnd::RecalcLayout(BOOL) {
  // Bars may be added before the window exists; the layout then waits for a later call, such as
  // the one from OnSize.
  if (!m_hWnd) return;
  CRect r;
  GetClientRect(&r);
  // Each shown bar takes its strip from what the earlier ones left. In a client area of 800 by
  // 600, a top bar of 30 and a bottom bar of 20 leave the rows from 30 to 580.
  for (CBasePane* b : m_bars) {
    if (!b->m_hWnd || !Shown(b)) continue;
    int h = b->CalcThickness(r.Width());
    if (b->m_dwAlign & CBRS_ALIGN_BOTTOM) {
      b->MoveWindow(r.left, r.bottom - h, r.Width(), h);
      r.bottom -= h;
    } else {
      b->MoveWindow(r.left, r.top, r.Width(), h);
      r.top += h;
    }
  }
  // The docked panes come after the bars and so lie inside them; the content gets what remains
  // after both.
  if (CDockingManager* dm = GetDockingManager()) dm->LayoutPanes(r);
  m_rectContent = r;
  CWnd* content = GetContentWindow();
  if (content && content->m_hWnd) content->MoveWindow(&m_rectContent);
  // The frame paints the background and the docking strips itself, and these may have moved along
  // with the windows.
  Invalidate();
}

// ---- status bar ----
void CFrameWnd::SetMessageText(LPCTSTR text) {
  // Without a status bar the text is dropped; a null text clears the first pane.
  if (auto* bar = dynamic_cast<CStatusBar*>(GetMessageBar())) bar->SetPaneText(0, text ? text : u"");
}

void CFrameWnd::SetMessageText(UINT id) {
  CString text;
  text.LoadString(id);
  SetMessageText(text);
}

CWnd* CFrameWnd::GetMessageBar() const {
  for (CBasePane* b : m_bars)
    if (dynamic_cast<CStatusBar*>(b)) return b;
  return nullptr;
}

void CFrameWnd::UpdateBarsState() {
  // Covers the bars along the edges only, not panes that are known to the frame merely as docked.
  for (CBasePane* b : m_bars) b->OnUpdateCmdUI(this, TRUE);
}

// ---- handlers ----
COLORREF CFrameWnd::GetBackColor() const { return GetSysColor(COLOR_APPWORKSPACE); }

void CFrameWnd::OnSize(UINT, int, int) { RecalcLayout(); }

void CFrameWnd::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(&r, GetBackColor());
  // The strips are painted last because the fill before them covers the whole client area.
  if (CDockingManager* dm = GetDockingManager()) dm->PaintStrips(dc);
}

void CFrameWnd::OnLButtonDown(UINT, CPoint point) {
  // The frame itself gets the mouse only where no child window lies, so presses, moves and
  // releases there are the docking manager's to interpret.
  if (CDockingManager* dm = GetDockingManager()) dm->OnFrameClick(point);
}

void CFrameWnd::OnMouseMove(UINT, CPoint point) {
  if (CDockingManager* dm = GetDockingManager()) dm->OnFrameMouseMove(point);
}

void CFrameWnd::OnLButtonUp(UINT, CPoint point) {
  if (CDockingManager* dm = GetDockingManager()) dm->OnFrameButtonUp(point);
}

const MessageMap* CFrameWnd::GetMessageMap() const {
  // Built at the first call and shared by all frames. The base map is fetched with a qualified
  // call, since a virtual one would come back to this function.
  static const MessageMap map = MessageMapBuilder<CFrameWnd>(CWnd::GetMessageMap())
                                    .On(WM_CREATE, &CFrameWnd::OnCreate)
                                    .On(WM_SIZE, &CFrameWnd::OnSize)
                                    .On(WM_PAINT, &CFrameWnd::OnPaint)
                                    .On(WM_LBUTTONDOWN, &CFrameWnd::OnLButtonDown)
                                    .On(WM_MOUSEMOVE, &CFrameWnd::OnMouseMove)
                                    .On(WM_LBUTTONUP, &CFrameWnd::OnLButtonUp)
                                    .On(WM_SETFOCUS, &CFrameWnd::OnSetFocus);
  return &map;
}
