#pragma once
// A registry key with everything below it as lines of text, for tests that
// compare a key before and after: "path|name|type|bytes" per value and the
// path per subkey, in enumeration order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/Registry.h"
#include "util/CharSet.h"

inline void DumpRegistryKey(HKEY key, const std::u16string& path, std::vector<std::string>& out) {
  auto utf8 = [](const std::u16string& text) { return std::string(CImmutableANSIString(text.c_str(), CP_UTF8)); };
  for (DWORD i = 0;; ++i) {
    TCHAR name[512];
    BYTE data[4096];
    DWORD nameSize = 512, dataSize = sizeof data, type = 0;
    if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
    std::string line = utf8(path) + "|" + utf8(std::u16string(name, nameSize)) + "|" + std::to_string(type) + "|";
    for (DWORD b = 0; b < dataSize; ++b) line += std::to_string(data[b]) + ",";
    out.push_back(line);
  }
  for (DWORD i = 0;; ++i) {
    TCHAR name[512];
    DWORD nameSize = 512;
    if (RegEnumKeyExW(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::u16string sub = path + u"\\" + std::u16string(name, nameSize);
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key, std::u16string(name, nameSize).c_str(), 0, KEY_READ, &handle));
    out.push_back(utf8(sub));
    DumpRegistryKey(handle, sub, out);
    RegCloseKey(handle);
  }
}

// The dump of a key given by root and path; empty when it is not there.
inline std::vector<std::string> DumpRegistryKey(HKEY root, const char16_t* path) {
  std::vector<std::string> out;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  DumpRegistryKey(key, u"", out);
  RegCloseKey(key);
  return out;
}
