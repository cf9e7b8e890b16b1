/*
 * Lays ribbon elements out as panes of a plain status bar and draws the progress bars itself.
 * Adding an element stores it in the left or right list, links a progress bar back to this bar and
 * rebuilds the panes from both lists. The pane order is left elements, one stretch pane, right
 * elements; RecalcLayout builds it and ElementAt maps it back, so the two must change together.
 * DrawPane and RedrawElement rely on ElementAt to match panes with elements.
 */
#include "platform/ui/RibbonStatusBar.h"

#include <algorithm>

#include "platform/ui/DC.h"
#include "platform/ui/VisualManager.h"

CMFCRibbonStatusBar::~CMFCRibbonStatusBar() {
  for (auto* e : m_left) delete e;
  for (auto* e : m_right) delete e;
}

void CMFCRibbonStatusBar::Adopt(CMFCRibbonBaseElement* element) {
  if (auto* progress = dynamic_cast<CMFCRibbonProgressBar*>(element)) progress->m_pBar = this;
}

void CMFCRibbonStatusBar::AddElement(CMFCRibbonBaseElement* element, LPCTSTR, BOOL) {
  if (!element) return;
  Adopt(element);
  m_left.push_back(element);
  RecalcLayout();
}

void CMFCRibbonStatusBar::AddExtendedElement(CMFCRibbonBaseElement* element, LPCTSTR, BOOL) {
  if (!element) return;
  Adopt(element);
  m_right.push_back(element);
  RecalcLayout();
}

// The left list is searched first, so an id used in both lists gives the left element.
CMFCRibbonBaseElement* CMFCRibbonStatusBar::FindElement(UINT id) const {
  for (auto* list : {&m_left, &m_right})
    for (auto* e : *list)
      if (e->GetID() == id) return e;
  return nullptr;
}

CMFCRibbonBaseElement* CMFCRibbonStatusBar::ElementAt(int index) const {
  if (index < 0) return nullptr;
  auto i = static_cast<size_t>(index);
  if (i < m_left.size()) return m_left[i];
  if (i == m_left.size()) return nullptr;
  // With two left elements and one right one, index 2 is the stretch pane and index 3 becomes 3 -
  // (2 + 1) = 0, the first right element.
  i -= m_left.size() + 1;
  return i < m_right.size() ? m_right[i] : nullptr;
}

BOOL CMFCRibbonStatusBar::SetElementText(UINT id, LPCTSTR text) {
  auto* e = dynamic_cast<CMFCRibbonStatusBarPane*>(FindElement(id));
  if (!e) return FALSE;
  e->SetText(text);
  // Only the text changes here; the pane's width is measured again in RecalcLayout.
  return SetPaneText(CommandToIndex(id), e->GetText());
}

void CMFCRibbonStatusBar::RecalcLayout() {
  // Elements on the left take their width; a stretch pane between them and
  // the extended ones pushes those to the right end.
  std::vector<CMFCRibbonBaseElement*> all(m_left);
  all.push_back(nullptr);
  all.insert(all.end(), m_right.begin(), m_right.end());
  std::vector<UINT> ids;
  for (auto* e : all) ids.push_back(e ? e->GetID() : ID_SEPARATOR);
  SetIndicators(ids.data(), static_cast<int>(ids.size()));
  CClientDC dc(this);
  HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  for (size_t i = 0; i < all.size(); ++i) {
    int index = static_cast<int>(i);
    CMFCRibbonBaseElement* e = all[i];
    if (!e) {
      SetPaneInfo(index, ID_SEPARATOR, SBPS_STRETCH | SBPS_NOBORDERS, 0);
    } else if (auto* progress = dynamic_cast<CMFCRibbonProgressBar*>(e)) {
      SetPaneInfo(index, e->GetID(), SBPS_NOBORDERS, progress->GetWidth());
      SetPaneText(index, u"", FALSE);
    } else {
      auto* pane = dynamic_cast<CMFCRibbonStatusBarPane*>(e);
      CString sizer = pane && !pane->GetAlmostLargeText().IsEmpty() ? pane->GetAlmostLargeText() : e->GetText();
      // Text 60 pixels wide gets a pane of 70; text 20 wide gets the minimum of 40.
      SetPaneInfo(index, e->GetID(), SBPS_NORMAL, std::max<int>(40, dc.GetTextExtent(sizer).cx + 10));
      SetPaneText(index, e->GetText(), FALSE);
    }
  }
  dc.SelectObject(old);
  Invalidate();
}

void CMFCRibbonStatusBar::RedrawElement(const CMFCRibbonBaseElement* element) {
  for (int i = 0; i < CStatusBar::GetCount(); ++i) {
    if (ElementAt(i) != element) continue;
    CRect r;
    GetItemRect(i, &r);
    InvalidateRect(&r);
  }
}

void CMFCRibbonStatusBar::DrawPane(CDC& dc, int index, const CRect& rect) {
  auto* progress = dynamic_cast<CMFCRibbonProgressBar*>(ElementAt(index));
  if (!progress) return CStatusBar::DrawPane(dc, index, rect);
  // The bar is centred in its pane at its own height, never taller.
  const CMFCVisualManager* look = CMFCVisualManager::GetInstance();
  CRect r = rect;
  int h = std::min(progress->GetHeight(), r.Height());
  r.top += (r.Height() - h) / 2;
  r.bottom = r.top + h;
  dc.Draw3dRect(&r, look->GetColor(LookColor::BarEdge), look->GetColor(LookColor::BarEdge));
  r.DeflateRect(1, 1);
  dc.FillSolidRect(&r, GetSysColor(COLOR_WINDOW));
  // Measured inside the one-pixel frame: a rectangle 90 wide leaves 88, so position 50 in 0..100
  // fills 44 and a full bar stops at the frame.
  int filled = progress->FilledLength(r.Width());
  if (filled > 0) dc.FillSolidRect(r.left, r.top, filled, r.Height(), GetSysColor(COLOR_HIGHLIGHT));
}
