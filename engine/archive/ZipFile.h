#pragma once
// CZipFile: writes a standard ZIP archive (deflate, ZIP64 where needed,
// AES-256 per entry when a password is set). Nothing reaches the target path
// until Close succeeds: the archive is built beside it and renamed into place,
// so a failed or cancelled write leaves an older archive of the same name as
// it was. Files are read only at Close (unless deflating while adding, see
// below); a file that is gone by then or that changes while it is read is
// reported through GetProblems.
//
// The files are read and deflated on all cores (CParallelDeflater). A new
// archive is written front to back by CZipArchiveWriter at Close, each
// entry as soon as the workers have its bytes, with its sizes known up
// front where it fits the workers' window, so that no header is rewritten;
// a file that cannot be opened is left out rather than stored empty. An
// archive added to is written by libzip, which keeps the old entries and
// takes the deflated bytes as they are. Either way the bytes are
// enciphered when a password is set, and stored entries (level 0) are read
// by the writer itself. With SetDeflateWhileAdding, a new archive's workers
// start with the first file added and deflate while the rest are added (a
// file is then read soon after it is added, not at Close); the memory they
// hold meanwhile is the deflater's window.

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/archive/ParallelDeflater.h"
#include "engine/archive/ZipFileInfo.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CProcessObject;
class CZipArchiveWriter;
struct libdeflate_compressor;

class CZipFile {
 public:
  CZipFile();
  CZipFile(const CZipFile&) = delete;
  CZipFile& operator=(const CZipFile&) = delete;
  // An archive not closed is discarded.
  ~CZipFile();

  // Starts a new archive (append 0) or adds to an existing one (append 1;
  // a missing one is created). Nonzero on success.
  int Open(const TCHAR* archive, int append = 0);
  // Applies to the entries added afterwards; null or "" for none.
  void SetPassword(const TCHAR* password);
  void SetComment(const TCHAR* comment);
  // 0 stores, 1-9 deflate levels.
  void SetCompressionLevel(int level) { m_nLevel = level; }
  // Progress (PM_PROGRESS) and cancellation (PM_CONTINUE) go through the
  // process while Close writes.
  void SetProcess(CProcessObject* process) { m_pProcess = process; }
  // Threads and memory for deflating at Close; the defaults use every core
  // and a window of some tens of megabytes.
  void SetParallelLimits(const CParallelDeflater::CLimits& limits);
  // Before the first AddFile of a new archive: its files are deflated as
  // they are added. Ignored when appending.
  void SetDeflateWhileAdding(bool early) { m_bDeflateWhileAdding = early; }
  // Before the first AddFile of a new archive: each folder on the way to
  // an entry (as far as the entry's name is the end of its path) is an
  // entry too, once, with the folder's owner, mode, attributes and times,
  // which a restore gives the folders it makes.
  void SetFolderEntries(bool folders) { m_bFolderEntries = folders; }
  // Before the first AddFile of a new archive, with SetDeflateWhileAdding:
  // entries are written while the rest are added. The caller adds each
  // name once: an entry written already is neither replaced by one of the
  // same name nor found by DeleteEntry (a replacement or deletion of one
  // still held stops the early writing; Close writes the rest). A write
  // that fails or is cancelled meanwhile fails Close.
  void SetWriteWhileAdding(bool early) { m_bWriteWhileAdding = early; }

  // Adds the file, folder or symbolic link at `path` as `entryName` (a
  // '/'-separated relative name; made safe as ZipMeta::MakeEntryName does).
  // Nonzero on success; 0 when the path cannot be examined. The run names
  // the file by `path`, or by `shownPath` where the bytes read stand for
  // another file (a file's differences).
  int AddFile(const TCHAR* path, const TCHAR* entryName, const TCHAR* shownPath = nullptr);
  // Adds bytes held in memory (catalogs, information files).
  int AddBuffer(const TCHAR* entryName, const void* data, size_t size, int64_t modificationTime);
  // Removes an entry of an archive opened for appending (a folder's when the
  // name ends with '/'); nonzero when found.
  int DeleteEntry(const TCHAR* entryName);

  // Writes the archive. Nonzero on success. On failure or cancellation the
  // target is untouched and GetLastErrorText tells why.
  int Close();
  void Discard();

  int IsCanceled() const { return m_bCanceled; }
  const KString& GetLastErrorText() const { return m_strError; }
  // The system's error number when writing the archive failed in the file
  // system (ENOSPC, EROFS, EIO...), else 0.
  int GetLastErrorNumber() const { return m_nErrorNumber; }
  // One line per file that was missing or changed while it was read.
  const KStringArray& GetProblems() const { return m_problems; }
  // Entry names whose file could not be read at all (left out of a new
  // archive; stored empty in one added to, then removed from it before
  // Close returned).
  const KStringArray& GetFailedEntries() const { return m_failed; }

  // Writes `files` into a new archive; each entry is named by the matching
  // element of `entryNames`, or, without them, by the file's path made
  // relative. `compress` 0 stores. Nonzero on success.
  static int CreateZIPArchive(const TCHAR* archive, int append, const KStringArray& files,
                              const KStringArray* entryNames = nullptr, int compress = 1,
                              const TCHAR* password = nullptr, CProcessObject* process = nullptr);

  struct CSourceState;  // one file read at Close

 private:
  // The times, mode and (with `owner`) the owner of an entry libzip writes.
  int SetEntryMeta(int64_t index, const struct stat& status, bool owner);
  bool IsOpen() const { return m_pZip || m_bOwnWriter; }

  // A new archive's entries, in their order; written by CloseNew.
  struct CEntrySlot;
  bool m_bOwnWriter = false;
  // The user's special file-name encoding was on when the archive was
  // opened (ZipFileInfo.h says what it writes).
  bool m_bSpecialNames = false;
  // A deque: the names stay where they are, and the index below refers to
  // them rather than holding copies (a backup adds some hundred thousand).
  std::deque<CEntrySlot> m_entries;
  // Live entries by name, each by its number among all entries added
  // (m_entries holds those from m_nWrittenSlots on).
  std::unordered_map<std::string_view, size_t> m_slotOf;
  CEntrySlot& SlotAt(size_t number);
  // Writing while adding (SetWriteWhileAdding): the writer, made by the
  // first entry written early; the entries written and dropped so far, and
  // the deflater's jobs among them; whether the early writing stopped (a
  // replacement, a deletion, a failure or a cancel) and whether it failed.
  bool m_bWriteWhileAdding = false;
  std::unique_ptr<CZipArchiveWriter> m_pWriter;
  size_t m_nWrittenSlots = 0;
  size_t m_nJobsWritten = 0;
  bool m_bEarlyStopped = false;
  bool m_bEarlyFailed = false;
  bool m_bEarlyWriting = false;  // progress is not told while it writes
  unsigned m_nEarlyWritten = 0;
  // Writes the oldest entries while more than a window's worth are held.
  void WriteEarly();
  void StopWritingEarly();
  // Puts the entry in its slot: a new one, or the one of the same name.
  void PlaceEntry(CEntrySlot slot);
  // Two names of one file (hard links): the first name of each file with
  // more than one, by device and inode, and the paths of the later names.
  std::map<std::pair<dev_t, ino_t>, std::string> m_firstNames;
  // First names written early whole, with their other names' mark: what the
  // hard links that follow point at.
  std::unordered_map<std::string, std::pair<dev_t, ino_t>> m_writtenFirstNames;
  std::unordered_map<std::string, std::string> m_hardLinkPaths;
  // Whether `name` is a later name of a file whose first name has an entry
  // (which is then marked as having more).
  bool IsSecondName(const std::string& name, const struct stat& status);
  // True when the first name's entry holds the contents; otherwise the
  // hard link becomes a file of its own.
  bool ResolveHardLink(CEntrySlot& slot);
  // With SetFolderEntries: the folder entries added for the entries below
  // them alone, until added for themselves.
  // They are written after every other entry (the files keep their places
  // in the archive), each unless added for itself since.
  std::unordered_set<std::string> m_impliedFolders;
  std::vector<CEntrySlot> m_pendingFolders;
  void AddParentFolders(const std::string& native, const std::string& name);
  // The owner, extended attributes, holes and names of an entry, as extra
  // fields.
  void AddAttributeExtras(const CEntrySlot& slot, std::string& extra);
  int CloseNew();
  // Writes one entry; false when the archive cannot be finished.
  bool WriteSlot(class CZipArchiveWriter& writer, CEntrySlot& slot);
  // Progress of CloseNew and its cancellation; false once cancelled.
  bool ReportProgress(uint64_t done);
  // Deflates the buffers of a new archive; made by the first one, freed
  // when CloseNew returns.
  libdeflate_compressor* m_pBufferCompressor = nullptr;
  uint64_t m_nProgressTotal = 0;
  uint64_t m_nProgressDone = 0;
  int m_nProgressSent = -1;
  int Fail(const KString& text);

  struct zip* m_pZip = nullptr;
  KString m_strArchive;
  // The archive's file was made empty by Open (owner-only before libzip
  // writes it): an archive that is not written goes with it.
  bool m_bMadeFile = false;
  void DropMadeFile();
  std::string m_password;
  // The same, shared by the entries of a new archive added while it is set
  // (each entry keeps the password it was added with).
  std::shared_ptr<const std::string> m_pPassword;
  std::string m_comment;
  bool m_bCommentSet = false;
  int m_nLevel = 6;
  CProcessObject* m_pProcess = nullptr;
  int m_bCanceled = 0;
  KString m_strError;
  int m_nErrorNumber = 0;
  KStringArray m_problems;
  KStringArray m_failed;
  std::deque<std::unique_ptr<CSourceState>> m_sources;
  CParallelDeflater::CLimits m_limits;
  // Started by the first file added to a new archive, else by Close; freed
  // when Close returns.
  std::unique_ptr<CParallelDeflater> m_pDeflater;
  bool m_bAppend = false;
  bool m_bDeflateWhileAdding = false;
  bool m_bFolderEntries = false;
  // Whether the deflater's jobs are the live deflated entries in the order
  // libzip writes them; else Close deflates them afresh.
  bool DeflaterMatches(const std::vector<CSourceState*>& live) const;
  // Keeps the workers when their jobs are `live` (the entries to deflate,
  // in the order they are written), else starts them afresh on `live`.
  void MatchDeflater(const std::vector<CSourceState*>& live);
  KString m_strReadFailure;                        // the entry whose file failed to read
};
