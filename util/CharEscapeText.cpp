#include "util/CharEscapeText.h"

#include <array>
#include <cstring>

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

namespace {

void AppendEscape(std::string& out, unsigned unit) {
  out += '^';
  for (int k = 0; k < 4; ++k) out += static_cast<char>('A' + ((unit >> (4 * k)) & 0xF));
}

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes), 0 when there is none.
size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
  unsigned char c = p[0];
  size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  if (!length || length > left) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  // Overlong three- and four-byte forms and values past U+10FFFF.
  if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return 0;
  return length;
}

}  // namespace

std::string EncodeSpecialCharAscii(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t unit : Utf8ToUtf16(text)) {
    if (unit >= 0x20 && unit < 0x7F && unit != '^') out += static_cast<char>(unit);
    else AppendEscape(out, unit);
  }
  return out;
}

std::string EncodeSpecialCharFileName(const char* name) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(name ? name : "");
  size_t left = strlen(reinterpret_cast<const char*>(p));
  if (!left) AppendEscape(out, 0);
  bool first = true;
  while (left) {
    unsigned char c = *p;
    size_t length = 1;
    if (c >= 0x80) {
      length = Utf8SequenceLength(p, left);
      if (length) {
        out.append(reinterpret_cast<const char*>(p), length);
      } else {
        AppendEscape(out, c);
        length = 1;
      }
    } else if (c < 0x20 || c == 0x7F || c == '/' || c == '^' || (first && c == '.')) {
      AppendEscape(out, c);
    } else {
      out += static_cast<char>(c);
    }
    p += length;
    left -= length;
    first = false;
  }
  return out;
}

std::string DecodeSpecialCharFileName(const char* fileName) {
  std::string out;
  for (const char* p = fileName ? fileName : ""; *p;) {
    if (p[0] == '^' && IsDigitLetter(p[1]) && IsDigitLetter(p[2]) && IsDigitLetter(p[3]) && IsDigitLetter(p[4])) {
      unsigned unit = (p[1] - 'A') | (p[2] - 'A') << 4 | (p[3] - 'A') << 8 | (p[4] - 'A') << 12;
      if (unit) AppendUtf8(out, unit);
      p += 5;
    } else {
      out += *p++;
    }
  }
  return out;
}
