#include "storage/NetworkClientSwitch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/Service.h"
#include "storage/NetworkServerStatusDlg.h"
#include "util/NativeText.h"
#include "util/PasswordHash.h"

namespace {

constexpr int kNetworkClientTitle = 2975;
constexpr int kCannotShowWindow = 109;
constexpr int kPasswordOnCommandLine = 44131;
constexpr int kListening = 44171;
constexpr int kEveryAddress = 44172;
constexpr int kCannotListen = 44177;
constexpr int kPasswordTaken = 44178;
// How long the switch waits for a password on standard input.
constexpr int kPasswordWaitMs = 10000;


// A request to end (SIGTERM, SIGINT) turned into a call on a thread of its
// own: the signal handler only writes a byte into a pipe.
class CTerminationWatch {
 public:
  explicit CTerminationWatch(std::function<void()> onRequest) : m_OnRequest(std::move(onRequest)) {
    if (pipe2(m_fds, O_CLOEXEC) != 0) return;
    s_fd = m_fds[1];
    struct sigaction action {};
    action.sa_handler = [](int) {
      const int saved = errno;
      if (write(s_fd, "T", 1) < 0) {
      }
      errno = saved;
    };
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &m_OldTerm);
    sigaction(SIGINT, &action, &m_OldInt);
    m_Thread = std::thread([this] {
      char byte = 0;
      while (read(m_fds[0], &byte, 1) < 0 && errno == EINTR) {
      }
      if (byte == 'T') {
        m_bRequested = true;
        m_OnRequest();
      }
    });
  }
  CTerminationWatch(const CTerminationWatch&) = delete;
  CTerminationWatch& operator=(const CTerminationWatch&) = delete;
  ~CTerminationWatch() {
    if (!m_Thread.joinable()) return;
    sigaction(SIGTERM, &m_OldTerm, nullptr);
    sigaction(SIGINT, &m_OldInt, nullptr);
    if (write(m_fds[1], "Q", 1) < 0) {
    }
    m_Thread.join();
    close(m_fds[0]);
    close(m_fds[1]);
  }
  bool IsRequested() const { return m_bRequested; }

 private:
  static inline int s_fd = -1;
  int m_fds[2] = {-1, -1};
  struct sigaction m_OldTerm {}, m_OldInt {};
  std::function<void()> m_OnRequest;
  std::atomic<bool> m_bRequested{false};
  std::thread m_Thread;
};

// Starts the server and says in its log how it runs, or why it does not.
bool StartAndTell(CNetworkClientServer& server, unsigned port, const KString& address) {
  CNetworkClientLog& log = server.GetLog();
  if (!server.Start(port)) {
    log.Write(CNetworkClientLog::Format(kCannotListen, port, static_cast<const TCHAR*>(server.GetErrorText())));
    return false;
  }
  const KString where = address.IsEmpty() ? GetLangText(kEveryAddress) : address;
  log.Write(CNetworkClientLog::Format(kListening, static_cast<const TCHAR*>(where), port,
                 static_cast<const TCHAR*>(CNetworkSocket::GetCertificateFingerprint(server.GetCertificate()))));
  if (server.GetPassword().IsEmpty()) log.Write(GetLangText(CNetworkServerStatusDlg::IDS_NO_PASSWORD));
  return true;
}

// ---- As a service -----------------------------------------------------------------

struct CServiceRun {
  unsigned Port = 0;
  SERVICE_STATUS_HANDLE Status = nullptr;
  std::mutex Lock;
  std::condition_variable Changed;
  bool Stop = false;

  void Report(DWORD state, DWORD exitCode = 0) {
    if (!Status) return;
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0u,
                          exitCode, 0, 0, 0};
    SetServiceStatus(Status, &status);
  }
  void RequestStop() {
    {
      std::lock_guard lock(Lock);
      Stop = true;
    }
    Changed.notify_all();
  }
};
// The one service this process runs, while its dispatcher runs.
std::atomic<CServiceRun*> g_pService{nullptr};

void NetworkClientServiceControl(DWORD control) {
  CServiceRun* run = g_pService;
  if (!run || (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN)) return;
  // The main function reports "stopped" once the server has stopped.
  run->Report(SERVICE_STOP_PENDING);
  run->RequestStop();
}

void NetworkClientServiceMain(DWORD argc, LPWSTR* argv) {
  CServiceRun& run = *g_pService;
  const KString name = argc > 0 && argv[0] ? KString(argv[0]) : KString();
  run.Status = RegisterServiceCtrlHandlerW(name, NetworkClientServiceControl);
  if (!run.Status) return;
  CNetworkClientServer server;
  // The password of the service, not of whoever installed it; none: every
  // command is refused, as the log says.
  KString password;
  CNetworkClientServer::ReadServicePassword(name, password);
  g_NetworkClientPassword = password;
  server.SetPassword(password);
  const KString address = CProgramRegistryKey(HKEY_CURRENT_USER).GetStringValue(CNetworkClientServer::ADDRESS_VALUE);
  server.SetAddress(address);
  if (!StartAndTell(server, run.Port, address)) {
    run.Report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
    return;
  }
  run.Report(SERVICE_RUNNING);
  {
    std::unique_lock lock(run.Lock);
    run.Changed.wait(lock, [&run] { return run.Stop; });
  }
  server.Stop();
  server.GetLog().Write(GetLangText(CNetworkServerStatusDlg::IDS_STOPPED));
  run.Report(SERVICE_STOPPED);
}

// FALSE at once when the program was not started as a service.
BOOL RunAsService(unsigned port, const CTerminationWatch& watch) {
  CServiceRun run;
  run.Port = port;
  run.Stop = watch.IsRequested();
  g_pService = &run;
  static char16_t name[] = u"netclient";
  const SERVICE_TABLE_ENTRYW table[] = {{name, NetworkClientServiceMain}, {nullptr, nullptr}};
  const BOOL served = StartServiceCtrlDispatcherW(table);
  g_pService = nullptr;
  return served;
}

}  // namespace

BOOL ReadPasswordFromStandardInput(KString& password, int waitMs) {
  struct stat input;
  if (fstat(STDIN_FILENO, &input) != 0 || isatty(STDIN_FILENO) ||
      !(S_ISFIFO(input.st_mode) || S_ISREG(input.st_mode) || S_ISSOCK(input.st_mode)))
    return FALSE;
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  bool ended = false;
  while (!ended && line.size() <= 4096) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd wait{STDIN_FILENO, POLLIN, 0};
    if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) break;
    char c;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') ended = true;
    else line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const bool given = !line.empty() && line.size() <= 4096;
  if (given) password = FromNativeText(line);
  // The line leaves no copy behind in memory.
  std::fill(line.begin(), line.end(), '\0');
  return given ? TRUE : FALSE;
}

int HandleNetworkClientSwitch(const KString& argument) {
  const int colon = argument.Find(_T(':'));
  if (colon < 0) return 0;
  if (colon + 1 < argument.GetLength()) {
    // A password on the command line is for every user of the computer to
    // read: it is refused, not used.
    ShowInfoMessage(kPasswordOnCommandLine, 0);
    return 1;
  }
  int port = 0;
  for (int i = 0; i < colon; ++i) {
    const TCHAR c = argument[i];
    if (c < _T('0') || c > _T('9') || port > 65535) return 1;
    port = port * 10 + (c - _T('0'));
  }
  if (port < 1 || port > 65535) return 1;
  // Asked to end (as a service manager or a session that closes asks), the
  // program stops the server as the window or the service would, at once
  // and without a question.
  CTerminationWatch watch([] {
    if (CServiceRun* run = g_pService) run->RequestStop();
    ui::WakeGuiThread();
  });
  if (RunAsService(static_cast<unsigned>(port), watch)) return 1;

  CProgramRegistryKey user(HKEY_CURRENT_USER);
  KString password;
  const BOOL given = ReadPasswordFromStandardInput(password, kPasswordWaitMs);
  if (!given) password = user.GetStringValue(CNetworkClientServer::PASSWORD_VALUE);
  // The settings keep only a hash (the server only checks the password, and
  // the settings are backed up and copied); one kept in the clear by an
  // older version is replaced now.
  if (given || (!password.IsEmpty() && !CPasswordHash::IsHash(password))) {
    const KString hash = CPasswordHash::Make(password);
    if (!hash.IsEmpty()) {
      password = hash;
      user.SetStringValue(CNetworkClientServer::PASSWORD_VALUE, hash);
    }
  }
  // Set once, before the server listens; only read afterwards. An empty
  // password lets no console in.
  g_NetworkClientPassword = password;
  CNetworkServerStatusDlg dialog;
  if (given) dialog.m_Server.GetLog().Write(GetLangText(kPasswordTaken));
  dialog.m_Server.SetPassword(password);
  const KString address = user.GetStringValue(CNetworkClientServer::ADDRESS_VALUE);
  dialog.m_Server.SetAddress(address);
  if (!StartAndTell(dialog.m_Server, static_cast<unsigned>(port), address)) return 1;
  KString version = g_pLangManager ? g_pLangManager->GetVersionText() : KString();
  dialog.m_strTitle.Format(_T("%s (%s)"), static_cast<const TCHAR*>(GetLangText(kNetworkClientTitle)),
                           static_cast<const TCHAR*>(version));
  if (!dialog.Create(CNetworkServerStatusDlg::IDD, nullptr)) {
    ShowMessage(kCannotShowWindow, MB_OK | MB_ICONSTOP);
    return 1;
  }
  CWinApp* app = AfxGetApp();
  CWnd* previous = app ? app->m_pMainWnd : nullptr;
  if (app) app->m_pMainWnd = &dialog;
  ui::PumpMessagesUntil(
      [&] { return watch.IsRequested() || dialog.HasEnded() || !dialog.m_hWnd || !::IsWindow(dialog.m_hWnd); });
  if (watch.IsRequested()) dialog.End();
  if (app) app->m_pMainWnd = previous;
  return 1;
}
