// Layout and drawing of the model: columns break their items into lines,
// tables place their columns side by side and their rows below, layers are
// stacked (flow) or placed (positioned). Measuring a table draws it once, so
// the same code gives sizes and pictures.

#include <algorithm>
#include <climits>

#include "gui/AlignInfo.h"
#include "gui/FormatTextOutCtrl.h"
#include "gui/HTMLTag.h"
#include "platform/ui/WinApi.h"

namespace {
// Limits a value to a quarter of the int range, so that adding a few of them to a coordinate
// cannot overflow.
int ToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN / 4, INT_MAX / 4)); }
}  // namespace

// ---- CColumn ----

CFormatTextOutCtrl::CColumn::CColumn(int width, int unit, int align, COLORREF background, CTable* table)
    : m_nWidth(width), m_nUnit(unit), m_nAlign(align), m_crBackground(background), m_pTable(table) {}

// Percentages are rounded down: 25 of 400 gives 100, but 1 of 50 gives 0, and callers treat 0 as
// automatic. The product is taken in long long because both factors can be large.
int CFormatTextOutCtrl::CColumn::GetWidth(int total) const {
  if (m_nUnit == kUnitPixels) return m_nWidth;
  return ToInt(static_cast<long long>(total) * m_nWidth / 100);
}

int CFormatTextOutCtrl::CColumn::Draw(CDC* dc, const RECT& rect) {
  if (m_pTable && m_pTable->GetBkColor() != m_crBackground) {
    CBrush brush(m_crBackground);
    dc->FillRect(&rect, &brush);
  }
  dc->SetBkMode(TRANSPARENT);
  dc->SetBkColor(m_crBackground);
  // DrawLine changes this copy, so an alignment set within the text carries over wrapped lines
  // until a break restores the column's own.
  int align = m_nAlign;
  int y = rect.top;
  int start = 0;
  while (start >= 0 && start < m_items.GetSize()) {
    int lineHeight = 0;
    start = DrawLine(dc, start, rect, y, lineHeight, align);
    y += lineHeight;
  }
  return y - rect.top;
}

// Works in two passes: the first finds which items fit and which alignment holds, the second draws
// them from the x that follows from it. Items must have been measured, since lines are broken by
// m_cx alone.
int CFormatTextOutCtrl::CColumn::DrawLine(CDC* dc, int start, const RECT& rect, int y, int& lineHeight, int& align) {
  const int count = static_cast<int>(m_items.GetSize());
  const int available = rect.right - rect.left;
  long long sum = 0;
  int positive = 0;
  bool lineBreak = false;
  int end = start;
  for (; end < count; ++end) {
    CHTMLItem* item = m_items[end];
    if (item->m_nKind == kLineBreak) {
      // A justified line that ends with a break is not stretched.
      if (align == kAlignJustify) align = m_nAlign;
      lineBreak = true;
      // The break is taken into its line, so the next line starts behind it, and its own Draw can
      // give an otherwise empty line a height.
      ++end;
      break;
    }
    if (item->m_nKind == kAlignChange) {
      // The alignment is applied after this loop, so the last change on a line holds for the whole
      // line, including the items before it.
      align = static_cast<CAlignInfo*>(item)->GetAlign();
      continue;
    }
    // The test for sum > 0 lets an item wider than the column have a line to itself. Without it
    // such an item would never be taken and Draw would loop forever.
    if (sum > 0 && sum + item->m_cx > available) break;
    sum += item->m_cx;
    if (item->m_cx > 0) ++positive;
  }

  const int spare = ToInt(available - sum);
  int x = rect.left;
  if (align == kAlignRight) x += spare;
  if (align == kAlignCenter) x += spare / 2;
  int extra = 0, remainder = 0;
  // The document's last line has end == count and is not stretched. Otherwise, a spare of 17 over
  // 5 items gives extra 3 and remainder 2: the first two items are followed by 4 units, the other
  // three by 3.
  if (align == kAlignJustify && positive > 0 && end < count) {
    extra = spare / positive;
    remainder = spare % positive;
  }

  lineHeight = 0;
  for (int i = start; i < end; ++i) {
    CHTMLItem* item = m_items[i];
    lineHeight = std::max(lineHeight, item->Draw(dc, x, y));
    x += item->m_cx;
    if (item->m_cx > 0) {
      --positive;
      x += extra;
      if (remainder > 0) {
        int step = positive < 2 ? remainder : 1;
        x += step;
        remainder -= step;
      }
    }
  }
  if (lineBreak) align = m_nAlign;
  return end < count ? end : -1;
}

// ---- CTable ----

void CFormatTextOutCtrl::CTable::Init() {
  m_nCurrentColumn = 0;
  m_nLastCell = -1;
  m_ptPosition = CPoint(-1, -1);
  m_pParent = nullptr;
}

CFormatTextOutCtrl::CTable::CTable(CFormatTextOutCtrl* owner, COLORREF background) : CHTMLItem(owner, kContent) {
  Init();
  m_crBackground = m_crBorder = background;
  m_nBorderWidth = 0;
}

CFormatTextOutCtrl::CTable::CTable(CFormatTextOutCtrl* owner, const CHTMLTag& tag, CTable* parent)
    : CHTMLItem(owner, kContent) {
  Init();
  m_pParent = parent;
  COLORREF inherited = parent ? parent->GetBkColor() : owner ? owner->GetBackgroundColor() : GetSysColor(COLOR_WINDOW);
  m_crBackground = tag.GetBkColor(inherited);
  // Without a BORDERCOLOR the frame has the background's colour, but still takes up its width.
  m_crBorder = m_crBackground;
  tag.GetColorAttribute(u"BORDERCOLOR", &m_crBorder);
  // A frame wider than this is a typing error; it would only cost time.
  m_nBorderWidth = std::clamp(CHTMLTag::Decimal(tag.GetAttribute(u"BORDER")), 0, 64);
}

void CFormatTextOutCtrl::CTable::AddColumn(const CHTMLTag& td, int width, int unit) {
  m_columns.Add(new CColumn(width, unit, td.GetAlign(), td.GetBkColor(m_crBackground), this));
}

void CFormatTextOutCtrl::CTable::AddDefaultColumn() {
  m_columns.Add(new CColumn(0, kUnitPercent, kAlignLeft, m_crBackground, this));
  m_nCurrentColumn = 0;
}

CFormatTextOutCtrl::CColumn* CFormatTextOutCtrl::CTable::GetColumn(int index) const {
  return index >= 0 && index < m_columns.GetSize() ? m_columns[index] : nullptr;
}

void CFormatTextOutCtrl::CTable::SetBkColor(COLORREF color) {
  m_crBackground = color;
  // This also replaces colours that cells took from their own tags; nested tables keep theirs.
  for (INT_PTR i = 0; i < m_columns.GetSize(); ++i) m_columns[i]->m_crBackground = color;
}

// For a total of 400 with columns of 100 pixels, 25 percent and two automatic ones, 200 is fixed
// and each automatic column gets 100. A percentage that rounds to 0 counts as automatic too.
int CFormatTextOutCtrl::CTable::GetAutoWidth(int total) const {
  long long fixed = 0;
  int automatic = 0;
  for (INT_PTR i = 0; i < m_columns.GetSize(); ++i) {
    int w = m_columns[i]->GetWidth(total);
    if (w >= 1) fixed += w;
    else ++automatic;
  }
  // When fixed columns take more than the table, automatic ones get nothing.
  long long share = (total - fixed) / std::max(1, automatic);
  return ToInt(std::max<long long>(0, share));
}

int CFormatTextOutCtrl::CTable::GetColumnWidth(int index, int total) const {
  CColumn* column = GetColumn(index);
  if (!column) return 0;
  int width = column->GetWidth(total);
  return width != 0 ? width : GetAutoWidth(total);
}

// The order matters: the items of columns and rows get their sizes first, then m_cx is set, and
// only then can Draw break lines and return the height.
void CFormatTextOutCtrl::CTable::Measure(CDC* dc, const RECT* available) {
  const CRect avail = available ? CRect(*available) : CRect();
  const int automatic = GetAutoWidth(avail.Width());
  for (int i = 0; i < GetColumnCount(); ++i) {
    int w = m_columns[i]->GetWidth(avail.Width());
    if (w == 0) w = automatic;
    CRect rect(avail.left, avail.top, avail.left + w, avail.bottom);
    CHTMLItemArray& items = m_columns[i]->m_items;
    for (INT_PTR j = 0; j < items.GetSize(); ++j) items[j]->Measure(dc, &rect);
  }
  for (INT_PTR r = 0; r < m_rows.GetSize(); ++r) m_rows[r]->Measure(dc, &avail);
  m_cx = avail.Width();
  // This trial run works at (0, 0) with the previous m_cy, so the rectangles it leaves are
  // provisional until the table is drawn at its real place.
  m_cy = Draw(dc, 0, 0);
}

int CFormatTextOutCtrl::CTable::Draw(CDC* dc, int x, int y) {
  const int inset = GetBorderInset();
  m_rcItem = CRect(x, y, x + m_cx, y + m_cy);
  // A table without a parent fills nothing itself, so the window's background shows through it.
  if (m_pParent && m_pParent->GetBkColor() != m_crBackground) {
    CBrush brush(m_crBackground);
    dc->FillRect(&m_rcItem, &brush);
  }
  if (m_nBorderWidth > 0) {
    CBrush brush(m_crBorder);
    CRect frame = m_rcItem;
    for (int i = 0; i < m_nBorderWidth; ++i) {
      dc->FrameRect(&frame, &brush);
      frame.DeflateRect(1, 1);
    }
  }
  int x1 = x + inset;
  // Columns stand side by side, so the tallest counts, while the rows' heights add up: columns of
  // 20 and 35 with rows of 10 and 15 give 60. A border of 1 makes the inset 3 and the result 66.
  int result = 0;
  const int automatic = GetAutoWidth(m_cx);
  for (int i = 0; i < GetColumnCount(); ++i) {
    int w = m_columns[i]->GetWidth(m_cx);
    if (w == 0) w = automatic;
    CRect cell(x1, y + inset, x1 + w - inset, y + m_cy - inset);
    result = std::max(result, m_columns[i]->Draw(dc, cell));
    x1 += w;
  }
  for (INT_PTR r = 0; r < m_rows.GetSize(); ++r) result += m_rows[r]->Draw(dc, x1, y + result + inset);
  // The frame is part of the height the table takes on its line, so that
  // what follows starts below the frame instead of on it.
  return result + 2 * inset;
}

// Only the contents are asked, in document order, and the first hit wins; the table never returns
// itself, so its empty space gives null.
CFormatTextOutCtrl::CHTMLItem* CFormatTextOutCtrl::CTable::HitTest(const POINT* point) {
  for (INT_PTR i = 0; i < m_columns.GetSize(); ++i) {
    CHTMLItemArray& items = m_columns[i]->m_items;
    for (INT_PTR j = 0; j < items.GetSize(); ++j)
      if (CHTMLItem* hit = items[j]->HitTest(point)) return hit;
  }
  for (INT_PTR r = 0; r < m_rows.GetSize(); ++r)
    if (CHTMLItem* hit = m_rows[r]->HitTest(point)) return hit;
  return nullptr;
}

// ---- the window's layout ----

int CFormatTextOutCtrl::DrawLayers(CDC* dc, const RECT& rect) {
  int y = rect.top;
  for (INT_PTR i = 0; i < m_layers.GetSize(); ++i) {
    CTable* layer = m_layers[i];
    if (layer->GetPosition().x == -1) y += layer->Draw(dc, rect.left, y);
  }
  // A second pass, so that positioned layers lie on top of the flow. Their places count from the
  // window's corner, not from `rect`, and they add nothing to the returned bottom.
  for (INT_PTR i = 0; i < m_layers.GetSize(); ++i) {
    CTable* layer = m_layers[i];
    CPoint position = layer->GetPosition();
    if (position.x != -1) layer->Draw(dc, position.x, position.y);
  }
  return y;
}

BOOL CFormatTextOutCtrl::RecalcLayout() {
  // A new memory DC has a bitmap of a single pixel, so the trial drawing during measuring never
  // shows on the screen.
  CDC memory;
  if (m_hWnd) {
    CClientDC client(this);
    memory.CreateCompatibleDC(&client);
  } else {
    memory.CreateCompatibleDC(nullptr);
  }
  CRect content;
  GetContentRect(&content);
  for (INT_PTR i = 0; i < m_layers.GetSize(); ++i) {
    CTable* layer = m_layers[i];
    CPoint position = layer->GetPosition();
    if (position.x == -1) {
      layer->Measure(&memory, &content);
    } else {
      // A positioned layer gets what is left to the right and below: at x = 120 in a content width
      // of 500 it is offered 380.
      CRect placed(0, 0, content.Width() - position.x, content.Height() - position.y);
      layer->Measure(&memory, &placed);
    }
  }
  // Drawing once more puts the item rectangles at their real places, so links can be hit before
  // the first paint. The height includes the top margin, since the flow starts at content.top, but
  // not the bottom one.
  m_nContentHeight = DrawLayers(&memory, content);
  return TRUE;
}

void CFormatTextOutCtrl::GetContentRect(LPRECT rect) const {
  CRect client;
  if (m_hWnd) GetClientRect(&client);
  // m_rcMargins holds four distances, not coordinates. Without a window the client is empty, so
  // margins of 8 give a width of -16, for which GetAutoWidth returns 0.
  client.left += m_rcMargins.left;
  client.top += m_rcMargins.top;
  client.right -= m_rcMargins.right;
  client.bottom -= m_rcMargins.bottom;
  *rect = client;
}
