#pragma once
// CBackedUpFileInfo: one file that a set's backups hold, with the chain of
// its versions (CBackedFileVersionInfo), oldest first. A version is either
// stored in an archive or marks that the file was gone at that backup.
#include <cstdint>
#include <memory>
#include <string_view>

#include "util/KString.h"

class CBackedFileVersionInfo {
 public:
  // The two first fields are what callers read directly.
  int64_t m_nSize = 0;
  int64_t m_nTime = 0;          // modification time of this version, C time
  int64_t m_nBackupTime = 0;    // when the backup that holds it ran
  uint32_t m_nMode = 0;         // st_mode
  uint32_t m_nAttributes = 0;   // Windows attribute bits
  uint32_t m_nArchiveIndex = 0; // index of the archive (the backup's part) that holds it in the owning CBackedFilesList
  bool m_bDeleted = false;      // the file was gone at this backup: no data
  // Its data are the differences to the version before it (patch mode):
  // it is made again from the last whole version and the patches after it.
  bool m_bPatch = false;

  CBackedFileVersionInfo* GetNext() const { return m_pNext.get(); }

 private:
  friend class CBackedUpFileInfo;
  std::unique_ptr<CBackedFileVersionInfo> m_pNext;
};

class CBackedUpFileInfo {
 public:
  // Unnamed, for lists that make their files in one block and name them as
  // they fill them.
  CBackedUpFileInfo() = default;
  CBackedUpFileInfo(const CBackedUpFileInfo&) = delete;
  CBackedUpFileInfo& operator=(const CBackedUpFileInfo&) = delete;

  // The full path. The name is kept as the catalogs' UTF-8 (a million
  // UTF-16 copies were most of a list's memory and of its load's page
  // faults), so this converts on each call.
  KString GetFileName() const;
  // The full path as UTF-8, viewing the owning list's memory.
  std::string_view GetNativeName() const { return std::string_view(m_pName, m_nNameLength); }
  CBackedFileVersionInfo* GetFirstVersionInfo() { return &m_First; }
  CBackedFileVersionInfo* GetLastVersionInfo() { return m_pLast ? m_pLast : &m_First; }
  const CBackedFileVersionInfo* GetFirstVersionInfo() const { return &m_First; }
  const CBackedFileVersionInfo* GetLastVersionInfo() const { return m_pLast ? m_pLast : &m_First; }
  // The newest version that holds data and was backed up at or before
  // `pointInTime` (0 = any); null when the file did not exist then.
  const CBackedFileVersionInfo* GetVersionAt(int64_t pointInTime) const;
  int GetVersionCount() const;

  // Appends a version (newer than every one held); the first call fills the
  // version kept inline, which is all most files ever have.
  CBackedFileVersionInfo& AddVersion();
  // `name` must outlive this file (the list keeps it in its name pool).
  void SetNativeName(std::string_view name) {
    m_pName = name.data();
    m_nNameLength = name.size();
  }

 private:
  const char* m_pName = "";
  size_t m_nNameLength = 0;
  CBackedFileVersionInfo m_First;
  CBackedFileVersionInfo* m_pLast = nullptr;  // null while only m_First is used
  bool m_bHasFirst = false;
};
