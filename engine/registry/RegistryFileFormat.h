#pragma once
// CRegistryFileFormat: the lines of a saved registry file (the format is
// described with CRegistryFile), written and read one at a time.
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/WinTypes.h"

class CRegistryFileFormat {
 public:
  // "[HKEY_...\name\name]", with " whole" for a key saved whole.
  static void AppendKeyLine(std::string& out, const std::vector<std::u16string>& names, bool whole);
  // "\"name\"=type:data" ("@=" for the default value): the typed form when it
  // gives the data back byte for byte, else the raw one.
  static void AppendValueLine(std::string& out, const std::u16string& name, DWORD type, const std::string& data);

  // Reading; each gives null for a good line, else what is wrong with it.
  // A key line begins with '['.
  static const char16_t* ParseKeyLine(std::string_view line, std::vector<std::u16string>& names, bool& whole);
  static const char16_t* ParseValueLine(std::string_view line, std::u16string& name, DWORD& type, std::string& data);

  // For users: a name with control characters and lone surrogates shown as
  // '?', and a value's data (texts quoted, numbers in hex and decimal, other
  // data as hex bytes of which at most `shownBytes` are shown).
  static std::string DisplayName(const std::u16string& name);
  static std::string DisplayData(DWORD type, const std::string& data, size_t shownBytes);
};
