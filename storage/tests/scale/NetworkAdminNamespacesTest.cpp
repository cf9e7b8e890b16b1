// The console and two hundred managed computers, each in a network
// namespace of its own with an address of its own on a bridge of the test's
// own. Most computers are the network client's command server in a small
// program (ovmanagedcomputer); a few are the OVShell program itself. One
// answers slowly (its process is stopped until every other computer has
// ended) and one is down (its link is down: nothing answers for its
// address). The console's command sender window sends the update and then
// the check of the sets to all of them at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/LangManager.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/Socket.h"
#include "storage/NetworkAdminCommandProcessDlg.h"
#include "storage/tests/ManagedComputers.h"
#include "storage/tests/NetworkAdminTestSupport.h"
#include "storage/tests/NetworkLab.h"
#include "testing/RequiredInCI.h"
#include "testing/ui/TestHelper.h"

namespace {

using netadmintest::Narrow;
using netadmintest::Wide;

constexpr int kPort = CNetworkAdminCommandProcessDlg::DEFAULT_PORT;
constexpr char kPassword[] = "two hundred %41 one";
constexpr int kSlow = 7;
constexpr int kDown = 13;
// What each computer, all worked on at once, may add to the console's memory
// at most, in kB (its peak resident size): its connection and its archive,
// and the room the C library keeps for its worker's thread (an allocation
// arena of its own, up to eight threads per core, which keeps the room its
// thread's peak took).
constexpr long kMemoryPerComputerKb = 2560;

bool UnderSanitizers() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// Under the sanitizers each computer takes four times the memory and many
// times the time to start: there the console meets forty, still more than
// it works on at once, with one program among them.
const int kComputers = UnderSanitizers() ? 40 : 200;
// The computers that are the OVShell program.
const std::vector<int> kPrograms = UnderSanitizers() ? std::vector<int>{20} : std::vector<int>{60, 120, 180};

enum class Kind { Small, Program, Slow, Down };

class NetworkAdminNamespacesTest : public netadmintest::NetworkAdminTest {
 protected:
  // Outside the namespaces the case only starts itself again inside them:
  // nothing to set up here.
  void SetUp() override {
    if (!netlab::IsInside()) return;
    // The network first: this process's own loopback is in it.
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    ASSERT_TRUE(m_Lab.Build(kComputers, error)) << error;
    std::printf("[ figures  ] the network of %d computers was made in %.1f s\n", kComputers,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    NetworkAdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The computers are other processes; this process is the console only.
    m_pServer.reset();
    m_nPort = kPort;
    NoteMessageBoxes();
    m_boxAnswer = IDYES;
    CProgramRegistryKey user(HKEY_CURRENT_USER);
    user.SetStringValue(g_strSSLPublicFileValue, Wide(m_ConsoleCertificate));
    user.SetStringValue(g_strSSLPrivateFileValue, Wide(m_ConsoleKey));
    for (int i = 0; i < kComputers; ++i)
      m_Kinds.push_back(i == kSlow ? Kind::Slow
                        : i == kDown ? Kind::Down
                        : std::count(kPrograms.begin(), kPrograms.end(), i) ? Kind::Program
                                                                                    : Kind::Small);
    ASSERT_TRUE(m_Lab.SetLink(kDown, false, error)) << error;
    ASSERT_NO_FATAL_FAILURE(StartComputers());
    std::printf("[ figures  ] the network and its %d computers were up in %.1f s\n", kComputers,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::fflush(stdout);
  }
  void TearDown() override {
    if (!netlab::IsInside()) return;
    for (const pid_t pid : m_Small) {
      if (pid <= 0) continue;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    m_Programs.clear();
    NetworkAdminTest::TearDown();
  }

  std::string Home(int i) { return m_Files.Native("computer" + std::to_string(i)); }

  void StartComputers() {
    m_Small.assign(kComputers, -1);
    m_Programs.resize(kComputers);
    // The programs set themselves up together (their blind set-up pins the
    // console) while the small servers start.
    for (int i = 0; i < kComputers; ++i) {
      if (m_Kinds[i] != Kind::Program) continue;
      m_Programs[i] = std::make_unique<netadmintest::CManagedComputerProcess>();
      ASSERT_TRUE(m_Programs[i]->BeginSetUp(OV_OVSHELL_PROGRAM, Home(i), netlab::CNetworkLab::Address(i), kPassword,
                                            m_ConsoleCertificate));
    }
    for (int i = 0; i < kComputers; ++i) {
      if (m_Kinds[i] != Kind::Small && m_Kinds[i] != Kind::Slow) continue;
      mkdir(Home(i).c_str(), 0700);
      std::vector<std::string> environment = netadmintest::ChildEnvironment(Home(i));
      environment.push_back(std::string("OV_COMPUTER_PASSWORD=") + kPassword);
      // One key for the small servers, made once: a key of its own would
      // take each longer than the rest of its start. The programs make
      // their own.
      environment.push_back("OV_COMPUTER_CERTIFICATE=" + m_ComputerPem);
      m_Small[i] = m_Lab.Spawn(i, OV_MANAGED_COMPUTER_PROGRAM, {netlab::CNetworkLab::Address(i), std::to_string(kPort)},
                               environment, Home(i) + ".log");
      ASSERT_GT(m_Small[i], 0) << "computer " << i << " did not start";
    }
    for (int i = 0; i < kComputers; ++i) {
      if (!m_Programs[i]) continue;
      ASSERT_TRUE(m_Programs[i]->EndSetUp()) << "the set-up of computer " << i;
      m_Programs[i]->SetSpawner([this, i](const std::string& program, const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& environment) {
        return m_Lab.Spawn(i, program, arguments, environment, Home(i) + ".log");
      });
      ASSERT_TRUE(m_Programs[i]->Serve(kPort));
    }
    // Every computer but the one that is down takes connections.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    for (int i = 0; i < kComputers; ++i) {
      if (m_Kinds[i] == Kind::Down) continue;
      SCOPED_TRACE(netlab::CNetworkLab::Address(i));
      bool serving = false;
      while (!serving && std::chrono::steady_clock::now() < deadline) {
        if (m_Programs[i]) {
          const int state = m_Programs[i]->Probe();
          ASSERT_NE(state, -1) << "the program ended: " << m_Files.Read("computer" + std::to_string(i) + ".log");
          serving = state == 1;
        } else {
          int status = 0;
          ASSERT_NE(waitpid(m_Small[i], &status, WNOHANG), m_Small[i])
              << "the server ended: " << m_Files.Read("computer" + std::to_string(i) + ".log");
          const SOCKET probe = SocketConnect(netlab::CNetworkLab::Address(i).c_str(), kPort, 1000);
          serving = probe != INVALID_SOCKET;
          if (serving) closesocket(probe);
        }
        if (!serving) usleep(20 * 1000);
      }
      ASSERT_TRUE(serving) << "computer " << i << " does not serve";
    }
  }

  // The set names in the computer's own sets file (none: no file).
  std::vector<std::string> ComputerSets(int i) {
    std::error_code none;
    if (!std::filesystem::is_directory(Home(i), none)) return {};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Home(i)))
      if (entry.path().filename() == "sets.dat") return Descriptions(Wide(entry.path().string()));
    return {};
  }

  static std::string Cell(CNetworkAdminCommandProcessDlg& dialog, int item, int column) {
    return Narrow(KString(static_cast<const TCHAR*>(dialog.GetList().GetItemText(item, column))));
  }

  netlab::CNetworkLab m_Lab;
  std::vector<Kind> m_Kinds;
  std::vector<pid_t> m_Small;
  std::vector<std::unique_ptr<netadmintest::CManagedComputerProcess>> m_Programs;
};

TEST_F(NetworkAdminNamespacesTest, EachComputerEndsInItsOwnStateAndTheConsoleStaysSmall) {
  if (!netlab::IsInside()) {
    const std::string refusal = netlab::NamespaceRefusal();
    if (!refusal.empty()) OV_SKIP_UNLESS_CI() << refusal;
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(self->test_suite_name()) + "." + self->name();
    EXPECT_EQ(netlab::RunInside({"--gtest_filter=" + name, "--gtest_repeat=1"}), 0)
        << "the case failed inside its namespaces (its output is above)";
    return;
  }
  std::vector<std::string> addresses;
  for (int i = 0; i < kComputers; ++i) addresses.push_back(netlab::CNetworkLab::Address(i));
  ASSERT_NO_FATAL_FAILURE(MakeOfficeGroup(addresses, kPassword, _T("Daily for $(user)")));
  const long before = netlab::PeakResidentKb();
  std::printf("[ figures  ] the console's peak memory before the commands: %ld kB\n", before);
  const std::string done = Narrow(GetLangText(CNetworkAdminCommandSender::STATE_SUCCESS));
  const std::string noReply = Narrow(GetLangText(CNetworkAdminCommandSender::STATE_NO_REPLY));
  const std::string sending = Narrow(GetLangText(CNetworkAdminCommandSender::STATE_SENDING));
  struct Round {
    const char* name;
    int command;
  } rounds[] = {
      {"the update brings each computer its set", 3381},
      {"each computer holds the sets the console expects", 2375},
  };
  int confirmed = 0;
  for (size_t r = 0; r < std::size(rounds); ++r) {
    const Round& round = rounds[r];
    SCOPED_TRACE(round.name);
    CNetworkAdminCommandInfo& command = Command(round.command);
    CNetworkAdminCommandProcessDlg dialog(nullptr, m_pDatabase.get(), &m_pDatabase->GetRecords(), &command);
    dialog.m_ConfirmComputer = [&confirmed](const KString&, const KString&) {
      ++confirmed;
      return true;
    };
    std::vector<std::string> states(kComputers);
    std::string slowWhileOthersEnded, downWhileSlowStopped;
    double othersSeconds = 0;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      // The slow computer goes on and the window closes also when an
      // assertion ended the drive early.
      struct CClose {
        HWND window;
        pid_t slow;
        ~CClose() {
          kill(slow, SIGCONT);
          if (::IsWindow(window)) ui::test::Click(window, IDCANCEL);
        }
      } close{hwnd, m_Small[kSlow]};
      ASSERT_EQ(dialog.GetList().GetItemCount(), kComputers);  // the group is no row
      ui::test::TypeText(hwnd, IDC_NA_PROCESS_PORT, std::u16string(static_cast<const TCHAR*>(Wide(std::to_string(kPort)))));
      kill(m_Small[kSlow], SIGSTOP);
      const auto start = std::chrono::steady_clock::now();
      ui::test::Click(hwnd, IDC_NA_PROCESS_RUN);
      // Every computer but the stopped one ends, the one that is down
      // included, without waiting for it.
      ASSERT_TRUE(ui::PumpMessagesUntil([&] { return dialog.GetRunningCount() <= 1; }, 300000));
      othersSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ui::test::FireTimer(hwnd, CNetworkAdminCommandProcessDlg::TIMER_ID);
      EXPECT_EQ(dialog.GetRunningCount(), 1);
      slowWhileOthersEnded = Cell(dialog, kSlow, 1);
      downWhileSlowStopped = Cell(dialog, kDown, 1);
      kill(m_Small[kSlow], SIGCONT);
      ASSERT_TRUE(ui::PumpMessagesUntil([&] { return dialog.GetRunningCount() == 0; }, 300000));
      ui::test::FireTimer(hwnd, CNetworkAdminCommandProcessDlg::TIMER_ID);
      for (int i = 0; i < kComputers; ++i) {
        EXPECT_EQ(Cell(dialog, i, 0), netlab::CNetworkLab::Address(i));
        states[i] = Cell(dialog, i, 1);
      }
    });
    dialog.DoModal();
    std::printf("[ figures  ] %s: %d computers but the stopped one ended in %.1f s; peak memory %ld kB\n", round.name,
                kComputers - 1, othersSeconds, netlab::PeakResidentKb());
    std::fflush(stdout);
    EXPECT_EQ(slowWhileOthersEnded, sending);
    EXPECT_EQ(downWhileSlowStopped, noReply);
    for (int i = 0; i < kComputers; ++i) {
      SCOPED_TRACE(netlab::CNetworkLab::Address(i));
      EXPECT_EQ(states[i], m_Kinds[i] == Kind::Down ? noReply : done);
    }
    // The console log: one whole entry per request sent, each computer's
    // line once, in this round as in every one before.
    const std::string log = m_Files.Read("console/db/log.txt");
    std::map<std::string, int> entries;
    size_t whole = 0, count = 0;
    const std::string separator = std::string(71, '*') + "\n";
    for (size_t at = log.find(separator); at != std::string::npos; ++count) {
      const size_t next = log.find(separator, at + separator.size());
      const std::string entry = log.substr(at + separator.size(), (next == std::string::npos ? log.size() : next) -
                                                                     at - separator.size());
      const size_t open = entry.find(" ["), shut = entry.find("] : ");
      if (open != std::string::npos && shut != std::string::npos) ++entries[entry.substr(open + 2, shut - open - 2)];
      // The name line, the reply line and the blank line that ends it.
      if (std::count(entry.begin(), entry.end(), '\n') == 3 && entry.find("\n< ") != std::string::npos &&
          entry.substr(entry.size() - 2) == "\n\n")
        ++whole;
      at = next;
    }
    EXPECT_EQ(count, (r + 1) * kComputers);
    EXPECT_EQ(whole, count);
    for (int i = 0; i < kComputers; ++i)
      EXPECT_EQ(entries[netlab::CNetworkLab::Address(i)], static_cast<int>(r + 1)) << netlab::CNetworkLab::Address(i);
  }
  // Each computer holds the set of its own user, the programs as the small
  // servers; the one that was down got nothing.
  for (int i = 0; i < kComputers; ++i) {
    SCOPED_TRACE(netlab::CNetworkLab::Address(i));
    EXPECT_EQ(ComputerSets(i), m_Kinds[i] == Kind::Down ? std::vector<std::string>{}
                                                        : std::vector<std::string>{"Daily for user" + std::to_string(i)});
  }
  // Each computer that answered was confirmed once, the first time.
  EXPECT_EQ(confirmed, kComputers - 1);
  EXPECT_TRUE(m_boxes.empty());
  const long peak = netlab::PeakResidentKb();
  std::printf("[ figures  ] the console's peak resident memory: %ld kB\n", peak);
  RecordProperty("console_peak_rss_kb", std::to_string(peak));
  // The sanitizers keep freed memory aside and shadow all of it.
  if (!UnderSanitizers()) EXPECT_LT(peak - before, kComputers * kMemoryPerComputerKb);
}

}  // namespace
