// What a top-level window's styles make of it on the screen: a window of its
// own, a dialog, or a tool window that stays with its owner (no task-bar
// entry), framed or not, and one that never takes the focus.

#include <gtest/gtest.h>

#include <QWidget>

#include "platform/ui/Core.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/Wnd.h"
#include "testing/ui/TestHelper.h"

namespace {

TEST(TopLevelFlagsTest, StylesChooseTheKindOfWindow) {
  ui::EnsureApplication();
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), u"owner", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0));
  struct Row {
    const char* what;
    DWORD style, exStyle;
    Qt::WindowType type;
    bool frameless, takesFocus;
  } rows[] = {
      {"overlapped", WS_OVERLAPPEDWINDOW, 0, Qt::Window, false, true},
      {"pop-up with a caption", WS_POPUP | WS_CAPTION, 0, Qt::Window, false, true},
      {"modal frame", WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME, Qt::Dialog, false, true},
      {"bare pop-up", WS_POPUP, 0, Qt::Tool, true, true},
      {"tool window with a caption", WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, Qt::Tool, false, true},
      {"overlapped tool window", 0, WS_EX_TOOLWINDOW, Qt::Tool, false, true},
      {"bare tool pop-up that is never activated", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, Qt::Tool, true,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CWnd window;
    ASSERT_TRUE(window.CreateEx(row.exStyle, AfxRegisterWndClass(0), u"w", row.style, CRect(0, 0, 50, 50), &owner, 0));
    QWidget* widget = ui::detail::Lookup(window.m_hWnd)->widget;
    EXPECT_EQ(widget->windowType(), row.type);
    EXPECT_EQ(widget->windowFlags().testFlag(Qt::FramelessWindowHint), row.frameless);
    EXPECT_EQ(!widget->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus), row.takesFocus);
    EXPECT_EQ(!widget->testAttribute(Qt::WA_ShowWithoutActivating), row.takesFocus);
    // Owned: it stays with its owner's window.
    EXPECT_EQ(widget->parentWidget(), ui::detail::Lookup(owner.m_hWnd)->widget.data());
    EXPECT_EQ(::GetWindow(window.m_hWnd, GW_OWNER), owner.m_hWnd);
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtr(window.m_hWnd, GWL_EXSTYLE)), row.exStyle);
    window.DestroyWindow();
  }
  owner.DestroyWindow();
}

}  // namespace
