// GetDateFormatW and GetTimeFormatW over the C library's locale data.
//
// The locale's own patterns are strftime formats; they are translated once
// per locale into Windows pictures, so the caller's pictures and the
// locale's go through the same formatter.

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/DatePictures.h"
#include "platform/win32/Time.h"

namespace {

// One element of a picture: a format letter repeated `count` times, or (letter
// 0) literal text.
struct PictureToken {
  char16_t letter = 0;
  int count = 0;
  std::u16string text;
};
using Picture = std::vector<PictureToken>;

// Filled by LoadTexts, adjusted at most once more while TextsFor loads it, then shared as const
// between callers. Anyone who wants to alter a picture must copy it first, as GetTimeFormatW does.
struct LocaleTexts {
  // Both arrays are indexed directly with SYSTEMTIME's wDayOfWeek, where 0 is Sunday.
  std::u16string day[7], abDay[7];        // Sunday first
  std::u16string month[12], abMonth[12];  // as written next to a day number
  // The forms for a month without a day number. LoadTexts copies the ordinary name where the
  // locale has no separate one, so RenderDate needs no fallback.
  std::u16string monthAlone[12], abMonthAlone[12];
  std::u16string am, pm;
  Picture shortDate, longDate, yearMonth, time;
};

// Case matters: M is the month, while m is the minute and belongs to the time letters below. The
// placeholder '?' is in neither set, which is how DatePicture and TimePicture come to drop it.
bool IsDateLetter(char16_t c) { return c == u'd' || c == u'M' || c == u'y' || c == u'g'; }
bool IsTimeLetter(char16_t c) { return c == u'h' || c == u'H' || c == u'm' || c == u's' || c == u't'; }

// Spaces and punctuation, which separate elements rather than belong to them.
bool IsSeparator(char16_t c) {
  if (c < 0x80) return !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
  // Beyond ASCII these are the no-break space, the general punctuation block and the first CJK
  // marks. A character like 年 is not among them and so counts as a unit belonging to its number.
  return c == 0x00A0 || (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x3003);
}

// Keeps two rules that RemoveElements relies on: no literal token is empty, and no two literals
// stand side by side. Text is therefore added through here rather than pushed directly.
void AppendLiteral(Picture& picture, std::u16string_view text) {
  if (text.empty()) return;
  if (picture.empty() || picture.back().letter != 0) picture.push_back({});
  picture.back().text += text;
}

void AppendElement(Picture& picture, char16_t letter, int count) { picture.push_back({letter, count, {}}); }

// `isLetter` decides what is an element. With IsDateLetter the picture "HH:mm" has no elements at
// all and becomes one literal, copied as it stands.
Picture ParsePicture(std::u16string_view text, bool (*isLetter)(char16_t)) {
  Picture picture;
  for (size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c == u'\'') {
      if (i + 1 < text.size() && text[i + 1] == u'\'') {
        AppendLiteral(picture, u"'");
        i += 2;
        continue;
      }
      // Quoted text runs to the next single quote not doubled, or to the end.
      std::u16string literal;
      // A doubled quote inside yields one quote, so 'o''clock' gives o'clock. `i` ends up behind
      // the closing quote, where the outer loop goes on.
      for (++i; i < text.size(); ++i) {
        if (text[i] != u'\'') {
          literal += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == u'\'') {
          literal += u'\'';
          ++i;
        } else {
          ++i;
          break;
        }
      }
      AppendLiteral(picture, literal);
    } else if (isLetter(c)) {
      size_t end = i;
      while (end < text.size() && text[end] == c) ++end;
      // A run of the same letter is one element, so "dddd" becomes letter d with count 4. The
      // count later selects between number, short name and full name.
      AppendElement(picture, c, static_cast<int>(end - i));
      i = end;
    } else {
      // Works on single UTF-16 units. The halves of a surrogate pair end up together again because
      // AppendLiteral joins neighbouring text.
      AppendLiteral(picture, text.substr(i, 1));
      ++i;
    }
  }
  return picture;
}

// Drops the elements `remove` picks together with the text that goes with
// each: a unit written right after it ("05分") or else the separator in front
// of it ("12:05:30" loses ":30"), or behind it when it comes first.
template <class Pred>
void RemoveElements(Picture& picture, Pred remove) {
  // Elements are marked first and dropped later, so indexes stay valid while the neighbours of
  // each are examined.
  std::vector<bool> gone(picture.size());
  bool any = false;
  for (size_t i = 0; i < picture.size(); ++i) {
    if (picture[i].letter && remove(picture[i])) gone[i] = any = true;
  }
  // When nothing is picked the picture stays exactly as it was, including separators at its ends;
  // the trimming below applies only after a removal.
  if (!any) return;
  // The bounds check allows asking about the element past the end. Text already marked does not
  // count, so two removed neighbours do not both claim the same separator.
  auto isLiteral = [&](size_t i) { return i < picture.size() && !picture[i].letter && !gone[i]; };
  for (size_t i = 0; i < picture.size(); ++i) {
    if (!picture[i].letter || !gone[i]) continue;
    bool keptBefore = false;
    // With no shown element in front, the preceding text is not a separator between two elements,
    // so the text behind goes instead: "tt hh:mm" without tt becomes "hh:mm".
    for (size_t j = 0; j < i; ++j) keptBefore |= picture[j].letter && !gone[j];
    // Reading text[0] relies on literals not being empty. In "yyyy年M月d日", removing d also takes 日
    // and leaves "yyyy年M月".
    if (isLiteral(i + 1) && !IsSeparator(picture[i + 1].text[0])) {
      gone[i + 1] = true;
    } else if (i > 0 && isLiteral(i - 1) && keptBefore) {
      gone[i - 1] = true;
    } else if (isLiteral(i + 1)) {
      gone[i + 1] = true;
    }
  }
  Picture kept;
  for (size_t i = 0; i < picture.size(); ++i) {
    if (gone[i]) continue;
    if (picture[i].letter) {
      kept.push_back(picture[i]);
    } else {
      // Removing an element can bring two literals together; adding them through AppendLiteral
      // joins them into one again.
      AppendLiteral(kept, picture[i].text);
    }
  }
  // Separators left dangling at either end go too.
  if (!kept.empty() && !kept.front().letter) {
    std::u16string& t = kept.front().text;
    size_t n = 0;
    while (n < t.size() && IsSeparator(t[n])) ++n;
    t.erase(0, n);
    // An emptied literal has to go, because later passes read its first character.
    if (t.empty()) kept.erase(kept.begin());
  }
  if (!kept.empty() && !kept.back().letter) {
    std::u16string& t = kept.back().text;
    while (!t.empty() && IsSeparator(t.back())) t.pop_back();
    if (t.empty()) kept.pop_back();
  }
  picture = std::move(kept);
}

// wchar_t holds a whole code point on this platform, so those above U+FFFF are split into a
// surrogate pair: U+1F600 becomes D83D DE00. A null pointer gives an empty string.
std::u16string FromWide(const wchar_t* text) {
  std::u16string out;
  for (; text && *text; ++text) {
    const char32_t c = static_cast<char32_t>(*text);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// The patterns of a locale, read as strftime formats.
struct LocalePatterns {
  // The first three are what %x, %X and %r expand to. dateLong is the full format that
  // LongDatePicture starts from.
  std::u16string date, time, time12, dateLong;
};

// Translates a strftime format. Conversions without a counterpart in a
// picture (zone, week numbers, ...) become the placeholder letter '?', which
// the caller removes with its separator.
void TranslateStrftime(std::u16string_view format, const LocalePatterns& patterns, Picture& out,
                       int depth = 0) {
  for (size_t i = 0; i < format.size(); ++i) {
    // A lone '%' at the very end has no conversion and is copied as text.
    if (format[i] != u'%' || i + 1 == format.size()) {
      AppendLiteral(out, format.substr(i, 1));
      continue;
    }
    ++i;
    bool unpadded = false;
    // Both '-' and '_' lead to a one-letter element, so "%-d" becomes "d" and the 5th shows as
    // "5". Padding with spaces has no form in a picture; the remaining flags are skipped.
    while (i < format.size() && std::u16string_view(u"_-0^#").find(format[i]) != std::u16string_view::npos) {
      unpadded |= format[i] == u'-' || format[i] == u'_';
      ++i;
    }
    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') ++i;
    // The E and O modifiers are dropped, so "%Ey" is treated as "%y".
    if (i < format.size() && (format[i] == u'E' || format[i] == u'O')) ++i;
    if (i == format.size()) break;
    const int two = unpadded ? 1 : 2;
    // A locale's pattern may itself contain %x, %X or %r, even its own. The depth limit ends such
    // a cycle after three nested levels. The expansion writes to the same `out`, so text joins
    // across its borders.
    auto expand = [&](std::u16string_view inner) {
      if (depth < 3) TranslateStrftime(inner, patterns, out, depth + 1);
    };
    switch (format[i]) {
      case u'a': AppendElement(out, u'd', 3); break;
      case u'A': AppendElement(out, u'd', 4); break;
      case u'b':
      case u'h': AppendElement(out, u'M', 3); break;
      case u'B': AppendElement(out, u'M', 4); break;
      case u'd': AppendElement(out, u'd', two); break;
      case u'e': AppendElement(out, u'd', 1); break;
      case u'm': AppendElement(out, u'M', two); break;
      case u'y': AppendElement(out, u'y', 2); break;
      case u'Y': AppendElement(out, u'y', 4); break;
      case u'H': AppendElement(out, u'H', two); break;
      case u'k': AppendElement(out, u'H', 1); break;
      case u'I': AppendElement(out, u'h', two); break;
      case u'l': AppendElement(out, u'h', 1); break;
      case u'M': AppendElement(out, u'm', two); break;
      case u'S': AppendElement(out, u's', two); break;
      case u'p':
      case u'P': AppendElement(out, u't', 2); break;
      case u'D': expand(u"%m/%d/%y"); break;
      case u'F': expand(u"%Y-%m-%d"); break;
      case u'R': expand(u"%H:%M"); break;
      case u'T': expand(u"%H:%M:%S"); break;
      case u'x': expand(patterns.date); break;
      case u'X': expand(patterns.time); break;
      // A locale may leave its 12-hour format empty; the fixed pattern then stands in.
      case u'r':
        expand(patterns.time12.empty() ? u"%I:%M:%S %p" : std::u16string_view(patterns.time12));
        break;
      case u'n': AppendLiteral(out, u"\n"); break;
      case u't': AppendLiteral(out, u"\t"); break;
      case u'%': AppendLiteral(out, u"%"); break;
      default: AppendElement(out, u'?', 1); break;
    }
  }
}

// Keeps the date part of any format. "%a %d %b %Y %T %Z" first becomes "ddd dd MMM yyyy HH:mm:ss
// ?", then loses each time element and the placeholder with the separator before it, leaving "ddd
// dd MMM yyyy".
Picture DatePicture(std::u16string_view format, const LocalePatterns& patterns) {
  Picture picture;
  TranslateStrftime(format, patterns, picture);
  RemoveElements(picture, [](const PictureToken& t) { return !IsDateLetter(t.letter); });
  return picture;
}

Picture TimePicture(std::u16string_view format, const LocalePatterns& patterns) {
  Picture picture;
  TranslateStrftime(format, patterns, picture);
  RemoveElements(picture, [](const PictureToken& t) { return !IsTimeLetter(t.letter); });
  return picture;
}

bool HasLetter(const Picture& picture, char16_t letter) {
  for (const PictureToken& t : picture) {
    if (t.letter == letter) return true;
  }
  return false;
}

// The long date is the date part of the locale's full date-and-time format
// (the one date(1) prints), with names written out in full.
Picture LongDatePicture(const LocalePatterns& patterns, const Picture& shortDate) {
  Picture picture = DatePicture(patterns.dateLong, patterns);
  // Without a day or a month the format is no use as a long date, so the short one serves for
  // both.
  if (!HasLetter(picture, u'd') || !HasLetter(picture, u'M')) return shortDate;
  for (PictureToken& t : picture) {
    // Only a count of 3 means an abbreviated name; numeric forms such as "dd" stay as they are.
    if ((t.letter == u'd' || t.letter == u'M') && t.count == 3) t.count = 4;
  }
  return picture;
}

// `locale` need only live for the duration of the call, since `item` copies every text out of the
// C library's data. The item numbers of days and months are consecutive, which allows adding `i`.
std::shared_ptr<LocaleTexts> LoadTexts(locale_t locale, bool invariant) {
  auto texts = std::make_shared<LocaleTexts>();
  auto item = [locale](int id) {
    return FromWide(reinterpret_cast<const wchar_t*>(nl_langinfo_l(id, locale)));
  };
  for (int i = 0; i < 7; ++i) {
    texts->day[i] = item(_NL_WDAY_1 + i);
    texts->abDay[i] = item(_NL_WABDAY_1 + i);
  }
  for (int i = 0; i < 12; ++i) {
    texts->month[i] = item(_NL_WMON_1 + i);
    texts->abMonth[i] = item(_NL_WABMON_1 + i);
    texts->monthAlone[i] = item(_NL_WALTMON_1 + i);
    texts->abMonthAlone[i] = item(_NL_WABALTMON_1 + i);
    if (texts->monthAlone[i].empty()) texts->monthAlone[i] = texts->month[i];
    if (texts->abMonthAlone[i].empty()) texts->abMonthAlone[i] = texts->abMonth[i];
  }
  texts->am = item(_NL_WAM_STR);
  texts->pm = item(_NL_WPM_STR);
  // Only the pictures are fixed here. The names above come from `locale`, which TextsFor opens as
  // "C" for this case.
  if (invariant) {
    texts->shortDate = ParsePicture(u"MM/dd/yyyy", IsDateLetter);
    texts->longDate = ParsePicture(u"dddd, dd MMMM yyyy", IsDateLetter);
    texts->yearMonth = ParsePicture(u"yyyy MMMM", IsDateLetter);
    texts->time = ParsePicture(u"HH:mm:ss", IsTimeLetter);
    return texts;
  }
  LocalePatterns patterns{item(_NL_WD_FMT), item(_NL_WT_FMT), item(_NL_WT_FMT_AMPM), item(_NL_W_DATE_FMT)};
  if (patterns.dateLong.empty()) patterns.dateLong = item(_NL_WD_T_FMT);
  texts->shortDate = DatePicture(patterns.date, patterns);
  // A picture is empty when the locale's format held nothing usable; an empty one would format
  // each date as an empty text.
  if (texts->shortDate.empty()) texts->shortDate = ParsePicture(u"MM/dd/yy", IsDateLetter);
  texts->time = TimePicture(patterns.time, patterns);
  if (texts->time.empty()) texts->time = ParsePicture(u"HH:mm:ss", IsTimeLetter);
  // The order matters: the long date may fall back to the short one, and the year and month
  // picture is cut from the long date.
  texts->longDate = LongDatePicture(patterns, texts->shortDate);
  texts->yearMonth = texts->longDate;
  // Takes weekday names as well as day numbers: "dddd dd MMMM yyyy" becomes "MMMM yyyy".
  RemoveElements(texts->yearMonth, [](const PictureToken& t) { return t.letter == u'd'; });
  return texts;
}

// The environment's locale name for LC_TIME, with the C library's precedence.
std::string UserLocaleName() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set, and the next one is tried.
    if (value && *value) return value;
  }
  return "C";
}

// The longest picture of a date taken from a language file.
constexpr size_t kMaxNeutralPicture = 64;

// The C locale names no nation: its "%x" is the American "12/17/26".
bool IsNeutralLocaleName(const std::string& name) {
  // The dot is part of the test, so "C.UTF-8" matches but another name that merely starts with C
  // does not.
  return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

// `lock` guards all the other members. `name` is the locale name `user` was loaded for, and an
// empty neutral picture means that none is set.
struct LocaleCache {
  std::mutex lock;
  std::string name;
  std::shared_ptr<const LocaleTexts> user;
  std::shared_ptr<const LocaleTexts> invariant;
  std::u16string neutralShortDate, neutralLongDate;
};

LocaleCache& Cache() {
  static LocaleCache cache;
  return cache;
}

// Texts of the locale; rebuilt only when the environment names another one
// or the neutral pictures change.
std::shared_ptr<const LocaleTexts> TextsFor(LCID lcid) {
  LocaleCache& cache = Cache();
  // Must run with cache.lock held, because it reads the neutral pictures; both calls come after
  // the guard below. newlocale leaves the process's own locale alone.
  auto load = [&cache](const char* name, bool invariant) {
    locale_t locale = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
    // A locale that is not installed is read as the C locale, and so counts
    // as neutral too.
    const bool neutral = !locale || IsNeutralLocaleName(name);
    if (!locale) locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    if (!locale) return std::shared_ptr<LocaleTexts>();
    std::shared_ptr<LocaleTexts> texts = LoadTexts(locale, invariant);
    freelocale(locale);
    if (neutral && !invariant) {
      // Replaces the C locale's American order where a picture has been set. The year and month
      // picture is derived anew so that it follows the new long date.
      if (!cache.neutralShortDate.empty()) texts->shortDate = ParsePicture(cache.neutralShortDate, IsDateLetter);
      if (!cache.neutralLongDate.empty()) {
        texts->longDate = ParsePicture(cache.neutralLongDate, IsDateLetter);
        texts->yearMonth = texts->longDate;
        RemoveElements(texts->yearMonth, [](const PictureToken& t) { return t.letter == u'd'; });
      }
    }
    return texts;
  };
  std::lock_guard<std::mutex> guard(cache.lock);
  if (lcid == LOCALE_INVARIANT) {
    // Built once and kept: neither the environment nor the neutral pictures affect it.
    if (!cache.invariant) cache.invariant = load("C", true);
    return cache.invariant;
  }
  if (lcid != LOCALE_USER_DEFAULT && lcid != LOCALE_SYSTEM_DEFAULT) return nullptr;
  const std::string name = UserLocaleName();
  // The environment is read on each call, so a changed variable takes effect at the next one.
  // `user` is null at first, after SetNeutralDatePictures and after a failed load, and each of
  // these leads to a new load.
  if (!cache.user || name != cache.name) {
    cache.user = load(name.c_str(), false);
    cache.name = name;
  }
  return cache.user;
}

// `digits` is a minimum width, not a limit: 7 with 2 gives "07", 2026 with 1 gives "2026". The do
// loop makes zero come out as "0" rather than as nothing.
void AppendNumber(std::u16string& out, unsigned value, int digits) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value);
  while (static_cast<int>(text.size()) < digits) text.insert(text.begin(), u'0');
  out += text;
}

// wMonth must be 1 to 12 and wDayOfWeek 0 to 6, as both index the name arrays unchecked.
// GetDateFormatW sees to that before it calls.
std::u16string RenderDate(const Picture& picture, const SYSTEMTIME& date, const LocaleTexts& texts) {
  // Languages that inflect month names use the form that goes with a day
  // number only when the picture has one.
  bool withDay = false;
  // Weekday names do not count as a day number, so "dddd MMMM" still uses the stand-alone month.
  for (const PictureToken& t : picture) withDay |= t.letter == u'd' && t.count <= 2;
  std::u16string out;
  for (const PictureToken& t : picture) {
    const int month = date.wMonth - 1;
    switch (t.letter) {
      case 0: out += t.text; break;
      case u'd':
        if (t.count <= 2) {
          AppendNumber(out, date.wDay, t.count);
        } else {
          out += t.count == 3 ? texts.abDay[date.wDayOfWeek] : texts.day[date.wDayOfWeek];
        }
        break;
      case u'M':
        if (t.count <= 2) {
          AppendNumber(out, date.wMonth, t.count);
        } else if (t.count == 3) {
          out += withDay ? texts.abMonth[month] : texts.abMonthAlone[month];
        } else {
          out += withDay ? texts.month[month] : texts.monthAlone[month];
        }
        break;
      case u'y':
        // For 2007, "yy" gives "07" and "y" gives "7"; three letters or more give the whole year.
        if (t.count <= 2) {
          AppendNumber(out, date.wYear % 100, t.count);
        } else {
          AppendNumber(out, date.wYear, 1);
        }
        break;
      case u'g': out += u"A.D."; break;  // the Gregorian calendar has one era
    }
  }
  return out;
}

std::u16string RenderTime(const Picture& picture, const SYSTEMTIME& time, const LocaleTexts& texts) {
  std::u16string out;
  for (const PictureToken& t : picture) {
    // More than two letters mean the same as two.
    const int count = t.count > 2 ? 2 : t.count;
    const std::u16string& marker = time.wHour < 12 ? texts.am : texts.pm;
    switch (t.letter) {
      case 0: out += t.text; break;
      // Hours 0 and 12 both show as 12, and 13 shows as 1.
      case u'h': AppendNumber(out, time.wHour % 12 == 0 ? 12 : time.wHour % 12, count); break;
      case u'H': AppendNumber(out, time.wHour, count); break;
      case u'm': AppendNumber(out, time.wMinute, count); break;
      case u's': AppendNumber(out, time.wSecond, count); break;
      case u't':
        // A single t shows just the marker's first character. The test for an empty marker has to
        // come before marker[0] is read below.
        if (count == 2 || marker.empty()) {
          out += marker;
        } else {
          // A first character outside the 16-bit range takes two units, and cutting between them
          // would leave half a character.
          const bool pair = marker[0] >= 0xD800 && marker[0] < 0xDC00 && marker.size() > 1;
          out += marker.substr(0, pair ? 2 : 1);
        }
        break;
    }
  }
  return out;
}

// Sizes count UTF-16 units with the terminator: "14:05" needs 6. With size 0 `out` is not touched
// and may be null; a buffer that is too small is left unchanged.
int Deliver(const std::u16string& text, WCHAR* out, int outSize) {
  const int needed = static_cast<int>(text.size()) + 1;
  if (outSize == 0) return needed;
  if (outSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
  out[text.size()] = 0;
  return needed;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// The picture written out again: letters repeated, text quoted where it
// holds a letter or a quote, so that ParsePicture reads back the same.
std::u16string PictureText(const Picture& picture) {
  std::u16string text;
  for (const PictureToken& t : picture) {
    if (t.letter) {
      text.append(static_cast<size_t>(t.count), t.letter);
      continue;
    }
    bool quote = false;
    // Any ASCII letter causes quoting, not just those that are elements, because the reader of the
    // picture may accept date letters, time letters or both: the text "de" is written as 'de'.
    for (char16_t c : t.text) quote |= (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'\'';
    if (!quote) {
      text += t.text;
      continue;
    }
    text += u'\'';
    for (char16_t c : t.text) {
      if (c == u'\'') text += u'\'';
      text += c;
    }
    text += u'\'';
  }
  return text;
}

}  // namespace

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, const WCHAR* format, WCHAR* out,
                   int outSize) {
  if (outSize < 0 || (outSize > 0 && !out)) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD kinds = flags & (DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH);
  // kinds & (kinds - 1) is nonzero when more than one bit is set: for 1 and 2 together, 3 & 2 is
  // 2. A caller's own format cannot be combined with a flag that picks one of the locale's.
  if ((flags & ~(kinds | LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP)) || (kinds & (kinds - 1)) ||
      (format && kinds)) {
    return Fail(ERROR_INVALID_FLAGS);
  }
  const std::shared_ptr<const LocaleTexts> texts = TextsFor(locale);
  if (!texts) return Fail(ERROR_INVALID_PARAMETER);

  SYSTEMTIME day;
  if (date) {
    // Only the date counts; the day of week is worked out, not trusted.
    day = SYSTEMTIME{date->wYear, date->wMonth, 0, date->wDay, 0, 0, 0, 0};
    FILETIME ticks;
    // The round trip does two jobs: the first call rejects impossible dates such as 31 April, and
    // the second fills in the day of week that RenderDate uses as an index.
    if (!SystemTimeToFileTime(&day, &ticks) || !FileTimeToSystemTime(&ticks, &day)) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
  } else {
    GetLocalTime(&day);
  }
  // With no kind given the last branch applies, the short date. `texts` keeps the locale's data
  // alive even if another thread replaces the cached one meanwhile.
  const Picture picture = format                    ? ParsePicture(format, IsDateLetter)
                          : kinds == DATE_LONGDATE  ? texts->longDate
                          : kinds == DATE_YEARMONTH ? texts->yearMonth
                                                    : texts->shortDate;
  return Deliver(RenderDate(picture, day, *texts), out, outSize);
}

int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, const WCHAR* format, WCHAR* out,
                   int outSize) {
  if (outSize < 0 || (outSize > 0 && !out)) return Fail(ERROR_INVALID_PARAMETER);
  if (flags & ~(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT |
                LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP)) {
    return Fail(ERROR_INVALID_FLAGS);
  }
  const std::shared_ptr<const LocaleTexts> texts = TextsFor(locale);
  if (!texts) return Fail(ERROR_INVALID_PARAMETER);

  SYSTEMTIME now;
  if (!time) {
    GetLocalTime(&now);
    time = &now;
  } else if (time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59 || time->wMilliseconds > 999) {
    // Only the time fields are checked; the date fields of the record play no part in the result.
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // A copy, since the flags edit it below and the locale's picture is shared.
  Picture picture = format ? ParsePicture(format, IsTimeLetter) : texts->time;
  const bool noMinutes = flags & TIME_NOMINUTESORSECONDS;
  const bool noSeconds = noMinutes || (flags & TIME_NOSECONDS);
  const bool force24 = flags & TIME_FORCE24HOURFORMAT;
  const bool noMarker = force24 || (flags & TIME_NOTIMEMARKER);
  // The flags apply to a caller's format too: "h:mm tt" without minutes becomes "h tt".
  RemoveElements(picture, [&](const PictureToken& t) {
    return (noMinutes && t.letter == u'm') || (noSeconds && t.letter == u's') ||
           (noMarker && t.letter == u't');
  });
  if (force24) {
    // The letter changes but its count stays, so "h:mm tt" turns into "H:mm" and gives "14:05" in
    // the afternoon and "9:05" in the morning.
    for (PictureToken& t : picture) {
      if (t.letter == u'h') t.letter = u'H';
    }
  }
  return Deliver(RenderTime(picture, *time, *texts), out, outSize);
}

int GetLocaleInfoW(LCID locale, LCTYPE type, WCHAR* out, int outSize) {
  if (outSize < 0 || (outSize > 0 && !out)) return Fail(ERROR_INVALID_PARAMETER);
  // The locale is checked before the type, so if both are unsupported the error is
  // ERROR_INVALID_PARAMETER.
  const std::shared_ptr<const LocaleTexts> texts = TextsFor(locale);
  if (!texts) return Fail(ERROR_INVALID_PARAMETER);
  switch (type) {
    case LOCALE_SSHORTDATE: return Deliver(PictureText(texts->shortDate), out, outSize);
    case LOCALE_SLONGDATE: return Deliver(PictureText(texts->longDate), out, outSize);
    case LOCALE_STIMEFORMAT: return Deliver(PictureText(texts->time), out, outSize);
    default: return Fail(ERROR_INVALID_FLAGS);
  }
}

// Each picture is judged separately; one that is not usable is stored as empty, which brings back
// the C locale's own picture.
void SetNeutralDatePictures(std::u16string_view shortDate, std::u16string_view longDate) {
  LocaleCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  // A picture without a day, month or year would drop a part of every date;
  // one longer than a date needs would not fit the texts that show it.
  auto usable = [](std::u16string_view picture) {
    if (picture.size() > kMaxNeutralPicture) return false;
    const Picture parsed = ParsePicture(picture, IsDateLetter);
    return HasLetter(parsed, u'd') && HasLetter(parsed, u'M') && HasLetter(parsed, u'y');
  };
  cache.neutralShortDate = usable(shortDate) ? std::u16string(shortDate) : std::u16string();
  cache.neutralLongDate = usable(longDate) ? std::u16string(longDate) : std::u16string();
  // The next TextsFor call loads the locale again with the new pictures. Formatting already under
  // way holds its own reference and finishes with the old ones.
  cache.user.reset();
}

std::vector<CDateTimePictureElement> SplitDateTimePicture(std::u16string_view picture) {
  std::vector<CDateTimePictureElement> elements;
  // Date and time letters are recognised together here, so "dd.MM. HH:mm" splits into both kinds
  // of element, whereas the two formatters each treat the other's letters as text.
  for (const PictureToken& t : ParsePicture(picture, [](char16_t c) { return IsDateLetter(c) || IsTimeLetter(c); }))
    elements.push_back({t.letter, t.count, t.text});
  return elements;
}
