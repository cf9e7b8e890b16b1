#include "engine/base/ProcessObject.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "util/LockSemaphore.h"

namespace {

// The processes this program runs. A set may be represented by several
// objects (the set tree's and the run window's copy), so "this program runs
// the set" is a question about this list, not about one object.
struct CRunningProcesses {
  std::mutex Mutex;
  std::vector<CProcessObject::CLinkInfo*> Links;
};

CRunningProcesses& Running() {
  static CRunningProcesses running;
  return running;
}

}  // namespace

// Takes the named lock on a thread of its own and keeps it until released,
// so that the thread that ends the process need not be the one that began
// it (the lock belongs to the thread that took it).
class CProcessObject::CLockHolder {
 public:
  explicit CLockHolder(const KString& lockName) : m_strName(lockName) {
    m_thread = std::thread([this] { Hold(); });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_state != State::Starting; });
  }
  CLockHolder(const CLockHolder&) = delete;
  CLockHolder& operator=(const CLockHolder&) = delete;
  ~CLockHolder() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bRelease = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }

  bool IsHeld() const { return m_state == State::Held; }

 private:
  enum class State { Starting, Held, Refused };

  void Hold() {
    CLockSemaphore semaphore(m_strName, 1);
    bool held = semaphore.TryLock() != 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_state = held ? State::Held : State::Refused;
    m_changed.notify_all();
    if (!held) return;
    m_changed.wait(lock, [this] { return m_bRelease; });
    semaphore.UnLock();
  }

  KString m_strName;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  State m_state = State::Starting;
  bool m_bRelease = false;
  std::thread m_thread;
};

CDirInfo* CProcessObject::CLinkInfo::GetParent() const { return m_pObject ? m_pObject->GetDirInfo() : nullptr; }

CProcessObject::CProcessObject() = default;

CProcessObject::CProcessObject(const CProcessObject& other) : m_strProcessLockName(other.m_strProcessLockName) {}

CProcessObject& CProcessObject::operator=(const CProcessObject& other) {
  if (this != &other) m_strProcessLockName = other.m_strProcessLockName;
  return *this;
}

CProcessObject::~CProcessObject() { UnLockProcess(); }

KString CProcessObject::MakeLockName(const KString& identity) {
  // The identity may be long and hold any character; the lock file name is a
  // fixed-size digest of it (FNV-1a over the UTF-16 units, 64 bits).
  uint64_t hash = 14695981039346656037ull;
  for (int i = 0; i < identity.GetLength(); ++i) {
    uint16_t unit = static_cast<uint16_t>(identity[i]);
    hash = (hash ^ (unit & 0xFF)) * 1099511628211ull;
    hash = (hash ^ (unit >> 8)) * 1099511628211ull;
  }
  KString name;
  name.Format(_T("OvindoSet-%016I64x"), hash);
  return name;
}

int CProcessObject::LockProcess(IProcessMessageController* controller) {
  if (m_pLink) {
    m_pLink->m_pController = controller;
    return 1;
  }
  KString lockName = MakeLockName(GetProcessLockName());
  auto& running = Running();
  std::lock_guard<std::mutex> lock(running.Mutex);
  // Another object of this program running the same set is refused here:
  // the named lock alone could not tell, as it is shared inside a process.
  for (CLinkInfo* link : running.Links)
    if (link->m_strLockName == lockName) return 0;
  auto holder = std::make_unique<CLockHolder>(lockName);
  if (!holder->IsHeld()) return 0;
  m_pHolder = std::move(holder);
  m_pLink.reset(new CLinkInfo(this, controller, lockName));
  running.Links.push_back(m_pLink.get());
  return 1;
}

void CProcessObject::UnLockProcess() {
  if (!m_pLink) return;
  {
    auto& running = Running();
    std::lock_guard<std::mutex> lock(running.Mutex);
    auto& links = running.Links;
    links.erase(std::remove(links.begin(), links.end(), m_pLink.get()), links.end());
  }
  m_pHolder.reset();
  m_pLink.reset();
}

int CProcessObject::IsThisLocked() const {
  if (m_pLink) return 1;
  KString lockName = MakeLockName(GetProcessLockName());
  auto& running = Running();
  std::lock_guard<std::mutex> lock(running.Mutex);
  for (CLinkInfo* link : running.Links)
    if (link->m_strLockName == lockName) return 1;
  return 0;
}

int CProcessObject::IsGlobalLocked() const {
  if (IsThisLocked()) return 1;
  // The holders of this program take their locks on threads of their own, so
  // a probe from this thread fails exactly when some holder has it.
  CLockSemaphore probe(MakeLockName(GetProcessLockName()), 1);
  if (!probe.TryLock()) return 1;
  probe.UnLock();
  return 0;
}

CProcessObject::CLinkInfo* CProcessObject::GetProcessInfo(IProcessMessageController* controller) {
  if (!controller) return nullptr;
  auto& running = Running();
  std::lock_guard<std::mutex> lock(running.Mutex);
  for (CLinkInfo* link : running.Links)
    if (link->m_pController == controller) return link;
  return nullptr;
}

int CProcessObject::GetRunningSetCount() {
  auto& running = Running();
  std::lock_guard<std::mutex> lock(running.Mutex);
  int count = 0;
  for (CLinkInfo* link : running.Links)
    if (link->GetParent()) ++count;
  return count;
}

int CProcessObject::DefaultAnswer(int type, void* data) {
  switch (type) {
    case PM_DEVICE_ERRORS:
    case PM_ASK_SECURITY:
    case PM_RESTORE_ERROR:
      return 0;
    case PM_ASK_RESTORE_PATH:
      return 3;
    case PM_ASK_OVERWRITE:
      // Unattended, an existing file is kept: the user's newer work is never
      // replaced without being asked.
      return OVERWRITE_SKIP_ALL;
    case PM_SEND_FAILED:
      if (data) static_cast<CSendFailedQuestion*>(data)->SendFirst = 0;
      return 1;
    case PM_OK_CANCEL:
      return 2;
    default:
      return 1;
  }
}

int CProcessObject::SendProcessMessage(int type, void* data) {
  CLinkInfo* link = m_pLink.get();
  if (type == PM_CONTINUE && link && link->IsInterrupted()) return 0;
  IProcessMessageController* controller = link ? link->GetController() : nullptr;
  if (!controller) return DefaultAnswer(type, data);
  return controller->ProcessMessage(type, data);
}

void CProcessObject::ReportFileAnnounced(uint64_t bytes) { SendProcessMessage(PM_ADD_FILE, &bytes); }

void CProcessObject::ReportFileProcessed(uint64_t bytes, const TCHAR* name, uint64_t counted) {
  if (name) SendProcessMessage(PM_FILE_NAME, const_cast<TCHAR*>(name));
  SendProcessMessage(PM_FILE_DONE);
  CPositionPair position{static_cast<int64_t>(counted), static_cast<int64_t>(bytes)};
  SendProcessMessage(PM_POSITION, &position);
}

void CProcessObject::ReportFileBytes(uint64_t counted, uint64_t done, const TCHAR* name) {
  if (done <= counted) return;
  if (name && counted == 0) SendProcessMessage(PM_FILE_NAME, const_cast<TCHAR*>(name));
  CPositionPair position{static_cast<int64_t>(counted), static_cast<int64_t>(done)};
  SendProcessMessage(PM_POSITION, &position);
}

int CProcessObject::MayKeepProcessResult() {
  if (m_pLink && m_pLink->IsInterrupted()) return 0;
  if (SendProcessMessage(PM_KEEP_RUN) != 0 && !(m_pLink && m_pLink->IsInterrupted())) return 1;
  if (m_pLink) m_pLink->Interrupt();
  return 0;
}

int CProcessObject::IsProcessCanceled() {
  if (m_pLink && m_pLink->IsInterrupted()) return 1;
  if (SendProcessMessage(PM_CONTINUE) != 0) return 0;
  if (m_pLink) m_pLink->Interrupt();
  return 1;
}
