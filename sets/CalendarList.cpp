/*
 * Draws a month as a grid of day cells under a strip of weekday names and lets the user pick a
 * day. SetMonth dates the cells and empties their lines, so AddLine comes after it, and SortLines
 * once the lines are in. Painting and hit testing both take their geometry from GetCellRect. A
 * double click opens a modeless list of the selected day's lines, which works on its own copy.
 */
#include "sets/CalendarList.h"

#include <ctime>

#include "gui/LangManager.h"
#include "gui/ListBoxDlg.h"
#include "platform/ui/DC.h"
#include "platform/ui/WinApi.h"

namespace {

constexpr int kFirstWeekdayText = 60;  // Monday .. Sunday: 60 .. 66
constexpr int kDayListTitle = 3360;
constexpr int kDayListHeader = 3361;
constexpr COLORREF kSilver = 0xC0C0C0;
constexpr COLORREF kBlack = 0x000000;

// Without a language manager the text is empty and the grid still works.
CString Text(int number) {
  return g_pLangManager ? CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(number))) : CString();
}

}  // namespace

CCalendarList::CCalendarList() : m_Cells(kCells), m_WhiteBrush(RGB(255, 255, 255)), m_SilverBrush(kSilver) {
  for (int i = 0; i < kColumns; ++i) m_strWeekdays[i] = Text(kFirstWeekdayText + i);
}

CCalendarList::~CCalendarList() {
  CloseDayList();
  if (m_hWnd) DestroyWindow();
}

const MessageMap* CCalendarList::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CCalendarList>(CWnd::GetMessageMap())
                                    .On(WM_PAINT, &CCalendarList::OnPaint)
                                    .On(WM_ERASEBKGND, &CCalendarList::OnEraseBkgnd)
                                    .On(WM_LBUTTONDOWN, &CCalendarList::OnLButtonDown)
                                    .On(WM_LBUTTONDBLCLK, &CCalendarList::OnLButtonDblClk)
                                    .On(WM_DESTROY, &CCalendarList::OnDestroy);
  return &map;
}

BOOL CCalendarList::Create(const RECT& rect, CWnd* parent, UINT id) {
  if (!CWnd::Create(nullptr, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect, parent, id)) return FALSE;
  if (parent) SetFont(parent->GetFont(), FALSE);
  // Clears a height measured before the font was set, so that the next call measures with the
  // right one.
  m_nHeaderHeight = 0;
  const int header = HeaderHeight();
  CRect place(rect);
  const int column = place.Width() / kColumns;
  const int row = (place.Height() - header) / kRows;
  // The window shrinks to whole cells, so no unpainted edge is left: with seven columns a width of
  // 300 gives 42 per column and a window 294 wide.
  MoveWindow(place.left, place.top, column * kColumns, header + row * kRows, FALSE);
  return TRUE;
}

// Measured once and then kept: a text height of 13 gives 19. Before the window exists the answer
// is 16, and Create drops that value.
int CCalendarList::HeaderHeight() const {
  if (m_nHeaderHeight > 0) return m_nHeaderHeight;
  int height = 16;
  if (m_hWnd) {
    CClientDC dc(const_cast<CCalendarList*>(this));
    CFont* old = dc.SelectObject(GetFont());
    TEXTMETRICW metrics{};
    if (dc.GetTextMetrics(&metrics)) height = metrics.tmHeight + 6;
    dc.SelectObject(old);
  }
  const_cast<CCalendarList*>(this)->m_nHeaderHeight = height;
  return height;
}

// Takes the month from 1 and the full year, and returns the cell of the given day, or -1 if the
// grid has no such date, as for 31 April. The selection stays as it was; the caller passes the
// result to SelectCell.
int CCalendarList::SetMonth(int day, int month, int year) {
  // Each cell takes its date from the calendar, day by day: stepping a
  // fixed 86400 seconds from midnight would give one day twice (or skip
  // one) where daylight saving time begins or ends.
  std::tm first{};
  first.tm_mday = 1;
  first.tm_mon = month - 1;
  first.tm_year = year - 1900;
  first.tm_isdst = -1;
  std::mktime(&first);
  // The C library counts weekdays from Sunday as 0. 1 May 2024 is a Wednesday, 3, so back is (3 +
  // 6) % 7 = 2; a Sunday gives 6.
  const int back = (first.tm_wday + 6) % 7;  // days since Monday
  int found = -1;
  for (int i = 0; i < kCells; ++i) {
    std::tm date{};
    // The day may be below 1 or past the month's end, and mktime turns it into a real date. For
    // May 2024 cell 0 asks for day -1 and becomes Monday 29 April; 15 May lands in cell 16.
    date.tm_mday = first.tm_mday - back + i;
    date.tm_mon = first.tm_mon;
    date.tm_year = first.tm_year;
    // A negative value lets mktime find out for itself whether daylight saving time holds on that
    // day.
    date.tm_isdst = -1;
    const std::time_t start = std::mktime(&date);
    CCell& cell = m_Cells[static_cast<size_t>(i)];
    cell.nDay = date.tm_mday;
    cell.nMonth = date.tm_mon;
    cell.nYear = date.tm_year;
    cell.nColumn = i % kColumns;
    cell.bInMonth = date.tm_mon == first.tm_mon;
    cell.nStart = static_cast<int64_t>(start);
    cell.lines.RemoveAll();
    if (cell.nDay == day && cell.nMonth == month - 1 && cell.nYear == year - 1900) found = i;
  }
  if (m_hWnd) Invalidate(FALSE);
  return found;
}

int CCalendarList::SelectCell(int index) {
  // Returns 1 only if the selection changed. The -1 that HitTest gives outside the cells is
  // refused here, so such a click keeps the earlier selection.
  if (index < 0 || index >= kCells || index == m_nSelected) return 0;
  m_nSelected = index;
  if (m_hWnd) Invalidate(FALSE);
  return 1;
}

void CCalendarList::GetSelectedDate(int& day, int& month, int& year) const {
  // With nothing selected the first cell's date is given. Cells hold the month from 0 and the
  // years since 1900, hence the additions below.
  const CCell& cell = m_Cells[static_cast<size_t>(m_nSelected >= 0 ? m_nSelected : 0)];
  day = cell.nDay;
  month = cell.nMonth + 1;
  year = cell.nYear + 1900;
}

void CCalendarList::AddLine(int index, const KString& line) {
  if (index < 0 || index >= kCells) return;
  KStringArray& lines = m_Cells[static_cast<size_t>(index)].lines;
  // A line the day already has is dropped, so the painted count is that of different lines.
  for (int i = 0; i < lines.GetSize(); ++i)
    if (lines[i] == line) return;
  lines.Add(line);
}

void CCalendarList::SortLines() {
  for (CCell& cell : m_Cells) cell.lines.SortLines(1);
}

// Compares with the numbers as the cells hold them, unlike SetMonth: 15 May 2024 is asked for as
// 15, 4, 124.
int CCalendarList::FindCell(int day, int month, int year) const {
  for (int i = 0; i < kCells; ++i) {
    const CCell& cell = m_Cells[static_cast<size_t>(i)];
    if (cell.nDay == day && cell.nMonth == month && cell.nYear == year) return i;
  }
  return -1;
}

CRect CCalendarList::GetCellRect(int index) const {
  CRect client;
  GetClientRect(&client);
  const int header = HeaderHeight();
  const int width = client.Width() / kColumns;
  const int height = (client.Height() - header) / kRows;
  // Cells run row by row: index 16 is column 2, row 2. With a header of 19 and cells of 42 by 30,
  // it spans 84 to 126 across and 79 to 109 down.
  const int column = index % kColumns, row = index / kColumns;
  return CRect(column * width, header + row * height, (column + 1) * width, header + (row + 1) * height);
}

int CCalendarList::HitTest(CPoint point) const {
  for (int i = 0; i < kCells; ++i)
    if (GetCellRect(i).PtInRect(point)) return i;
  return -1;
}

// Nothing is erased because OnPaint fills the strip and the cells itself; erasing first would only
// add flicker.
BOOL CCalendarList::OnEraseBkgnd(CDC*) { return TRUE; }

void CCalendarList::OnPaint() {
  CPaintDC dc(this);
  CFont* oldFont = dc.SelectObject(GetFont());
  dc.SetBkMode(TRANSPARENT);
  CRect client;
  GetClientRect(&client);
  TEXTMETRICW metrics{};
  dc.GetTextMetrics(&metrics);

  // The weekday strip, one seventh of the width per name.
  const int header = HeaderHeight();
  const int width = client.Width() / kColumns;
  dc.FillSolidRect(0, 0, client.Width(), header, GetSysColor(COLOR_BTNFACE));
  dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
  for (int i = 0; i < kColumns; ++i) {
    CRect item(i * width, 0, (i + 1) * width, header);
    dc.DrawText(m_strWeekdays[i], &item, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }

  CBrush frame(kBlack);
  for (int i = 0; i < kCells; ++i) {
    const CCell& cell = m_Cells[static_cast<size_t>(i)];
    const CRect rect = GetCellRect(i);
    const bool selected = i == m_nSelected;
    if (selected)
      dc.FillRect(&rect, CBrush::FromHandle(GetSysColorBrush(COLOR_HIGHLIGHT)));
    else
      dc.FillRect(&rect, cell.bInMonth ? &m_WhiteBrush : &m_SilverBrush);
    dc.FrameRect(&rect, &frame);
    dc.SetTextColor(selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : kBlack);
    KString number;
    number.Format(_T("%d"), cell.nDay);
    CRect text(rect.left, rect.top + 2, rect.right - 7, rect.bottom);
    dc.DrawText(CString(static_cast<const TCHAR*>(number)), &text, DT_RIGHT | DT_TOP | DT_SINGLELINE);
    if (cell.lines.GetSize() > 0 && m_nCountText && g_pLangManager) {
      const KString count = g_pLangManager->GetMessage(m_nCountText, cell.lines.GetSize());
      // The count goes below the day number: in a cell with its top at 79 and a text height of 13,
      // the number starts at 81 and the count at 104.
      CRect second(text.left + 3, text.top + metrics.tmHeight + 10, text.right, rect.bottom);
      dc.DrawText(CString(static_cast<const TCHAR*>(count)), &second, DT_RIGHT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
  }
  dc.SelectObject(oldFont);
}

void CCalendarList::OnLButtonDown(UINT, CPoint point) { SelectCell(HitTest(point)); }

void CCalendarList::OnLButtonDblClk(UINT, CPoint point) {
  SelectCell(HitTest(point));
  CloseDayList();
  if (m_nSelected < 0) return;
  const KStringArray& lines = m_Cells[static_cast<size_t>(m_nSelected)].lines;
  if (lines.GetSize() == 0) return;
  // The list window stays open while the calendar goes on working, and SetMonth empties the cells'
  // lines, so the list gets a copy that this object keeps alive.
  m_pDayLines = std::make_unique<KStringArray>();
  for (int i = 0; i < lines.GetSize(); ++i) m_pDayLines->Add(lines[i]);
  m_pDayList = std::make_unique<CListBoxDlg>(m_pDayLines.get(), kDayListTitle, kDayListHeader);
  if (!m_pDayList->Create(CListBoxDlg::IDD, this)) {
    m_pDayList.reset();
    m_pDayLines.reset();
    return;
  }
  m_pDayList->ShowWindow(SW_SHOW);
}

void CCalendarList::CloseDayList() {
  // The window goes first, then the dialog, and last the lines it points to. With no list open
  // this does nothing, so it may be called repeatedly.
  if (m_pDayList && m_pDayList->GetSafeHwnd()) m_pDayList->DestroyWindow();
  m_pDayList.reset();
  m_pDayLines.reset();
}

void CCalendarList::OnDestroy() {
  // The list was created with this window as its parent, so it is closed while the parent's handle
  // is still there.
  CloseDayList();
  CWnd::OnDestroy();
}
