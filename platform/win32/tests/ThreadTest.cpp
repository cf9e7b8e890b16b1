#include "platform/win32/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/win32/Event.h"

namespace {

struct Gate {
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE leave = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> id{0};
  std::atomic<int> runs{0};
  ~Gate() {
    CloseHandle(entered);
    CloseHandle(leave);
  }
};

// Records that it ran, then waits at the gate; its exit code is 42.
DWORD GatedProc(LPVOID parameter) {
  auto* gate = static_cast<Gate*>(parameter);
  gate->id = GetCurrentThreadId();
  ++gate->runs;
  SetEvent(gate->entered);
  WaitForSingleObject(gate->leave, INFINITE);
  return 42;
}

}  // namespace

TEST(Thread, RunsAndReportsItsExitCode) {
  Gate gate;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, GatedProc, &gate, 0, &id);
  ASSERT_NE(nullptr, thread);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(gate.entered, INFINITE));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(STILL_ACTIVE, code);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 0));
  EXPECT_NE(0u, id);
  EXPECT_EQ(id, gate.id.load());
  EXPECT_EQ(id, GetThreadId(thread));
  EXPECT_NE(id, GetCurrentThreadId());
  SetEvent(gate.leave);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(42u, code);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0)) << "stays signalled";
  CloseHandle(thread);
}

TEST(Thread, SuspendedThreadRunsOnlyWhenResumed) {
  Gate gate;
  SetEvent(gate.leave);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, GatedProc, &gate, CREATE_SUSPENDED, &id);
  ASSERT_NE(nullptr, thread);
  EXPECT_NE(0u, id) << "the id is known before it runs";
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(gate.entered, 50));
  EXPECT_EQ(0, gate.runs.load());
  EXPECT_EQ(1u, ResumeThread(thread));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
  EXPECT_EQ(1, gate.runs.load());
  EXPECT_EQ(0u, ResumeThread(thread)) << "a running thread has no suspend count";
  CloseHandle(thread);
}

TEST(Thread, HandleMayBeClosedWhileTheThreadRuns) {
  Gate gate;
  HANDLE thread = CreateThread(nullptr, 0, GatedProc, &gate, 0, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(thread, &copy));
  ASSERT_TRUE(CloseHandle(thread));
  SetEvent(gate.leave);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(copy, INFINITE));
  CloseHandle(copy);

  // With no handle left at all, the thread still runs to its end. It gets
  // its own reference to the event it signals last.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE threadsReference = nullptr;
  ASSERT_TRUE(DuplicateHandle(done, &threadsReference));
  CloseHandle(CreateThread(
      nullptr, 0,
      [](LPVOID event) -> DWORD {
        SetEvent(static_cast<HANDLE>(event));
        CloseHandle(static_cast<HANDLE>(event));
        return 0;
      },
      threadsReference, 0, nullptr));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, INFINITE));
  CloseHandle(done);
}

TEST(Thread, BadArguments) {
  SetLastError(0);
  EXPECT_EQ(nullptr, CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_EQ(static_cast<DWORD>(-1), ResumeThread(nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(event, &code));
  EXPECT_EQ(0u, GetThreadId(event));
  CloseHandle(event);
}

TEST(Thread, CurrentThreadIdIsStableAndDistinct) {
  DWORD mine = GetCurrentThreadId();
  EXPECT_EQ(mine, GetCurrentThreadId());
  DWORD other = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID out) -> DWORD {
        *static_cast<DWORD*>(out) = GetCurrentThreadId();
        return 0;
      },
      &other, 0, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_NE(0u, other);
  EXPECT_NE(mine, other);
}
