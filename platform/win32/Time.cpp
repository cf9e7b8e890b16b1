#include "platform/win32/Time.h"

#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace {

constexpr int64_t kTicksPerSecond = 10000000;            // FILETIME counts 100 ns
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;  // 134774 days
constexpr int64_t kMaxTicks = INT64_MAX;                 // the high bit is never valid
constexpr int64_t kSecondsPerDay = 86400;

int64_t Ticks(const FILETIME& time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

void SetTicks(int64_t ticks, FILETIME* time) {
  time->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
  time->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
}

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yearOfEra + era * 400 + (*month <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Offset of local time from UTC, in seconds, at the given instant.
bool ZoneOffsetAt(int64_t utcSeconds, int64_t* offset) {
  const time_t t = static_cast<time_t>(utcSeconds);
  struct tm parts;
  if (!localtime_r(&t, &parts)) return false;
  *offset = parts.tm_gmtoff;
  return true;
}

// localtime_r does not look at TZ again once it has read it; Windows follows
// a change of zone at once. tzset stats the zone file each time, which a
// list of a thousand dates pays a thousand times, so it runs when TZ differs
// from what this thread last saw, and otherwise at most once a second (a
// change of the system's zone file shows within that second).
void RefreshZone() {
  thread_local std::string lastZone;
  thread_local bool lastSet = false;
  thread_local int64_t lastRefresh = INT64_MIN;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const char* zone = getenv("TZ");
  const bool sameZone = zone ? lastSet && lastZone == zone : !lastSet;
  if (sameZone && now.tv_sec == lastRefresh) return;
  tzset();
  lastSet = zone != nullptr;
  lastZone = zone ? zone : "";
  lastRefresh = now.tv_sec;
}

bool UtcToLocalTicks(int64_t utcTicks, int64_t* localTicks) {
  int64_t offset = 0;
  if (!ZoneOffsetAt(FloorDiv(utcTicks, kTicksPerSecond) - kSecondsFrom1601To1970, &offset)) return false;
  const int64_t delta = offset * kTicksPerSecond;
  if ((delta < 0 && utcTicks < -delta) || (delta > 0 && utcTicks > kMaxTicks - delta)) return false;
  *localTicks = utcTicks + delta;
  return true;
}

// Finds the offset that maps some instant onto the local wall time. Offsets
// never reach a day, so the offsets in force a day before and a day after the
// wall time, read as UTC, are the only candidates around one change of rules.
bool LocalToUtcTicks(int64_t localTicks, int64_t* utcTicks) {
  const int64_t wall = FloorDiv(localTicks, kTicksPerSecond) - kSecondsFrom1601To1970;
  int64_t before = 0, after = 0;
  if (!ZoneOffsetAt(wall - kSecondsPerDay, &before) || !ZoneOffsetAt(wall + kSecondsPerDay, &after)) {
    return false;
  }
  int64_t chosen = before;  // a skipped wall time keeps the offset it had before the change
  bool found = false;
  for (int64_t candidate : {before, after}) {
    int64_t actual = 0;
    if (!ZoneOffsetAt(wall - candidate, &actual) || actual != candidate) continue;
    // Of two instants showing the same wall time the earlier one, which has
    // the larger offset, wins.
    if (!found || candidate > chosen) chosen = candidate;
    found = true;
  }
  const int64_t delta = chosen * kTicksPerSecond;
  if ((delta > 0 && localTicks < delta) || (delta < 0 && localTicks > kMaxTicks + delta)) return false;
  *utcTicks = localTicks - delta;
  return true;
}

int64_t NowTicks() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<int64_t>(now.tv_sec) + kSecondsFrom1601To1970) * kTicksPerSecond + now.tv_nsec / 100;
}

void TicksToSystemTime(int64_t ticks, SYSTEMTIME* out) {
  const int64_t seconds = ticks / kTicksPerSecond;
  const int64_t days = seconds / kSecondsPerDay;
  const int64_t inDay = seconds % kSecondsPerDay;
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days - kSecondsFrom1601To1970 / kSecondsPerDay, &year, &month, &day);
  out->wYear = static_cast<WORD>(year);
  out->wMonth = static_cast<WORD>(month);
  out->wDay = static_cast<WORD>(day);
  out->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  out->wHour = static_cast<WORD>(inDay / 3600);
  out->wMinute = static_cast<WORD>(inDay / 60 % 60);
  out->wSecond = static_cast<WORD>(inDay % 60);
  out->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / 10000);
}

BOOL ShiftFileTime(const FILETIME* from, FILETIME* to, bool (*shift)(int64_t, int64_t*)) {
  int64_t ticks = 0;
  RefreshZone();
  if (!from || !to || (from->dwHighDateTime & 0x80000000u) || !shift(Ticks(*from), &ticks)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SetTicks(ticks, to);
  return TRUE;
}

}  // namespace

void GetSystemTime(SYSTEMTIME* time) {
  if (time) TicksToSystemTime(NowTicks(), time);
}

void GetLocalTime(SYSTEMTIME* time) {
  if (!time) return;
  RefreshZone();
  int64_t ticks = NowTicks();
  UtcToLocalTicks(ticks, &ticks);
  TicksToSystemTime(ticks, time);
}

void GetSystemTimeAsFileTime(FILETIME* time) {
  if (time) SetTicks(NowTicks(), time);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
  if (!systemTime || !fileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME& t = *systemTime;
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
      t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
      t.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) + kSecondsFrom1601To1970 / kSecondsPerDay;
  const int64_t seconds = days * kSecondsPerDay + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
  SetTicks(seconds * kTicksPerSecond + t.wMilliseconds * 10000, fileTime);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  if (!fileTime || !systemTime || (fileTime->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TicksToSystemTime(Ticks(*fileTime), systemTime);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  return ShiftFileTime(utc, local, UtcToLocalTicks);
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
  return ShiftFileTime(local, utc, LocalToUtcTicks);
}

ULONGLONG GetTickCount64() {
  struct timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1000000;
}

// Wraps after 49.7 days, as callers that subtract DWORDs expect.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
