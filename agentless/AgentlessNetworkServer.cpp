#include "agentless/AgentlessNetworkServer.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "agentless/AgentlessCertificate.h"
#include "agentless/AgentlessConnection.h"
#include "platform/win32/CrtIo.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Service.h"
#include "util/SystemUtil.h"
#include "util/ThreadManager.h"

CAgentlessNetworkServer* CAgentlessNetworkServer::s_pServer = nullptr;

namespace {

SERVICE_STATUS_HANDLE g_serviceStatus = nullptr;

void ReportServiceState(DWORD state) {
  if (!g_serviceStatus) return;
  SERVICE_STATUS status{SERVICE_WIN32, state, state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0u, 0, 0, 0, 0};
  SetServiceStatus(g_serviceStatus, &status);
}

}  // namespace

CAgentlessNetworkServer::CAgentlessNetworkServer(CAgentlessSettings& settings)
    : m_settings(settings),
      m_sessions(1),
      m_nLastChange(Now()),
      m_pLogonGuard(std::make_shared<CAgentlessLogonGuard>()) {
  s_pServer = this;
  m_listener.m_pAcceptFilter = AcceptFilter;
  m_listener.m_pDropProc = DropProc;
  m_listener.m_pUserValue = this;
}

CAgentlessNetworkServer::~CAgentlessNetworkServer() {
  Stop();
  if (s_pServer == this) s_pServer = nullptr;
}

int64_t CAgentlessNetworkServer::Now() { return static_cast<int64_t>(time(nullptr)); }

void CAgentlessNetworkServer::LogProc(void*, int, const TCHAR* text) { WriteAgentLog(text); }

bool CAgentlessNetworkServer::Start() {
  s_pServer = this;
  {
    std::lock_guard lock(m_listLock);
    m_bStopping = m_bStopCleanup = m_bStopRequested = false;
    m_admitted.clear();
    m_displacedEarly.clear();
    m_nLastChange = Now();
  }
  // Without TLS the password of every LIST crosses the network as good as in
  // clear (the cipher's key is made of names anyone may know).
  if (!m_settings.nSSLFlags)
    WriteAgentLog(m_settings, _T("Warning: the server runs without TLS: passwords cross the network unprotected"));
  // With TLS the agent shows a certificate of its own, whose fingerprint the
  // user compares with the one the engine shows before it sends a password.
  if (m_settings.nSSLFlags) {
    if (m_settings.strOwnCertificate.IsEmpty()) m_settings.strOwnCertificate = CAgentlessCertificate::GetDefaultFile();
    KString fingerprint, error;
    if (!CAgentlessCertificate::Ensure(m_settings.strOwnCertificate, m_settings.strComputerName, fingerprint, error)) {
      WriteAgentLog(m_settings, error);
      return false;
    }
    WriteAgentLog(m_settings, KString(_T("The agent's certificate fingerprint (SHA-256): ")) + fingerprint);
  }
  // Room for every descriptor the sessions may hold, and some for the
  // listener, the log and the snapshot helpers; sessions that find no more
  // fail their OPEN with EMFILE.
  const int descriptors = static_cast<int>(GetConnectionLimit()) * (CAgentlessConnection::MAX_OPEN_FILES + 1) + 64;
  if (_getmaxstdio() < descriptors && _setmaxstdio(descriptors) < 0) {
    KString line;
    line.Format(_T("Only %d files may be open at once; the sessions may need %d"), _getmaxstdio(), descriptors);
    WriteAgentLog(m_settings, line);
  }
  // As many session threads wait for the next connection as may be served.
  m_listener.m_nIdleWorkers = GetConnectionLimit();
  m_hListenThread = m_listener.Start(AgentlessConnectionThread, m_settings.nPort);
  if (!m_hListenThread) {
    KString line;
    line.Format(_T("Cannot listen on port %u: %s"), m_settings.nPort,
                static_cast<const TCHAR*>(m_listener.GetErrorText()));
    WriteAgentLog(m_settings, line);
    return false;
  }
  m_hCleanupThread = CThreadManager::Create(AgentlessCleanupThread, this, 0, 0);
  WriteAgentLog(m_settings, _T("Started server"));
  return true;
}

void CAgentlessNetworkServer::Stop() {
  std::lock_guard stopGuard(m_stopLock);
  if (!m_hListenThread && !m_hCleanupThread) return;
  {
    // First, so that a connection waiting for a place is refused at once.
    std::lock_guard lock(m_listLock);
    m_bStopping = true;
  }
  m_listChanged.notify_all();
  m_listener.Stop();
  {
    std::unique_lock lock(m_listLock);
    for (CSocketInfo* info = m_sessions.GetFirst(); info; info = m_sessions.GetNext())
      info->pConnection->CloseConnection();
    // Sessions leave the list from their own threads; one that hangs is left behind.
    m_listChanged.wait_for(lock, std::chrono::milliseconds(STOP_WAIT_MS), [this] { return m_sessions.GetSize() == 0; });
    m_bStopCleanup = true;
  }
  m_listChanged.notify_all();
  // The session threads touch this server until their very end.
  CThreadManager::WaitForAllAttachedThreads(STOP_WAIT_MS);
  m_hListenThread = nullptr;
  if (m_hCleanupThread) {
    CThreadManager::WaitForThread(m_hCleanupThread);
    CloseHandle(m_hCleanupThread);
    m_hCleanupThread = nullptr;
  }
  WriteAgentLog(m_settings, _T("Stopped server"));
  m_listChanged.notify_all();
}

void CAgentlessNetworkServer::RequestStop() {
  {
    std::lock_guard lock(m_listLock);
    m_bStopRequested = true;
  }
  m_listChanged.notify_all();
}

int CAgentlessNetworkServer::AcceptFilter(void* self, SOCKET socket) {
  return static_cast<CAgentlessNetworkServer*>(self)->Admit(socket) ? 1 : 0;
}

void CAgentlessNetworkServer::DropProc(void* self, SOCKET socket) {
  auto* server = static_cast<CAgentlessNetworkServer*>(self);
  {
    std::lock_guard lock(server->m_listLock);
    server->ForgetAdmitted(socket);
  }
  server->m_listChanged.notify_all();
}

bool CAgentlessNetworkServer::ForgetAdmitted(SOCKET socket) {
  auto admitted = std::find(m_admitted.begin(), m_admitted.end(), socket);
  if (admitted != m_admitted.end()) m_admitted.erase(admitted);
  return m_displacedEarly.erase(socket) != 0;
}

unsigned CAgentlessNetworkServer::GetConnectionLimit() const {
  return m_settings.nMaxConnections ? m_settings.nMaxConnections : CAgentlessSettings::DEFAULT_MAX_CONNECTIONS;
}

int CAgentlessNetworkServer::CountServed() {
  int served = static_cast<int>(m_admitted.size());
  for (CSocketInfo* info = m_sessions.GetFirst(); info; info = m_sessions.GetNext())
    if (!info->pConnection->IsClosing()) ++served;
  return served;
}

bool CAgentlessNetworkServer::Admit(SOCKET socket) {
  const int limit = static_cast<int>(GetConnectionLimit());
  std::unique_lock lock(m_listLock);
  // Room is made at once, without waiting for the displaced sessions to
  // leave: a flood of connections passes quickly, and a real client behind
  // it is served at once.
  while (!m_bStopping && CountServed() >= limit) {
    // The oldest session that has not logged on gives way; the list is in
    // the order the sessions came.
    CAgentlessConnection* displaced = nullptr;
    for (CSocketInfo* info = m_sessions.GetFirst(); info && !displaced; info = m_sessions.GetNext())
      if (!info->pConnection->IsAuthorised() && !info->pConnection->IsClosing()) displaced = info->pConnection;
    if (displaced) {
      displaced->CloseConnection();
    } else if (!m_admitted.empty()) {
      // After them, the oldest connection let in whose session has not
      // started: it ends as soon as its thread takes it up.
      m_displacedEarly.insert(m_admitted.front());
      m_admitted.pop_front();
    } else {
      return false;  // every place serves a logged-on client
    }
  }
  // Sessions that were closed leave within moments; should they pile up
  // (one in the middle of a logon check), the next connection waits for
  // them, and is refused when they do not go.
  auto fewEnough = [&] {
    return m_bStopping ||
           m_sessions.GetSize() + static_cast<int>(m_admitted.size() + m_displacedEarly.size()) < 2 * limit;
  };
  if (!m_listChanged.wait_for(lock, std::chrono::milliseconds(DISPLACE_WAIT_MS), fewEnough) || m_bStopping)
    return false;
  m_admitted.push_back(socket);
  return true;
}

int CAgentlessNetworkServer::GetServedCount() {
  std::lock_guard lock(m_listLock);
  return CountServed();
}

DWORD CAgentlessNetworkServer::AgentlessConnectionThread(LPVOID socket) {
  SOCKET descriptor = static_cast<SOCKET>(reinterpret_cast<uintptr_t>(socket));
  if (CAgentlessNetworkServer* server = s_pServer)
    server->RunConnection(descriptor);
  else
    closesocket(descriptor);
  return 0;
}

void CAgentlessNetworkServer::RunConnection(SOCKET socket) {
  // A connection displaced before its session started ends here, before the
  // session costs anything.
  bool displaced;
  {
    std::lock_guard lock(m_listLock);
    displaced = m_displacedEarly.erase(socket) != 0;
  }
  if (displaced) {
    closesocket(socket);
    m_listChanged.notify_all();
    return;
  }
  auto connection = std::make_unique<CAgentlessConnection>(socket, m_settings.strAccountName,
                                                           m_settings.strComputerName, LogProc, nullptr);
  connection->SetPeerCertificate(m_settings.strPeerCertificate);
  connection->SetOwnCertificate(m_settings.strOwnCertificate);
  connection->SetLogonGuard(m_pLogonGuard);
  auto info = std::make_unique<CSocketInfo>();
  info->pConnection = connection.get();
  {
    std::lock_guard lock(m_listLock);
    // Displaced while its session was being made.
    displaced = ForgetAdmitted(socket);
    if (!displaced) {
      m_sessions.InsertAfter(info.get());
      m_nLastChange = Now();
      // A connection accepted while the server stops ends at once.
      if (m_bStopping) connection->CloseConnection();
    }
  }
  m_listChanged.notify_all();
  if (displaced) return;  // the session closes its socket as it goes

  connection->Run(m_settings.nSSLFlags);
  connection->Close();

  {
    std::lock_guard lock(m_listLock);
    m_sessions.RemoveItem(info.get(), 0);
    m_nLastChange = Now();
  }
  // Destroyed outside the list lock: its snapshots may take a while to go.
  connection.reset();
  m_listChanged.notify_all();
}

std::chrono::steady_clock::time_point CAgentlessNetworkServer::CloseIdleSessions() {
  const auto now = std::chrono::steady_clock::now();
  auto next = now + std::chrono::milliseconds(CLEANUP_INTERVAL_MS);
  const auto deadline = std::chrono::seconds(m_settings.nLogonDeadline > 0 ? m_settings.nLogonDeadline
                                                                           : CAgentlessSettings::DEFAULT_LOGON_DEADLINE);
  // An idle limit of 0 means no limit: such sessions stay until the client
  // goes, once it has logged on.
  const int64_t idleLimit = m_settings.nConnectionIdleLimit;
  const int64_t silentSince = Now() - idleLimit;
  for (CSocketInfo* info = m_sessions.GetFirst(); info; info = m_sessions.GetNext()) {
    CAgentlessConnection* session = info->pConnection;
    // A password being checked (at most its modules' failure delay) is not cut
    // short; the session is judged at the next pass.
    if (!session->IsAuthorised() && !session->IsCheckingLogon()) {
      auto end = session->GetStartTime() + deadline;
      if (end <= now) session->CloseConnection();
      else next = std::min(next, end);
    }
    if (idleLimit > 0 && session->GetLastActivity() < silentSince) session->CloseConnection();
  }
  return next;
}

DWORD CAgentlessNetworkServer::AgentlessCleanupThread(LPVOID self) {
  auto* server = static_cast<CAgentlessNetworkServer*>(self);
  std::unique_lock lock(server->m_listLock);
  while (!server->m_bStopCleanup) {
    auto next = server->CloseIdleSessions();
    // Also woken by every session that comes or goes, so that a new
    // session's logon deadline is seen in time.
    server->m_listChanged.wait_until(lock, next);
  }
  return 1;
}

int CAgentlessNetworkServer::GetSessionCount() {
  std::lock_guard lock(m_listLock);
  return m_sessions.GetSize();
}

int64_t CAgentlessNetworkServer::GetLatestActivity() {
  std::lock_guard lock(m_listLock);
  int64_t latest = m_nLastChange;
  for (CSocketInfo* info = m_sessions.GetFirst(); info; info = m_sessions.GetNext())
    if (info->pConnection->GetLastActivity() > latest) latest = info->pConnection->GetLastActivity();
  return latest;
}

void CAgentlessNetworkServer::WaitForIdle(int64_t idleTimeout) {
  while (CThreadManager::IsThreadWorking(m_hListenThread) || CThreadManager::IsThreadWorking(m_hCleanupThread)) {
    if (GetLatestActivity() < Now() - idleTimeout) {
      Stop();
      break;
    }
    ProcessAllGUIMessage(0);
    // Activity is counted in whole seconds: one look a second is enough.
    std::unique_lock lock(m_listLock);
    if (m_listChanged.wait_for(lock, std::chrono::seconds(1), [this] { return m_bStopRequested; })) {
      lock.unlock();
      Stop();
      break;
    }
  }
}

void CAgentlessNetworkServer::ControlHandler(DWORD control) {
  if (control != SERVICE_CONTROL_STOP) return;
  // The service's main function stops the server and reports it stopped; the
  // dispatcher must not see "stopped" while that thread still runs.
  ReportServiceState(SERVICE_STOP_PENDING);
  if (s_pServer) s_pServer->RequestStop();
}

void CAgentlessNetworkServer::AgentlessServiceMain(DWORD argc, LPWSTR* argv) {
  CAgentlessNetworkServer* server = s_pServer;
  if (!server || argc < 1) return;
  CAgentlessSettings& settings = server->m_settings;
  settings.strServiceName = argv[0];
  g_serviceStatus = RegisterServiceCtrlHandlerW(argv[0], ControlHandler);
  if (!g_serviceStatus) return;
  ParseAgentArguments(static_cast<int>(argc), argv, settings);
  bool valid = !settings.strComputerName.IsEmpty() && !settings.strServiceName.IsEmpty() && settings.nPort != 0 &&
               settings.nIdleTimeout != 0;
  KString line;
  if (!valid) {
    line.Format(_T("Service was not started: cannot get configuration: %u, %s"), argc,
                static_cast<const TCHAR*>(settings.strServiceName));
    WriteAgentLog(settings, line);
  } else if (server->Start()) {
    line.Format(_T("Service '%s' was started on %u port."), static_cast<const TCHAR*>(settings.strServiceName),
                settings.nPort);
    WriteAgentLog(settings, line);
    ReportServiceState(SERVICE_RUNNING);
    server->WaitForIdle(settings.nIdleTimeout);
  }
  server->Stop();
  line.Format(_T("Service '%s' was stopped."), static_cast<const TCHAR*>(settings.strServiceName));
  WriteAgentLog(settings, line);
  ReportServiceState(SERVICE_STOPPED);
}

int CAgentlessNetworkServer::RunService() {
  s_pServer = this;
  static char16_t name[] = u"service";
  const SERVICE_TABLE_ENTRYW table[] = {{name, AgentlessServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table);
}
