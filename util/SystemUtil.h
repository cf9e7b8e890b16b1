#pragma once
// Privileges, security descriptors, system texts, the user name, the window
// message pump, command-line splitting and the 32-on-64-bit helpers.

#include "platform/win32/Privilege.h"
#include "platform/win32/Security.h"
#include "platform/win32/WinTypes.h"
#include "util/KString.h"

// Enables or disables one privilege of a token: nonzero when it is now so
// (0 when the process does not hold it, and for a null token).
int SetTokenPrivilege(HANDLE token, const TCHAR* name, int enable);
// The backup, restore and take-ownership privileges of the process, in that
// order. A process that is not root and does not hold them goes on with its
// own rights (nonzero): it backs up what it may read. 0 when root lacks them
// or the token cannot be had.
int EnableBackupPrivileges(int enable);
// Initialises `sd` with a DACL that allows `access` to Everyone; returns the
// ACL, which the caller frees with free() after use, or null (nothing stays
// allocated then).
ACL* CreateEveryoneSecurityDescriptor(SECURITY_DESCRIPTOR* sd, unsigned long access);

// The system's text of an error code without its line end; empty for 0 or an
// unknown code.
KString GetSystemErrorText(DWORD code);
// The user name of the process (at most 256 characters).
KString GetUserNameW();

// The window layer installs the pump of its thread message queue here. The
// pump removes and dispatches pending messages and returns `message` when it
// met it (without dispatching it), 0 when the queue ran empty.
typedef unsigned (*GUIMessagePump)(unsigned message);
void SetGUIMessagePump(GUIMessagePump pump);
// Dispatches the calling thread's pending window messages through the
// installed pump; 0 when no window layer runs (there is no queue then).
unsigned ProcessAllGUIMessage(unsigned message);

// Splits `line` in place into argv[start..count): blanks separate, a double
// quote starts an argument that ends at the next double quote. Returns start
// plus the number of arguments ended (an argument that runs to the end of the
// line is filled but not counted), -1 when the slots ran out.
int SplitCommandLine(char* line, int start, char** argv, int count);

// The processors this process may run on (its affinity mask, which taskset
// and container limits narrow), at least 1. Worker pools are sized by it:
// the count of the whole machine would oversubscribe a narrowed process.
unsigned GetUsableProcessorCount();

// There is no 32-bit layer over a 64-bit system here: 0.
int IsWow64();
// Windows switches off file-system redirection in its scope; paths are never
// redirected here, so it has nothing to switch.
class CWow64RedirectionDisabler {
 public:
  CWow64RedirectionDisabler();
  ~CWow64RedirectionDisabler();
  CWow64RedirectionDisabler(const CWow64RedirectionDisabler&) = delete;
  CWow64RedirectionDisabler& operator=(const CWow64RedirectionDisabler&) = delete;
};

// Compares two secrets (passwords) in a time that tells nothing about where
// they differ; nonzero when equal.
BOOL IsSameSecret(const KString& a, const KString& b);
