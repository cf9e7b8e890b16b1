/*
 * Draws a push button and turns mouse input into clicks for its parent. A press sets m_bPressed,
 * repaints with a thicker frame and captures the mouse; the release decides whether the parent
 * gets BN_CLICKED, then clears the state. The window uses the shared tour class, which is
 * registered before creation.
 */
#include "gui/TourButton.h"

#include "gui/TourWndClass.h"
#include "platform/ui/DC.h"

const MessageMap* CTourButtonWnd::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CTourButtonWnd>(CWnd::GetMessageMap())
                                    .On(WM_PAINT, &CTourButtonWnd::OnPaint)
                                    .On(WM_LBUTTONDOWN, &CTourButtonWnd::OnLButtonDown)
                                    .On(WM_LBUTTONUP, &CTourButtonWnd::OnLButtonUp);
  return &map;
}

BOOL CTourButtonWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!RegisterTourWndClass()) return FALSE;
  cs.lpszClass = kTourWndClassName;
  return CWnd::PreCreateWindow(cs);
}

void CTourButtonWnd::OnPaint() {
  CPaintDC dc(this);
  CString text;
  GetWindowText(text);
  CRect client;
  GetClientRect(&client);
  // The palette's item face with a frame a quarter of the way to its text:
  // white and grey on a light desktop, dark and mid-grey on a dark one.
  const COLORREF back = GetSysColor(COLOR_WINDOW), ink = GetSysColor(COLOR_WINDOWTEXT);
  // Mixes three parts background with one part text for each colour channel: 255 and 0 give 191,
  // 32 and 224 give 80.
  auto quarter = [](int b, int i) { return (b * 3 + i) / 4; };
  CBrush face(back);
  // PS_INSIDEFRAME keeps the two-pixel pressed frame within the client rectangle.
  CPen frame(PS_INSIDEFRAME, m_bPressed ? 2 : 1,
             RGB(quarter(GetRValue(back), GetRValue(ink)), quarter(GetGValue(back), GetGValue(ink)),
                 quarter(GetBValue(back), GetBValue(ink))));
  CBrush* oldBrush = dc.SelectObject(&face);
  CPen* oldPen = dc.SelectObject(&frame);
  CGdiObject* oldFont = dc.SelectStockObject(DEFAULT_GUI_FONT);
  dc.RoundRect(&client, CPoint(10, 10));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(ink);
  dc.DrawText(text, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The old objects go back in before face and frame are destroyed at the end of the function,
  // since a brush or pen must not be deleted while selected.
  dc.SelectObject(oldBrush);
  dc.SelectObject(oldPen);
  if (oldFont) dc.SelectObject(static_cast<HGDIOBJ>(*oldFont));
}

void CTourButtonWnd::OnLButtonDown(UINT flags, CPoint point) {
  m_bPressed = TRUE;
  Invalidate(TRUE);
  // With the capture, a release outside the button still arrives at OnLButtonUp, which would
  // otherwise leave the button drawn as pressed.
  SetCapture();
  CWnd::OnLButtonDown(flags, point);
}

void CTourButtonWnd::OnLButtonUp(UINT flags, CPoint point) {
  CRect client;
  GetClientRect(&client);
  // A release away from the button takes the press back.
  if (client.PtInRect(point))
    if (CWnd* parent = GetParent())
      parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED), reinterpret_cast<LPARAM>(m_hWnd));
  m_bPressed = FALSE;
  Invalidate(TRUE);
  ReleaseCapture();
  CWnd::OnLButtonUp(flags, point);
}
