// The console sending "update.cgi" to 50 managed computers at once, one
// worker per computer as the command sender window does. Each computer is
// the OVShell program serving as a command server in a home of its own, on
// a loopback address of its own and the one console port; they are started
// once, outside the timing. Each computer's archive carries the set of the
// template it may use. Counters: the computers that answered "OK" and the
// growth of this process's resident memory over a round (the console's
// memory grows with the number of computers, not with the archives: each
// body goes from its file to the socket).
#ifdef OV_BENCH_OVSHELL

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "gui/Globals.h"
#include "storage/NetworkAdminCommandSender.h"
#include "storage/NetworkAdminDatabase.h"
#include "storage/tests/ManagedComputers.h"
#include "testing/TempFolder.h"

namespace {

constexpr int kComputers = 50;
constexpr char kPassword[] = "bench secret 50";

KString Wide(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The console with its certificate and database, and the computers, made
// once for every run of the benchmark.
class CNetworkAdminScale {
 public:
  CNetworkAdminScale() {
    const char* old = std::getenv("OVINDO_HOME");
    if (old) m_strOldHome = old;
    setenv("OVINDO_HOME", m_Files.MakeFolder("console").c_str(), 1);
    InitNetworkLibrary(nullptr);
    m_strKey = m_Files.Native("console.key");
    m_strCertificate = m_Files.Native("console.pem");
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                "-subj /CN=console -keyout '" + m_strKey + "' -out '" + m_strCertificate +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      m_strError = "openssl could not make the console's certificate";
      return;
    }
    StartCron();
    m_pDatabase = std::make_unique<CNetworkAdminDatabase>(Wide(m_Files.Native("db")));
    auto* group = new CNAClientInfo;
    group->m_strName = _T("Office");
    group->m_nIsGroup = 1;
    m_pDatabase->AddRecord(group, _T(""));
    std::string access;
    for (int i = 0; i < kComputers; ++i) {
      m_Addresses.push_back("127.0.3." + std::to_string(10 + i));
      auto* computer = new CNAClientInfo;
      computer->m_strName = Wide(m_Addresses.back());
      computer->m_strAccessPassword = Wide(kPassword);
      m_pDatabase->AddRecord(computer, _T("Office"));
      access += m_Addresses.back() + "\r\n";
    }
    m_pDatabase->SaveClients();
    {
      CDirInfo set;
      set.m_strDescription = _T("Daily for $(user)");
      set.m_IncludeList.Add(TRUE, u"/home/user/Documents/", u"*.doc;", u"");
      CDirInfoDatabase sets(Wide(m_Files.Native("db/Office.dat")), 1);
      sets.Save(set);
    }
    std::ofstream(m_Files.Native("db/Office.dat.acs"), std::ios::binary) << access;
    m_pDatabase->LoadTemplates();
    StartComputers();
  }
  ~CNetworkAdminScale() {
    m_Computers.clear();
    if (m_CronPid > 0) {
      kill(m_CronPid, SIGKILL);
      waitpid(m_CronPid, nullptr, 0);
    }
    m_pDatabase.reset();
    if (m_strOldHome.empty()) unsetenv("OVINDO_HOME");
    else setenv("OVINDO_HOME", m_strOldHome.c_str(), 1);
  }

  const std::string& Error() const { return m_strError; }

  // One round: every computer gets the update; the number that said "OK".
  int SendUpdate() {
    std::vector<std::unique_ptr<CNetworkAdminCommandSender>> senders;
    std::vector<std::thread> workers;
    CNetworkAdminCommandInfo& update = g_NetworkAdminCommands[4];
    for (CNAClientInfo* client = m_pDatabase->GetRecords().GetFirst(); client;
         client = m_pDatabase->GetRecords().GetNext()) {
      if (client->m_nIsGroup) continue;
      senders.push_back(std::make_unique<CNetworkAdminCommandSender>(*m_pDatabase, update, *client, m_nPort,
                                                                     Wide(m_strCertificate), Wide(m_strKey)));
      senders.back()->SetConfirmPeer([](const KString&, const KString&) { return true; });
    }
    for (auto& sender : senders) workers.emplace_back([&sender] { sender->Run(); });
    for (std::thread& worker : workers) worker.join();
    int answered = 0;
    for (auto& sender : senders) answered += sender->IsSuccess() ? 1 : 0;
    return answered;
  }

 private:
  // Updates bring the managed computers' schedules up to date, which needs
  // a cron daemon: a stand-in of that name runs when none does.
  void StartCron() {
    if (CWindowsScheduleAPI::IsDaemonRunning()) return;
    const std::string path = m_Files.Native("cron");
    if (std::system(("cp /bin/sleep '" + path + "'").c_str()) != 0) return;
    chmod(path.c_str(), 0755);
    const char* argv[] = {path.c_str(), "3600", nullptr};
    posix_spawn(&m_CronPid, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ);
    for (int tries = 0; tries < 400 && !CWindowsScheduleAPI::IsDaemonRunning(); ++tries) usleep(25 * 1000);
  }

  void StartComputers() {
    for (int i = 0; i < kComputers; ++i) {
      auto computer = std::make_unique<netadmintest::CManagedComputerProcess>();
      if (!computer->BeginSetUp(OV_BENCH_OVSHELL, m_Files.Native("computer" + std::to_string(i)), m_Addresses[i],
                                kPassword, m_strCertificate)) {
        m_strError = "a computer's set-up did not start";
        return;
      }
      m_Computers.push_back(std::move(computer));
    }
    for (auto& computer : m_Computers)
      if (!computer->EndSetUp()) m_strError = "a computer's set-up failed";
    if (!m_strError.empty()) return;
    for (int attempt = 0; attempt < 3 && !m_nPort; ++attempt) {
      // A free port of the loopback network, taken by every computer.
      const int probe = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof(address);
      bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
      const unsigned port = ntohs(address.sin_port);
      close(probe);
      for (auto& computer : m_Computers) computer->Serve(port);
      bool all = true;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      for (auto& computer : m_Computers) {
        int state = 0;
        while ((state = computer->Probe()) == 0 && std::chrono::steady_clock::now() < deadline) usleep(20 * 1000);
        all = all && state == 1;
      }
      if (all) m_nPort = static_cast<int>(port);
      else
        for (auto& computer : m_Computers) computer->Stop();
    }
    if (!m_nPort) m_strError = "the computers could not serve one port";
  }

  ov::test::TempFolder m_Files;
  std::string m_strOldHome, m_strKey, m_strCertificate, m_strError;
  std::unique_ptr<CNetworkAdminDatabase> m_pDatabase;
  std::vector<std::string> m_Addresses;
  std::vector<std::unique_ptr<netadmintest::CManagedComputerProcess>> m_Computers;
  int m_nPort = 0;
  pid_t m_CronPid = -1;
};

void NetworkAdminUpdateToFiftyComputers(benchmark::State& state) {
  static CNetworkAdminScale scale;
  if (!scale.Error().empty()) {
    state.SkipWithError(scale.Error().c_str());
    return;
  }
  // The first round also confirms each computer's certificate.
  scale.SendUpdate();
  int answered = 0;
  long growth = 0;
  for (auto _ : state) {
    const long before = ResidentKb();
    answered = scale.SendUpdate();
    growth = std::max(growth, ResidentKb() - before);
  }
  state.counters["computers_ok"] = answered;
  state.counters["rss_growth_kb"] = static_cast<double>(growth);
  if (answered != kComputers) state.SkipWithError("not every computer answered OK");
}
BENCHMARK(NetworkAdminUpdateToFiftyComputers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

#endif  // OV_BENCH_OVSHELL
