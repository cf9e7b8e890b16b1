// The run window over a real run of the documents: held once about half
// of its bytes are saved (the engine waits while the picture is drawn), and
// at its end; and a run of the photographs onto a disc in the recorder,
// held as the drive has written a part of the session.
#include <atomic>
#include <ctime>

#include "engine/base/ProcessMessages.h"
#include "engine/core/DirInfo.h"
#include "engine/devices/CDRecorderPath.h"
#include "platform/ui/WinApi.h"
#include "runs/FileBackupStat.h"
#include "runs/IntBackupDlg.h"
#include "shell/pictures/PictureHome.h"
#include "shell/pictures/PictureRecorder.h"
#include "testing/ui/TestHelper.h"

namespace {

// The run window's clock: the run's seconds as they pass on Anna's
// computer, where the documents take most of a minute.
std::atomic<int64_t> g_clock{0};
int64_t PictureClock() { return g_clock.load(); }

// A run whose engine waits, once it saved about half of the bytes, until
// it is let go.
class HeldRun : public CIntBackupDlg {
 public:
  HeldRun(CDirInfo* set, int process, int flag) : CIntBackupDlg(set, process, flag) {
    g_clock = time(nullptr);
    GetStatistics().SetClock(&PictureClock);
  }
  ~HeldRun() override { GetStatistics().SetClock(nullptr); }
  int ProcessMessage(int type, void* data) override {
    const int answer = CIntBackupDlg::ProcessMessage(type, data);
    CFileBackupStat& stat = GetStatistics();
    if (type == PM_POSITION && !m_held && stat.GetTotalBytes() &&
        stat.GetProcessedBytes() * 5 >= stat.GetTotalBytes() * 2) {
      m_held = true;
      gate.Wait();
    }
    return answer;
  }

  pictures::Gate gate;

 private:
  bool m_held = false;
};

// A run onto a disc whose clock goes as Anna's computer's would: the
// photographs compressed in half a minute, then the drive at its pace.
class DiscRun : public CIntBackupDlg {
 public:
  using CIntBackupDlg::CIntBackupDlg;
  int ProcessMessage(int type, void* data) override {
    if (type == PM_STATUS_TEXT && ProcessMessageValue(data) == PROCESS_STATUS_SENDING && !m_writing) {
      m_writing = true;
      g_clock += 31;
    }
    if (m_writing && type == PM_PROGRESS && data && static_cast<const CProgressPair*>(data)->Done > 0) g_clock += 17;
    return CIntBackupDlg::ProcessMessage(type, data);
  }

 private:
  bool m_writing = false;
};

class RunPictures : public pictures::PictureHome {
 protected:
  // Draws the window as `name` once its engine waits; false when the run
  // ended first.
  bool DrawWhileHeld(HeldRun& window, const char* name) {
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return window.gate.Waiting() || !window.IsWorkerRunning(); }, 60000));
    if (!window.gate.Waiting()) return false;
    // Most of half a minute in, as long as its first half takes there.
    g_clock += 26;
    ui::test::FireTimer(window.GetSafeHwnd(), CIntBackupDlg::RUN_TIMER);
    Picture(window.GetSafeHwnd(), name);
    return true;
  }
};

TEST_F(RunPictures, ARunOfTheDocumentsUnderWayAndAtItsEnd) {
  HeldRun window(Set(pictures::kDocuments), CIntBackupDlg::PROCESS_FULL, 1);
  bool during = false, ended = false;
  // The end's box comes from the worker: the window beside it is drawn on
  // the window's own thread, then closed.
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
    g_clock += 21;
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
  DiscRun window(&set, CIntBackupDlg::PROCESS_FULL, 1);
  g_clock = time(nullptr);
  window.GetStatistics().SetClock(&PictureClock);
  bool during = false;
  ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDNO; });
  Drive([&](CWnd* other) {
    if (other != &window) {
      ui::test::Click(other->m_hWnd, IDCANCEL);
      return;
    }
    // Held once the drive told a part of the session written.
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
  window.GetStatistics().SetClock(nullptr);
  gate.LetGo();
  EXPECT_TRUE(during) << "the run reached the disc";
  EXPECT_GT(std::filesystem::file_size(recorder.Image()), 0u) << "the photographs were written to the disc";
}

}  // namespace
