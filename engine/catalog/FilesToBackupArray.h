#pragma once
// CFilesToBackupArray: the files an engine process works on (what a backup
// would take, what to delete or fetch from a storage), each a
// CFileToBackupInfo. The array owns its entries; Find looks a path up in
// constant time, so lists of a million files stay quick.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/FileSearcher.h"

class CFileToBackupInfo {
 public:
  explicit CFileToBackupInfo(const CFileSearcher::CFileInfo& info) : m_Info(info) {}

  const KString& GetFileName() const { return m_Info.m_strName; }
  // Size in bytes.
  uint64_t GetLength() const { return static_cast<uint64_t>(m_Info.m_stat.st_size); }
  // Modification time, seconds since 1970; 0 for a registry key (no date).
  int64_t GetModificationTime() const { return IsRegistryKey() ? 0 : static_cast<int64_t>(m_Info.m_stat.st_mtime); }
  BOOL IsFolder() const;
  BOOL IsRegistryKey() const;
  CFileSearcher::CFileInfo& GetFileInfo() { return m_Info; }
  const CFileSearcher::CFileInfo& GetFileInfo() const { return m_Info; }

 private:
  CFileSearcher::CFileInfo m_Info;
};

class CFilesToBackupArray {
 public:
  CFilesToBackupArray() = default;
  CFilesToBackupArray(const CFilesToBackupArray&) = delete;
  CFilesToBackupArray& operator=(const CFilesToBackupArray&) = delete;
  virtual ~CFilesToBackupArray() = default;

  // Appends an entry (the record is copied) and returns it; an entry of the
  // same name is not added twice: the existing one is returned.
  CFileToBackupInfo* Add(const CFileSearcher::CFileInfo& info, int flags = 0);
  // A bare name or path, without a record (used for lists of storage files).
  CFileToBackupInfo* Add(const TCHAR* name);
  CFileToBackupInfo* Find(const TCHAR* path) const;
  // Safe to read from another thread while one thread adds entries (a
  // window shows how many files were found so far); nothing else is.
  int GetSize() const { return m_nSize.load(std::memory_order_acquire); }
  CFileToBackupInfo* GetAt(int index) const { return m_Items[index].get(); }
  // Walks the entries; null at the end.
  CFileToBackupInfo* GetFirst();
  CFileToBackupInfo* GetNext();
  // The sum of the entries' sizes.
  uint64_t GetTotalLength() const { return m_nTotalLength; }
  void Release();

 private:
  std::vector<std::unique_ptr<CFileToBackupInfo>> m_Items;
  std::unordered_map<std::u16string, size_t> m_Index;
  std::atomic<int> m_nSize{0};
  size_t m_nCursor = 0;
  uint64_t m_nTotalLength = 0;
};
