#pragma once
// CThreadManager: makes every worker thread of the system, keeps a registry of
// the running ones, runs the host program's start and end hooks on each of
// them, and counts and waits for the "attached" ones at shut-down.
//
// A thread here cannot be killed. KillThread asks the thread to stop (its
// stop token is triggered, which runs the stop callbacks it registered, and
// IsStopRequested turns true) and waits for it to end. Workers that may be
// stopped look at IsStopRequested, or register a std::stop_callback on
// GetStopToken that unblocks them (closes their socket, sets their event).

#include <stop_token>

#include "platform/win32/WinTypes.h"

class CThreadManager {
 public:
  // Create flags.
  static constexpr DWORD CREATE_SUSPENDED_THREAD = 1;  // runs after ResumeThread
  static constexpr DWORD ATTACHED_THREAD = 2;          // counted by GetNumberOfAttachedThreads
  static constexpr DWORD DEFAULT_STACK_SIZE = 1000000;

  // One record per managed thread, alive from Create until the thread's end
  // hook has run.
  struct CThreadInfo {
    LPTHREAD_START_ROUTINE lpProcedure = nullptr;
    LPVOID lpArgument = nullptr;
    HANDLE hThread = nullptr;
    DWORD dwThreadId = 0;
    DWORD dwAttached = 0;  // 2 when attached
    std::stop_source stop;
  };

  CThreadManager() = delete;

  // The thread's handle (the caller's to close), null on failure. Stack size 0
  // means the default.
  static HANDLE Create(LPTHREAD_START_ROUTINE procedure, LPVOID argument, DWORD flags, DWORD stackSize);
  // Nonzero while the thread runs.
  static int IsThreadWorking(HANDLE thread);
  static void WaitForThread(HANDLE thread);
  static int GetNumberOfAttachedThreads();
  // Waits until no attached thread runs, at most `milliseconds`; nonzero when
  // none is left.
  static int WaitForAllAttachedThreads(DWORD milliseconds = INFINITE);
  // Asks the thread to stop and waits for it, at most `milliseconds`; a
  // suspended thread ends without running its procedure. Nonzero when the
  // thread has ended. On the thread itself it only asks.
  static int KillThread(HANDLE thread, DWORD milliseconds = INFINITE);
  // The id of a managed thread that still runs, 0 when none.
  static DWORD GetThreadID(HANDLE thread);

  // For the code of a managed thread: whether it was asked to stop, and the
  // token that says so. Outside managed threads: false and a token that never
  // stops.
  static bool IsStopRequested();
  static std::stop_token GetStopToken();

  // Set once by the host program before threads start: called in every
  // managed thread before its procedure, and after it with the start hook's
  // result (null without a start hook).
  static void* (*lpCustomStartFunc)();
  static void (*lpCustomEndFunc)(void*);
};
