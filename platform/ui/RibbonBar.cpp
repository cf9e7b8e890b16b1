// Ribbon layout, painting and clicks. Everything is drawn here; a click on
// a button becomes the frame's WM_COMMAND, a click on a tab switches the
// category, the application button and buttons with a menu pop it up.

#include "platform/ui/RibbonBar.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "platform/ui/DC.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/VisualManager.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/RibbonImagesReadAhead.h"

namespace {
// The tabs start 4 pixels right of this width, at x = 60, so widening it moves the whole tab row.
constexpr int kAppWidth = 56;
// A large button with a short caption keeps this width: a 30-pixel caption asks for 40 and still
// gets 52.
constexpr int kLargeMinWidth = 52;
// A large button's caption starts below its picture, at least this tall.
constexpr int kLargePictureSpace = 6 + 48;
// Rows, pitch and height must fit kPanelHeight together: the row tops stand at 32, 59 and 86, and
// the last row ends at 110, above the large buttons' bottom at 116.
constexpr int kCompactRows = 3;
constexpr int kCompactRowHeight = 24;
constexpr int kCompactRowPitch = 27;
constexpr int kSmallPicture = 16;
// The sizes LayOutPanel knows, 0 to 2; size 0 is the starting point, so RecalcLayout tries only
// steps 1 and 2.
constexpr int kReductions = 3;
constexpr int kArrowWidth = 14;

// Where the caption breaks best onto two lines: the space that makes the
// wider line narrowest, or -1 when no break makes it narrower.
int BestWrap(const CDC& dc, const CString& text, int* width) {
  // Every space is tried, and the space itself belongs to neither line. With words 40, 30 and 20
  // wide and spaces of 4, the full caption takes 98, the first break max(40, 54) = 54 and the
  // second max(74, 20) = 74, so the first wins. Of equal breaks the earlier one stays, and `width`
  // is set even when there is no break.
  int best = -1;
  int bestWidth = dc.GetTextExtent(text).cx;
  for (int i = text.Find(u' '); i >= 0; i = text.Find(u' ', i + 1)) {
    const int w = std::max(dc.GetTextExtent(text.Left(i)).cx, dc.GetTextExtent(text.Mid(i + 1)).cx);
    if (w < bestWidth) {
      best = i;
      bestWidth = w;
    }
  }
  *width = bestWidth;
  return best;
}

// The caller owns the list returned; the categories take it over and destroy it.
HIMAGELIST LoadStrip(UINT id, CSize size) {
  if (!id) return ImageList_Create(size.cx, size.cy, ILC_COLOR32 | ILC_MASK, 0, 4);
  // A strip that could not be read gives an empty one: the buttons show
  // without pictures.
  HIMAGELIST ahead = nullptr;
  // When TakeStrip answers true its result is final: a null list then means an empty strip, and
  // the resource is not read a second time here.
  if (CMFCRibbonImagesReadAhead* readAhead = CMFCRibbonImagesReadAhead::Installed();
      readAhead && readAhead->TakeStrip(id, size, &ahead))
    return ahead ? ahead : ImageList_Create(size.cx, size.cy, ILC_COLOR32, 0, 4);
  CImageList list;
  if (!list.Create(id, size.cx, 4, RGB(0xFF, 0, 0xFF))) return ImageList_Create(size.cx, size.cy, ILC_COLOR32, 0, 4);
  // Detach takes the handle away from the local object, whose destructor would otherwise destroy
  // the list being returned.
  return list.Detach();
}
}  // namespace

CString CMFCRibbonBaseElement::GetText() const {
  int nl = m_strText.Find(u'\n');
  return nl < 0 ? m_strText : m_strText.Left(nl);
}

// The break was measured by the last layout, while SetText may have shortened the caption since; a
// break outside the present text is ignored. "Paste Special" with its break at 5 gives "Paste" and
// "Special".
CString CMFCRibbonBaseElement::GetLine(int line) const {
  const CString text = GetText();
  if (m_nWrapAt < 0 || m_nWrapAt >= text.GetLength()) return line == 0 ? text : CString();
  return line == 0 ? text.Left(m_nWrapAt) : text.Mid(m_nWrapAt + 1);
}

// The former copy goes first, so a null menu simply leaves the button without one and it sends its
// own command again.
void CMFCRibbonButton::SetMenu(HMENU menu, BOOL, BOOL) {
  m_menu.DestroyMenu();
  if (!menu) return;
  // A copy, so the caller keeps and frees its own.
  m_menu.CreatePopupMenu();
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    // The buffer is cleared for each item, so an item without text stays empty and is copied as a
    // separator.
    WCHAR text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 255, MF_BYPOSITION);
    UINT id = GetMenuItemID(menu, i);
    m_menu.AppendMenu(text[0] ? MF_STRING : MF_SEPARATOR, id, text);
  }
}

// The panel deletes the element, so it must come from `new` and be added only once. A panel
// without a ribbon just collects elements; they are laid out when the ribbon next does so.
void CMFCRibbonPanel::Add(CMFCRibbonBaseElement* element) {
  if (element) m_elements.emplace_back(element);
  if (m_pBar) m_pBar->RecalcLayout();
}

CMFCRibbonBaseElement* CMFCRibbonPanel::GetElement(int index) const {
  return index >= 0 && index < GetCount() ? m_elements[static_cast<size_t>(index)].get() : nullptr;
}

// The category takes over both lists and destroys them with itself, so they must not be shared
// with another category.
CMFCRibbonCategory::CMFCRibbonCategory(LPCTSTR name, HIMAGELIST small, HIMAGELIST large)
    : m_strName(name ? name : u""), m_small(small), m_large(large) {}

CMFCRibbonCategory::~CMFCRibbonCategory() {
  if (m_small) ImageList_Destroy(m_small);
  if (m_large) ImageList_Destroy(m_large);
}

// The panel inherits the ribbon pointer here, so a category needs its own m_pBar set before panels
// are added. The returned pointer stays valid as more panels come, because the vector holds
// pointers and not the panels themselves.
CMFCRibbonPanel* CMFCRibbonCategory::AddPanel(LPCTSTR name, HICON icon) {
  m_panels.push_back(std::make_unique<CMFCRibbonPanel>(name, icon));
  m_panels.back()->m_pBar = m_pBar;
  if (m_pBar) m_pBar->RecalcLayout();
  return m_panels.back().get();
}

CMFCRibbonPanel* CMFCRibbonCategory::GetPanel(int index) const {
  return index >= 0 && index < GetPanelCount() ? m_panels[static_cast<size_t>(index)].get() : nullptr;
}

CMFCRibbonBar::~CMFCRibbonBar() = default;

BOOL CMFCRibbonBar::Create(CWnd* parent, DWORD style, UINT id) {
  m_dwAlign = CBRS_ALIGN_TOP;
  // Whatever alignment the caller asks for is replaced by the top one. The width starts at 0; real
  // layout comes with the size the window is given later.
  return CPane::Create(nullptr, (style & ~CBRS_ALIGN_ANY) | CBRS_ALIGN_TOP, CRect(0, 0, 0, CalcThickness(0)), parent,
                       id);
}

// The height is the same for any length: 26 + 92 + 18 + 2 = 138 pixels.
int CMFCRibbonBar::CalcThickness(int) const { return kTabRowHeight + kPanelHeight + kPanelCaption + 2; }

void CMFCRibbonBar::SetApplicationButton(CMFCRibbonApplicationButton* button, CSize size) {
  // Only the pointer is kept, so the button must live as long as the ribbon uses it.
  m_pAppButton = button;
  m_appButtonSize = size;
  RecalcLayout();
}

CMFCRibbonCategory* CMFCRibbonBar::AddMainCategory(LPCTSTR name, UINT smallId, UINT largeId, CSize smallSize,
                                                   CSize largeSize) {
  // The main category stays out of m_categories and so has no tab; its elements appear as the menu
  // of the application button. A second call destroys the former main category with its panels.
  m_main = std::make_unique<CMFCRibbonCategory>(name, LoadStrip(smallId, smallSize), LoadStrip(largeId, largeSize));
  m_main->m_pBar = this;
  return m_main.get();
}

CMFCRibbonCategory* CMFCRibbonBar::AddCategory(LPCTSTR name, UINT smallId, UINT largeId, CSize smallSize,
                                               CSize largeSize) {
  return AddCategory(name, LoadStrip(smallId, smallSize), LoadStrip(largeId, largeSize));
}

CMFCRibbonCategory* CMFCRibbonBar::AddCategory(LPCTSTR name, HIMAGELIST small, HIMAGELIST large) {
  m_categories.push_back(std::make_unique<CMFCRibbonCategory>(name, small, large));
  m_categories.back()->m_pBar = this;
  // The first category added becomes the active one, so a ribbon with tabs has panels to show
  // without a call to SetActiveCategory.
  if (!m_pActive) m_pActive = m_categories.back().get();
  RecalcLayout();
  return m_categories.back().get();
}

CMFCRibbonCategory* CMFCRibbonBar::GetCategory(int index) const {
  return index >= 0 && index < GetCategoryCount() ? m_categories[static_cast<size_t>(index)].get() : nullptr;
}

BOOL CMFCRibbonBar::SetActiveCategory(CMFCRibbonCategory* category) {
  // Only a category of the tab row can be activated; null, the main category or one of another
  // ribbon changes nothing and gives FALSE.
  for (auto& c : m_categories)
    if (c.get() == category) {
      // Scrolling starts over for another category, but a click on the tab already active keeps
      // the position.
      if (m_pActive != category) m_nScroll = 0;
      m_pActive = category;
      RecalcLayout();
      return TRUE;
    }
  return FALSE;
}

void CMFCRibbonBar::AddToTabs(CMFCRibbonBaseElement* element) {
  if (element) m_tabElements.emplace_back(element);
  RecalcLayout();
}

CMFCRibbonBaseElement* CMFCRibbonBar::FindByID(UINT id) const {
  // 0 and -1 stand for no command; separators carry 0 and must not be found by it.
  if (id == 0 || id == static_cast<UINT>(-1)) return nullptr;
  std::vector<CMFCRibbonCategory*> cats;
  for (auto& c : m_categories) cats.push_back(c.get());
  if (m_main) cats.push_back(m_main.get());
  // A command may stand in several places; the tab categories are searched first in their order,
  // then the main category, then the tab row, and the first match is returned.
  for (CMFCRibbonCategory* c : cats)
    for (auto& p : c->m_panels)
      for (auto& e : p->m_elements)
        if (e->m_nID == id) return e.get();
  for (auto& e : m_tabElements)
    if (e->m_nID == id) return e.get();
  return nullptr;
}

// Works from left to right with `bx` as the next free edge and rewrites every rectangle from
// scratch, so RecalcLayout can call it again with another reduction or another left edge.
int CMFCRibbonBar::LayOutPanel(CDC& dc, CMFCRibbonPanel& panel, int left, int reduction) {
  const int top = kTabRowHeight + 4, bottom = kTabRowHeight + kPanelHeight - 2;
  int bx = left + 4;
  // Small buttons stand in columns of up to three, as wide as their widest.
  std::vector<CMFCRibbonBaseElement*> column;
  int columnWidth = 0;
  // A column's width is known only when it is complete, so the right edges are set here. Captions
  // giving widths 60, 80 and 70 all become 80 wide, and the next column starts 82 further on. It
  // must run before anything that starts a new column and once after the last element.
  auto endColumn = [&] {
    if (column.empty()) return;
    for (CMFCRibbonBaseElement* e : column) e->m_rect.right = bx + columnWidth;
    bx += columnWidth + 2;
    column.clear();
    columnWidth = 0;
  };
  for (auto& e : panel.m_elements) {
    // Both marks are left from the previous layout and would make OnPaint draw a button small or
    // wrapped that is now large again.
    e->m_bCompact = FALSE;
    e->m_nWrapAt = -1;
    if (e->IsSeparator()) {
      endColumn();
      e->m_rect = CRect(bx, top + 2, bx + 6, bottom - 2);
      bx += 8;
      continue;
    }
    const CString text = e->GetText();
    if (reduction >= 2) {
      if (static_cast<int>(column.size()) == kCompactRows) endColumn();
      // Margin, picture, gap, caption and right margin: a 40-pixel caption makes 69. OnPaint
      // starts the caption after the same first three parts, so they must change together.
      const int w = 3 + kSmallPicture + 4 + dc.GetTextExtent(text).cx + 6;
      const int y = top + 2 + static_cast<int>(column.size()) * kCompactRowPitch;
      e->m_bCompact = TRUE;
      e->m_rect = CRect(bx, y, bx + w, y + kCompactRowHeight);
      column.push_back(e.get());
      columnWidth = std::max(columnWidth, w);
      continue;
    }
    int textWidth = dc.GetTextExtent(text).cx;
    // BestWrap replaces the width by that of the wider line, which is what narrows the button in
    // this step.
    if (reduction == 1) e->m_nWrapAt = BestWrap(dc, text, &textWidth);
    const int w = std::max(kLargeMinWidth, textWidth + 10);
    e->m_rect = CRect(bx, top, bx + w, bottom);
    bx += w + 2;
  }
  endColumn();
  const int nameWidth = dc.GetTextExtent(panel.m_strName).cx + 16;
  // The panel is never narrower than its name with margins. One large button 52 wide ends at
  // `left` + 56, `bx` stands 2 beyond it, and the panel becomes 62 wide unless its name needs
  // more.
  const int width = std::max(bx + 4 - left, nameWidth);
  panel.m_rect = CRect(left, kTabRowHeight + 2, left + width, kTabRowHeight + kPanelHeight + kPanelCaption);
  return width;
}

void CMFCRibbonBar::SpreadPanels(CMFCRibbonCategory& category, int spare) {
  // A column is a large button, or the small buttons standing one above
  // another; separators keep their width.
  auto columnStarts = [](const CMFCRibbonPanel& panel) {
    // Small buttons of one column share their left edge and come one after another, so comparing
    // with the last edge is enough to count them once.
    std::vector<int> starts;
    for (auto& e : panel.m_elements)
      if (!e->IsSeparator() && (starts.empty() || starts.back() != e->m_rect.left)) starts.push_back(e->m_rect.left);
    return starts;
  };
  int columns = 0;
  for (auto& p : category.m_panels) columns += static_cast<int>(columnStarts(*p).size());
  if (columns == 0 || category.m_panels.empty()) return;
  // Every column gets the same share, so buttons alike stay alike; what
  // does not divide evenly widens the last panel.
  const int share = spare / columns;
  int shift = 0;
  for (auto& p : category.m_panels) {
    // The edges are taken before anything in this panel moves, because each element below is
    // looked up by its left edge as LayOutPanel set it.
    const std::vector<int> starts = columnStarts(*p);
    p->m_rect.OffsetRect(shift, 0);
    // Holds how far the latest column's end has moved, which is what a separator after it has to
    // follow.
    int moved = shift;
    for (auto& e : p->m_elements) {
      const auto at = std::find(starts.begin(), starts.end(), e->m_rect.left);
      if (e->IsSeparator() || at == starts.end()) {
        e->m_rect.OffsetRect(moved, 0);
        continue;
      }
      // Elements before this column moved it by the columns they widened.
      moved = shift + static_cast<int>(at - starts.begin()) * share;
      e->m_rect.OffsetRect(moved, 0);
      e->m_rect.right += share;
      moved += share;
    }
    const int grown = static_cast<int>(starts.size()) * share;
    p->m_rect.right += grown;
    shift += grown;
  }
  // Takes the remainder of the division: 100 spare pixels over 3 columns give 33 each, and the
  // last pixel lands here, so the row ends exactly at the limit.
  category.m_panels.back()->m_rect.right += spare - shift;
}

void CMFCRibbonBar::EndUpdate() {
  // Only the outermost EndUpdate lays out; one without a matching BeginUpdate does nothing, so the
  // counter cannot go below zero.
  if (m_nUpdating > 0 && --m_nUpdating == 0) RecalcLayout();
}

void CMFCRibbonBar::RecalcLayout() {
  // Captions are measured with the window's device context, so nothing is laid out before the
  // window exists.
  if (!m_hWnd || m_nUpdating > 0) return;
  CRect client;
  GetClientRect(&client);
  CClientDC dc(this);
  // The font must be the one OnPaint selects, or the measured widths would not fit the captions
  // drawn.
  HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  m_appRect = CRect(0, 0, kAppWidth, kTabRowHeight);
  if (m_pAppButton) m_pAppButton->m_rect = m_appRect;
  int right = client.right - 4;
  // Goes backwards from the right edge, so the element added last stands at the far right and the
  // row reads in the order of adding.
  for (auto it = m_tabElements.rbegin(); it != m_tabElements.rend(); ++it) {
    int w = dc.GetTextExtent((*it)->GetText()).cx + 16;
    (*it)->m_rect = CRect(right - w, 3, right, kTabRowHeight - 2);
    right -= w + 2;
  }
  // Tabs that do not fit before the buttons at the row's end lose their
  // margins, then share the room equally (their names cut short).
  const int tabCount = static_cast<int>(m_categories.size());
  const int room = right - 2 - (m_appRect.right + 4);
  int margin = 24, share = 0;
  // Reads `margin` by reference, so the second test below measures with the reduced margin.
  auto tabsWidth = [&] {
    int total = 0;
    for (auto& c : m_categories) total += dc.GetTextExtent(c->m_strName).cx + margin + 2;
    return total;
  };
  if (tabsWidth() > room) margin = 8;
  // With 400 pixels for 8 tabs each gets 400 / 8 - 2 = 48, the 2 being the gap after it. The
  // minimum of 16 also covers a room that is zero or negative.
  if (tabCount > 0 && tabsWidth() > room) share = std::max(16, room / tabCount - 2);
  int x = m_appRect.right + 4;
  for (auto& c : m_categories) {
    const int w = share ? share : dc.GetTextExtent(c->m_strName).cx + margin;
    c->m_tabRect = CRect(x, 3, x + w, kTabRowHeight);
    x += w + 2;
  }
  m_scrollBack = m_scrollForward = CRect();
  m_nScrollMax = 0;
  if (!m_pActive) m_nScroll = 0;
  // Every category is laid out; only the active one is visible, so the
  // others' rectangles are cleared after.
  for (auto& c : m_categories) {
    const int n = static_cast<int>(c->m_panels.size());
    std::vector<int> reductions(static_cast<size_t>(n), 0);
    // Lays out the whole category, since a panel that shrinks moves all those after it, and
    // returns the right edge of the last one without its gap.
    auto layOut = [&] {
      int px = 4;
      for (int i = 0; i < n; ++i) px += LayOutPanel(dc, *c->m_panels[static_cast<size_t>(i)], px, reductions[static_cast<size_t>(i)]) + 3;
      return px - 3;
    };
    const int limit = client.right - 4;
    int end = layOut();
    // Panels give way from the last one, each a step at a time.
    for (int step = 1; step < kReductions && end > limit; ++step)
      for (int i = n - 1; i >= 0 && end > limit; --i) {
        // Three panels that do not fit get captions on two lines in the order third, second,
        // first, and only then small buttons in the same order; it stops as soon as the row fits.
        reductions[static_cast<size_t>(i)] = step;
        end = layOut();
      }
    if (end < limit) SpreadPanels(*c, limit - end);
    // The compact marks and line breaks of a hidden category stay set; only its positions are
    // dropped.
    if (c.get() != m_pActive) {
      for (auto& p : c->m_panels) {
        p->m_rect = CRect();
        for (auto& e : p->m_elements) e->m_rect = CRect();
      }
      continue;
    }
    m_nScrollMax = std::max(0, end - limit);
    // A wider window lowers the maximum and pulls the panels back: with an end of 900 and a limit
    // of 700 the maximum is 200, and a position of 250 becomes 200.
    m_nScroll = std::clamp(m_nScroll, 0, m_nScrollMax);
    if (m_nScrollMax == 0) continue;
    for (auto& p : c->m_panels) {
      // Rectangles are stored as scrolled, so painting and mouse tests use them directly; Scroll
      // adds m_nScroll again to get the unscrolled place.
      p->m_rect.OffsetRect(-m_nScroll, 0);
      for (auto& e : p->m_elements) e->m_rect.OffsetRect(-m_nScroll, 0);
    }
    const int top = kTabRowHeight + 2, bottom = kTabRowHeight + kPanelHeight + kPanelCaption;
    if (m_nScroll > 0) m_scrollBack = CRect(client.left, top, client.left + kArrowWidth, bottom);
    if (m_nScroll < m_nScrollMax) m_scrollForward = CRect(client.right - kArrowWidth, top, client.right, bottom);
  }
  dc.SelectObject(old);
  Invalidate();
}

CRect CMFCRibbonBar::UncoveredPanels() const {
  CRect client;
  GetClientRect(&client);
  CRect area(client.left, kTabRowHeight, client.right, client.bottom);
  if (!m_scrollBack.IsRectEmpty()) area.left = m_scrollBack.right;
  if (!m_scrollForward.IsRectEmpty()) area.right = m_scrollForward.left;
  return area;
}

void CMFCRibbonBar::Scroll(BOOL forward) {
  if (!m_pActive || m_nScrollMax == 0) return;
  const CRect shown = UncoveredPanels();
  // Pages overlap by two arrow widths, and the lower bound makes a page move at least 14 pixels in
  // a very narrow ribbon.
  const int page = std::max(kArrowWidth, shown.Width() - 2 * kArrowWidth);
  CMFCRibbonBaseElement* next = nullptr;
  for (auto& p : m_pActive->m_panels)
    for (auto& e : p->m_elements) {
      if (e->IsSeparator()) continue;
      // One that fills the view from edge to edge is as shown as it can be.
      const CRect& r = e->m_rect;
      // Buttons come from left to right, so going forward the first match is the nearest hidden
      // one and is kept, while going back each match replaces the one before and the last is the
      // nearest.
      if (forward && !next && r.right > shown.right && r.left > shown.left) next = e.get();
      if (!forward && r.left < shown.left && r.right < shown.right) next = e.get();
    }
  // With no hidden button left that way, only a panel's edge remains, and the view goes to the
  // very end.
  int target = forward ? m_nScrollMax : 0;
  // The next hidden button lands just inside the arrow that will then show
  // on the other side; one wider than the view moves by a page.
  if (next && forward) {
    // A button at 500 with 100 scrolled out stands at 600 unscrolled; the target 584 puts it at
    // 16, two pixels right of the back arrow.
    target = next->m_rect.left + m_nScroll - kArrowWidth - 2;
    // Guarantees progress: a target that would not move forward is replaced by a page.
    if (target <= m_nScroll) target = m_nScroll + page;
  } else if (next) {
    CRect client;
    GetClientRect(&client);
    // The mirror case: a right edge at -20 with 600 scrolled out and a client width of 400 gives
    // 580 - 384 = 196, so the button then ends at 384, two pixels before the forward arrow.
    target = next->m_rect.right + m_nScroll - (client.right - kArrowWidth - 2);
    if (target >= m_nScroll) target = m_nScroll - page;
  }
  m_nScroll = std::clamp(target, 0, m_nScrollMax);
  // The layout rebuilds the rectangles unscrolled and applies the new position, so they need no
  // shifting here.
  RecalcLayout();
}

void CMFCRibbonBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  if (!target) return;
  bool changed = false;
  // Asks the target's update handlers about one command through a fresh CCmdUI and takes over only
  // its enabled state. The comparison must come before the assignment, since it decides whether to
  // repaint.
  auto update = [&](CMFCRibbonBaseElement* e) {
    if (e->IsSeparator() || e->m_nID == 0 || e->m_nID == static_cast<UINT>(-1)) return;
    CCmdUI ui;
    ui.m_nID = e->m_nID;
    ui.DoUpdate(target, disableIfNoHandler);
    BOOL disabled = !ui.m_bEnabled;
    changed |= disabled != e->m_bDisabled;
    e->m_bDisabled = disabled;
  };
  for (auto& c : m_categories)
    for (auto& p : c->m_panels)
      for (auto& e : p->m_elements) update(e.get());
  for (auto& e : m_tabElements) update(e.get());
  if (changed) Invalidate();
}

// Draws from the rectangles RecalcLayout left and measures no positions of its own. Later parts
// cover earlier ones, so the scroll arrows must come after the panels.
void CMFCRibbonBar::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  const CMFCVisualManager* look = CMFCVisualManager::GetInstance();
  const COLORREF kPanelBack = look->GetColor(LookColor::RibbonPanel);
  const COLORREF kCaptionBack = look->GetColor(LookColor::RibbonPanelCaption);
  const COLORREF kPanelBorder = look->GetColor(LookColor::RibbonBorder);
  const COLORREF kText = look->GetColor(LookColor::RibbonText);
  const COLORREF kAppButton = look->GetColor(LookColor::AppButton);
  dc.FillSolidRect(&client, look->GetColor(LookColor::RibbonTabRow));
  HGDIOBJ oldFont = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  // Application button.
  {
    CBrush brush(kAppButton);
    // Its outline a third darker than its face.
    CPen pen(PS_SOLID, 1,
             RGB(GetRValue(kAppButton) * 2 / 3, GetGValue(kAppButton) * 2 / 3, GetBValue(kAppButton) * 2 / 3));
    CBrush* ob = dc.SelectObject(&brush);
    CPen* op = dc.SelectObject(&pen);
    dc.RoundRect(m_appRect.left + 2, m_appRect.top + 2, m_appRect.right - 2, m_appRect.bottom - 1, 10, 10);
    // The brush and pen are local, so the old ones must be selected back before these are
    // destroyed at the end of the block.
    dc.SelectObject(ob);
    dc.SelectObject(op);
    if (m_pAppButton && m_pAppButton->GetImage()) {
      // Black is the application image's transparent colour (the program
      // draws its icon onto black): the button's own face shows there.
      QImage image = ui::detail::BitmapImage(m_pAppButton->GetImage()).convertToFormat(QImage::Format_ARGB32);
      // The conversion to ARGB32 makes each pixel one QRgb. The test ignores alpha, and writing 0
      // clears it along with the colour, which makes the pixel transparent.
      for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
          if ((row[x] & 0xFFFFFF) == 0) row[x] = 0;
      }
      // The tab row is 26 high, so a side is at most 22: a 48 by 48 image is scaled to 22 by 22, a
      // smaller one keeps its size.
      const int w = std::min<int>(image.width(), m_appRect.Height() - 4);
      const int h = std::min<int>(image.height(), m_appRect.Height() - 4);
      ui::detail::DcPainter painter(ui::detail::DcLookup(dc.m_hDC));
      if (painter.ok()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRect(m_appRect.CenterPoint().x - w / 2, m_appRect.CenterPoint().y - h / 2, w, h), image);
      }
    }
  }
  for (auto& c : m_categories) {
    CRect t = c->m_tabRect;
    if (c.get() == m_pActive) {
      dc.FillSolidRect(&t, kPanelBack);
      dc.FillSolidRect(t.left, t.top, 1, t.Height(), kPanelBorder);
      dc.FillSolidRect(t.right - 1, t.top, 1, t.Height(), kPanelBorder);
      dc.FillSolidRect(t.left, t.top, t.Width(), 1, kPanelBorder);
    }
    // The active tab joins the panels below it; the others sit on the row.
    dc.SetTextColor(c.get() == m_pActive ? kText : look->GetColor(LookColor::RibbonTabText));
    dc.DrawText(c->m_strName, &t, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  for (auto& e : m_tabElements) {
    CRect r = e->m_rect;
    dc.SetTextColor(look->GetColor(LookColor::RibbonTabText));
    dc.DrawText(e->GetText().IsEmpty() ? CString(u"?") : e->GetText(), &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
  // One row is left free at the bottom for the border line drawn at body.bottom.
  CRect body(client.left, kTabRowHeight, client.right, client.bottom - 1);
  dc.FillSolidRect(&body, kPanelBack);
  dc.FillSolidRect(body.left, body.top, body.Width(), 1, kPanelBorder);
  dc.FillSolidRect(body.left, body.bottom, body.Width(), 1, kPanelBorder);
  if (m_pActive) {
    const int lineHeight = dc.GetTextExtent(CString(u"Ag")).cy;
    for (auto& p : m_pActive->m_panels) {
      CRect pr = p->m_rect;
      dc.Draw3dRect(&pr, kPanelBorder, kPanelBorder);
      CRect cap(pr.left + 1, pr.bottom - kPanelCaption, pr.right - 1, pr.bottom - 1);
      dc.FillSolidRect(&cap, kCaptionBack);
      dc.SetTextColor(kText);
      dc.DrawText(p->m_strName, &cap, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
      for (auto& e : p->m_elements) {
        CRect r = e->m_rect;
        if (e->IsSeparator()) {
          dc.FillSolidRect(r.CenterPoint().x, r.top, 1, r.Height(), kPanelBorder);
          continue;
        }
        // An element that is not a button gets image -1 and shows only its caption.
        auto* b = dynamic_cast<CMFCRibbonButton*>(e.get());
        const BOOL compact = e->IsCompact();
        // List and index are chosen by the same flag, since an index counts within its own strip.
        HIMAGELIST images = m_pActive->GetImages(!compact);
        const int image = b ? b->GetImageIndex(!compact) : -1;
        int cx = 0, cy = 0;
        if (images) ImageList_GetIconSize(images, &cx, &cy);
        IMAGELISTDRAWPARAMS draw{};
        draw.cbSize = sizeof draw;
        draw.himl = images;
        draw.i = image;
        draw.hdcDst = dc.m_hDC;
        draw.x = compact ? r.left + 3 : r.CenterPoint().x - cx / 2;
        draw.y = compact ? r.CenterPoint().y - cy / 2 : r.top + 4;
        draw.rgbBk = draw.rgbFg = CLR_DEFAULT;
        draw.fStyle = ILD_TRANSPARENT;
        // A disabled command's picture is greyed along with its caption.
        draw.fState = e->m_bDisabled ? ILS_SATURATE : ILS_NORMAL;
        // A strip that could not be loaded is an empty list, so the index is checked against the
        // count and the button is drawn without a picture.
        if (image >= 0 && images && image < ImageList_GetImageCount(images)) ImageList_DrawIndirect(&draw);
        dc.SetTextColor(e->m_bDisabled ? GetSysColor(COLOR_GRAYTEXT) : kText);
        if (compact) {
          CRect tr(r.left + 3 + kSmallPicture + 4, r.top, r.right, r.bottom);
          dc.DrawText(e->GetText(), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
          continue;
        }
        // The caption starts at the same height for usual pictures and lower for tall ones: 32
        // pixels give max(54, 38) = 54, 64 give 70.
        CRect tr(r.left, r.top + std::max(kLargePictureSpace, 6 + cy), r.right, r.bottom);
        for (int line = 0; line < 2; ++line, tr.top += lineHeight)
          dc.DrawText(e->GetLine(line), &tr, DT_SINGLELINE | DT_CENTER | DT_TOP | DT_NOPREFIX);
      }
    }
    // The arrows lie over the panels' ends they scroll to.
    for (const BOOL forward : {FALSE, TRUE}) {
      const CRect arrow = GetScrollArrowRect(forward);
      if (arrow.IsRectEmpty()) continue;
      dc.FillSolidRect(&arrow, kCaptionBack);
      dc.Draw3dRect(&arrow, kPanelBorder, kPanelBorder);
      const CPoint c = arrow.CenterPoint();
      // The sign turns the triangle: the point lies 3 pixels from the centre towards the scrolling
      // side and the base 3 pixels behind.
      const int tip = forward ? 3 : -3;
      const POINT points[] = {{c.x - tip, c.y - 6}, {c.x + tip, c.y}, {c.x - tip, c.y + 6}};
      CBrush brush(kText);
      CPen pen(PS_SOLID, 1, kText);
      CBrush* ob = dc.SelectObject(&brush);
      CPen* op = dc.SelectObject(&pen);
      dc.Polygon(points, 3);
      dc.SelectObject(ob);
      dc.SelectObject(op);
    }
  }
  dc.SelectObject(oldFont);
}

void CMFCRibbonBar::OnSize(UINT, int, int) { RecalcLayout(); }

CWnd* CMFCRibbonBar::CommandTarget() const {
  // The dock site is preferred, then the owner, then the parent; the result can still be null, so
  // callers test it.
  if (m_pDockSite) return m_pDockSite;
  return GetOwner() ? GetOwner() : GetParent();
}

void CMFCRibbonBar::Execute(CMFCRibbonBaseElement* e) {
  if (!e || e->IsSeparator() || e->m_bDisabled) return;
  auto* b = dynamic_cast<CMFCRibbonButton*>(e);
  // A menu takes precedence over the button's own id, which is then not sent.
  if (b && b->GetMenu()) {
    PopupAndExecute(b->GetMenu(), e->m_rect);
    return;
  }
  if (e->m_nID == 0 || e->m_nID == static_cast<UINT>(-1)) return;
  // The element is not touched after this call, whose handler runs at once and may rebuild the
  // ribbon.
  if (CWnd* to = CommandTarget()) to->SendMessage(WM_COMMAND, MAKEWPARAM(e->m_nID, 0), 0);
}

void CMFCRibbonBar::PopupAndExecute(HMENU menu, CRect under) {
  CPoint p(under.left, under.bottom);
  ClientToScreen(&p);
  // With TPM_RETURNCMD the choice comes back as the result, 0 when the menu is dismissed, so it
  // can be sent to the command target rather than to the ribbon that owns the popup.
  UINT id = static_cast<UINT>(
      ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN, p.x, p.y, 0, m_hWnd, nullptr));
  if (id)
    if (CWnd* to = CommandTarget()) to->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

void CMFCRibbonBar::OnLButtonDown(UINT, CPoint point) {
  if (m_appRect.PtInRect(point)) {
    // The application menu: the main category's buttons.
    if (!m_main) return;
    // Built anew at each click, so it shows the present elements and captions. The choice is
    // handled before the menu is destroyed on return.
    CMenu menu;
    menu.CreatePopupMenu();
    for (auto& p : m_main->m_panels)
      for (auto& e : p->m_elements)
        e->IsSeparator() ? menu.AppendMenu(MF_SEPARATOR) : menu.AppendMenu(MF_STRING, e->m_nID, e->GetText());
    PopupAndExecute(menu.m_hMenu, m_appRect);
    return;
  }
  for (auto& c : m_categories)
    if (c->m_tabRect.PtInRect(point)) {
      SetActiveCategory(c.get());
      return;
    }
  for (auto& e : m_tabElements)
    if (e->m_rect.PtInRect(point)) return Execute(e.get());
  // The arrows overlie the panels, so they are tested before the buttons beneath them.
  if (m_scrollBack.PtInRect(point)) return Scroll(FALSE);
  if (m_scrollForward.PtInRect(point)) return Scroll(TRUE);
  if (CMFCRibbonBaseElement* e = ElementAt(point)) Execute(e);
}

CMFCRibbonBaseElement* CMFCRibbonBar::ElementAt(CPoint point) const {
  for (auto& e : m_tabElements)
    if (e->m_rect.PtInRect(point)) return e.get();
  // Buttons scrolled out of the ribbon or under an arrow take no mouse.
  if (m_pActive && UncoveredPanels().PtInRect(point))
    for (auto& p : m_pActive->m_panels)
      for (auto& e : p->m_elements)
        if (!e->IsSeparator() && e->m_rect.PtInRect(point)) return e.get();
  return nullptr;
}

void CMFCRibbonBar::OnMouseMove(UINT, CPoint point) { Hover(ElementAt(point)); }

void CMFCRibbonBar::OnMouseLeave() { Hover(nullptr); }

void CMFCRibbonBar::Hover(CMFCRibbonBaseElement* element) {
  // No element and an element with id -1 both count as 0, no command, so a nonzero id also means
  // `element` is not null below.
  const UINT id = element && element->m_nID != static_cast<UINT>(-1) ? element->m_nID : 0;
  // Mouse moves come in numbers; the frame is told only when the command changes, not for each
  // move within one button.
  if (id == m_nHoverId) return;
  m_nHoverId = id;
  CWnd* to = CommandTarget();
  if (to) to->SendMessage(WM_SETMESSAGESTRING, id ? id : AFX_IDS_IDLEMESSAGE, 0);
  // The tip window is made at the first change of command; without it the status message has still
  // been sent.
  if (!m_tip.m_hWnd && !m_tip.Create(this)) return;
  // One tool, moved to the hovered command: its text is what the frame
  // answers, else the element's own tip.
  CString text;
  if (id) {
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = m_hWnd;
    info.hdr.idFrom = id;
    info.hdr.code = TTN_NEEDTEXTW;
    // The answer may point into the handler's own storage, so it is copied into a string straight
    // away.
    if (to && to->SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&info)) && info.lpszText)
      text = info.lpszText;
    else
      text = element->GetToolTipText();
  }
  if (text.IsEmpty()) {
    // Without a text the tool is removed, or the tip of the command hovered before would stay in
    // place.
    m_tip.DelTool(this, 1);
    return;
  }
  m_tip.AddTool(this, text, &element->m_rect, 1);
}

const MessageMap* CMFCRibbonBar::GetMessageMap() const {
  // Built once, at the first call, on top of the CPane map, which handles the messages not listed
  // here.
  static const MessageMap map = MessageMapBuilder<CMFCRibbonBar>(CPane::GetMessageMap())
                                    .On(WM_PAINT, &CMFCRibbonBar::OnPaint)
                                    .On(WM_SIZE, &CMFCRibbonBar::OnSize)
                                    .On(WM_LBUTTONDOWN, &CMFCRibbonBar::OnLButtonDown)
                                    .On(WM_MOUSEMOVE, &CMFCRibbonBar::OnMouseMove)
                                    .On(WM_MOUSELEAVE, &CMFCRibbonBar::OnMouseLeave);
  return &map;
}
