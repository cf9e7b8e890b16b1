// The run window over a real run of the documents: held after its fourth
// file (the engine waits while the picture is drawn), and at its end.
#include <condition_variable>
#include <mutex>

#include "engine/base/ProcessMessages.h"
#include "engine/core/DirInfo.h"
#include "platform/ui/WinApi.h"
#include "runs/IntBackupDlg.h"
#include "shell/pictures/PictureHome.h"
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
    if (type == PM_POSITION && ++m_done == holdAfter) {
      std::unique_lock lock(m_lock);
      m_held = true;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return m_goOn; });
    }
    return answer;
  }
  bool Held() {
    std::lock_guard lock(m_lock);
    return m_held;
  }
  void LetGo() {
    std::lock_guard lock(m_lock);
    m_goOn = true;
    m_changed.notify_all();
  }

  int holdAfter = 4;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_done = 0;
  bool m_held = false, m_goOn = false;
};

class RunPictures : public pictures::PictureHome {};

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
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return window.Held() || !window.IsWorkerRunning(); }, 60000));
    if (window.Held()) {
      ui::test::FireTimer(window.GetSafeHwnd(), CIntBackupDlg::RUN_TIMER);
      Picture(window.GetSafeHwnd(), "run-window.png");
      during = true;
    }
    window.LetGo();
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

}  // namespace
