#pragma once
// CReserveProcess: the process part of a set: the set's lock and messages
// (CProcessObject) over the properties it runs on, and the set's storage
// while a caller has it open. CDirInfo joins it with the set's properties.
#include <memory>

#include "engine/ProcessObject.h"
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

class CReserveProcess : public CProcessObject {
 public:
  // Not owned: the properties belong to the object this process is part of.
  explicit CReserveProcess(CReserveSet* properties);
  CReserveProcess(const CReserveProcess&) = delete;
  CReserveProcess& operator=(const CReserveProcess&) = delete;
  ~CReserveProcess() override;

  CReserveSet* GetProperties() const { return m_pProperties; }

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
