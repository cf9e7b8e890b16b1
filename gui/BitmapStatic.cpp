/*
 * Paints a picture in a child window whose shape is the picture's outline. SetBitmap loads the
 * picture, traces its region, hides the window while the region is handed over and shows it again;
 * OnPaint later copies the stored bitmap into the client area.
 */
#include "gui/BitmapStatic.h"

#include "gui/TourWndClass.h"
#include "platform/ui/DC.h"

const MessageMap* CBitmapStatic::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CBitmapStatic>(CWnd::GetMessageMap())
                                    .On(WM_PAINT, &CBitmapStatic::OnPaint)
                                    .On(WM_ERASEBKGND, &CBitmapStatic::OnEraseBkgnd);
  return &map;
}

BOOL CBitmapStatic::PreCreateWindow(CREATESTRUCT& cs) {
  if (!RegisterTourWndClass()) return FALSE;
  cs.lpszClass = kTourWndClassName;
  return CWnd::PreCreateWindow(cs);
}

BOOL CBitmapStatic::Create(const RECT& rect, CWnd* parent, UINT id, LPCWSTR bitmapName, COLORREF key) {
  if (!CWnd::Create(nullptr, u"", WS_VISIBLE, rect, parent, id)) return FALSE;
  return SetBitmap(bitmapName, key);
}

BOOL CBitmapStatic::SetBitmap(LPCWSTR name, COLORREF key) {
  CClientDC dc(this);
  m_bitmap.DeleteObject();
  if (!m_bitmap.LoadBitmap(name)) return FALSE;
  if (!m_rgn.CreateFromBitmap(&m_bitmap, &dc, key)) return FALSE;
  const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
  SetWindowPos(nullptr, 0, 0, 0, 0, keep | SWP_HIDEWINDOW);
  // The window owns the region from here on.
  SetWindowRgn(static_cast<HRGN>(m_rgn.Detach()), TRUE);
  SetWindowPos(nullptr, 0, 0, 0, 0, keep | SWP_SHOWWINDOW);
  Invalidate(TRUE);
  return TRUE;
}

// TRUE reports the background as erased; OnPaint draws over it, and erasing first would flicker.
BOOL CBitmapStatic::OnEraseBkgnd(CDC*) { return TRUE; }

void CBitmapStatic::OnPaint() {
  CPaintDC dc(this);
  // Tested only after CPaintDC exists, because its BeginPaint validates the window; otherwise
  // WM_PAINT would keep coming.
  if (!m_bitmap.m_hObject) return;
  CRect client;
  GetClientRect(&client);
  CDC mem;
  if (!mem.CreateCompatibleDC(&dc)) return;
  CBitmap* old = mem.SelectObject(&m_bitmap);
  dc.BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
  mem.SelectObject(old);
}
