// The managed computer's status window: it starts hidden with its icon in
// the notification area, a click on the icon shows it with the certificate
// the computer presents, and closing it stops the server only after the
// question is answered yes (the stopped server takes no connection).
#include "storage/NetworkServerStatusDlg.h"

#include <sys/socket.h>

#include <algorithm>
#include <ctime>

#include "platform/ui/WinApi.h"
#include "storage/tests/NetworkAdminTestSupport.h"
#include "storage/tests/StorageTestSupport.h"
#include "testing/ui/TestHelper.h"
#include "util/KDateUtil.h"

namespace ui::detail {
bool QuitRequested(int* code);
void ClearQuit();
}  // namespace ui::detail

namespace {

class NetworkServerStatusDlgTest : public netadmintest::NetworkAdminTest {
 protected:
  void SetUp() override {
    NetworkAdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_pServer.reset();
    NoteMessageBoxes();
  }
  void TearDown() override {
    ui::test::RestoreSystemTray();
    NetworkAdminTest::TearDown();
  }
  static std::string Text(HWND dialog, int id) {
    CString text;
    CWnd::FromHandle(dialog)->GetDlgItemText(id, text);
    return netadmintest::Narrow(KString(static_cast<const TCHAR*>(text)));
  }
  // Whether the server takes a connection. One it takes is held until the
  // server has ended it: until then the server may not even have counted
  // it, and a wait for no connection under way would pass before it.
  bool Connects(unsigned port) {
    const SOCKET probe = SocketConnect("127.0.0.1", static_cast<int>(port), 5000);
    if (probe == INVALID_SOCKET) return false;
    CNetworkSocket socket(probe);
    socket.SetTimeouts(30000);
    shutdown(probe, SHUT_WR);
    char buffer[256];
    while (socket.Recv(buffer, sizeof buffer) > 0) {
    }
    socket.Close();
    return true;
  }
};

TEST_F(NetworkServerStatusDlgTest, TheWindowShowsFromTheTrayAndStopsTheServerOnlyWhenAsked) {
  ui::test::SetSystemTray(true);
  CNetworkServerStatusDlg dialog;
  dialog.m_Server.SetCertificateFile(netadmintest::Wide(m_ComputerPem));
  dialog.m_Server.SetPassword(_T("status secret"));
  const unsigned port = ov::test::StartOnFreePort([&dialog](unsigned free) { return dialog.m_Server.Start(free) != FALSE; });
  ASSERT_NE(0u, port) << netadmintest::Narrow(dialog.m_Server.GetErrorText());
  dialog.m_strTitle = _T("Network client (test)");
  ASSERT_TRUE(dialog.Create(CNetworkServerStatusDlg::IDD, nullptr));
  // Out of sight at first: only the icon.
  EXPECT_TRUE(dialog.IsInTray());
  EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !::IsWindowVisible(dialog.m_hWnd); }, 10000));

  // A click on the icon shows the window, which names the certificate.
  ASSERT_TRUE(ui::test::ClickTrayIcon(dialog.m_hWnd, CNetworkServerStatusDlg::TRAY_ICON_ID));
  EXPECT_TRUE(::IsWindowVisible(dialog.m_hWnd));
  EXPECT_FALSE(dialog.IsInTray());
  CString text;
  dialog.GetDlgItemText(IDC_NETWORK_SERVER_TEXT, text);
  const std::string fingerprint =
      netadmintest::Narrow(CNetworkSocket::GetCertificateFingerprint(netadmintest::Wide(m_ComputerPem)));
  ASSERT_FALSE(fingerprint.empty());
  std::string shown = netadmintest::Narrow(KString(static_cast<const TCHAR*>(text)));
  shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
  EXPECT_NE(shown.find("SHA-256:" + fingerprint), std::string::npos) << shown;

  struct Row {
    const char* name;
    int answer;
    bool serving;
  } rows[] = {{"no keeps the server", IDNO, true}, {"yes stops it", IDYES, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The probe of the row before is served to its end first: a connection
    // under way would add the question of stopping while busy.
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return dialog.m_Server.GetConnectionCount() == 0; }, 30000));
    m_boxes.clear();
    m_boxAnswer = row.answer;
    dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(dialog.HasEnded() != FALSE, !row.serving);
    EXPECT_EQ(Connects(port), row.serving);
  }
  // The program would end now; the tests that follow go on.
  int code = -1;
  EXPECT_TRUE(ui::detail::QuitRequested(&code));
  EXPECT_EQ(code, 0);
  ui::detail::ClearQuit();
}

// Where the desktop has no notification area the window is the only way to
// the server: it shows at once, says when no password is set (every
// command is then refused), and shows what the server wrote into its log.
TEST_F(NetworkServerStatusDlgTest, WithoutANotificationAreaTheWindowShowsAtOnceWithWhatTheServerMet) {
  ui::test::SetSystemTray(false);
  CNetworkServerStatusDlg dialog;
  dialog.m_Server.SetCertificateFile(netadmintest::Wide(m_ComputerPem));
  ASSERT_NE(0u, ov::test::StartOnFreePort([&dialog](unsigned free) { return dialog.m_Server.Start(free) != FALSE; }));
  KString dayBefore, dayAfter;
  ASSERT_TRUE(KDateUtil::TimeToShortDate(time(nullptr), dayBefore));
  dialog.m_Server.GetLog().Write(_T("first line"));
  ASSERT_TRUE(KDateUtil::TimeToShortDate(time(nullptr), dayAfter));
  dialog.m_strTitle = _T("Network client (test)");
  ASSERT_TRUE(dialog.Create(CNetworkServerStatusDlg::IDD, nullptr));
  EXPECT_TRUE(::IsWindowVisible(dialog.m_hWnd));
  EXPECT_FALSE(dialog.IsInTray());
  EXPECT_EQ(Text(dialog.m_hWnd, IDC_NETWORK_SERVER_TEXT).find("No access password is set"), 0u);
  // The line's time reads as every list's: the user's short date and the
  // 24-hour time.
  const std::string first = Text(dialog.m_hWnd, IDC_NETWORK_SERVER_LOG);
  const size_t end = first.find("] first line");
  ASSERT_NE(end, std::string::npos) << first;
  ASSERT_EQ(first[0], '[') << first;
  const std::string stamp = first.substr(1, end - 1);
  const std::string date = stamp.substr(0, stamp.rfind(' '));
  EXPECT_TRUE(date == netadmintest::Narrow(dayBefore) || date == netadmintest::Narrow(dayAfter)) << stamp;
  EXPECT_EQ(stamp.size() - date.size(), 9u) << stamp;  // " hh:mm:ss"
  // Minimised, it stays on the desktop's task list rather than vanish.
  dialog.SendMessage(WM_SIZE, SIZE_MINIMIZED, 0);
  ui::test::Flush();
  EXPECT_FALSE(dialog.IsInTray());
  dialog.m_Server.GetLog().Write(_T("second line"));
  ASSERT_TRUE(ui::test::FireTimer(dialog.m_hWnd, CNetworkServerStatusDlg::TIMER_ID));
  const std::string log = Text(dialog.m_hWnd, IDC_NETWORK_SERVER_LOG);
  EXPECT_NE(log.find("] second line"), std::string::npos) << log;
  EXPECT_LT(log.find("first line"), log.find("second line"));
  dialog.End();
  ui::detail::ClearQuit();
}

// The log follows the status text closely, whether the text is long (no
// password: every command is refused, which it says first) or short: the
// text shows whole, no empty band lies between, and the Stop button stays
// below the log inside the window.
TEST_F(NetworkServerStatusDlgTest, TheLogFollowsTheTextWithOrWithoutAPassword) {
  ui::test::SetSystemTray(false);
  for (const TCHAR* password : {_T("status secret"), _T("")}) {
    SCOPED_TRACE(*password ? "a password" : "none");
    CNetworkServerStatusDlg dialog;
    dialog.m_Server.SetCertificateFile(netadmintest::Wide(m_ComputerPem));
    dialog.m_Server.SetPassword(password);
    ASSERT_NE(0u, ov::test::StartOnFreePort([&dialog](unsigned free) { return dialog.m_Server.Start(free) != FALSE; }));
    dialog.m_strTitle = _T("Network client (test)");
    ASSERT_TRUE(dialog.Create(CNetworkServerStatusDlg::IDD, nullptr));
    const HWND window = dialog.m_hWnd;
    const int spare = storagewin::SpareTextHeight(window, IDC_NETWORK_SERVER_TEXT);
    EXPECT_GE(spare, 0) << "the text's last line shows";
    const int gap = storagewin::PlaceOf(window, IDC_NETWORK_SERVER_LOG).top -
                    storagewin::PlaceOf(window, IDC_NETWORK_SERVER_TEXT).bottom;
    EXPECT_GE(gap, 0);
    EXPECT_LE(gap + spare, 2 * storagewin::LineHeight(window, IDC_NETWORK_SERVER_TEXT)) << "no empty band";
    CRect client;
    ::GetClientRect(window, &client);
    const CRect stop = storagewin::PlaceOf(window, IDCANCEL);
    EXPECT_GE(stop.top, storagewin::PlaceOf(window, IDC_NETWORK_SERVER_LOG).bottom);
    EXPECT_LE(stop.bottom, client.bottom);
    dialog.End();
    ui::detail::ClearQuit();
  }
}

}  // namespace
