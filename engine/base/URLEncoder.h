#pragma once
// CURLEncoder: a text made safe to stand as one value of a web address
// ("...?user=<value>"): its UTF-8 bytes, every byte other than the
// unreserved characters A-Z a-z 0-9 - . _ ~ written as %XX.
#include <string>

#include "util/KString.h"

class CURLEncoder {
 public:
  static KString EncodeVariable(const TCHAR* text);
  // Bytes with every "%XX" turned back into the byte it stands for; FALSE
  // for a '%' not followed by two hexadecimal digits.
  static BOOL DecodeBytes(const std::string& text, std::string& bytes);
};
