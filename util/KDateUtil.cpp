/*
 * Converts between seconds since 1970 (UTC), FILETIME ticks and local calendar fields, and turns
 * them into text. Most conversions from seconds pass through TimeToSystemTime, which checks the
 * range, before the result is formatted by a SystemTimeTo... method. Output parameters are written
 * only after the steps before them have succeeded, so a failed call leaves them alone.
 */
#include "util/KDateUtil.h"

#include <ctime>
#include <string>

#include "platform/win32/Time.h"
#include "util/CharSet.h"

namespace {

// A FILETIME counts steps of 100 nanoseconds from the start of 1601.
constexpr __int64 kTicksPerSecond = 10000000;
// 134774 days of 86400 seconds.
constexpr __int64 kSecondsFrom1601To1970 = 11644473600;
// The last second a FILETIME can hold, counted from 1970.
constexpr __int64 kMaxTime = INT64_MAX / kTicksPerSecond - kSecondsFrom1601To1970;

// February counts 29 days whatever the year.
const int kDaysPerMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

__int64 TicksOf(const FILETIME& time) {
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return static_cast<__int64>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME FileTimeOf(__int64 ticks) {
  return FILETIME{static_cast<DWORD>(static_cast<ULONGLONG>(ticks)),
                  static_cast<DWORD>(static_cast<ULONGLONG>(ticks) >> 32)};
}

// The build's text as UTF-16 for the W calls; a null stays null.
class WideArg {
 public:
  // A null is stored as an empty text plus a flag, since the date and time calls treat null (use
  // the locale's format) differently from an empty picture. The pointer given out belongs to this
  // object, which must outlive the call.
  explicit WideArg(const TCHAR* text) : m_text(text ? text : _T("")), m_null(!text) {}
  operator const WCHAR*() const { return m_null ? nullptr : static_cast<const WCHAR*>(m_text); }

 private:
  CImmutableUNICODEString m_text;
  bool m_null;
};

}  // namespace

__int64 KDateUtil::SystemTimeToTime(const SYSTEMTIME& time) {
  // A blank date gives 0, while a failed conversion gives -1. Milliseconds and the day of the week
  // are not used.
  if (time.wYear == 0 || time.wMonth == 0 || time.wDay == 0) return 0;
  // Fields past their range carry over, as the C runtime's mktime lets them:
  // the wall time is the first of the month plus the rest as an offset.
  const int year = (time.wYear < 1970 ? 1980 : time.wYear) + (time.wMonth - 1) / 12;
  // Month 14 of 2023 becomes February 2024. The cap keeps a carried year from wrapping round to a
  // small one in the cast. The 0 and 1 after the month are the day of the week and the day.
  const SYSTEMTIME month{static_cast<WORD>(year > 0xFFFF ? 0xFFFF : year),
                         static_cast<WORD>((time.wMonth - 1) % 12 + 1), 0, 1, 0, 0, 0, 0};
  FILETIME monthStart;
  if (!SystemTimeToFileTime(&month, &monthStart)) return -1;
  // April 31 is April 1 plus 30 days, that is May 1.
  const __int64 rest = (time.wDay - 1) * 86400LL + time.wHour * 3600LL + time.wMinute * 60LL + time.wSecond;
  // Compared in seconds and by subtraction, so the check itself cannot overflow as the sum in
  // ticks could.
  if (rest > INT64_MAX / kTicksPerSecond - TicksOf(monthStart) / kTicksPerSecond) return -1;
  const FILETIME local = FileTimeOf(TicksOf(monthStart) + rest * kTicksPerSecond);
  FILETIME utc;
  // Converted after the offset is added, so that the zone rules see the final wall time and not
  // the first of the month.
  if (!LocalFileTimeToFileTime(&local, &utc)) return -1;
  return TicksOf(utc) / kTicksPerSecond - kSecondsFrom1601To1970;
}

int KDateUtil::TimeToSystemTime(__int64 time, SYSTEMTIME& out) {
  // The upper limit keeps the sum and multiplication below within 64 bits.
  if (time < 0 || time > kMaxTime) return 0;
  const FILETIME utc = FileTimeOf((time + kSecondsFrom1601To1970) * kTicksPerSecond);
  FILETIME local;
  SYSTEMTIME result;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &result)) return 0;
  out = result;
  return 1;
}

// Straight arithmetic, not a round trip through local time: a round trip
// cannot tell the two passes of the hour repeated when clocks go back and
// would move half of those times by an hour.
__int64 KDateUtil::FileTimeToTime(const FILETIME* fileTime) {
  if (!fileTime) return 0;
  FILETIME local;
  SYSTEMTIME localTime;
  if (!FileTimeToLocalFileTime(fileTime, &local) || !FileTimeToSystemTime(&local, &localTime)) return 0;
  // SystemTimeToTime puts years before 1970 into 1980: a file of 5 March 1965 is reported as 5
  // March 1980.
  if (localTime.wYear < 1970) return SystemTimeToTime(localTime);
  return TicksOf(*fileTime) / kTicksPerSecond - kSecondsFrom1601To1970;
}

int KDateUtil::TimeToFileTime(__int64 time, FILETIME* fileTime) {
  SYSTEMTIME check;
  // The calendar fields are thrown away; the call serves to refuse times that TimeToSystemTime
  // could not convert.
  if (!fileTime || !TimeToSystemTime(time, check)) return 0;
  *fileTime = FileTimeOf((time + kSecondsFrom1601To1970) * kTicksPerSecond);
  return 1;
}

int KDateUtil::SystemTimeToString(const SYSTEMTIME& time, KString& out, const TCHAR* dateFormat,
                                  const TCHAR* timeFormat) {
  WCHAR date[256];
  WCHAR clock[256];
  const WideArg datePicture(dateFormat);
  const WideArg timePicture(timeFormat);
  // A caller's picture goes with flags 0, because the format flags are meant for calls without
  // one. The 256 counts characters, not bytes; a longer result makes the call fail.
  if (!GetDateFormatW(LOCALE_USER_DEFAULT, dateFormat ? 0 : DATE_LONGDATE, &time, datePicture, date, 256) ||
      !GetTimeFormatW(LOCALE_USER_DEFAULT, timeFormat ? 0 : TIME_FORCE24HOURFORMAT, &time, timePicture, clock,
                      256)) {
    return 0;
  }
  out = KString::GetStringFromUNICODE(date) + _T(" ") + KString::GetStringFromUNICODE(clock);
  return 1;
}

int KDateUtil::SystemTimeToShortDate(const SYSTEMTIME& time, KString& out) {
  WCHAR date[256];
  if (!GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, 256)) return 0;
  out = KString::GetStringFromUNICODE(date);
  return 1;
}

int KDateUtil::TimeToShortDate(__int64 time, KString& out) {
  SYSTEMTIME local;
  // The && matters: local is filled only when the first call succeeds.
  return TimeToSystemTime(time, local) && SystemTimeToShortDate(local, out);
}

int KDateUtil::SystemTimeToShortDateTime(const SYSTEMTIME& time, KString& out) {
  KString date;
  WCHAR clock[256];
  if (!SystemTimeToShortDate(time, date) ||
      !GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, &time, nullptr, clock, 256)) {
    return 0;
  }
  out = date + _T(" ") + KString::GetStringFromUNICODE(clock);
  return 1;
}

int KDateUtil::TimeToShortDateTime(__int64 time, KString& out) {
  SYSTEMTIME local;
  return TimeToSystemTime(time, local) && SystemTimeToShortDateTime(local, out);
}

int KDateUtil::TimeToString(__int64 time, KString& out, const TCHAR* dateFormat, const TCHAR* timeFormat) {
  SYSTEMTIME local;
  return TimeToSystemTime(time, local) && SystemTimeToString(local, out, dateFormat, timeFormat);
}

int KDateUtil::TimeToCTimeText(__int64 time, KString& out) {
  const time_t when = static_cast<time_t>(time);
  char text[64];
  // ctime_r writes into the caller's buffer, unlike ctime, whose shared one another thread could
  // overwrite. Its text ends in a newline, which is cut off below.
  if (time < 0 || !ctime_r(&when, text)) return 0;
  std::string line(text);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  out = KString::GetStringFromANSI(line.c_str());
  return 1;
}

KString KDateUtil::GetStringTime(__int64 seconds) {
  const bool negative = seconds < 0;
  // Negated as unsigned, because the smallest 64-bit number has no positive counterpart. -3661
  // gives 3661 and so "-01:01:01". Hours are not split into days: 360000 gives "100:00:00".
  const ULONGLONG total = negative ? 0 - static_cast<ULONGLONG>(seconds) : static_cast<ULONGLONG>(seconds);
  KString text;
  text.Format(_T("%s%02I64u:%02u:%02u"), negative ? _T("-") : _T(""), total / 3600,
              static_cast<unsigned>(total / 60 % 60), static_cast<unsigned>(total % 60));
  return text;
}

int KDateUtil::CompareDates(const SYSTEMTIME& a, const SYSTEMTIME& b, int dateOnly) {
  // Ordered from the largest unit to the smallest, so the first difference decides. The first
  // three must stay the date, as dateOnly stops after them.
  const WORD SYSTEMTIME::*fields[] = {&SYSTEMTIME::wYear, &SYSTEMTIME::wMonth,  &SYSTEMTIME::wDay,
                                      &SYSTEMTIME::wHour, &SYSTEMTIME::wMinute, &SYSTEMTIME::wSecond};
  const int count = dateOnly ? 3 : 6;
  for (int i = 0; i < count; ++i) {
    if (a.*fields[i] != b.*fields[i]) return a.*fields[i] > b.*fields[i] ? 1 : -1;
  }
  return 0;
}

int KDateUtil::IsValidDate(const SYSTEMTIME& date, int dateOnly) {
  // The month is checked first because it then serves as an index into the table.
  if (date.wMonth < 1 || date.wMonth > 12 || date.wDay < 1 || date.wDay > kDaysPerMonth[date.wMonth - 1]) {
    return 0;
  }
  return dateOnly || (date.wHour <= 23 && date.wMinute < 60 && date.wSecond < 60);
}

int KDateUtil::IsTimeElapsed(unsigned start, unsigned limit) {
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
  // milliseconds. Exactly `limit` does not yet count as elapsed.
  return static_cast<unsigned>(GetTickCount()) - start > limit;
}
