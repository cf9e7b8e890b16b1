// Status bars: panes laid out from the left, stretch panes sharing what is
// left, texts drawn sunken.

#include "platform/ui/StatusBar.h"

#include <algorithm>

#include "platform/ui/DC.h"
#include "platform/ui/VisualManager.h"

// Any alignment in the caller's style is replaced by the bottom one. Only the height is meaningful
// in the initial rectangle.
BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  m_dwAlign = CBRS_ALIGN_BOTTOM;
  return CPane::Create(nullptr, (style & ~CBRS_ALIGN_ANY) | CBRS_ALIGN_BOTTOM, CRect(0, 0, 0, kHeight), parent, id);
}

int CStatusBar::CalcThickness(int) const { return kHeight; }

// Replaces the whole set of panes; a count of 0 empties the bar and is the one case where ids may
// be null. The window must exist already, as texts are measured on its DC, in the font OnPaint
// uses so that the widths fit.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  if (count < 0 || (count > 0 && !ids)) return FALSE;
  m_panes.clear();
  CClientDC dc(this);
  HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  for (int i = 0; i < count; ++i) {
    Pane p;
    p.id = ids[i];
    if (p.id != ID_SEPARATOR) p.text.LoadString(p.id);
    // The extra 8 pixels are the 4 that DrawPane takes off at each side, so a 40-pixel text gets a
    // 48-pixel pane. A separator, or an id whose string is not found, gets 100.
    p.width = p.text.IsEmpty() ? 100 : dc.GetTextExtent(p.text).cx + 8;
    // Only a leading separator stretches; a later one stays an ordinary empty pane 100 wide.
    if (i == 0 && p.id == ID_SEPARATOR) p.style = SBPS_STRETCH | SBPS_NOBORDERS;
    m_panes.push_back(p);
  }
  dc.SelectObject(old);
  Invalidate();
  return TRUE;
}

// Returns the first match, so for an id used more than once, such as ID_SEPARATOR, later panes are
// not found this way.
int CStatusBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_panes[static_cast<size_t>(i)].id == id) return i;
  return -1;
}

UINT CStatusBar::GetItemID(int index) const { return Valid(index) ? m_panes[static_cast<size_t>(index)].id : 0; }

BOOL CStatusBar::SetPaneText(int index, LPCTSTR text, BOOL update) {
  if (!Valid(index)) return FALSE;
  // The pane keeps its width; a longer text is cut with an ellipsis when drawn. Null clears the
  // text.
  m_panes[static_cast<size_t>(index)].text = text ? text : u"";
  if (update) Invalidate();
  return TRUE;
}

CString CStatusBar::GetPaneText(int index) const {
  return Valid(index) ? m_panes[static_cast<size_t>(index)].text : CString();
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (!Valid(index)) return;
  auto& p = m_panes[static_cast<size_t>(index)];
  p.id = id, p.style = style, p.width = std::max(0, width);
  Invalidate();
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  // A bad index leaves the caller's three variables untouched.
  if (!Valid(index)) return;
  const auto& p = m_panes[static_cast<size_t>(index)];
  id = p.id, style = p.style, width = p.width;
}

UINT CStatusBar::GetPaneStyle(int index) const { return Valid(index) ? m_panes[static_cast<size_t>(index)].style : 0; }

void CStatusBar::SetPaneStyle(int index, UINT style) {
  if (Valid(index)) m_panes[static_cast<size_t>(index)].style = style, Invalidate();
}

// Lays the panes out afresh on every call, with 2 pixels at the edges and between panes. In a
// client 400 wide with one stretch pane followed by panes of 60 and 80, fixed is 62 + 82 = 144 and
// the share 400 - 4 - 144 = 252, so they span 2 to 254, 256 to 316 and 318 to 398. A bad index
// gives an empty rectangle.
void CStatusBar::GetItemRect(int index, LPRECT rect) const {
  *rect = CRect();
  if (!Valid(index)) return;
  CRect client;
  GetClientRect(&client);
  int fixed = 0, stretch = 0;
  for (const auto& p : m_panes) (p.style & SBPS_STRETCH) ? ++stretch : (fixed += p.width + 2);
  // When the fixed panes need more than the client has, stretch panes shrink to zero width rather
  // than a negative one.
  int share = stretch ? std::max(0, (client.Width() - 4 - fixed) / stretch) : 0;
  int x = client.left + 2;
  for (int i = 0; i < GetCount(); ++i) {
    const auto& p = m_panes[static_cast<size_t>(i)];
    int w = (p.style & SBPS_STRETCH) ? share : p.width;
    if (i == index) {
      *rect = CRect(x, client.top + 2, x + w, client.bottom - 2);
      return;
    }
    x += w + 2;
  }
}

void CStatusBar::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const CMFCVisualManager* look = CMFCVisualManager::GetInstance();
  dc.FillSolidRect(&client, look->GetColor(LookColor::BarBack));
  // The edge line takes the top pixel row; panes start 2 pixels down and so leave it visible.
  dc.FillSolidRect(client.left, client.top, client.Width(), 1, look->GetColor(LookColor::BarEdge));
  HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  for (int i = 0; i < GetCount(); ++i) {
    CRect r;
    GetItemRect(i, &r);
    DrawPane(dc, i, r);
  }
  dc.SelectObject(old);
}

// The edge colour at the top and left with the highlight at the bottom and right makes the pane
// look sunken. A disabled pane keeps its border but shows no text.
void CStatusBar::DrawPane(CDC& dc, int index, const CRect& rect) {
  const auto& p = m_panes[static_cast<size_t>(index)];
  CRect r = rect;
  if (!(p.style & SBPS_NOBORDERS))
    dc.Draw3dRect(&r, CMFCVisualManager::GetInstance()->GetColor(LookColor::BarEdge), GetSysColor(COLOR_BTNHIGHLIGHT));
  dc.SetTextColor(GetSysColor((p.style & SBPS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  r.DeflateRect(4, 0);
  if (!(p.style & SBPS_DISABLED))
    dc.DrawText(p.text, &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
}

// The stretch share depends on the client width, so a resize can move every pane and the whole bar
// is repainted.
void CStatusBar::OnSize(UINT, int, int) { Invalidate(); }

const MessageMap* CStatusBar::GetMessageMap() const {
  // Built once, on the first call, and chained to the base class's map for messages not listed
  // here.
  static const MessageMap map = MessageMapBuilder<CStatusBar>(CPane::GetMessageMap())
                                    .On(WM_PAINT, &CStatusBar::OnPaint)
                                    .On(WM_SIZE, &CStatusBar::OnSize);
  return &map;
}
