/*
 * Turns a storage's flat file listing into totals, per-set archive lists and repair-file paths,
 * and deletes single archives. ReadStorageInfo clears the caller's record, walks the listing once
 * and files each path under the set named by its first folder. The sets are left unsorted, so a
 * caller that wants them ranked runs SortAndRemoveEmptySets afterwards. The holder opens the
 * storage and hands it to a processor, which closes it when destroyed.
 */
#include "engine/storages/BackupStorageProcessor.h"

#include "engine/base/BackupFileNames.h"
#include "engine/storages/BackupStorageHolder.h"
#include "util/CaseTables.h"

int CBackupStorageProcessor::CSetInfo::Compare(const CSetInfo& other) const {
  // Compared rather than subtracted, as a 64-bit unsigned difference would not fit the int result:
  // 300 against 100 gives -1, so the larger set sorts first.
  if (m_nUsed != other.m_nUsed) return m_nUsed > other.m_nUsed ? -1 : 1;
  return CompareStringsNoCase(m_strName, other.m_strName);
}

void CBackupStorageProcessor::CStorageInfo::Init() {
  m_nTotalBytes = m_nFileBackupBytes = m_nDatabaseBackupBytes = m_nRecoveryMedia = 0;
  m_bRepairInfo = FALSE;
  m_RepairFiles.RemoveAll();
  m_Sets.RemoveAll(1);
}

void CBackupStorageProcessor::CStorageInfo::SortAndRemoveEmptySets() {
  for (auto* node = m_Sets.GetHeadNode(); node;) {
    // The successor is read first because Remove may take the node away.
    auto* next = node->pNext;
    if (node->pItem->m_Archives.GetSize() == 0) m_Sets.Remove(node, 1);
    node = next;
  }
  m_Sets.Sort();
}

CBackupStorageProcessor::CSetInfo* CBackupStorageProcessor::CStorageInfo::GetSet(const TCHAR* name) {
  for (auto* node = m_Sets.GetHeadNode(); node; node = node->pNext)
    if (name && node->pItem->m_strName == name) return node->pItem;
  return nullptr;
}

CBackupStorageProcessor::CBackupStorageProcessor(std::unique_ptr<CBackupStorage> storage,
                                                 CBackupStorageProcessorCallback* callback)
    : m_pStorage(std::move(storage)), m_pCallback(callback) {}

CBackupStorageProcessor::~CBackupStorageProcessor() {
  if (m_pStorage) m_pStorage->Close();
}

void CBackupStorageProcessor::ReadStorageInfo(CStorageInfo& info) {
  info.Init();
  auto stop = [this] { return m_pCallback && m_pCallback->IsCancelled(); };
  if (!m_pStorage->BeginFileListing(1)) {
    Exception failure;
    failure.Lines.Add(_T("The storage's listing cannot be read."));
    throw failure;
  }
  CSetInfo* last = nullptr;
  for (CDiskFileInfo file; m_pStorage->GetNextFile(file, stop);) {
    const KString& path = file.m_strName;
    // A negative size counts as 0; cast directly, it would become a huge unsigned number and spoil
    // the totals.
    const uint64_t size = file.m_stat.st_size > 0 ? static_cast<uint64_t>(file.m_stat.st_size) : 0;
    info.m_nTotalBytes += size;
    const int slash = path.Find(TCHAR('/'));
    // For "docs/s1/a.iso" slash is 4, bare is "a.iso" and dot is 1. Without a slash ReverseFind
    // gives -1, so Mid(0) keeps the whole path.
    const KString bare = path.Mid(path.ReverseFind(TCHAR('/')) + 1);
    const int dot = bare.ReverseFind(TCHAR('.'));
    if (CompareStringsNoCase(bare, CBackupFileNames::REPAIR_DATABASE_FILE) == 0 ||
        (dot >= 0 && CompareStringsNoCase(bare.Mid(dot), _T(".rep")) == 0)) {
      info.m_bRepairInfo = TRUE;
      info.m_RepairFiles.Add(path);
    }
    if (dot >= 0 && CompareStringsNoCase(bare.Mid(dot), _T(".iso")) == 0) ++info.m_nRecoveryMedia;
    // Files outside a set's folder belong to no set.
    if (slash <= 0) continue;
    info.m_nFileBackupBytes += size;
    const KString setName = path.Left(slash);
    // A run of files from one set reuses the last set and skips GetSet's linear search.
    CSetInfo* set = last && last->m_strName == setName ? last : info.GetSet(setName);
    if (!set) {
      set = info.m_Sets.InsertAfter(new CSetInfo);
      set->m_strName = setName;
    }
    last = set;
    auto* archive = set->m_Archives.InsertAfter(new CArchive);
    archive->m_strFileName = path;
    archive->m_nSize = size;
    set->m_nUsed += size;
  }
}

void CBackupStorageProcessor::DeleteArchive(CSetInfo& set, CArchive& archive) {
  Exception failure;
  if (!m_pStorage->DeleteFile(archive.GetFileName(), failure.Lines)) throw failure;
  // Clamped because m_nUsed is unsigned: 5 used less an archive of 8 gives 0 instead of wrapping
  // round.
  set.m_nUsed -= set.m_nUsed >= archive.m_nSize ? archive.m_nSize : set.m_nUsed;
}

CBackupStorageProcessor* CBackupStorageProcessorHolder::Open(const CBackupStorageInfo& info,
                                                             CBackupStorageProcessorCallback* callback,
                                                             KStringArray& errors) {
  // The earlier processor goes first, so pointers from a previous Open are invalid even when this
  // one fails.
  Close();
  std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(info, errors));
  if (!storage) return nullptr;
  m_pProcessor = std::make_unique<CBackupStorageProcessor>(std::move(storage), callback);
  return m_pProcessor.get();
}

void CBackupStorageProcessorHolder::Close() { m_pProcessor.reset(); }
