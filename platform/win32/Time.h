#pragma once
// Clocks, time conversions and locale-dependent date and time texts.
//
// UTC <-> local conversions use the zone rules in force at the instant being
// converted (the TZ environment variable or /etc/localtime), so a time in
// summer converts with the summer offset even when it is winter now. Windows'
// own FileTimeToLocalFileTime applies the offset of the current moment to
// every time; that shifts half a year of file times by an hour, and we do not
// copy it.
//
// Date and time texts follow the user's default locale: LC_ALL, LC_TIME or
// LANG from the environment, as the C library resolves them; a locale that is
// not installed falls back to "C". Day and month names, the AM/PM markers and
// the default patterns come from that locale.

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/WinTypes.h"

// GetDateFormatW flags.
constexpr DWORD DATE_SHORTDATE = 0x00000001;
constexpr DWORD DATE_LONGDATE = 0x00000002;
constexpr DWORD DATE_YEARMONTH = 0x00000008;
// GetTimeFormatW flags.
constexpr DWORD TIME_NOMINUTESORSECONDS = 0x00000001;
constexpr DWORD TIME_NOSECONDS = 0x00000002;
constexpr DWORD TIME_NOTIMEMARKER = 0x00000004;
constexpr DWORD TIME_FORCE24HOURFORMAT = 0x00000008;
// Accepted by both; there are no user overrides and no code pages to choose.
constexpr DWORD LOCALE_NOUSEROVERRIDE = 0x80000000;
constexpr DWORD LOCALE_USE_CP_ACP = 0x40000000;

void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);
void GetSystemTimeAsFileTime(FILETIME* time);

// FALSE with ERROR_INVALID_PARAMETER for a record that names no real moment
// (month 1..12, a day of that month, hour < 24, minute and second < 60,
// milliseconds < 1000, year 1601..30827); the day of week is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// FALSE with ERROR_INVALID_PARAMETER when the high bit is set; the day of
// week is computed.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
// A local time that occurs twice (the hour repeated when clocks go back)
// resolves to the earlier instant; one that never occurs (the hour skipped
// when clocks go forward) is read with the offset in force before the
// change, so 02:30 on that day is the instant shown as 03:30.
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);

// Milliseconds since the system started, suspended time included.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Windows date and time pictures: d dd ddd dddd, M MM MMM MMMM, y yy yyyy,
// gg (era); h hh H HH, m mm, s ss, t tt; text in single quotes is copied
// ('' is one quote), as is every other character. A null `format` takes the
// locale's pattern chosen by the flags (short date unless DATE_LONGDATE or
// DATE_YEARMONTH). A null time record means now. Results count the
// terminator; a buffer size of 0 asks for the size needed.
// Locales: LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT are the
// environment's locale, LOCALE_INVARIANT fixed English texts; any other
// identifier fails with ERROR_INVALID_PARAMETER.
// TIME_FORCE24HOURFORMAT also drops the AM/PM marker: "14:05 PM" tells the
// reader nothing the hour did not.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, const WCHAR* format, WCHAR* out,
                   int outSize);
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, const WCHAR* format, WCHAR* out,
                   int outSize);

// GetLocaleInfoW types: the locale's own pictures, in the form above, that
// GetDateFormatW and GetTimeFormatW use when given no format.
using LCTYPE = DWORD;
constexpr LCTYPE LOCALE_SSHORTDATE = 0x0000001F;
constexpr LCTYPE LOCALE_SLONGDATE = 0x00000020;
constexpr LCTYPE LOCALE_STIMEFORMAT = 0x00001003;
// The picture as text; sizes and results as for GetDateFormatW. Other types
// fail with ERROR_INVALID_FLAGS.
int GetLocaleInfoW(LCID locale, LCTYPE type, WCHAR* out, int outSize);

// A date or time picture split as the two formatters read it: each element
// a format letter repeated `count` times, or (letter 0) text with its
// quotes resolved. For those that show dates with other means.
struct CDateTimePictureElement {
  char16_t letter = 0;
  int count = 0;
  std::u16string text;
};
std::vector<CDateTimePictureElement> SplitDateTimePicture(std::u16string_view picture);
