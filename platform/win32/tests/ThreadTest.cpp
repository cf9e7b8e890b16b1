#include "platform/win32/Thread.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/win32/Event.h"
#include "testing/RequiredInCI.h"

extern char** environ;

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

// The child of EndsWithNothingOfOpenSslLeft: a thread draws random bytes
// through OpenSSL, as the zip library does, and the process ends as soon
// as it has waited for the thread. OpenSSL's clean-up at the end of the
// process forgets the state of threads that have not freed theirs yet; the
// thread's own clean-up after its work is slowed here, so that the end of
// the process comes first, as it may on a busy machine. What the thread
// still held then shows as a leak in a sanitizer build, whose exit code
// tells.
struct SlowThreadEnd {
  ~SlowThreadEnd() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
};

void* Crypto() {
  static void* library = dlopen("libcrypto.so.3", RTLD_NOW);
  return library;
}

DWORD DrawRandomBytes(LPVOID bytes) {
  thread_local SlowThreadEnd slow;
  (void)slow;
  auto draw = Crypto() ? reinterpret_cast<int (*)(unsigned char*, int)>(dlsym(Crypto(), "RAND_bytes")) : nullptr;
  return draw && draw(static_cast<unsigned char*>(bytes), 16) == 1 ? 0 : 1;
}

int ThreadCount() {
  int count = 0;
  for (auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count += entry.exists();
  return count;
}

const int g_threadChildRole = [] {
  if (!std::getenv("OV_THREAD_CHILD")) return 0;
  unsigned char bytes[16];
  HANDLE thread = CreateThread(nullptr, 0, DrawRandomBytes, bytes, 0, nullptr);
  if (!thread) std::exit(2);
  WaitForSingleObject(thread, INFINITE);
  DWORD code = 3;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  // What the end of the process does first, then the thread's own end.
  if (auto cleanup = reinterpret_cast<void (*)()>(dlsym(Crypto(), "OPENSSL_cleanup"))) cleanup();
  while (ThreadCount() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::exit(static_cast<int>(code));
}();

}  // namespace

TEST(Thread, EndsWithNothingOfOpenSslLeft) {
  if (!dlopen("libcrypto.so.3", RTLD_NOW)) OV_SKIP_UNLESS_CI() << "OpenSSL 3 is not installed";
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  char role[] = "OV_THREAD_CHILD=1";
  envp.push_back(role);
  envp.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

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
