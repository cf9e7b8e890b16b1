/*
 * Draws a status bar whose panes show text, numbers, bitmaps or progress controls, with separate
 * contents and colours for the enabled and disabled state. The pane records run parallel to the
 * base class's indicators, and SetIndicators builds both. OnPaint draws every pane into an
 * off-screen bitmap, copies it to the window, and starts or stops the animation timer. The timer
 * only asks for a repaint; the drawing itself moves the scroll offsets, so a repaint for another
 * reason moves them too. A bar's window must exist before SetMode can make a progress pane.
 */
#include "gui/XStatusBar.h"

#include <string>

#include "platform/ui/Dialog.h"
#include "platform/ui/WinApp.h"

namespace {

// Progress controls of panes are children of the most recently made bar.
XStatusBar* g_pLastBar = nullptr;

COLORREF HalfFace() {
  COLORREF c = GetSysColor(COLOR_BTNFACE);
  return RGB(GetRValue(c) / 2, GetGValue(c) / 2, GetBValue(c) / 2);
}

// One scroll step: the offset grows by one and starts again once the
// content has passed (at `restart`).
void Step(int& offset, int contentSize, int restart) {
  // With content 50 wide and restart 1 the offset runs 1 to 50 and then returns to 1; offset 50
  // looks like 0 in a tiled row, so no jump shows. A negative restart puts the content beyond the
  // far edge, from where it moves in again.
  ++offset;
  if (contentSize < offset) offset = restart;
}

CString Decimal(int value) {
  std::string digits = std::to_string(value);
  return CString(std::u16string(digits.begin(), digits.end()));
}

}  // namespace

// ---- XPaneInfo ----
XPaneInfo::XPaneInfo() { SetDefault(); }

// The progress control has a single owner and is not copied, so a record saved by SavePaneInfo
// holds none.
XPaneInfo::XPaneInfo(const XPaneInfo& o)
    : strText{o.strText[0], o.strText[1]}, lf(o.lf), dwMode(o.dwMode), nScrollX(o.nScrollX), nScrollY(o.nScrollY) {
  crText[0] = o.crText[0], crText[1] = o.crText[1];
  crBack[0] = o.crBack[0], crBack[1] = o.crBack[1];
}

XPaneInfo& XPaneInfo::operator=(const XPaneInfo& o) {
  if (this == &o) return *this;
  for (int i = 0; i < 2; ++i) crText[i] = o.crText[i], crBack[i] = o.crBack[i], strText[i] = o.strText[i];
  lf = o.lf, dwMode = o.dwMode, nScrollX = o.nScrollX, nScrollY = o.nScrollY;
  // Assignment also destroys this pane's own progress control. A progress pane shows none after it
  // until SetMode is called again.
  pProgress.reset();
  return *this;
}

void XPaneInfo::SetDefault() {
  crText[0] = HalfFace();
  crText[1] = GetSysColor(COLOR_MENUTEXT);
  crBack[0] = crBack[1] = GetSysColor(COLOR_BTNFACE);
  lf = LOGFONTW{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  dwMode = kText;
  pProgress.reset();
}

// Index 1 is the enabled state and 0 the disabled one, in the colours as well. An empty text makes
// DrawTextPane fall back on the base class's pane text.
void XPaneInfo::SetText(LPCWSTR enabled, LPCWSTR disabled) {
  strText[1] = enabled ? enabled : u"";
  strText[0] = disabled ? disabled : u"";
}

// The resource name is kept in the text strings, so a bitmap and a text replace each other.
void XPaneInfo::SetBitmap(LPCWSTR enabled, LPCWSTR disabled) { SetText(enabled, disabled); }

void XPaneInfo::SetNumber(int enabled, int disabled) {
  strText[1] = Decimal(enabled);
  strText[0] = Decimal(disabled);
}

// The value -1 picks the default, half the button face's brightness, for either state; a face of
// 240 per channel gives 120.
void XPaneInfo::SetFgColor(COLORREF enabled, COLORREF disabled) {
  crText[1] = enabled == COLORREF(-1) ? HalfFace() : enabled;
  crText[0] = disabled == COLORREF(-1) ? HalfFace() : disabled;
}

void XPaneInfo::SetBkColor(COLORREF enabled, COLORREF disabled) {
  crBack[1] = enabled == COLORREF(-1) ? GetSysColor(COLOR_BTNFACE) : enabled;
  crBack[0] = disabled == COLORREF(-1) ? GetSysColor(COLOR_BTNFACE) : disabled;
}

void XPaneInfo::SetFont(LPCWSTR face, int pointSize) {
  CFont font;
  if (font.CreatePointFont(pointSize, face)) font.GetLogFont(&lf);
}

BOOL XPaneInfo::SetMode(DWORD mode) {
  // The mode is stored even when FALSE follows because no bar window exists or the control cannot
  // be made. An existing control is kept as it is, so a changed smooth flag does not reach it.
  dwMode = mode;
  if ((mode & kKindMask) != kProgress) {
    pProgress.reset();
    return TRUE;
  }
  if (pProgress) return TRUE;
  if (!g_pLastBar || !g_pLastBar->m_hWnd) return FALSE;
  auto progress = std::make_unique<CProgressCtrl>();
  DWORD style = WS_CHILD | ((mode & kSmooth) ? PBS_SMOOTH : 0);
  // The control starts with no size; OnPaint moves it over its pane.
  if (!progress->Create(style, CRect(0, 0, 0, 0), g_pLastBar, 1)) return FALSE;
  pProgress = std::move(progress);
  return TRUE;
}

// ---- XStatusBar ----
XStatusBar::XStatusBar() { g_pLastBar = this; }

XStatusBar::~XStatusBar() {
  // A bar made later stays registered when an older one goes.
  if (g_pLastBar == this) g_pLastBar = nullptr;
}

const MessageMap* XStatusBar::GetMessageMap() const {
  static const MessageMap map = [base = CStatusBar::GetMessageMap()] {
    MessageMapBuilder<XStatusBar> b(base);
    b.On(WM_DESTROY, &XStatusBar::OnDestroy).On(WM_TIMER, &XStatusBar::OnTimer).On(WM_PAINT, &XStatusBar::OnPaint);
    for (UINT m : {WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MBUTTONDBLCLK, WM_MBUTTONDOWN, WM_MBUTTONUP,
                   WM_MOUSEMOVE, WM_RBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP})
      b.Message(m, &XStatusBar::OnMouse);
    return MessageMap(b);
  }();
  return &map;
}

BOOL XStatusBar::CreateStatusBar(CWnd* parent, const UINT* indicators, int count, UINT style0) {
  m_pOwner = parent;
  if (!Create(parent, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR) || !SetIndicators(indicators, count)) {
    AfxMessageBox(u"Unable to create Statusbar.");
    return FALSE;
  }
  if (count > 0) SetPaneStyle(0, style0);
  return TRUE;
}

BOOL XStatusBar::SetIndicators(const UINT* indicators, int count) {
  BOOL ok = CStatusBar::SetIndicators(indicators, count);
  m_aPanes.clear();
  // Every pane starts over with defaults: earlier texts, colours and progress controls are gone
  // after this call.
  for (int i = 0; i < std::max(0, count); ++i) m_aPanes.push_back(std::make_unique<XPaneInfo>());
  return ok;
}

UINT XStatusBar::GetPaneID(int index) const {
  UINT id = 0, style = 0;
  int width = 0;
  GetPaneInfo(index, id, style, width);
  return id;
}
UINT XStatusBar::GetPaneStyleEx(int index) const { return GetPaneStyle(index); }
int XStatusBar::GetPaneWidth(int index) const {
  UINT id = 0, style = 0;
  int width = 0;
  GetPaneInfo(index, id, style, width);
  return width;
}
// SetPaneInfo writes identifier, style and width together, so the two that stay are read first and
// written back. The answer is the previous style.
UINT XStatusBar::SetPaneStyleEx(int index, UINT newStyle) {
  UINT id = 0, style = 0;
  int width = 0;
  GetPaneInfo(index, id, style, width);
  SetPaneInfo(index, id, newStyle, width);
  return style;
}
int XStatusBar::SetPaneWidth(int index, int newWidth) {
  UINT id = 0, style = 0;
  int width = 0;
  GetPaneInfo(index, id, style, width);
  SetPaneInfo(index, id, style, newWidth);
  return width;
}

// When the owner is a dialog, the point is taken in the dialog's client coordinates and changed in
// place to the bar's; otherwise it must already be the bar's. The answer is -1 outside all panes.
int XStatusBar::HitTest(CPoint& point) {
  if (dynamic_cast<CDialog*>(m_pOwner)) {
    m_pOwner->ClientToScreen(&point);
    ScreenToClient(&point);
  }
  for (int i = 0; i < static_cast<int>(m_aPanes.size()); ++i) {
    CRect r;
    GetItemRect(i, &r);
    if (r.PtInRect(point)) return i;
  }
  return -1;
}

void XStatusBar::SavePaneInfo(int index) {
  XPaneInfo& pane = Pane(index);
  // A second save before a restore keeps the first record, so RestorePaneInfo returns to the
  // oldest state.
  if (!m_mapSaved.count(index)) m_mapSaved.emplace(index, pane);
}

void XStatusBar::RestorePaneInfo(int index) {
  XPaneInfo& pane = Pane(index);
  auto it = m_mapSaved.find(index);
  if (it != m_mapSaved.end()) {
    pane = it->second;
    m_mapSaved.erase(it);
  }
  Invalidate(FALSE);
}

LRESULT XStatusBar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The window text becomes the enabled text of pane 0 and clears its disabled text. The base
  // class does not see the message, even when there is no pane to take it.
  if (msg == WM_SETTEXT) {
    if (lParam && !m_aPanes.empty()) {
      m_aPanes[0]->SetText(reinterpret_cast<LPCWSTR>(lParam), nullptr);
      Invalidate(FALSE);
    }
    return TRUE;
  }
  return CStatusBar::WindowProc(msg, wParam, lParam);
}

LRESULT XStatusBar::OnMouse(WPARAM wParam, LPARAM lParam) {
  // One handler serves all the mouse messages of the map, so the kind must be read from the
  // message being handled.
  const MSG* current = GetCurrentMessage();
  UINT msg = current ? current->message : WM_MOUSEMOVE;
  if (m_pOwner && m_pOwner->m_hWnd) m_pOwner->SendMessage(msg, wParam, lParam);
  return Default();
}

void XStatusBar::OnTimer(UINT_PTR id) {
  // The second test ignores a tick that was still queued when the timer was stopped.
  if (id == m_nTimer && m_nTimer) Invalidate(FALSE);
}

void XStatusBar::OnDestroy() {
  if (m_nTimer) KillTimer(m_nTimer), m_nTimer = 0;
  Default();
}

void XStatusBar::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CDC dc;
  CBitmap buffer;
  if (!dc.CreateCompatibleDC(&paint) || !buffer.CreateCompatibleBitmap(&paint, client.Width(), client.Height()))
    return;
  CBitmap* oldBitmap = dc.SelectObject(&buffer);
  dc.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
  bool animate = false;
  for (int i = 0; i < static_cast<int>(m_aPanes.size()); ++i) {
    XPaneInfo& pane = *m_aPanes[static_cast<size_t>(i)];
    CRect r;
    GetItemRect(i, &r);
    UINT style = GetPaneStyle(i);
    COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), lo = GetSysColor(COLOR_BTNSHADOW);
    if (style & SBPS_POPOUT) dc.Draw3dRect(&r, hi, lo);
    else if (!(style & SBPS_NOBORDERS)) dc.Draw3dRect(&r, lo, hi);
    // Serves as the index into the two-element arrays, and the pane drawing methods read it, so it
    // must be set before they are called.
    m_bPaneOn = !(style & SBPS_DISABLED);
    r.DeflateRect(1, 1);
    dc.FillSolidRect(&r, pane.crBack[m_bPaneOn]);
    // The clip region only ever shrinks by intersection; without the restore the next pane would
    // be clipped to this one.
    int saved = dc.SaveDC();
    dc.IntersectClipRect(&r);
    switch (pane.dwMode & XPaneInfo::kKindMask) {
      case XPaneInfo::kText:
      case XPaneInfo::kNumber: DrawTextPane(dc, pane, i, r); break;
      case XPaneInfo::kBitmap: DrawBitmapPane(dc, pane, r); break;
      case XPaneInfo::kProgress:
        if (pane.pProgress && pane.pProgress->m_hWnd) {
          // Undoes the deflation above, so the control covers the pane with its border.
          CRect outer = r;
          outer.InflateRect(1, 1);
          pane.pProgress->MoveWindow(&outer, FALSE);
        }
        break;
      default: break;
    }
    dc.RestoreDC(saved);
    animate = animate || (pane.dwMode & XPaneInfo::kAnimate);
  }
  // One animated pane is enough to keep the timer running; it stops at the first paint that finds
  // none.
  if (animate && !m_nTimer) m_nTimer = SetTimer(kTimerId, 100);
  else if (!animate && m_nTimer) KillTimer(m_nTimer), m_nTimer = 0;
  CWnd* parent = GetParent();
  if (!parent || !parent->IsZoomed()) DrawGrip(dc);
  paint.BitBlt(0, 0, client.Width(), client.Height(), &dc, 0, 0, SRCCOPY);
  // GDI cannot delete a bitmap that is still selected, so the old one goes back before the buffer
  // is destroyed.
  dc.SelectObject(oldBitmap);
}

void XStatusBar::DrawTextPane(CDC& dc, XPaneInfo& pane, int index, const CRect& rect) {
  CString text = pane.strText[m_bPaneOn];
  if (text.IsEmpty()) text = GetPaneText(index);
  if (text.IsEmpty()) return;
  CFont font;
  font.CreateFontIndirect(&pane.lf);
  CFont* oldFont = dc.SelectObject(&font);
  dc.SetTextColor(pane.crText[m_bPaneOn]);
  dc.SetBkMode(TRANSPARENT);
  const DWORD mode = pane.dwMode;
  const bool sx = mode & XPaneInfo::kScrollX, sy = mode & XPaneInfo::kScrollY;
  UINT format = mode & XPaneInfo::kFormatMask;
  // Scrolling shifts the rectangle's left edge, which places the text only when it is aligned
  // left.
  if (sx) format &= ~UINT(DT_CENTER | DT_RIGHT);
  if (mode & XPaneInfo::kRepeat) {
    text += u"  ";
    CSize extent = dc.GetTextExtent(text);
    if (sx) Step(pane.nScrollX, extent.cx, 1);
    if (sy) Step(pane.nScrollY, extent.cy, 1);
    // Tiles along both axes, the row, the column or once; a zero extent
    // would never advance.
    int stepX = std::max<int>(1, extent.cx), stepY = std::max<int>(1, extent.cy);
    // Tiling starts before the edge by the offset: in a pane from 0 to 100 with tiles of 40 and
    // offset 10 they start at -10, 30 and 70.
    for (int y = rect.top - (sy ? pane.nScrollY : 0); y <= rect.bottom; y += stepY) {
      for (int x = rect.left - (sx ? pane.nScrollX : 0); x <= rect.right; x += stepX) {
        CRect tile(x, y, x + extent.cx, y + extent.cy);
        dc.DrawText(text, &tile, format);
        if (!sx) break;
      }
      if (!sy) break;
    }
  } else {
    CSize extent = dc.GetTextExtent(text);
    // A text of 40 in a pane of 100 moves left until offset 40, when it has left the pane; the
    // next step sets -100, which puts it at the right edge.
    if (sx) Step(pane.nScrollX, extent.cx, -rect.Width());
    if (sy) Step(pane.nScrollY, extent.cy, -rect.Height());
    CRect r = rect;
    if (sx) r.left -= pane.nScrollX;
    if (sy) r.top -= pane.nScrollY;
    dc.DrawText(text, &r, format);
  }
  dc.SelectObject(oldFont);
}

void XStatusBar::DrawBitmapPane(CDC& dc, XPaneInfo& pane, const CRect& rect) {
  const CString& name = pane.strText[m_bPaneOn];
  if (name.IsEmpty()) return;
  CBitmap bitmap;
  // The bitmap is loaded anew at each paint, so a name changed by SetBitmap shows at the next one.
  if (!bitmap.LoadBitmap(name)) return;  // the pane keeps its background
  BITMAP bm{};
  bitmap.GetBitmap(&bm);
  CDC mem;
  if (!mem.CreateCompatibleDC(&dc)) return;
  CBitmap* old = mem.SelectObject(&bitmap);
  const DWORD mode = pane.dwMode;
  const bool sx = mode & XPaneInfo::kScrollX, sy = mode & XPaneInfo::kScrollY;
  const int w = std::max<int>(1, bm.bmWidth), h = std::max<int>(1, bm.bmHeight);
  if (mode & XPaneInfo::kRepeat) {
    if (sx) Step(pane.nScrollX, w, 1);
    if (sy) Step(pane.nScrollY, h, 1);
    int x0 = rect.left - (sx ? pane.nScrollX : 0), y0 = rect.top - (sy ? pane.nScrollY : 0);
    // Without a scroll flag neither loop breaks and the bitmap fills the whole pane, whereas a
    // repeated text without one is drawn once.
    for (int y = y0; y <= rect.bottom; y += h) {
      for (int x = x0; x <= rect.right; x += w) {
        dc.BitBlt(x, y, w, h, &mem, 0, 0, SRCCOPY);
        if (sy && !sx) break;  // one column
      }
      if (sx && !sy) break;  // one row
    }
  } else if (sx || sy) {
    if (sx) Step(pane.nScrollX, w, -rect.Width());
    if (sy) Step(pane.nScrollY, h, -rect.Height());
    dc.BitBlt(rect.left - (sx ? pane.nScrollX : 0), rect.top - (sy ? pane.nScrollY : 0), w, h, &mem, 0, 0, SRCCOPY);
  } else if (mode & XPaneInfo::kStretch) {
    dc.StretchBlt(rect.left, rect.top, rect.Width(), rect.Height(), &mem, 0, 0, w, h, SRCCOPY);
  } else {
    // The text alignment flags place the bitmap too, and the later test wins: centre over right,
    // vertical centre over bottom. A width of 16 in a pane from 10 to 110 starts at 10 + 84 / 2 =
    // 52.
    int x = rect.left, y = rect.top;
    if (mode & DT_RIGHT) x = rect.right - w;
    if (mode & DT_CENTER) x = rect.left + (rect.Width() - w) / 2;
    if (mode & DT_BOTTOM) y = rect.bottom - h;
    if (mode & DT_VCENTER) y = rect.top + (rect.Height() - h) / 2;
    dc.BitBlt(x, y, rect.right - x, rect.bottom - y, &mem, 0, 0, SRCCOPY);
  }
  mem.SelectObject(old);
}

void XStatusBar::DrawGrip(CDC& dc) {
  CRect r;
  GetWindowRect(&r);
  r.OffsetRect(-r.left, -r.top);
  CPen light(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT)), dark(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  CPen* old = dc.SelectObject(&light);
  // Diagonals across the corner in a cycle of four: 1 is light, 2 stays empty, 3 and 4 are dark, 5
  // is light again, up to a last light one at 17.
  for (int i = 1; i <= 17; ++i) {
    if (i % 4 == 2) continue;
    dc.SelectObject(i % 4 == 1 ? &light : &dark);
    dc.MoveTo(r.right - i, r.bottom);
    dc.LineTo(r.right, r.bottom - i);
  }
  dc.SelectObject(old);
}
