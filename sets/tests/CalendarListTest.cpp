// The calendar's day grid: six weeks from the Monday on or before the 1st,
// one calendar day per cell even where daylight saving time begins or ends,
// selection by click, and the list of a day's runs on a double click.
#include "sets/CalendarList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "gui/ListBoxDlg.h"
#include "platform/ui/WinApi.h"
#include "sets/tests/WizardTestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

// Runs the test in a time zone of its own, given back afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      m_hadOld = true;
      m_old = old;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_hadOld)
      setenv("TZ", m_old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool m_hadOld = false;
  std::string m_old;
};

class CalendarListTest : public WizardTestHome {
 protected:
  void SetUp() override {
    WizardTestHome::SetUp();
    ASSERT_TRUE(m_parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP | WS_VISIBLE, CRect(0, 0, 520, 420),
                                  nullptr, 0));
    ASSERT_TRUE(m_grid.Create(CRect(10, 10, 500, 400), &m_parent, 100));
  }
  void TearDown() override {
    m_grid.DestroyWindow();
    m_parent.DestroyWindow();
    WizardTestHome::TearDown();
  }
  CWnd m_parent;
  CCalendarList m_grid;
};

TEST_F(CalendarListTest, SixWeeksFromTheMondayOnOrBeforeTheFirst) {
  ScopedTimeZone zone("Europe/Berlin");
  const struct {
    int month, year;
    int firstDay, firstMonth;  // date of cell 0 (month 0..11)
    int indexOfFirst;          // the cell of the 1st
  } rows[] = {
      {6, 2026, 1, 5, 0},     // begins on a Monday: first cell
      {2, 2027, 1, 1, 0},     // Monday, and a February of exactly four weeks
      {3, 2026, 23, 1, 6},    // begins on a Sunday; summer time starts on the 29th
      {10, 2026, 28, 8, 3},   // summer time ends on the 25th
      {1, 2027, 28, 11, 4},   // the first row reaches into the year before
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.year) + "-" + std::to_string(row.month));
    EXPECT_EQ(m_grid.SetMonth(1, row.month, row.year), row.indexOfFirst);
    EXPECT_EQ(m_grid.GetCell(0).nDay, row.firstDay);
    EXPECT_EQ(m_grid.GetCell(0).nMonth, row.firstMonth);
    // Every cell is the day after the one before it: no day twice, none
    // left out, and each starts at local midnight.
    for (int i = 0; i < CCalendarList::kCells; ++i) {
      const CCalendarList::CCell& cell = m_grid.GetCell(i);
      std::tm expected{};
      expected.tm_mday = row.firstDay + i;
      expected.tm_mon = row.firstMonth;
      expected.tm_year = (row.firstMonth > row.month - 1 ? row.year - 1 : row.year) - 1900;
      expected.tm_isdst = -1;
      const std::time_t midnight = std::mktime(&expected);
      ASSERT_EQ(cell.nDay, expected.tm_mday) << "cell " << i;
      ASSERT_EQ(cell.nMonth, expected.tm_mon) << "cell " << i;
      ASSERT_EQ(cell.nStart, static_cast<int64_t>(midnight)) << "cell " << i;
      EXPECT_EQ(cell.nColumn, i % 7);
      EXPECT_EQ(cell.bInMonth != 0, cell.nMonth == row.month - 1) << "cell " << i;
    }
  }
  EXPECT_EQ(m_grid.SetMonth(31, 2, 2027), -1) << "no 31 February";
}

TEST_F(CalendarListTest, SettingAMonthClearsTheRunsAndLinesStayUnique) {
  m_grid.SetMonth(1, 6, 2026);
  m_grid.AddLine(3, _T("21-00:  Documents"));
  m_grid.AddLine(3, _T("08-15:  Photos"));
  m_grid.AddLine(3, _T("21-00:  Documents"));
  m_grid.SortLines();
  ASSERT_EQ(m_grid.GetCell(3).lines.GetSize(), 2);
  EXPECT_EQ(m_grid.GetCell(3).lines[0], KString(_T("08-15:  Photos")));
  m_grid.SetMonth(1, 6, 2026);
  EXPECT_EQ(m_grid.GetCell(3).lines.GetSize(), 0);
}

TEST_F(CalendarListTest, ClicksSelectAndADoubleClickListsTheDaysRuns) {
  m_grid.SetMonth(1, 6, 2026);
  m_grid.AddLine(9, _T("21-00:  Documents"));
  m_grid.AddLine(9, _T("06-30:  Mail"));
  m_grid.SortLines();
  const CPoint inside = m_grid.GetCellRect(9).CenterPoint();
  ASSERT_TRUE(ui::test::ClickAt(m_grid.m_hWnd, inside));
  EXPECT_EQ(m_grid.GetSelectedCell(), 9);
  int day = 0, month = 0, year = 0;
  m_grid.GetSelectedDate(day, month, year);
  EXPECT_EQ(day, 10);
  EXPECT_EQ(month, 6);
  EXPECT_EQ(year, 2026);
  EXPECT_EQ(m_grid.SelectCell(9), 0) << "the same cell again changes nothing";
  EXPECT_EQ(m_grid.SelectCell(42), 0);

  ASSERT_TRUE(ui::test::ClickAt(m_grid.m_hWnd, inside, false, true));
  CListBoxDlg* list = m_grid.GetDayList();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->IsWindowVisible());
  ASSERT_EQ(list->m_List.GetItemCount(), 2);
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(list->m_List.GetItemText(0, 0))), u"06-30:  Mail");
  CString caption;
  list->GetWindowText(caption);
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(caption)), u"Runs of the day");

  // A day without runs lists nothing, and the earlier list is gone.
  ASSERT_TRUE(ui::test::ClickAt(m_grid.m_hWnd, m_grid.GetCellRect(20).CenterPoint(), false, true));
  EXPECT_EQ(m_grid.GetSelectedCell(), 20);
  EXPECT_EQ(m_grid.GetDayList(), nullptr);
  // A right click does not select.
  ASSERT_TRUE(ui::test::ClickAt(m_grid.m_hWnd, inside, true));
  EXPECT_EQ(m_grid.GetSelectedCell(), 20);
}

}  // namespace
