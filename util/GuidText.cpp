/*
 * Turns GUIDs into text and back and makes new ones. GUIDToString and StringToGUID use the same
 * layout, so the text of one can be read by the other; reading accepts both letter cases.
 * GenerateGUIDString asks the system for a GUID and builds a text of the same shape itself when
 * that fails.
 */
#include "util/GuidText.h"

#include <cstdlib>
#include <ctime>

#include "platform/win32/Guid.h"

KString GUIDToString(const GUID& g) {
  KString text;
  text.Format(_T("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"), g.Data1, g.Data2, g.Data3, g.Data4[0],
              g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

namespace {

int HexValue(TCHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[at]; false when one is not a digit.
bool ReadHex(const TCHAR* text, int at, int digits, uint32_t& value) {
  // "1F" gives 1, then 1 * 16 + 15 = 31. Eight digits just fill the 32 bits. The caller must make
  // sure that the text reaches to at + digits, as StringToGUID does with its length check.
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int v = HexValue(text[at + i]);
    if (v < 0) return false;
    value = value << 4 | static_cast<uint32_t>(v);
  }
  return true;
}

}  // namespace

int StringToGUID(const TCHAR* text, GUID* out) {
  if (!text || !out || KStrLen(text) != 36) return 0;
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return 0;
  GUID g{};
  uint32_t v;
  if (!ReadHex(text, 0, 8, v)) return 0;
  g.Data1 = v;
  if (!ReadHex(text, 9, 4, v)) return 0;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 14, 4, v)) return 0;
  g.Data3 = static_cast<uint16_t>(v);
  // Where the digit pairs of Data4 start; the step from 21 to 24 passes the dash at 23.
  static const int kBytes[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytes[i], 2, v)) return 0;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  *out = g;
  return 1;
}

KString GenerateGUIDString() {
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  GUID g;
  KString text;
  if (CoCreateGuid(&g) == 0) {
    text = GUIDToString(g);
    text.MakeLower();
  }
  if (text.IsEmpty()) {
    // No random source: a time-seeded identifier of the same shape.
    std::srand(static_cast<unsigned>(now));
    unsigned r[6];
    for (unsigned& x : r) x = static_cast<unsigned>(std::rand());
    text.Format(_T("%08x%08x%08x%08x"), static_cast<uint32_t>(now), r[4] * r[5], r[2] * r[3], r[0] * r[1]);
    // The positions are those in the finished text, so the dashes must go in from left to right:
    // each one shifts the digits behind it. 32 digits and 4 dashes make 36 characters.
    text.Insert(8, TCHAR('-'));
    text.Insert(13, TCHAR('-'));
    text.Insert(18, TCHAR('-'));
    text.Insert(23, TCHAR('-'));
  }
  return text;
}
