#pragma once
// CBackupStorage: where a set's backups are kept, behind one interface for
// every storage kind. A storage names its files by their paths below its
// root, '/'-separated: "<set>/<session>/<file>" (see CReserveSet's storage
// layout).
//
// Storages that hold files a local program can write (folders, removable
// media) are written in place; the others (FTP, mail) get archives that are
// built in a local folder first and then sent (IsRemote), through the send
// queue, so that an upload that fails loses nothing.
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/storages/BackupStorageInfo.h"
#include "engine/base/DiskFileInfo.h"
#include "util/KStringArray.h"

class IProcessMessageController;
class CProcessObject;

class CBackupStorage {
 public:
  explicit CBackupStorage(const CBackupStorageInfo& info) : m_Info(info) {}
  CBackupStorage(const CBackupStorage&) = delete;
  CBackupStorage& operator=(const CBackupStorage&) = delete;
  virtual ~CBackupStorage() = default;

  // Reaches the storage and checks that it can be used: a folder exists or
  // can be made and is writable, a server answers and accepts the logon.
  // FALSE with the reasons appended to `errors`.
  virtual BOOL Open(KStringArray& errors) = 0;
  virtual void Close() {}

  // Whether backups are built locally and sent (FALSE: written in place).
  virtual BOOL IsRemote() const { return FALSE; }
  // The local folder a backup of the set `setName` is written into when
  // it is written in place (a remote storage has none: empty).
  virtual KString GetLocalSetFolder(const TCHAR* setName) const;

  // Sends a local file to the storage under `remoteName` (its path below
  // the root; `folder`, when not empty, is put in front of it). The mail
  // storage reads the three texts as attachment, subject and body. A half
  // sent file never shows under its name.
  virtual BOOL SendFile(const TCHAR* localFile, const TCHAR* remoteName, const TCHAR* folder, KStringArray& errors) = 0;
  // Copies a storage file to a local file, which appears only complete.
  virtual BOOL GetFile(const TCHAR* remoteName, const TCHAR* localFile, KStringArray& errors) = 0;
  // The same, bringing at most `most` bytes: what the caller expects the
  // file to hold (an archive by its catalog, a catalog by its format). A
  // storage that fetches from a server (FTP) stops there, whatever the
  // server says of the file's size.
  BOOL GetFileWithin(const TCHAR* remoteName, const TCHAR* localFile, uint64_t most, KStringArray& errors);
  static constexpr uint64_t UNBOUNDED = ~uint64_t(0);
  // Told how many bytes of the file SendFile or GetFile moved so far, while
  // it runs (the remote storages tell it; a retry may start again at 0).
  void SetTransferProgress(std::function<void(uint64_t)> progress) { m_TransferProgress = std::move(progress); }
  // Lists the files below `folder` (a path below the root; empty: the
  // root), all levels down with `recursive`. Nonzero when the listing can
  // be read; the files then come from GetNextFile. With `namesOnly` a
  // storage that can name its files faster than it can tell their sizes
  // and times leaves those out (ListingHasDetails says which it gave);
  // ListFolderDetails gives them for one folder when they are needed.
  virtual BOOL BeginFileListing(int recursive, const TCHAR* folder = nullptr, BOOL namesOnly = FALSE);
  // Whether the records of the last listing carry sizes and times.
  BOOL ListingHasDetails() const { return m_bListingDetailed; }
  // Why the last listing could not be read.
  const KStringArray& GetListingErrors() const { return m_ListingErrors; }
  // The files directly in `folder` (a path below the root) with their
  // sizes and times. FALSE, with the reasons in `errors`, when the folder
  // cannot be read completely.
  BOOL ListFolderDetails(const KString& folder, std::vector<CDiskFileInfo>& files, KStringArray& errors) {
    return ListFiles(folder, 0, files, errors);
  }
  // The next file of the listing: nonzero while one comes. `stop`, when
  // set, is asked between folders; the controller receives nothing here.
  virtual BOOL GetNextFile(CDiskFileInfo& info, const std::function<bool()>& stop = {},
                           IProcessMessageController* controller = nullptr, int flag = 0);
  // What GetNextFile has not handed out yet, at once: for a caller that
  // keeps a million records, which are then not moved one by one.
  std::vector<CDiskFileInfo> TakeListing();
  // Removes a storage file; an empty folder it leaves goes with it.
  virtual BOOL DeleteFile(const TCHAR* remoteName, KStringArray& errors) = 0;
  // Removes everything the set `setName` keeps on the storage (its folder
  // with every session). A set with nothing there succeeds. FALSE with the
  // reasons in `errors` when a file stays.
  virtual BOOL DeleteSetData(const TCHAR* setName, KStringArray& errors);
  // Sends a text message (the mail storage); others cannot.
  virtual BOOL SendText(int flags, const TCHAR* text, const TCHAR* subject, KStringArray& errors);
  // The label of the medium (removable media); FALSE when there is none.
  virtual BOOL GetMediumLabel(KString& label);

  // Asks the storage's questions (the removable drive's device question)
  // through this process while a run uses it; null: the silent answers.
  void SetProcess(CProcessObject* process) { m_pProcess = process; }
  const CBackupStorageInfo& GetInfo() const { return m_Info; }

  // The dial-up lines a connection could use: none on this platform.
  static KStringArray GetDialUpLines() { return KStringArray(); }

 protected:
  void ReportTransfer(uint64_t done) const {
    if (m_TransferProgress) m_TransferProgress(done);
  }
  std::function<void(uint64_t)> m_TransferProgress;
  // The bound of the GetFileWithin under way (UNBOUNDED otherwise).
  uint64_t m_nGetFileBound = UNBOUNDED;
  // Fills the listing that BeginFileListing hands out; the default lists
  // nothing.
  virtual BOOL ListFiles(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                         KStringArray& errors);
  // The same with names only where the storage can do that faster; the
  // default gives the whole records. `detailed` tells which it gave.
  virtual BOOL ListNames(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                         KStringArray& errors, BOOL& detailed);

  CBackupStorageInfo m_Info;
  CProcessObject* m_pProcess = nullptr;
  std::vector<CDiskFileInfo> m_Listing;
  size_t m_nListed = 0;
  BOOL m_bListingDetailed = TRUE;
  KStringArray m_ListingErrors;
};
