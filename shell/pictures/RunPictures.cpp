// The run window over a real run of the documents: held after its fourth
// file (the engine waits while the picture is drawn), and at its end; and
// a run of the photographs onto a disc in the recorder, held as the drive
// starts to write.
#include "engine/base/ProcessMessages.h"
#include "engine/core/DirInfo.h"
#include "engine/devices/CDRecorderPath.h"
#include "platform/ui/WinApi.h"
#include "runs/IntBackupDlg.h"
#include "shell/pictures/PictureHome.h"
#include "shell/pictures/PictureRecorder.h"
#include "testing/ui/TestHelper.h"

namespace {

// A run whose engine waits, after it saved the file `holdAfter`, until it
// is let go.
class HeldRun : public CIntBackupDlg {
 public:
  using CIntBackupDlg::CIntBackupDlg;
  int ProcessMessage(int type, void* data) override {
    const int answer = CIntBackupDlg::ProcessMessage(type, data);
    // A file saved is counted, then its bytes (the search counts files alone).
    if (type == PM_POSITION && ++m_done == holdAfter) gate.Wait();
    return answer;
  }

  pictures::Gate gate;
  int holdAfter = 4;

 private:
  int m_done = 0;
};

class RunPictures : public pictures::PictureHome {
 protected:
  // Draws the window as `name` once its engine waits; false when the run
  // ended first.
  bool DrawWhileHeld(HeldRun& window, const char* name) {
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return window.gate.Waiting() || !window.IsWorkerRunning(); }, 60000));
    if (!window.gate.Waiting()) return false;
    ui::test::FireTimer(window.GetSafeHwnd(), CIntBackupDlg::RUN_TIMER);
    Picture(window.GetSafeHwnd(), name);
    return true;
  }
};

TEST_F(RunPictures, ARunOfTheDocumentsUnderWayAndAtItsEnd) {
  HeldRun window(Set(pictures::kDocuments), CIntBackupDlg::PROCESS_FULL, 1);
  bool during = false, ended = false;
  // The end's box (and the offer of the log) comes from the worker: the
  // window beside it is drawn on the window's own thread, then closed.
  ui::SetMessageBoxHook([&](HWND, const std::u16string&, const std::u16string&, UINT) {
    ui::RunOnGuiThread([&] {
      if (!ended && ::IsWindow(window.GetSafeHwnd())) {
        ui::test::FireTimer(window.GetSafeHwnd(), CIntBackupDlg::RUN_TIMER);
        Picture(window.GetSafeHwnd(), "run-window-ended-well.png");
        ended = true;
      }
    });
    return IDNO;
  });
  Drive([&](CWnd* other) {
    if (other != &window) {
      if (!ended && ::IsWindow(window.GetSafeHwnd())) {
        Picture(window.GetSafeHwnd(), "run-window-ended-well.png");
        ended = true;
      }
      ui::test::Click(other->m_hWnd, IDCANCEL);
      return;
    }
    during = DrawWhileHeld(window, "run-window.png");
    window.gate.LetGo();
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return !window.IsWorkerRunning(); }, 60000));
    if (!ended && ::IsWindow(window.GetSafeHwnd())) {
      ui::test::FireTimer(window.GetSafeHwnd(), CIntBackupDlg::RUN_TIMER);
      Picture(window.GetSafeHwnd(), "run-window-ended-well.png");
      ended = true;
    }
    if (::IsWindow(window.GetSafeHwnd())) window.OnCancel();
  });
  window.DoModal();
  EXPECT_TRUE(during);
  EXPECT_TRUE(ended);
}

// The run window under way on a dark desktop.
TEST_F(RunPictures, ARunOfTheDocumentsInDarkMode) {
  ui::test::DarkDesktop dark;
  HeldRun window(Set(pictures::kDocuments), CIntBackupDlg::PROCESS_FULL, 1);
  bool during = false;
  ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDNO; });
  Drive([&](CWnd* other) {
    if (other != &window) {
      ui::test::Click(other->m_hWnd, IDCANCEL);
      return;
    }
    during = DrawWhileHeld(window, "run-window-dark.png");
    window.gate.LetGo();
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return !window.IsWorkerRunning(); }, 60000));
    if (::IsWindow(window.GetSafeHwnd())) window.OnCancel();
  });
  window.DoModal();
  window.gate.LetGo();
  EXPECT_TRUE(during);
}

TEST_F(RunPictures, ARunOfThePhotographsOntoADisc) {
  pictures::PictureRecorder recorder;
  pictures::Gate gate;
  recorder.StopAt(&gate);
  CDirInfo set;
  set.m_strDescription = _T("Photos on DVD");
  set.m_strGroupName = _T("Photographs");
  set.m_nStorageType = CBackupStorageInfo::STORAGE_REMOVABLE;
  set.m_strStoragePath = CCDRecorderPath::MakePath(pictures::PictureRecorder::kDevice);
  set.m_IncludeList.Add(TRUE, ov::test::FromUtf8((pictures::kHome / "Pictures/").string()), _T(""), _T(""));
  ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
  CIntBackupDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
  bool during = false;
  ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDNO; });
  Drive([&](CWnd* other) {
    if (other != &window) {
      ui::test::Click(other->m_hWnd, IDCANCEL);
      return;
    }
    // Held as the drive starts to write the session.
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return gate.Waiting() || !window.IsWorkerRunning(); }, 60000));
    if (gate.Waiting()) {
      ui::test::FireTimer(window.GetSafeHwnd(), CIntBackupDlg::RUN_TIMER);
      Picture(window.GetSafeHwnd(), "run-window-disc.png");
      during = true;
    }
    gate.LetGo();
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return !window.IsWorkerRunning(); }, 60000));
    if (::IsWindow(window.GetSafeHwnd())) window.OnCancel();
  });
  window.DoModal();
  gate.LetGo();
  EXPECT_TRUE(during) << "the run reached the disc";
  EXPECT_GT(std::filesystem::file_size(recorder.Image()), 0u) << "the photographs were written to the disc";
}

}  // namespace
