// Workers call into windows through the GUI thread, which keeps pumping
// while it waits for them.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/Dialog.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/Wnd.h"

namespace {

// A window that answers questions: the answer to question n is n * n.
class Answerer : public CWnd {
 public:
  // The number for a registered name is only known at run time, so it cannot be a constant. The
  // static asks for it once, and its initialisation is safe when two threads come here together.
  static UINT Question() {
    static const UINT msg = RegisterWindowMessageW(u"OV_TEST_QUESTION");
    return msg;
  }
  // Neither this nor asked needs a lock: the handler runs on the GUI thread, and the tests read
  // both from that same thread.
  std::thread::id answeredOn;
  int asked = 0;
  LRESULT OnQuestion(WPARAM n, LPARAM) {
    answeredOn = std::this_thread::get_id();
    ++asked;
    return static_cast<LRESULT>(n * n);
  }
  // The map is static because callers get a pointer to it, and it is built on top of CWnd's own
  // map so that ordinary messages keep their handling.
  const MessageMap* GetMessageMap() const override {
    static const UINT question = Question();
    static const MessageMap map =
        MessageMapBuilder<Answerer>(CWnd::GetMessageMap()).Registered(question, &Answerer::OnQuestion);
    return &map;
  }
};

TEST(GuiThreadTest, WorkerAsksTenQuestionsWhileTheGuiThreadWaits) {
  Answerer wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"answers", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  std::atomic<bool> done{false};
  std::vector<LRESULT> answers;
  std::thread worker([&] {
    // Each call blocks the worker until the GUI thread has answered, so that thread must pump
    // before it joins; joining first would leave both waiting for each other.
    for (int n = 1; n <= 10; ++n) answers.push_back(SendMessageW(wnd.m_hWnd, Answerer::Question(), n, 0));
    // Set before the wake-up, so that the pump finds its condition true when it looks again.
    done = true;
    ui::WakeGuiThread();
  });
  EXPECT_TRUE(ui::PumpMessagesUntil([&] { return done.load(); }, 60000));
  // The join also makes the plain vector readable here, since the worker can no longer be writing
  // to it.
  worker.join();
  ASSERT_EQ(answers.size(), 10u);
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(answers[n - 1], n * n);
  EXPECT_EQ(wnd.asked, 10);
  EXPECT_EQ(wnd.answeredOn, std::this_thread::get_id()) << "answered on the GUI thread";
}

TEST(GuiThreadTest, WorkerMessageBoxIsShownOnTheGuiThread) {
  ui::EnsureApplication();  // the GUI thread is the one that made the application
  std::thread::id shownOn;
  ui::SetMessageBoxHook([&](HWND, const std::u16string&, const std::u16string&, UINT) {
    shownOn = std::this_thread::get_id();
    return IDNO;
  });
  // Zero stands for no answer yet. IDNO is not zero, so the value serves as the signal for the end
  // of the wait too.
  std::atomic<int> answer{0};
  std::thread worker([&] {
    answer = MessageBoxW(nullptr, u"Continue?", u"Question", MB_YESNO);
    ui::WakeGuiThread();
  });
  EXPECT_TRUE(ui::PumpMessagesUntil([&] { return answer.load() != 0; }, 60000));
  worker.join();
  ui::SetMessageBoxHook(nullptr);
  EXPECT_EQ(answer.load(), IDNO);
  EXPECT_EQ(shownOn, std::this_thread::get_id());
}

TEST(GuiThreadTest, PostedMessagesArriveWhenPumped) {
  Answerer wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"posted", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  ASSERT_TRUE(PostMessageW(wnd.m_hWnd, Answerer::Question(), 3, 0));
  EXPECT_EQ(wnd.asked, 0) << "a posted message waits for the queue";
  ui::test::Flush();
  EXPECT_EQ(wnd.asked, 1);
  // Copied beforehand, because the wrapper gives up its handle when the window is destroyed.
  HWND stale = wnd.m_hWnd;
  wnd.DestroyWindow();
  EXPECT_FALSE(PostMessageW(stale, Answerer::Question(), 3, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(RegisterWindowMessageW(u"ov_test_question"), Answerer::Question()) << "names compare without case";
}

// A worker that sets the text of its window's controls asks for their
// wrappers while the window may ask for the same ones: both get the one
// wrapper, made once, and neither frees the other's.
TEST(GuiThreadTest, AWorkerAndTheGuiThreadShareAControlsWrapper) {
  ui::EnsureApplication();
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
  constexpr int kControls = 400;
  std::vector<HWND> controls;
  for (int i = 0; i < kControls; ++i)
    controls.push_back(CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr));
  // Both have their full size before the worker starts, and each thread writes only to its own, so
  // the vectors need no lock.
  std::vector<CWnd*> onWorker(kControls), onGui(kControls);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < kControls; ++i) onWorker[static_cast<size_t>(i)] = CWnd::FromHandle(controls[static_cast<size_t>(i)]);
    done = true;
    ui::WakeGuiThread();
  });
  for (int i = 0; i < kControls; ++i) {
    onGui[static_cast<size_t>(i)] = CWnd::FromHandle(controls[static_cast<size_t>(i)]);
    // Messages are handled between the look-ups, and the wrappers must outlive that: their
    // addresses are compared, and used, after the loop.
    ui::test::Flush();
  }
  EXPECT_TRUE(ui::PumpMessagesUntil([&] { return done.load(); }, 60000));
  worker.join();
  for (int i = 0; i < kControls; ++i) {
    // Equal addresses show that both threads got one and the same wrapper, whichever of them asked
    // first.
    ASSERT_EQ(onGui[static_cast<size_t>(i)], onWorker[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(onGui[static_cast<size_t>(i)]->m_hWnd, controls[static_cast<size_t>(i)]);
  }
  parent.DestroyWindow();
}

}  // namespace
