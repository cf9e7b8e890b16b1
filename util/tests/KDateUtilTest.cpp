/*
 * Checks the conversions between C times, file times, local calendar times and their texts, along
 * with the comparison and validation of dates. Tests that depend on local time or locale use the
 * fixture, which switches the process to Berlin time and the C locale and puts the environment
 * back afterwards; the others need no set-up. Expected C times are written as plain numbers, so
 * they do not depend on the conversions under test. Several tests fill the output beforehand to
 * show that a failed call leaves it alone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <string>

#include "platform/win32/DatePictures.h"
#include "platform/win32/Time.h"
#include "util/KDateUtil.h"
#include "testing/RequiredInCI.h"

namespace {

SYSTEMTIME Make(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0) {
  // The third field is the weekday, left at 0 for every date. A weekday name in an expected text
  // therefore has to be worked out from the date.
  return SYSTEMTIME{y, mo, 0, d, h, mi, s, 0};
}

using TString = std::basic_string<TCHAR>;
TString S(const KString& s) { return TString(s, s.GetLength()); }

std::string Text(const SYSTEMTIME& t) {
  // Numbers are not padded, which is why expected texts read "1970-1-1 1:0:0".
  return std::to_string(t.wYear) + "-" + std::to_string(t.wMonth) + "-" + std::to_string(t.wDay) + " " +
         std::to_string(t.wHour) + ":" + std::to_string(t.wMinute) + ":" + std::to_string(t.wSecond);
}

// Local time is Berlin's (one hour ahead in winter, two in summer) and texts
// are the C locale's, whatever the machine running the tests uses.
class KDateUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) {
      OV_SKIP_UNLESS_CI() << "time zone data missing (package tzdata)";
    }
    Save("TZ", savedTz_);
    Save("LC_ALL", savedLocale_);
    setenv("TZ", "Europe/Berlin", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Changing TZ alone is not enough: tzset makes the C library take over the new zone, here and
    // again after the variable is restored.
    tzset();
  }
  void TearDown() override {
    Restore("TZ", savedTz_);
    Restore("LC_ALL", savedLocale_);
    tzset();
  }

 private:
  static void Save(const char* name, std::pair<bool, std::string>& slot) {
    const char* value = getenv(name);
    // The text is copied because the pointer from getenv may become invalid once setenv changes
    // the variable.
    slot = {value != nullptr, value ? value : ""};
  }
  static void Restore(const char* name, const std::pair<bool, std::string>& slot) {
    if (slot.first) {
      setenv(name, slot.second.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // The flag tells an unset variable from one set to an empty text, so that Restore can unset the
  // first and set the second again.
  std::pair<bool, std::string> savedTz_, savedLocale_;
};

TEST_F(KDateUtilTest, SystemTimeToTime) {
  struct Row {
    SYSTEMTIME local;
    // Noon UTC on 15 January 2024 is 1705320000 and reads 13:00 in Berlin, while noon UTC on 15
    // July reads 14:00. A zero year, month or day gives 0, which is also the true value of 01:00
    // on 1 January 1970, so the result alone does not tell the two apart. A year out of range
    // gives -1 instead.
    __int64 expected;
  } rows[] = {
      {Make(2024, 1, 15, 13), 1705320000},
      {Make(2024, 7, 15, 14), 1721044800},  // summer time
      {Make(1970, 1, 1, 1), 0},
      {Make(1965, 6, 1, 12), 328701600},  // read as 1980-06-01 12:00
      {Make(2024, 0, 15), 0},
      {Make(0, 1, 15), 0},
      {Make(2024, 1, 0), 0},
      {Make(2024, 1, 32, 13), 1706788800},      // carries over into 1 February
      {Make(2023, 13, 1, 13), 1704110400},      // month 13 is January of the next year
      {Make(2024, 3, 31, 2, 30), 1711848600},   // skipped by the change: the instant shown as 03:30
      {Make(2024, 10, 27, 2, 30), 1729989000},  // shown twice: the earlier instant
      {Make(65535, 12, 31), -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Text(row.local));
    // The skipped 02:30 in March is read with the winter offset, giving 01:30 UTC, which the clock
    // shows as 03:30. The repeated 02:30 in October is read with the summer offset, giving 00:30
    // UTC; the later pass would be 3600 seconds more.
    EXPECT_EQ(row.expected, KDateUtil::SystemTimeToTime(row.local));
  }
}

TEST_F(KDateUtilTest, TimeToSystemTime) {
  struct Row {
    // The third and fourth times are one second apart, yet the local clock steps back from
    // 02:59:59 to 02:00:00. The result does not say which pass of the hour is meant, so converting
    // it back can be an hour off.
    __int64 time;
    int ok;
    const char* local;
    // Sunday is 0, so Thursday, 1 January 1970, is 4.
    WORD dayOfWeek;
  } rows[] = {
      {0, 1, "1970-1-1 1:0:0", 4},
      {1721044800, 1, "2024-7-15 14:0:0", 1},
      {1729990799, 1, "2024-10-27 2:59:59", 0},
      {1729990800, 1, "2024-10-27 2:0:0", 0},
      {-1, 0, "", 0},
      {INT64_MAX, 0, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.time);
    // Filled with other values first, so that a field the call forgets to write is noticed, the
    // milliseconds included.
    SYSTEMTIME st = Make(1, 1, 1);
    st.wMilliseconds = 7;
    ASSERT_EQ(row.ok, KDateUtil::TimeToSystemTime(row.time, st));
    if (!row.ok) continue;
    EXPECT_EQ(row.local, Text(st));
    EXPECT_EQ(row.dayOfWeek, st.wDayOfWeek);
    EXPECT_EQ(0, st.wMilliseconds);
  }
}

// Both passes of the hour repeated when clocks go back are distinct file
// times and must stay distinct C times.
TEST_F(KDateUtilTest, FileTimesKeepTheirInstantAcrossTheRepeatedHour) {
  // The first two times lie on either side of the spring change. The next two are an hour apart
  // and both show 02:30 in Berlin. The last is the start of 2100 in UTC, past the range of a
  // signed 32-bit time.
  for (__int64 time : {__int64{1711846799}, __int64{1711846800}, __int64{1729989000}, __int64{1729992600},
                       __int64{0}, __int64{4102444800}}) {
    SCOPED_TRACE(time);
    FILETIME ft;
    ASSERT_TRUE(KDateUtil::TimeToFileTime(time, &ft));
    const ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // A file time counts steps of 100 ns from 1601, which is 11644473600 seconds before 1970. Time
    // 0 therefore becomes 116444736000000000 ticks.
    EXPECT_EQ((static_cast<ULONGLONG>(time) + 11644473600ULL) * 10000000ULL, ticks);
    EXPECT_EQ(time, KDateUtil::FileTimeToTime(&ft));
  }
}

TEST_F(KDateUtilTest, FileTimeEdges) {
  FILETIME ft{};
  EXPECT_EQ(0, KDateUtil::TimeToFileTime(-1, &ft));
  EXPECT_EQ(0, KDateUtil::TimeToFileTime(0, nullptr));
  EXPECT_EQ(0, KDateUtil::FileTimeToTime(nullptr));
  // The top bit of the 64-bit value is set, which Windows does not accept as a file time.
  const FILETIME invalid{0, 0x80000000u};
  EXPECT_EQ(0, KDateUtil::FileTimeToTime(&invalid));

  // A fraction of a second is cut, never rounded up.
  ASSERT_TRUE(KDateUtil::TimeToFileTime(1705320000, &ft));
  // This is one tick short of a full second. The low half is 1569136640 for this time, so the
  // addition does not carry into the high half; another time might need the carry.
  ft.dwLowDateTime += 9999999;
  EXPECT_EQ(1705320000, KDateUtil::FileTimeToTime(&ft));

  // A file time whose local date is before 1970 takes SystemTimeToTime's 1980
  // (Berlin kept winter time all year in 1965: 11:00 UTC was 12:00 there).
  SYSTEMTIME old = Make(1965, 6, 1, 11);
  FILETIME oldFt;
  ASSERT_TRUE(SystemTimeToFileTime(&old, &oldFt));
  EXPECT_EQ(328701600, KDateUtil::FileTimeToTime(&oldFt));
}

TEST_F(KDateUtilTest, SystemTimeToString) {
  struct Row {
    SYSTEMTIME time;
    const TCHAR* dateFormat;
    // Each null picture is replaced on its own: the last row gives a date picture and still gets
    // the default 24-hour time. The two parts are joined by one blank.
    const TCHAR* timeFormat;
    const TCHAR* expected;
  } rows[] = {
      {Make(2024, 5, 1, 13, 5, 9), nullptr, nullptr, _T("Wednesday May 1 2024 13:05:09")},
      {Make(2024, 5, 1, 13, 5, 9), _T("dd.MM.yyyy"), _T("HH:mm"), _T("01.05.2024 13:05")},
      {Make(2024, 5, 1, 1, 5, 9), _T("d MMM"), _T("h:mm tt"), _T("1 May 1:05 AM")},
      {Make(2024, 12, 31, 23, 59, 59), _T("yyyy-MM-dd"), nullptr, _T("2024-12-31 23:59:59")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Text(row.time));
    KString out;
    ASSERT_EQ(1, KDateUtil::SystemTimeToString(row.time, out, row.dateFormat, row.timeFormat));
    EXPECT_EQ(TString(row.expected), S(out));
  }
}

TEST_F(KDateUtilTest, SystemTimeToStringFailureLeavesTheTextAlone) {
  // One text goes through all three failures: an impossible day, an impossible hour and a picture
  // of 300 characters. The result may be stored only once both the date and the time part have
  // succeeded.
  KString out(_T("before"));
  EXPECT_EQ(0, KDateUtil::SystemTimeToString(Make(2024, 2, 30, 12), out, nullptr, nullptr));
  EXPECT_EQ(0, KDateUtil::SystemTimeToString(Make(2024, 2, 1, 25), out, nullptr, nullptr));
  const KString tooLong(TCHAR('x'), 300);
  EXPECT_EQ(0, KDateUtil::SystemTimeToString(Make(2024, 2, 1, 12), out, tooLong, nullptr));
  EXPECT_EQ(TString(_T("before")), S(out));
}

TEST_F(KDateUtilTest, TimeToString) {
  KString out;
  ASSERT_EQ(1, KDateUtil::TimeToString(0, out, _T("dd.MM.yyyy"), _T("HH:mm")));
  EXPECT_EQ(TString(_T("01.01.1970 01:00")), S(out));
  ASSERT_EQ(1, KDateUtil::TimeToString(1721044800, out, _T("dd.MM.yyyy"), _T("HH:mm")));
  EXPECT_EQ(TString(_T("15.07.2024 14:00")), S(out));
  // The text of the previous call has to survive this failure.
  EXPECT_EQ(0, KDateUtil::TimeToString(-5, out, nullptr, nullptr));
  EXPECT_EQ(TString(_T("15.07.2024 14:00")), S(out));
}

// The C run time's date text: English names, a day padded with a blank,
// the local time; nothing for a time before 1970.
TEST_F(KDateUtilTest, TheCRunTimesDateText) {
  const struct {
    __int64 time;
    int result;
    const TCHAR* text;
  } rows[] = {
      {0, 1, _T("Thu Jan  1 01:00:00 1970")},
      {1721044800, 1, _T("Mon Jul 15 14:00:00 2024")},
      {1797442742, 1, _T("Wed Dec 16 18:39:02 2026")},
      {-5, 0, _T("unchanged")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.time);
    // The start text is also what the failing row expects, so one comparison covers both success
    // and failure.
    KString out = _T("unchanged");
    EXPECT_EQ(row.result, KDateUtil::TimeToCTimeText(row.time, out));
    EXPECT_EQ(TString(row.text), S(out));
  }
}

// The three forms of a date in windows: the short date, the short date with
// the 24-hour time, and the long date with the 24-hour time, all of the
// user's locale (here C.UTF-8).
TEST_F(KDateUtilTest, TheShortAndTheLongFormOfADate) {
  struct Row {
    __int64 time;
    // The month comes first and the year has two digits: "12/05/26" is 5 December 2026.
    const TCHAR* shortForm;
    const TCHAR* shortWithTime;
    const TCHAR* longForm;
  } rows[] = {
      {0, _T("01/01/70"), _T("01/01/70 01:00:00"), _T("Thursday January 1 1970 01:00:00")},
      {1705320000, _T("01/15/24"), _T("01/15/24 13:00:00"), _T("Monday January 15 2024 13:00:00")},
      {1721044800, _T("07/15/24"), _T("07/15/24 14:00:00"), _T("Monday July 15 2024 14:00:00")},  // summer time
      {1796458023, _T("12/05/26"), _T("12/05/26 09:07:03"), _T("Saturday December 5 2026 09:07:03")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.time);
    KString shortForm, shortWithTime, longForm;
    ASSERT_EQ(1, KDateUtil::TimeToShortDate(row.time, shortForm));
    ASSERT_EQ(1, KDateUtil::TimeToShortDateTime(row.time, shortWithTime));
    ASSERT_EQ(1, KDateUtil::TimeToString(row.time, longForm));
    EXPECT_EQ(TString(row.shortForm), S(shortForm));
    EXPECT_EQ(TString(row.shortWithTime), S(shortWithTime));
    EXPECT_EQ(TString(row.longForm), S(longForm));
  }
  // The same text passes through all four failing calls, so the single check after them finds a
  // write by any one.
  KString out(_T("before"));
  EXPECT_EQ(0, KDateUtil::TimeToShortDate(-5, out));
  EXPECT_EQ(0, KDateUtil::SystemTimeToShortDate(Make(2024, 2, 30, 12), out));
  EXPECT_EQ(0, KDateUtil::TimeToShortDateTime(-5, out));
  EXPECT_EQ(0, KDateUtil::SystemTimeToShortDateTime(Make(2024, 2, 30, 12), out));
  EXPECT_EQ(TString(_T("before")), S(out));
}

// The language file's pictures stand in for those of the C locale, and every
// form follows them.
TEST_F(KDateUtilTest, EveryFormFollowsTheNeutralLocalesPictures) {
  // The pictures are shared by the whole process. The results are gathered in made and the
  // pictures are set again before ASSERT_TRUE, because a failing ASSERT leaves the test at once
  // and the pictures set here would reach the tests after it.
  SetNeutralDatePictures(u"d MMM yyyy", u"dddd, d MMMM yyyy");
  KString shortForm, shortWithTime, longForm;
  const int made = KDateUtil::TimeToShortDate(1796458023, shortForm) &&
                   KDateUtil::TimeToShortDateTime(1796458023, shortWithTime) &&
                   KDateUtil::TimeToString(1796458023, longForm);
  SetNeutralDatePictures(u"", u"");
  ASSERT_TRUE(made);
  EXPECT_EQ(TString(_T("5 Dec 2026")), S(shortForm));
  EXPECT_EQ(TString(_T("5 Dec 2026 09:07:03")), S(shortWithTime));
  EXPECT_EQ(TString(_T("Saturday, 5 December 2026 09:07:03")), S(longForm));
}

TEST(KDateUtil, GetStringTime) {
  struct Row {
    // Hours are not wrapped into days: 90000 seconds are 25 hours. 3725 splits into 3600 + 2 * 60
    // + 5, a negative span gets one sign in front, and the last row has 2^33 hours, more than 32
    // bits hold.
    __int64 seconds;
    const TCHAR* expected;
  } rows[] = {
      {0, _T("00:00:00")},
      {59, _T("00:00:59")},
      {3725, _T("01:02:05")},
      {90000, _T("25:00:00")},
      {360000, _T("100:00:00")},
      {-5, _T("-00:00:05")},
      {8589934592LL * 3600, _T("8589934592:00:00")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(TString(row.expected), S(KDateUtil::GetStringTime(row.seconds)));
  }
}

TEST(KDateUtil, CompareDates) {
  struct Row {
    SYSTEMTIME a, b;
    // With 1 the time of day is left out, so 10:00 and 9:00 on one day are equal. Otherwise the
    // larger unit decides first: 31 December 2023 is before 1 January 2024 although its month and
    // day are higher.
    int dateOnly;
    int expected;
  } rows[] = {
      {Make(2024, 5, 1, 10), Make(2024, 5, 1, 9), 0, 1},
      {Make(2024, 5, 1, 10), Make(2024, 5, 1, 9), 1, 0},
      {Make(2024, 5, 1, 9), Make(2024, 5, 1, 10), 0, -1},
      {Make(2023, 12, 31, 23), Make(2024, 1, 1), 0, -1},
      {Make(2024, 2, 1), Make(2024, 1, 31, 23, 59, 59), 1, 1},
      {Make(2024, 5, 1, 9, 0, 1), Make(2024, 5, 1, 9, 0, 0), 0, 1},
      {Make(2024, 5, 1, 9, 0, 0), Make(2024, 5, 1, 9, 0, 0), 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Text(row.a) + " vs " + Text(row.b) + " dateOnly " + std::to_string(row.dateOnly));
    EXPECT_EQ(row.expected, KDateUtil::CompareDates(row.a, row.b, row.dateOnly));
  }
  SYSTEMTIME a = Make(2024, 5, 1, 9), b = a;
  // Weekday and milliseconds take no part in the comparison.
  a.wDayOfWeek = 3;
  b.wMilliseconds = 999;
  EXPECT_EQ(0, KDateUtil::CompareDates(a, b, 0));
}

TEST(KDateUtil, IsValidDate) {
  struct Row {
    SYSTEMTIME date;
    // With 1 the time fields are not looked at, so a minute of 60 passes there and fails with 0.
    // Second 60 is refused too, which leaves no room for a leap second.
    int dateOnly;
    bool valid;
  } rows[] = {
      {Make(2023, 2, 29), 1, true},  // 29 February of any year
      {Make(2024, 2, 29), 0, true},           {Make(2024, 12, 31, 23, 59, 59), 0, true},
      {Make(2024, 2, 30), 1, false},          {Make(2024, 13, 1), 1, false},
      {Make(2024, 0, 1), 1, false},           {Make(2024, 4, 31), 1, false},
      {Make(2024, 4, 0), 1, false},           {Make(2024, 4, 1, 0, 60), 0, false},
      {Make(2024, 4, 1, 0, 60), 1, true},     {Make(2024, 4, 1, 24), 0, false},
      {Make(2024, 4, 1, 0, 0, 60), 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Text(row.date) + " dateOnly " + std::to_string(row.dateOnly));
    EXPECT_EQ(row.valid, KDateUtil::IsValidDate(row.date, row.dateOnly) != 0);
  }
}

TEST(KDateUtil, IsTimeElapsed) {
  const unsigned now = GetTickCount();
  // If the counter is still below 5000 this wraps to a large unsigned value, so the elapsed time
  // has to be an unsigned difference.
  EXPECT_TRUE(KDateUtil::IsTimeElapsed(now - 5000, 1000));
  EXPECT_FALSE(KDateUtil::IsTimeElapsed(now, 3600000));
}

}  // namespace
