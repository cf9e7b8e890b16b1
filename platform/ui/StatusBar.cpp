// Status bars: panes laid out from the left, stretch panes sharing what is
// left, texts drawn sunken.

#include "platform/ui/StatusBar.h"

#include <algorithm>

#include "platform/ui/DC.h"
#include "platform/ui/VisualManager.h"

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  m_dwAlign = CBRS_ALIGN_BOTTOM;
  return CPane::Create(nullptr, (style & ~CBRS_ALIGN_ANY) | CBRS_ALIGN_BOTTOM, CRect(0, 0, 0, kHeight), parent, id);
}

int CStatusBar::CalcThickness(int) const { return kHeight; }

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  if (count < 0 || (count > 0 && !ids)) return FALSE;
  m_panes.clear();
  CClientDC dc(this);
  HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  for (int i = 0; i < count; ++i) {
    Pane p;
    p.id = ids[i];
    if (p.id != ID_SEPARATOR) p.text.LoadString(p.id);
    p.width = p.text.IsEmpty() ? 100 : dc.GetTextExtent(p.text).cx + 8;
    if (i == 0 && p.id == ID_SEPARATOR) p.style = SBPS_STRETCH | SBPS_NOBORDERS;
    m_panes.push_back(p);
  }
  dc.SelectObject(old);
  Invalidate();
  return TRUE;
}

int CStatusBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_panes[static_cast<size_t>(i)].id == id) return i;
  return -1;
}

UINT CStatusBar::GetItemID(int index) const { return Valid(index) ? m_panes[static_cast<size_t>(index)].id : 0; }

BOOL CStatusBar::SetPaneText(int index, LPCTSTR text, BOOL update) {
  if (!Valid(index)) return FALSE;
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
  if (!Valid(index)) return;
  const auto& p = m_panes[static_cast<size_t>(index)];
  id = p.id, style = p.style, width = p.width;
}

UINT CStatusBar::GetPaneStyle(int index) const { return Valid(index) ? m_panes[static_cast<size_t>(index)].style : 0; }

void CStatusBar::SetPaneStyle(int index, UINT style) {
  if (Valid(index)) m_panes[static_cast<size_t>(index)].style = style, Invalidate();
}

void CStatusBar::GetItemRect(int index, LPRECT rect) const {
  *rect = CRect();
  if (!Valid(index)) return;
  CRect client;
  GetClientRect(&client);
  int fixed = 0, stretch = 0;
  for (const auto& p : m_panes) (p.style & SBPS_STRETCH) ? ++stretch : (fixed += p.width + 2);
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
  const COLORREF kPaneEdge = look->GetColor(LookColor::BarEdge);
  dc.FillSolidRect(&client, look->GetColor(LookColor::BarBack));
  dc.FillSolidRect(client.left, client.top, client.Width(), 1, kPaneEdge);
  HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  for (int i = 0; i < GetCount(); ++i) {
    const auto& p = m_panes[static_cast<size_t>(i)];
    CRect r;
    GetItemRect(i, &r);
    if (!(p.style & SBPS_NOBORDERS)) dc.Draw3dRect(&r, kPaneEdge, GetSysColor(COLOR_BTNHIGHLIGHT));
    dc.SetTextColor(GetSysColor((p.style & SBPS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    r.DeflateRect(4, 0);
    if (!(p.style & SBPS_DISABLED))
      dc.DrawText(p.text, &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  dc.SelectObject(old);
}

void CStatusBar::OnSize(UINT, int, int) { Invalidate(); }

const MessageMap* CStatusBar::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CStatusBar>(CPane::GetMessageMap())
                                    .On(WM_PAINT, &CStatusBar::OnPaint)
                                    .On(WM_SIZE, &CStatusBar::OnSize);
  return &map;
}

CMFCRibbonStatusBar::~CMFCRibbonStatusBar() {
  for (auto* e : m_left) delete e;
  for (auto* e : m_right) delete e;
}

void CMFCRibbonStatusBar::AddElement(CMFCRibbonStatusBarPane* element, LPCTSTR, BOOL) {
  if (!element) return;
  m_left.push_back(element);
  Rebuild();
}

void CMFCRibbonStatusBar::AddExtendedElement(CMFCRibbonStatusBarPane* element, LPCTSTR, BOOL) {
  if (!element) return;
  m_right.push_back(element);
  Rebuild();
}

CMFCRibbonStatusBarPane* CMFCRibbonStatusBar::FindElement(UINT id) const {
  for (auto* list : {&m_left, &m_right})
    for (auto* e : *list)
      if (e->m_nID == id) return e;
  return nullptr;
}

BOOL CMFCRibbonStatusBar::SetElementText(UINT id, LPCTSTR text) {
  CMFCRibbonStatusBarPane* e = FindElement(id);
  if (!e) return FALSE;
  e->m_strText = text ? text : u"";
  return SetPaneText(CommandToIndex(id), e->m_strText);
}

void CMFCRibbonStatusBar::Rebuild() {
  // Elements on the left take their text's width; a stretch pane between
  // them and the extended ones pushes those to the right end.
  std::vector<CMFCRibbonStatusBarPane*> all(m_left);
  all.push_back(nullptr);
  all.insert(all.end(), m_right.begin(), m_right.end());
  std::vector<UINT> ids;
  for (auto* e : all) ids.push_back(e ? e->m_nID : ID_SEPARATOR);
  SetIndicators(ids.data(), static_cast<int>(ids.size()));
  CClientDC dc(this);
  HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  for (size_t i = 0; i < all.size(); ++i) {
    int index = static_cast<int>(i);
    if (!all[i]) {
      SetPaneInfo(index, ID_SEPARATOR, SBPS_STRETCH | SBPS_NOBORDERS, 0);
      continue;
    }
    const CString& sizer = all[i]->m_strAlmostLargeText.IsEmpty() ? all[i]->m_strText : all[i]->m_strAlmostLargeText;
    SetPaneInfo(index, all[i]->m_nID, SBPS_NORMAL, std::max<int>(40, dc.GetTextExtent(sizer).cx + 10));
    SetPaneText(index, all[i]->m_strText, FALSE);
  }
  dc.SelectObject(old);
  Invalidate();
}
