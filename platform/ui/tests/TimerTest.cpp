// Timers of windows, fired synchronously by the test helper.

#include <gtest/gtest.h>

#include "testing/ui/TestHelper.h"
#include "platform/ui/Wnd.h"

namespace {

// Checks window timers through a window that records the id of each WM_TIMER it handles. The tests
// create a window of their own and mostly fire timers by hand through the helper, so the results
// depend on the order of the calls and not on a clock. The last test goes round the helper and
// dispatches a timer message it builds itself.
class Ticker : public CWnd {
 public:
  std::vector<UINT_PTR> ticks;
  void OnTimer(UINT_PTR id) { ticks.push_back(id); }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map = MessageMapBuilder<Ticker>(CWnd::GetMessageMap()).On(WM_TIMER, &Ticker::OnTimer);
    return &map;
  }
  BOOL Make() {
    ui::EnsureApplication();
    return CreateEx(0, AfxRegisterWndClass(0), u"ticker", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0);
  }
};

UINT_PTR g_procId = 0;
void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) { g_procId = id; }

TEST(TimerTest, RunningTimersFireAndKilledOnesDoNot) {
  Ticker w;
  ASSERT_TRUE(w.Make());
  EXPECT_EQ(w.SetTimer(7, 1000), 7u);
  EXPECT_EQ(w.SetTimer(8, 50), 8u);
  EXPECT_TRUE(ui::test::FireTimer(w, 8));
  EXPECT_TRUE(ui::test::FireTimer(w, 7));
  EXPECT_FALSE(ui::test::FireTimer(w, 9)) << "never set";
  // The order is that of firing: 7 was set first, but 8 was fired first. The refused 9 left no
  // entry.
  EXPECT_EQ(w.ticks, (std::vector<UINT_PTR>{8, 7}));

  EXPECT_TRUE(w.KillTimer(7));
  EXPECT_FALSE(w.KillTimer(7)) << "already gone";
  EXPECT_FALSE(ui::test::FireTimer(w, 7));
  // Setting an existing id again replaces the timer instead of adding one.
  EXPECT_EQ(w.SetTimer(8, 20), 8u);
  EXPECT_TRUE(w.KillTimer(8));
  EXPECT_FALSE(ui::test::FireTimer(w, 8));
  w.DestroyWindow();
}

TEST(TimerTest, DestroyingTheWindowEndsItsTimers) {
  Ticker w;
  ASSERT_TRUE(w.Make());
  // The handle is kept because m_hWnd no longer names the window once it is destroyed.
  HWND h = w.m_hWnd;
  w.SetTimer(1, 100);
  w.DestroyWindow();
  EXPECT_FALSE(ui::test::FireTimer(h, 1));
  EXPECT_FALSE(KillTimer(h, 1));
}

TEST(TimerTest, TimerOfADeadWindowIsRefused) {
  Ticker w;
  ASSERT_TRUE(w.Make());
  HWND h = w.m_hWnd;
  w.DestroyWindow();
  EXPECT_EQ(SetTimer(h, 1, 100, nullptr), 0u);
}

TEST(TimerTest, TimerProcedureIsCalledInsteadOfTheWindow) {
  Ticker w;
  ASSERT_TRUE(w.Make());
  ASSERT_EQ(w.SetTimer(3, 100, TimerProc), 3u);
  // A timer message carrying the procedure, as a message loop dispatches it.
  MSG msg{w, WM_TIMER, 3, reinterpret_cast<LPARAM>(&TimerProc), 0, {}};
  // Cleared first, so that a 3 can only come from this dispatch.
  g_procId = 0;
  DispatchMessage(&msg);
  EXPECT_EQ(g_procId, 3u);
  EXPECT_TRUE(w.ticks.empty());
  w.DestroyWindow();
}

}  // namespace
