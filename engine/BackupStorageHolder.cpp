/*
 * Chooses the storage class for a description and, through OpenStorage, opens it as well. The kind
 * decides first; for removable and tape storages the path or the server name then picks between
 * two classes.
 */
#include "engine/BackupStorageHolder.h"

#include "engine/BackupStorageFolder.h"
#include "engine/BackupStorageFtp.h"
#include "engine/BackupStorageMail.h"
#include "engine/BackupStorageRecorder.h"
#include "engine/BackupStorageRemovable.h"
#include "engine/BackupStorageSharedTape.h"
#include "engine/BackupStorageTape.h"
#include "engine/CDRecorderPath.h"
#include "engine/ReserveSet.h"
#include "engine/ReserveState.h"

std::unique_ptr<CBackupStorage> CBackupStorageHolder::Create(const CBackupStorageInfo& info, KStringArray& errors,
                                                             const CSMTPMailInfo* account) {
  switch (info.m_nStorageType) {
    case CBackupStorageInfo::STORAGE_REMOVABLE:
      if (CCDRecorderPath::IsPath(info.m_strStoragePath)) return std::make_unique<CBackupStorageRecorder>(info);
      return std::make_unique<CBackupStorageRemovable>(info);
    case CBackupStorageInfo::STORAGE_FTP:
    case CBackupStorageInfo::STORAGE_ZIP_COPY_FTP:
      return std::make_unique<CBackupStorageFtp>(info);
    case CBackupStorageInfo::STORAGE_EMAIL:
    case CBackupStorageInfo::STORAGE_EMAIL_SETTINGS: {
      // An account passed in wins unchecked. Otherwise the cast yields null for a description that
      // is not a set, and the configuration's account is used, as it is for a set whose own
      // account lacks fields.
      if (!account) {
        const auto* set = dynamic_cast<const CReserveSet*>(&info);
        account = set && set->m_SMTPInfo.IsAllFieldsExist() ? &set->m_SMTPInfo : &CReserveState::confInfo.m_SMTPInfo;
      }
      return std::make_unique<CBackupStorageMail>(info, *account);
    }
    case CBackupStorageInfo::STORAGE_TAPE:
      if (!info.m_TapeDevice.m_strServer.IsEmpty()) return std::make_unique<CBackupStorageSharedTape>(info);
      return std::make_unique<CBackupStorageTape>(info);
    case 4:
      errors.Add(_T("This storage kind cannot be written by this build."));
      return nullptr;
    // A kind without a case above, even an unknown number, becomes a folder storage and not an
    // error.
    default:
      return std::make_unique<CBackupStorageFolder>(info);
  }
}

CBackupStorage* CBackupStorageHolder::OpenStorage(const CBackupStorageInfo& info, KStringArray& errors,
                                                  const CSMTPMailInfo* account) {
  std::unique_ptr<CBackupStorage> storage = Create(info, errors, account);
  // When Open fails, the unique_ptr deletes the object on return; release comes only after
  // success.
  if (!storage || !storage->Open(errors)) return nullptr;
  return storage.release();
}
