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

// A window the layer draws itself (a ribbon, a pane) hears of the mouse
// and the keys through the layer, not through Qt: while its top window is
// disabled under a modal window it hears nothing, as a disabled window on
// the desktop does, and the owned modal window hears everything.
class InputCounter : public CWnd {
 public:
  int presses = 0, keys = 0;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN) ++presses;
    if (msg == WM_KEYDOWN || msg == WM_CHAR) ++keys;
    return CWnd::WindowProc(msg, wParam, lParam);
  }
};

TEST(OwnedWindowEnableTest, AWindowOfTheLayerTakesNoInputWhileItsTopWindowIsDisabled) {
  ui::EnsureApplication();
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), u"owner", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0));
  InputCounter pane;
  ASSERT_TRUE(pane.CreateEx(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 60), &owner, 1));
  InputCounter modal;
  ASSERT_TRUE(modal.CreateEx(WS_EX_DLGMODALFRAME, AfxRegisterWndClass(0), u"modal", WS_POPUP | WS_CAPTION,
                             CRect(20, 20, 220, 120), &owner, 0));
  owner.ShowWindow(SW_SHOW);
  modal.ShowWindow(SW_SHOW);
  const struct {
    const char* what;
    BOOL ownerEnabled;
    int panePresses, paneKeys;
  } rows[] = {{"under a modal window", FALSE, 0, 0}, {"the modal window gone", TRUE, 1, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    pane.presses = pane.keys = modal.presses = 0;
    owner.EnableWindow(row.ownerEnabled);
    ASSERT_TRUE(ui::test::ClickAt(pane, CPoint(10, 10)));
    ASSERT_TRUE(ui::test::ClickAt(pane, CPoint(10, 10), true));
    ui::test::PressKey(pane, 'A');
    EXPECT_EQ(row.panePresses * 2, pane.presses);
    EXPECT_EQ(row.paneKeys != 0, pane.keys != 0);
    ASSERT_TRUE(ui::test::ClickAt(modal, CPoint(10, 10)));
    EXPECT_EQ(1, modal.presses) << "the modal window takes its clicks";
  }
  modal.DestroyWindow();
  owner.DestroyWindow();
}

}  // namespace
