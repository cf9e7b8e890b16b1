#pragma once
// CBackupStorageHolder: makes the storage object of a storage description,
// by its kind. Online storages are told by the prefix of the remote address
// (compared ignoring case); the address after the prefix names the bucket
// or container and the folder in it.
#include <memory>

#include "engine/BackupStorage.h"
#include "platform/win32/WinTypes.h"

class CSMTPMailInfo;

class CBackupStorageHolder {
 public:
  static constexpr const TCHAR* STORAGE_PREFIX_AMAZON = _T("s3://");
  static constexpr const TCHAR* STORAGE_PREFIX_AZURE = _T("azure://");
  static constexpr const TCHAR* STORAGE_PREFIX_GOOGLE = _T("gs://");

  // The storage of the description's kind, not opened yet; null (with the
  // reason in `errors`) for a kind this build cannot reach. The mail kinds
  // send with `account`, or with the set's own account when the
  // description is a set, or with the configuration's.
  static std::unique_ptr<CBackupStorage> Create(const CBackupStorageInfo& info, KStringArray& errors,
                                                const CSMTPMailInfo* account = nullptr);
  // The opened storage, or null with the reasons in `errors`. The caller
  // owns the object and deletes it (CReserveProcess::CloseStorage does).
  static CBackupStorage* OpenStorage(const CBackupStorageInfo& info, KStringArray& errors,
                                     const CSMTPMailInfo* account = nullptr);
  // What must run on the GUI thread before a worker uses the storage:
  // nothing here. Nonzero.
  static BOOL DoMainThreadInitialization(const CBackupStorageInfo&) { return TRUE; }
};
