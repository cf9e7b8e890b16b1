/*
 * Checks how CProcessObject keeps one set from running twice and how its messages reach a
 * controller. Objects with the same lock name compete: LockProcess takes the name, in this program
 * and against other processes, and binds the controller until UnLockProcess or the end of the
 * object. The tests play this through with objects of equal name, a copy, a killed child process
 * and a controller that records what it is asked.
 */
#include "engine/base/ProcessObject.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/win32/tests/ForkedChild.h"
#include "testing/TestHome.h"

namespace {

// Named locks of a test live below a fresh OVINDO_HOME.
using ProcessObjectTest = ov::test::TestHome;

// Records the message types in order. The fixed answer 7 lets a test see that the controller's own
// result came back to the sender.
class CRecordingController : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    types.push_back(type);
    if (type == PM_CONTINUE) return continueAnswer;
    // The pointer carries no type, so whoever sends PM_ADD_FILE must pass a uint64_t.
    if (type == PM_ADD_FILE) sizes.push_back(*static_cast<uint64_t*>(data));
    return 7;
  }
  std::vector<int> types;
  std::vector<uint64_t> sizes;
  int continueAnswer = 1;
};

// The object is returned before it is locked, since a copy would carry the name but not the lock.
CProcessObject MakeSet(const TCHAR* identity) {
  CProcessObject object;
  object.SetProcessLockName(identity);
  return object;
}

}  // namespace

TEST_F(ProcessObjectTest, OneSetRunsOnceInThisProgram) {
  CProcessObject first = MakeSet(_T("/sets.db\nDocuments"));
  CProcessObject second = MakeSet(_T("/sets.db\nDocuments"));
  CProcessObject other = MakeSet(_T("/sets.db\nPictures"));

  ASSERT_EQ(1, first.LockProcess(nullptr));
  EXPECT_EQ(1, first.LockProcess(nullptr)) << "locking again while held keeps the lock";
  EXPECT_EQ(0, second.LockProcess(nullptr)) << "another object of the same set";
  // Both questions are answered yes when the holder is in this program; with a holder in another
  // process only IsGlobalLocked is.
  EXPECT_NE(0, second.IsThisLocked());
  EXPECT_NE(0, second.IsGlobalLocked());
  EXPECT_EQ(0, other.IsThisLocked());
  EXPECT_EQ(0, other.IsGlobalLocked());
  EXPECT_EQ(1, other.LockProcess(nullptr));

  // The worker thread of a run window releases what the window locked.
  std::thread([&] { first.UnLockProcess(); }).join();
  EXPECT_EQ(nullptr, first.GetProcessInfo());
  EXPECT_EQ(0, second.IsGlobalLocked());
  EXPECT_EQ(1, second.LockProcess(nullptr));
}

TEST_F(ProcessObjectTest, CopyHoldsNoLockAndDestructionReleases) {
  {
    CProcessObject holder = MakeSet(_T("set A"));
    ASSERT_EQ(1, holder.LockProcess(nullptr));
    // The copy takes over the name, as its refused lock shows, but neither the lock nor the link
    // to the process.
    CProcessObject copy(holder);
    EXPECT_EQ(nullptr, copy.GetProcessInfo());
    EXPECT_EQ(0, copy.LockProcess(nullptr));
  }
  // The holder went out of scope without UnLockProcess, so its destructor must have released the
  // name.
  CProcessObject later = MakeSet(_T("set A"));
  EXPECT_EQ(0, later.IsGlobalLocked());
  EXPECT_EQ(1, later.LockProcess(nullptr));
}

TEST_F(ProcessObjectTest, AnotherProcessHoldingTheSetBlocksUntilItDies) {
  // The child reports after its attempt to lock and then waits in NextOrder. The checks of the
  // parent therefore run while the lock is held, and the kill comes only after Order.
  ForkedChild child([](const ForkedChild::ChildSide& side) {
    CProcessObject set = MakeSet(_T("shared set"));
    side.Report(set.LockProcess(nullptr) ? 'L' : 'F');
    side.NextOrder();
    // A crash: the lock is never released by the program.
    kill(getpid(), SIGKILL);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ('L', child.NextReport());

  CProcessObject set = MakeSet(_T("shared set"));
  EXPECT_EQ(0, set.IsThisLocked());
  EXPECT_NE(0, set.IsGlobalLocked());
  EXPECT_EQ(0, set.LockProcess(nullptr));

  child.Order('x');
  // Waiting first makes sure that the child is gone; asked earlier, the lock could still be held.
  EXPECT_EQ(-1, child.Wait()) << "the child was killed";
  EXPECT_EQ(0, set.IsGlobalLocked()) << "a crashed run does not block the next";
  EXPECT_EQ(1, set.LockProcess(nullptr));
}

TEST_F(ProcessObjectTest, MessagesReachTheControllerOfTheRunningProcess) {
  CRecordingController controller;
  CProcessObject set = MakeSet(_T("set M"));
  // Before LockProcess the controller belongs to no process, so the lookup finds nothing.
  EXPECT_EQ(nullptr, CProcessObject::GetProcessInfo(&controller));
  ASSERT_EQ(1, set.LockProcess(&controller));

  CProcessObject::CLinkInfo* link = CProcessObject::GetProcessInfo(&controller);
  ASSERT_NE(nullptr, link);
  EXPECT_EQ(link, set.GetProcessInfo());
  EXPECT_EQ(&set, link->GetProcessObject());
  EXPECT_EQ(nullptr, link->GetParent()) << "a bare process object belongs to no set";

  uint64_t size = 12345;
  EXPECT_EQ(7, set.SendProcessMessage(PM_ADD_FILE, &size));
  EXPECT_EQ(std::vector<uint64_t>{12345}, controller.sizes);
  EXPECT_EQ(0, set.IsProcessCanceled());

  link->Interrupt();
  // Counted after Interrupt, so that a question asked from here on would show as a longer list.
  size_t asked = controller.types.size();
  EXPECT_EQ(0, set.SendProcessMessage(PM_CONTINUE));
  EXPECT_NE(0, set.IsProcessCanceled());
  EXPECT_EQ(asked, controller.types.size()) << "an interrupted process does not ask to continue";

  set.UnLockProcess();
  EXPECT_EQ(nullptr, CProcessObject::GetProcessInfo(&controller));
}

TEST_F(ProcessObjectTest, ControllerAnsweringStopCancelsForGood) {
  CRecordingController controller;
  controller.continueAnswer = 0;
  CProcessObject set = MakeSet(_T("set C"));
  ASSERT_EQ(1, set.LockProcess(&controller));
  EXPECT_NE(0, set.IsProcessCanceled());
  // The controller would now agree to go on, but its first refusal has already interrupted the
  // process.
  controller.continueAnswer = 1;
  EXPECT_NE(0, set.IsProcessCanceled());
  EXPECT_NE(0, set.GetProcessInfo()->IsInterrupted());
}

TEST(ProcessObject, SilentAnswersWithoutController) {
  // The answers a process gets when nobody is there to ask; 99 is a type without an answer of its
  // own and gets 1.
  struct {
    int type;
    int answer;
  } const rows[] = {
      {PM_STATUS_TEXT, 1},    {PM_CONTINUE, 1},        {PM_QUESTION_YES_NO, 1}, {PM_DEVICE_ERRORS, 0},
      {PM_ASK_SECURITY, 0},   {PM_ASK_OVERWRITE, OVERWRITE_SKIP_ALL},           {PM_RESTORE_ERROR, 0},
      {PM_OK_CANCEL, 2},      {PM_ASK_RESTORE_PATH, 3}, {99, 1},
  };
  CProcessObject idle;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(row.answer, idle.SendProcessMessage(row.type));
  }
  CSendFailedQuestion sendFailed;
  // A value other than 0 beforehand shows that the silent answer really sets the field.
  sendFailed.SendFirst = -5;
  EXPECT_EQ(1, idle.SendProcessMessage(PM_SEND_FAILED, &sendFailed));
  EXPECT_EQ(0, sendFailed.SendFirst);
}

TEST(ProcessObject, LockNamesAreFixedSizeAndDistinct) {
  KString a = CProcessObject::MakeLockName(_T("/home/a/sets.db\nDocs"));
  KString b = CProcessObject::MakeLockName(_T("/home/b/sets.db\nDocs"));
  EXPECT_NE(a, b);
  EXPECT_EQ(a, CProcessObject::MakeLockName(_T("/home/a/sets.db\nDocs")));
  // An identity of 5,000 characters must give a name no longer than that of a short one.
  EXPECT_EQ(a.GetLength(), CProcessObject::MakeLockName(KString(TCHAR('x'), 5000)).GetLength());
  // The identity contains '/', but a name with it could not serve as a single file name.
  EXPECT_EQ(-1, a.Find(TCHAR('/')));
}
