#pragma once
// CBackedFilesList: every file a set's backups hold, merged from the set's
// catalogs, each with its versions in backup order. Built by
// CDirInfo::CreateListOfBackedUpFiles; sized for a million files (one record
// per file, most files with their single version inline, names kept once as
// the catalogs' UTF-8 in one pool).
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/catalog/BackedUpFileInfo.h"
#include "engine/catalog/HugePageAllocator.h"
#include "util/KStringArray.h"

class CBackedFilesList {
 public:
  // One archive of a backup, with its catalog. A backup whose archive is
  // in parts has an entry for each part, one after the other in part
  // order, each naming its own part, so that a version's entry is the
  // archive that holds it; the backups themselves are the entries of
  // Part 0.
  struct CBackupEntry {
    KString CatalogPath;    // the local catalog it was read from
    KString ArchiveName;    // bare name of the archive (this part) on the storage
    KString SessionFolder;  // the session folder on the storage
    int64_t BackupTime = 0;
    int BackupType = 0;
    int Part = 0;   // which part of the backup's archive (0: the first)
    int Parts = 1;  // how many the backup's archive has
  };

  CBackedFilesList();
  CBackedFilesList(const CBackedFilesList&) = delete;
  CBackedFilesList& operator=(const CBackedFilesList&) = delete;
  virtual ~CBackedFilesList();

  // Reads the catalogs (in any order; they are merged by backup time) and
  // replaces the list. Catalogs that cannot be read are left out and their
  // error lines appended to `errors`. Nonzero when every catalog was read.
  int LoadCatalogs(const KStringArray& catalogs, KStringArray* errors = nullptr);

  int GetSize() const { return static_cast<int>(m_Files.size()); }
  // Sorted by file name (the order of their UTF-16 units).
  CBackedUpFileInfo* GetAt(int index) const { return m_Files[index]; }
  CBackedUpFileInfo* Find(const TCHAR* path) const;
  CBackedUpFileInfo* FindNative(std::string_view path) const;
  // The order of the list on UTF-8 names: that of their UTF-16 forms.
  static bool NameLess(std::string_view a, std::string_view b);

  // The entries: every part of an archive in parts is one.
  int GetBackupCount() const { return static_cast<int>(m_Backups.size()); }
  // The backups themselves: an archive in parts counts once.
  int CountWholeBackups() const;
  const CBackupEntry& GetBackup(int index) const { return m_Backups[index]; }
  const CBackupEntry& GetBackupOf(const CBackedFileVersionInfo& version) const {
    return m_Backups[version.m_nArchiveIndex];
  }

  void Release();

 private:
  // One block for the files and one for their names (a million small
  // allocations took longer than reading the catalogs), and the files'
  // addresses in name order.
  struct CStorage;
  std::unique_ptr<CStorage> m_pStorage;
  CHugeVector<CBackedUpFileInfo*> m_Files;
  std::vector<CBackupEntry> m_Backups;
};
