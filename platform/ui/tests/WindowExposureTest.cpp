// A top-level window counts as shown on the display only between its show
// and its hide, and only once the display said so: the start waits on it so
// that the main window's update paints before the checks that follow.

#include <gtest/gtest.h>

#include "platform/ui/WinApi.h"
#include "platform/ui/WindowExposure.h"
#include "platform/ui/Wnd.h"
#include "testing/ui/TestHelper.h"

namespace {

TEST(WindowExposureTest, AWindowIsExposedFromItsShowToItsHideAndNeverAfterItsEnd) {
  ui::EnsureApplication();
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), u"frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0));
  HWND child = CreateWindowExW(0, u"Button", u"b", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, frame, nullptr, nullptr, nullptr);
  const HWND handle = frame.GetSafeHwnd();
  auto exposedSoon = [&] { return ui::PumpMessagesUntil([&] { return ui::IsWindowExposed(handle); }, 5000); };

  EXPECT_FALSE(ui::IsWindowExposed(handle)) << "never shown";
  frame.ShowWindow(SW_SHOW);
  EXPECT_TRUE(exposedSoon());
  // A child answers for its top-level window.
  EXPECT_TRUE(ui::IsWindowExposed(child));
  frame.ShowWindow(SW_HIDE);
  EXPECT_FALSE(ui::IsWindowExposed(handle)) << "hidden";
  frame.ShowWindow(SW_SHOW);
  EXPECT_TRUE(exposedSoon());
  frame.DestroyWindow();
  EXPECT_FALSE(ui::IsWindowExposed(handle)) << "destroyed";
  EXPECT_FALSE(ui::IsWindowExposed(nullptr));
}

}  // namespace
