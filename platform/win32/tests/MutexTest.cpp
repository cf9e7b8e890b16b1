/*
 * Checks Win32 mutexes, first unnamed ones shared by threads, then named ones that are backed by
 * lock files and shared between processes. Ownership belongs to a thread, so whether a mutex is
 * held is probed from a second thread: the owner's own wait would simply succeed again. Tests with
 * another process fork a child and exchange single bytes with it, so that both sides act in a
 * known order. Every successful wait needs its own release before others can take the mutex.
 */
#include "platform/win32/Mutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/win32/Event.h"
#include "platform/win32/Thread.h"
#include "platform/win32/tests/ForkedChild.h"
#include "testing/TestHome.h"

namespace fs = std::filesystem;

namespace {

// Runs `body` on another thread and waits for it.
template <class F>
void OnOtherThread(F body) {
  // Joining at once means the body has finished before the caller goes on, so it may capture
  // locals by reference. The thread also ends here, which abandons a mutex that the body took and
  // did not release.
  std::thread(body).join();
}

// Lock files of a test land in a fresh OVINDO_HOME.
class NamedMutexTest : public ov::test::TestHome {
 protected:
  fs::path GlobalFolder() const { return fs::path(Home()) / "run/lock/ovindo"; }
  fs::path LocalFolder() const { return fs::path(Home()) / "run/user/ovindo"; }

  // Every file below the home folder.
  std::set<std::string> AllFiles() const {
    // A set of full paths; folders are left out so that its size can be compared with a number of
    // mutexes.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Home()))
      if (!entry.is_directory()) files.insert(entry.path().string());
    return files;
  }

};

}  // namespace

TEST(Mutex, RecursiveForItsOwnerAndExclusiveForOthers) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_NE(nullptr, mutex);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
  // The second wait by the owner must not block, even with no time limit, and raises the count to
  // two. The first release below brings it to one, which still keeps others out, and the second
  // frees the mutex.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, INFINITE));
  OnOtherThread([&] {
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mutex, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mutex, 20));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(ERROR_NOT_OWNER, GetLastError());
  });
  EXPECT_TRUE(ReleaseMutex(mutex));
  OnOtherThread([&] { EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mutex, 0)) << "still held once"; });
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex)) << "released as often as taken";
  OnOtherThread([&] {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
    EXPECT_TRUE(ReleaseMutex(mutex));
  });
  EXPECT_TRUE(CloseHandle(mutex));
}

TEST(Mutex, InitialOwnerOwnsAtOnce) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(nullptr, mutex);
  // Had the TRUE at creation been ignored, this wait would get the mutex instead of timing out.
  OnOtherThread([&] { EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mutex, 0)); });
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST(Mutex, WaiterWakesWhenTheOwnerReleases) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD result = 0;
  std::thread waiter([&] {
    SetEvent(waiting);
    result = WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  });
  // Holds the release back until the waiter runs. It may not be blocked in its wait yet, but
  // either order must end with WAIT_OBJECT_0.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(waiting, INFINITE));
  EXPECT_TRUE(ReleaseMutex(mutex));
  waiter.join();
  EXPECT_EQ(WAIT_OBJECT_0, result);
  CloseHandle(waiting);
  CloseHandle(mutex);
}

TEST(Mutex, ThreadEndingWhileOwningAbandonsIt) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  // The thread takes the mutex and returns the wait result as its exit code, ending without a
  // release.
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID m) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(m), 0); }, mutex, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  // The handle is signalled only after the mutex was given up.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
  // Starts at 1 because WAIT_OBJECT_0 is 0: the check then proves both that the code was delivered
  // and that the thread really owned the mutex.
  DWORD code = 1;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(WAIT_OBJECT_0, code);
  // WAIT_ABANDONED still hands over ownership, so it has to be released like a normal wait. The
  // state is reported to one waiter only, and the next wait returns WAIT_OBJECT_0.
  EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(mutex, 0));
  EXPECT_TRUE(ReleaseMutex(mutex)) << "an abandoned mutex is owned by whoever got it";
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0)) << "reported once";
  ReleaseMutex(mutex);

  // The same for a thread that is not one of ours.
  OnOtherThread([&] { WaitForSingleObject(mutex, 0); });
  EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(mutex, 0));
  ReleaseMutex(mutex);
  CloseHandle(thread);
  CloseHandle(mutex);
}

TEST(Mutex, OwnedMutexSurvivesItsLastHandle) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(mutex, &copy));
  // Closing a handle is not a release. This thread keeps its ownership and can give it up through
  // the remaining copy.
  CloseHandle(mutex);
  EXPECT_TRUE(ReleaseMutex(copy));
  CloseHandle(copy);
}

TEST(Mutex, BadHandles) {
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  // A valid handle of another kind must be refused too, not only a null one.
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_FALSE(ReleaseMutex(event));
  CloseHandle(event);
  SetLastError(0);
  EXPECT_EQ(nullptr, OpenMutexW(SYNCHRONIZE, FALSE, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST_F(NamedMutexTest, HandlesToOneNameShareOneMutex) {
  // Plants an error so that the ERROR_SUCCESS below shows that creating a new mutex resets it.
  SetLastError(ERROR_INVALID_FUNCTION);
  HANDLE first = CreateMutexW(nullptr, FALSE, u"Global\\shared");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(ERROR_SUCCESS, GetLastError());
  // Asks for initial ownership, but the mutex already exists, so the request has no effect. The
  // wait on another thread below would time out if it had been granted.
  HANDLE second = CreateMutexA(nullptr, TRUE, "Global\\shared");
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  OnOtherThread([&] {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, 0)) << "no initial owner for an existing mutex";
    ReleaseMutex(second);
  });

  // Both handles lead to one owner and one count. The mutex is taken once through each, so two
  // releases are needed, and they may come through the handles in the other order.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, 0)) << "one owner across both handles";
  OnOtherThread([&] {
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(second, 30));
  });
  EXPECT_TRUE(ReleaseMutex(second));
  EXPECT_TRUE(ReleaseMutex(first));
  OnOtherThread([&] {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, 0));
    ReleaseMutex(second);
  });
  CloseHandle(first);
  CloseHandle(second);
}

TEST_F(NamedMutexTest, OpenFindsOnlyMutexesSomebodyHasOpen) {
  SetLastError(0);
  // Opening never creates, so an unknown name fails with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(nullptr, OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\nobody"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  HANDLE created = CreateMutexW(nullptr, FALSE, u"Local\\nobody");
  ASSERT_NE(nullptr, created);
  HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\nobody");
  ASSERT_NE(nullptr, opened);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(opened, 0));
  OnOtherThread([&] { EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(created, 0)); });
  ReleaseMutex(created);
  CloseHandle(opened);
  CloseHandle(created);
  // Both handles are closed by now, so the name must count as unknown again, whatever may remain
  // on disk.
  EXPECT_EQ(nullptr, OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\nobody")) << "gone with its last handle";
}

TEST_F(NamedMutexTest, NamespacesHaveTheirOwnFoldersAndModes) {
  HANDLE global = CreateMutexW(nullptr, FALSE, u"Global\\same");
  HANDLE local = CreateMutexW(nullptr, FALSE, u"Local\\same");
  HANDLE plain = CreateMutexW(nullptr, FALSE, u"same");
  ASSERT_TRUE(global && local && plain);
  // The last error belongs to the third creation, the one without a prefix. It finds the mutex
  // made as "Local" just before.
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError()) << "no prefix means the local namespace";
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(global, 0));
  OnOtherThread([&] {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(local, 0)) << "a different mutex";
    ReleaseMutex(local);
  });
  ReleaseMutex(global);

  struct stat info;
  // Modes are compared in full, including the special bits. Global files are open to every account
  // in a folder with the sticky bit, which lets users remove only their own entries. Local ones
  // are limited to their owner.
  ASSERT_EQ(0, stat((GlobalFolder() / "same.lock").c_str(), &info));
  EXPECT_EQ(0666u, info.st_mode & 07777) << "any account may take a global lock";
  ASSERT_EQ(0, stat(GlobalFolder().c_str(), &info));
  EXPECT_EQ(01777u, info.st_mode & 07777);
  ASSERT_EQ(0, stat((LocalFolder() / "same.lock").c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 07777);
  ASSERT_EQ(0, stat(LocalFolder().c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 07777);
  CloseHandle(global);
  CloseHandle(local);
  CloseHandle(plain);
}

TEST_F(NamedMutexTest, NamesNeverLeaveTheirFolder) {
  // Names that would be path parts or hidden files if used unchanged. "a/b" and "a%2Fb" are both
  // present so that an encoding that turns the slash into "%2F" but leaves the percent sign alone
  // would be caught: the two would become one mutex.
  const char* names[] = {
      "Global\\..",
      "Global\\.",
      "Global\\../../escape",
      "Global\\a/b",
      "Global\\a%2Fb",
      "Global\\a\\b",
      "Global\\.hidden",
      "Global\\name with blanks",
      "Global\\\xc3\xa9t\xc3\xa9",
      "Global\\/etc/passwd",
  };
  std::set<std::string> files;
  std::vector<HANDLE> handles;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    ASSERT_NE(nullptr, mutex);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError()) << "distinct names are distinct mutexes";
    handles.push_back(mutex);
  }
  // 1000 characters exceed the 255 that common file systems allow for one name, so the name has to
  // be shortened. The second long name differs only in its last character, which simple cutting
  // would lose.
  std::string longName = "Global\\" + std::string(1000, 'x');
  HANDLE longMutex = CreateMutexA(nullptr, FALSE, longName.c_str());
  ASSERT_NE(nullptr, longMutex);
  handles.push_back(longMutex);
  longName.back() = 'y';
  HANDLE otherLong = CreateMutexA(nullptr, FALSE, longName.c_str());
  ASSERT_NE(nullptr, otherLong);
  EXPECT_EQ(ERROR_SUCCESS, GetLastError()) << "long names differing at the end stay apart";
  handles.push_back(otherLong);

  for (const std::string& file : AllFiles()) {
    SCOPED_TRACE(file);
    EXPECT_EQ(GlobalFolder(), fs::path(file).parent_path());
  }
  // One file for each mutex, counted while the handles are open: ten names from the list and two
  // long ones make twelve.
  EXPECT_EQ(handles.size(), AllFiles().size());
  for (HANDLE h : handles) CloseHandle(h);
}

TEST_F(NamedMutexTest, EmptyObjectNameIsRefused) {
  SetLastError(0);
  // The prefix alone leaves no name for the object, which is an error and not an unnamed mutex.
  EXPECT_EQ(nullptr, CreateMutexW(nullptr, FALSE, u"Global\\"));
  EXPECT_EQ(ERROR_INVALID_NAME, GetLastError());
}

TEST_F(NamedMutexTest, LockFileThatIsALinkIsRefused) {
  HANDLE make = CreateMutexW(nullptr, FALSE, u"Global\\make");  // makes the folder
  ASSERT_NE(nullptr, make);
  fs::path target = fs::path(Home()) / "target";
  // The link points at a file that does not exist. Following it while creating the lock file would
  // make that file, which the check further down rules out.
  fs::create_symlink(target, GlobalFolder() / "evil.lock");
  SetLastError(0);
  EXPECT_EQ(nullptr, CreateMutexW(nullptr, FALSE, u"Global\\evil"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_FALSE(fs::exists(target));
  CloseHandle(make);
}

TEST_F(NamedMutexTest, AbandonedNamedMutexIsFreeAgain) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Global\\abandoned");
  OnOtherThread([&] { ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0)); });
  // The owner's thread has ended without a release, so a wait without a timeout gets the mutex at
  // once, with the same result as for an unnamed one.
  EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(mutex, 0));
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

// A child process takes the named mutex and holds it until told; the parent
// cannot take it meanwhile and gets it once the child lets go, by releasing
// or by dying.
TEST_F(NamedMutexTest, ExcludesOtherProcesses) {
  // Runs the exchange twice: on 'r' the child releases before it exits, on 'x' it exits while
  // still the owner.
  for (char ending : {'r', 'x'}) {
    SCOPED_TRACE(ending == 'r' ? "child releases" : "child dies holding it");
    ForkedChild child([](const ForkedChild::ChildSide& parent) {
      HANDLE mine = CreateMutexA(nullptr, FALSE, "Global\\between processes");
      // A failure here ends the child without a report, so the parent reads 0 instead of 'L' and
      // stops rather than waiting for ever.
      if (!mine || WaitForSingleObject(mine, INFINITE) != WAIT_OBJECT_0) return 2;
      parent.Report('L');
      if (parent.NextOrder() == 'r') ReleaseMutex(mine);
      return 0;
    });
    ASSERT_TRUE(child.Started());
    // The parent touches the mutex only after this report. Without it the parent could create or
    // take the mutex first.
    ASSERT_EQ('L', child.NextReport());
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Global\\between processes");
    ASSERT_NE(nullptr, mutex);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError()) << "the child has it open";
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mutex, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mutex, 50));
    child.Order(ending);
    // The limit only keeps a broken lock from hanging the test. A child that dies as owner is
    // expected to give WAIT_OBJECT_0 here, unlike a thread of the same process, which gives
    // WAIT_ABANDONED.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 60000));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(0, child.Wait());
    CloseHandle(mutex);
  }
}

TEST_F(NamedMutexTest, InfiniteWaitBlocksUntilTheOtherProcessLetsGo) {
  ForkedChild child([](const ForkedChild::ChildSide& parent) {
    // The child owns the mutex from its creation and then blocks on the next order, so it still
    // holds it when the parent opens the name.
    HANDLE mine = CreateMutexW(nullptr, TRUE, u"Local\\infinite");
    parent.Report(mine ? 'L' : 'E');
    parent.NextOrder();
    return 0;  // ends holding it
  });
  ASSERT_EQ('L', child.NextReport());
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, u"Local\\infinite");
  ASSERT_NE(nullptr, mutex);
  // The order comes from a second thread because this one is about to block without a limit. It
  // may arrive before or after the wait begins, and the wait must end in both cases.
  std::thread releaser([&] { child.Order('x'); });
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, INFINITE));
  releaser.join();
  ReleaseMutex(mutex);
  EXPECT_EQ(0, child.Wait());
  CloseHandle(mutex);
}
