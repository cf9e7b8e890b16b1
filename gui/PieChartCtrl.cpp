/*
 * Draws a pie chart with its legend and title, and turns it as the mouse drags. AddPiece, SetTitle
 * and the public widths supply the content, RecalcLayout derives the pie square from them and the
 * client size, and OnPaint has DrawChart render the result into a bitmap. The mouse handlers
 * change just the rotation and ask for a repaint; the slice angles are summed afresh from it at
 * each drawing. Layout needs a window, so without one RecalcLayout does nothing and the square
 * stays as it was.
 */
#include "gui/PieChartCtrl.h"

#include <cmath>
#include <new>

#include "util/KString.h"

BOOL RegisterPieChartClass(HINSTANCE instance) {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS;
  // The framework subclasses the window when the host creates it.
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_CROSS);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  wc.lpszClassName = kPieChartClassName;
  return RegisterClassW(&wc) != 0;
}

CPieChartPiece::CPieChartPiece(COLORREF color, COLORREF textColor, int sweep, const CString& label,
                               const CString& detail)
    : m_crColor(color), m_crTextColor(textColor), m_nSweep(sweep), m_strLabel(label), m_strDetail(detail) {
  m_brush.CreateSolidBrush(color);
}

CPieChartCtrl::CPieChartCtrl() {
  m_titleFont.CreateFont(17, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                         CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, u"Arial");
  m_labelFont.CreateFont(15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                         CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, u"Arial");
  // The result is ignored on purpose of reuse: from the second chart on the class already exists
  // and registering it fails.
  RegisterPieChartClass(AfxGetInstanceHandle());
}

CPieChartCtrl::~CPieChartCtrl() {
  // The window goes first: a message reaching it while the members below
  // die would find half an object.
  if (m_hWnd) DestroyWindow();
  RemoveAllPieces();
}

const MessageMap* CPieChartCtrl::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CPieChartCtrl>(CWnd::GetMessageMap())
                                    .On(WM_PAINT, &CPieChartCtrl::OnPaint)
                                    .On(WM_LBUTTONDOWN, &CPieChartCtrl::OnLButtonDown)
                                    .On(WM_MOUSEMOVE, &CPieChartCtrl::OnMouseMove)
                                    .On(WM_LBUTTONUP, &CPieChartCtrl::OnLButtonUp)
                                    .On(WM_SIZE, &CPieChartCtrl::OnSize);
  return &map;
}

BOOL CPieChartCtrl::AddPiece(COLORREF color, COLORREF textColor, int sweep, const CString& label,
                             const CString& detail) {
  try {
    m_pieces.push_back(std::make_unique<CPieChartPiece>(color, textColor, sweep, label, detail));
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  // No erase is needed, as OnPaint covers the whole client area itself.
  if (m_hWnd) Invalidate(FALSE);
  return TRUE;
}

void CPieChartCtrl::RemoveAllPieces() { m_pieces.clear(); }

void CPieChartCtrl::SetTitle(const CString& title) {
  m_strTitle = title;
  // The title's height decides how far down the pie may begin, so a new title means a new layout.
  RecalcLayout();
  if (m_hWnd) Invalidate(FALSE);
}

void CPieChartCtrl::RecalcLayout() {
  if (!m_hWnd) return;
  CRect area;
  GetClientRect(&area);
  if (m_nPieAreaWidth > 0) area.right = area.left + m_nPieAreaWidth;
  if (!m_strTitle.IsEmpty()) {
    CClientDC dc(this);
    CFont* old = dc.SelectObject(&m_titleFont);
    CSize size = dc.GetTextExtent(m_strTitle);
    dc.SelectObject(old);
    m_nTitleHeight = size.cy;
    // The title takes its own height and as much again as a gap.
    area.top += 2 * m_nTitleHeight;
  }
  // The largest square that fits, centred across and resting on the bottom edge. A client of 300
  // by 200 with a title 20 high leaves 300 by 160 below the gap, so d is 160 and the square runs
  // from 70 to 230 across and from 40 to 200 down.
  int d = std::min(area.Width(), area.Height());
  int left = area.left + (area.Width() - d) / 2;
  m_rcPie.SetRect(left, area.bottom - d, left + d, area.bottom);
}

void CPieChartCtrl::GetPointOnCircle(int angle, POINT* point, BOOL inner) const {
  while (angle < 0) angle += 360;
  while (angle > 359) angle -= 360;
  // This value of pi, not a finer one: the points must fall on the same
  // pixels as they always have.
  double radians = angle * 3.1415926535 / 180;
  double r = (m_rcPie.bottom - m_rcPie.top) / 2.0;
  if (inner) r = r * 3 / 5;
  // Sine drives x and cosine is subtracted from y, which puts 0 at the top and makes angles grow
  // clockwise. The casts cut fractions off: in a square from 0 to 200, angle 90 gives x 200 but y
  // 99, because the shortened pi leaves y a hair under 100.
  point->x = static_cast<LONG>((m_rcPie.left + m_rcPie.right) / 2.0 + std::sin(radians) * r);
  point->y = static_cast<LONG>((m_rcPie.top + m_rcPie.bottom) / 2.0 - std::cos(radians) * r);
}

void CPieChartCtrl::GetPieceColor(int index, COLORREF* color) const {
  if (m_pieces.empty()) return;
  // Negative indexes give the first slice, so with three slices -1 reads slice 0 and 7 reads slice
  // 2. With no slices the function has already returned and the caller's colour is untouched.
  size_t i = index < 0 ? 0 : std::min(static_cast<size_t>(index), m_pieces.size() - 1);
  *color = m_pieces[i]->m_crColor;
}

void CPieChartCtrl::OnPaint() {
  // A paint can arrive before a usable layout exists, for instance when the last RecalcLayout ran
  // without a window.
  if (m_rcPie.IsRectEmpty()) RecalcLayout();
  CPaintDC paintDC(this);
  CRect client;
  GetClientRect(&client);
  // Drawn off screen and copied in one transfer, so that turning the chart
  // does not flicker.
  CDC memDC;
  memDC.CreateCompatibleDC(&paintDC);
  CBitmap bitmap;
  bitmap.CreateCompatibleBitmap(&paintDC, client.Width(), client.Height());
  CBitmap* oldBitmap = memDC.SelectObject(&bitmap);
  DrawChart(&memDC, client);
  paintDC.BitBlt(0, 0, client.Width(), client.Height(), &memDC, 0, 0, SRCCOPY);
  // The bitmap is destroyed before memDC, and GDI does not delete a bitmap that is still selected,
  // so the old one goes back first.
  memDC.SelectObject(oldBitmap);
}

// Paints from back to front: background, disc, slices with their radials, legend rows and
// percentages, then the outline circle and the title. The disc shows through wherever the sweeps
// do not add up to 360.
void CPieChartCtrl::DrawChart(CDC* dc, const CRect& client) {
  dc->FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
  CPen outline(PS_SOLID, 1, m_crOutline);
  CBrush disc(m_crDisc);
  CGdiObject* oldPen = dc->SelectStockObject(NULL_PEN);
  CBrush* oldBrush = dc->SelectObject(&disc);
  dc->Ellipse(&m_rcPie);

  CPoint centre((m_rcPie.left + m_rcPie.right) / 2, (m_rcPie.top + m_rcPie.bottom) / 2);
  int angle = m_nRotation;
  POINT start, end;
  GetPointOnCircle(angle, &start, FALSE);
  int row = 0;
  for (const auto& piece : m_pieces) {
    // From here on angle is the end of this slice, while start still holds the point where the
    // slice before it ended.
    angle += piece->m_nSweep;
    GetPointOnCircle(angle, &end, FALSE);
    dc->SelectStockObject(NULL_PEN);
    dc->SelectObject(&piece->m_brush);
    // The arc runs counter-clockwise from its first radial, so giving the
    // end first fills the slice clockwise from start to end. Equal points
    // make no sector: a whole turn (a single piece of 100%) fills the disc,
    // anything else is too thin to show.
    if (end.x != start.x || end.y != start.y)
      dc->Pie(&m_rcPie, end, start);
    else if (piece->m_nSweep != 0 && piece->m_nSweep % 360 == 0)
      dc->Ellipse(&m_rcPie);
    // The slice was filled without a pen; its two radials are drawn now, from start through the
    // centre to end.
    dc->SelectObject(&outline);
    dc->MoveTo(start);
    dc->LineTo(centre);
    dc->LineTo(end);

    CFont* oldFont = dc->SelectObject(&m_labelFont);
    dc->SetBkMode(TRANSPARENT);
    if (!piece->m_strLabel.IsEmpty()) {
      int s = dc->GetTextExtent(piece->m_strLabel).cy;
      // The text height s is both the row height and the side of the colour box. With a client 400
      // wide, a detail column of 100 and s of 16, row 1 has its box from 284 to 300 across and 16
      // to 32 down; the label ends at 281 and the detail starts at 303.
      CRect box(client.right - m_nLegendWidth - s, client.top + s * row, client.right - m_nLegendWidth,
                client.top + s * (row + 1));
      dc->FillSolidRect(&box, piece->m_crColor);
      dc->DrawEdge(&box, EDGE_SUNKEN, BF_RECT);
      dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
      CRect labelRect(client.left, box.top, box.left - 3, box.bottom);
      dc->DrawText(piece->m_strLabel, &labelRect, DT_RIGHT | DT_VCENTER);
      if (!piece->m_strDetail.IsEmpty()) {
        CRect detailRect(box.right + 3, box.top, box.right + 3 + m_nLegendWidth, box.bottom);
        dc->DrawText(piece->m_strDetail, &detailRect, DT_LEFT | DT_VCENTER);
      }
      // Slices without a label take no legend row, so row can lag behind the slice's index. Their
      // detail text is not shown either.
      ++row;
    }
    // Small slices have no room for their percentage.
    if (piece->m_nSweep > 25) {
      POINT at;
      // Half the sweep back from the end is the middle of the slice. A first slice of 90 degrees
      // at rotation 0 has its text centred at 45 and reads 25%.
      GetPointOnCircle(angle - piece->m_nSweep / 2, &at, TRUE);
      KString percent;
      percent.Format(_T("%.0f%%"), piece->m_nSweep * 100.0 / 360.0);
      CString text(static_cast<const WCHAR*>(percent));
      CSize size = dc->GetTextExtent(text);
      dc->SetTextColor(piece->m_crTextColor);
      dc->TextOut(at.x - size.cx / 2, at.y - size.cy / 2, text);
    }
    dc->SelectObject(oldFont);
    // Handing the very same point on keeps neighbouring slices free of gaps from rounding.
    start = end;
  }

  // Drawn after the slices with a hollow brush, since their fills would otherwise cover the circle
  // line.
  dc->SelectObject(&outline);
  dc->SelectStockObject(NULL_BRUSH);
  dc->Ellipse(&m_rcPie);
  if (!m_strTitle.IsEmpty()) {
    CFont* oldFont = dc->SelectObject(&m_titleFont);
    dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    dc->SetBkMode(TRANSPARENT);
    dc->TextOut(1, 1, m_strTitle);
    dc->SelectObject(oldFont);
  }
  // The pen and brush made here, and the slices' brushes, must be out of the DC before they are
  // destroyed.
  if (oldPen) dc->SelectObject(static_cast<HGDIOBJ>(*oldPen));
  dc->SelectObject(oldBrush);
}

void CPieChartCtrl::OnLButtonDown(UINT, CPoint point) {
  // Capture keeps the moves and the button release coming here when the pointer leaves the window
  // during a drag.
  SetCapture();
  m_bDragging = TRUE;
  m_nLastMouseX = point.x;
  m_nLastMouseY = point.y;
}

void CPieChartCtrl::OnMouseMove(UINT, CPoint point) {
  if (!m_bDragging) return;
  // One degree per pixel across; moving up or down does not turn it.
  m_nRotation += point.x - m_nLastMouseX;
  // The title and legend do not depend on the rotation, so the pie square is enough. The rotation
  // may grow past 359 or below 0; GetPointOnCircle brings it back into range.
  InvalidateRect(&m_rcPie, FALSE);
  m_nLastMouseX = point.x;
  m_nLastMouseY = point.y;
}

void CPieChartCtrl::OnLButtonUp(UINT, CPoint) {
  if (!m_bDragging) return;
  ReleaseCapture();
  m_bDragging = FALSE;
}

void CPieChartCtrl::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  RecalcLayout();
}
