// A console and twenty managed computers, each a program of its own: the
// command sender sends "update.cgi", "checklife.cgi" and "addtask.cgi" to all
// of them at once over the one console port. Among them one has another
// password, one speaks no TLS (an old computer), one takes no connection
// (its port is closed) and one answers only when the others are done (its
// process stopped and let go again). Each row ends in its own state with its
// own reply, the log holds one entry per request sent, and nothing waits on
// another computer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "gui/LangManager.h"
#include "platform/ui/WinApi.h"
#include "storage/NetworkAdminCommandProcessDlg.h"
#include "storage/tests/ManagedComputers.h"
#include "storage/tests/NetworkAdminTestSupport.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr int kComputers = 20;
constexpr char kPassword[] = "scale secret %41 20";

enum class Kind { Good, WrongPassword, Slow, NoTls, Closed };

class NetworkAdminScaleTest : public netadmintest::NetworkAdminTest {
 protected:
  void SetUp() override {
    NetworkAdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The computers are other programs; this process is the console only.
    m_pServer.reset();
    m_nPort = 0;
    NoteMessageBoxes();
    m_boxAnswer = IDYES;
    CProgramRegistryKey user(HKEY_CURRENT_USER);
    user.SetStringValue(g_strSSLPublicFileValue, netadmintest::Wide(m_ConsoleCertificate));
    user.SetStringValue(g_strSSLPrivateFileValue, netadmintest::Wide(m_ConsoleKey));
    // Every computer but the closed one and the one without TLS is a program.
    for (int i = 0; i < kComputers; ++i) {
      const Kind kind = i == 3 ? Kind::WrongPassword : i == 7 ? Kind::Slow : i == 11 ? Kind::NoTls
                        : i == 15 ? Kind::Closed : Kind::Good;
      m_Kinds.push_back(kind);
      // Addresses of their own, so that all of them serve the one port.
      m_Addresses.push_back("127.0.0." + std::to_string(100 + i));
    }
    StartComputers();
  }
  void TearDown() override {
    if (m_pNoTls) m_pNoTls->Close();
    if (m_NoTlsServer.valid()) m_NoTlsServer.wait();
    m_Processes.clear();
    NetworkAdminTest::TearDown();
  }

  void StartComputers() {
    // The programs set themselves up together, then serve.
    m_Processes.resize(kComputers);
    for (int i = 0; i < kComputers; ++i) {
      if (m_Kinds[i] == Kind::NoTls || m_Kinds[i] == Kind::Closed) continue;
      m_Processes[i] = std::make_unique<netadmintest::CManagedComputerProcess>();
      ASSERT_TRUE(m_Processes[i]->BeginSetUp(OV_OVSHELL_PROGRAM, m_Files.Native("computer" + std::to_string(i)),
                                             m_Addresses[i], m_Kinds[i] == Kind::WrongPassword ? "other" : kPassword,
                                             m_ConsoleCertificate));
    }
    for (auto& process : m_Processes)
      if (process) ASSERT_TRUE(process->EndSetUp());
    // A port that another program takes meanwhile makes a server end: the
    // computers start again on another.
    m_nPort = ov::test::StartOnFreePort(
        [this](unsigned port) {
          for (auto& process : m_Processes)
            if (process && !process->Serve(port)) return false;
          bool all = true;
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
          for (auto& process : m_Processes) {
            if (!process) continue;
            int state = 0;
            while ((state = process->Probe()) == 0 && std::chrono::steady_clock::now() < deadline) usleep(20 * 1000);
            all = all && state == 1;
          }
          if (!all)
            for (auto& process : m_Processes)
              if (process) process->Stop();
          return all;
        },
        10);
    ASSERT_NE(m_nPort, 0u) << "the computers could not serve one port";
    // An old computer: it answers in the clear at once, as a program that
    // speaks no TLS would.
    const int plain = static_cast<int>(std::find(m_Kinds.begin(), m_Kinds.end(), Kind::NoTls) - m_Kinds.begin());
    m_pNoTls = std::make_unique<CNetworkSocket>();
    ASSERT_TRUE(m_pNoTls->Listen(static_cast<int>(m_nPort), 8, netadmintest::Wide(m_Addresses[plain])));
    m_NoTlsServer = std::async(std::launch::async, [listener = m_pNoTls.get()] {
      for (;;) {
        const SOCKET accepted = listener->Accept(nullptr, -1);
        if (accepted == INVALID_SOCKET) return;
        CNetworkSocket connection(accepted);
        const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nOK";
        connection.Send(reinterpret_cast<const unsigned char*>(reply.data()), static_cast<int>(reply.size()));
        connection.Close();
      }
    });
  }

  std::string Expected(Kind kind) {
    switch (kind) {
      case Kind::Good:
      case Kind::Slow: return netadmintest::Narrow(GetLangText(CNetworkAdminCommandSender::STATE_SUCCESS));
      case Kind::WrongPassword: return "Access password is not correct.";
      default: return netadmintest::Narrow(GetLangText(CNetworkAdminCommandSender::STATE_NO_REPLY));
    }
  }
  static std::string Cell(CNetworkAdminCommandProcessDlg& dialog, int item, int column) {
    return netadmintest::Narrow(KString(static_cast<const TCHAR*>(dialog.GetList().GetItemText(item, column))));
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
  }

  std::vector<Kind> m_Kinds;
  std::vector<std::string> m_Addresses;
  std::vector<std::unique_ptr<netadmintest::CManagedComputerProcess>> m_Processes;
  std::unique_ptr<CNetworkSocket> m_pNoTls;
  std::future<void> m_NoTlsServer;
};

TEST_F(NetworkAdminScaleTest, TwentyComputersEachEndInTheirOwnState) {
  ASSERT_NO_FATAL_FAILURE(MakeOfficeGroup(m_Addresses, kPassword, _T("Daily")));
  const int slow = static_cast<int>(std::find(m_Kinds.begin(), m_Kinds.end(), Kind::Slow) - m_Kinds.begin());
  struct Row {
    const char* name;
    int command;
  } rows[] = {
      {"the update brings the template's set", 3381},
      {"the computers hold the sets the console expects", 2375},
      {"a run of that set is scheduled", 2372},
  };
  int confirmed = 0;
  for (size_t r = 0; r < sizeof(rows) / sizeof(rows[0]); ++r) {
    const Row& row = rows[r];
    SCOPED_TRACE(row.name);
    CNetworkAdminCommandInfo& command = Command(row.command);
    command.m_strSetDescription = row.command == 2372 ? _T("Daily") : _T("");
    command.m_nRunDate = time(nullptr) + 86400;
    CNetworkAdminCommandProcessDlg dialog(nullptr, m_pDatabase.get(), &m_pDatabase->GetRecords(), &command);
    dialog.m_ConfirmComputer = [&confirmed](const KString&, const KString&) {
      ++confirmed;
      return true;
    };
    std::vector<std::string> states(kComputers), whileSlow;
    std::string slowState;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      // Closed also when an assertion ended the drive early (workers still
      // running are stopped after the question, answered yes).
      struct CClose {
        HWND window;
        netadmintest::CManagedComputerProcess* stopped;
        ~CClose() {
          stopped->Resume();
          if (::IsWindow(window)) ui::test::Click(window, IDCANCEL);
        }
      } close{hwnd, m_Processes[slow].get()};
      ASSERT_EQ(dialog.GetList().GetItemCount(), kComputers);  // the group is no row
      ui::test::TypeText(hwnd, IDC_NA_PROCESS_PORT, std::u16string(static_cast<const TCHAR*>(netadmintest::Wide(std::to_string(m_nPort)))));
      m_Processes[slow]->Pause();
      ui::test::Click(hwnd, IDC_NA_PROCESS_RUN);
      // Every computer but the stopped one ends without waiting for it.
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return dialog.GetRunningCount() <= 1; }, 120000));
      ui::test::FireTimer(hwnd, CNetworkAdminCommandProcessDlg::TIMER_ID);
      EXPECT_EQ(dialog.GetRunningCount(), 1);
      slowState = Cell(dialog, slow, 1);
      m_Processes[slow]->Resume();
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return dialog.GetRunningCount() == 0; }, 120000));
      ui::test::FireTimer(hwnd, CNetworkAdminCommandProcessDlg::TIMER_ID);
      for (int i = 0; i < kComputers; ++i) {
        EXPECT_EQ(Cell(dialog, i, 0), m_Addresses[i]);
        states[i] = Cell(dialog, i, 1);
      }
    });
    dialog.DoModal();
    EXPECT_EQ(slowState, netadmintest::Narrow(GetLangText(CNetworkAdminCommandSender::STATE_SENDING)));
    for (int i = 0; i < kComputers; ++i) {
      SCOPED_TRACE(m_Addresses[i]);
      EXPECT_EQ(states[i], Expected(m_Kinds[i]));
    }
    // One entry per request sent, each naming its computer once.
    const std::string log = m_Files.Read("console/db/log.txt");
    EXPECT_EQ(Count(log, std::string(71, '*') + "\n"), (r + 1) * kComputers);
    for (int i = 0; i < kComputers; ++i) EXPECT_EQ(Count(log, "[" + m_Addresses[i] + "]"), r + 1) << m_Addresses[i];
  }
  // Each computer that presented a certificate was confirmed once, the
  // first time: the 18 programs (the closed one and the old one present
  // none).
  EXPECT_EQ(confirmed, kComputers - 2);
  EXPECT_TRUE(m_boxes.empty());
}

}  // namespace
