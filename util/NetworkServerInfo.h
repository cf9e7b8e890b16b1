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

  // Set by the owner before Start.
  StartupProc m_pStartupProc = nullptr;
  AcceptFilter m_pAcceptFilter = nullptr;
  void* m_pUserValue = nullptr;
  // The one address to listen on (empty: all of them).
  KString m_strAddress;

 private:
  enum class State { Idle, Starting, Listening, Ended };

  static DWORD ListenThread(LPVOID self);
  DWORD Listen();
  // Sets the error text from a message and the last socket error.
  void Fail(const TCHAR* message);

  unsigned m_nPort = 0;
  LPTHREAD_START_ROUTINE m_pConnectionProc = nullptr;
  CNetworkSocket m_socket;
  HANDLE m_hListenThread = nullptr;
  // Handles of ended listen threads: the owner may still hold them.
  std::vector<HANDLE> m_endedThreads;

  mutable std::mutex m_lock;  // guards the error text and the state
  std::condition_variable m_stateChanged;
  KString m_strError;
  State m_state = State::Idle;
};
