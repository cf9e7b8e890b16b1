#pragma once
// CBackupStorageDownloadCatalogFilesInfo and DownloadCatalogFiles: fetch
// every catalog of a set from its storage into the local catalog folder.
// The catalogs go into a temporary folder first, which takes the local
// folder's place only when all of them arrived, so a failed or cancelled
// download leaves the local catalogs as they were. A removable medium
// holds only the catalogs of the backups written to it: its catalogs are
// added to the local ones, each replacing only the one of its name, so the
// catalogs of the set's other media stay.
#include "util/KStringArray.h"

class CDirInfo;
class IProcessMessageController;

class CBackupStorageDownloadCatalogFilesInfo {
 public:
  int Downloaded = 0;   // catalogs fetched
  KStringArray Errors;  // why the download failed
};

// 0 on success; otherwise a language text number: 2980 the storage cannot
// be used or a catalog cannot be fetched, 2910 cancelled (PM_CONTINUE).
// Sends PM_STATUS_TEXT, PM_ACTION_FILE per catalog, PM_INFORMATION_VALUE
// with the count at the end.
int DownloadCatalogFiles(CDirInfo* set, int flags, CBackupStorageDownloadCatalogFilesInfo& info,
                         IProcessMessageController* controller);
