#include "platform/win32/RegistryNames.h"

#include <locale.h>
#include <wctype.h>

#include "platform/win32/CodePage.h"

namespace {

locale_t CaseLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::string RegistryFoldName(std::u16string_view name) {
  std::u16string upper(name);
  locale_t locale = CaseLocale();
  for (char16_t& c : upper) {
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    } else if (locale != static_cast<locale_t>(nullptr) && (c < 0xD800 || c > 0xDFFF)) {
      wint_t u = towupper_l(c, locale);
      if (u <= 0xFFFF && (u < 0xD800 || u > 0xDFFF)) c = static_cast<char16_t>(u);
    }
  }
  return Utf16ToUtf8(upper);
}

// Names keep lone surrogates: Utf16ToUtf8 writes them in their three-byte
// form, and this reads that form back (other text goes through CodePage).
std::u16string RegistryNameFromText(const unsigned char* text, int bytes) {
  std::u16string out;
  int start = 0;
  for (int i = 0; i + 2 < bytes; ++i) {
    if (text[i] == 0xED && text[i + 1] >= 0xA0 && text[i + 1] <= 0xBF && (text[i + 2] & 0xC0) == 0x80) {
      out += Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(text) + start, i - start));
      out += static_cast<char16_t>(0xD000 | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F));
      i += 2;
      start = i + 1;
    }
  }
  out += Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(text) + start, bytes - start));
  return out;
}

// Length in UTF-16 units of UTF-8 text: one per lead byte, two for the lead
// bytes of four-byte forms.
DWORD RegistryNameLength(const unsigned char* text, int bytes) {
  DWORD n = 0;
  for (int i = 0; i < bytes; ++i) {
    if ((text[i] & 0xC0) != 0x80) ++n;
    if (text[i] >= 0xF0) ++n;
  }
  return n;
}
