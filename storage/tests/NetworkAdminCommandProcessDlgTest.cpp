#include "storage/NetworkAdminCommandProcessDlg.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ui/WinApi.h"
#include "storage/tests/NetworkAdminTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/RequiredInCI.h"
#include "testing/ui/TestHelper.h"
#include "util/tests/NetTestSupport.h"

using netadmintest::Narrow;
using netadmintest::Wide;

namespace {

class NetworkAdminCommandProcessDlgTest : public netadmintest::NetworkAdminTest {
 protected:
  void SetUp() override {
    NetworkAdminTest::SetUp();
    if (IsSkipped()) return;
    NoteMessageBoxes();
    m_boxAnswer = IDYES;
    CProgramRegistryKey user(HKEY_CURRENT_USER);
    user.SetStringValue(g_strSSLPublicFileValue, Wide(m_ConsoleCertificate));
    user.SetStringValue(g_strSSLPrivateFileValue, Wide(m_ConsoleKey));
    m_Targets.InsertAfter(&m_Client);
    m_Group.m_strName = _T("Office");
    m_Group.m_nIsGroup = 1;
    m_Targets.InsertAfter(&m_Group);
    m_Disabled.m_strName = _T("old-pc");
    m_Disabled.m_nDisabled = 1;
    m_Targets.InsertAfter(&m_Disabled);
    m_Wrong.m_strName = _T("localhost");
    m_Wrong.m_strAccessPassword = _T("not the password");
    m_Targets.InsertAfter(&m_Wrong);
  }
  void TearDown() override {
    m_Targets.RemoveAll(0);
    NetworkAdminTest::TearDown();
  }
  static std::string ButtonText(HWND dialog, int id) {
    CString text;
    CWnd::FromHandle(dialog)->GetDlgItemText(id, text);
    return Narrow(KString(static_cast<const TCHAR*>(text)));
  }
  // Sends the command from the dialog's window and waits until
  // every row has ended, its state shown.
  void SendToAll(HWND window, CNetworkAdminCommandProcessDlg& dialog) {
    ui::test::TypeText(window, IDC_NA_PROCESS_PORT, std::u16string(static_cast<const TCHAR*>(Wide(std::to_string(m_nPort)))));
    ui::test::Click(window, IDC_NA_PROCESS_RUN);
    ui::PumpMessagesUntil([&] { return dialog.GetRunningCount() == 0; });
    ui::test::FireTimer(window, CNetworkAdminCommandProcessDlg::TIMER_ID);
  }
  static std::string Cell(CNetworkAdminCommandProcessDlg& dialog, int item, int column) {
    return Narrow(KString(static_cast<const TCHAR*>(dialog.GetList().GetItemText(item, column))));
  }

  ClassLinkList2<CNAClientInfo> m_Targets;
  CNAClientInfo m_Group, m_Disabled, m_Wrong;
};

TEST_F(NetworkAdminCommandProcessDlgTest, EachComputerShowsItsStateAndReply) {
  CNetworkAdminCommandProcessDlg dialog(nullptr, m_pDatabase.get(), &m_Targets, &Command(3383));
  std::vector<std::string> confirmed;
  dialog.m_ConfirmComputer = [&](const KString& name, const KString&) {
    confirmed.push_back(Narrow(name));
    return true;
  };
  std::vector<std::string> states, buttons;
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    ASSERT_EQ(dialog.GetList().GetItemCount(), 2);  // the group and the disabled computer are not rows
    EXPECT_EQ(Cell(dialog, 0, 0), "127.0.0.1");
    EXPECT_EQ(Cell(dialog, 1, 0), "localhost");
    EXPECT_EQ(ButtonText(hwnd, IDC_NA_PROCESS_RUN), "Send");
    ui::test::TypeText(hwnd, IDC_NA_PROCESS_PORT, std::u16string(static_cast<const TCHAR*>(Wide(std::to_string(m_nPort)))));
    ui::test::Click(hwnd, IDC_NA_PROCESS_RUN);
    EXPECT_TRUE(dialog.IsStarted());
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(hwnd, IDC_NA_PROCESS_PORT)));
    ui::PumpMessagesUntil([&] { return dialog.GetRunningCount() == 0; });
    ui::test::FireTimer(hwnd, CNetworkAdminCommandProcessDlg::TIMER_ID);
    states = {Cell(dialog, 0, 1), Cell(dialog, 1, 1)};
    // No row chosen: nothing to do with the button, which is gone.
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(hwnd, IDC_NA_PROCESS_RUN)));
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(states, (std::vector<std::string>{"Done", "Access password is not correct."}));
  // Both names lead to this computer, which each confirmed once.
  std::sort(confirmed.begin(), confirmed.end());
  EXPECT_EQ(confirmed, (std::vector<std::string>{"127.0.0.1", "localhost"}));
  EXPECT_EQ(CProgramRegistryKey(HKEY_CURRENT_USER).GetIntOrDefault(_T("NetAdminPort"), -1), static_cast<int>(m_nPort));
  EXPECT_TRUE(m_boxes.empty());

  // The port sent to is the one every computer listens on: the next command
  // window offers it, in the field named for it.
  std::string offered, label;
  CNetworkAdminCommandProcessDlg next(nullptr, m_pDatabase.get(), &m_Targets, &Command(3383));
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    offered = ButtonText(hwnd, IDC_NA_PROCESS_PORT);
    label = ButtonText(hwnd, IDC_NA_PROCESS_PORT_LABEL);
    ui::test::Click(hwnd, IDCANCEL);
  });
  next.DoModal();
  EXPECT_EQ(offered, std::to_string(m_nPort));
  EXPECT_EQ(label, "Managed computers' port:");
}

// A computer that carried the command out but could not bring its schedule
// up to date says so in the protocol's words, which the row, the reply and
// the console log keep as they came; what the user can do about it is the
// row's tip. A row with a reply that says enough has no tip.
TEST_F(NetworkAdminCommandProcessDlgTest, TheScheduleReplyKeepsItsWordsAndItsAdviceIsTheRowsTip) {
  // A table that cannot be read (a folder in its place) stops the schedule.
  const std::string table = std::string(getenv("OVINDO_HOME")) + "/crontab";
  unlink(table.c_str());
  ASSERT_EQ(mkdir(table.c_str(), 0700), 0);
  CNetworkAdminCommandProcessDlg dialog(nullptr, m_pDatabase.get(), &m_Targets, &Command(3383));
  dialog.m_ConfirmComputer = [](const KString&, const KString&) { return true; };
  std::vector<std::string> states, replies, tips;
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    SendToAll(hwnd, dialog);
    for (int i = 0; i < 2; ++i) {
      states.push_back(Cell(dialog, i, 1));
      replies.push_back(Narrow(dialog.GetRow(i)->GetReply()));
      // The mouse rests on the row's state.
      CRect cell;
      ASSERT_TRUE(dialog.GetList().GetSubItemRect(i, 1, LVIR_BOUNDS, cell));
      tips.push_back(Narrow(KString(ui::test::RestMouse(dialog.GetList().m_hWnd, POINT{cell.left + 20, cell.CenterPoint().y}).c_str())));
    }
    ui::test::Click(hwnd, IDCANCEL);
  });
  dialog.DoModal();
  rmdir(table.c_str());
  const std::vector<std::string> expected{"Cannot activate the schedule", "Access password is not correct."};
  EXPECT_EQ(states, expected);
  EXPECT_EQ(replies, expected);
  EXPECT_EQ(tips, (std::vector<std::string>{
                      Narrow(GetLangText(CNetworkAdminCommandSender::IDS_SCHEDULE_NOT_ACTIVATED_ADVICE)), ""}));
  EXPECT_EQ(tips[0].find("The command was carried out, but the computer's backup schedule could not be brought up to date"),
            0u)
      << tips[0];
  // Each entry of the console log ends with the reply line as it came.
  const std::string log = m_Files.Read("console/db/log.txt");
  for (const std::string& reply : expected) EXPECT_NE(log.find("\n< " + reply + "\n\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("carried out"), std::string::npos) << log;
}

// Every computer is worked on at once, one worker per row: with more rows
// than a console of a few dozen computers would think of, each row is
// sending while none has had an answer (the computer never answers).
TEST_F(NetworkAdminCommandProcessDlgTest, EveryComputerIsWorkedOnAtOnce) {
  constexpr int kRows = 40;
  CNetworkSocket silent;
  const int port = nettest::ListenOnAnyPort(silent, 2 * kRows);
  ASSERT_NE(port, 0);
  std::vector<std::unique_ptr<CNAClientInfo>> computers;
  m_Targets.RemoveAll(0);
  for (int i = 0; i < kRows; ++i) {
    computers.push_back(std::make_unique<CNAClientInfo>());
    computers.back()->m_strName = _T("127.0.0.1");
    computers.back()->m_strAccessPassword = m_Client.m_strAccessPassword;
    m_Targets.InsertAfter(computers.back().get());
  }
  CNetworkAdminCommandProcessDlg dialog(nullptr, m_pDatabase.get(), &m_Targets, &Command(3383));
  const KString sending = GetLangText(CNetworkAdminCommandSender::STATE_SENDING);
  auto sendingRows = [&] {
    int rows = 0;
    for (int i = 0; i < kRows; ++i) rows += dialog.GetRow(i)->GetStatusText() == sending;
    return rows;
  };
  int sendingAtOnce = 0;
  size_t workers = 0;
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    ui::test::TypeText(hwnd, IDC_NA_PROCESS_PORT, std::u16string(static_cast<const TCHAR*>(Wide(std::to_string(port)))));
    ui::test::Click(hwnd, IDC_NA_PROCESS_RUN);
    workers = dialog.GetWorkerCount();
    ui::PumpMessagesUntil([&] { return sendingRows() == kRows; }, 60000);
    sendingAtOnce = sendingRows();
    EXPECT_EQ(dialog.GetRunningCount(), kRows);
    // Closing stops them all (the question is answered yes).
    ui::test::Click(hwnd, IDCANCEL);
  });
  dialog.DoModal();
  EXPECT_EQ(workers, static_cast<size_t>(kRows));
  EXPECT_EQ(sendingAtOnce, kRows);
  EXPECT_EQ(dialog.GetRunningCount(), 0);
  m_Targets.RemoveAll(0);
}

// How many workers the rows may have by the process's limit of open files,
// which is raised for all of them as far as its ceiling (the hard limit)
// lets it. Each case runs in a child process of its own, whose limits it
// may lower for good.
TEST(NetworkAdminCommandProcessRoomTest, TheFilesLimitIsRaisedForEveryRowAsFarAsItMayGo) {
  constexpr size_t kPerWorker = CNetworkAdminCommandProcessDlg::FILES_PER_WORKER;
  constexpr size_t kReserved = CNetworkAdminCommandProcessDlg::RESERVED_FILES;
  const struct {
    const char* name;
    rlim_t soft, hard;
    size_t rows;
    size_t room;
    rlim_t softAfter;
  } cases[] = {
      {"the usual soft limit goes up for every row", 1024, 4096, 500, 500, kReserved + 500 * kPerWorker},
      {"a ceiling too low for every row holds fewer", 512, 1256, 500, 250, 1256},
      {"a limit with room for every row stays", 4096, 4096, 10, (4096 - kReserved) / kPerWorker, 4096},
      {"a ceiling below the console's own files still gives one", 100, 200, 10, 1, 200},
  };
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max < c.hard) {
      std::printf("[ skipped  ] %s: this process may open at most %llu files\n", c.name,
                  static_cast<unsigned long long>(own.rlim_max));
      continue;
    }
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Only system calls and the computation below run in the child.
      close(pipe[0]);
      rlimit set{c.soft, c.hard};
      uint64_t result[2] = {0, 0};
      if (setrlimit(RLIMIT_NOFILE, &set) == 0) {
        result[0] = CNetworkAdminCommandProcessDlg::GetWorkerRoom(c.rows);
        rlimit after{};
        if (getrlimit(RLIMIT_NOFILE, &after) == 0) result[1] = after.rlim_cur;
      }
      const bool written = write(pipe[1], result, sizeof result) == static_cast<ssize_t>(sizeof result);
      _exit(written ? 0 : 1);
    }
    close(pipe[1]);
    uint64_t result[2] = {0, 0};
    const ssize_t got = read(pipe[0], result, sizeof result);
    close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof result));
    EXPECT_EQ(result[0], c.room);
    EXPECT_EQ(result[1], c.softAfter);
  }
}

// Where the process's ceiling of open files holds fewer workers than rows,
// the workers take the rows in turn: the others wait with an empty state,
// and one stopped before a worker took it sends nothing: no request, no log
// entry. The case runs in a child run of this program whose ceiling holds
// two workers.
TEST_F(NetworkAdminCommandProcessDlgTest, RowsBeyondWhatTheFilesLimitHoldsWaitTheirTurn) {
  constexpr size_t kLimit = CNetworkAdminCommandProcessDlg::RESERVED_FILES + 2 * CNetworkAdminCommandProcessDlg::FILES_PER_WORKER;
  if (!getenv("OV_TEST_FILES_LIMIT")) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string filter = "--gtest_filter=NetworkAdminCommandProcessDlgTest.RowsBeyondWhatTheFilesLimitHoldsWaitTheirTurn";
    const std::string limit = "--nofile=" + std::to_string(kLimit) + ":" + std::to_string(kLimit);
    std::vector<std::string> env = ov::test::EnvironmentWithout({"GTEST_"});
    env.push_back("OV_TEST_FILES_LIMIT=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {"prlimit", limit.c_str(), self.c_str(), filter.c_str(), "--gtest_repeat=1", nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "prlimit", nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0)
      OV_SKIP_UNLESS_CI() << "no prlimit to run the case with a limit of open files";
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run under the limit failed (its output is above)";
    return;
  }
  // Four names of this computer, each a computer met for the first time.
  std::vector<std::unique_ptr<CNAClientInfo>> computers;
  m_Targets.RemoveAll(0);
  for (int i = 1; i <= 4; ++i) {
    computers.push_back(std::make_unique<CNAClientInfo>());
    computers.back()->m_strName = Wide("127.0.0." + std::to_string(i));
    computers.back()->m_strAccessPassword = m_Client.m_strAccessPassword;
    m_Targets.InsertAfter(computers.back().get());
  }
  CNetworkAdminCommandProcessDlg dialog(nullptr, m_pDatabase.get(), &m_Targets, &Command(3383));
  const std::string sending = Narrow(GetLangText(CNetworkAdminCommandSender::STATE_SENDING));
  HWND window = nullptr;
  std::vector<std::vector<std::string>> seen;  // the rows' states at each question
  dialog.m_ConfirmComputer = [&](const KString&, const KString&) {
    std::vector<std::string> states;
    for (int i = 0; i < 4; ++i) states.push_back(Narrow(dialog.GetRow(i)->GetStatusText()));
    seen.push_back(states);
    if (seen.size() == 1) {
      dialog.RefreshRows();
      // The last row is stopped while it waits (the question is answered yes).
      dialog.GetList().SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
      ui::test::Click(window, IDC_NA_PROCESS_RUN);
      dialog.GetList().SetItemState(3, 0, LVIS_SELECTED);
    }
    return true;
  };
  std::vector<std::string> states;
  size_t workers = 0;
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    window = hwnd;
    ui::test::TypeText(hwnd, IDC_NA_PROCESS_PORT, std::u16string(static_cast<const TCHAR*>(Wide(std::to_string(m_nPort)))));
    ui::test::Click(hwnd, IDC_NA_PROCESS_RUN);
    workers = dialog.GetWorkerCount();
    ui::PumpMessagesUntil([&] { return dialog.GetRunningCount() == 0; });
    ui::test::FireTimer(hwnd, CNetworkAdminCommandProcessDlg::TIMER_ID);
    for (int i = 0; i < 4; ++i) states.push_back(Cell(dialog, i, 1));
    ui::test::Click(hwnd, IDCANCEL);
  });
  dialog.DoModal();
  EXPECT_EQ(workers, 2u);
  // The first two computers each asked while the other two waited; the
  // third asked once a worker was free.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0][2], "");
  EXPECT_EQ(seen[0][3], "");
  for (const auto& at : seen) EXPECT_LE(std::count(at.begin(), at.end(), sending), 2);
  EXPECT_EQ(states, (std::vector<std::string>{"Done", "Done", "Done",
                                              Narrow(GetLangText(CNetworkAdminCommandProcessDlg::IDS_STOPPED))}));
  const std::string log = m_Files.Read("console/db/log.txt");
  for (const char* sent : {"[127.0.0.1]", "[127.0.0.2]", "[127.0.0.3]"}) EXPECT_NE(log.find(sent), std::string::npos) << sent;
  EXPECT_EQ(log.find("[127.0.0.4]"), std::string::npos);
  EXPECT_EQ(m_boxes.size(), 1u);  // the question to stop the row
  m_Targets.RemoveAll(0);
}

// The console's key file may be enciphered: the dialog takes its pass phrase
// from the console's settings (the user's program key) and the request
// presents the certificate with it; without it, or with another, the key
// cannot be used and nothing reaches the computer.
TEST_F(NetworkAdminCommandProcessDlgTest, AnEncipheredConsoleKeyIsUsedWithItsStoredPassword) {
  const std::string phrase = "console & key phrase";
  const std::string enciphered = m_Files.Native("console/enciphered.key");
  ASSERT_EQ(std::system(("openssl pkcs8 -topk8 -v2 aes-256-cbc -in '" + m_ConsoleKey + "' -out '" + enciphered +
                         "' -passout 'pass:" + phrase + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_NE(m_Files.Read("console/enciphered.key").find("ENCRYPTED PRIVATE KEY"), std::string::npos);
  m_Targets.RemoveAll(0);
  m_Targets.InsertAfter(&m_Client);
  struct Row {
    const char* name;
    const char* storedPassword;  // null: none stored
    const char* state;
  } rows[] = {
      {"no password stored", nullptr, "The computer did not answer."},
      {"another password", "console & key phrasE", "The computer did not answer."},
      {"the key's password", "console & key phrase", "Done"},
  };
  CProgramRegistryKey user(HKEY_CURRENT_USER);
  user.SetStringValue(g_strSSLPrivateFileValue, Wide(enciphered));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.storedPassword)
      user.SetStringValue(g_strSSLKeyPasswordValue, Wide(row.storedPassword));
    else
      user.DeleteValue(g_strSSLKeyPasswordValue);
    CNetworkAdminCommandProcessDlg dialog(nullptr, m_pDatabase.get(), &m_Targets, &Command(3383));
    dialog.m_ConfirmComputer = [](const KString&, const KString&) { return true; };
    std::string state;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      SendToAll(hwnd, dialog);
      state = Cell(dialog, 0, 1);
      ui::test::Click(hwnd, IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_EQ(state, row.state);
  }
  // The log holds no password of the key.
  EXPECT_EQ(m_Files.Read("console/db/log.txt").find("phrase"), std::string::npos);
}

TEST_F(NetworkAdminCommandProcessDlgTest, PortsOutsideTheRangeStartNothing) {
  const struct {
    const char16_t* Port;
    bool Starts;
  } rows[] = {{u"0", false}, {u"64001", false}, {u"64000", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.Port));
    m_boxes.clear();
    CNetworkAdminCommandProcessDlg dialog(nullptr, m_pDatabase.get(), &m_Targets, &Command(3382));
    dialog.m_ConfirmComputer = [](const KString&, const KString&) { return false; };
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      ui::test::TypeText(hwnd, IDC_NA_PROCESS_PORT, row.Port);
      ui::test::Click(hwnd, IDC_NA_PROCESS_RUN);
      EXPECT_EQ(dialog.IsStarted() != 0, row.Starts);
      // Stopping at once leaves the rows usable.
      ui::test::Click(hwnd, IDCANCEL);
    });
    dialog.DoModal();
    if (!row.Starts) {
      ASSERT_EQ(m_boxes.size(), 1u);
      EXPECT_NE(m_boxes[0].find(u"64000"), std::u16string::npos);
    }
  }
}

TEST_F(NetworkAdminCommandProcessDlgTest, NoComputerToSendToClosesTheDialog) {
  ClassLinkList2<CNAClientInfo> none;
  none.InsertAfter(&m_Group);
  none.InsertAfter(&m_Disabled);
  CNetworkAdminCommandProcessDlg dialog(nullptr, m_pDatabase.get(), &none, &Command(2375));
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    ui::test::Click(hwnd, IDC_NA_PROCESS_RUN);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  none.RemoveAll(0);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find(u"group or disabled"), std::u16string::npos);
}

// "Show the reply" hands the desktop's opener a private file with the
// reply; it stays while the console runs (an editor may still show it) and
// goes with the console.
TEST_F(NetworkAdminCommandProcessDlgTest, ShowTheReplyOpensAPrivateFileThatGoesWithTheConsole) {
  ov::test::TempFolder scratch;
  const std::string opened = scratch.Native("opened");
  scratch.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + ".part' && mv '" + opened + ".part' '" + opened + "'\n");
  chmod(scratch.Native("bin/xdg-open").c_str(), 0700);
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (scratch.Native("bin") + ":" + path).c_str(), 1);
  m_Targets.RemoveAll(0);
  m_Targets.InsertAfter(&m_Wrong);
  auto console = std::make_unique<CNetworkAdminReplyFiles>();
  {
    CNetworkAdminCommandProcessDlg dialog(nullptr, m_pDatabase.get(), &m_Targets, &Command(3383));
    dialog.SetReplyFiles(console.get());
    dialog.m_ConfirmComputer = [](const KString&, const KString&) { return true; };
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      ui::test::TypeText(hwnd, IDC_NA_PROCESS_PORT, std::u16string(static_cast<const TCHAR*>(Wide(std::to_string(m_nPort)))));
      ui::test::Click(hwnd, IDC_NA_PROCESS_RUN);
      ui::PumpMessagesUntil([&] { return dialog.GetRunningCount() == 0; });
      dialog.GetList().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
      dialog.UpdateRunButton();
      EXPECT_EQ(ButtonText(hwnd, IDC_NA_PROCESS_RUN), "Show the reply");
      ui::test::Click(hwnd, IDC_NA_PROCESS_RUN);
      ui::PumpMessagesUntil([&] { return scratch.Exists("opened"); }, 30000);
      ui::test::Click(hwnd, IDCANCEL);
    });
    dialog.DoModal();
  }
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(scratch.Exists("opened"));
  const std::string file = scratch.Read("opened");
  EXPECT_EQ(file.substr(file.size() - 4), ".txt");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Access password is not correct.");
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0) << "kept after the dialog closed";
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  console.reset();
  EXPECT_NE(stat(file.c_str(), &info), 0) << "gone with the console";
  EXPECT_NE(stat(file.substr(0, file.rfind('/')).c_str(), &info), 0);
}

}  // namespace
