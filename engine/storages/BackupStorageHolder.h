#pragma once
// CBackupStorageHolder: makes the storage object of a storage description,
// as its kind's description (CStorageKind) says. Online storages are FTP
// kinds (3 and 8) told by the prefix of the server text (compared ignoring
// case): "s3://" and "gs://" make a CBackupStorageS3, "azure://" a
// CBackupStorageAzure; the address after the prefix names the bucket or
// container and the folder in it, the logon's user and password the access
// key and its secret (COnlineStorageAddress has the forms).
#include <memory>

#include "engine/storages/BackupStorage.h"
#include "platform/win32/WinTypes.h"

class CSMTPMailInfo;

class CBackupStorageHolder {
 public:
  static constexpr const TCHAR* STORAGE_PREFIX_AMAZON = _T("s3://");
  static constexpr const TCHAR* STORAGE_PREFIX_AZURE = _T("azure://");
  static constexpr const TCHAR* STORAGE_PREFIX_GOOGLE = _T("gs://");

  // Whether the description's storage is an online one (its server text
  // begins with one of the prefixes).
  static BOOL IsCloudStorage(const CBackupStorageInfo& info);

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
