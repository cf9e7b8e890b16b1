// The date-time picker: time in and out as SYSTEMTIME, "no date", ranges
// and data exchange.

#include <gtest/gtest.h>

#include "ControlParent.h"
#include "platform/ui/DateTimeCtrl.h"
#include "platform/ui/Dialog.h"

namespace {

SYSTEMTIME Time(int y, int mo, int d, int h, int mi) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y), t.wMonth = static_cast<WORD>(mo), t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h), t.wMinute = static_cast<WORD>(mi);
  return t;
}

TEST(DateTimeCtrlTest, TimeRoundTripsAndNoneIsReported) {
  ControlParent parent;
  ASSERT_TRUE(parent.Make());
  CDateTimeCtrl dt;
  ASSERT_TRUE(dt.Create(WS_VISIBLE | DTS_SHOWNONE, CRect(0, 0, 200, 24), &parent, 30));
  SYSTEMTIME in = Time(2024, 2, 29, 23, 15), out{};
  EXPECT_TRUE(dt.SetTime(&in));
  EXPECT_EQ(dt.GetTime(&out), static_cast<DWORD>(GDT_VALID));
  EXPECT_EQ(out.wYear, 2024);
  EXPECT_EQ(out.wMonth, 2);
  EXPECT_EQ(out.wDay, 29);
  EXPECT_EQ(out.wHour, 23);
  EXPECT_EQ(out.wMinute, 15);
  EXPECT_EQ(out.wDayOfWeek, 4) << "Thursday";
  EXPECT_TRUE(parent.notifies.empty()) << "set by the program: no notification";
  EXPECT_TRUE(dt.SetTime(nullptr));
  EXPECT_EQ(dt.GetTime(&out), static_cast<DWORD>(GDT_NONE));
  SYSTEMTIME bad = Time(2023, 2, 30, 0, 0);
  EXPECT_FALSE(dt.SetTime(&bad)) << "no such day";
  parent.DestroyWindow();
}

TEST(DateTimeCtrlTest, RangeLimitsTheTime) {
  ControlParent parent;
  ASSERT_TRUE(parent.Make());
  CDateTimeCtrl dt;
  ASSERT_TRUE(dt.Create(WS_VISIBLE, CRect(0, 0, 200, 24), &parent, 30));
  SYSTEMTIME lo = Time(2020, 1, 1, 0, 0), hi = Time(2020, 12, 31, 0, 0), late = Time(2030, 1, 1, 0, 0), out{};
  ASSERT_TRUE(dt.SetRange(&lo, &hi));
  dt.SetTime(&late);
  dt.GetTime(&out);
  EXPECT_EQ(out.wYear, 2020);
  parent.DestroyWindow();
}

}  // namespace
