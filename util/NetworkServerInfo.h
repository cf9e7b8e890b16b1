#pragma once
// CNetworkServerInfo: a TCP server on one port. A listen thread accepts
// connections and starts one attached worker thread per accepted socket
// (CThreadManager); the worker's procedure gets the socket descriptor as
// its argument, owns it and closes it.
//
// A named lock per port ("Global\VorlishNetworkServerLock_<port>") makes
// sure that only one server on the computer serves a given port; the listen
// thread holds it while it listens.
//
// The listen thread waits for connections in the kernel and uses no
// processor while nothing happens; Stop wakes it.
//
// With m_nIdleWorkers set, a worker whose connection ended waits for the
// next one instead of ending (up to that many wait at once): starting a
// thread is far slower than accepting, and a flood of short connections
// would otherwise hold every later one back while threads start.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/WinTypes.h"
#include "util/KString.h"
#include "util/NetworkSocket.h"

class CLockSemaphore;

// The lock that guards `port`; null for port 0.
std::unique_ptr<CLockSemaphore> CreatePortLock(unsigned port);

class CNetworkServerInfo {
 public:
  // Called once after listening began, with -1; returning 0 stops the server.
  typedef int (*StartupProc)(void* userValue, int);
  // Returning 0 refuses the connection (its socket is closed at once).
  typedef int (*AcceptFilter)(void* userValue, SOCKET socket);
  // Told of a connection the filter let in that no worker could be started
  // for (its socket is closed then), so that the owner can forget it.
  typedef void (*DropProc)(void* userValue, SOCKET socket);

  CNetworkServerInfo();
  CNetworkServerInfo(const CNetworkServerInfo&) = delete;
  CNetworkServerInfo& operator=(const CNetworkServerInfo&) = delete;
  virtual ~CNetworkServerInfo();

  // Starts listening on `port` of every address (or of m_strAddress) and
  // returns the listen thread's handle once the server listens; null for
  // port 0 and on failure (GetErrorText tells why). The handle stays valid
  // until this object is destroyed.
  HANDLE Start(LPTHREAD_START_ROUTINE procedure, unsigned port);
  // Closes the listening socket and waits for the listen thread to end.
  // Workers that run go on; CThreadManager::WaitForAllAttachedThreads waits
  // for them.
  void Stop();
  // Nonzero when another server holds the lock of the stored port.
  int IsPortInUse();
  // Empty while all is well; after a failed Start or once the server
  // stopped, why.
  KString GetErrorText() const;
  unsigned GetPort() const { return m_nPort; }
  // Workers waiting for a connection now.
  unsigned GetIdleWorkers() const;

  // Set by the owner before Start.
  StartupProc m_pStartupProc = nullptr;
  AcceptFilter m_pAcceptFilter = nullptr;
  DropProc m_pDropProc = nullptr;
  void* m_pUserValue = nullptr;
  // The one address to listen on (empty: all of them).
  KString m_strAddress;
  // Workers kept waiting for the next connection (0: each connection's
  // worker ends with it). An idle worker ends after m_nIdleWorkerTimeout ms
  // without one, and when the server stops: a quiet server keeps no threads.
  unsigned m_nIdleWorkers = 0;
  DWORD m_nIdleWorkerTimeout = 1000;

 private:
  enum class State { Idle, Starting, Listening, Ended };
  // Shared with the workers, which may end after the server stopped.
  struct CWorkerPool;
  struct CWorkerStart;

  static DWORD ListenThread(LPVOID self);
  static DWORD WorkerThread(LPVOID start);
  DWORD Listen();
  // Hands an accepted socket to an idle worker or a new one; false when no
  // worker could take it.
  bool StartWorker(SOCKET accepted);
  // Sets the error text from a message and the last socket error.
  void Fail(const TCHAR* message);

  unsigned m_nPort = 0;
  CNetworkSocket m_socket;
  HANDLE m_hListenThread = nullptr;
  std::shared_ptr<CWorkerPool> m_pPool;
  // Handles of ended listen threads: the owner may still hold them.
  std::vector<HANDLE> m_endedThreads;

  mutable std::mutex m_lock;  // guards the error text and the state
  std::condition_variable m_stateChanged;
  KString m_strError;
  State m_state = State::Idle;
};
