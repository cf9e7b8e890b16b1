#pragma once
// CBackedFilesList: every file a set's backups hold, merged from the set's
// catalogs, each with its versions in backup order. Built by
// CDirInfo::CreateListOfBackedUpFiles; sized for a million files (one record
// per file, most files with their single version inline).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/BackedUpFileInfo.h"
#include "util/KStringArray.h"

class CBackedFilesList {
 public:
  // One backup (one archive and its catalog).
  struct CBackupEntry {
    KString CatalogPath;    // the local catalog it was read from
    KString ArchiveName;    // bare name of the archive on the storage
    KString SessionFolder;  // the session folder on the storage
    int64_t BackupTime = 0;
    int BackupType = 0;
  };

  CBackedFilesList() = default;
  CBackedFilesList(const CBackedFilesList&) = delete;
  CBackedFilesList& operator=(const CBackedFilesList&) = delete;
  virtual ~CBackedFilesList() = default;

  // Reads the catalogs (in any order; they are merged by backup time) and
  // replaces the list. Catalogs that cannot be read are left out and their
  // error lines appended to `errors`. Nonzero when every catalog was read.
  int LoadCatalogs(const KStringArray& catalogs, KStringArray* errors = nullptr);

  int GetSize() const { return static_cast<int>(m_Files.size()); }
  // Sorted by file name.
  CBackedUpFileInfo* GetAt(int index) const { return m_Files[index]; }
  CBackedUpFileInfo* Find(const TCHAR* path) const;

  int GetBackupCount() const { return static_cast<int>(m_Backups.size()); }
  const CBackupEntry& GetBackup(int index) const { return m_Backups[index]; }
  const CBackupEntry& GetBackupOf(const CBackedFileVersionInfo& version) const {
    return m_Backups[version.m_nArchiveIndex];
  }

  void Release();

 private:
  // One block for the files (a million small allocations took longer than
  // reading the catalogs), and their addresses in name order.
  std::unique_ptr<CBackedUpFileInfo[]> m_Storage;
  std::vector<CBackedUpFileInfo*> m_Files;
  std::vector<CBackupEntry> m_Backups;
};
