#pragma once
// CAgentlessNetworkServer: the agent's server. It listens on the configured
// port, runs every accepted connection as a session on a thread of its own,
// closes sessions that stay silent too long, and stops once nothing has
// happened for the idle time-out. The same server runs in the console and
// as a service; this file also holds the service's main function.
//
// Threads: the run loop (WaitForIdle) on the main or service thread, the
// listener's thread, one thread per session and the cleanup thread. None of
// them polls: they wait on condition variables with time-outs and wake when
// something changes (a session comes or goes, Stop is asked for).
// Lock order: the session-list lock, then a session's own lock; no session
// is freed under the list lock.
//
// Outside clients are kept in bounds: at most nMaxConnections sessions are
// served at once. A connection beyond them takes the place of the oldest
// session that has not logged on (so connections that never log on cannot
// lock the engine out), and is refused when every session has logged on;
// sessions that were closed and still end count apart. A session
// that has not logged on within nLogonDeadline seconds is closed, whatever
// the idle limit. Failed logons are counted per client address across
// sessions (CAgentlessLogonGuard).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

#include "util/AgentlessLogonGuard.h"
#include "agentless/AgentlessSettings.h"
#include "platform/win32/WinTypes.h"
#include "util/ClassLinkList2.h"
#include "util/NetworkServerInfo.h"

class CAgentlessConnection;

class CAgentlessNetworkServer {
 public:
  class CSocketInfo {
   public:
    CAgentlessConnection* pConnection = nullptr;  // not owned: its thread owns it
  };

  // A pass of the cleanup thread runs this often.
  static constexpr DWORD CLEANUP_INTERVAL_MS = 5000;
  // How long Stop waits for the sessions to end.
  static constexpr DWORD STOP_WAIT_MS = 120000;
  // How long a new connection waits for closed sessions to leave when they
  // pile up.
  static constexpr DWORD DISPLACE_WAIT_MS = 1000;

  explicit CAgentlessNetworkServer(CAgentlessSettings& settings);
  CAgentlessNetworkServer(const CAgentlessNetworkServer&) = delete;
  CAgentlessNetworkServer& operator=(const CAgentlessNetworkServer&) = delete;
  virtual ~CAgentlessNetworkServer();

  // Starts the listener and the cleanup thread; false when the listener does
  // not run (its error text is logged).
  bool Start();
  // Stops the listener, ends every session (waiting at most STOP_WAIT_MS),
  // and ends the cleanup thread. Any number of times.
  void Stop();
  // Asks the run loop to stop the server; any thread, returns at once.
  void RequestStop();
  // Runs until the server stopped: by the idle time-out (seconds without a
  // session or a request), or by Stop or RequestStop from another thread.
  void WaitForIdle(int64_t idleTimeout);
  // Runs as a service through the service manager; nonzero when the
  // dispatcher ran.
  int RunService();

  // Sessions in the list, those that are ending included (at most twice
  // the connection limit).
  int GetSessionCount();
  // Sessions served: those not ending, and connections let in that have not
  // reached the list yet (at most the connection limit).
  int GetServedCount();
  CAgentlessLogonGuard& GetLogonGuard() { return *m_pLogonGuard; }
  // The latest activity: the session list's last change or any session's
  // last request, in seconds since 1970.
  int64_t GetLatestActivity();

  // The server of this process, for the thread procedures and the service.
  static CAgentlessNetworkServer* s_pServer;

 private:
  static DWORD AgentlessConnectionThread(LPVOID socket);
  static DWORD AgentlessCleanupThread(LPVOID server);
  static void AgentlessServiceMain(DWORD argc, LPWSTR* argv);
  static void ControlHandler(DWORD control);
  static void LogProc(void* data, int severity, const TCHAR* text);

  static int AcceptFilter(void* self, SOCKET socket);
  static void DropProc(void* self, SOCKET socket);
  // Makes room for one more session; false when the connection is refused.
  bool Admit(SOCKET socket);
  // Caller holds the list lock.
  int CountServed();
  // Caller holds the list lock; true when the socket had been displaced.
  bool ForgetAdmitted(SOCKET socket);
  unsigned GetConnectionLimit() const;

  void RunConnection(SOCKET socket);
  // Closes the sessions past their idle limit or logon deadline; the time
  // of the next deadline, at most a cleanup interval ahead.
  std::chrono::steady_clock::time_point CloseIdleSessions();
  static int64_t Now();

  CAgentlessSettings& m_settings;
  CNetworkServerInfo m_listener;
  HANDLE m_hListenThread = nullptr;
  HANDLE m_hCleanupThread = nullptr;

  std::mutex m_listLock;  // the session list, its last change and the flags below
  std::condition_variable m_listChanged;
  ClassLinkList2<CSocketInfo> m_sessions;
  // Let in by the listener, their sessions not started yet, oldest first;
  // and those of them displaced again before their session started.
  std::deque<SOCKET> m_admitted;
  std::set<SOCKET> m_displacedEarly;
  int64_t m_nLastChange;
  bool m_bStopping = false;      // no new session is taken
  bool m_bStopCleanup = false;   // the cleanup thread ends
  bool m_bStopRequested = false; // the run loop stops the server
  std::mutex m_stopLock;         // one Stop at a time
  std::shared_ptr<CAgentlessLogonGuard> m_pLogonGuard;
};
