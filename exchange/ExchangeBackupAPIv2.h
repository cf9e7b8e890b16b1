#pragma once
// The sequences a backup program runs over the ESE interface: finding the
// Exchange servers and their storage-group instances, backing up one
// instance file by file through a caller's function, and restoring
// databases from backup files with a caller's answers at known errors.
// Instances are named "<server>.<instance>".

#include <list>
#include <memory>

#include "exchange/ESEBackupAPI.h"
#include "util/ClassLinkList2.h"
#include "util/KStringArray.h"

class CExchangeBackupAPIv2 : public CESEBackupAPI {
 public:
  // (code, item, error, user) -> answer; 1 always means give up.
  typedef int (*ProgressCallback)(int code, void* item, int error, void* user);
  // (server name, instance, backup context, user) -> 0 to go on.
  typedef int (*InstanceCallback)(const WCHAR* server, ESE_INSTANCE* instance, HCCX context, void* user);
  // (object, context, instance name, file name, database or null for logs
  // and patch files, user) -> 0 to go on.
  typedef int (*FileCallback)(CExchangeBackupAPIv2* api, HCCX context, const WCHAR* instance, const WCHAR* file,
                              ESE_DATABASE* database, void* user);

  class CDatabaseInfo {
   public:
    KString name;
    GUID guid{};
    KStringArray streams;
    KStringArray files;
  };

  // Progress codes.
  enum {
    PROGRESS_DATABASE_IN_USE = 1,
    PROGRESS_ADD_DATABASE_FAILED = 2,
    PROGRESS_COPY_FAILED = 3,
    PROGRESS_SETUP_FAILED = 4,
    PROGRESS_LOG_LIST_FAILED = 5,
    PROGRESS_TRUNCATE_FAILED = 7,
    PROGRESS_COMPLETE_FAILED = 8,
    PROGRESS_GUID_MISMATCH = 10,
    PROGRESS_NOT_ALLOWED = 11,
  };

  // How often one database is tried again at the caller's wish before the
  // restore gives up.
  static constexpr int MAX_RESTORE_RETRIES = 10;

  CExchangeBackupAPIv2(ESEReportCallback report, void* reportUser, const TCHAR* libraryPath,
                       ProgressCallback progress, void* progressUser);
  ~CExchangeBackupAPIv2() override = default;

  int EnumerateInstances(const WCHAR* computer, InstanceCallback function, void* user);
  int GetInstanceList(const WCHAR* computer, KStringArray& instances);
  int GetDatabaseList(const WCHAR* computer, const TCHAR* instance, KStringArray& databases);
  int GetDatabaseGuid(const TCHAR* computer, const TCHAR* instance, const TCHAR* database, GUID* guid);
  int BackupInstance(const WCHAR* computer, const TCHAR* instance, const KStringArray* filter, DWORD backupType,
                     FileCallback function, void* user);
  int Restore(const TCHAR* server, const TCHAR* instance, const TCHAR* restoreLogPath,
              ClassLinkList2<CDatabaseInfo>& databases, const KStringArray& logFiles);
  int RestoreFile(HCCX context, const TCHAR* destination, const TCHAR* backupFile);

  // Owned UTF-16 copies, alive as long as the object.
  WCHAR* MakeWideString(const char* text);
  WCHAR* MakeWideMultiString(const KStringArray& entries);

 private:
  int Progress(int code, void* item, int error) {
    return m_pProgress ? m_pProgress(code, item, error, m_pProgressUser) : 0;
  }

  std::list<std::u16string> m_strings;
  ProgressCallback m_pProgress;
  void* m_pProgressUser;
};

// The entries of a multi-string.
KStringArray SplitWideMultiString(const WCHAR* list);
