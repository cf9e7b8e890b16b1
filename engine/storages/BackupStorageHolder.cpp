/*
 * Makes storage objects from descriptions by way of the kind entry that CStorageKind::Of picks,
 * which also answers whether a storage is online.
 */
#include "engine/storages/BackupStorageHolder.h"

#include "engine/storages/StorageKind.h"

std::unique_ptr<CBackupStorage> CBackupStorageHolder::Create(const CBackupStorageInfo& info, KStringArray& errors,
                                                             const CSMTPMailInfo* account) {
  return CStorageKind::Of(info).Create(info, errors, account);
}

CBackupStorage* CBackupStorageHolder::OpenStorage(const CBackupStorageInfo& info, KStringArray& errors,
                                                  const CSMTPMailInfo* account) {
  std::unique_ptr<CBackupStorage> storage = Create(info, errors, account);
  // A storage that fails to open is destroyed here, so the caller has nothing to delete.
  if (!storage || !storage->Open(errors)) return nullptr;
  return storage.release();
}

BOOL CBackupStorageHolder::IsCloudStorage(const CBackupStorageInfo& info) { return CStorageKind::Of(info).Online; }
