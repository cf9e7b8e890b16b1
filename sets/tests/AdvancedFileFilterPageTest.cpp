// The date limits of a set's files: a limit shows in its date and time
// pickers and comes back unchanged on OK; no limit leaves the date picker
// without a date, so that OK does not make today a limit.
#include "sets/AdvancedFileFilterPage.h"

#include <gtest/gtest.h>

#include "engine/core/ReserveSet.h"
#include "sets/tests/PageHost.h"
#include "util/KDateUtil.h"

namespace {

int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return KDateUtil::SystemTimeToTime(t);
}

TEST(AdvancedFileFilterPageTest, LimitsRoundTripAndNoLimitStaysNone) {
  const int64_t spring = LocalTime(2024, 3, 31, 2, 30, 15);
  const int64_t winter = LocalTime(2025, 12, 24, 23, 59, 0);
  ASSERT_GT(spring, 0);
  struct Row {
    const char* what;
    int64_t from, to;
  } rows[] = {
      {"no limits", 0, 0},
      {"from only", spring, 0},
      {"to only", 0, winter},
      {"both", spring, winter},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CReserveSet set;
    set.m_nDateLimitFrom = row.from;
    set.m_nDateLimitTo = row.to;
    set.m_nFilterFlags[2] = 1;
    CAdvancedFileFilterPage page(&set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    EXPECT_TRUE(host.PressOk());
    EXPECT_EQ(set.m_nDateLimitFrom, row.from);
    EXPECT_EQ(set.m_nDateLimitTo, row.to);
    EXPECT_EQ(set.m_nFilterFlags[2], 1);
    EXPECT_EQ(set.m_nFilterFlags[0], 0);
  }
}

TEST(AdvancedFileFilterPageTest, FilterOptionsFollowTheirCheckBoxes) {
  CReserveSet set;
  set.m_nFilterFlags[1] = 1;
  CAdvancedFileFilterPage page(&set);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_ADVF_FLAG1));
  ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_ADVF_FLAG1 + 1));
  EXPECT_TRUE(host.PressOk());
  EXPECT_EQ(set.m_nFilterFlags[0], 1);
  EXPECT_EQ(set.m_nFilterFlags[1], 0);
}

}  // namespace
