#pragma once
// Texts as UTF-8 in tests of either build, so that both compare and print
// alike, and printers that make a failing comparison of KString or CString
// show both texts.

#include <ostream>
#include <string>
#include <vector>

#include "platform/win32/CodePage.h"
#include "util/KString.h"
#include "util/KStringArray.h"

namespace ov::test {

inline std::string ToUtf8(const TCHAR* text) {
  if (!text) return {};
#ifdef UNICODE
  return Utf16ToUtf8(text);
#else
  return text;
#endif
}
inline std::string ToUtf8(const KString& text) { return ToUtf8(static_cast<const TCHAR*>(text)); }

// A KString of the build's own width holding the UTF-8 text (embedded NULs
// kept).
inline KString FromUtf8(const std::string& utf8) {
  KString s;
#ifdef UNICODE
  std::u16string wide = Utf8ToUtf16(utf8);
  s.AssignCopy(static_cast<int>(wide.size()), wide.data());
#else
  s.AssignCopy(static_cast<int>(utf8.size()), utf8.data());
#endif
  return s;
}

inline std::vector<std::string> Items(const KStringArray& array) {
  std::vector<std::string> items;
  for (int i = 0; i < array.GetSize(); ++i) items.push_back(ToUtf8(array[i]));
  return items;
}

// The bytes of a registry string value: UTF-16LE with its final NUL.
inline std::string RegistrySz(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
}

}  // namespace ov::test

// Found by the test framework through argument-dependent lookup.
inline void PrintTo(const KString& text, std::ostream* out) { *out << '"' << ov::test::ToUtf8(text) << '"'; }
