/*
 * Splits a folder's directory name into its levels and turns a level into readable UTF-8. Callers
 * split first and decode a single level afterwards, because decoding can produce points that do
 * not separate anything. Both functions work on strings alone and never touch the disk.
 */
#include "platform/mapi/MaildirName.h"

#include "platform/win32/CodePage.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The alphabet of modified UTF-7, where "," stands for 63 in place of the usual "/".
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == ',') return 63;
  return -1;
}

// The UTF-16 text of a modified base64 run; false when it is malformed.
bool DecodeShifted(const std::string& run, std::u16string& out) {
  uint32_t bits = 0;
  int count = 0;
  for (char c : run) {
    int digit = Base64Digit(c);
    if (digit < 0) return false;
    bits = (bits << 6) | static_cast<uint32_t>(digit);
    count += 6;
    // For "APw" the digits 0, 15 and 48 make 18 bits with the value 1008; the upper 16 give 0xFC,
    // and the 2 left over are zero, as the return below demands.
    if (count >= 16) {
      count -= 16;
      out += static_cast<char16_t>((bits >> count) & 0xFFFF);
    }
  }
  return (bits & ((1u << count) - 1)) == 0;
}

}  // namespace

std::string DecodeMaildirLevel(const std::string& level) {
  // List escapes first: they stand for bytes of the stored name.
  std::string raw;
  for (size_t i = 0; i < level.size(); ++i) {
    if (level[i] == '\\' && i + 2 < level.size() && HexDigit(level[i + 1]) >= 0 && HexDigit(level[i + 2]) >= 0) {
      raw += static_cast<char>(HexDigit(level[i + 1]) * 16 + HexDigit(level[i + 2]));
      i += 2;
    } else {
      raw += level[i];
    }
  }
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      text += raw[i];
      continue;
    }
    size_t end = raw.find('-', i + 1);
    if (end == std::string::npos) {
      text += raw.substr(i);
      break;
    }
    std::u16string units;
    // An empty run, "&-", stands for the ampersand itself.
    if (end == i + 1) text += '&';
    else if (DecodeShifted(raw.substr(i + 1, end - i - 1), units)) text += Utf16ToUtf8(units);
    else text += raw.substr(i, end - i + 1);
    i = end;
  }
  return text;
}

std::vector<std::string> SplitMaildirFolder(const std::string& directory) {
  std::vector<std::string> levels;
  if (directory.size() < 2 || directory[0] != '.') return levels;
  size_t start = 1;
  for (;;) {
    size_t dot = directory.find('.', start);
    std::string level = directory.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // A doubled or trailing point, as in ".A..B" or ".A.", discards the levels already found.
    if (level.empty()) return {};
    levels.push_back(level);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return levels;
}
