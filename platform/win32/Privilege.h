#pragma once
// Privileges as Linux capabilities. A privilege is "held" when the process
// has its capabilities permitted; enabling one raises them into the effective
// set. Process tokens are the process's own: OpenProcessToken accepts the
// current process's pseudo-handle (HANDLE)-1, which GetCurrentProcess gives,
// or null for the same.
//   SeBackupPrivilege         CAP_DAC_READ_SEARCH
//   SeRestorePrivilege        CAP_DAC_OVERRIDE, CAP_CHOWN, CAP_FOWNER
//   SeTakeOwnershipPrivilege  CAP_CHOWN
//   SeSecurityPrivilege       CAP_FOWNER
//   SeShutdownPrivilege       CAP_SYS_BOOT
//   SeDebugPrivilege          CAP_SYS_PTRACE
//   SeSystemtimePrivilege     CAP_SYS_TIME

#include "platform/win32/Handle.h"
#include "platform/win32/WinTypes.h"

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
};
struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
};
typedef TOKEN_PRIVILEGES* PTOKEN_PRIVILEGES;

constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;

BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
BOOL LookupPrivilegeValueA(const char* system, const char* name, LUID* luid);
BOOL LookupPrivilegeValueW(const WCHAR* system, const WCHAR* name, LUID* luid);
inline BOOL LookupPrivilegeValue(const char* s, const char* n, LUID* l) { return LookupPrivilegeValueA(s, n, l); }
inline BOOL LookupPrivilegeValue(const WCHAR* s, const WCHAR* n, LUID* l) { return LookupPrivilegeValueW(s, n, l); }
// Windows contract: TRUE when the call worked, and then the last error is
// ERROR_SUCCESS when every privilege was set or ERROR_NOT_ALL_ASSIGNED when
// the process does not hold one of them.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, const TOKEN_PRIVILEGES* newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, LPDWORD returnLength);
// Whether the process runs as root (effective user 0).
bool IsProcessElevated();
