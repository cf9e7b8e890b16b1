// The file-collection window: what its default procedure collects, a set it
// cannot lock, Cancel that waits for the worker, and the engine's messages.
#include "runs/GetFilesToBackupProcessStatusDlg.h"

#include <gtest/gtest.h>

#include <atomic>

#include "engine/core/BackupExecutor.h"
#include "engine/base/ProcessMessages.h"
#include "runs/tests/RunWindowTestSupport.h"
#include "testing/HangWatch.h"

namespace ui::detail {
void ClearQuit();
}  // namespace ui::detail

namespace {

std::u16string Text(HWND dialog, int id) {
  WCHAR buffer[512] = {};
  GetDlgItemTextW(dialog, id, buffer, 512);
  return buffer;
}

class GetFilesToBackupProcessStatusDlgTest : public runtest::CRunWindowTest {
 protected:
  // Runs the dialog; `whileOpen` acts first, then the worker is waited for
  // and the timer ends the dialog.
  INT_PTR Run(CGetFilesToBackupProcessStatusDlg& dialog, const std::function<void(HWND)>& whileOpen = {}) {
    ui::SetModalHook([&](HWND hwnd) {
      if (whileOpen) whileOpen(hwnd);
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !dialog.IsWorkerRunning(); }, 60000));
      ui::test::FireTimer(hwnd, CGetFilesToBackupProcessStatusDlg::POLL_TIMER);
    });
    const INT_PTR result = dialog.DoModal();
    ui::SetModalHook(nullptr);
    return result;
  }
};

TEST_F(GetFilesToBackupProcessStatusDlgTest, TheFlagMeansWhatTheEngineMeans) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  scratch.Write("src/a.txt", "alpha, changed");
  const struct {
    int flag;
    int files;  // all: both files; else the changed one
  } rows[] = {{1, 2}, {0, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.flag);
    CGetFilesToBackupProcessStatusInfo info;
    info.pSet = &set;
    info.nFlag = row.flag;
    CGetFilesToBackupProcessStatusDlg dialog(&info, TRUE);
    EXPECT_EQ(IDOK, Run(dialog));
    EXPECT_EQ(row.files, info.Files.GetSize());
    EXPECT_EQ(&dialog, info.pController);
  }
  // The set operations that collect pass the same meaning on.
  CFilesToBackupArray all, changed;
  EXPECT_EQ(IDOK, CollectBackupSetFiles(&set, TRUE, all));
  EXPECT_EQ(IDOK, CollectBackupSetFiles(&set, FALSE, changed));
  EXPECT_EQ(2, all.GetSize());
  EXPECT_EQ(1, changed.GetSize());
  EXPECT_FALSE(set.IsGlobalLocked());
}

TEST_F(GetFilesToBackupProcessStatusDlgTest, ABusySetEndsWithCancelNotWithAnEmptyList) {
  std::unique_ptr<CDirInfo> other = LoadSet();
  ASSERT_EQ(1, other->LockProcess(nullptr));
  CGetFilesToBackupProcessStatusInfo info;
  info.pSet = &set;
  info.nFlag = 1;
  CGetFilesToBackupProcessStatusDlg dialog(&info, TRUE);
  EXPECT_EQ(IDCANCEL, Run(dialog));
  EXPECT_EQ(0, info.Files.GetSize());
  EXPECT_EQ(std::vector<std::u16string>{u"Busy"}, Boxes());
  CFilesToBackupArray files;
  EXPECT_EQ(IDCANCEL, CollectBackupSetFiles(&set, TRUE, files));
  other->UnLockProcess();
}

// A worker that waits until the test opens the gate.
struct CGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool opened = false;
  std::atomic<bool> entered{false};
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      opened = true;
    }
    changed.notify_all();
  }
};

DWORD WINAPI WaitAtGate(LPVOID argument) {
  auto* gate = static_cast<CGate*>(argument);
  gate->entered = true;
  ui::WakeGuiThread();
  std::unique_lock<std::mutex> lock(gate->mutex);
  gate->changed.wait(lock, [&] { return gate->opened; });
  return 0;
}

TEST_F(GetFilesToBackupProcessStatusDlgTest, CancelWaitsForTheWorkerAndEndsWithCancel) {
  CGate gate;
  CGetFilesToBackupProcessStatusDlg dialog(&WaitAtGate, &gate, TRUE);
  EXPECT_EQ(IDCANCEL, Run(dialog, [&](HWND hwnd) {
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return gate.entered.load(); }, 60000));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, IDCANCEL)));
    ui::test::Click(hwnd, IDCANCEL);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, IDCANCEL)));
    // The worker still runs: the window stays.
    ui::test::FireTimer(hwnd, CGetFilesToBackupProcessStatusDlg::POLL_TIMER);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(0, dialog.ProcessMessage(PM_CONTINUE, nullptr));
    gate.Open();
  }));
}

TEST_F(GetFilesToBackupProcessStatusDlgTest, ACallersProcedureEndsItAtTheNextTick) {
  CGate gate;
  gate.Open();
  CGetFilesToBackupProcessStatusDlg dialog(&WaitAtGate, &gate, FALSE);
  EXPECT_EQ(IDOK, Run(dialog, [&](HWND hwnd) { EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, IDCANCEL))); }));
}

TEST_F(GetFilesToBackupProcessStatusDlgTest, EngineMessagesFillTheLinesAndAnswerOne) {
  CGate gate;
  CGetFilesToBackupProcessStatusDlg dialog(&WaitAtGate, &gate, TRUE);
  Run(dialog, [&](HWND hwnd) {
    const TCHAR* folder = _T("/home/u/docs");
    const struct {
      int type;
      void* data;
      int id;
      const char16_t* text;
    } rows[] = {
        {PM_STATUS_TEXT, ProcessMessageValue(700), IDC_COLLECT_STATUS, u"Searching"},
        {PM_ACTION, ProcessMessageValue(703), IDC_COLLECT_ACTION, u"Compressing"},
        {PM_ACTION_FILE, const_cast<TCHAR*>(folder), IDC_COLLECT_ACTION, u"In /home/u/docs"},
        {PM_QUESTION_YES_NO, ProcessMessageValue(5), 0, nullptr},
        {PM_CONTINUE, nullptr, 0, nullptr},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.type);
      EXPECT_EQ(1, dialog.ProcessMessage(row.type, row.data));
      if (row.text) {
        EXPECT_EQ(row.text, Text(hwnd, row.id));
      }
    }
    EXPECT_TRUE(Boxes().empty());  // no question reaches the user
    gate.Open();
  });
}

// A procedure with a word for the window after the gate, and the engine's
// "go on?" after that.
struct CLateWord {
  CGate gate;
  CGetFilesToBackupProcessStatusDlg* dialog = nullptr;
  std::atomic<int> goOn{-1};
};

DWORD WINAPI SayAWordAfterTheGate(LPVOID argument) {
  auto* late = static_cast<CLateWord*>(argument);
  WaitAtGate(&late->gate);
  late->dialog->ProcessMessage(PM_STATUS_TEXT, ProcessMessageValue(700));
  late->goOn = late->dialog->ProcessMessage(PM_CONTINUE, nullptr);
  return 0;
}

// The window goes while its worker runs (the program ends): it waits for the worker without blocking the worker's calls into
// windows, and the engine's next "go on?" is a no.
TEST_F(GetFilesToBackupProcessStatusDlgTest, AWindowThatGoesFirstStopsItsWorkerAndServesItToItsEnd) {
  ov::test::HangWatch watch;
  CLateWord late;
  {
    CGetFilesToBackupProcessStatusDlg dialog(&SayAWordAfterTheGate, &late, TRUE);
    late.dialog = &dialog;
    ui::SetModalHook([&](HWND) {
      ASSERT_TRUE(ui::PumpMessagesUntil([&] { return late.gate.entered.load(); }, 60000));
      // The program ends: its windows' loops end.
      PostQuitMessage(0);
    });
    dialog.DoModal();
    ui::SetModalHook(nullptr);
    // The worker's next word waits for this thread, which is about to
    // wait for the worker.
    late.gate.Open();
  }
  EXPECT_EQ(0, late.goOn.load());
  ui::detail::ClearQuit();
}

}  // namespace
