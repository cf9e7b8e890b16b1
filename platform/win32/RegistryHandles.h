#pragma once
// Inside the registry calls: what a key handle stands for, shared by the
// UTF-16 and the ANSI entry points.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Registry.h"
#include "platform/win32/RegistryStore.h"

struct RegistryKeyRef {
  RegistryStore* store = nullptr;  // this thread's connection to the key's root
  int64_t id = 0;
  REGSAM access = 0;
};

// ERROR_INVALID_HANDLE for a handle that is neither a root nor open.
LONG ResolveRegistryKey(HKEY key, RegistryKeyRef& ref);

// Splits a subkey path at its backslashes. A trailing backslash is allowed;
// a leading one or an empty name in between is ERROR_BAD_PATHNAME, and with
// `forCreate` a name longer than 255 characters is ERROR_INVALID_PARAMETER.
LONG SplitRegistryPath(std::u16string_view path, bool forCreate, std::vector<std::u16string>& names);

// RegOpenKeyEx, or with `create` RegCreateKeyEx, with names in UTF-16.
LONG RegistryOpen(HKEY key, std::u16string_view subKey, bool create, std::u16string_view keyClass, REGSAM desired,
                  PHKEY result, LPDWORD disposition);
// RegDeleteKey, or with `tree` RegDeleteTree, with names in UTF-16.
LONG RegistryDeleteKey(HKEY key, std::u16string_view subKey, bool tree);
LONG CloseRegistryKey(HKEY key);
// RegLoadAppKey: the root key of the registry database at `path` (absolute),
// made when missing as a root of the current user's is (0600 in a 0700
// folder).
LONG RegistryLoadFile(const std::string& path, REGSAM desired, PHKEY result);

// Hands a name out the Win32 way: ERROR_MORE_DATA when it does not fit with
// its terminator, else its length without terminator in *size.
template <class Char>
LONG CopyRegistryName(const std::basic_string<Char>& text, Char* buffer, LPDWORD size) {
  if (text.size() + 1 > *size) return ERROR_MORE_DATA;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, buffer);
  *size = static_cast<DWORD>(text.size());
  return ERROR_SUCCESS;
}

// Hands value bytes out the Win32 way: the size only when there is no
// buffer, ERROR_MORE_DATA with the size needed when the buffer is too small.
LONG CopyRegistryData(const std::string& bytes, LPBYTE data, LPDWORD size);

inline void SetRegistryFileTime(FILETIME* time, int64_t ticks) {
  if (!time) return;
  time->dwLowDateTime = static_cast<DWORD>(ticks);
  time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

inline bool IsRegistryStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}
