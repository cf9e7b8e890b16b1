#pragma once
// CProcessObject: the running side of a backup set. A process (backup,
// restore, test, listing) holds the set's lock for as long as it runs, so
// that no two processes, in this program or any other, run one set at once,
// and reports to the window that started it through an
// IProcessMessageController (message numbers in engine/base/ProcessMessages.h).
//
// The lock is a named, flock-based lock: the kernel drops it when the
// holding process dies, so a crashed run never blocks the next one. It is
// held by a private thread of the process object, so LockProcess and
// UnLockProcess may be called from different threads (a window locks the set,
// its worker thread unlocks it).

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/base/ProcessMessages.h"
#include "util/KString.h"

class CDirInfo;

class IProcessMessageController {
 public:
  virtual int ProcessMessage(int type, void* data) = 0;
  virtual ~IProcessMessageController() = default;
};

class CProcessObject {
 public:
  // The engine's record of one running process, valid from LockProcess to
  // UnLockProcess; windows reach it through GetProcessInfo.
  class CLinkInfo {
   public:
    // The set that owns the process; null when the process object is not a
    // set.
    CDirInfo* GetParent() const;
    CProcessObject* GetProcessObject() const { return m_pObject; }
    IProcessMessageController* GetController() const { return m_pController; }
    // Asks the process to stop at its next check; safe from any thread.
    void Interrupt() { m_bInterrupted.store(1); }
    int IsInterrupted() const { return m_bInterrupted.load(); }

   private:
    friend class CProcessObject;
    CLinkInfo(CProcessObject* object, IProcessMessageController* controller, const KString& lockName)
        : m_pObject(object), m_pController(controller), m_strLockName(lockName) {}

    CProcessObject* m_pObject;
    IProcessMessageController* m_pController;
    KString m_strLockName;
    std::atomic<int> m_bInterrupted{0};
  };

  CProcessObject();
  // A copy describes the same set but holds no lock and runs nothing.
  CProcessObject(const CProcessObject& other);
  CProcessObject& operator=(const CProcessObject& other);
  // Releases a lock still held.
  virtual ~CProcessObject();

  // 1 when the set's lock is now held by this object (the controller, which
  // may be null, then receives the process's messages); 0 when another
  // process or another object of this program runs the set. Locking again
  // while held only replaces the controller.
  int LockProcess(IProcessMessageController* controller);
  void UnLockProcess();
  // Nonzero while this program runs the set (through any of its objects).
  int IsThisLocked() const;
  // Nonzero while any process, this one included, runs the set.
  int IsGlobalLocked() const;

  // The running process of this object; null while it holds no lock.
  CLinkInfo* GetProcessInfo() const { return m_pLink.get(); }
  // The running process that reports to `controller`; null when none does.
  static CLinkInfo* GetProcessInfo(IProcessMessageController* controller);
  // The number of backup sets this program runs now (their locks held by
  // objects of this process).
  static int GetRunningSetCount();

  // Sends a message to the controller and returns its answer; without a
  // controller the silent answer (DefaultAnswer). PM_CONTINUE is answered 0
  // at once once the process was interrupted.
  int SendProcessMessage(int type, void* data = nullptr);
  int SendProcessValue(int type, intptr_t value) { return SendProcessMessage(type, ProcessMessageValue(value)); }
  // The statistics' messages: one more file to handle (PM_ADD_FILE), and
  // one more file handled with its bytes (PM_FILE_DONE, PM_POSITION, which
  // carries 64 bits).
  void ReportFileAnnounced(uint64_t bytes);
  // `name`, when given, is the file's name as the run window shows it.
  // `counted`: the bytes of it told already as it was read
  // (ReportFileBytes); the rest of `bytes` is told now.
  void ReportFileProcessed(uint64_t bytes, const TCHAR* name = nullptr, uint64_t counted = 0);
  // A big file's bytes as they are read, before it is done: those from
  // `counted` to `done` (PM_POSITION), with the file's name (PM_FILE_NAME)
  // when it is the first part told.
  void ReportFileBytes(uint64_t counted, uint64_t done, const TCHAR* name = nullptr);
  // Nonzero when the process should stop: it was interrupted, or the
  // controller answered PM_CONTINUE with 0 (which interrupts it for good).
  int IsProcessCanceled();
  // The last look at cancellation, before what the process made is kept
  // (PM_KEEP_RUN): nonzero when it may keep it. A controller that holds
  // the process while it asks the user whether to stop answers only once
  // that is decided, and asks no more afterwards.
  int MayKeepProcessResult();
  // The answer a run without a controller gets: never a question that could
  // destroy data without being asked.
  static int DefaultAnswer(int type, void* data);

  // What identifies the set among all sets of all users of the computer; a
  // set overrides it (the sets database and the set's name).
  virtual KString GetProcessLockName() const { return m_strProcessLockName; }
  void SetProcessLockName(const KString& name) { m_strProcessLockName = name; }
  // The set this object is part of; null for a bare process object.
  virtual CDirInfo* GetDirInfo() { return nullptr; }

  // The name of the system-wide lock for a set identity.
  static KString MakeLockName(const KString& identity);

 private:
  class CLockHolder;

  KString m_strProcessLockName;
  std::unique_ptr<CLockHolder> m_pHolder;
  std::unique_ptr<CLinkInfo> m_pLink;
};
