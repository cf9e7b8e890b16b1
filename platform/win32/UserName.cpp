/*
 * Looks up the effective user's name as narrow text, then copies it, or its UTF-16 conversion,
 * into the caller's buffer. Capacity is checked before any character is written, so a short buffer
 * keeps its contents.
 */
#include "platform/win32/UserName.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/CodePage.h"

namespace {

std::string EffectiveUserName() {
  // The strings in entry point into scratch, so it has to live until the name is copied into the
  // returned string.
  std::vector<char> scratch(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  const char* env = getenv("USER");
  if (env && *env) return env;
  return std::to_string(geteuid());
}

}  // namespace

BOOL GetUserNameA(char* buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name = EffectiveUserName();
  if (!buffer || name.size() + 1 > *size) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size() + 1);
  return TRUE;
}

BOOL GetUserNameW(WCHAR* buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Converted before measuring, because *size counts UTF-16 units here, not UTF-8 bytes.
  std::u16string name = Utf8ToUtf16(EffectiveUserName());
  if (!buffer || name.size() + 1 > *size) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  *size = static_cast<DWORD>(name.size() + 1);
  return TRUE;
}
