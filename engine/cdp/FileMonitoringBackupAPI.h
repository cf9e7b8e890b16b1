#pragma once
// CFileMonitoringBackupAPI: continuous protection of one backup set. It
// watches the set's source folders (CFolderWatcher) and keeps the paths that
// changed; at the interval the caller takes them and backs them up as a
// regular backup of those files only (CDirInfo::RunBackupOfFiles), on the
// set's normal road (storage, catalogs, log). When notices were lost, or a
// folder cannot be watched, the next backup compares the whole set instead,
// as a scheduled regular run does.
//
// The configuration of the tool (CBackupConfiguration) names the set by its
// description; it lives in a small text file of "KEY=VALUE" lines (UTF-8),
// replaced as a whole when saved.
#include <set>
#include <string>

#include "engine/cdp/FolderWatcher.h"
#include "engine/base/ProcessObject.h"
#include "util/KStringArray.h"

class CDirInfo;
class CDirInfoDatabase;

class CFileMonitoringBackupAPI {
 public:
  class CBackupConfiguration {
   public:
    enum { DEFAULT_INTERVAL = 300 };
    KString m_strSetName;               // description of the monitored set
    int m_nInterval = DEFAULT_INTERVAL;  // seconds between backups of changes
    int m_nOption = 0;                  // kept for the tool; 0
    int m_bRemoteStorage = 0;           // the set stores to an FTP server

    // Missing keys keep their values; an interval below one second is read
    // as the default. FALSE when the file cannot be read.
    BOOL Load(const TCHAR* file);
    BOOL Save(const TCHAR* file) const;
    // The monitored set of `db` as a new object (free it with
    // CDirInfoDatabase::Delete); null when no set has that description.
    CDirInfo* GetBackupSet(CDirInfoDatabase& db) const;
  };

  // The questions and progress of the protection backups.
  class IMessageController {
   public:
    virtual ~IMessageController() = default;
    virtual int ProcessMessage(CProcessObject::CLinkInfo* link, int type, void* data) = 0;
  };

  CFileMonitoringBackupAPI() = default;
  CFileMonitoringBackupAPI(const CFileMonitoringBackupAPI&) = delete;
  CFileMonitoringBackupAPI& operator=(const CFileMonitoringBackupAPI&) = delete;

  // Watches the set's source folders (registry keys have no notices and
  // are left to the set's scheduled runs). The number of source folders
  // watched; 0 when none could be. The first backup after a start compares
  // the whole set, for what changed while nothing watched.
  int Start(const CDirInfo& set);
  void Stop();
  BOOL IsWatching() const { return m_Watcher.GetDescriptor() >= 0; }
  // Takes in the notices queued since the last call; does not wait.
  void Poll();
  // Something to back up: changed paths, or a whole comparison due.
  BOOL HasChanges() const { return !m_Changed.empty() || m_bCompareAll; }
  int GetChangeCount() const { return static_cast<int>(m_Changed.size()); }
  BOOL IsComplete() const { return m_Watcher.IsComplete(); }
  int GetWatchCount() const { return m_Watcher.GetWatchCount(); }

  // Hands what changed to a backup and forgets it (`compareAll`: back up
  // by comparing the whole set); ReturnChanges gives it back when that
  // backup failed, so nothing is lost.
  void TakeChanges(KStringArray& paths, BOOL& compareAll);
  void ReturnChanges(const KStringArray& paths, BOOL compareAll);

  // The backup of the taken changes, on any thread: CDirInfo::RunBackup's
  // result (0 = done).
  static int BackupChanges(CDirInfo& set, const KStringArray& paths, BOOL compareAll,
                           IProcessMessageController* controller);

 private:
  CFolderWatcher m_Watcher;
  std::set<std::string> m_Changed;  // UTF-8 paths
  BOOL m_bCompareAll = FALSE;
};
