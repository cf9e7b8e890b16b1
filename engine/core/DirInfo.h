#pragma once
// CDirInfo: one backup set: its properties (CReserveSet) with its process
// (CReserveProcess). Programs make one empty, from a field array, from the
// sets database (CDirInfoDatabase::GetNext) or from a template (Import), and
// own it.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/archive/UnzFile.h"
#include "engine/core/ReserveProcess.h"
#include "engine/core/ReserveSet.h"
#include "engine/patch/PatchChain.h"
#include "engine/restore/RestoreSet.h"

class CBackedFilesList;
class CFilesToBackupArray;
class IProcessMessageController;
class CRestoreInfo;
class CDynamicMemoryBlock;
class CQuickStringSearcher;
class CProcessLogger;
class CArchiveLocator;

class CDirInfo : public CReserveSet, public CReserveProcess, public IRestoreSet {
 public:
  // Results of Save.
  enum { SAVE_FAILED = 0, SAVE_OK = 1, SAVE_DESCRIPTION_USED = 2 };

  CDirInfo();
  // A set from its field array (see CReserveSet::ToFields); damaged lines
  // are kept as they stand.
  explicit CDirInfo(const KStringArray& fields);
  // A copy of the properties holds no lock: use Copy to take another set's
  // properties.
  CDirInfo(const CDirInfo&) = delete;
  CDirInfo& operator=(const CDirInfo&) = delete;
  ~CDirInfo() override;

  // Stores the set in the current sets database (CReserveState), adding it
  // or replacing its earlier record. SAVE_OK; SAVE_DESCRIPTION_USED when
  // another set has this description (ignoring case); SAVE_FAILED when the
  // description is not correct or the database cannot be read or written
  // (then it is unchanged). A new set gets its identity and, when it has
  // none, a name made from its description.
  int Save();
  // Removes the set from the current sets database. Nonzero when it is not
  // there afterwards.
  BOOL DeleteFromDiskDatabase();
  // Fills the set from a set file (a template, a one-set database written by
  // SaveToFile, or any sets database: its first set). The imported set is a
  // new one (no identity, no name: it is named from its description when
  // saved). On failure the set is left empty, 0 is returned and `error`
  // says why in a sentence that names the file.
  BOOL Import(const TCHAR* path, KString* error = nullptr);

  CDirInfo* GetDirInfo() override { return this; }
  // A restore of the set runs as its process, with its key.
  CProcessObject* GetRestoreProcess() override { return this; }
  CArchiveKeyProtection::CSetKey GetRestoreKey() const override { return GetArchiveKey(); }
  // The sets database and the set's identity.
  KString GetProcessLockName() const override;

  // --- Catalogs and reading back ---
  // Brings the local catalog copies in line with the storage: catalogs the
  // storage has and the cache lacks are copied, cached ones whose backup is
  // no longer on the storage are dropped. A storage that cannot be reached
  // leaves the cache as it is (it is then all there is). Nonzero when the
  // storage was read; error lines are appended to `errors`. A catalog whose
  // name is not one of this set's (another set's, put into this set's
  // folder) is left out and named in `foreign`.
  int SyncCatalogsFromStorage(KStringArray* errors = nullptr, KStringArray* foreign = nullptr);
  // Fills `list` with every file the set's backups hold (see
  // CBackedFilesList). Nonzero when all catalogs were read. Catalogs of
  // other sets found in the set's storage folder are named in `foreign`.
  int CreateListOfBackedUpFiles(CBackedFilesList& list, int flags = 0, KStringArray* errors = nullptr,
                                KStringArray* foreign = nullptr);

  // --- Backups ---
  // Runs a backup (CReserveSet::BACKUP_FULL or BACKUP_REGULAR) to the set's
  // folder storage, reporting to `controller`; a silent run gets the silent
  // answers to its questions. Takes the set's lock when this object does not
  // hold it yet. CBackupExecutor's result (0 = succeeded).
  int RunBackup(int backupType, IProcessMessageController* controller, int silent);
  // A regular backup of only these paths (see CBackupExecutor::
  // SetChangedPaths): what continuous protection runs with the files it saw
  // change. The same result as RunBackup.
  int RunBackupOfFiles(const KStringArray& paths, IProcessMessageController* controller, int silent);
  // What a run would back up: flag 0 every file the filters take (a full
  // backup), 1 only the new and changed ones (a regular backup). Nonzero
  // unless cancelled.
  int GetFileListToArchive(CFilesToBackupArray& files, int flag);
  // The files of one folder (and below it, when the filters reach there)
  // that the filters take.
  int GetFilesForReserveFromFolder(const TCHAR* folder, CFilesToBackupArray& files);
  // Frees what the set keeps about the files of its last scan, once a caller
  // that only wanted the list (GetFileListToArchive) is done with the set.
  // The lists callers were given are theirs and stay as they are; nothing on
  // disk changes (no archive attribute, no backup). Scans here keep no state
  // in the set, so there is nothing to free yet; the call stays so that
  // callers need not know that.
  void ClearFilesInfo() {}

  // --- Restores and storage files ---
  // Restores the request's files (the version of each at its RestorePoint)
  // to their original places or below its Target folder. 0 when everything
  // was restored or skipped as answered, 1 when some file failed, 2 when
  // stopped, 3 when the set is run elsewhere.
  // Registry keys of the list are written back into the registry when the
  // request's RestoreRegistry is nonzero (each key exactly as saved, or not
  // at all); otherwise the registry is not touched: their saved registry
  // files are put below the Target folder (restoring to the original places,
  // into "restored-registry" in the per-user data folder) and offered to
  // the controller (PM_SHOW_REGISTRY_BACKUP). Restored registry databases
  // are offered for repair (PM_HIVE_FILES).
  int RunRestore(CRestoreInfo& info, IProcessMessageController* controller);
  // Saves the registry key (a full path) with everything below it into a
  // new saved registry file in the temporary folder, which the caller owns.
  // The file's name; empty when the key is not there or cannot be read.
  KString BackupRegistryKey(const TCHAR* keyPath);
  // The archive of the set's newest backup that has one, as a local file:
  // where it lies on a storage written in place, else fetched by `locator`
  // into its temporary folder (which goes with the locator). Empty, with the
  // reason in `error`, when the set has no archive or it cannot be had.
  KString GetNewestArchivePath(CArchiveLocator& locator, KString& error);
  // The archives besides the newest backup's first (GetNewestArchivePath)
  // that restore the newest backup whole, oldest first, as local files
  // found by `locator`: those of the older backups that its patches need
  // (patch mode), then the later parts of its own archive when it is in
  // parts. False, with `error`, when one cannot be had.
  BOOL GetArchivesNeededByNewest(CArchiveLocator& locator, KStringArray& archives, KString& error);
  // The later parts of the newest backup's archive, in their order, as
  // local files found by `locator`: none for an archive not in parts.
  // False, with `error`, when one cannot be had (`parts` holds those before
  // it).
  BOOL GetLaterPartsOfNewest(CArchiveLocator& locator, KStringArray& parts, KString& error);
  // The session folder and bare name of the archive of the set's newest
  // backup that has one, from the headers of the local catalogs alone (no
  // storage is asked); FALSE, with the reason, when there is none.
  BOOL FindNewestArchive(KString& session, KString& name, KString& error) const;
  // The set's archive file: its newest backup's archive on a storage
  // written in place (a folder, a drive), when it lies there; else empty.
  // Cheap enough for a window's command states.
  KString GetLocalArchiveFile() const;
  // The C times of the set's backups, oldest first, as 64-bit values
  // appended to the block; returns their count.
  int GetListOfRestorePoints(CDynamicMemoryBlock& block);
  // Files of the storage named by their bare names (as a storage listing
  // shows them): removed, or copied into `folder`. 0 when any failed (the
  // log says which).
  int DeleteFilesFromStorage(CFilesToBackupArray* files);
  int DownloadFilesFromStorage(CFilesToBackupArray* files, const KString& folder);
  // Removes the named files (full paths, as the backed-up file list gives
  // them) from every archive of the set and from the archives' catalogs, so
  // that they are no longer restorable. Each archive is replaced whole or
  // not at all. Nonzero when every archive that held one of the files was
  // rewritten (the log says which failed).
  int DeleteFilesFromZIP(CQuickStringSearcher& names);
  // Writes the version `version` of the backed-up file `name` of `list`
  // below `folder`, under its path, as a restore does (into info's
  // RestoredFiles); a version stored as a patch is made again from its
  // chain. Archives are found and their keys asked for through the set's
  // process. 0 when written, 2 when no key was given, else 1 with `error`.
  int ExtractFileVersion(CRestoreInfo& info, const CBackedFilesList& list, const KString& name,
                         const CBackedFileVersionInfo& version, const KString& folder, KString& error);

 private:
  int RunBackup(int backupType, const KStringArray* paths, IProcessMessageController* controller, int silent);
  // An archive a restore reads: where it lies here and the password that
  // opens it, or why it cannot be read (Path empty).
  using COpenedArchive = CPatchChain::CArchive;
  // Makes the patched versions of a restore again from their chains and
  // restores them below `folder`: 0, 1 when some failed, 2 when stopped.
  // `overwriteMode` is the restore's "... all" answer so far, and after;
  // what it leaves out of ACLs is added to `aclsLeftOut`.
  int RestorePatchedFiles(CRestoreInfo& info, const CBackedFilesList& list,
                          const std::vector<CPatchChain::CRequest>& files,
                          const std::map<uint32_t, COpenedArchive>& archives, const KString& folder,
                          CProcessLogger& log, int& overwriteMode, CUnzFile::CAclsLeftOut& aclsLeftOut);
  int RestoreRegistryKeys(CRestoreInfo& info, const std::map<uint32_t, KStringArray>& keysByArchive,
                          const std::map<uint32_t, COpenedArchive>& archives, CProcessLogger& log);
  int SyncCatalogsFromRemoteStorage(KStringArray* errors, KStringArray* foreign);
  void AskToRepairRestoredHiveFiles(CRestoreInfo& info, int firstRestored);
};
