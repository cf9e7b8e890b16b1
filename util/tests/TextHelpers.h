#pragma once
// Texts as UTF-8, so that the tests of both builds compare and print alike.

#include <string>
#include <vector>

#include "platform/win32/CodePage.h"
#include "util/KString.h"
#include "util/KStringArray.h"

namespace testtext {

inline std::string U8(const TCHAR* text) {
#ifdef UNICODE
  return Utf16ToUtf8(text);
#else
  return text;
#endif
}

inline KString K(const std::string& utf8) {
#ifdef UNICODE
  std::u16string wide = Utf8ToUtf16(utf8);
  KString s;
  s.AssignCopy(static_cast<int>(wide.size()), wide.data());
  return s;
#else
  return KString(utf8.c_str());
#endif
}

inline std::vector<std::string> Items(const KStringArray& array) {
  std::vector<std::string> items;
  for (int i = 0; i < array.GetSize(); ++i) items.push_back(U8(array[i]));
  return items;
}

}  // namespace testtext
