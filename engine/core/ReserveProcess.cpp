/*
 * Ties a set's properties to its log file, its one open storage and its name in the send queue.
 * OpenStorage creates and opens a storage, which this object then owns until CloseStorage, the
 * next OpenStorage or the destructor. Failures come back as null.
 */
#include "engine/core/ReserveProcess.h"

#include "engine/storages/BackupStorage.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/core/ReserveSet.h"
#include "engine/base/ReserveSettingStorage.h"
#include "engine/storages/SendQueueDatabase.h"

CReserveProcess::CReserveProcess(CReserveSet* properties) : m_pProperties(properties) {}

CReserveProcess::~CReserveProcess() { CloseStorage(); }

int CReserveProcess::OpenLog(const TCHAR* title) {
  // The set's name may have changed since the last section.
  if (m_pProperties) SetProcessLogFileName(m_pProperties->GetLogFileName());
  return CProcessLogger::OpenLog(title);
}

KString CReserveProcess::GetLogText(int id) const { return CReserveSettingStorage::Get(id); }

CBackupStorage* CReserveProcess::OpenStorage(KStringArray& errors) {
  // Any earlier storage goes first, so at most one is open and a pointer from a previous call ends
  // here.
  CloseStorage();
  if (!m_pProperties) {
    errors.Add(_T("No set to open the storage of."));
    return nullptr;
  }
  std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(*m_pProperties, errors);
  if (!storage) return nullptr;
  storage->SetProcess(this);
  if (!storage->Open(errors)) return nullptr;
  m_pStorage = std::move(storage);
  return m_pStorage.get();
}

void CReserveProcess::CloseStorage() {
  if (m_pStorage) m_pStorage->Close();
  m_pStorage.reset();
}

KString CReserveProcess::GetSendQueueName() const {
  if (!m_pProperties) return KString();
  // Without an identity the set queues under its folder name, so the name "a/b" gives "name:a_b".
  return m_pProperties->m_strId.IsEmpty() ? KString(_T("name:")) + m_pProperties->GetStorageSetName()
                                          : m_pProperties->m_strId;
}

int CReserveUploader::GetFailedBackupArchivesCount() const {
  return CSendQueueDatabase().GetArchiveCount(m_Process.GetSendQueueName());
}
