#pragma once
// CBackupStorageProcessor: what a storage holds, set by set, and the
// deletion of a set's files from it. A storage keeps each set in its own
// folder ("<set>/<session>/<file>", see CReserveSet); every file of that
// folder counts as one of the set's archives. The processor owns the
// opened storage; CBackupStorageProcessorHolder opens and closes it.
#include <cstdint>
#include <memory>

#include "engine/storages/BackupStorage.h"
#include "util/ClassLinkList2.h"
#include "util/KStringArray.h"

// Asked between the files of a long operation.
class CBackupStorageProcessorCallback {
 public:
  virtual ~CBackupStorageProcessorCallback() = default;
  virtual BOOL IsCancelled() { return FALSE; }
};

class CBackupStorageProcessor {
 public:
  class CArchive {
   public:
    // The path below the storage root.
    const KString& GetFileName() const { return m_strFileName; }
    uint64_t GetSize() const { return m_nSize; }
    KString m_strFileName;
    uint64_t m_nSize = 0;
  };

  class CSetInfo {
   public:
    // Largest first.
    int Compare(const CSetInfo& other) const;
    const KString& GetName() const { return m_strName; }
    uint64_t GetUsed() const { return m_nUsed; }
    ClassLinkList2<CArchive>& GetArchives() { return m_Archives; }
    KString m_strName;
    uint64_t m_nUsed = 0;
    ClassLinkList2<CArchive> m_Archives{1};
  };

  class CStorageInfo {
   public:
    void Init();
    // Sets by the space they use, largest first, without the empty ones.
    void SortAndRemoveEmptySets();
    BOOL HasRepairInfo() const { return m_bRepairInfo; }
    // The storage's repair files (REPAIR_DATABASE_FILE, and ".rep" files
    // kept there), by their paths below the root.
    const KStringArray& GetRepairFiles() const { return m_RepairFiles; }
    // The set of that name (exact, as folder names are), or null.
    CSetInfo* GetSet(const TCHAR* name);

    uint64_t m_nTotalBytes = 0;
    uint64_t m_nFileBackupBytes = 0;
    // Database backups (mail stores, databases) are not made by this
    // build's engine: always 0.
    uint64_t m_nDatabaseBackupBytes = 0;
    // Recovery-media images (".iso") kept on the storage.
    uint64_t m_nRecoveryMedia = 0;
    ClassLinkList2<CSetInfo> m_Sets{1};
    BOOL m_bRepairInfo = FALSE;
    KStringArray m_RepairFiles;
  };

  // What went wrong with one file: the storage's reasons.
  class Exception {
   public:
    KStringArray Lines;
  };

  CBackupStorageProcessor(std::unique_ptr<CBackupStorage> storage, CBackupStorageProcessorCallback* callback);
  virtual ~CBackupStorageProcessor();

  // Fills `info` from the storage's listing; stops early, with what it has,
  // when the callback says so. Throws Exception when the listing cannot be
  // read.
  virtual void ReadStorageInfo(CStorageInfo& info);
  // Removes one archive of the set from the storage and from the record.
  // Throws Exception when the storage keeps it.
  virtual void DeleteArchive(CSetInfo& set, CArchive& archive);

  CBackupStorage* GetStorage() const { return m_pStorage.get(); }

 private:
  std::unique_ptr<CBackupStorage> m_pStorage;
  CBackupStorageProcessorCallback* m_pCallback;
};

class CBackupStorageProcessorHolder {
 public:
  CBackupStorageProcessorHolder() = default;
  CBackupStorageProcessorHolder(const CBackupStorageProcessorHolder&) = delete;
  CBackupStorageProcessorHolder& operator=(const CBackupStorageProcessorHolder&) = delete;
  ~CBackupStorageProcessorHolder() { Close(); }

  // Opens the described storage; the processor stays the holder's until
  // Close. Null with the reasons in `errors`.
  CBackupStorageProcessor* Open(const CBackupStorageInfo& info, CBackupStorageProcessorCallback* callback,
                                KStringArray& errors);
  void Close();

 private:
  std::unique_ptr<CBackupStorageProcessor> m_pProcessor;
};
