// The date-time picker: time in and out as SYSTEMTIME, "no date", ranges,
// data exchange, and the text it shows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// A picker shows the locale's short or long date or its time, as the
// other windows write them, unless given a picture of its own; a year is
// always written whole, so that one typed over is never read in the 1900s.
TEST(DateTimeCtrlTest, ShowsTheLocalesFormsOrItsOwnPicture) {
  const char* before = std::getenv("LC_ALL");
  const std::string saved = before ? before : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  ControlParent parent;
  ASSERT_TRUE(parent.Make());
  struct Row {
    const char* name;
    DWORD style;
    const char16_t* picture;  // DTM_SETFORMAT's, or none
    const char16_t* shown;
  } rows[] = {
      {"short date", 0, nullptr, u"12/05/2026"},
      {"long date", DTS_LONGDATEFORMAT, nullptr, u"Saturday December 5 2026"},
      {"time", DTS_TIMEFORMAT, nullptr, u"09:07:03"},
      {"12-hour picture", DTS_TIMEFORMAT, u"h:mm tt", u"9:07 AM"},
      {"quoted text", 0, u"'Day' d 'of' MMMM", u"Day 5 of December"},
      {"a quote", 0, u"d''MM yy", u"5'12 2026"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CDateTimeCtrl dt;
    ASSERT_TRUE(dt.Create(WS_VISIBLE | row.style, CRect(0, 0, 300, 24), &parent, 31));
    if (row.picture) dt.SendMessage(DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(row.picture));
    SYSTEMTIME when = Time(2026, 12, 5, 9, 7);
    when.wSecond = 3;
    ASSERT_TRUE(dt.SetTime(&when));
    CString text;
    dt.GetWindowText(text);
    EXPECT_EQ(std::u16string(row.shown), std::u16string(static_cast<const WCHAR*>(text)));
    dt.DestroyWindow();
  }
  parent.DestroyWindow();
  if (before) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

}  // namespace
