// The full-run page of the Advanced sheet: the weekdays of full runs, the
// days between them and the schedule number come back as typed and clicked.
#include "sets/AdvancedSchedulePropsDlg.h"

#include <gtest/gtest.h>

#include "engine/core/ReserveSet.h"
#include "sets/tests/PageHost.h"

namespace {

TEST(AdvancedSchedulePropsDlgTest, WeekdaysAndNumbersRoundTrip) {
  CReserveSet set;
  set.m_bFullRunWeekDays[0] = 1;  // Monday
  set.m_bFullRunWeekDays[6] = 1;  // Sunday
  set.m_nFullRunInterval = 7;
  set.m_nScheduleNumber = 3;
  CAdvancedSchedulePropsDlg page(&set);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  for (int day = 0; day < 7; ++day) {
    SCOPED_TRACE(day);
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_ADVS_MONDAY + day) != 0, day == 0 || day == 6);
  }
  ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_ADVS_MONDAY));      // Monday off
  ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_ADVS_MONDAY + 4));  // Friday on
  ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_ADVS_INTERVAL, u"30"));
  ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_ADVS_NUMBER, u"5"));
  EXPECT_TRUE(host.PressOk());
  const int expected[7] = {0, 0, 0, 0, 1, 0, 1};
  for (int day = 0; day < 7; ++day) EXPECT_EQ(set.m_bFullRunWeekDays[day] != 0, expected[day] != 0) << day;
  EXPECT_EQ(set.m_nFullRunInterval, 30);
  EXPECT_EQ(set.m_nScheduleNumber, 5);
}

}  // namespace
