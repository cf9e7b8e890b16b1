// The console reaching 200 managed computers: the command sender window
// sends the update to all of them, each computer in a network namespace of
// its own with an address of its own on a bridge (an unprivileged user
// namespace of the benchmark's own: the benchmark runs itself again inside
// it). Each computer is the network client's command server in the small
// test program (ovmanagedcomputer). Outside the timing: the network, the
// computers' start, and a first round that confirms each computer's
// certificate. The time is the update's round, from the click on Send to
// the last row's end; counters: the computers that answered "OK" and the
// console's peak resident memory. Goal: 10 s on 8 cores.
#if defined(OV_BENCH_MANAGED_COMPUTER)

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "gui/Globals.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/Socket.h"
#include "storage/NetworkAdminCommandProcessDlg.h"
#include "storage/NetworkAdminDatabase.h"
#include "storage/tests/NetworkLab.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr int kComputers = 200;
constexpr char kPassword[] = "bench secret 200";
constexpr int kPort = CNetworkAdminCommandProcessDlg::DEFAULT_PORT;
constexpr char kFiguresVariable[] = "OV_NETLAB_FIGURES";

KString Wide(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }

CNetworkAdminCommandInfo& Command(int textId) {
  for (CNetworkAdminCommandInfo& command : g_NetworkAdminCommands)
    if (command.m_nCommand == textId) return command;
  return g_NetworkAdminCommands[0];
}

struct CFigures {
  double Seconds = 0;
  int Answered = 0;
  long PeakKb = 0;
};

// Inside the namespaces: the network, the computers and the console.
class CReach {
 public:
  ~CReach() {
    for (const pid_t pid : m_Computers) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (m_Cron > 0) {
      kill(m_Cron, SIGKILL);
      waitpid(m_Cron, nullptr, 0);
    }
  }

  bool Run(CFigures& figures, std::string& error) {
    setenv("OVINDO_HOME", m_Files.MakeFolder("console").c_str(), 1);
    if (!m_Lab.Build(kComputers, error)) return false;
    ui::EnsureApplication();
    InitNetworkLibrary(nullptr);
    const std::string key = m_Files.Native("console.key"), certificate = m_Files.Native("console.pem");
    const std::string computer = m_Files.Native("computer.pem");
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=";
    if (std::system((make + "console -keyout '" + key + "' -out '" + certificate + "' >/dev/null 2>&1").c_str()) != 0 ||
        std::system((make + "computer -keyout '" + computer + "' -out '" + computer + ".crt' >/dev/null 2>&1 && cat '" +
                     computer + ".crt' >> '" + computer + "'").c_str()) != 0) {
      error = "openssl could not make the certificates";
      return false;
    }
    CProgramRegistryKey user(HKEY_CURRENT_USER);
    user.SetStringValue(g_strSSLPublicFileValue, Wide(certificate));
    user.SetStringValue(g_strSSLPrivateFileValue, Wide(key));
    StartCron();
    if (!MakeDatabase(error) || !StartComputers(computer, error)) return false;
    // The first round confirms each computer's certificate.
    Round(2375);
    const auto start = std::chrono::steady_clock::now();
    figures.Answered = Round(3381);
    figures.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.PeakKb = netlab::PeakResidentKb();
    return true;
  }

 private:
  // Updates bring the computers' schedules up to date, which needs a cron
  // daemon: a stand-in of that name runs when none does.
  void StartCron() {
    if (CWindowsScheduleAPI::IsDaemonRunning()) return;
    const std::string path = m_Files.Native("cron");
    if (std::system(("cp /bin/sleep '" + path + "'").c_str()) != 0) return;
    m_Cron = m_Lab.Spawn(0, path, {"3600"}, {}, m_Files.Native("cron.log"));
    for (int tries = 0; tries < 400 && !CWindowsScheduleAPI::IsDaemonRunning(); ++tries) usleep(25 * 1000);
  }

  bool MakeDatabase(std::string& error) {
    m_pDatabase = std::make_unique<CNetworkAdminDatabase>(Wide(m_Files.Native("db")));
    auto* group = new CNAClientInfo;
    group->m_strName = _T("Office");
    group->m_nIsGroup = 1;
    m_pDatabase->AddRecord(group, _T(""));
    std::string access;
    for (int i = 0; i < kComputers; ++i) {
      auto* computer = new CNAClientInfo;
      computer->m_strName = Wide(netlab::CNetworkLab::Address(i));
      computer->m_strAccessPassword = Wide(kPassword);
      computer->m_strUser = Wide("user" + std::to_string(i));
      m_pDatabase->AddRecord(computer, _T("Office"));
      access += netlab::CNetworkLab::Address(i) + "\r\n";
    }
    CDirInfo set;
    set.m_strDescription = _T("Daily for $(user)");
    set.m_IncludeList.Add(TRUE, u"/home/user/Documents/", u"*.doc;", u"");
    CDirInfoDatabase(Wide(m_Files.Native("db/Office.dat")), 1).Save(set);
    std::ofstream(m_Files.Native("db/Office.dat.acs"), std::ios::binary) << access;
    if (!m_pDatabase->SaveClients() || !m_pDatabase->LoadTemplates()) error = "the console's database cannot be made";
    return error.empty();
  }

  bool StartComputers(const std::string& certificate, std::string& error) {
    for (int i = 0; i < kComputers; ++i) {
      const std::string home = m_Files.MakeFolder("computer" + std::to_string(i));
      std::vector<std::string> environment;
      for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("OVINDO_HOME=", 0) != 0 && std::string(*e).rfind("DISPLAY=", 0) != 0)
          environment.push_back(*e);
      environment.push_back("OVINDO_HOME=" + home);
      environment.push_back(std::string("OV_COMPUTER_PASSWORD=") + kPassword);
      environment.push_back("OV_COMPUTER_CERTIFICATE=" + certificate);
      const pid_t pid = m_Lab.Spawn(i, OV_BENCH_MANAGED_COMPUTER,
                                    {netlab::CNetworkLab::Address(i), std::to_string(kPort)}, environment, home + ".log");
      if (pid <= 0) {
        error = "a computer did not start";
        return false;
      }
      m_Computers.push_back(pid);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    for (int i = 0; i < kComputers; ++i) {
      for (;;) {
        const SOCKET probe = SocketConnect(netlab::CNetworkLab::Address(i).c_str(), kPort, 1000);
        if (probe != INVALID_SOCKET) {
          closesocket(probe);
          break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
          error = "computer " + netlab::CNetworkLab::Address(i) + " does not serve";
          return false;
        }
        usleep(20 * 1000);
      }
    }
    return true;
  }

  // Sends the command to every computer as the console does; the number of
  // computers that answered "OK".
  int Round(int textId) {
    CNetworkAdminCommandProcessDlg dialog(nullptr, m_pDatabase.get(), &m_pDatabase->GetRecords(), &Command(textId));
    dialog.m_ConfirmComputer = [](const KString&, const KString&) { return true; };
    int answered = 0;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      ui::test::TypeText(hwnd, IDC_NA_PROCESS_PORT, std::u16string(static_cast<const TCHAR*>(Wide(std::to_string(kPort)))));
      ui::test::Click(hwnd, IDC_NA_PROCESS_RUN);
      ui::PumpMessagesUntil([&] { return dialog.GetRunningCount() == 0; }, 600000);
      for (int i = 0; i < dialog.GetList().GetItemCount(); ++i)
        if (CNACommandProcessInfo* row = dialog.GetRow(i); row && row->Sender && row->Sender->IsSuccess()) ++answered;
      ui::test::Click(hwnd, IDCANCEL);
    });
    dialog.DoModal();
    return answered;
  }

  ov::test::TempFolder m_Files;
  netlab::CNetworkLab m_Lab;
  std::unique_ptr<CNetworkAdminDatabase> m_pDatabase;
  std::vector<pid_t> m_Computers;
  pid_t m_Cron = -1;
};

void NetworkAdminReachTwoHundredComputers(benchmark::State& state) {
  CFigures figures;
  std::string error;
  if (netlab::IsInside()) {
    // The copy inside: the work, its figures into the file the outer copy
    // named.
    {
      CReach reach;
      reach.Run(figures, error);
    }
    if (const char* path = std::getenv(kFiguresVariable)) {
      std::ofstream out(path);
      if (error.empty()) out << "figures " << figures.Seconds << " " << figures.Answered << " " << figures.PeakKb << "\n";
      else out << "error " << error << "\n";
    }
    for (auto _ : state) state.SetIterationTime(figures.Seconds);
    return;
  }
  const std::string refusal = netlab::NamespaceRefusal();
  if (!refusal.empty()) {
    state.SkipWithError(refusal.c_str());
    return;
  }
  ov::test::TempFolder files;
  const std::string path = files.Native("figures");
  setenv(kFiguresVariable, path.c_str(), 1);
  const int status = netlab::RunInside({"--benchmark_filter=^NetworkAdminReachTwoHundredComputers/"});
  unsetenv(kFiguresVariable);
  std::ifstream in(path);
  std::string kind;
  in >> kind;
  if (kind == "figures") in >> figures.Seconds >> figures.Answered >> figures.PeakKb;
  else std::getline(in, error);
  if (kind != "figures" || status != 0) {
    error = "the copy inside the namespaces failed" + (error.empty() ? std::string() : ":" + error);
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) state.SetIterationTime(figures.Seconds);
  state.counters["computers_ok"] = figures.Answered;
  state.counters["console_peak_rss_kb"] = static_cast<double>(figures.PeakKb);
  state.counters["load"] = ovbench::LoadAverage();
  std::printf("The console reached %d computers (%d answered OK) in %.2f s; its peak memory %ld kB\n", kComputers,
              figures.Answered, figures.Seconds, figures.PeakKb);
}
BENCHMARK(NetworkAdminReachTwoHundredComputers)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

#endif  // OV_BENCH_MANAGED_COMPUTER
