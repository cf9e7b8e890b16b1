#pragma once
// KDateUtil: conversions between the three time forms of the system and the
// texts shown for them.
// - C time: signed 64-bit seconds since 1970-01-01 00:00:00 UTC, the form
//   kept in files and settings;
// - SYSTEMTIME: a local date and time, the form shown and compared;
// - FILETIME: UTC in 100 ns steps since 1601, the form of the file system.
// Local time follows the zone rules in force at the moment converted, so
// times on the other side of a daylight-saving change keep their offset.

#include "platform/win32/WinTypes.h"
#include "util/KString.h"

class KDateUtil {
 public:
  KDateUtil() = delete;

  // 0 when year, month or day is 0. A year before 1970 is read as 1980;
  // fields past their range carry over (day 32 of January is 1 February).
  // -1 when the result has no FILETIME (beyond the year 30827).
  static __int64 SystemTimeToTime(const SYSTEMTIME& time);
  // Local time of `time`, milliseconds 0. 0 for a negative time or one
  // beyond the year 30827, else 1.
  static int TimeToSystemTime(__int64 time, SYSTEMTIME& out);
  // Whole seconds of the file time; 0 when it cannot be converted. A file
  // time whose local date lies before 1970 follows SystemTimeToTime's rule.
  static __int64 FileTimeToTime(const FILETIME* fileTime);
  // Nonzero on success; fails as TimeToSystemTime does.
  static int TimeToFileTime(__int64 time, FILETIME* fileTime);

  // Dates in windows take one of two forms of the user's locale, unless a
  // window has a form of its own: the long form, given by SystemTimeToString
  // and TimeToString without formats (long date, a blank, 24-hour time), and
  // the short form, the short date alone, for lists and tree items.
  // 0 (and `out` untouched) on failure.
  static int SystemTimeToShortDate(const SYSTEMTIME& time, KString& out);
  static int TimeToShortDate(__int64 time, KString& out);
  // The short date, a blank and the 24-hour time: the form of a time in a
  // list column or at the head of a line, where the long date takes too much
  // room. 0 (and `out` untouched) on failure.
  static int SystemTimeToShortDateTime(const SYSTEMTIME& time, KString& out);
  static int TimeToShortDateTime(__int64 time, KString& out);

  // Date, a blank and time in the user's locale; a null date format is the
  // long date, a null time format the locale's time in 24 hours. Either text
  // may have at most 256 characters. 0 (and `out` untouched) on failure.
  static int SystemTimeToString(const SYSTEMTIME& time, KString& out, const TCHAR* dateFormat = nullptr,
                                const TCHAR* timeFormat = nullptr);
  static int TimeToString(__int64 time, KString& out, const TCHAR* dateFormat = nullptr,
                          const TCHAR* timeFormat = nullptr);
  // The C run time's date text of the local time, "Wed Dec 16 18:39:02
  // 2026", without its line end: English names in every locale. 0 (and
  // `out` untouched) when the time has no such text.
  static int TimeToCTimeText(__int64 time, KString& out);
  // A duration as "hh:mm:ss", hours not limited to 24 ("25:00:00"); a
  // negative one with a leading minus.
  static KString GetStringTime(__int64 seconds);

  // 1 when a is later, -1 when earlier, 0 when equal; the date only when
  // dateOnly is nonzero, else down to the second. Day of week and
  // milliseconds are ignored.
  static int CompareDates(const SYSTEMTIME& a, const SYSTEMTIME& b, int dateOnly);
  // Month 1..12 and day 1..31/30/29 (29 February in any year), and, unless
  // dateOnly, a time of day up to 23:59:59.
  static int IsValidDate(const SYSTEMTIME& date, int dateOnly);
  // Nonzero when more than `limit` milliseconds passed since `start`, a
  // GetTickCount value; the unsigned difference survives the clock wrapping.
  static int IsTimeElapsed(unsigned start, unsigned limit);
};
