/*
 * Maps named privileges to sets of Linux capabilities and switches them through capget and capset.
 * A caller opens a token, looks a name up to get a LUID, and passes both to AdjustTokenPrivileges,
 * which turns the LUID back into an index of kPrivileges. The token holds no state of its own: it
 * only proves that the handle is of the right kind, while the capability sets live in the kernel.
 */
#include "platform/win32/Privilege.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/win32/CodePage.h"

namespace {

struct PrivilegeInfo {
  const char* name;
  uint64_t capabilities;
};

constexpr uint64_t Cap(int n) { return uint64_t(1) << n; }

const PrivilegeInfo kPrivileges[] = {
    {"SeBackupPrivilege", Cap(CAP_DAC_READ_SEARCH)},
    {"SeRestorePrivilege", Cap(CAP_DAC_OVERRIDE) | Cap(CAP_CHOWN) | Cap(CAP_FOWNER)},
    {"SeTakeOwnershipPrivilege", Cap(CAP_CHOWN)},
    {"SeSecurityPrivilege", Cap(CAP_FOWNER)},
    {"SeShutdownPrivilege", Cap(CAP_SYS_BOOT)},
    {"SeDebugPrivilege", Cap(CAP_SYS_PTRACE)},
    {"SeSystemtimePrivilege", Cap(CAP_SYS_TIME)},
};
// Privilege values are indexes into the table above, offset so that 0 stays "none".
constexpr DWORD kLuidBase = 100;

class TokenObject final : public KernelObject {
 public:
  // A token has nothing to wait for, so a wait ends at once.
  DWORD Wait(DWORD) override { return WAIT_OBJECT_0; }
};

bool ReadCapabilities(__user_cap_data_struct data[2]) {
  // Version 3 of the interface splits each 64-bit set over two structures, hence the array of two.
  // The 0 names the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, data) == 0;
}

bool WriteCapabilities(__user_cap_data_struct data[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &header, data) == 0;
}

// Capabilities 0 to 31 come from the first structure, those from 32 up from the second.
uint64_t Join(uint32_t low, uint32_t high) { return (uint64_t(high) << 32) | low; }

}  // namespace

bool IsProcessElevated() { return geteuid() == 0; }

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
  if (!token || (process && process != INVALID_HANDLE_VALUE)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *token = HandleFromObject(new TokenObject);
  return TRUE;
}

BOOL LookupPrivilegeValueA(const char* system, const char* name, LUID* luid) {
  if (system && *system) {
    SetLastError(ERROR_NOT_SUPPORTED);  // other computers' privileges are not looked up
    return FALSE;
  }
  if (!name || !luid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (size_t i = 0; i < sizeof kPrivileges / sizeof kPrivileges[0]; ++i) {
    if (strcasecmp(kPrivileges[i].name, name) == 0) {
      // SeTakeOwnershipPrivilege is entry 2 of the table, so its LowPart is 102. Reordering the
      // table changes these values.
      luid->LowPart = kLuidBase + static_cast<DWORD>(i);
      luid->HighPart = 0;
      return TRUE;
    }
  }
  SetLastError(ERROR_NO_SUCH_PRIVILEGE);
  return FALSE;
}

BOOL LookupPrivilegeValueW(const WCHAR* system, const WCHAR* name, LUID* luid) {
  std::string narrowSystem = system ? Utf16ToUtf8(system) : std::string();
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return LookupPrivilegeValueA(system ? narrowSystem.c_str() : nullptr, Utf16ToUtf8(name).c_str(), luid);
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, const TOKEN_PRIVILEGES* newState, DWORD,
                           PTOKEN_PRIVILEGES, LPDWORD returnLength) {
  if (!dynamic_cast<TokenObject*>(ObjectFromHandle(token))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (returnLength) *returnLength = 0;
  __user_cap_data_struct data[2];
  if (!ReadCapabilities(data)) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  uint64_t effective = Join(data[0].effective, data[1].effective);
  uint64_t permitted = Join(data[0].permitted, data[1].permitted);
  uint64_t wanted = effective;
  bool allAssigned = true;
  if (disableAll) {
    // The whole effective set is cleared and newState is not read. The permitted set stays, so a
    // later call can raise capabilities again.
    wanted = 0;
  } else {
    if (!newState) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
      // The subtraction is unsigned: a LowPart of 99 wraps to 0xFFFFFFFF, so the single comparison
      // below refuses values under the base as well as those past the table.
      DWORD index = newState->Privileges[i].Luid.LowPart - kLuidBase;
      if (index >= sizeof kPrivileges / sizeof kPrivileges[0] || newState->Privileges[i].Luid.HighPart) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        // Nothing has been written yet, so one unknown LUID leaves the capabilities as they were.
        return FALSE;
      }
      uint64_t caps = kPrivileges[index].capabilities;
      if (newState->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) {
        // What is permitted is still raised: with CAP_CHOWN alone permitted, SeRestorePrivilege
        // raises that one and the call ends with ERROR_NOT_ALL_ASSIGNED.
        if ((permitted & caps) != caps) allAssigned = false;
        wanted |= caps & permitted;
      } else {
        wanted &= ~caps;
      }
    }
  }
  if (wanted != effective) {
    // Only the effective halves are replaced; the permitted and inheritable sets go back as they
    // were read.
    data[0].effective = static_cast<uint32_t>(wanted);
    data[1].effective = static_cast<uint32_t>(wanted >> 32);
    if (!WriteCapabilities(data)) {
      SetLastError(Win32ErrorFromErrno(errno));
      return FALSE;
    }
  }
  SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}
