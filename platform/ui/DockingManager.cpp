// Docked panes by side in the order they were docked, the auto-hide strips
// of folded panes, and the tabbed panes made by attaching one pane to
// another.

#include "platform/ui/DockingManager.h"

#include <algorithm>

#include "platform/ui/DC.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/VisualManager.h"

namespace {
// One list of docked panes, in docking order, drives everything here: layout walks it to cut the
// frame's area into strips, panes and splitters, and whatever remains goes to the content. Folded
// panes stay in that list and are picked out by their flag. Painting and mouse handling work from
// the area and splitters saved by the last layout, so they need a layout first. Dragging a
// splitter just changes a pane's thickness and asks the frame to lay out again.
constexpr int kStripTabLength = 110;
AFX_DOCK_TYPE g_dockingMode = DT_STANDARD;
// Whether the window is meant to show, whatever its frame's state.
bool Shown(const CWnd* w) { return (w->GetStyle() & WS_VISIBLE) != 0; }
bool Vertical(DWORD align) { return align & (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT); }
// The order is also the preference when DockPane must pick another side: a pane allowing right and
// bottom goes right.
constexpr DWORD kSides[] = {CBRS_ALIGN_LEFT, CBRS_ALIGN_RIGHT, CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM};
}  // namespace

void CDockingManager::SetDockingMode(AFX_DOCK_TYPE mode) { g_dockingMode = mode; }
AFX_DOCK_TYPE CDockingManager::GetDockingMode() { return g_dockingMode; }

CDockingManager::~CDockingManager() {
  std::vector<CDockablePane*> owned;
  // A dying pane reports to its dock site, which may lead back to ForgetPane. Emptying the member
  // first keeps that from changing the vector being walked.
  owned.swap(m_ownedPanes);
  m_docked.clear();
  for (CDockablePane* p : owned) {
    if (p->m_hWnd) p->DestroyWindow();
    delete p;
  }
}

void CDockingManager::DockPane(CBasePane* pane, UINT, LPCRECT) {
  if (!pane || !pane->m_hWnd) return;
  m_pFrame->AdoptPane(pane);
  DWORD align = pane->m_dwAlign & CBRS_ALIGN_ANY;
  if (auto* dp = dynamic_cast<CDockablePane*>(pane)) {
    // A pane that may not sit on its side goes to the first side it allows.
    DWORD allowed = dp->GetEnabledAlignment() & (m_dwDockAlign ? m_dwDockAlign : CBRS_ALIGN_ANY);
    if (!(allowed & align))
      for (DWORD side : kSides)
        if (allowed & side) {
          align = side;
          break;
        }
  }
  if (!align) align = CBRS_ALIGN_LEFT;
  pane->m_dwAlign = align;
  // A pane is laid out either as a frame bar or by this manager, not both.
  m_pFrame->RemoveBar(pane);
  if (std::find(m_docked.begin(), m_docked.end(), pane) == m_docked.end()) {
    // A pane docked for the first time keeps the extent it has across its
    // side, as a pane moved into place before docking expects.
    CRect r;
    pane->GetWindowRect(&r);
    int extent = Vertical(align) ? r.Width() : r.Height();
    if (extent > 0) pane->m_nThickness = extent;
    m_docked.push_back(pane);
  }
  // Must precede the layout, which skips panes without the visible style.
  pane->ShowWindow(SW_SHOW);
  m_pFrame->RecalcLayout();
}

// A folded pane is still in the list but does not count as docked.
BOOL CDockingManager::IsPaneDocked(const CBasePane* pane) const {
  auto* dp = dynamic_cast<const CDockablePane*>(pane);
  return std::find(m_docked.begin(), m_docked.end(), pane) != m_docked.end() && !(dp && dp->IsAutoHideMode());
}

void CDockingManager::RemovePane(CBasePane* pane) {
  Undock(pane);
  m_pFrame->RecalcLayout();
}

// Drops the pane from the list, the splitters and a running drag, so no mouse handler can reach it
// before the next layout. It starts no layout itself, which lets a caller make several changes and
// lay out once.
void CDockingManager::Undock(CBasePane* pane) {
  m_docked.erase(std::remove(m_docked.begin(), m_docked.end(), pane), m_docked.end());
  m_splitters.erase(std::remove_if(m_splitters.begin(), m_splitters.end(),
                                   [pane](const CSplitter& splitter) { return splitter.pPane == pane; }),
                    m_splitters.end());
  if (m_pDragged == pane) m_pDragged = nullptr;
}

// Also gives up ownership, so the destructor does not delete the pane a second time. It compares
// pointers only, as the pane may already be half destroyed.
void CDockingManager::ForgetPane(CBasePane* pane) {
  Undock(pane);
  m_ownedPanes.erase(std::remove(m_ownedPanes.begin(), m_ownedPanes.end(), pane), m_ownedPanes.end());
}

void CDockingManager::AdoptTabbedPane(CDockablePane* tabbed, CBasePane* inPlaceOf) {
  m_ownedPanes.push_back(tabbed);
  Undock(tabbed);
  auto it = std::find(m_docked.begin(), m_docked.end(), inPlaceOf);
  // Taking over the same slot keeps the order, and with it the share of the frame the other panes
  // get.
  if (it != m_docked.end()) *it = tabbed;
  else m_docked.push_back(tabbed);
}

std::vector<CBasePane*> CDockingManager::PanesOn(DWORD align) const {
  std::vector<CBasePane*> out;
  for (CBasePane* p : m_docked)
    if (p->m_dwAlign & align) out.push_back(p);
  return out;
}

std::vector<CDockablePane*> CDockingManager::AutoHiddenPanes(DWORD align) const {
  std::vector<CDockablePane*> out;
  for (CBasePane* p : m_docked)
    if (auto* dp = dynamic_cast<CDockablePane*>(p); dp && dp->IsAutoHideMode() && (dp->m_dwAlign & align))
      out.push_back(dp);
  return out;
}

CRect CDockingManager::GetAutoHideTabRect(const CDockablePane* pane) const {
  if (!pane || !pane->IsAutoHideMode()) return CRect();
  const CRect& a = m_area;
  DWORD side = pane->m_dwAlign & CBRS_ALIGN_ANY;
  auto hidden = AutoHiddenPanes(side);
  int index = static_cast<int>(std::find(hidden.begin(), hidden.end(), pane) - hidden.begin());
  // The second pane on a side has index 1 and starts at 1 * 112 + 2 = 114, so on the left of an
  // area whose top is 30 its tab runs from 144 to 254.
  int from = index * (kStripTabLength + 2) + 2;
  const int s = kAutoHideStrip;
  if (side & CBRS_ALIGN_LEFT) return CRect(a.left, a.top + from, a.left + s, a.top + from + kStripTabLength);
  if (side & CBRS_ALIGN_RIGHT) return CRect(a.right - s, a.top + from, a.right, a.top + from + kStripTabLength);
  if (side & CBRS_ALIGN_TOP) return CRect(a.left + from, a.top, a.left + from + kStripTabLength, a.top + s);
  return CRect(a.left + from, a.bottom - s, a.left + from + kStripTabLength, a.bottom);
}

void CDockingManager::LayoutPanes(CRect& r) {
  // Saved before the strips are cut off, since they lie along the outer edges.
  m_area = r;
  for (DWORD side : kSides) {
    if (AutoHiddenPanes(side).empty()) continue;
    if (side == CBRS_ALIGN_LEFT) r.left += kAutoHideStrip;
    if (side == CBRS_ALIGN_RIGHT) r.right -= kAutoHideStrip;
    if (side == CBRS_ALIGN_TOP) r.top += kAutoHideStrip;
    if (side == CBRS_ALIGN_BOTTOM) r.bottom -= kAutoHideStrip;
  }
  // Taken before docked panes are placed, so a slid-in pane covers those as well as the content.
  CRect inner = r;  // where slid-in auto-hidden panes appear
  m_splitters.clear();
  // Earlier panes get the longer edge. In 1000 by 600, a resizable left pane of 200 takes the full
  // height and its splitter 200 to 205; a bottom pane docked after it is 795 wide.
  for (CBasePane* p : m_docked) {
    auto* dp = dynamic_cast<CDockablePane*>(p);
    if (!p->m_hWnd || (dp && dp->IsAutoHideMode()) || !Shown(p)) continue;
    DWORD side = p->m_dwAlign;
    // Limits the thickness to the room left, so a small frame gives later panes less, down to
    // zero, and the remaining area does not turn inside out.
    int t = std::max(0, std::min<int>(p->CalcThickness(Vertical(side) ? r.Height() : r.Width()),
                                      Vertical(side) ? r.Width() : r.Height()));
    if (side & CBRS_ALIGN_LEFT) p->MoveWindow(r.left, r.top, t, r.Height()), r.left += t;
    else if (side & CBRS_ALIGN_RIGHT) p->MoveWindow(r.right - t, r.top, t, r.Height()), r.right -= t;
    else if (side & CBRS_ALIGN_BOTTOM) p->MoveWindow(r.left, r.bottom - t, r.Width(), t), r.bottom -= t;
    else p->MoveWindow(r.left, r.top, r.Width(), t), r.top += t;
    // A resizable pane on a side gets a splitter between it and the content.
    if (!dp || !(p->m_dwControlBarStyle & AFX_CBRS_RESIZE) || !Vertical(side)) continue;
    const int k = std::min(kSplitter, r.Width());
    if (side & CBRS_ALIGN_LEFT) m_splitters.push_back({p, CRect(r.left, r.top, r.left + k, r.bottom)}), r.left += k;
    else m_splitters.push_back({p, CRect(r.right - k, r.top, r.right, r.bottom)}), r.right -= k;
  }
  for (CDockablePane* dp : AutoHiddenPanes(CBRS_ALIGN_ANY)) {
    if (!Shown(dp)) continue;
    DWORD side = dp->m_dwAlign;
    int t = std::min<int>(dp->CalcThickness(0), Vertical(side) ? inner.Width() : inner.Height());
    if (side & CBRS_ALIGN_LEFT) dp->MoveWindow(inner.left, inner.top, t, inner.Height());
    else if (side & CBRS_ALIGN_RIGHT) dp->MoveWindow(inner.right - t, inner.top, t, inner.Height());
    else if (side & CBRS_ALIGN_BOTTOM) dp->MoveWindow(inner.left, inner.bottom - t, inner.Width(), t);
    else dp->MoveWindow(inner.left, inner.top, inner.Width(), t);
    dp->BringWindowToTop();
  }
}

void CDockingManager::PaintStrips(CDC& dc) const {
  CMFCVisualManager* look = CMFCVisualManager::GetInstance();
  HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(look->GetColor(LookColor::PaneCaptionText));
  for (DWORD side : kSides) {
    for (CDockablePane* dp : AutoHiddenPanes(side)) {
      CRect tab = GetAutoHideTabRect(dp);
      dc.FillSolidRect(&tab, look->GetColor(LookColor::StripTab));
      COLORREF border = look->GetColor(LookColor::PaneBorder);
      dc.Draw3dRect(&tab, border, border);
      CString text;
      dp->GetWindowText(text);
      if (Vertical(side)) {
        // Side strips read from top to bottom.
        LOGFONTW lf{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
        // Angles are in tenths of a degree, counterclockwise, so 2700 makes the text run
        // downwards.
        lf.lfEscapement = lf.lfOrientation = 2700;
        CFont font;
        font.CreateFontIndirect(&lf);
        CFont* was = dc.SelectObject(&font);
        CSize extent = dc.GetTextExtent(text);
        // Turned this way, the text's height extends left from its starting point, so it starts
        // half a height right of centre: in a tab from 0 to 22, a height of 16 starts at 19 and
        // covers 3 to 19. Long text starts at least 4 below the tab's top.
        dc.TextOut(tab.CenterPoint().x + extent.cy / 2, tab.top + std::max<int>(4, (tab.Height() - extent.cx) / 2),
                   text);
        // The font must leave the DC before its object is destroyed at the end of this block.
        dc.SelectObject(was);
      } else {
        CRect tr = tab;
        tr.DeflateRect(3, 3);
        dc.DrawText(text, &tr, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
      }
    }
  }
  dc.SelectObject(old);
}

CBasePane* CDockingManager::SplitterAt(CPoint point) const {
  for (const CSplitter& splitter : m_splitters)
    if (splitter.rect.PtInRect(point)) return splitter.pPane;
  return nullptr;
}

BOOL CDockingManager::OnFrameMouseMove(CPoint point) {
  if (!m_pDragged) {
    if (SplitterAt(point)) SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    return FALSE;
  }
  CRect pane;
  m_pDragged->GetWindowRect(&pane);
  m_pFrame->ScreenToClient(&pane);
  // The pane keeps a usable width and leaves the content room beside it.
  const int widest = pane.Width() + m_pFrame->GetContentRect().Width() - kMinContent;
  // Removing the grab offset keeps the splitter under the pointer. For a right pane from 700 to
  // 1000 grabbed at 697 the offset is -3; moving to 597 puts its left edge at 600 and its width at
  // 400.
  int wanted = (m_pDragged->m_dwAlign & CBRS_ALIGN_LEFT) ? point.x - m_nGrabOffset - pane.left
                                                          : pane.right - (point.x - m_nGrabOffset);
  // The minimum is applied last, so it wins when there is not room for both limits.
  wanted = std::max(std::min(wanted, widest), kMinPaneThickness);
  if (wanted != m_pDragged->m_nThickness) {
    m_pDragged->m_nThickness = wanted;
    m_pFrame->RecalcLayout();
  }
  SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
  return TRUE;
}

BOOL CDockingManager::OnFrameButtonUp(CPoint point) {
  if (!m_pDragged) return FALSE;
  // Applies the release point first, in case it differs from the last move.
  OnFrameMouseMove(point);
  m_pDragged = nullptr;
  ReleaseCapture();
  return TRUE;
}

// A press on a splitter starts a drag yet returns FALSE, as it is not a strip tab;
// IsDraggingSplitter tells the two apart. A click on a strip tab toggles that pane and leaves
// other slid-in panes open. Any other click folds them away.
BOOL CDockingManager::OnFrameClick(CPoint point) {
  if (CBasePane* pane = SplitterAt(point)) {
    CRect paneRect;
    pane->GetWindowRect(&paneRect);
    m_pFrame->ScreenToClient(&paneRect);
    m_nGrabOffset = point.x - ((pane->m_dwAlign & CBRS_ALIGN_LEFT) ? paneRect.right : paneRect.left);
    m_pDragged = pane;
    // With the capture, moves and the release still arrive when the pointer is over a pane or
    // outside the frame.
    m_pFrame->SetCapture();
    return FALSE;
  }
  for (CDockablePane* dp : AutoHiddenPanes(CBRS_ALIGN_ANY)) {
    if (GetAutoHideTabRect(dp).PtInRect(point)) {
      dp->ShowPane(!Shown(dp));
      return TRUE;
    }
  }
  for (CDockablePane* dp : AutoHiddenPanes(CBRS_ALIGN_ANY))
    if (Shown(dp)) dp->ShowPane(FALSE);
  return FALSE;
}
