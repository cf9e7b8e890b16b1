#pragma once
// CReserveProcess: the process part of a set: the set's lock and messages
// (CProcessObject) over the properties it runs on, the log section of the
// process it runs (CProcessLogger), and the set's storage while a caller has
// it open. CDirInfo joins it with the set's properties.
//
// Every process of the set (backup, restore, listing, storage files) writes
// its section through this logger, so that the caller reads the results of
// the last one here once the call returned (IsProcessHasErrors,
// GetLogStartPosition, ...). A caller may open the section itself (OpenLog)
// and have a call that writes no section of its own log into it.
#include <memory>

#include "engine/catalog/ProcessLogger.h"
#include "engine/base/ProcessObject.h"
#include "util/KStringArray.h"

class CReserveSet;
class CBackupStorage;
class CReserveProcess;

// What the set's status reads of its uploads.
class CReserveUploader {
 public:
  explicit CReserveUploader(const CReserveProcess& process) : m_Process(process) {}
  // Archives of the set waiting in the send queue: uploads that failed.
  int GetFailedBackupArchivesCount() const;

 private:
  const CReserveProcess& m_Process;
};

class CReserveProcess : public CProcessObject, public CProcessLogger {
 public:
  // Not owned: the properties belong to the object this process is part of.
  explicit CReserveProcess(CReserveSet* properties);
  CReserveProcess(const CReserveProcess&) = delete;
  CReserveProcess& operator=(const CReserveProcess&) = delete;
  ~CReserveProcess() override;

  CReserveSet* GetProperties() const { return m_pProperties; }

  // Opens a section of the set's log (CReserveSet::GetLogFileName); the
  // title is a text, or a language text number.
  int OpenLog(const TCHAR* title);
  int OpenLog(int titleTextId) { return OpenLog(GetLogText(titleTextId)); }
  // Language texts through the program's settings hook.
  KString GetLogText(int id) const override;

  // Opens the set's storage; null with the reasons appended to `errors`.
  // The storage stays the process's: CloseStorage (which must follow every
  // call, also a failed one) closes and frees it.
  CBackupStorage* OpenStorage(KStringArray& errors);
  void CloseStorage();

  CReserveUploader GetUploader() const { return CReserveUploader(*this); }
  // The set's identity in the send queue.
  KString GetSendQueueName() const;

 private:
  CReserveSet* m_pProperties;
  std::unique_ptr<CBackupStorage> m_pStorage;
};
