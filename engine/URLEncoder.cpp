/*
 * Percent-encodes a text byte by byte over its UTF-8 form, with a null text treated as empty.
 */
#include "engine/URLEncoder.h"

#include <string>

#include "util/CharSet.h"

KString CURLEncoder::EncodeVariable(const TCHAR* text) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string bytes(CImmutableANSIString(text ? text : _T(""), CP_UTF8));
  std::u16string encoded;
  // Three characters per byte is the longest result possible.
  encoded.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded += static_cast<char16_t>(c);
    } else {
      encoded += u'%';
      // High four bits first: "é" is the bytes C3 A9 and becomes "%C3%A9".
      encoded += static_cast<char16_t>(kHex[c >> 4]);
      encoded += static_cast<char16_t>(kHex[c & 15]);
    }
  }
  return KString(encoded.c_str());
}
