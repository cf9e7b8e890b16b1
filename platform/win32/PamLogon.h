#pragma once
// Logon checks of local accounts, in the shape of LogonUserW, over PAM.
//
// The PAM service is "ovindo-agentless" (resources/pam/ovindo-agentless,
// installed into /etc/pam.d by the setup script). Programs built for tests
// may name another folder to read in place of /etc/pam.d.
//
// PAM is loaded at run time (libpam.so.0), like the system library the
// logon function lives in elsewhere: without it every logon fails with
// ERROR_MOD_NOT_FOUND. A failed check gives ERROR_LOGON_FAILURE. The
// password is handed to PAM only and wiped from our copies afterwards.
//
// Local accounts only: a domain must be empty, "." or this computer's name.
//
// Checks run side by side on any number of threads; a failed one waits its
// modules' failure delay on its own thread.

#include "platform/win32/WinTypes.h"

constexpr DWORD LOGON32_LOGON_INTERACTIVE = 2;
constexpr DWORD LOGON32_LOGON_NETWORK = 3;
constexpr DWORD LOGON32_PROVIDER_DEFAULT = 0;

// The PAM service name of the agent.
extern const char* const PAM_SERVICE_AGENTLESS;

// Checks the password of `user` through the PAM service `service` (null:
// PAM_SERVICE_AGENTLESS). On success *token (when given) receives a handle
// that names the account; close it with CloseHandle.
BOOL LogonUserW(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD provider, HANDLE* token);
// The folder read in place of /etc/pam.d by later logons; null or empty
// goes back to the system's.
void SetPamConfigurationFolder(const char* folder);
BOOL LogonUserWithService(const char* service, LPCWSTR user, LPCWSTR domain, LPCWSTR password, HANDLE* token);
