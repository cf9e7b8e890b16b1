/*
 * Percent-encodes text for a web address and decodes such text to raw bytes.
 */
#include "engine/base/URLEncoder.h"

#include <string>

#include "util/CharSet.h"

KString CURLEncoder::EncodeVariable(const TCHAR* text) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string bytes(CImmutableANSIString(text ? text : _T(""), CP_UTF8));
  std::u16string encoded;
  encoded.reserve(bytes.size() * 3);
  // Unsigned, so that bytes from 0x80 up give a valid index into kHex: é is C3 A9 in UTF-8 and
  // becomes "%C3%A9".
  for (unsigned char c : bytes) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded += static_cast<char16_t>(c);
    } else {
      encoded += u'%';
      encoded += static_cast<char16_t>(kHex[c >> 4]);
      encoded += static_cast<char16_t>(kHex[c & 15]);
    }
  }
  return KString(encoded.c_str());
}

// On FALSE the output holds what was decoded before the bad '%'. A '+' stays a '+', and the two
// strings must be different objects because the output is cleared first.
BOOL CURLEncoder::DecodeBytes(const std::string& text, std::string& bytes) {
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  bytes.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    const int high = i + 2 < text.size() ? digit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? digit(text[i + 2]) : -1;
    if (high < 0 || low < 0) return FALSE;
    // "%41" gives 4 * 16 + 1 = 65, the letter A.
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return TRUE;
}
