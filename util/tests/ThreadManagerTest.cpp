/*
 * Checks how CThreadManager creates, registers, awaits and stops threads. Most tests start a
 * worker on a Work record, ask the manager about it while the worker is held at its `release`
 * event, then let it go and wait for its end. Stopping is by request: KillThread asks and waits,
 * and only a procedure that follows its stop token gives way. The start and end hooks are static
 * members, so a fixture installs them before a test and clears them after it.
 */
#include "util/ThreadManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Event.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Thread.h"

namespace {

// A worker that signals `started` and waits for `release`.
struct Work {
  // Both events are manual-reset and start unset. Once set they stay set, so a release given
  // before the worker waits, or even before it exists, is not lost.
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> runs{0};
  std::atomic<DWORD> id{0};
  // The worker uses these handles, so it must have ended before its Work goes out of scope; the
  // tests wait for the thread first.
  ~Work() {
    CloseHandle(started);
    CloseHandle(release);
  }
};

// Stores its id and run count before it signals `started`, so a test that has waited for the event
// can rely on both. It takes no notice of a stop request, and its result 7 differs from the 0 of a
// procedure that never ran.
DWORD Worker(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  work->id = GetCurrentThreadId();
  ++work->runs;
  SetEvent(work->started);
  WaitForSingleObject(work->release, INFINITE);
  return 7;
}

// Waits for its release, or until it is asked to stop.
DWORD StoppableWorker(LPVOID parameter) {
  auto* work = static_cast<Work*>(parameter);
  // The callback runs on the thread that asks for the stop, or right here if that has already
  // happened, and sets the event the wait below sleeps on. Without it the worker would sleep
  // through the request.
  std::stop_callback wake(CThreadManager::GetStopToken(), [work] { SetEvent(work->release); });
  SetEvent(work->started);
  WaitForSingleObject(work->release, INFINITE);
  return CThreadManager::IsStopRequested() ? 99 : 7;
}

DWORD ExitCode(HANDLE thread) {
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  return code;
}

// Hooks record what ran, on which thread, in order.
struct HookLog {
  // The hooks run on the worker threads, so adding an entry takes a lock.
  std::mutex mutex;
  std::vector<std::string> events;
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
  }
};
// The hooks are plain functions that get no test data, so they reach the log of the running test
// through this pointer.
HookLog* g_log = nullptr;
int g_hookToken = 0;

void* StartHook() {
  g_log->Add("start " + std::to_string(GetCurrentThreadId()));
  return &g_hookToken;
}

void EndHook(void* data) {
  // The manager must hand the end hook the very pointer that the start hook returned; only its
  // address matters.
  g_log->Add(std::string(data == &g_hookToken ? "end " : "end with a wrong value ") +
             std::to_string(GetCurrentThreadId()));
}

class ThreadManagerHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the hooks, which use it without a check; TearDown goes the other way round and
    // clears it last.
    g_log = &log_;
    CThreadManager::lpCustomStartFunc = StartHook;
    CThreadManager::lpCustomEndFunc = EndHook;
  }
  void TearDown() override {
    CThreadManager::lpCustomStartFunc = nullptr;
    CThreadManager::lpCustomEndFunc = nullptr;
    g_log = nullptr;
  }
  HookLog log_;
};

}  // namespace

TEST(ThreadManager, RunsTheProcedureAndKeepsTheThreadRegistered) {
  Work work;
  HANDLE thread = CThreadManager::Create(Worker, &work, 0, 0);
  ASSERT_NE(nullptr, thread);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(work.started, INFINITE));
  EXPECT_NE(0, CThreadManager::IsThreadWorking(thread));
  EXPECT_EQ(work.id.load(), CThreadManager::GetThreadID(thread));
  EXPECT_EQ(0, CThreadManager::GetNumberOfAttachedThreads()) << "not attached";
  SetEvent(work.release);
  CThreadManager::WaitForThread(thread);
  EXPECT_EQ(0, CThreadManager::IsThreadWorking(thread));
  EXPECT_EQ(0u, CThreadManager::GetThreadID(thread)) << "the record left with the thread";
  // The manager's record is gone by now, but the handle still gives the exit code until it is
  // closed.
  EXPECT_EQ(7u, ExitCode(thread));
  CloseHandle(thread);
}

TEST(ThreadManager, NullHandlesAndProcedures) {
  EXPECT_EQ(0, CThreadManager::IsThreadWorking(nullptr));
  CThreadManager::WaitForThread(nullptr);
  EXPECT_EQ(0, CThreadManager::KillThread(nullptr));
  EXPECT_EQ(0u, CThreadManager::GetThreadID(nullptr));
  EXPECT_EQ(nullptr, CThreadManager::Create(nullptr, nullptr, 0, 0));
  EXPECT_FALSE(CThreadManager::IsStopRequested()) << "not a managed thread";
}

TEST(ThreadManager, SuspendedThreadIsRegisteredButDoesNotRun) {
  Work work;
  HANDLE thread = CThreadManager::Create(Worker, &work,
                                         CThreadManager::CREATE_SUSPENDED_THREAD | CThreadManager::ATTACHED_THREAD, 0);
  ASSERT_NE(nullptr, thread);
  EXPECT_NE(0u, CThreadManager::GetThreadID(thread));
  EXPECT_EQ(1, CThreadManager::GetNumberOfAttachedThreads());
  // A running worker would signal almost at once, so 50 ms without a signal shows that it is held.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(work.started, 50));
  EXPECT_EQ(0, work.runs.load());
  ResumeThread(thread);
  SetEvent(work.release);
  CThreadManager::WaitForThread(thread);
  EXPECT_EQ(1, work.runs.load());
  CloseHandle(thread);
}

TEST(ThreadManager, AttachedThreadsAreCountedAndAwaited) {
  Work first, second, loose;
  HANDLE a = CThreadManager::Create(Worker, &first, CThreadManager::ATTACHED_THREAD, 0);
  HANDLE b = CThreadManager::Create(Worker, &second, CThreadManager::ATTACHED_THREAD, 0);
  HANDLE c = CThreadManager::Create(Worker, &loose, 0, 0);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(2, CThreadManager::GetNumberOfAttachedThreads());
  EXPECT_EQ(0, CThreadManager::WaitForAllAttachedThreads(20)) << "they still run";
  SetEvent(first.release);
  CThreadManager::WaitForThread(a);
  EXPECT_EQ(1, CThreadManager::GetNumberOfAttachedThreads());
  // Releases the second worker from another thread, so that the unlimited wait below may already
  // be under way when the worker ends.
  std::thread releaser([&] { SetEvent(second.release); });
  EXPECT_EQ(1, CThreadManager::WaitForAllAttachedThreads());
  EXPECT_EQ(0, CThreadManager::GetNumberOfAttachedThreads());
  // A timeout of 0 gives success at once, as no attached thread is left, though `loose` is still
  // held.
  EXPECT_EQ(1, CThreadManager::WaitForAllAttachedThreads(0)) << "the loose thread is not waited for";
  releaser.join();
  SetEvent(loose.release);
  for (HANDLE h : {a, b, c}) {
    CThreadManager::WaitForThread(h);
    CloseHandle(h);
  }
}

TEST(ThreadManager, ThreadsThatEndAtOnceLeaveNoRecord) {
  std::vector<HANDLE> threads;
  // Procedures that return at once may be over before Create is back, so registering and removing
  // the record compete. A record added too late would keep the count above zero or leave a thread
  // id behind.
  for (int i = 0; i < 64; ++i)
    threads.push_back(
        CThreadManager::Create([](LPVOID) -> DWORD { return 0; }, nullptr, CThreadManager::ATTACHED_THREAD, 0));
  EXPECT_EQ(1, CThreadManager::WaitForAllAttachedThreads());
  for (HANDLE h : threads) {
    ASSERT_NE(nullptr, h);
    CThreadManager::WaitForThread(h);
    EXPECT_EQ(0u, CThreadManager::GetThreadID(h));
    CloseHandle(h);
  }
}

TEST(ThreadManager, KillThreadAsksTheThreadToStopAndWaits) {
  Work work;
  HANDLE thread = CThreadManager::Create(StoppableWorker, &work, CThreadManager::ATTACHED_THREAD, 0);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(work.started, INFINITE));
  EXPECT_EQ(1, CThreadManager::KillThread(thread));
  EXPECT_EQ(0, CThreadManager::IsThreadWorking(thread));
  EXPECT_EQ(99u, ExitCode(thread)) << "it saw the request";
  EXPECT_EQ(0, CThreadManager::GetNumberOfAttachedThreads());
  EXPECT_EQ(1, CThreadManager::KillThread(thread)) << "an ended thread is ended";
  CloseHandle(thread);
}

TEST(ThreadManager, KillThreadGivesUpOnAThreadThatDoesNotListen) {
  Work work;
  HANDLE thread = CThreadManager::Create(Worker, &work, 0, 0);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(work.started, INFINITE));
  // Worker ignores the request, so the wait runs out after 20 ms and the answer is 0. The thread
  // stays registered and later ends in its normal way with 7.
  EXPECT_EQ(0, CThreadManager::KillThread(thread, 20));
  EXPECT_NE(0, CThreadManager::IsThreadWorking(thread)) << "never killed";
  EXPECT_NE(0u, CThreadManager::GetThreadID(thread));
  SetEvent(work.release);
  CThreadManager::WaitForThread(thread);
  EXPECT_EQ(7u, ExitCode(thread));
  CloseHandle(thread);
}

TEST(ThreadManager, KillThreadOnItselfOnlyAsks) {
  struct Self {
    HANDLE handle = nullptr;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Neither answer of KillThread, so the 0 checked below proves that the call was made.
    int killed = -1;
    bool stopRequested = false;
  } self;
  self.handle = CThreadManager::Create(
      [](LPVOID p) -> DWORD {
        auto* s = static_cast<Self*>(p);
        // The handle is stored only when Create returns, which may be after this thread has
        // started. Waiting for `ready` makes sure it is there to be read.
        WaitForSingleObject(s->ready, INFINITE);
        s->killed = CThreadManager::KillThread(s->handle);
        s->stopRequested = CThreadManager::IsStopRequested();
        return 0;
      },
      &self, 0, 0);
  SetEvent(self.ready);
  CThreadManager::WaitForThread(self.handle);
  // Waiting for its own end would never finish, so the call reports 0 and leaves just the request.
  EXPECT_EQ(0, self.killed);
  EXPECT_TRUE(self.stopRequested);
  CloseHandle(self.handle);
  CloseHandle(self.ready);
}

TEST_F(ThreadManagerHooks, HooksRunOnEveryWorkerAroundItsProcedure) {
  Work work;
  // Released in advance, so the worker runs straight through.
  SetEvent(work.release);
  HANDLE thread = CThreadManager::Create(Worker, &work, 0, 0);
  CThreadManager::WaitForThread(thread);
  std::string id = std::to_string(work.id.load());
  EXPECT_EQ((std::vector<std::string>{"start " + id, "end " + id}), log_.events);
  CloseHandle(thread);
}

TEST_F(ThreadManagerHooks, KilledSuspendedThreadRunsItsHooksButNotItsWork) {
  Work work;
  DWORD id = 0;
  HANDLE thread = CThreadManager::Create(Worker, &work, CThreadManager::CREATE_SUSPENDED_THREAD, 0);
  // Read before the kill: the record goes with the thread, and a procedure that never runs cannot
  // store its id in `work`.
  id = CThreadManager::GetThreadID(thread);
  EXPECT_EQ(1, CThreadManager::KillThread(thread));
  EXPECT_EQ(0, work.runs.load());
  // 0 and not Worker's 7, since the procedure was passed over.
  EXPECT_EQ(0u, ExitCode(thread));
  std::string text = std::to_string(id);
  EXPECT_EQ((std::vector<std::string>{"start " + text, "end " + text}), log_.events);
  CloseHandle(thread);
}

TEST_F(ThreadManagerHooks, EndHookGetsNullWithoutAStartHook) {
  CThreadManager::lpCustomStartFunc = nullptr;
  // Starts as its own address, which is not null, so a null seen later must have come from the
  // hook. It is static so that a lambda without captures, which converts to a plain function
  // pointer, can use it.
  static void* seen = &seen;
  CThreadManager::lpCustomEndFunc = [](void* data) { seen = data; };
  HANDLE thread = CThreadManager::Create([](LPVOID) -> DWORD { return 0; }, nullptr, 0, 0);
  CThreadManager::WaitForThread(thread);
  EXPECT_EQ(nullptr, seen);
  CloseHandle(thread);
}
