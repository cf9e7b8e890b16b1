#pragma once
// CBackupStorageHolder: the storage kinds of a set's remote address. An
// online storage is told by the prefix of the address (compared ignoring
// case); the address after the prefix names the bucket or container and
// the folder in it.
#include "platform/win32/WinTypes.h"

class CBackupStorageHolder {
 public:
  static constexpr const TCHAR* STORAGE_PREFIX_AMAZON = _T("s3://");
  static constexpr const TCHAR* STORAGE_PREFIX_AZURE = _T("azure://");
  static constexpr const TCHAR* STORAGE_PREFIX_GOOGLE = _T("gs://");
};
