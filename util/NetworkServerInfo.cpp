/*
 * Runs a listen thread that takes the port's lock, opens the socket and loops in Accept, handing
 * each socket the filter lets through to a worker. Start blocks until that thread reports success
 * or failure through m_state, and Stop closes the socket to break the loop, then joins the thread.
 * Sockets reach idle workers through the pool's queue, or a new thread through a CWorkerStart.
 * Each Start makes a new pool whose ownership the workers share, so they can finish after the
 * server object is gone.
 */
#include "util/NetworkServerInfo.h"

#include <chrono>
#include <deque>

#include "platform/win32/Handle.h"
#include "platform/win32/Thread.h"
#include "util/LockSemaphore.h"
#include "util/SystemUtil.h"
#include "util/ThreadManager.h"

namespace {

KString SocketErrorText(int code) {
  std::string text = WSAErrorText(code);
  if (text.empty()) return GetSystemErrorText(static_cast<DWORD>(code));
  KString result;
  for (char c : text) result += static_cast<TCHAR>(c);
  return result;
}

}  // namespace

// The lock guards waiting, idle and stopping. The three settings are written before the listen
// thread starts and only read afterwards.
struct CNetworkServerInfo::CWorkerPool {
  LPTHREAD_START_ROUTINE procedure = nullptr;
  unsigned keepIdle = 0;
  DWORD idleTimeout = 0;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<SOCKET> waiting;  // accepted sockets promised to idle workers
  unsigned idle = 0;
  bool stopping = false;
};

struct CNetworkServerInfo::CWorkerStart {
  std::shared_ptr<CWorkerPool> pool;
  SOCKET socket;
};

std::unique_ptr<CLockSemaphore> CreatePortLock(unsigned port) {
  if (port == 0) return nullptr;
  KString name;
  name.Format(_T("VorlishNetworkServerLock_%u"), port);
  return std::make_unique<CLockSemaphore>(name, 1);
}

CNetworkServerInfo::CNetworkServerInfo() = default;

CNetworkServerInfo::~CNetworkServerInfo() {
  Stop();
  for (HANDLE thread : m_endedThreads) CloseHandle(thread);
}

HANDLE CNetworkServerInfo::Start(LPTHREAD_START_ROUTINE procedure, unsigned port) {
  Stop();
  m_nPort = port;
  m_pPool = std::make_shared<CWorkerPool>();
  m_pPool->procedure = procedure;
  // Copied here, so a change to the idle settings takes effect at the next Start.
  m_pPool->keepIdle = m_nIdleWorkers;
  m_pPool->idleTimeout = m_nIdleWorkerTimeout;
  {
    std::lock_guard lock(m_lock);
    m_strError.Empty();
    m_state = State::Starting;
  }
  if (port == 0 || port > 65535 || !procedure) {
    std::lock_guard lock(m_lock);
    m_state = State::Idle;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  m_hListenThread = CThreadManager::Create(ListenThread, this, 0, 0);
  if (!m_hListenThread) {
    std::lock_guard lock(m_lock);
    m_strError = _T("Cannot start the listen thread");
    m_state = State::Idle;
    return nullptr;
  }
  bool listening;
  {
    std::unique_lock lock(m_lock);
    // Listen leaves Starting on both outcomes: Listening once it is ready, Ended through Fail.
    m_stateChanged.wait(lock, [this] { return m_state != State::Starting; });
    listening = m_state == State::Listening;
  }
  if (!listening) {
    // Joins the ended thread and keeps its handle for the destructor. The error text survives,
    // since only the next Start clears it.
    Stop();
    return nullptr;
  }
  return m_hListenThread;
}

void CNetworkServerInfo::Stop() {
  if (!m_hListenThread) return;
  m_socket.Close();
  // The listen thread only waits in Accept, which the close wakes, so this
  // wait ends at once.
  CThreadManager::WaitForThread(m_hListenThread);
  m_endedThreads.push_back(m_hListenThread);
  m_hListenThread = nullptr;
  if (m_pPool) {
    // Idle workers end; busy ones end after their connection, once the
    // sockets promised to them are served.
    {
      // Set under the lock, so that a worker between testing the flag and going to sleep cannot
      // miss the wake-up.
      std::lock_guard lock(m_pPool->lock);
      m_pPool->stopping = true;
    }
    m_pPool->wake.notify_all();
  }
}

unsigned CNetworkServerInfo::GetIdleWorkers() const {
  if (!m_pPool) return 0;
  std::lock_guard lock(m_pPool->lock);
  return m_pPool->idle;
}

bool CNetworkServerInfo::StartWorker(SOCKET accepted) {
  {
    std::lock_guard lock(m_pPool->lock);
    // A notified worker still counts as idle until it has the lock again, so queued sockets are
    // set against the count. With 2 idle and 1 waiting, one worker is still free; with 2 and 2, a
    // new thread is needed.
    if (m_pPool->idle > m_pPool->waiting.size()) {
      m_pPool->waiting.push_back(accepted);
      m_pPool->wake.notify_one();
      return true;
    }
  }
  auto* start = new CWorkerStart{m_pPool, accepted};
  HANDLE worker = CThreadManager::Create(WorkerThread, start, CThreadManager::ATTACHED_THREAD, 0);
  if (!worker) {
    // Once the thread runs, WorkerThread owns this block; only a failed creation leaves it to be
    // freed here.
    delete start;
    return false;
  }
  CloseHandle(worker);
  return true;
}

DWORD CNetworkServerInfo::WorkerThread(LPVOID argument) {
  std::unique_ptr<CWorkerStart> start(static_cast<CWorkerStart*>(argument));
  CWorkerPool& pool = *start->pool;
  SOCKET socket = start->socket;
  for (;;) {
    pool.procedure(reinterpret_cast<LPVOID>(socket));
    std::unique_lock lock(pool.lock);
    // The queue is tested first: a promised socket is served even when the pool is stopping or has
    // enough idle workers.
    if (pool.waiting.empty() && (pool.stopping || pool.idle >= pool.keepIdle)) return 0;
    ++pool.idle;
    pool.wake.wait_for(lock, std::chrono::milliseconds(pool.idleTimeout),
                       [&pool] { return pool.stopping || !pool.waiting.empty(); });
    --pool.idle;
    // Tests the queue rather than the wait's result, because a socket may have been queued just as
    // the time ran out.
    if (pool.waiting.empty()) return 0;
    socket = pool.waiting.front();
    pool.waiting.pop_front();
  }
}

int CNetworkServerInfo::IsPortInUse() {
  std::unique_ptr<CLockSemaphore> lock = CreatePortLock(m_nPort);
  if (!lock) return 0;
  // A running server's lock belongs to its listen thread, so asking from another thread gives 1
  // for this object's own port too.
  if (!lock->TryLock()) return 1;
  lock->UnLock();
  return 0;
}

KString CNetworkServerInfo::GetErrorText() const {
  std::lock_guard lock(m_lock);
  return m_strError;
}

void CNetworkServerInfo::Fail(const TCHAR* message) {
  // Read first, before the formatting below can change the thread's last error.
  int code = GetSocketError();
  KString text;
  text.Format(_T("%s [%u - %s]"), message, static_cast<unsigned>(code), static_cast<const TCHAR*>(SocketErrorText(code)));
  std::lock_guard lock(m_lock);
  m_strError = text;
  m_state = State::Ended;
  m_stateChanged.notify_all();
}

DWORD CNetworkServerInfo::ListenThread(LPVOID self) { return static_cast<CNetworkServerInfo*>(self)->Listen(); }

DWORD CNetworkServerInfo::Listen() {
  // The mutex belongs to the thread that takes it, so this thread both locks and unlocks it.
  std::unique_ptr<CLockSemaphore> portLock = CreatePortLock(m_nPort);
  if (!portLock || !portLock->CreateHandle()) {
    Fail(_T("Cannot allocate global lock"));
    return 0;
  }
  if (!portLock->TryLock()) {
    Fail(_T("Another process uses the port."));
    return 0;
  }
  const TCHAR* failure = nullptr;
  if (!InitNetworkLibrary(nullptr)) {
    failure = _T("Can't init network subsystem");
  } else if (!m_socket.Listen(static_cast<int>(m_nPort), 0x7fffffff,
                              m_strAddress.IsEmpty() ? nullptr : static_cast<const TCHAR*>(m_strAddress))) {
    failure = _T("Can't listen socket");
  } else if (m_pStartupProc && !m_pStartupProc(m_pUserValue, -1)) {
    failure = _T("Startup procedure failed");
  }
  if (failure) {
    // Comes before Close, which could replace the socket error that Fail reports.
    Fail(failure);
    m_socket.Close();
    portLock->UnLock();
    return 0;
  }
  {
    std::lock_guard lock(m_lock);
    m_state = State::Listening;
    m_stateChanged.notify_all();
  }
  for (;;) {
    SOCKET accepted = m_socket.Accept(nullptr, -1);
    if (accepted == INVALID_SOCKET) {
      // Out of descriptors or memory for a moment: the pending connection
      // stays queued, so wait a little instead of ending or spinning.
      int error = GetSocketError();
      if ((error == WSAEMFILE || error == WSAENOBUFS) && m_socket.IsOpen()) {
        Sleep(100);
        continue;
      }
      break;
    }
    if (m_pAcceptFilter && !m_pAcceptFilter(m_pUserValue, accepted)) {
      closesocket(accepted);
      continue;
    }
    if (!StartWorker(accepted)) {
      // Nobody took the socket over: it would stay open for ever.
      if (m_pDropProc) m_pDropProc(m_pUserValue, accepted);
      // Closed only after the owner was told: until then the system cannot give the same
      // descriptor to a new connection.
      closesocket(accepted);
    }
  }
  {
    std::lock_guard lock(m_lock);
    if (m_strError.IsEmpty()) m_strError = _T("Listen thread was stopped.");
    m_state = State::Ended;
    m_stateChanged.notify_all();
  }
  // The socket closes before the lock is released, so that the next server to get the lock does
  // not find this one still listening.
  m_socket.Close();
  portLock->UnLock();
  return 0;
}
