// A child window is visible when it was made with WS_VISIBLE or shown later,
// whether it was made before or after its parent was shown.

#include <gtest/gtest.h>

#include "testing/ui/TestHelper.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/Wnd.h"

namespace {

// The rows pair both creation times with both styles, and each handle is kept under its row's
// index, so the final loop can match window to expectation.
TEST(ChildVisibilityTest, AChildWithoutWsVisibleStaysHiddenWhenItsParentIsShown) {
  ui::EnsureApplication();
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0));
  struct Row {
    bool beforeParentShown;
    DWORD style;
    bool visible;
  } rows[] = {
      {true, WS_CHILD, false},
      {true, WS_CHILD | WS_VISIBLE, true},
      {false, WS_CHILD, false},
      {false, WS_CHILD | WS_VISIBLE, true},
  };
  HWND children[4]{};
  for (int i = 0; i < 4; ++i) {
    // Rows 0 and 1 are made here and rows 2 and 3 after ShowWindow, so every slot is filled once.
    if (!rows[i].beforeParentShown) continue;
    children[i] = CreateWindowExW(0, u"Static", u"x", rows[i].style, 0, 0, 20, 20, parent, nullptr, nullptr, nullptr);
  }
  parent.ShowWindow(SW_SHOW);
  for (int i = 0; i < 4; ++i) {
    if (rows[i].beforeParentShown) continue;
    children[i] = CreateWindowExW(0, u"Static", u"x", rows[i].style, 0, 0, 20, 20, parent, nullptr, nullptr, nullptr);
  }
  // IsWindowVisible also needs visible ancestors, so the checks wait until the parent is shown.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // A null handle would count as hidden and let rows 0 and 2 pass wrongly.
    ASSERT_NE(children[i], nullptr);
    // The double negation turns any nonzero BOOL into true before the comparison with a bool.
    EXPECT_EQ(rows[i].visible, !!IsWindowVisible(children[i]));
    ShowWindow(children[i], SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(children[i])) << "shown by itself";
  }
  parent.DestroyWindow();
}

}  // namespace
