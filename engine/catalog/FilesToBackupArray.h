#pragma once
// CFilesToBackupArray: the files an engine process works on (what a backup
// would take, what to delete or fetch from a storage), each a
// CFileToBackupInfo. The array owns its entries; Find looks a path up in
// constant time, so lists of a million files stay quick.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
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
  // same name is not added twice: the existing one is returned. Entries
  // keep their addresses while others are added.
  CFileToBackupInfo* Add(const CFileSearcher::CFileInfo& info, int flags = 0);
  // A bare name or path, without a record (used for lists of storage files).
  CFileToBackupInfo* Add(const TCHAR* name);
  CFileToBackupInfo* Find(const TCHAR* path) const;
  // Safe to read from another thread while one thread adds entries (a
  // window shows how many files were found so far); nothing else is.
  int GetSize() const { return m_nSize.load(std::memory_order_acquire); }
  CFileToBackupInfo* GetAt(int index) const {
    return &m_Chunks[static_cast<size_t>(index) >> CHUNK_BITS][static_cast<size_t>(index) & (CHUNK - 1)];
  }
  // Walks the entries; null at the end.
  CFileToBackupInfo* GetFirst();
  CFileToBackupInfo* GetNext();
  // The sum of the entries' sizes.
  uint64_t GetTotalLength() const { return m_nTotalLength; }
  void Release();

 private:
  // The entries sit in blocks that never move (no allocation per entry),
  // and the index is one flat table of slots, each an entry's number and
  // a part of its name's hash, so that a lookup reads one slot and
  // compares a name only when the hashes agree.
  static constexpr int CHUNK_BITS = 8;
  static constexpr size_t CHUNK = size_t(1) << CHUNK_BITS;
  struct CSlot {
    uint32_t Hash = 0;
    uint32_t Entry = 0;  // its index + 1; 0 for a free slot
  };

  static uint64_t HashOf(std::u16string_view name);
  // The slot that holds `name`, or the free slot where it would go.
  CSlot& Locate(std::u16string_view name, uint64_t hash) const;
  void Grow();

  // Mutable as the entries were when each had a block of its own: a const
  // array hands out entries that callers may change.
  mutable std::vector<std::vector<CFileToBackupInfo>> m_Chunks;
  mutable std::vector<CSlot> m_Slots;
  std::atomic<int> m_nSize{0};
  size_t m_nCursor = 0;
  uint64_t m_nTotalLength = 0;
};
