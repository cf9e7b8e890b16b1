/*
 * Converts between UTF-8 bytes and KString, transcoding in the UNICODE build and copying the bytes
 * unchanged in the other.
 */
#include "util/NativeText.h"

#include <algorithm>

#include "platform/win32/CodePage.h"

std::string NativeText(const TCHAR* text) {
  if (!text) return std::string();
#ifdef UNICODE
  return Utf16ToUtf8(std::u16string_view(text));
#else
  return std::string(text);
#endif
}

KString FromNativeText(std::string_view text) {
  // Without a NUL, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  KString result;
  TCHAR* out = result.GetBuffer(static_cast<int>(text.size()));
#ifdef UNICODE
  // UTF-16 never needs more units than UTF-8 has bytes.
  result.ReleaseBuffer(static_cast<int>(Utf8ToUtf16(text, out)));
#else
  std::copy(text.begin(), text.end(), out);
  result.ReleaseBuffer(static_cast<int>(text.size()));
#endif
  return result;
}

// Building a string_view from a null pointer is undefined, hence the test.
KString FromNativeText(const char* text) { return FromNativeText(text ? std::string_view(text) : std::string_view()); }
