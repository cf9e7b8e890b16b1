/*
 * Gathers mostly independent helpers over the platform's Windows-style calls and the Linux
 * scheduler. The privilege functions build on each other and pass their reason for failing through
 * GetLastError. The only state kept between calls is the installed message pump, held in an
 * atomic.
 */
#include "util/SystemUtil.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/win32/ErrorText.h"
#include "platform/win32/Privilege.h"
#include "platform/win32/UserName.h"
#include "util/CharSet.h"

namespace {
std::atomic<GUIMessagePump> g_pump{nullptr};
}

int SetTokenPrivilege(HANDLE token, const TCHAR* name, int enable) {
  if (!token || !name) return 0;
  TOKEN_PRIVILEGES privileges{};
  if (!LookupPrivilegeValue(static_cast<const TCHAR*>(nullptr), name, &privileges.Privileges[0].Luid)) return 0;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr)) return 0;
  // AdjustTokenPrivileges also reports success when the token lacks the privilege; only the last
  // error, ERROR_NOT_ALL_ASSIGNED, tells the difference.
  return GetLastError() == ERROR_SUCCESS ? 1 : 0;
}

int EnableBackupPrivileges(int enable) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(INVALID_HANDLE_VALUE, TOKEN_ADJUST_PRIVILEGES, &token)) return 0;
  int result = 1;
  for (const TCHAR* name : {_T("SeBackupPrivilege"), _T("SeRestorePrivilege"), _T("SeTakeOwnershipPrivilege")}) {
    if (SetTokenPrivilege(token, name, enable)) continue;
    // Reads the error SetTokenPrivilege left behind, so no other call may come between them.
    if (GetLastError() == ERROR_NOT_ALL_ASSIGNED && !IsProcessElevated()) continue;
    result = 0;
    break;
  }
  CloseHandle(token);
  return result;
}

ACL* CreateEveryoneSecurityDescriptor(SECURITY_DESCRIPTOR* sd, unsigned long access) {
  if (!sd || !InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION)) return nullptr;
  PSID everyone = nullptr;
  if (!AllocateAndInitializeSid(&SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
    return nullptr;
  // The 8 bytes are the entry's header and access mask, which stand before its SID.
  DWORD size = sizeof(ACL) + 8 + GetLengthSid(everyone);
  auto* acl = static_cast<ACL*>(calloc(1, size));
  bool ok = acl && InitializeAcl(acl, size, ACL_REVISION) &&
            AddAccessAllowedAce(acl, ACL_REVISION, static_cast<DWORD>(access), everyone) &&
            SetSecurityDescriptorDacl(sd, TRUE, acl, FALSE);
  FreeSid(everyone);
  if (!ok) {
    free(acl);
    return nullptr;
  }
  return acl;
}

KString GetSystemErrorText(DWORD code) {
  KString text;
  if (code == 0) return text;
  TCHAR buffer[1024];
  DWORD length = FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                               1024, nullptr);
  if (!length) return text;
  text = buffer;
  while (!text.IsEmpty() && (text[text.GetLength() - 1] == TCHAR('\n') || text[text.GetLength() - 1] == TCHAR('\r')))
    text = text.Left(text.GetLength() - 1);
  return text;
}

KString GetUserNameW() {
  TCHAR buffer[257];
  DWORD size = 257;
#ifdef UNICODE
  if (!::GetUserNameW(buffer, &size)) return KString();
#else
  if (!::GetUserNameA(buffer, &size)) return KString();
#endif
  return KString(buffer);
}

void SetGUIMessagePump(GUIMessagePump pump) { g_pump.store(pump); }

unsigned ProcessAllGUIMessage(unsigned message) {
  // Loaded once, so the pointer tested is the one called even if another thread replaces it
  // meanwhile.
  GUIMessagePump pump = g_pump.load();
  return pump ? pump(message) : 0;
}

int SplitCommandLine(char* line, int start, char** argv, int count) {
  // Clears the whole array, including the slots before `start`, so the caller has to fill those
  // afterwards.
  for (int i = 0; i < count; ++i) argv[i] = nullptr;
  if (!line) return start;
  int slot = start;
  char* at = line;
  while (*at) {
    if (*at == ' ' || *at == '\t') {
      ++at;
      continue;
    }
    if (slot >= count) return -1;
    char end = ' ';
    if (*at == '"') {
      end = '"';
      ++at;
    }
    argv[slot] = at;
    while (*at && *at != end && !(end == ' ' && *at == '\t')) ++at;
    // With start 1 and count 4, the line copy "a b" c fills slots 1 to 3 and returns 3, as c runs
    // to the end.
    if (!*at) break;  // runs to the end of the line: filled, not counted
    bool quoted = end == '"';
    *at++ = 0;
    if (quoted && *at) ++at;  // the character behind a closing quote is passed over
    // An argument ended in the last slot gives -1 even when nothing follows it.
    if (++slot >= count) return -1;
  }
  return slot;
}

unsigned GetUsableProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // hardware_concurrency may return 0 when the number is unknown, hence the lower bound.
  return std::max(1u, std::thread::hardware_concurrency());
}

int IsWow64() { return 0; }

CWow64RedirectionDisabler::CWow64RedirectionDisabler() = default;

CWow64RedirectionDisabler::~CWow64RedirectionDisabler() = default;

BOOL IsSameSecret(const KString& a, const KString& b) {
  const std::string x(CImmutableANSIString(a, CP_UTF8)), y(CImmutableANSIString(b, CP_UTF8));
  // Starting from the length check matters when one text begins the other: "ab" and "abc" show no
  // differing byte in the loop. The loop has no early exit, so its length depends on `a` alone.
  unsigned char difference = x.size() == y.size() ? 0 : 1;
  for (size_t i = 0; i < x.size(); ++i) difference |= static_cast<unsigned char>(x[i] ^ (i < y.size() ? y[i] : 0));
  return difference == 0;
}
