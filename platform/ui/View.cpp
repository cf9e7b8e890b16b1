// Views: painting through OnDraw, the initial update, and becoming the
// frame's active view when clicked.

#include "platform/ui/View.h"

#include "platform/ui/DC.h"

// Turns window messages into virtual calls that derived views override: WM_PAINT runs OnPrepareDC
// and then OnDraw, WM_INITIALUPDATE leads through OnInitialUpdate to OnUpdate. A click goes
// through the frame's SetActiveView. The frame and the view refer to each other, so destruction
// has to undo both sides.
CView::CView() = default;

CView::~CView() { LeaveFrame(); }

void CView::LeaveFrame() {
  // Looked up by handle, so a frame that is already gone gives null instead of a stale pointer.
  auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(m_hWndActiveIn));
  // Another view may have become active since; that one stays.
  if (frame && frame->m_pViewActive == this) frame->m_pViewActive = nullptr;
  m_hWndActiveIn = nullptr;
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass)
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursorW(nullptr, IDC_ARROW),
                                       GetSysColorBrush(COLOR_WINDOW));
  // A view's border is the sunken edge of a client area.
  if (cs.style & WS_BORDER) {
    // AFX_WS_DEFAULT_VIEW, for example, ends as WS_CHILD | WS_VISIBLE plus this extended style.
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
    cs.style &= ~static_cast<LONG>(WS_BORDER);
  }
  return TRUE;
}

void CView::PostNcDestroy() {
  // Must stay the last statement: the members are gone afterwards.
  if (m_bAutoDelete) delete this;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

void CView::OnDraw(CDC*) {}

void CView::OnPrepareDC(CDC*) {}

void CView::OnActivateView(BOOL activate, CView* activateView, CView*) {
  if (activate && activateView == this && m_hWnd) SetFocus();
}

void CView::OnPaint() {
  CPaintDC dc(this);
  OnPrepareDC(&dc);
  OnDraw(&dc);
}

int CView::OnMouseActivate(CWnd* desktop, UINT hitTest, UINT message) {
  int result = CWnd::OnMouseActivate(desktop, hitTest, message);
  // A click that must not activate leaves the active view unchanged.
  if (result == MA_NOACTIVATE || result == MA_NOACTIVATEANDEAT) return result;
  // A click in a view makes it the active view of its frame.
  if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetActiveView() != this) frame->SetActiveView(this);
  return result;
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
  OnInitialUpdate();
  return 0;
}

void CView::OnDestroy() {
  // Goes through SetActiveView while the window still exists; LeaveFrame then clears the recorded
  // frame, which need not be the current parent.
  if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetActiveView() == this) frame->SetActiveView(nullptr);
  LeaveFrame();
  CWnd::OnDestroy();
}

const MessageMap* CView::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CView>(CWnd::GetMessageMap())
                                    .On(WM_PAINT, &CView::OnPaint)
                                    .On(WM_MOUSEACTIVATE, &CView::OnMouseActivate)
                                    .Message(WM_INITIALUPDATE, &CView::OnInitialUpdateMessage)
                                    .On(WM_DESTROY, &CView::OnDestroy);
  return &map;
}
