#include "util/SpecialCharText.h"

#include <array>

#include "platform/win32/CodePage.h"

namespace {

// Entry b: the byte b converted on its own from the ANSI code page.
const std::array<WCHAR, 256>& CodePointTable() {
  static const std::array<WCHAR, 256> table = [] {
    std::array<WCHAR, 256> t{};
    for (int b = 1; b < 256; ++b) {
      char byte = static_cast<char>(b);
      WCHAR unit = 0;
      if (MultiByteToWideChar(CP_ACP, 0, &byte, 1, &unit, 1) == 1) t[b] = unit;
    }
    return t;
  }();
  return table;
}

// For each unit, the first byte whose entry it is, or -1.
const std::array<short, 65536>& ByteTable() {
  static const std::array<short, 65536> bytes = [] {
    std::array<short, 65536> r;
    r.fill(-1);
    const auto& table = CodePointTable();
    for (int b = 255; b >= 1; --b) r[table[b]] = static_cast<short>(b);
    return r;
  }();
  return bytes;
}

bool IsDigitLetter(char c) { return c >= 'A' && c <= 'P'; }

}  // namespace

void DecodeSpecialCharText(const char* text, WCHAR* output) {
  const auto& table = CodePointTable();
  const char* p = text;
  while (*p) {
    // The checks stop at the terminator, so nothing past it is read.
    if (p[0] == '^' && IsDigitLetter(p[1]) && IsDigitLetter(p[2]) && IsDigitLetter(p[3]) && IsDigitLetter(p[4])) {
      *output++ = static_cast<WCHAR>((p[1] - 'A') | (p[2] - 'A') << 4 | (p[3] - 'A') << 8 | (p[4] - 'A') << 12);
      p += 5;
    } else {
      *output++ = table[static_cast<unsigned char>(*p++)];
    }
  }
  *output = 0;
}

void EncodeSpecialCharText(const WCHAR* text, char* output) {
  const auto& bytes = ByteTable();
  for (; *text; ++text) {
    short byte = bytes[*text];
    if (byte >= 0) {
      *output++ = static_cast<char>(byte);
      continue;
    }
    *output++ = '^';
    for (int k = 0; k < 4; ++k) *output++ = static_cast<char>('A' + ((*text >> (4 * k)) & 0xF));
  }
  *output = 0;
}
