#pragma once
// CBackupStorageFtp: an FTP or FTPS server (storage kinds 3 and 8). Its
// root is the set's FTP folder below the logon folder. Backups are built
// locally and sent (through the send queue).
#include <cstdint>
#include <memory>

#include "engine/storages/BackupStorage.h"
#include "engine/storages/FTPclient.h"

class CBackupStorageFtp : public CBackupStorage {
 public:
  // The file of a storage folder that names the folder its backups went
  // to (one line, below the logon folder or from '/'): a backup run that
  // finds it asks the user (PM_FTP_REDIRECT) whether to follow, and the
  // question names the file.
  static constexpr const TCHAR* REDIRECT_TAG = _T("ovindo-redirect.txt");
  // Folders of older files that a full backup moved aside end with this.
  static constexpr const TCHAR* OLD_FILES_PREFIX = _T("_old");
  static constexpr int PREFIX_LEN = 4;
  static BOOL IsOldFilesPrefix(const TCHAR* folder);
  // The size of a backup's archive on an FTP server, in bytes, from the
  // advanced settings (FTPBackupArchiveSize, in MB): a backup larger than
  // it is written in parts, each an archive of its own. 0 (unset, or 0):
  // one archive, however large.
  static uint64_t GetArchivePartSize();

  explicit CBackupStorageFtp(const CBackupStorageInfo& info);
  ~CBackupStorageFtp() override;

  BOOL Open(KStringArray& errors) override;
  void Close() override;
  BOOL IsRemote() const override { return TRUE; }
  BOOL SendFile(const TCHAR* localFile, const TCHAR* remoteName, const TCHAR* folder, KStringArray& errors) override;
  BOOL GetFile(const TCHAR* remoteName, const TCHAR* localFile, KStringArray& errors) override;
  BOOL DeleteFile(const TCHAR* remoteName, KStringArray& errors) override;

  // Logs the client on with the storage's logon and settings (retries,
  // passive mode) and changes to the storage folder.
  BOOL LogOnToFTPServer(CFTPclient& client);
  // "ftp://host:port/folder/" of the storage, without the credentials; for
  // an online storage its address without the options ("s3://bucket/folder/").
  KString GetFullFTPPath() const;
  void SetStopTest(std::function<bool()> stop) { m_Stop = std::move(stop); }

 protected:
  BOOL ListFiles(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                 KStringArray& errors) override;
  BOOL ListNames(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files, KStringArray& errors,
                 BOOL& detailed) override;

 private:
  // A redirection file in the storage folder, its question, and the
  // logon to the folder the user agreed to; FALSE when that fails.
  BOOL FollowRedirection(KStringArray& errors);
  // The folder the redirection file names; empty when there is none or it
  // names nothing usable.
  KString ReadRedirection();
  BOOL ListFolder(const KString& folder, int recursive, int depth, bool namesOnly,
                  std::vector<CDiskFileInfo>& files, KStringArray& errors);
  std::unique_ptr<CFTPclient> m_pClient;
  size_t m_nListed = 0;  // entries of the walk through the folders so far
  std::function<bool()> m_Stop;
};
