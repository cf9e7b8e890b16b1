#pragma once
// CBackupExecutor: one backup run of a set to its storage.
//
// A run collects the files the set's filters take (a regular run only those
// new or changed since the newest backup, by size, modification time and,
// unless the program leaves it alone, the archive attribute), writes them
// into a new ZIP archive in the session folder (see CReserveSet's storage
// layout), then the archive's catalog beside it and into the local cache,
// then applies the retention rules. A storage written in place (a folder, a
// removable medium) gets the files directly; for a remote one (FTP, mail)
// they are written into the send queue's folder and sent, the catalog
// last; what cannot be sent stays queued and goes first at the next run. Nothing of an earlier backup is touched
// before the new one is complete: a failed or cancelled run leaves the
// storage and the catalogs as they were, and its log says what failed.
//
// Registry keys among the sources are saved as saved registry files
// (CRegistryFile), one per key, stored in the archive under
// CWinRegistryBackup::GetArchiveEntryName and listed in the catalog under
// the key's path; a regular run stores a key again only when its saved
// file changed. With the checksum setting on, each archive gets a checksum
// file in its session folder (CArchiveChecksum).
//
// Folders that hold nothing are saved as folder entries (their names end
// with '/' in the archive and the catalog), unless the set's filter flags
// leave them out; so is a folder a regular run finds files deleted from
// (its time moved) and nothing else of the run stores an entry in. Such an
// entry stays while the folder is there, whatever it holds later, and is
// stored again when the folder's rights change. The set's storage folder
// and the program's own data are never taken
// (CReserveSet::GetLeftOutFolders); the log says so once for each such
// folder the sources reach.
//
// The set's external commands (CBackupExternalCommands) run first, before
// the storage is even opened (one may mount it); when one of them fails the
// backup is not made and the run fails. The commands after the backup run
// at the end of every run that got past them, whatever its result, since
// they usually undo what the first ones did; the failure commands follow
// them when the run failed. A failing command after the backup makes a
// good run one with warnings.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/catalog/FilesToBackupArray.h"
#include "engine/catalog/ProcessLogger.h"
#include "engine/core/FolderReadAhead.h"
#include "engine/core/ReserveSet.h"

class CDirInfo;
class CBackedFilesList;
class CBackupCatalog;
class CBackupStorage;
class CSendQueueDatabase;
class CZipFile;
class CBackedUpFileInfo;
class CPatchModeFiles;

class CBackupExecutor {
 public:
  // Results of Run.
  enum { RESULT_OK = 0, RESULT_FAILED = 1, RESULT_CANCELED = 2, RESULT_WARNINGS = 3 };

  // `silent`: questions get the silent answers instead of reaching the
  // controller (progress still goes there).
  CBackupExecutor(CDirInfo& set, int silent);
  CBackupExecutor(const CBackupExecutor&) = delete;
  CBackupExecutor& operator=(const CBackupExecutor&) = delete;

  // The set's process must be locked by the caller. `now` is the backup's
  // time (0 = the clock).
  int Run(int backupType, int64_t now = 0);

  // The files the filters take, and with onlyChanged those a regular backup
  // would store (compared with `previous`, the set's backed-up files).
  // Nonzero unless cancelled. Deleted holds, for a regular run, the files of
  // the newest backup state that are gone.
  int CollectFiles(CFilesToBackupArray& files, const CBackedFilesList* previous, KStringArray* deleted);
  // Whether a file of the earlier backups lies below a folder the scan could
  // not read.
  bool IsBelowUnreadFolder(std::string_view native) const;

  // Limits a regular run to these paths, the files and folders a watcher
  // saw change (null: the whole sources). Each is still taken only when the
  // set's sources and filters take it; one that is gone counts as deleted,
  // with everything below it. Every changed file is offered to the
  // controller with PM_CDP_BACKUP_NOW first, and an answer of 2 leaves it
  // out. A full run (also the first run of a set) ignores the limit: it
  // holds every file. The list must outlive Run.
  void SetChangedPaths(const KStringArray* paths) { m_pChangedPaths = paths; }

  // How many threads read the sources' folders at once (0: one for each
  // core this process may use, up to 8; 1: the scan reads every folder
  // itself). The files are listed in the same order whatever the number.
  void SetScanThreads(unsigned threads) { m_nScanThreads = threads; }

  CProcessLogger& GetLogger() { return m_Log; }
  // Where the run wrote its archive ("" when it wrote none): its first
  // part, when it is in parts.
  const KString& GetArchivePath() const { return m_strArchivePath; }
  // Every part of the archive the run wrote, in their order (one for an
  // archive not in parts; none when it wrote none).
  const KStringArray& GetArchiveParts() const { return m_ArchiveParts; }

 private:
  // The steps of Run, in order. A step that ends the run returns its
  // result, else RESULT_CONTINUE.
  enum { RESULT_CONTINUE = -1 };
  struct CRun;
  int RunCommandsBefore(CRun& run);
  int OpenStorage(CRun& run);
  int MakeSetFolder(CRun& run);
  void ChooseBackupType(CRun& run);
  int CollectRunFiles(CRun& run);
  // A run that found nothing to store ends here.
  int EndRunWithoutFiles(CRun& run);
  void ChooseSession(CRun& run);
  // The archive and the records of deleted files.
  int WriteSession(CRun& run);
  // The last point at which a stop undoes the run: the archive is removed
  // then, and nothing of the run is kept.
  int KeepOrDiscardSession(CRun& run);
  int SaveCatalogs(CRun& run);
  // Sends the backup with what earlier runs left; false when the user
  // stopped the run at the send-failed notice.
  bool SendSession(CRun& run);
  void StoreLogSection(CRun& run);
  // A full backup to a remote storage while backups of earlier runs still
  // wait to be sent: whether those go as well (PM_FULL_BACKUP_FTP_MOVE
  // says whether to ask, PM_QUESTION_YES_NO asks). Nothing is left out
  // before the full backup is complete.
  void AskAboutEarlierUploads(CRun& run);
  // Takes the storage folder a server's redirection moved the set to.
  void TakeMovedStorageFolder(CRun& run);
  // Before an archive is written: when the folder it goes to has less room
  // than the files hold, PM_OK_CANCEL asks whether to go on. False when
  // the user said no.
  bool AskWhenSpaceIsShort(CRun& run);
  // Whether `adding` more bytes fit into the send queue under its size
  // limit, after sending what this set left waiting to make room; logs the
  // refusal when they do not.
  bool FitsTheSendQueue(CRun& run, uint64_t adding, bool written);
  // Sends the set's waiting files and, while some stay, puts the
  // send-failed notice (PM_SEND_FAILED) to the user and does what it
  // answers. False when the user stopped the run there.
  bool SendAndResolve(CRun& run);
  // Runs the commands after the backup (and on error) and closes the log.
  int FinishRun(CRun& run, int result);
  // Removes the session folder this run made when it holds nothing.
  void DropEmptySession(const CRun& run);

  int Ask(int type, void* data);
  void ScanFolder(const KString& folder, bool recursive, CFilesToBackupArray& files, int& canceled);
  void ScanPluginFolder(const KString& folder, bool recursive, CFilesToBackupArray& files, int& canceled);
  // What the walk's threads do to a folder of the sources (CFolderReadAhead):
  // its listing, each file's state and attributes, the filters and the
  // comparison with the earlier backups; nothing that changes the executor.
  void ReadFolder(CFolderReadAhead::CListing& listing, bool recursive, const std::atomic<bool>& stop) const;
  // Takes the folder's listing in the walk's order: what it found goes into
  // `files`, with the messages and the log lines of the walk, and each of its
  // subfolders is taken where it was listed.
  void ScanListedFolder(CFolderReadAhead& walk, CFolderReadAhead::CNode* node, bool recursive,
                        CFilesToBackupArray& files, int& canceled);
  // Removes the sessions the set's retention lets go; nothing while files
  // of the set still wait to be sent (the storage may not hold the newest
  // backup yet).
  void ApplyRetention(int64_t now, CBackupStorage& storage, CSendQueueDatabase* queue, const KString& queueName);
  // Whether the scan must not enter the folder (it lies in the storage or
  // the program's data); logged once per such folder.
  bool IsLeftOut(const KString& folder);
  // The left-out folder that holds `folder`, or null; logs nothing.
  const CReserveSet::CLeftOutFolder* FindLeftOut(const KString& folder) const;
  // Takes a file the scan found (`native`: its path as the system spells
  // it): into `files` in a full run; in a regular one only when it changed
  // since the last backup, noting that the backups' entry was met.
  void Collect(CFilesToBackupArray& files, const CFileSearcher::CFileInfo& info, std::string_view native);
  // Adds a folder that holds nothing as a folder entry ("<path>/").
  void AddEmptyFolder(const KString& folder, CFilesToBackupArray& files);
  // Adds the folders the `deleted` files went from as folder entries (a
  // regular run, while its comparison is at hand).
  void AddFoldersOfDeletions(const KStringArray& deleted, CFilesToBackupArray& files);
  // Whether the filter flags leave out the folder `sub` (ending with '/').
  bool IsFolderLeftOutByFlags(const KString& sub) const;
  // Reads the archive just written through (14107 of the set's pages): 0,
  // RESULT_FAILED or RESULT_CANCELED.
  int TestWrittenArchive(const KString& archive, const KString& password);
  // Writes the archive, or the part `part` of it, of the files `order`
  // names, in that order (asking for another medium when a removable one
  // is full), notes it in m_ArchiveParts and fills the catalog: RESULT_OK,
  // RESULT_FAILED or RESULT_CANCELED.
  int WriteArchive(const CFilesToBackupArray& files, const std::vector<int>& order, const KString& archive,
                   uint32_t part, int64_t now, CBackupCatalog& catalog, KStringArray& stored);
  // The size of the archive's parts: that of the advanced settings for a
  // backup sent to an FTP server, else 0 (one archive).
  uint64_t GetArchivePartSize(const CRun& run) const;
  // The files of each part of the archive, each in the order they go in
  // (with no size, all in one): a part takes files while their bytes stay
  // within `limit`, and a file larger than it has a part of its own.
  std::vector<std::vector<int>> SplitIntoParts(const CFilesToBackupArray& files, uint64_t limit);
  // Removes every part of the archive this run wrote, with their password
  // files.
  void DiscardArchives();
  // The storage's state behind a failed archive write (its system error
  // number): full (with the room free and the `needed` bytes of the files),
  // read-only or gone. Empty when the error says nothing of the storage.
  KString DescribeStorageFault(int error, const KString& archive, uint64_t needed) const;
  // The record of archives whose storage went away while they were
  // written (their leftovers could not be removed then), and their removal
  // once the storage is back.
  KString GetUnfinishedArchivesFile() const;
  void NoteUnreachableArchive(const KString& archive);
  void RemoveUnfinishedArchives();
  // Removes the work files that killed runs of this set left in its folders
  // (the set's lock held), and logs them.
  void RemoveLeftoversOfKilledRuns(const CRun& run);
  void RecordStoredFiles(const CFilesToBackupArray& files, const std::vector<int>& order, uint32_t part,
                         const CZipFile& zip, int64_t now, CBackupCatalog& catalog, KStringArray& stored);
  // Sends the set's queued files; failures are logged as warnings and stay
  // queued (what becomes of them is SendAndResolve's). `earlier`: what
  // previous runs left. Nonzero when nothing of the set waits afterwards.
  int SendQueued(CBackupStorage& storage, CSendQueueDatabase& queue, const KString& queueName, bool earlier);
  void LogUploads(CSendQueueDatabase& queue, const KString& queueName);
  int CollectChangedFiles(CFilesToBackupArray& files, const CBackedFilesList* previous, KStringArray* deleted);
  void CollectRegistryKeys(CFilesToBackupArray& files);
  bool IsRegistryKeyChanged(const CFileToBackupInfo& key, const CBackedUpFileInfo* known) const;
  void WriteChecksumFile(const KString& sessionFolder, const KString& key);
  // Makes a folder the backup is written into: through the storage when it
  // is written in place (a removable medium that is gone gets none), else
  // in the send queue's folder.
  bool MakeFolder(const KString& folder, KString& reason) const;

  // A registry key's saved file, made when the sources are collected so that
  // what a regular run compares is what it stores.
  struct CRegistryExport {
    std::string Text;
    uint32_t Crc = 0;
  };

  CDirInfo& m_Set;
  int m_bSilent;
  // The set's own process log (CReserveProcess), so that the caller reads
  // the run's results on the set.
  CProcessLogger& m_Log;
  KString m_strArchivePath;
  KStringArray m_ArchiveParts;  // the paths of the archive's parts written so far
  uint64_t m_nScanned = 0;
  unsigned m_nScanThreads = 0;
  std::map<std::u16string, CRegistryExport> m_Registry;  // by key path
  std::unordered_set<std::u16string> m_KeysNotAdded;     // keys the archive refused
  std::unordered_set<std::string> m_FilesNotAdded;       // entry names of files it could not read
  CBackupStorage* m_pStorage = nullptr;                  // while Run works
  CPatchModeFiles* m_pPatchMode = nullptr;               // while Run works
  const KStringArray* m_pChangedPaths = nullptr;
  // While a regular run scans its sources: what the earlier backups hold
  // and which of their files the scan met.
  struct CComparison;
  CComparison* m_pComparison = nullptr;
  std::vector<CReserveSet::CLeftOutFolder> m_LeftOut;  // while files are collected
  std::unordered_set<std::u16string> m_LeftOutLogged;
  KStringArray m_NotStored;  // sockets, FIFOs and devices the scan met
  // Folders the scan could not read (whole or in part), as the system
  // spells them, each ending with '/': the files the earlier backups hold
  // below them were not seen, which is no sign that they are gone.
  std::vector<std::string> m_UnreadFolders;
  int m_nSentFiles = 0;
  uint64_t m_nSentBytes = 0;
  // The first error of the last send that left files waiting: the user is
  // told it with the question of what to do with them.
  KString m_strSendError;
};
