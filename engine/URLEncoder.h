#pragma once
// CURLEncoder: a text made safe to stand as one value of a web address
// ("...?user=<value>"): its UTF-8 bytes, every byte other than the
// unreserved characters A-Z a-z 0-9 - . _ ~ written as %XX.
#include "util/KString.h"

class CURLEncoder {
 public:
  static KString EncodeVariable(const TCHAR* text);
};
