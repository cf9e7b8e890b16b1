#pragma once
// CReserveSet: the properties of a backup set: what it backs up (filters),
// where to (its CBackupStorageInfo), when (schedule), how (encryption,
// retention, options) and what the runs left (times). CDirInfo joins it with
// the set's process.
//
// In the sets database a set is a record of "name=value" fields (see
// CFieldRecord); ToFields/FromFields give that record as a field array.
// Fields this build does not know travel with the set through every load,
// copy and save. Behaviour of the schedule, keys, FTP, e-mail, tape and disc
// fields belongs to those storages and services; here they are kept and saved.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/keys/ArchiveKeyProtection.h"
#include "engine/storages/BackupStorageInfo.h"
#include "engine/base/FieldRecord.h"
#include "engine/core/FileFilterList.h"
#include "engine/base/SMTPMailInfo.h"
#include "engine/schedule/ScheduleTaskTriggerInfo.h"
#include "util/FileSearcher.h"
#include "util/KStringArray.h"

class CReserveSet : public CBackupStorageInfo {
 public:
  // Backup types of a run and of m_nBackupType.
  enum { BACKUP_FULL = 0, BACKUP_REGULAR = 1 };
  // The moments at which external commands run (indexes of m_ExternalCommands).
  enum { COMMANDS_BEFORE_BACKUP = 0, COMMANDS_AFTER_BACKUP, COMMANDS_BEFORE_RESTORE, COMMANDS_AFTER_RESTORE,
         COMMANDS_ON_ERROR, COMMANDS_COUNT };
  // The longest description accepted.
  static constexpr int MAX_DESCRIPTION = 200;

  CReserveSet();
  CReserveSet(const CReserveSet&) = default;
  CReserveSet& operator=(const CReserveSet&) = default;
  ~CReserveSet() override = default;

  // Copies every property (the unknown fields too); a null set is ignored.
  void Copy(const CReserveSet* other);
  // The text names this set: its name, its description (ignoring case) or,
  // for a local archive, its archive path.
  BOOL IsThisBackupSet(const TCHAR* name) const;
  // The same set: the same identity in the database.
  BOOL IsThisBackupSet(const CReserveSet* other) const;
  // The description, or the name when there is none.
  KString GetDisplayDescription() const;
  // The description can name a set: not empty, not only blanks, at most
  // MAX_DESCRIPTION characters, no control characters and no '/'.
  BOOL IsCorrectDescription() const;
  static BOOL IsCorrectDescription(const TCHAR* description);
  // A name, description or group name stands on one line wherever it goes
  // (a schedule entry, a command line, a record of a text database): no
  // carriage return, no line feed and no NUL. An empty text is fine.
  static BOOL IsCorrectName(const KString& text);
  // The set's name, description and group name are all IsCorrectName; when
  // one is not, FALSE and, when asked, a message that names the set.
  BOOL AreNamesCorrect(KString* error = nullptr) const;
  // The storage is a folder here (local or mounted folder, medium, zip copy
  // in a folder).
  BOOL IsLocalArchive() const;
  // Older versions of files are kept on the storage.
  BOOL IsVersionControlAvailable() const;
  // Fills what a storage needs and the user left empty: the archive file of
  // a single-archive set, the zip extension. Nonzero when something changed.
  BOOL AutoConfigureStorage();
  // Gives the archive path the ".zip" extension when it has another one.
  static void CheckZIPExtension(KString& path);

  int64_t GetLastFullBackupRunTime() const { return m_nLastFullBackupTime; }
  int64_t GetLastBackupTime() const { return m_nLastBackupTime; }

  // Files of the set in the per-user data folder, "sets/<name><ext>"; a name
  // that is no safe file name is made one ('/' and a leading '.' become '_').
  KString GetChildFileName(const TCHAR* extension) const;
  KString GetLogFileName() const { return GetChildFileName(_T(".log.txt")); }

  const CSMTPMailInfo* GetOwnMailAccount() const override;
  KString GetMediumSetName() const override { return GetStorageSetName(); }
  KString GetDiskLabelsFile() const override { return GetChildFileName(_T(".labels.txt")); }
  BOOL ClosesDiscAfterRun() const override { return m_nCDOption != 0; }
  // The local folder of this set's catalogs, ending with '/'.
  KString GetRootCatalogFolder() const;

  // Whether a backup takes this file: some inclusion takes it, no exclusion
  // does, the filter flags do not leave it out, and it is within the date
  // and size limits. m_strName of the record is the full path.
  BOOL IsFileToBackup(const CFileSearcher::CFileInfo& info) const;

  // The four filter flags (m_nFilterFlags[FILTER_...] nonzero) leave out
  // hidden entries (a name beginning with '.', or marked hidden), system
  // entries (marked so), temporary files (IsTemporaryFileName) and empty
  // folders. Hidden and system folders are left out with all they hold.
  enum { FILTER_HIDDEN = 0, FILTER_SYSTEM, FILTER_TEMPORARY, FILTER_EMPTY_FOLDERS };
  // Whether the flags leave out an entry: `name` is its last component,
  // `attributes` its Windows attributes (-1 when unknown), `folder` whether
  // it is a folder (temporary names only count for files).
  BOOL IsLeftOutByFilterFlags(const TCHAR* name, unsigned long attributes, BOOL folder) const;
  // The names that programs give their temporary and partial files:
  // "*.tmp", "*.temp", "*~", "~$*", "#*#", ".~lock.*", "*.swp", "*.swo",
  // "*.part", "*.crdownload" (extensions in any case).
  static BOOL IsTemporaryFileName(const TCHAR* name);
  // Empty folders are saved as folder entries unless the flag leaves them
  // out.
  BOOL IsEmptyFolderToBackup() const { return !m_nFilterFlags[FILTER_EMPTY_FOLDERS]; }

  // A folder a backup of this set never takes, whatever its sources say:
  // its storage's folder written in place, and the program's own data.
  struct CLeftOutFolder {
    KString Path;  // ends with '/'
    enum { STORAGE, PROGRAM_DATA } Kind;
  };
  // The set's own folder on a storage written in place ("<storage>/<set
  // name>/", all its sessions), and the per-user and common data folders
  // (catalogs, logs, the send queue).
  std::vector<CLeftOutFolder> GetLeftOutFolders() const;
  // The set's folder on its storage when it lies inside one of the set's
  // source folders (its backups would otherwise be backed up again by the
  // next run); empty when it does not or the storage is not a folder.
  KString GetStorageFolderInsideSources() const;
  // Nonzero when `folder` is one of the set's source folders or lies
  // inside one: what is put there is backed up by the set's next run.
  BOOL BacksUpFolder(const KString& folder) const;
  // Nonzero when the folder of this computer that the set's last backup
  // went to, and that is still its storage, is not there now while the
  // set's catalogs tell of its backups (removed, or its disk not mounted
  // where it was).
  BOOL IsLastStorageFolderGone() const;
  // The path lies in one of the set's source folders (at any depth, by its
  // folder alone: a mask or a subfolder left out still counts), and not in
  // a folder a backup never takes (GetLeftOutFolders).
  BOOL IsInSourceFolders(const KString& path) const;
  // The folders the set backs up, decoded for this user, each ending with
  // '/' (registry keys and single files are no folders).
  KStringArray GetSourceFolders() const;

  // The set as a field array ("name=value" lines), and back. FromFields
  // gives FALSE for damaged lines, which are kept as they stand.
  void ToFields(KStringArray& fields) const;
  BOOL FromFields(const KStringArray& fields);
  // Calls `change` on each text of a field array as the set reads it: a
  // field's value decoded, an include or exclude item part by part. What it
  // changed goes back in the array's escaping, so any text arrives as it
  // was given; lines it did not change stay as they are.
  static void ChangeTexts(KStringArray& fields, const std::function<void(KString&)>& change);
  // Writes the set as a one-set database (a template); the extra lines are
  // added as fields of the set. Nonzero on success.
  BOOL SaveToFile(const TCHAR* file, const KStringArray& extra) const;

  // The identity of the set in the database; given on the first save.
  KString m_strId;
  KString m_strName;         // used on command lines and in file names
  KString m_strDescription;  // what users see
  KString m_strGroupName;    // empty = no group
  int m_nBackupType = BACKUP_REGULAR;
  KString m_strArchiveComment;

  KString m_strKeyName;   // "" = not enciphered, "default" = password only
  KString m_strPassword;  // the archive password
  CArchiveKeyProtection::CSetKey GetArchiveKey() const { return {m_strKeyName, m_strPassword}; }

  CScheduleTaskTriggerInfo m_Trigger;
  int m_bFullRunWeekDays[7] = {0, 0, 0, 0, 0, 0, 0};  // Monday .. Sunday
  int m_nFullRunInterval = 0;  // days between full runs; 0 = none forced
  // Kept and saved; no page offers them: every archive holds the files it
  // saved whole, so that any unzip tool restores them from it alone.
  int m_nPatchMode = 0;
  int m_nPatchThresholdKB = 0;
  int64_t m_nFirstRunMarker = 0;  // 0 = never run
  uint64_t m_nExistingSet = 1;    // 0 = the wizard treats the set as new
  int m_nScheduleOption1 = 1;
  int m_nScheduleOption2 = 0;
  // > 0: a regular run after this many regular runs of one session is
  // made a full one (a new session begins).
  int m_nScheduleNumber = 0;

  CFileFilterList m_IncludeList{CFileFilterList::INCLUSIONS};
  CFileFilterList m_ExcludeList{CFileFilterList::EXCLUSIONS};
  int64_t m_nDateLimitFrom = 0;  // > 0: only files modified at or after it
  int64_t m_nDateLimitTo = 0;    // > 0: only files modified at or before it
  int m_nFilterFlags[4] = {0, 0, 0, 0};  // FILTER_HIDDEN .. FILTER_EMPTY_FOLDERS
  int64_t m_nMaxFileSize = 0;    // > 0: larger files are left out
  uint32_t m_nMinFileSize = 0;   // > 0: smaller files are left out

  // Retention (CBackupRetention): how many backups the storage keeps, and
  // for how many days; at least m_nRetentionNumber backups stay however
  // old they are. m_nRetentionFlag (keep the versions of deleted files)
  // keeps a session that holds the last saved version of a file gone from
  // the set.
  int m_nVersionsToKeep = 0;  // 0 = all
  int m_nDaysToKeep = 0;      // 0 = no limit
  int m_nRetentionNumber = 0;
  int m_nRetentionFlag = 0;

  int m_nCDOption = 0;
  int m_nZipCopyOption = 0;
  int m_nMiscOptionA = 0;  // nonzero: each new archive is tested right after it is written
  // Kept and saved; no page offers it: every file another program holds
  // open is read like any other here, so it would change nothing.
  int m_nMiscOptionB = 0;

  // Nonzero: the external commands run (CBackupExternalCommands).
  int m_bExternalCommands = 0;
  KStringArray m_ExternalCommands[COMMANDS_COUNT];
  CSMTPMailInfo m_SMTPInfo;
  KString m_strCDPConfiguration;
  int64_t m_nCloneValue = 0;  // cleared when a set is cloned

  int64_t m_nLastBackupTime = 0;      // 0 = never
  // When the set was first stored; 0 for sets stored before this was kept
  // (and for a set not stored yet). Nothing is planned for it before then.
  int64_t m_nCreatedTime = 0;
  int64_t m_nLastFullBackupTime = 0;  // 0 = never
  // The folder of this computer the last backup was stored in (the
  // storage's root); empty when it went elsewhere, or never ran.
  KString m_strLastStorageFolder;


  // --- Storage layout and catalogs ---
  // A folder storage holds "<storage>/<set name>/<session>/<files>". A session
  // begins with each full backup and gathers the regular backups after it;
  // its folder is "<set name>_DD-MM-YYYY_HH-MM" (local time of its start).
  // Each backup's files carry its key, the backup's UTC time as
  // "YYYYMMDDhhmmss" (with "-<n>" added when two backups share a second):
  // "<set name>_<key>.zip" (the archive), "<set name>_<key>.ovcat" (its
  // catalog), "log_<key>.txt" (the run's log) and "checksum_<key>.sha256".
  static KString GetBackupKey(int64_t backupTime);
  // The C time a key (or a file name that begins with one) stands for; 0
  // when it does not begin with a valid key.
  static int64_t GetBackupTimeOfCatalogFile(const TCHAR* key);
  // "<storage folder>/<set name>/", ending with '/'.
  KString GetStorageSetFolder() const;
  // The set's folder name on a storage ("<set name>" made a safe file name).
  // It names the set's local catalog folder and its log too, so no two sets
  // may have the same one (CDirInfoDatabase sees to it).
  KString GetStorageSetName() const;
  // That folder name of a set of this name and identity.
  static KString GetFolderNameOf(const KString& name, const KString& id);
  KString GetSessionFolderName(int64_t sessionStart) const;
  KString GetArchiveFileName(const TCHAR* key) const;
  // A catalog file name (without its folder) that this set's backups give
  // their catalogs: the set's storage name, "_", the backup's key (its
  // time, perhaps "-N") and the catalog extension.
  BOOL IsOwnCatalogName(const TCHAR* name) const;
  KString GetCatalogFileName(const TCHAR* key) const;
  static KString GetStorageLogFileName(const TCHAR* key);
  static KString GetChecksumFileName(const TCHAR* key);

  // The local copies of the set's catalogs (in GetRootCatalogFolder), oldest
  // backup first.
  KStringArray GetCatalogFiles() const;
  // The local catalog path for a storage file name (an archive or catalog
  // name, with or without its folders).
  KString GetCatalogFN(const TCHAR* fileName) const;
  BOOL IsCatalogFilesExist() const;
  // Removes the local copies (the storage keeps its own); nonzero when none
  // is left.
  BOOL DeleteCatalogFiles() const;

 private:
  void ToRecord(CFieldRecord& record) const;
  void FromRecord(const CFieldRecord& record);
  CFieldRecord m_Record;  // as loaded: keeps the fields this build does not know
};
