// The renderer window: creation, setting a text, painting, the link cursor,
// clicks and the child controls some items embed.

#include "gui/FormatTextOutCtrl.h"

#include <string>

#include "gui/HTMLControlItemList.h"
#include "gui/HTMLTag.h"
#include "gui/ImageInfo.h"
#include "gui/RegisteredMessages.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WindowHooks.h"

CFormatTextOutCtrl::CFormatTextOutCtrl(COLORREF background, COLORREF text)
    : m_crBackground(background), m_crText(text) {
  m_hArrowCursor = LoadCursorW(nullptr, IDC_ARROW);
  m_hHandCursor = LoadCursorW(nullptr, IDC_HAND);
  // Falls back to a cursor from the program's resources when the system has no hand.
  if (!m_hHandCursor) m_hHandCursor = LoadCursorW(AfxGetResourceHandle(), u"IDC_LINK_HAND");
}

CFormatTextOutCtrl::~CFormatTextOutCtrl() {
  ClearModel();
  m_bmpBackground.DeleteObject();
  // The window has to go here, while the object is still a CFormatTextOutCtrl: in the base
  // destructor, virtual calls no longer reach this class's message map.
  if (m_hWnd) DestroyWindow();
}

BOOL CFormatTextOutCtrl::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                                UINT id, void*) {
  return CWnd::Create(className, windowName, style, rect, parent, id, nullptr);
}

BOOL CFormatTextOutCtrl::Create(RECT rect, CWnd* parent, UINT id, DWORD style) {
  return Create(nullptr, u"", style, rect, parent, id);
}

BOOL CFormatTextOutCtrl::OnLinkClicked(LPCTSTR) { return FALSE; }

BOOL CFormatTextOutCtrl::SetHTMLText(LPCTSTR text) {
  // The text is copied first because it may point into the very document that the parse is about
  // to replace.
  std::u16string copy(text ? text : u"");
  SetClassCursor(m_hArrowCursor);
  BOOL ok = ParseHTML(copy.c_str());
  if (ok) ok = RecalcLayout();
  return ok;
}

COLORREF CFormatTextOutCtrl::GetBackgroundColor() const {
  // Once there is a document, its first layer's colour stands for the whole window; the colour set
  // from outside counts only while there are no layers.
  return m_layers.IsEmpty() ? m_crBackground : m_layers[0]->GetBkColor();
}

BOOL CFormatTextOutCtrl::SetBackgroundBitmap(LPCTSTR name, BOOL transparent, COLORREF key) {
  // The old bitmap goes before anything can fail, so a null name just clears the background, and a
  // failed load leaves none.
  m_bmpBackground.DeleteObject();
  if (!name) return TRUE;
  KString source(name);
  if (source.IsEmpty()) return FALSE;
  if (!m_bmpBackground.LoadFromFile(CImageInfo::CLink::ResolvePath(source))) {
    HBITMAP resource = LoadBitmapW(AfxGetResourceHandle(), name);
    if (!resource) return FALSE;
    m_bmpBackground.Attach(resource);
  }
  // The key colour is replaced once, by the background of this moment. A later document with
  // another background needs the bitmap set again.
  if (transparent) m_bmpBackground.ReplaceTransparentColor(key, GetBackgroundColor());
  return TRUE;
}

CFormatTextOutCtrl::CHTMLItem* CFormatTextOutCtrl::HitTestLink(POINT point) {
  for (INT_PTR i = 0; i < m_layers.GetSize(); ++i) {
    CHTMLItem* item = m_layers[i]->HitTest(&point);
    // An item without a link does not end the search: a later layer may have a link at the same
    // point.
    if (item && !item->m_strLink.IsEmpty()) return item;
  }
  return nullptr;
}

void CFormatTextOutCtrl::AddControlObject(const CHTMLTag& tag, CHTMLItem* item, DWORD style, COLORREF background) {
  // Ids run from 100 in the order of creation. A control that could not be created adds no record,
  // so the next one gets its id.
  UINT id = 100 + static_cast<UINT>(m_controls.GetSize());
  int cx = 0, cy = 0;
  tag.GetSize(&cx, &cy);
  style = tag.GetWindowStyle(style);
  CWnd* window = item->CreateControl(style, cx, cy, this, id);
  if (!window) return;
  // The record holds the brush OnCtlColor lends out for this control, in the tag's colour or else
  // in `background`.
  m_controls.Add(new CControlObjectInfo(tag.GetAttribute(u"NAME"), window, tag.GetBkColor(background)));
}

CWnd* CFormatTextOutCtrl::GetControlByName(LPCTSTR name) const {
  // With duplicate names the first control made wins; a null name finds the first control without
  // a name.
  for (INT_PTR i = 0; i < m_controls.GetSize(); ++i)
    if (m_controls[i]->m_strName == (name ? name : u"")) return m_controls[i]->m_pControl;
  return nullptr;
}

// The cursor belongs to the window class, as the system keeps it: every
// window of the class shows the cursor set last.
void CFormatTextOutCtrl::SetClassCursor(HCURSOR cursor) {
  if (m_hWnd) SetClassLongPtrW(m_hWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
  m_hCursorShown = cursor;
}

const MessageMap* CFormatTextOutCtrl::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CFormatTextOutCtrl>(CWnd::GetMessageMap())
                                    .On(WM_PAINT, &CFormatTextOutCtrl::OnPaint)
                                    .On(WM_SIZE, &CFormatTextOutCtrl::OnSize)
                                    .On(WM_MOUSEMOVE, &CFormatTextOutCtrl::OnMouseMove)
                                    .On(WM_LBUTTONDOWN, &CFormatTextOutCtrl::OnLButtonDown)
                                    .On(WM_LBUTTONUP, &CFormatTextOutCtrl::OnLButtonUp)
                                    .On(WM_CTLCOLORSTATIC, &CFormatTextOutCtrl::OnCtlColor)
                                    .On(WM_CTLCOLORBTN, &CFormatTextOutCtrl::OnCtlColor)
                                    .On(WM_CTLCOLOREDIT, &CFormatTextOutCtrl::OnCtlColor)
                                    .On(WM_CTLCOLORLISTBOX, &CFormatTextOutCtrl::OnCtlColor);
  return &map;
}

void CFormatTextOutCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  BITMAP bm{};
  // The size test also guards the divisions below against a bitmap of zero width or height.
  if (m_bmpBackground.GetSafeHandle() && m_bmpBackground.GetBitmap(&bm) && bm.bmWidth > 0 && bm.bmHeight > 0) {
    // The bounds are inclusive so that a cut-off tile covers the rest: a client 250 wide and a
    // bitmap 100 wide give tiles at 0, 100 and 200.
    for (int i = 0; i <= client.Width() / bm.bmWidth; ++i)
      for (int j = 0; j <= client.Height() / bm.bmHeight; ++j)
        m_bmpBackground.Draw(&dc, static_cast<short>(i * bm.bmWidth), static_cast<short>(j * bm.bmHeight));
  } else if (m_hBackgroundBrush) {
    ::FillRect(dc, &client, m_hBackgroundBrush);
  } else {
    CBrush brush(GetBackgroundColor());
    dc.FillRect(&client, &brush);
  }
  CRect content;
  GetContentRect(&content);
  // Painting relies on the sizes stored by the last RecalcLayout; nothing is measured here.
  DrawLayers(&dc, content);
}

void CFormatTextOutCtrl::OnSize(UINT, int cx, int cy) {
  Default();
  // m_lastSize starts at (-1, -1), so the first size message leads to a layout even when the
  // window is empty.
  if (cx != m_lastSize.cx || cy != m_lastSize.cy) {
    m_lastSize = CSize(cx, cy);
    RecalcLayout();
  }
}

void CFormatTextOutCtrl::OnMouseMove(UINT, CPoint point) {
  HCURSOR cursor = HitTestLink(point) ? m_hHandCursor : m_hArrowCursor;
  if (cursor != m_hCursorShown) SetClassCursor(cursor);
  Default();
}

void CFormatTextOutCtrl::OnLButtonDown(UINT, CPoint) {
  // Forgetting the cursor shown makes the next mouse move set the class cursor again, even if its
  // shape has not changed.
  m_hCursorShown = nullptr;
  Default();
}

void CFormatTextOutCtrl::OnLButtonUp(UINT, CPoint point) {
  CHTMLItem* item = HitTestLink(point);
  SetClassCursor(m_hArrowCursor);
  // Read before the handler runs, as the window may be gone afterwards.
  HWND parent = ::GetParent(m_hWnd);
  if (!item) {
    // The notification code 0 equals BN_CLICKED, so the parent can handle the click like a
    // button's.
    if (parent)
      ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), 0), reinterpret_cast<LPARAM>(m_hWnd));
    return;
  }
  // The handler may replace the document (and so the item) or close us: only
  // the copy and the handle are used after it.
  KString link = item->m_strLink;
  HWND self = m_hWnd;
  // The wait cursor hangs on a local object because this window may no longer exist when it ends.
  CCmdTarget wait;
  wait.BeginWaitCursor();
  // SendMessage returns only when the parent is done, so the pointer into `link` is valid during
  // the call; a parent that needs the link later has to copy it.
  if (!OnLinkClicked(link) && ::IsWindow(self) && parent)
    ::SendMessageW(parent, FormatTextOutCtrl_LINK_WAS_CLICKED, reinterpret_cast<WPARAM>(static_cast<const TCHAR*>(link)),
                   0);
  wait.EndWaitCursor();
}

// A check box of ours toggles itself inside the widget toolkit, without the
// BM_SETCHECK the system's boxes send themselves on a click. Sending it here,
// with the state the box now has, lets the hooks report the toggle as the
// hosts expect it; the box itself does not change.
BOOL CFormatTextOutCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
  HWND control = reinterpret_cast<HWND>(lParam);
  if (HIWORD(wParam) == BN_CLICKED && control) {
    CHTMLControlItem* item = FindControlItem(control);
    // The item found for this handle may belong to another renderer; such clicks take the base
    // class's way.
    if (item && item->GetOwner() == this) {
      LRESULT state = ::SendMessageW(control, BM_GETCHECK, 0, 0);
      ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(state), 0);
      return TRUE;
    }
  }
  return CWnd::OnCommand(wParam, lParam);
}

HBRUSH CFormatTextOutCtrl::OnCtlColor(CDC* dc, CWnd* wnd, UINT) {
  HWND asking = wnd ? wnd->GetSafeHwnd() : nullptr;
  for (INT_PTR i = 0; i < m_controls.GetSize(); ++i) {
    CControlObjectInfo* record = m_controls[i];
    if (asking && record->m_pControl && record->m_pControl->GetSafeHwnd() == asking) {
      LOGBRUSH lb{};
      // The colour is read back from the brush so that the background behind the control's text
      // matches the area the brush fills.
      record->m_brush.GetLogBrush(&lb);
      if (dc) dc->SetBkColor(lb.lbColor);
      // The brush stays the record's property: whoever receives it must not delete it, and it is
      // valid only as long as the record.
      return record->m_brush;
    }
  }
  return reinterpret_cast<HBRUSH>(Default());
}
