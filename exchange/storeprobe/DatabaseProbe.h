#pragma once
// The database tests of storeprobe: the backup of every ESE instance of this
// computer into the backup root, and the restore of the test installation's
// public folder database from it.
//
// Each instance is kept in "<backup root>/<instance>", each file below it in
// "<its folder as one name>/<its name>" (names encoded as file names of the
// system's special-character codec), so that files of one name in two
// folders stay apart. A file is written beside its place and renamed into it
// once complete.

#include "exchange/ExchangeBackupAPIv2.h"

// The test installation of the restore test: its server and storage group.
#define RESTORE_TEST_SERVER "EXTEST"
#define RESTORE_TEST_GROUP "Second Storage Group"

class CDatabaseProbe {
 public:
  // The backup root: "exch_backups" in the common data folder.
  static KString GetBackupRoot();
  // The folder of an instance's backup.
  static KString GetInstanceFolder(const char* instance);

  // Lists instances and databases, asks for each instance on standard
  // input and backs up those answered "Y".
  static void BackupTest();
  static void RestoreTest();

  // The per-file function of the backup: `user` is the instance's folder.
  static int SaveBackupFile(CExchangeBackupAPIv2* api, HCCX context, const WCHAR* instance, const WCHAR* file,
                            ESE_DATABASE* database, void* user);
};
