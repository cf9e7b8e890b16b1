#pragma once
// Mutexes with the Win32 shape. A mutex is owned by a thread and recursive
// for it: the owner may wait again and must release as often. A thread that
// ends while owning one abandons it; the next wait reports WAIT_ABANDONED
// and owns it.
//
// Named mutexes serialise processes with flock on a lock file:
//   "Global\NAME"  in /run/lock/ovindo (shared by every user of the computer),
//                  else in "locks" of the common data folder,
//   "Local\NAME"   and names without a prefix in $XDG_RUNTIME_DIR/ovindo,
//                  else in "locks/local" of the per-user data folder.
// With OVINDO_HOME set, both folders lie under it (run/lock/ovindo and
// run/user/ovindo). The name becomes one file name in that folder and can
// never reach outside it. The kernel drops the lock of a process that dies,
// so a dead owner never blocks the others (another process cannot see that
// it was abandoned). Handles to one name inside one process share one
// object, as on Windows. A named mutex exists while some process has a
// handle to it: CreateMutex reports ERROR_ALREADY_EXISTS and OpenMutex finds
// it only then.

#include "platform/win32/Handle.h"
#include "platform/win32/WinTypes.h"

constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;

// A lock file made for a Global name is readable and writable by everyone
// (any account may take the lock); one for a Local name only by its user.
// The security descriptor of `attributes` is not applied.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
// Null with ERROR_FILE_NOT_FOUND when no process has the mutex open.
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
HANDLE OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);

// Abandons every mutex the calling thread still owns. Threads made by
// CreateThread do this when their procedure returns; any other thread does it
// when it ends.
void AbandonMutexesOfCurrentThread();
