#include "engine/sync/BackupStorageSimpleSync.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "engine/rescue/BackupRestoreConfiguration.h"
#include "engine/storages/BackupStorageFolder.h"
#include "engine/storages/BackupStorageFtp.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/online/BackupStorageOnline.h"
#include "engine/core/DirInfoDatabase.h"
#include "util/PathUtil.h"

namespace {

using CArchive = CBackupStorageProcessor::CArchive;
using CSetInfo = CBackupStorageProcessor::CSetInfo;
using CStorageInfo = CBackupStorageProcessor::CStorageInfo;

// How a storage is named in the scan's errors: never with its logon.
KString SyncStorageName(const CBackupStorageInfo& info) {
  if (!info.IsNeedSend()) return info.GetLocalStorageRoot();
  return CBackupStorageFtp(info).GetFullFTPPath();
}

// Storage names in the order of their characters (case counts: folders
// and objects are told apart by it).
struct CSyncNameOrder {
  bool operator()(const KString& a, const KString& b) const {
    return std::basic_string_view<TCHAR>(a, a.GetLength()) < std::basic_string_view<TCHAR>(b, b.GetLength());
  }
};
using CSyncArchives = std::map<KString, CArchive*, CSyncNameOrder>;

// The archives of a set by name.
CSyncArchives SyncArchivesByName(CSetInfo* set) {
  CSyncArchives archives;
  if (!set) return archives;
  for (auto* node = set->m_Archives.GetHeadNode(); node; node = node->pNext)
    archives.emplace(node->pItem->m_strFileName, node->pItem);
  return archives;
}

// ---- Repair information ----------------------------------------------------
// The configuration's repair information goes with the archives to the
// remote storage, so that a computer that lost its configuration finds it
// where its backups are. The storage keeps one copy under its fixed name.
bool WriteRepairInformationForSync(CBackupStorage& local, CBackupStorage& remote, int maxHistory, KStringArray& errors) {
  (void)local;
  (void)maxHistory;
  try {
    SaveRepairInformation(remote);
  } catch (const CBackupStorageProcessor::Exception& failure) {
    errors.Append(failure.Lines);
    return false;
  }
  return true;
}

}  // namespace

CBackupStorageSimpleSync::CBackupStorageSimpleSync(const CBackupStorageInfo& local, const CBackupStorageInfo& remote,
                                                   int mode)
    : m_Local(local), m_Remote(remote), m_nMode(mode) {}

CBackupStorageSimpleSync::~CBackupStorageSimpleSync() {
  m_bCancelled = true;
  if (m_Thread.joinable()) m_Thread.join();
  FreeSetObjects();
}

void CBackupStorageSimpleSync::StartScan() {
  if (m_Thread.joinable()) {
    m_bCancelled = true;
    m_Thread.join();
  }
  m_bCancelled = false;
  m_bScanOK = false;
  m_ScanErrors.RemoveAll();
  m_bScanning = true;
  m_Thread = std::thread([this] {
    Scan();
    m_bScanning = false;
  });
}

void CBackupStorageSimpleSync::GetScanErrors(KStringArray& lines) const {
  if (m_bScanning) return;
  lines.Append(m_ScanErrors);
}

void CBackupStorageSimpleSync::Scan() {
  m_pLocal.reset();
  m_pRemote.reset();
  FreeSetObjects();
  if (m_Local.IsNeedSend() || m_Local.GetLocalStorageRoot().IsEmpty()) {
    m_ScanErrors.Add(_T("The local storage must be a folder."));
    return;
  }
  if (!m_Remote.IsNeedSend()) {
    m_ScanErrors.Add(_T("The remote storage must be an FTP server or an online storage."));
    return;
  }
  if (!ReadSide(m_Local, m_pLocal, m_LocalInfo, _T("local")) || m_bCancelled) return;
  if (!ReadSide(m_Remote, m_pRemote, m_RemoteInfo, _T("remote")) || m_bCancelled) return;
  LoadSetObjects();
  m_bScanOK = !m_bCancelled;
}

bool CBackupStorageSimpleSync::ReadSide(const CBackupStorageInfo& info,
                                        std::unique_ptr<CBackupStorageProcessor>& processor, CStorageInfo& found,
                                        const TCHAR* which) {
  KStringArray reasons;
  std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(info, reasons);
  if (storage) {
    // A cancel stops a transfer under way too; what it leaves is never
    // taken for a whole archive (see the header).
    auto stop = [this] { return m_bCancelled.load(); };
    if (auto* online = dynamic_cast<CBackupStorageOnline*>(storage.get())) online->SetStopTest(stop);
    else if (auto* ftp = dynamic_cast<CBackupStorageFtp*>(storage.get())) ftp->SetStopTest(stop);
    if (!storage->Open(reasons)) storage.reset();
  }
  if (storage) {
    processor = std::make_unique<CBackupStorageProcessor>(std::move(storage), this);
    try {
      processor->ReadStorageInfo(found);
      const KStringArray& listing = processor->GetStorage()->GetListingErrors();
      if (listing.GetSize() == 0 || m_bCancelled) return true;
      reasons.Append(listing);
    } catch (const CBackupStorageProcessor::Exception& failure) {
      reasons.Append(failure.Lines);
      reasons.Append(processor->GetStorage()->GetListingErrors());
    }
    processor.reset();
  }
  if (m_bCancelled) return false;
  m_ScanErrors.Add(KString(_T("The ")) + which + _T(" storage ") + SyncStorageName(info) + _T(" cannot be read:"));
  m_ScanErrors.Append(reasons);
  return false;
}

CBackupStorage* CBackupStorageSimpleSync::GetLocalStorage() const {
  return m_pLocal ? m_pLocal->GetStorage() : nullptr;
}

CBackupStorage* CBackupStorageSimpleSync::GetRemoteStorage() const {
  return m_pRemote ? m_pRemote->GetStorage() : nullptr;
}

void CBackupStorageSimpleSync::SaveRepairInformation() {
  if (!m_pLocal || !m_pRemote) return;
  CBackupStorageProcessor::Exception failure;
  if (!WriteRepairInformationForSync(*GetLocalStorage(), *GetRemoteStorage(), GetMaxRepairHistoryCount(), failure.Lines))
    throw failure;
}

void CBackupStorageSimpleSync::LoadSetObjects() {
  CDirInfoDatabase sets(0);
  for (CDirInfo* set = sets.GetNext(); set; set = sets.GetNext()) m_SetObjects.push_back(set);
}

void CBackupStorageSimpleSync::FreeSetObjects() {
  for (CDirInfo*& set : m_SetObjects) CDirInfoDatabase::Delete(set);
  m_SetObjects.clear();
}

CDirInfo* CBackupStorageSimpleSync::FindSetObject(const KString& storageName) const {
  for (CDirInfo* set : m_SetObjects)
    if (set->GetStorageSetName() == storageName) return set;
  return nullptr;
}

void CBackupStorageSimpleSync::Compare() {
  if (!m_pLocal || !m_pRemote) return;
  std::map<KString, std::pair<CSetInfo*, CSetInfo*>, CSyncNameOrder> sets;
  for (auto* node = m_LocalInfo.m_Sets.GetHeadNode(); node; node = node->pNext)
    sets[node->pItem->m_strName].first = node->pItem;
  for (auto* node = m_RemoteInfo.m_Sets.GetHeadNode(); node; node = node->pNext)
    sets[node->pItem->m_strName].second = node->pItem;
  const bool toRemote = m_nMode != SYNC_TO_LOCAL_ONLY;
  const bool toLocal = m_nMode != SYNC_TO_REMOTE_ONLY;
  for (auto& [name, pair] : sets) {
    if (m_bCancelled) return;
    const CSyncArchives local = SyncArchivesByName(pair.first);
    const CSyncArchives remote = SyncArchivesByName(pair.second);
    CDirInfo* setObject = FindSetObject(name);
    // A set that runs now may be writing an archive in its folder: its
    // files go at the next synchronisation, whole.
    const bool running = setObject && setObject->IsGlobalLocked();
    bool differs = false;
    for (const auto& [file, archive] : local) {
      const auto other = remote.find(file);
      if (other != remote.end()) {
        differs = differs || other->second->m_nSize != archive->m_nSize;
        continue;
      }
      if (!toRemote || running) continue;
      if (m_bCancelled) return;
      ToRemote(*pair.first, *archive, setObject);
    }
    for (const auto& [file, archive] : remote) {
      if (local.count(file) || !toLocal) continue;
      if (m_bCancelled) return;
      ToLocal(*pair.second, *archive, setObject);
    }
    if (differs) ShowSetMessage(pair.first ? *pair.first : *pair.second);
  }
}

void CBackupStorageSimpleSync::CheckScanned() const {
  if (m_pLocal && m_pRemote) return;
  CBackupStorageProcessor::Exception failure;
  failure.Lines.Add(_T("The storages were not scanned."));
  throw failure;
}

void CBackupStorageSimpleSync::ToRemote(CSetInfo& set, CArchive& archive, CDirInfo* setObject) {
  (void)set;
  (void)setObject;
  CheckScanned();
  CBackupStorageProcessor::Exception failure;
  const KString source = m_Local.GetLocalStorageRoot() + archive.GetFileName();
  if (!GetRemoteStorage()->SendFile(source, archive.GetFileName(), nullptr, failure.Lines)) throw failure;
}

void CBackupStorageSimpleSync::ToLocal(CSetInfo& set, CArchive& archive, CDirInfo* setObject) {
  (void)set;
  (void)setObject;
  CheckScanned();
  CBackupStorageProcessor::Exception failure;
  auto* folder = dynamic_cast<CBackupStorageFolder*>(GetLocalStorage());
  // The name comes from the remote listing: one that would leave the local
  // folder ("..", an absolute name) is refused.
  const KString target = folder ? folder->GetLocalPath(archive.GetFileName()) : KString();
  if (target.IsEmpty()) {
    failure.Lines.Add(archive.GetFileName() + _T(": not a name below the local storage folder"));
    throw failure;
  }
  KString reason;
  if (!folder->MakeFolder(GetFileFolder(target), reason)) {
    failure.Lines.Add(reason);
    throw failure;
  }
  if (!GetRemoteStorage()->GetFile(archive.GetFileName(), target, failure.Lines)) throw failure;
}
