// Dockable and tabbed panes: their caption, tab row and auto-hide state.
// Where they sit is the frame's business; a pane that changes tells it.

#include "platform/ui/DockablePane.h"

#include <algorithm>
#include <memory>

#include "platform/ui/DC.h"
#include "platform/ui/DockingManager.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/VisualManager.h"

// Panes keep their own side, thickness and folded state, and report to the dock site when
// visibility or folding changes, so the frame can lay out again from what they hold. A tabbed pane
// takes other panes in as child windows, shows one at a time and draws the row of labels.
// Membership is stored twice, in the tabbed pane's lists and in each dockable tab's back pointer,
// so adding, removing and destroying must keep both in step. Window text serves as caption and tab
// label alike.
UINT AfxOnChangeActiveTabMessage() {
  static const UINT msg = RegisterWindowMessageW(u"AFX_WM_ONCHANGE_ACTIVE_TAB");
  return msg;
}

namespace {
COLORREF Look(LookColor part) { return CMFCVisualManager::GetInstance()->GetColor(part); }

// The rectangle comes by value, so the inset of 6 on each side leaves the caller's copy alone.
// DT_NOPREFIX keeps an ampersand in a title from turning into an underline.
void DrawCaptionText(CDC& dc, const CString& text, CRect r, COLORREF color) {
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(color);
  HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  r.DeflateRect(6, 0);
  dc.DrawText(text, &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
  dc.SelectObject(old);
}
}  // namespace

CBasePane::~CBasePane() {
  if (m_pDockSite) m_pDockSite->ForgetPane(this);
}

// This has to happen here and not in ~CBasePane: RemoveTab finds the m_dockTabs entry through a
// dynamic_cast to CDockablePane, which still succeeds at this stage of destruction but would give
// null in the base destructor.
CDockablePane::~CDockablePane() {
  if (m_pTabbedParent) m_pTabbedParent->RemoveTab(this);
}

// Clears the back pointers so that a tab outliving this pane does not call RemoveTab on a dead
// object.
CTabbedPane::~CTabbedPane() {
  for (CDockablePane* dp : m_dockTabs) dp->m_pTabbedParent = nullptr;
}

int CBasePane::CalcThickness(int) const { return m_nThickness; }

// The window changes first, so a dock site that lays out in answer already reads the new
// visibility.
void CBasePane::ShowPane(BOOL show, BOOL, BOOL) {
  ShowWindow(show ? SW_SHOW : SW_HIDE);
  if (m_pDockSite) m_pDockSite->OnPaneChanged(this);
}

BOOL CPane::Create(LPCTSTR className, DWORD style, const RECT& rect, CWnd* parent, UINT id, DWORD controlBarStyle) {
  ui::EnsureApplication();
  m_dwControlBarStyle = controlBarStyle;
  if (style & CBRS_ALIGN_ANY) m_dwAlign = style & CBRS_ALIGN_ANY;
  int w = rect.right - rect.left, h = rect.bottom - rect.top;
  // Only the extent across the side counts: a left pane created 250 wide and 600 high gets
  // thickness 250. An empty extent keeps the earlier value.
  if ((m_dwAlign & (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)) && w > 0) m_nThickness = w;
  if ((m_dwAlign & (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM)) && h > 0) m_nThickness = h;
  // The alignment and hide-in-place bits describe docking, not the window, so they are taken out
  // of the style.
  DWORD wndStyle = (style & ~CBRS_ALIGN_ANY & ~CBRS_HIDE_INPLACE) | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (!CreateEx(0, className ? className : AfxRegisterWndClass(CS_DBLCLKS), u"", wndStyle, rect, parent, id))
    return FALSE;
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent)) {
    // Bars join the frame's bars at once; dockable panes wait to be docked.
    frame->AdoptPane(this);
    if (!dynamic_cast<CDockablePane*>(this)) frame->AddBar(this);
  }
  return TRUE;
}

int CPane::CalcThickness(int length) const { return CBasePane::CalcThickness(length); }

BOOL CDockablePane::Create(LPCTSTR caption, CWnd* parent, const RECT& rect, BOOL hasGripper, UINT id, DWORD style,
                           DWORD, DWORD controlBarStyle) {
  m_bHasGripper = hasGripper;
  if (!CPane::Create(nullptr, style, rect, parent, id, controlBarStyle)) return FALSE;
  SetWindowText(caption ? caption : u"");
  return TRUE;
}

void CDockablePane::GetContentRect(LPRECT rect) const {
  CRect r;
  GetClientRect(&r);
  // A tab gets no caption of its own because the tabbed pane shows one for it. The clamp keeps a
  // pane only 12 high from getting an inverted area: top becomes 12, not 20.
  if (m_bHasGripper && !m_pTabbedParent) r.top = std::min<LONG>(r.bottom, r.top + kCaptionHeight);
  *rect = r;
}

// Unfolding skips the first two checks, which apply to folding alone. A folded pane stays in the
// manager's docked list, which is where its strip tab comes from. The flag and side are set before
// the dock site is told, so a new layout sees them.
BOOL CDockablePane::SetAutoHideMode(BOOL autoHide, DWORD align, void*, BOOL) {
  if (autoHide && !(m_dwControlBarStyle & AFX_CBRS_AUTOHIDE)) return FALSE;
  if (autoHide && m_pDockSite && !(m_pDockSite->GetAutoHideAlignment() & align)) return FALSE;
  if (m_pTabbedParent) return FALSE;  // the tabbed pane folds as a whole
  if (align & CBRS_ALIGN_ANY) m_dwAlign = align & CBRS_ALIGN_ANY;
  m_bAutoHide = autoHide;
  ShowWindow(autoHide ? SW_HIDE : SW_SHOW);
  if (m_pDockSite) m_pDockSite->OnPaneChanged(this);
  return TRUE;
}

void CDockablePane::ShowPane(BOOL show, BOOL delay, BOOL activate) {
  if (m_pTabbedParent && show) {
    // A tab is shown by making it the active tab of its pane.
    for (int i = 0; i < m_pTabbedParent->GetTabCount(); ++i)
      if (m_pTabbedParent->GetTab(i) == this) m_pTabbedParent->SetActiveTab(i);
    return;
  }
  CBasePane::ShowPane(show, delay, activate);
  // A slid-in pane lies over its siblings, so it must be raised to be seen.
  if (show && m_bAutoHide) BringWindowToTop();
}

// The target may be a tabbed pane, a tab of one, or a plain pane. Only the last case builds a new
// tabbed pane, and only that case needs a docking manager. The result is the tabbed pane, not this
// pane.
CDockablePane* CDockablePane::AttachToTabWnd(CDockablePane* target, int, BOOL setActive, CDockablePane** tabbedBar) {
  if (!target || target == this || !target->m_hWnd || !m_hWnd) return nullptr;
  CFrameWnd* frame = target->m_pDockSite;
  CDockingManager* manager = frame ? frame->GetDockingManager() : nullptr;
  CTabbedPane* tabbed = dynamic_cast<CTabbedPane*>(target);
  if (!tabbed) tabbed = target->m_pTabbedParent;
  if (!tabbed) {
    if (!manager) return nullptr;
    auto owned = std::make_unique<CTabbedPane>(TRUE);
    CRect r;
    target->GetWindowRect(&r);
    frame->ScreenToClient(&r);
    if (!owned->Create(u"", frame, r, target->m_bHasGripper, static_cast<UINT>(-1), target->m_dwAlign | WS_VISIBLE,
                       AFX_CBRS_REGULAR_TABS, target->m_dwControlBarStyle))
      return nullptr;
    tabbed = owned.release();
    // Create took the thickness from the target's present size, which a narrow frame may have
    // squeezed. A pane of thickness 300 shown at 180 would otherwise stay at 180 when the frame
    // grows.
    tabbed->m_nThickness = target->m_nThickness;
    // The tabbed pane, owned by the manager, takes the target's place among
    // the docked panes.
    manager->AdoptTabbedPane(tabbed, target);
    tabbed->AddTab(target, TRUE, TRUE);
  }
  // A tab is placed by its tabbed pane. Left in the docked list, it would also be moved by the
  // frame's layout, in the wrong coordinates.
  if (manager) manager->Undock(this);
  tabbed->AddTab(this, TRUE, setActive);
  if (tabbedBar) *tabbedBar = tabbed;
  if (frame) frame->RecalcLayout();
  return tabbed;
}

void CDockablePane::OnPaint() {
  CPaintDC dc(this);
  DrawPane(dc);
}

void CDockablePane::DrawPane(CDC& dc) {
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(&r, GetSysColor(COLOR_WINDOW));
  if (m_bHasGripper && !m_pTabbedParent) {
    CRect cap(r.left, r.top, r.right, r.top + kCaptionHeight);
    dc.FillSolidRect(&cap, Look(LookColor::PaneCaption));
    CString text;
    GetWindowText(text);
    DrawCaptionText(dc, text, cap, Look(LookColor::PaneCaptionText));
    dc.FillSolidRect(cap.left, cap.bottom - 1, cap.Width(), 1, Look(LookColor::PaneBorder));
  }
  // The border comes last so that the background and caption fills do not cover it.
  dc.Draw3dRect(&r, Look(LookColor::PaneBorder), Look(LookColor::PaneBorder));
}

void CDockablePane::OnSize(UINT, int, int) {
  // A single child fills the content area, as a view in a pane does.
  CRect content;
  GetContentRect(&content);
  content.DeflateRect(1, 1);
  CWnd* child = GetWindow(GW_CHILD);
  // A first child with a next sibling means several children, and those are left where they are.
  if (child && !child->GetWindow(GW_HWNDNEXT)) child->MoveWindow(&content);
}

const MessageMap* CDockablePane::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CDockablePane>(CPane::GetMessageMap())
                                    .On(WM_PAINT, &CDockablePane::OnPaint)
                                    .On(WM_SIZE, &CDockablePane::OnSize);
  return &map;
}

BOOL CTabbedPane::AddTab(CWnd* pane, BOOL, BOOL setActive, BOOL) {
  if (!pane || !pane->m_hWnd || std::find(m_tabs.begin(), m_tabs.end(), pane) != m_tabs.end()) return FALSE;
  if (auto* dp = dynamic_cast<CDockablePane*>(pane)) {
    // Leaving the old tabbed pane comes first, since RemoveTab clears the back pointer that the
    // next line sets.
    if (dp->m_pTabbedParent && dp->m_pTabbedParent != this) dp->m_pTabbedParent->RemoveTab(dp);
    dp->m_pTabbedParent = this;
    dp->m_bAutoHide = FALSE;
    m_dockTabs.push_back(dp);
  }
  pane->SetParent(this);
  m_tabs.push_back(pane);
  // With no active tab yet (-1), the first pane added becomes active even when setActive is FALSE.
  if (setActive || m_nActive < 0) SetActiveTab(GetTabCount() - 1);
  else pane->ShowWindow(SW_HIDE);
  LayoutTabs();
  return TRUE;
}

BOOL CTabbedPane::RemoveTab(CWnd* pane) {
  auto it = std::find(m_tabs.begin(), m_tabs.end(), pane);
  if (it == m_tabs.end()) return FALSE;
  int index = static_cast<int>(it - m_tabs.begin());
  m_tabs.erase(it);
  if (auto* dp = dynamic_cast<CDockablePane*>(pane)) {
    dp->m_pTabbedParent = nullptr;
    m_dockTabs.erase(std::remove(m_dockTabs.begin(), m_dockTabs.end(), dp), m_dockTabs.end());
  }
  // Keeps the same pane active where possible. With active 2 of four tabs, removing 0 gives 1, the
  // same pane; removing 2 leaves 2, now the next pane. Removing the sole tab gives -1.
  if (m_nActive >= GetTabCount() || index < m_nActive) --m_nActive;
  if (m_nActive < 0 && !m_tabs.empty()) m_nActive = 0;
  if (m_nActive >= 0) SetActiveTab(m_nActive);
  // Needed when the last tab has gone, as SetActiveTab is not called then.
  Invalidate();
  return TRUE;
}

CWnd* CTabbedPane::GetTab(int index) const {
  return index >= 0 && index < GetTabCount() ? m_tabs[static_cast<size_t>(index)] : nullptr;
}

CString CTabbedPane::GetTabLabel(int index) const {
  CString text;
  if (CWnd* w = GetTab(index)) w->GetWindowText(text);
  return text;
}

// Choosing the current tab again still refreshes visibility, caption and layout but sends no
// message. AddTab and RemoveTab rely on that refresh.
BOOL CTabbedPane::SetActiveTab(int index) {
  if (index < 0 || index >= GetTabCount()) return FALSE;
  bool changed = index != m_nActive;
  m_nActive = index;
  // The caption names the tab shown, so a folded or docked pane says what it holds.
  SetWindowText(GetTabLabel(index));
  for (int i = 0; i < GetTabCount(); ++i) m_tabs[static_cast<size_t>(i)]->ShowWindow(i == index ? SW_SHOW : SW_HIDE);
  LayoutTabs();
  Invalidate();
  if (changed) {
    // Tell the owner (or the parent) as the framework does.
    CWnd* to = GetOwner() ? GetOwner() : GetParent();
    if (to) to->SendMessage(AFX_WM_ONCHANGE_ACTIVE_TAB, static_cast<WPARAM>(index), 0);
  }
  return TRUE;
}

// Painting and hit testing both use this, so they agree. Each tab starts where the one before
// ends, so widths are summed from the first: from left edge 0, texts 40 and 60 wide give tabs 2 to
// 58 and 59 to 135. The added 16 covers the 12 of text inset.
CRect CTabbedPane::GetTabRect(int index) const {
  if (index < 0 || index >= GetTabCount()) return CRect();
  CRect r;
  CDockablePane::GetContentRect(&r);
  CClientDC dc(const_cast<CTabbedPane*>(this));
  HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  int x = r.left + 2;
  CRect tab;
  for (int i = 0; i <= index; ++i) {
    int w = dc.GetTextExtent(GetTabLabel(i)).cx + 16;
    tab = CRect(x, r.bottom - kTabHeight, x + w, r.bottom);
    x += w + 1;
  }
  dc.SelectObject(old);
  return tab;
}

// Hidden tabs are sized too, so switching needs no resize. With a caption and a client height of
// 300, the tabs span 21 to 277, just above the row that starts at 278.
void CTabbedPane::LayoutTabs() {
  CRect r;
  CDockablePane::GetContentRect(&r);
  r.DeflateRect(1, 1);
  r.bottom = std::max(r.top, r.bottom - kTabHeight);
  for (CWnd* w : m_tabs) w->MoveWindow(&r);
}

void CTabbedPane::DrawPane(CDC& dc) {
  CDockablePane::DrawPane(dc);
  CRect r;
  CDockablePane::GetContentRect(&r);
  CRect row(r.left, r.bottom - kTabHeight, r.right, r.bottom);
  dc.FillSolidRect(&row, Look(LookColor::TabRow));
  // The platform's look may ask for raised tabs.
  bool raised = dynamic_cast<CMFCVisualManagerWindows*>(CMFCVisualManager::GetInstance()) &&
                CMFCVisualManagerWindows::m_b3DTabsXPTheme;
  for (int i = 0; i < GetTabCount(); ++i) {
    CRect tab = GetTabRect(i);
    dc.FillSolidRect(&tab, Look(i == m_nActive ? LookColor::TabActive : LookColor::TabInactive));
    if (raised) dc.Draw3dRect(&tab, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    else dc.Draw3dRect(&tab, Look(LookColor::PaneBorder), Look(LookColor::PaneBorder));
    DrawCaptionText(dc, GetTabLabel(i), tab, Look(LookColor::TabText));
  }
}

// Replaces the base handler, which would stretch a sole tab over the tab row.
void CTabbedPane::OnSize(UINT, int, int) { LayoutTabs(); }

void CTabbedPane::OnLButtonDown(UINT, CPoint point) {
  for (int i = 0; i < GetTabCount(); ++i)
    if (GetTabRect(i).PtInRect(point)) SetActiveTab(i);
}

// WM_SIZE is listed again because OnSize is not virtual. WM_PAINT needs no entry: the inherited
// OnPaint reaches this class through the virtual DrawPane.
const MessageMap* CTabbedPane::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CTabbedPane>(CDockablePane::GetMessageMap())
                                    .On(WM_SIZE, &CTabbedPane::OnSize)
                                    .On(WM_LBUTTONDOWN, &CTabbedPane::OnLButtonDown);
  return &map;
}
