#pragma once
// CBackupStorageFolder: a local or mounted folder (storage kinds 0 and 7).
// Its root is the storage path, or the folder of a single-archive set's
// archive file.
#include "engine/storages/BackupStorage.h"

class CBackupStorageFolder : public CBackupStorage {
 public:
  explicit CBackupStorageFolder(const CBackupStorageInfo& info);

  BOOL Open(KStringArray& errors) override;
  KString GetLocalSetFolder(const TCHAR* setName) const override;
  BOOL SendFile(const TCHAR* localFile, const TCHAR* remoteName, const TCHAR* folder, KStringArray& errors) override;
  BOOL GetFile(const TCHAR* remoteName, const TCHAR* localFile, KStringArray& errors) override;
  BOOL DeleteFile(const TCHAR* remoteName, KStringArray& errors) override;
  // The set's files, then its folder once nothing is left in it.
  BOOL DeleteSetData(const TCHAR* setName, KStringArray& errors) override;

  // The root folder, ending with '/'.
  const KString& GetRoot() const { return m_strRoot; }
  // The local path of a storage file; empty for a name that would leave
  // the root ("..", an absolute name).
  KString GetLocalPath(const TCHAR* remoteName) const;
  // Makes a folder of the storage (the root or one below it) with the
  // folders above it; the reason when it cannot be made.
  virtual BOOL MakeFolder(const KString& folder, KString& reason) const;

 protected:
  BOOL ListFiles(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                 KStringArray& errors) override;
  BOOL ListNames(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files, KStringArray& errors,
                 BOOL& detailed) override;
  BOOL List(const KString& folder, int recursive, bool namesOnly, std::vector<CDiskFileInfo>& files,
            KStringArray& errors);
  // Checks that the root can be written: made when missing (MakeFolder),
  // and a probe file can be created in it. The reason when not.
  BOOL CheckWritable(KString& reason) const;

  KString m_strRoot;
};
