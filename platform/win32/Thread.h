#pragma once
// Threads with the Win32 shape, each one a std::thread.
//
// A thread handle is waitable and is signalled once the thread procedure has
// returned. There is no TerminateThread and no SuspendThread: a running
// thread cannot be stopped from outside here, only asked to stop. A thread
// may be created suspended and is then started by ResumeThread.
// Thread ids are the kernel's thread ids, unique on the computer while the
// thread lives.

#include "platform/win32/Handle.h"
#include "platform/win32/WinTypes.h"

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD THREAD_ALL_ACCESS = 0x001FFFFF;

// `stackSize` is accepted and not applied: every thread gets the platform's
// default stack, which is larger than the sizes our callers ask for.
// Null on failure (ERROR_NOT_ENOUGH_MEMORY when no thread could be made).
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId);

// The suspend count before the call; (DWORD)-1 for a handle that is not a
// thread.
DWORD ResumeThread(HANDLE thread);

// STILL_ACTIVE while the thread runs, then the procedure's result.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetThreadId(HANDLE thread);
DWORD GetCurrentThreadId();

// Sleep(0) gives up the rest of the time slice; INFINITE never returns.
void Sleep(DWORD milliseconds);
