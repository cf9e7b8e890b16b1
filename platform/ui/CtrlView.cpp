// Control views: the window class is the control's.

#include "platform/ui/CtrlView.h"

BOOL CCtrlView::PreCreateWindow(CREATESTRUCT& cs) {
  cs.lpszClass = m_strClass;
  cs.style |= static_cast<LONG>(m_dwDefaultStyle);
  return CView::PreCreateWindow(cs);
}

// OnDraw is empty here, so WM_PAINT has to go to default handling, where the control's own class
// draws it.
void CCtrlView::OnPaint() { Default(); }

const MessageMap* CCtrlView::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CCtrlView>(CView::GetMessageMap()).On(WM_PAINT, &CCtrlView::OnPaint);
  return &map;
}
