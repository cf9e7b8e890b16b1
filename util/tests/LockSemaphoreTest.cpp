/*
 * Checks a mutex class that the same thread may take repeatedly, first between threads on one
 * unnamed object, then between objects and processes that share a name. Most checks run a lock
 * call through OnOtherThread, because the owner's own thread would succeed by recursion and prove
 * nothing. In the two-process test the child reports that it holds the lock before the parent
 * tries, and lets go only when ordered, so the steps cannot overtake each other.
 */
#include "util/LockSemaphore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/win32/tests/ForkedChild.h"
#include "testing/TestHome.h"

namespace fs = std::filesystem;

namespace {

std::basic_string<TCHAR> S(const KString& s) { return std::basic_string<TCHAR>(s, s.GetLength()); }

// The result of `body` run on another thread.
template <class F>
int OnOtherThread(F body) {
  // Stays -1 only if the body never assigned it; the lock calls tested here report failure as 0.
  int result = -1;
  // The join comes before the return, so the captured reference stays valid and the thread has
  // ended. A lock the body left held is therefore held by a thread that no longer exists.
  std::thread([&] { result = body(); }).join();
  return result;
}

// Named locks of a test keep their files below a fresh OVINDO_HOME.
using NamedLockTest = ov::test::TestHome;

}  // namespace

TEST(LockSemaphore, RecursiveForItsOwnerOnly) {
  CLockSemaphore lock;
  ASSERT_NE(0, lock.TryLock());
  EXPECT_NE(0, lock.TryLock()) << "the owner may take it again";
  EXPECT_EQ(0, OnOtherThread([&] { return lock.TryLock(); }));
  EXPECT_EQ(0, OnOtherThread([&] { return lock.Lock(20); }));
  EXPECT_EQ(0, OnOtherThread([&] { return lock.UnLock(); })) << "only the owner releases";
  EXPECT_NE(0, lock.UnLock());
  EXPECT_EQ(0, OnOtherThread([&] { return lock.TryLock(); })) << "taken twice, released once";
  EXPECT_NE(0, lock.UnLock());
  EXPECT_EQ(0, lock.UnLock());
  // The body unlocks on the thread that locked, so the check leaves nothing held behind.
  EXPECT_NE(0, OnOtherThread([&] { return lock.TryLock() && lock.UnLock(); }));
}

TEST(LockSemaphore, ThreadEndingWhileHoldingLetsItGo) {
  CLockSemaphore lock;
  ASSERT_NE(0, OnOtherThread([&] { return lock.Lock(INFINITE); }));
  EXPECT_NE(0, lock.TryLock()) << "abandoned counts as taken";
  EXPECT_NE(0, lock.UnLock());
}

TEST(LockSemaphore, GuardHoldsForItsScope) {
  CLockSemaphore lock;
  {
    CLockGuard<CLockSemaphore> outer(lock);
    {
      CLockGuard<CLockSemaphore> inner(lock);
      EXPECT_EQ(0, OnOtherThread([&] { return lock.TryLock(); }));
    }
    // The end of the inner guard gave back one of two levels; the lock becomes free only when the
    // outer guard ends too.
    EXPECT_EQ(0, OnOtherThread([&] { return lock.TryLock(); })) << "the outer guard still holds it";
  }
  EXPECT_NE(0, OnOtherThread([&] { return lock.TryLock() && lock.UnLock(); }));
  EXPECT_EQ(0, lock.UnLock()) << "nothing left to release";
}

TEST(LockSemaphore, UnnamedHasNoName) {
  CLockSemaphore lock;
  EXPECT_EQ(S(lock.GetName()), _T(""));
}

// The same name gives two different files: global 1 puts it under run/lock, 0 under run/user. The
// backslash in a\b is written as %5C in the file name, while GetName still returns the name as
// given.
TEST_F(NamedLockTest, NameCarriesItsNamespace) {
  struct Row {
    const TCHAR* name;
    int global;
    const TCHAR* shortName;
    const char* file;
  } rows[] = {
      {_T("x"), 1, _T("x"), "run/lock/ovindo/x.lock"},
      {_T("x"), 0, _T("x"), "run/user/ovindo/x.lock"},
      {_T("VorlishNetworkServerLock_8080"), 1, _T("VorlishNetworkServerLock_8080"),
       "run/lock/ovindo/VorlishNetworkServerLock_8080.lock"},
      {_T("a\\b"), 1, _T("a\\b"), "run/lock/ovindo/a%5Cb.lock"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    CLockSemaphore lock(row.name, row.global);
    EXPECT_EQ(S(lock.GetName()), row.shortName);
    EXPECT_NE(0, lock.CreateHandle());
    EXPECT_TRUE(fs::exists(fs::path(Home()) / row.file));
  }
}

TEST_F(NamedLockTest, TwoObjectsOfOneNameExcludeEachOther) {
  CLockSemaphore first(_T("one name"), 1), second(_T("one name"), 1), local(_T("one name"), 0);
  ASSERT_NE(0, first.TryLock());
  EXPECT_NE(0, second.TryLock()) << "one mutex, and this thread holds it";
  EXPECT_EQ(0, OnOtherThread([&] { return second.TryLock(); }));
  EXPECT_NE(0, OnOtherThread([&] { return local.TryLock() && local.UnLock(); })) << "another namespace";
  // Both objects stand for one mutex taken twice by this thread, so two releases are needed, one
  // through each object.
  EXPECT_NE(0, second.UnLock());
  EXPECT_NE(0, first.UnLock());
  EXPECT_NE(0, OnOtherThread([&] { return second.TryLock() && second.UnLock(); }));
}

TEST_F(NamedLockTest, TriesAgainUntilTheMutexCanBeMade) {
  // OVINDO_HOME names a file: no lock folder can be made below it.
  std::string blocked = Home() + "/blocked";
  std::ofstream(blocked) << "x";
  setenv("OVINDO_HOME", blocked.c_str(), 1);
  CLockSemaphore lock(_T("later"), 1);
  EXPECT_EQ(0, lock.CreateHandle());
  EXPECT_EQ(0, lock.TryLock());
  EXPECT_EQ(0, lock.UnLock());
  // The same object is used again once the folder can be made: an earlier failure to create the
  // mutex must not stick to it.
  setenv("OVINDO_HOME", Home().c_str(), 1);
  EXPECT_NE(0, lock.Lock(INFINITE));
  EXPECT_NE(0, lock.UnLock());
}

// Another process holds the lock: TryLock fails here until the other one
// lets go, by unlocking or by ending.
TEST_F(NamedLockTest, TwoProcessesExcludeEachOther) {
  // With 'u' the child unlocks before it returns; with 'x' it skips the unlock and its process
  // ends as the owner.
  for (char ending : {'u', 'x'}) {
    SCOPED_TRACE(ending == 'u' ? "the child unlocks" : "the child ends holding it");
    ForkedChild child([](const ForkedChild::ChildSide& parent) {
      CLockSemaphore theirs(_T("between processes"), 1);
      parent.Report(theirs.Lock(INFINITE) ? 'L' : 'E');
      if (parent.NextOrder() == 'u') theirs.UnLock();
      return 0;
    });
    ASSERT_EQ('L', child.NextReport());
    CLockSemaphore ours(_T("between processes"), 1);
    EXPECT_EQ(0, ours.TryLock());
    EXPECT_EQ(0, ours.Lock(30));
    child.Order(ending);
    // The order is only a message, so the child needs time to act on it; the long limit allows for
    // a slow machine.
    EXPECT_NE(0, ours.Lock(60000));
    EXPECT_NE(0, ours.UnLock());
    EXPECT_EQ(0, child.Wait());
  }
}
