/*
 * Checks the Win32 time functions: conversion between calendar records, file times and local time,
 * then the texts for dates and times. Small helpers turn file times into plain tick counts or Unix
 * seconds, so that expected values can be written as numbers. The results depend on TZ, LC_ALL and
 * LOCPATH, which the fixtures set through ScopedEnv; its destructor restores them after the test.
 * The neutral date pictures are process-wide too and must be cleared by the tests that set them.
 * Tests of national locales compile those locales first and skip or fail without them.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/win32/DatePictures.h"
#include "platform/win32/Time.h"
#include "testing/RequiredInCI.h"
#if defined(OV_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A file time counts steps of 100 nanoseconds, ten million to the second.
constexpr ULONGLONG kTicksPerSecond = 10000000;
// The 134774 days between the two epochs, times 86400 seconds.
constexpr ULONGLONG kSecondsFrom1601To1970 = 11644473600;

// The first cast keeps the low 32 bits and drops the rest, which the shift puts into the high
// half.
FILETIME FileTimeOf(ULONGLONG ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}
ULONGLONG TicksOf(const FILETIME& t) {
  return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}
// Seconds before 1970 work as well: -1 wraps around as an unsigned number, and the addition wraps
// it back to 11644473599. The limit is the start of 1601.
FILETIME FileTimeOfUnix(long long seconds) {
  return FileTimeOf((static_cast<ULONGLONG>(seconds) + kSecondsFrom1601To1970) * kTicksPerSecond);
}
// Divides before it subtracts, so parts of a second are cut off downwards even before 1970: half a
// second before the epoch gives -1, not 0.
long long UnixOf(const FILETIME& t) {
  return static_cast<long long>(TicksOf(t) / kTicksPerSecond) -
         static_cast<long long>(kSecondsFrom1601To1970);
}

SYSTEMTIME Make(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
  // The third field is the day of the week. It stays 0 here, so a correct weekday in a result must
  // have been worked out from the date.
  return SYSTEMTIME{y, mo, 0, d, h, mi, s, ms};
}

std::string Text(const SYSTEMTIME& t) {
  // Seven WORD values of up to five digits and six separators need 41 characters at most, so even
  // records with absurd values fit.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds);
  return buf;
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // Copies the old value before setenv, which may invalidate the pointer getenv gave. Setting one
  // name several times is fine, as each call saves what it replaces.
  void Set(const char* name, const char* value) {
    const char* old = getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    setenv(name, value, 1);
    // Makes the C library read TZ again; harmless for the other variables.
    tzset();
  }
  ~ScopedEnv() {
    // Goes backwards so that the oldest value wins. After TZ was set to UTC and then to Tokyo, the
    // list holds the original and UTC; restored forwards, it would end with UTC.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
    tzset();
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The C library takes a zone it cannot find for UTC without an error, so missing data would show
// up as wrong hours and not as a clear message.
bool HaveZone(const char* name) {
  return std::filesystem::exists(std::string("/usr/share/zoneinfo/") + name);
}

class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* zone :
         {"Europe/Berlin", "America/New_York", "Australia/Sydney", "Asia/Kolkata", "Asia/Tokyo"}) {
      if (!HaveZone(zone)) OV_SKIP_UNLESS_CI() << "time zone data missing (package tzdata)";
    }
  }
  void UseZone(const char* zone) { env_.Set("TZ", zone); }
  ScopedEnv env_;
};

TEST(SystemTimeFileTime, KnownMomentsConvertBothWays) {
  // The ticks for 1970 are 11644473600 seconds times ten million. Weekdays count from Sunday as 0,
  // so 1970-01-01 gives 4, a Thursday.
  struct Row {
    SYSTEMTIME time;
    ULONGLONG ticks;
    WORD dayOfWeek;
  } rows[] = {
      {Make(1601, 1, 1), 0, 1},
      {Make(1970, 1, 1), 116444736000000000ULL, 4},
      {Make(2024, 2, 29, 12, 34, 56, 789), 133536836967890000ULL, 4},
      {Make(9999, 12, 31, 23, 59, 59, 999), 2650467743999990000ULL, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Text(row.time));
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&row.time, &ft));
    EXPECT_EQ(row.ticks, TicksOf(ft));
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(Text(row.time), Text(back));
    EXPECT_EQ(row.dayOfWeek, back.wDayOfWeek);
  }
}

TEST(SystemTimeFileTime, LargestFileTimeConverts) {
  // The largest positive signed 64-bit number. One more sets the top bit, and such a file time is
  // refused.
  const FILETIME ft = FileTimeOf(0x7FFFFFFFFFFFFFFFULL);
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ("30828-09-14 02:48:05.477", Text(st));

  const FILETIME tooLarge = FileTimeOf(0x8000000000000000ULL);
  SetLastError(0);
  EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(SystemTimeFileTime, RecordsThatNameNoMomentAreRefused) {
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 below has one.
  // The year 30828 is refused as input, although the largest file time converts to a date in it.
  const SYSTEMTIME bad[] = {
      Make(2024, 0, 1),           Make(2024, 13, 1),
      Make(2024, 1, 0),           Make(2023, 2, 29),
      Make(1900, 2, 29),          Make(2024, 4, 31),
      Make(2024, 1, 1, 24),       Make(2024, 1, 1, 0, 60),
      Make(2024, 1, 1, 0, 0, 60), Make(2024, 1, 1, 0, 0, 0, 1000),
      Make(1600, 12, 31),         Make(30828, 1, 1),
  };
  for (const SYSTEMTIME& t : bad) {
    SCOPED_TRACE(Text(t));
    FILETIME ft{1, 1};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&t, &ft));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  }
  const SYSTEMTIME leap = Make(2000, 2, 29);
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
}

// Each instant converts with the offset of its own season, whatever the
// season is now.
TEST_F(TimeZoneTest, UtcToLocalUsesTheRulesOfTheInstant) {
  // Berlin changes at 01:00 UTC. On 31 March 00:59:59 UTC plus one hour shows 01:59:59, and a
  // second later plus two hours shows 03:00:00. On 27 October the offset falls from two hours to
  // one, so 02:00 to 02:59:59 is shown twice.
  struct Row {
    const char* zone;
    long long utc;
    const char* local;
  } rows[] = {
      {"Europe/Berlin", 1705320000, "2024-01-15 13:00:00.000"},
      {"Europe/Berlin", 1721044800, "2024-07-15 14:00:00.000"},
      {"Europe/Berlin", 1711846799, "2024-03-31 01:59:59.000"},  // last second before clocks go forward
      {"Europe/Berlin", 1711846800, "2024-03-31 03:00:00.000"},
      {"Europe/Berlin", 1729990799, "2024-10-27 02:59:59.000"},  // first pass of the repeated hour
      {"Europe/Berlin", 1729990800, "2024-10-27 02:00:00.000"},  // second pass
      {"America/New_York", 1720000000, "2024-07-03 05:46:40.000"},
      {"America/New_York", 1700000000, "2023-11-14 17:13:20.000"},
      {"Australia/Sydney", 1705320000, "2024-01-15 23:00:00.000"},  // summer in January
      {"Asia/Kolkata", 0, "1970-01-01 05:30:00.000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.zone) + " " + std::to_string(row.utc));
    UseZone(row.zone);
    const FILETIME utc = FileTimeOfUnix(row.utc);
    FILETIME local;
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
    EXPECT_EQ(row.local, Text(st));
  }
}

TEST_F(TimeZoneTest, LocalToUtcAcrossDaylightSavingChanges) {
  UseZone("Europe/Berlin");
  // The skipped 02:30 less the winter hour is 01:30 UTC, which a summer clock shows as 03:30. The
  // doubled 02:30 less two summer hours is 00:30 UTC, 1729989000. At 03:00 winter time holds
  // again, which gives 02:00 UTC.
  struct Row {
    SYSTEMTIME local;
    long long utc;
  } rows[] = {
      {Make(2024, 1, 15, 13), 1705320000},
      {Make(2024, 7, 15, 14), 1721044800},
      {Make(2024, 3, 31, 1, 59, 59), 1711846799},
      {Make(2024, 3, 31, 3), 1711846800},
      // Skipped by the change: read with the winter offset, the instant shown as 03:30.
      {Make(2024, 3, 31, 2, 30), 1711848600},
      // Shown twice: the earlier instant, still in summer time.
      {Make(2024, 10, 27, 2, 30), 1729989000},
      {Make(2024, 10, 27, 3, 0), 1729994400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Text(row.local));
    FILETIME local, utc;
    ASSERT_TRUE(SystemTimeToFileTime(&row.local, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    EXPECT_EQ(row.utc, UnixOf(utc));
  }
}

TEST_F(TimeZoneTest, RoundTripKeepsEveryInstantOutsideTheRepeatedHour) {
  UseZone("Europe/Berlin");
  // Every quarter hour across both changes of 2024, with sub-second parts.
  for (long long base : {1711836000LL, 1729980000LL}) {
    // Both bases are 22:00 UTC on the evening before the change, three hours ahead of it. Six
    // hours in steps of 900 seconds give 24 instants, half of them on either side.
    for (long long t = base; t < base + 6 * 3600; t += 900) {
      SCOPED_TRACE(t);
      // The extra ticks are 0.1234567 seconds, finer than a millisecond, so a conversion that went
      // through a calendar record would lose some of them.
      const FILETIME utc = FileTimeOf(TicksOf(FileTimeOfUnix(t)) + 1234567);
      FILETIME local, back;
      ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
      ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
      // From 01:00 to 02:00 UTC the clock shows the repeated hour for the second time. The way
      // back picks the first pass, one hour earlier, so these instants cannot return to
      // themselves.
      if (t >= 1729990800 && t < 1729994400) {
        EXPECT_EQ(TicksOf(utc) - 3600 * kTicksPerSecond, TicksOf(back));  // wall time shared with summer
      } else {
        EXPECT_EQ(TicksOf(utc), TicksOf(back));
      }
    }
  }
}

TEST_F(TimeZoneTest, ZoneChangeTakesEffectAtOnce) {
  // This call has saved the original TZ, so the direct setenv further down is undone at the end of
  // the test as well.
  UseZone("UTC");
  const FILETIME utc = FileTimeOfUnix(1721044800);
  FILETIME local;
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_EQ(TicksOf(utc), TicksOf(local));
  setenv("TZ", "Asia/Tokyo", 1);  // no tzset: the conversion must notice by itself
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  // Tokyo is nine hours ahead of UTC, 32400 seconds, with no summer time to consider.
  EXPECT_EQ(TicksOf(utc) + 9 * 3600 * kTicksPerSecond, TicksOf(local));
}

TEST_F(TimeZoneTest, ConversionsThatLeaveTheRangeFail) {
  const FILETIME first = FileTimeOf(0);
  // Both ends of the range are tried with a zone on either side of UTC, because an offset pushes
  // one end below zero and the other past the largest value, depending on its sign and the
  // direction of the conversion.
  const FILETIME last = FileTimeOf(0x7FFFFFFFFFFFFFFFULL);
  FILETIME out;
  UseZone("Asia/Tokyo");  // ahead of UTC: local 1601-01-01 00:00 was in 1600
  SetLastError(0);
  EXPECT_FALSE(LocalFileTimeToFileTime(&first, &out));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_FALSE(FileTimeToLocalFileTime(&last, &out));
  UseZone("America/New_York");  // behind UTC
  EXPECT_FALSE(FileTimeToLocalFileTime(&first, &out));
  EXPECT_FALSE(LocalFileTimeToFileTime(&last, &out));
}

TEST_F(TimeZoneTest, ClocksAgreeWithTheSystem) {
  UseZone("Asia/Kolkata");
  // The precise clock on both sides: time() reads a coarser one, which may
  // still show the second before while the precise clock has passed on.
  auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const time_t before = static_cast<time_t>(seconds());
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  SYSTEMTIME system, local;
  GetSystemTime(&system);
  GetLocalTime(&local);
  const time_t after = static_cast<time_t>(seconds());
  // UnixOf cuts off parts of a second just as the duration_cast does, so whole seconds are
  // compared on both sides and equality has to be allowed.
  EXPECT_GE(UnixOf(now), before);
  EXPECT_LE(UnixOf(now), after);

  FILETIME systemFt, localFt;
  ASSERT_TRUE(SystemTimeToFileTime(&system, &systemFt));
  ASSERT_TRUE(SystemTimeToFileTime(&local, &localFt));
  // Both records are converted as though they were UTC, so their difference is the zone's offset:
  // 5.5 hours, 19800 seconds.
  const long long offset = UnixOf(localFt) - UnixOf(systemFt);
  EXPECT_GE(offset, 19800 - 2);  // +05:30, give or take the seconds between the calls
  EXPECT_LE(offset, 19800 + 2);

  const ULONGLONG t1 = GetTickCount64();
  const ULONGLONG t2 = GetTickCount64();
  // Two quick calls may well see the same millisecond, so the counter must not go back but need
  // not advance.
  EXPECT_LE(t1, t2);
  EXPECT_GT(t1, 0u);
}

// ---- Date and time texts ----

class TimeFormatTest : public ::testing::Test {
 protected:
  // LC_ALL outranks LANG and the other LC_ variables, so the expected texts do not depend on the
  // settings of the machine.
  void SetUp() override { env_.Set("LC_ALL", "C.UTF-8"); }
  // The count returned includes the final null, hence n - 1. An empty text gives 1, and 0 means
  // failure, which is turned into a text with the error code so that a failed comparison shows the
  // reason.
  static std::u16string Date(LCID lcid, DWORD flags, const SYSTEMTIME& t, const char16_t* format) {
    WCHAR buf[256];
    const int n = GetDateFormatW(lcid, flags, &t, format, buf, 256);
    return n > 0 ? std::u16string(buf, n - 1) : u"<error " + Number(GetLastError()) + u">";
  }
  static std::u16string Time(DWORD flags, const SYSTEMTIME& t, const char16_t* format) {
    WCHAR buf[256];
    const int n = GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &t, format, buf, 256);
    return n > 0 ? std::u16string(buf, n - 1) : u"<error " + Number(GetLastError()) + u">";
  }
  static std::u16string Number(DWORD n) {
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
  }
  ScopedEnv env_;
};

// For trace messages: a character outside ASCII becomes a question mark.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

TEST_F(TimeFormatTest, DatePictures) {
  // Two quotes in a row outside quoted text write one quote, so ''d'' gives '5'; inside quoted
  // text they do the same, as in it's. A quote left open runs to the end. A single y is the year
  // within its century without a leading zero, 9 for 2009.
  struct Row {
    SYSTEMTIME date;
    const char16_t* picture;
    const char16_t* expected;
  } rows[] = {
      {Make(2024, 5, 1), u"d/M/yy", u"1/5/24"},
      {Make(2024, 5, 1), u"dd.MM.yyyy", u"01.05.2024"},
      {Make(2024, 5, 1), u"ddd, MMM d", u"Wed, May 1"},
      {Make(2024, 5, 1), u"dddd MMMM", u"Wednesday May"},
      {Make(2009, 1, 5), u"y yy yyyy", u"9 09 2009"},
      {Make(2009, 1, 5), u"'Day' d 'of' MMMM", u"Day 5 of January"},
      {Make(2009, 1, 5), u"''d'' 'it''s'", u"'5' it's"},
      {Make(2009, 1, 5), u"gg yyyy", u"A.D. 2009"},
      {Make(2009, 1, 5), u"'open", u"open"},
      {Make(2009, 1, 5), u"d-hh:mm", u"5-hh:mm"},  // time letters are text in a date
      {Make(2009, 1, 5), u"", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(row.picture));
    EXPECT_EQ(row.expected, Date(LOCALE_USER_DEFAULT, 0, row.date, row.picture));
  }
}

TEST_F(TimeFormatTest, DayOfWeekIsWorkedOutFromTheDate) {
  SYSTEMTIME t = Make(2024, 5, 1);
  // 1 May 2024 was a Wednesday; the 6 claims Saturday and must be ignored.
  t.wDayOfWeek = 6;
  t.wHour = 99;  // the time of day does not matter to a date
  EXPECT_EQ(u"Wednesday", Date(LOCALE_USER_DEFAULT, 0, t, u"dddd"));
}

TEST_F(TimeFormatTest, TimePicturesAndFlags) {
  // Hour 0 is shown as 12 AM on the twelve-hour clock. A flag that drops a part also drops its
  // separator: without seconds hh:mm:ss tt becomes hh:mm tt, and without the marker a leading tt
  // takes the blank behind it along. Forcing 24 hours removes the marker too, and a single h keeps
  // 9 without a zero.
  struct Row {
    SYSTEMTIME time;
    DWORD flags;
    const char16_t* picture;
    const char16_t* expected;
  } rows[] = {
      {Make(2024, 5, 1, 0, 5, 9), 0, u"hh:mm:ss tt", u"12:05:09 AM"},
      {Make(2024, 5, 1, 13, 5, 9), 0, u"h:m:s t", u"1:5:9 P"},
      {Make(2024, 5, 1, 13, 5, 9), 0, u"HH'h'mm", u"13h05"},
      {Make(2024, 5, 1, 13, 5, 9), 0, u"H:mm dd", u"13:05 dd"},
      {Make(2024, 5, 1, 13, 5, 9), 0, nullptr, u"13:05:09"},
      {Make(2024, 5, 1, 13, 5, 9), TIME_NOSECONDS, u"hh:mm:ss tt", u"01:05 PM"},
      {Make(2024, 5, 1, 13, 5, 9), TIME_NOTIMEMARKER, u"hh:mm:ss tt", u"01:05:09"},
      {Make(2024, 5, 1, 13, 5, 9), TIME_NOTIMEMARKER, u"tt hh:mm", u"01:05"},
      {Make(2024, 5, 1, 13, 5, 9), TIME_NOMINUTESORSECONDS, u"hh:mm:ss tt", u"01 PM"},
      {Make(2024, 5, 1, 13, 5, 9), TIME_FORCE24HOURFORMAT, u"hh:mm:ss tt", u"13:05:09"},
      {Make(2024, 5, 1, 9, 5, 9), TIME_FORCE24HOURFORMAT, u"h:mm tt", u"9:05"},
      {Make(2024, 5, 1, 13, 5, 9), TIME_NOSECONDS, nullptr, u"13:05"},
      // A unit written after its number leaves with it.
      {Make(2024, 5, 1, 13, 5, 9), TIME_NOSECONDS, u"HH'h 'mm'm 'ss's'", u"13h 05m"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(row.picture ? row.picture : u"(locale)") + " flags " + std::to_string(row.flags));
    EXPECT_EQ(row.expected, Time(row.flags, row.time, row.picture));
  }
}

TEST_F(TimeFormatTest, LocalePatternsOfTheCLocale) {
  const SYSTEMTIME t = Make(2024, 5, 1);
  // No flag and DATE_SHORTDATE mean the same. The C locale writes a two-digit year and no commas,
  // while the invariant locale further down has forms of its own.
  EXPECT_EQ(u"05/01/24", Date(LOCALE_USER_DEFAULT, DATE_SHORTDATE, t, nullptr));
  EXPECT_EQ(u"05/01/24", Date(LOCALE_USER_DEFAULT, 0, t, nullptr));
  EXPECT_EQ(u"Wednesday May 1 2024", Date(LOCALE_USER_DEFAULT, DATE_LONGDATE, t, nullptr));
  EXPECT_EQ(u"May 2024", Date(LOCALE_USER_DEFAULT, DATE_YEARMONTH, t, nullptr));
  EXPECT_EQ(u"Wednesday, 01 May 2024", Date(LOCALE_INVARIANT, DATE_LONGDATE, t, nullptr));
  EXPECT_EQ(u"05/01/2024", Date(LOCALE_INVARIANT, DATE_SHORTDATE, t, nullptr));
}

TEST_F(TimeFormatTest, LocaleThatIsNotInstalledFallsBackToC) {
  // A second value on top of the one from SetUp; the environment object takes back both in turn.
  env_.Set("LC_ALL", "xx_YY.UTF-8");
  EXPECT_EQ(u"Wednesday May 1 2024", Date(LOCALE_USER_DEFAULT, DATE_LONGDATE, Make(2024, 5, 1), nullptr));
}

// The program's own pictures for a locale that names no nation, as its
// language file gives them; cleared again so other cases see the C forms.
class NeutralPicturesTest : public TimeFormatTest {
 protected:
  // The pictures are not part of the environment, so env_ does not restore them. Empty texts clear
  // them, even after a failed assertion.
  void TearDown() override { SetNeutralDatePictures(u"", u""); }
};

TEST_F(NeutralPicturesTest, TheyReplaceTheFormsOfTheCLocale) {
  const SYSTEMTIME t = Make(2026, 12, 17);
  SetNeutralDatePictures(u"d MMM yyyy", u"dddd, d MMMM yyyy");
  // POSIX and a locale that is not installed count as C and get the same pictures. The form for
  // month and year has no picture of its own and reads December 2026 just as in plain C.
  struct Row {
    const char* locale;
    DWORD flags;
    const char16_t* expected;
  } rows[] = {
      {"C.UTF-8", DATE_SHORTDATE, u"17 Dec 2026"},
      {"C.UTF-8", DATE_LONGDATE, u"Thursday, 17 December 2026"},
      {"C.UTF-8", DATE_YEARMONTH, u"December 2026"},
      {"POSIX", DATE_SHORTDATE, u"17 Dec 2026"},
      {"xx_YY.UTF-8", DATE_LONGDATE, u"Thursday, 17 December 2026"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.locale) + " " + std::to_string(row.flags));
    env_.Set("LC_ALL", row.locale);
    EXPECT_EQ(row.expected, Date(LOCALE_USER_DEFAULT, row.flags, t, nullptr));
  }
  // The invariant locale and a caller's own picture are not the user's forms.
  EXPECT_EQ(u"12/17/2026", Date(LOCALE_INVARIANT, DATE_SHORTDATE, t, nullptr));
  EXPECT_EQ(u"2026", Date(LOCALE_USER_DEFAULT, 0, t, u"yyyy"));
}

TEST_F(NeutralPicturesTest, UnusablePicturesLeaveTheCForms) {
  const SYSTEMTIME t = Make(2026, 12, 17);
  const std::u16string tooLong = u"d MMM yyyy" + std::u16string(60, u' ');
  // In turn: empty, without a day, nothing but quoted text, and 70 characters long. The last one
  // begins with a picture that works, so its length alone is the reason it is turned down.
  const std::u16string pictures[] = {u"", u"MMMM yyyy", u"'date'", tooLong};
  for (const std::u16string& picture : pictures) {
    SCOPED_TRACE(Narrow(picture));
    SetNeutralDatePictures(picture, picture);
    EXPECT_EQ(u"12/17/26", Date(LOCALE_USER_DEFAULT, DATE_SHORTDATE, t, nullptr));
    EXPECT_EQ(u"Thursday December 17 2026", Date(LOCALE_USER_DEFAULT, DATE_LONGDATE, t, nullptr));
  }
}

TEST_F(TimeFormatTest, BufferContract) {
  const SYSTEMTIME t = Make(2024, 5, 1, 13, 5, 9);
  // With size 0 nothing is written and the needed size comes back with the final null: ten
  // characters and one, then five and one.
  EXPECT_EQ(11, GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, u"dd.MM.yyyy", nullptr, 0));
  EXPECT_EQ(6, GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, u"HH:mm", nullptr, 0));

  WCHAR small[10];
  std::fill(std::begin(small), std::end(small), u'#');
  SetLastError(0);
  // Ten places would hold the text but not its null, so this is the largest buffer that must still
  // fail.
  EXPECT_EQ(0, GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, u"dd.MM.yyyy", small, 10));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());

  WCHAR exact[11];
  EXPECT_EQ(11, GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, u"dd.MM.yyyy", exact, 11));
  EXPECT_EQ(u"01.05.2024", std::u16string(exact));
}

TEST_F(TimeFormatTest, ErrorsAreReported) {
  const SYSTEMTIME good = Make(2024, 5, 1, 13, 5, 9);
  const SYSTEMTIME feb30 = Make(2024, 2, 30);
  const SYSTEMTIME hour24 = Make(2024, 5, 1, 24);
  WCHAR buf[64];
  // The calls are stored as functions so that they run inside the loop, after the last error has
  // been cleared. They refer to the records and the buffer above, which must outlive the table.
  struct Row {
    const char* what;
    std::function<int()> call;
    DWORD error;
  } rows[] = {
      {"30 February", [&] { return GetDateFormatW(LOCALE_USER_DEFAULT, 0, &feb30, u"d", buf, 64); },
       ERROR_INVALID_PARAMETER},
      {"hour 24", [&] { return GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &hour24, u"H", buf, 64); },
       ERROR_INVALID_PARAMETER},
      {"picture and pattern flag",
       [&] { return GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &good, u"d", buf, 64); },
       ERROR_INVALID_FLAGS},
      {"two patterns",
       [&] {
         // The picture is null here, so the two contradicting flags are the sole cause. With a
         // picture the row above would be tested again.
         return GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE | DATE_SHORTDATE, &good, nullptr, buf, 64);
       },
       ERROR_INVALID_FLAGS},
      {"unknown time flag",
       [&] { return GetTimeFormatW(LOCALE_USER_DEFAULT, 0x100, &good, nullptr, buf, 64); },
       ERROR_INVALID_FLAGS},
      {"unknown locale", [&] { return GetDateFormatW(0x0407, 0, &good, nullptr, buf, 64); },
       ERROR_INVALID_PARAMETER},
      {"negative size", [&] { return GetDateFormatW(LOCALE_USER_DEFAULT, 0, &good, nullptr, buf, -1); },
       ERROR_INVALID_PARAMETER},
      {"null buffer", [&] { return GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &good, nullptr, nullptr, 5); },
       ERROR_INVALID_PARAMETER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Several rows expect the same code, so a value left by the row before could hide a call that
    // sets none.
    SetLastError(0);
    EXPECT_EQ(0, row.call());
    EXPECT_EQ(row.error, GetLastError());
  }
}

TEST_F(TimeFormatTest, NullRecordMeansNow) {
  // The current date is not known to the test, so it checks lengths alone: four digits and a null,
  // two digits and a null.
  EXPECT_EQ(5, GetDateFormatW(LOCALE_USER_DEFAULT, 0, nullptr, u"yyyy", nullptr, 0));
  EXPECT_EQ(3, GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, u"HH", nullptr, 0));
}

// Real national locales, compiled into a private folder, so that the names
// and patterns are those of the locale data, not of C.
class NationalLocaleTest : public TimeFormatTest {
 protected:
  // Runs once for the whole suite, as compiling locales takes time. An early return leaves dir_
  // empty, and that is how SetUp knows there is nothing to test with.
  static void SetUpTestSuite() {
    if (access("/usr/bin/localedef", X_OK) != 0) return;
    char pattern[] = "/tmp/ovindo-locales-XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    for (const char* name : {"de_DE", "pl_PL", "en_US", "ja_JP"}) {
      const std::string command =
          std::string("localedef -i ") + name + " -f UTF-8 " + dir_ + "/" + name + ".UTF-8 >/dev/null 2>&1";
      // One locale that fails to compile holds back the whole suite, because the tests go through
      // several of them.
      if (std::system(command.c_str()) != 0) built_ = false;
    }
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // glibc's newlocale loses the search path it builds from LOCPATH, which
  // only these tests set; the leak checker is told to let that one pass.
  void SetUp() override {
    if (dir_.empty() || !built_) OV_SKIP_UNLESS_CI() << "locale sources missing (package locales)";
    TimeFormatTest::SetUp();
#if defined(OV_ADDRESS_SANITIZER)
    // From here on LeakSanitizer ignores what this thread allocates, until the matching call in
    // TearDown.
    __lsan_disable();
#endif
  }
  void TearDown() override {
#if defined(OV_ADDRESS_SANITIZER)
    if (!IsSkipped()) __lsan_enable();
#endif
  }
  void UseLocale(const char* name) {
    // LOCPATH tells glibc where to look for compiled locales. Without it the name would be
    // searched in the system's folders, and a locale not installed there would fall back to C
    // forms.
    env_.Set("LOCPATH", dir_.c_str());
    env_.Set("LC_ALL", name);
  }
  // Static, because the suite's set-up fills it before the first test object exists.
  static inline std::string dir_;
  static inline bool built_ = true;
};

TEST_F(NationalLocaleTest, NamesAndPatternsComeFromTheLocale) {
  const SYSTEMTIME t = Make(2024, 5, 1, 13, 5, 9);
  struct Row {
    const char* locale;
    DWORD dateFlags;
    const char16_t* date;
    const char16_t* time;
  } rows[] = {
      {"de_DE.UTF-8", DATE_SHORTDATE, u"01.05.2024", u"13:05:09"},
      {"de_DE.UTF-8", DATE_LONGDATE, u"Mittwoch 1. Mai 2024", u"13:05:09"},
      {"en_US.UTF-8", DATE_SHORTDATE, u"05/01/2024", u"01:05:09 PM"},
      {"en_US.UTF-8", DATE_LONGDATE, u"Wednesday May 1 2024", u"01:05:09 PM"},
      // Month names inflect next to a day number and stand alone without one.
      {"pl_PL.UTF-8", DATE_LONGDATE, u"środa, 1 maja 2024", u"13:05:09"},
      {"pl_PL.UTF-8", DATE_YEARMONTH, u"maj 2024", u"13:05:09"},
      {"ja_JP.UTF-8", DATE_SHORTDATE, u"2024年05月01日", u"13時05分09秒"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.locale) + " flags " + std::to_string(row.dateFlags));
    UseLocale(row.locale);
    // A null picture makes the call take the locale's own pattern, which is the point of this
    // table. Time is given no flags, so its text is the same for rows of one locale.
    EXPECT_EQ(row.date, Date(LOCALE_USER_DEFAULT, row.dateFlags, t, nullptr));
    EXPECT_EQ(row.time, Time(0, t, nullptr));
  }
}

// A locale's pictures, read back through GetLocaleInfoW and given again as
// formats, write what the locale's own patterns write: what a date picker
// shows is what the rest of the windows show.
TEST_F(NationalLocaleTest, LocalePicturesWriteWhatTheLocaleWrites) {
  const SYSTEMTIME t = Make(2024, 5, 1, 13, 5, 9);
  struct Row {
    const char* locale;
    LCTYPE type;
    const char16_t* picture;
  } rows[] = {
      {"C.UTF-8", LOCALE_SSHORTDATE, u"MM/dd/yy"},
      {"C.UTF-8", LOCALE_SLONGDATE, u"dddd MMMM d yyyy"},
      {"C.UTF-8", LOCALE_STIMEFORMAT, u"HH:mm:ss"},
      {"de_DE.UTF-8", LOCALE_SSHORTDATE, u"dd.MM.yyyy"},
      {"de_DE.UTF-8", LOCALE_SLONGDATE, u"dddd d. MMMM yyyy"},
      {"en_US.UTF-8", LOCALE_STIMEFORMAT, u"hh:mm:ss tt"},
      {"pl_PL.UTF-8", LOCALE_SLONGDATE, u"dddd, d MMMM yyyy"},
      {"ja_JP.UTF-8", LOCALE_SSHORTDATE, u"yyyy年MM月dd日"},
      {"ja_JP.UTF-8", LOCALE_STIMEFORMAT, u"HH時mm分ss秒"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.locale) + " type " + std::to_string(row.type));
    UseLocale(row.locale);
    WCHAR picture[128];
    // The count includes the final null, as with the formatting calls, hence the n - 1 in the
    // comparison.
    const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, row.type, picture, 128);
    ASSERT_GT(n, 0);
    EXPECT_EQ(row.picture, std::u16string(picture, n - 1));
    if (row.type == LOCALE_STIMEFORMAT) {
      EXPECT_EQ(Time(0, t, nullptr), Time(0, t, picture));
    } else {
      const DWORD flags = row.type == LOCALE_SLONGDATE ? DATE_LONGDATE : DATE_SHORTDATE;
      // The second call passes flags of 0, since a picture together with a pattern flag is refused
      // with ERROR_INVALID_FLAGS.
      EXPECT_EQ(Date(LOCALE_USER_DEFAULT, flags, t, nullptr), Date(LOCALE_USER_DEFAULT, 0, t, picture));
    }
  }
  EXPECT_EQ(0, GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x1234, nullptr, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FLAGS), GetLastError());
}

TEST_F(NationalLocaleTest, ANamedLocaleKeepsItsOwnForms) {
  SetNeutralDatePictures(u"d MMM yyyy", u"dddd, d MMMM yyyy");
  UseLocale("de_DE.UTF-8");
  // The result is kept and the pictures are cleared before the check, because this fixture does
  // not clear them and later tests would otherwise see them.
  const std::u16string shortDate = Date(LOCALE_USER_DEFAULT, DATE_SHORTDATE, Make(2026, 12, 17), nullptr);
  SetNeutralDatePictures(u"", u"");
  EXPECT_EQ(u"17.12.2026", shortDate);
}

TEST_F(NationalLocaleTest, FlagsTrimLocalePatterns) {
  const SYSTEMTIME t = Make(2024, 5, 1, 13, 5, 9);
  UseLocale("en_US.UTF-8");
  // The locale's pattern is the twelve-hour hh:mm:ss tt. Forcing 24 hours must change the hour and
  // drop the marker, while leaving out seconds must keep it.
  EXPECT_EQ(u"13:05:09", Time(TIME_FORCE24HOURFORMAT, t, nullptr));
  EXPECT_EQ(u"01:05 PM", Time(TIME_NOSECONDS, t, nullptr));
  UseLocale("ja_JP.UTF-8");
  // The character for seconds follows its number and has to go with it; cutting just the digits
  // would leave it standing alone at the end.
  EXPECT_EQ(u"13時05分", Time(TIME_NOSECONDS, t, nullptr));
}

}  // namespace
