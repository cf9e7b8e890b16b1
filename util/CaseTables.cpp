#include "util/CaseTables.h"

#include <clocale>
#include <cstring>
#include <cwctype>
#include <langinfo.h>
#include <mutex>

#include "platform/win32/CodePage.h"

namespace {

struct Tables {
  WCHAR upper[65536];
  WCHAR lower[65536];
  unsigned char ansiUpper[256];
  unsigned char ansiLower[256];
};

// Built once from the C runtime under the user's locale. The case rules of a
// text are those of Unicode whatever the user's language, so a locale without
// a Unicode character type (the plain C locale) takes C.UTF-8's.
const Tables& GetTables() {
  static Tables* tables;
  static std::once_flag once;
  std::call_once(once, [] {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    tables = new Tables;  // lives for the whole process
    for (unsigned i = 0; i < 65536; ++i) {
      bool surrogate = i >= 0xD800 && i <= 0xDFFF;
      wint_t up = surrogate ? i : std::towupper(i);
      wint_t low = surrogate ? i : std::towlower(i);
      // A unit whose other case lies outside the 16-bit range keeps itself.
      tables->upper[i] = static_cast<WCHAR>(up <= 0xFFFF ? up : i);
      tables->lower[i] = static_cast<WCHAR>(low <= 0xFFFF ? low : i);
    }
    for (unsigned i = 0; i < 256; ++i) {
      // Bytes of the ANSI code page (UTF-8): only the single-byte characters have a case.
      tables->ansiUpper[i] = static_cast<unsigned char>(i < 0x80 ? std::toupper(static_cast<int>(i)) : i);
      tables->ansiLower[i] = static_cast<unsigned char>(i < 0x80 ? std::tolower(static_cast<int>(i)) : i);
    }
  });
  return *tables;
}

template <class Unit, class Table>
int Compare(const Unit* a, const Unit* b, const Table* upper) {
  if (!a) a = reinterpret_cast<const Unit*>(u"");
  if (!b) b = reinterpret_cast<const Unit*>(u"");
  using U = std::make_unsigned_t<Unit>;
  for (;; ++a, ++b) {
    unsigned x = upper[static_cast<U>(*a)];
    unsigned y = upper[static_cast<U>(*b)];
    if (x < y) return -1;
    if (x > y) return 1;
    if (!*a) return 0;
  }
}

template <class Unit, class Table>
int CompareLen(const Unit* a, const Unit* b, unsigned n, const Table* upper) {
  if (n == 0) return 0;
  if (!a) a = reinterpret_cast<const Unit*>(u"");
  if (!b) b = reinterpret_cast<const Unit*>(u"");
  using U = std::make_unsigned_t<Unit>;
  int x = 0, y = 0;
  for (unsigned i = 0; i < n; ++i) {
    x = upper[static_cast<U>(a[i])];
    y = upper[static_cast<U>(b[i])];
    if (x != y || !a[i]) break;
  }
  return x - y;
}

}  // namespace

const WCHAR* GetCaseTable(int upper) { return upper ? GetTables().upper : GetTables().lower; }

const unsigned char* GetAnsiCaseTable(int upper) { return upper ? GetTables().ansiUpper : GetTables().ansiLower; }

int CompareStringsNoCase(const WCHAR* a, const WCHAR* b) { return Compare(a, b, GetCaseTable(1)); }

int CompareStringsNoCase(const char* a, const char* b) { return Compare(a, b, GetAnsiCaseTable(1)); }

int CompareStringsNoCaseLen(const WCHAR* a, const WCHAR* b, unsigned n) {
  return CompareLen(a, b, n, GetCaseTable(1));
}

int CompareStringsNoCaseLen(const char* a, const char* b, unsigned n) {
  return CompareLen(a, b, n, GetAnsiCaseTable(1));
}

void MapCase(WCHAR* text, int length, BOOL upper) {
  const WCHAR* table = GetCaseTable(upper);
  for (int i = 0; i < length; ++i) text[i] = table[text[i]];
}

void MapCase(char* text, int length, BOOL upper) {
  const WCHAR* table = GetCaseTable(upper);
  for (int i = 0; i < length;) {
    auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      text[i] = static_cast<char>(table[lead]);
      ++i;
      continue;
    }
    int n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (n > 1 && i + n <= length) {
      std::string_view piece(text + i, static_cast<size_t>(n));
      std::u16string wide = Utf8ToUtf16(piece);
      // Only a valid sequence of one BMP character is mapped; it must keep its length.
      if (wide.size() == 1 && Utf16ToUtf8(wide) == piece) {
        std::string mapped = Utf16ToUtf8(std::u16string(1, table[wide[0]]));
        if (mapped.size() == static_cast<size_t>(n)) std::memcpy(text + i, mapped.data(), mapped.size());
        i += n;
        continue;
      }
    }
    ++i;
  }
}
