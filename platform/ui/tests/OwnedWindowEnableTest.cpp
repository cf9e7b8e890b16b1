// Disabling a window disables its child controls but not the windows it
// owns: a modal window disables its owner and must still take clicks.

#include <gtest/gtest.h>

#include "platform/ui/WinApi.h"
#include "platform/ui/Wnd.h"
#include "testing/ui/TestHelper.h"

namespace {

class ClickCounter : public CWnd {
 public:
  int clicks = 0;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == 7) {
      ++clicks;
      return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
  }
};

TEST(OwnedWindowEnableTest, AnOwnedPopupKeepsTakingClicksWhileItsOwnerIsDisabled) {
  ui::EnsureApplication();
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), u"owner", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0));
  HWND ownerButton = CreateWindowExW(0, u"Button", u"o", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, owner, nullptr, nullptr, nullptr);
  ClickCounter popup;
  ASSERT_TRUE(popup.CreateEx(WS_EX_DLGMODALFRAME, AfxRegisterWndClass(0), u"popup", WS_POPUP | WS_CAPTION,
                             CRect(20, 20, 220, 120), &owner, 0));
  HWND button = CreateWindowExW(0, u"Button", u"b", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, popup,
                                reinterpret_cast<HMENU>(7), nullptr, nullptr);
  owner.ShowWindow(SW_SHOW);
  popup.ShowWindow(SW_SHOW);

  owner.EnableWindow(FALSE);
  EXPECT_FALSE(IsWindowEnabled(owner));
  SendMessageW(button, BM_CLICK, 0, 0);
  EXPECT_EQ(1, popup.clicks) << "the owned window stays usable";

  // A window disabled by itself stays disabled when its owner is disabled
  // and enabled again.
  popup.EnableWindow(FALSE);
  owner.EnableWindow(TRUE);
  owner.EnableWindow(FALSE);
  SendMessageW(button, BM_CLICK, 0, 0);
  EXPECT_EQ(1, popup.clicks);
  EXPECT_FALSE(IsWindowEnabled(popup));

  // Child controls do follow their parent.
  popup.EnableWindow(TRUE);
  owner.EnableWindow(TRUE);
  EXPECT_TRUE(IsWindowEnabled(ownerButton));
  popup.DestroyWindow();
  owner.DestroyWindow();
}

}  // namespace
