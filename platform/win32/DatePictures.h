#pragma once
// The program's own date pictures for a locale that has none a reader would
// know, beside the formatters of platform/win32/Time.h.
#include <string_view>

// The pictures of the short and the long date while the user's locale is the
// neutral C locale (or one that is not installed), which names no nation and
// so has no forms a reader would know: the program takes them from its
// language file. A named locale keeps its own. A picture that lacks the day,
// the month or the year, an empty one or one of more than 64 characters
// leaves the C locale's form.
void SetNeutralDatePictures(std::u16string_view shortDate, std::u16string_view longDate);
