#include "agentless/AgentlessNetworkServer.h"

#include <chrono>
#include <ctime>

#include "agentless/AgentlessConnection.h"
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
    : m_settings(settings), m_sessions(1), m_nLastChange(Now()) {
  s_pServer = this;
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
    m_nLastChange = Now();
  }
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
  m_listener.Stop();
  {
    std::unique_lock lock(m_listLock);
    m_bStopping = true;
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

DWORD CAgentlessNetworkServer::AgentlessConnectionThread(LPVOID socket) {
  SOCKET descriptor = static_cast<SOCKET>(reinterpret_cast<uintptr_t>(socket));
  if (CAgentlessNetworkServer* server = s_pServer)
    server->RunConnection(descriptor);
  else
    closesocket(descriptor);
  return 0;
}

void CAgentlessNetworkServer::RunConnection(SOCKET socket) {
  auto connection = std::make_unique<CAgentlessConnection>(socket, m_settings.strAccountName,
                                                           m_settings.strComputerName, LogProc, nullptr);
  connection->SetPeerCertificate(m_settings.strPeerCertificate);
  auto info = std::make_unique<CSocketInfo>();
  info->pConnection = connection.get();
  {
    std::lock_guard lock(m_listLock);
    m_sessions.InsertAfter(info.get());
    m_nLastChange = Now();
    // A connection accepted while the server stops ends at once.
    if (m_bStopping) connection->CloseConnection();
  }
  m_listChanged.notify_all();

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

void CAgentlessNetworkServer::CloseIdleSessions() {
  // A limit of 0 means no limit: such sessions stay until the client goes.
  if (m_settings.nConnectionIdleLimit <= 0) return;
  int64_t limit = Now() - m_settings.nConnectionIdleLimit;
  for (CSocketInfo* info = m_sessions.GetFirst(); info; info = m_sessions.GetNext())
    if (info->pConnection->GetLastActivity() < limit) info->pConnection->CloseConnection();
}

DWORD CAgentlessNetworkServer::AgentlessCleanupThread(LPVOID self) {
  auto* server = static_cast<CAgentlessNetworkServer*>(self);
  std::unique_lock lock(server->m_listLock);
  while (!server->m_bStopCleanup) {
    server->CloseIdleSessions();
    server->m_listChanged.wait_for(lock, std::chrono::milliseconds(CLEANUP_INTERVAL_MS),
                                   [server] { return server->m_bStopCleanup; });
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
