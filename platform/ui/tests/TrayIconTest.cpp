// Notification-area icons: adding, changing and removing them works on a
// desktop without a tray (offscreen) and fails only for wrong requests.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <vector>

#include "platform/ui/Gdi.h"
#include "platform/ui/Wnd.h"
#include "testing/ui/TestHelper.h"

namespace {

// Checks notification-area icons by sending requests for a hidden window and looking at their
// results. One helper fills the request record with the window, the id, the flags and a callback
// message of WM_APP + 1; the tests then add, change and delete icons with it. For clicks, the test
// finds the Qt tray icon behind the request, raises its signal and compares the messages that
// reach the window.
NOTIFYICONDATAW Data(HWND h, UINT id, UINT flags, const char16_t* tip) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = h;
  d.uID = id;
  d.uFlags = flags;
  d.uCallbackMessage = WM_APP + 1;
  d.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  // Stops after 127 characters, so the last element of the zeroed field stays the terminator. A
  // null tip leaves the field empty.
  for (int i = 0; tip && tip[i] && i < 127; ++i) d.szTip[i] = tip[i];
  return d;
}

class TrayIconTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(w.CreateEx(0, AfxRegisterWndClass(0), u"tray", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  }
  // One test destroys the window itself, hence the check of the handle.
  void TearDown() override {
    if (w.m_hWnd) w.DestroyWindow();
  }
  CWnd w;
};

TEST_F(TrayIconTest, AddModifyDeleteSucceedWithoutATray) {
  NOTIFYICONDATAW d = Data(w, 1, NIF_MESSAGE | NIF_ICON | NIF_TIP, u"Backup running");
  EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
  // The flags say which fields count, so this request changes the tip and adds a balloon message
  // without naming the icon or the callback again.
  d = Data(w, 1, NIF_TIP | NIF_INFO, u"Backup done");
  d.dwInfoFlags = NIIF_INFO;
  EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &d));
  EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &d));
}

TEST_F(TrayIconTest, WrongRequestsFail) {
  NOTIFYICONDATAW d = Data(w, 2, NIF_ICON, nullptr);
  EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &d)) << "not added yet";
  EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &d));
  EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &d)) << "the same id twice";
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, nullptr));
  NOTIFYICONDATAW orphan = Data(reinterpret_cast<HWND>(0x7777), 1, NIF_ICON, nullptr);
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &orphan)) << "no such window";
  // Succeeds because the refused second add left the first icon in place.
  EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &d));
}

// A window that keeps the mouse messages its icon sends it.
class CTrayWindow : public CWnd {
 public:
  std::vector<LPARAM> mouse;
  // The number must match the callback message set in Data; lParam then holds the mouse message.
  // Everything is still passed on to the base class.
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == WM_APP + 1) mouse.push_back(l);
    return CWnd::WindowProc(msg, w, l);
  }
};

// What the desktop's notification area reports of a click reaches the
// window as the tray of the system reports it: the button down, then up.
TEST_F(TrayIconTest, AClickOnTheIconReachesItsWindowAsButtonDownAndUp) {
  CTrayWindow window;
  ASSERT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), u"tray", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  NOTIFYICONDATAW d = Data(window, 4, NIF_ICON | NIF_MESSAGE, nullptr);
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
  // The icons are children of the application object. Finding exactly one also shows that earlier
  // tests left none behind.
  const auto icons = QCoreApplication::instance()->findChildren<QSystemTrayIcon*>();
  ASSERT_EQ(icons.size(), 1);
  const struct {
    QSystemTrayIcon::ActivationReason Reason;
    std::vector<LPARAM> Mouse;
  } rows[] = {
      {QSystemTrayIcon::Trigger, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {QSystemTrayIcon::Context, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
      {QSystemTrayIcon::DoubleClick, {WM_LBUTTONDBLCLK}},
      {QSystemTrayIcon::MiddleClick, {WM_MBUTTONDOWN, WM_MBUTTONUP}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Reason);
    window.mouse.clear();
    emit icons[0]->activated(row.Reason);
    // Lets queued messages reach the window before the record is compared.
    ui::test::Flush();
    EXPECT_EQ(window.mouse, row.Mouse);
  }
  EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &d));
  window.DestroyWindow();
}

TEST_F(TrayIconTest, IconsGoWithTheirWindow) {
  NOTIFYICONDATAW d = Data(w, 3, NIF_ICON | NIF_MESSAGE, nullptr);
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
  w.DestroyWindow();
  EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &d)) << "removed when the window died";
}

}  // namespace
