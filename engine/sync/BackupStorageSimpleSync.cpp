/*
 * Finds the files that one of two storages lacks, or holds in another size, and copies them
 * across. A scan thread opens and lists both sides, loads this computer's sets and settles each
 * pair of unequal size into m_Differences; Compare then works through those results on the
 * caller's thread and starts the copies. The results carry no lock: only the two atomic flags pass
 * between the threads, so a caller waits until IsScanStarted is 0 before it compares or asks for
 * differences. Compare and the copying methods take two non-null processors as the sign that both
 * sides were read.
 */
#include "engine/sync/BackupStorageSimpleSync.h"

#include <algorithm>
#include <map>
#include <string_view>

#include <stdlib.h>
#include <unistd.h>

#include "engine/archive/ArchiveChecksum.h"
#include "engine/archive/UnzFile.h"
#include "engine/base/BackupFileNames.h"
#include "engine/core/ArchiveFileTester.h"
#include "engine/keys/ArchiveKeyProtection.h"
#include "engine/rescue/BackupRestoreConfiguration.h"
#include "engine/storages/BackupStorageFolder.h"
#include "engine/storages/BackupStorageFtp.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/online/BackupStorageOnline.h"
#include "engine/core/DirInfoDatabase.h"
#include "util/PathUtil.h"
#include "platform/win32/FileSystem.h"
#include "util/NativeText.h"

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
    // The views are built with explicit lengths and compared by code unit, independent of the
    // locale, so the order is strict and the same on every run.
    return std::basic_string_view<TCHAR>(a, a.GetLength()) < std::basic_string_view<TCHAR>(b, b.GetLength());
  }
};
using CSyncArchives = std::map<KString, CArchive*, CSyncNameOrder>;

// The archives of a set by name.
CSyncArchives SyncArchivesByName(CSetInfo* set) {
  CSyncArchives archives;
  // A set that only one side holds reaches this as null; the empty map lets callers treat its
  // files as missing there without a case of their own.
  if (!set) return archives;
  // The map borrows the archive pointers from the set's list, so it must not outlive the storage
  // information. If a name occurs twice, emplace keeps the first.
  for (auto* node = set->m_Archives.GetHeadNode(); node; node = node->pNext)
    archives.emplace(node->pItem->m_strFileName, node->pItem);
  return archives;
}

// The archives of a set first, then its information files (catalogs and
// the like), each part in name order.
std::vector<std::pair<KString, CArchive*>> SyncSendingOrder(const CSyncArchives& archives) {
  std::vector<std::pair<KString, CArchive*>> order;
  // Pass 0 takes the archives, pass 1 the information files; the map supplies the name order
  // within each. From docs_1.ovcat, docs_1.zip and docs_2.zip comes docs_1.zip, docs_2.zip,
  // docs_1.ovcat. The "!= FALSE" turns any nonzero BOOL into true before the two conditions are
  // compared.
  for (int information = 0; information < 2; ++information)
    for (const auto& [file, archive] : archives)
      if ((CBackupFileNames::IsBackupInformationFile(file) != FALSE) == (information == 1))
        order.emplace_back(file, archive);
  return order;
}

// The line break marks where the set name ends, so all keys of one set stand together in the map.
// GetSetDifferences depends on this form when it searches by prefix.
std::basic_string<TCHAR> SyncDifferenceKey(const KString& set, const KString& file) {
  return std::basic_string<TCHAR>(set, set.GetLength()) + TCHAR('\n') + std::basic_string<TCHAR>(file, file.GetLength());
}

KString SyncSize(uint64_t size) {
  KString text;
  text.Format(_T("%llu"), static_cast<unsigned long long>(size));
  return text;
}

// A private folder of its own for the remote copies the scan tests,
// removed with what it holds.
class CSyncScratch {
 public:
  CSyncScratch() {
    TCHAR base[MAX_PATH] = {};
    GetTempPath(MAX_PATH, base);
    // mkdtemp replaces the six X characters in place and creates the folder for this user alone.
    // If it fails, m_strFolder stays empty, and File() and the destructor take that as "no
    // folder".
    std::string pattern = NativeText(KString(base)) + "ovsync-XXXXXX";
    if (mkdtemp(pattern.data())) m_strFolder = pattern;
  }
  ~CSyncScratch() {
    if (m_strFolder.empty()) return;
    // The file goes first because rmdir removes only an empty folder. One fixed file name is
    // enough, as the copies are tested one after the other.
    unlink(File().c_str());
    rmdir(m_strFolder.c_str());
  }
  // A second object with the same path would remove the folder while the first still uses it.
  CSyncScratch(const CSyncScratch&) = delete;
  CSyncScratch& operator=(const CSyncScratch&) = delete;
  // Where the copy goes ("" when the folder could not be made).
  std::string File() const { return m_strFolder.empty() ? std::string() : m_strFolder + "/remote-copy"; }

 private:
  std::string m_strFolder;
};

// ---- Repair information ----------------------------------------------------
// The configuration's repair information goes with the archives to the
// remote storage, so that a computer that lost its configuration finds it
// where its backups are. The storage keeps one copy under its fixed name.
bool WriteRepairInformationForSync(CBackupStorage& local, CBackupStorage& remote, int maxHistory, KStringArray& errors) {
  (void)local;
  (void)maxHistory;
  // Turns the exception into lines for the caller's list. This function stands outside the class,
  // so the name called here is the free function and not the member SaveRepairInformation, which
  // calls back into this one.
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
  // The flag is set before the join, so that the scan breaks off instead of running to its end.
  // The set objects are freed only after the join, because the scan thread uses them.
  m_bCancelled = true;
  if (m_Thread.joinable()) m_Thread.join();
  FreeSetObjects();
}

void CBackupStorageSimpleSync::StartScan() {
  // A thread that has finished but was not joined is still joinable, and assigning to a joinable
  // std::thread ends the program; so this join is needed after a completed scan too.
  if (m_Thread.joinable()) {
    m_bCancelled = true;
    m_Thread.join();
  }
  // Cleared only after the join: any earlier, and the old scan would miss its cancellation and
  // carry on.
  m_bCancelled = false;
  m_bScanOK = false;
  m_ScanErrors.RemoveAll();
  // Set before the thread exists, so that a caller who polls IsScanStarted at once does not take
  // the scan for finished.
  m_bScanning = true;
  m_Thread = std::thread([this] {
    Scan();
    // Must stay the last step. A reader that sees this false also sees the result and the errors
    // written before it.
    m_bScanning = false;
  });
}

void CBackupStorageSimpleSync::GetScanErrors(KStringArray& lines) const {
  // The scan thread may be adding lines at this moment, so a running scan yields none.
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
  // The flag is checked as well as the result, because ReadSide also returns true for a listing
  // that a cancel cut short. A local side that fails ends the scan before the remote one is
  // contacted.
  if (!ReadSide(m_Local, m_pLocal, m_LocalInfo, _T("local")) || m_bCancelled) return;
  if (!ReadSide(m_Remote, m_pRemote, m_RemoteInfo, _T("remote")) || m_bCancelled) return;
  // The set objects are loaded before the differences are settled, since the archive test takes
  // the set's password from them.
  LoadSetObjects();
  SettleDifferences();
  m_bScanOK = !m_bCancelled;
}

int CBackupStorageSimpleSync::TestArchiveCopy(const KString& path, CDirInfo* setObject, KString& reason) {
  {
    // The reader lives in a block of its own, so it is gone before the tests below open the same
    // path.
    CUnzFile unz;
    if (!unz.Open(path)) {
      reason = unz.GetLastErrorText();
      return ARCHIVE_TEST_CANNOT_OPEN;
    }
  }
  // An archive enciphered for a key is read only by a run that can ask for
  // the key's password: its structure and checksum file are the test here.
  if (CArchiveKeyProtection::IsKeyProtected(path)) {
    KString error;
    // Only a mismatch counts as damage here; every other result of Verify passes, and the file is
    // then accepted on having opened.
    if (CArchiveChecksum::Verify(path, &error) == CArchiveChecksum::VERIFY_MISMATCH) {
      reason = error;
      return ARCHIVE_TEST_DAMAGED;
    }
    return 0;
  }
  CArchiveFileTester tester(nullptr);
  if (setObject) tester.SetPassword(setObject->m_strPassword);
  const int result = tester.Do(path, 0);
  // A damaged result with a count of 0 is reported as 1, so the text never speaks of 0 damaged
  // entries.
  if (result == ARCHIVE_TEST_DAMAGED)
    reason.Format(_T("%d entries are damaged"), tester.GetDamagedCount() ? tester.GetDamagedCount() : 1);
  else if (result != 0)
    reason = _T("it cannot be opened");
  return result;
}

// Only names that both sides hold can differ, so walking the local sets is enough. Size is the
// sole criterion: two files of equal size are taken as the same, whatever their bytes.
void CBackupStorageSimpleSync::SettleDifferences() {
  m_Differences.clear();
  CSyncScratch scratch;
  for (auto* node = m_LocalInfo.m_Sets.GetHeadNode(); node && !m_bCancelled; node = node->pNext) {
    CSetInfo* localSet = node->pItem;
    const CSyncArchives remote = SyncArchivesByName(m_RemoteInfo.GetSet(localSet->m_strName));
    CDirInfo* setObject = FindSetObject(localSet->m_strName);
    for (const auto& [file, archive] : SyncArchivesByName(localSet)) {
      if (m_bCancelled) return;
      const auto other = remote.find(file);
      if (other == remote.end() || other->second->m_nSize == archive->m_nSize) continue;
      // The new entry starts as DIFF_KEEP_BOTH, so each way out below that sets no other verdict
      // leaves both copies alone.
      CDifference& difference = m_Differences[SyncDifferenceKey(localSet->m_strName, file)];
      const KString sizes = _T(" (local ") + SyncSize(archive->m_nSize) + _T(" bytes, remote ") +
                            SyncSize(other->second->m_nSize) + _T(" bytes)");
      if (CBackupFileNames::IsBackupInformationFile(file)) {
        difference.Reason = file + _T(": the two copies differ") + sizes + _T("; it is no archive that can be tested.");
        continue;
      }
      KString localReason, remoteReason;
      const bool localPasses = TestArchiveCopy(m_Local.GetLocalStorageRoot() + file, setObject, localReason) == 0;
      KStringArray errors;
      const KString copy = FromNativeText(scratch.File());
      bool remotePasses = false;
      if (copy.IsEmpty() || !GetRemoteStorage()->GetFile(file, copy, errors)) {
        remoteReason = errors.GetSize() ? errors[0] : KString(_T("it cannot be fetched"));
      } else {
        remotePasses = TestArchiveCopy(copy, setObject, remoteReason) == 0;
      }
      // The next pair is fetched to this same path, so the copy is removed as soon as it has been
      // tested.
      unlink(scratch.File().c_str());
      // This check must come before the verdict: a cancelled fetch fails like a bad copy and would
      // otherwise condemn the remote file.
      if (m_bCancelled) return;
      if (localPasses && !remotePasses) {
        difference.What = DIFF_REPLACE_REMOTE;
        difference.Reason = file + _T(": the remote copy fails the archive test (") + remoteReason +
                            _T("); the local one replaces it") + sizes + _T(".");
      } else if (remotePasses && !localPasses) {
        difference.What = DIFF_REPLACE_LOCAL;
        difference.Reason = file + _T(": the local copy fails the archive test (") + localReason +
                            _T("); the remote one replaces it") + sizes + _T(".");
      } else if (localPasses) {
        difference.Reason = file + _T(": both copies pass the archive test") + sizes + _T("; both were kept.");
      } else {
        difference.Reason = file + _T(": neither copy passes the archive test") + sizes + _T(" (local: ") +
                            localReason + _T("; remote: ") + remoteReason + _T("); both were kept.");
      }
    }
  }
}

const CBackupStorageSimpleSync::CDifference* CBackupStorageSimpleSync::FindDifference(const KString& set,
                                                                                      const KString& file) const {
  // The pointer leads into m_Differences and holds until the next scan clears the map.
  const auto found = m_Differences.find(SyncDifferenceKey(set, file));
  return found == m_Differences.end() ? nullptr : &found->second;
}

KString CBackupStorageSimpleSync::GetDifferenceReason(const CSetInfo& set, const KString& file) const {
  const CDifference* difference = FindDifference(set.m_strName, file);
  return difference ? difference->Reason : KString();
}

void CBackupStorageSimpleSync::GetSetDifferences(const CSetInfo& set, KStringArray& lines) const {
  // An empty file name gives the bare prefix, such as "docs" and a line break. lower_bound finds
  // the first key of that set, and the walk ends at the first key with another beginning; a set
  // "docs2" cannot match, as its name goes on where the break is expected.
  const std::basic_string<TCHAR> prefix = SyncDifferenceKey(set.m_strName, KString());
  for (auto it = m_Differences.lower_bound(prefix); it != m_Differences.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    if (it->second.What == DIFF_KEEP_BOTH) lines.Add(it->second.Reason);
}

bool CBackupStorageSimpleSync::ReadSide(const CBackupStorageInfo& info,
                                        std::unique_ptr<CBackupStorageProcessor>& processor, CStorageInfo& found,
                                        const TCHAR* which) {
  KStringArray reasons;
  // Creating, opening and listing add to one list of reasons, so the final message shows whatever
  // was gathered up to the failure.
  std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(info, reasons);
  if (storage) {
    // A cancel stops a transfer under way too; what it leaves is never
    // taken for a whole archive (see the header).
    auto stop = [this] { return m_bCancelled.load(); };
    // The stop test is installed before Open, so that a cancel can also end a connection attempt
    // that gets no answer.
    if (auto* online = dynamic_cast<CBackupStorageOnline*>(storage.get())) online->SetStopTest(stop);
    else if (auto* ftp = dynamic_cast<CBackupStorageFtp*>(storage.get())) ftp->SetStopTest(stop);
    if (!storage->Open(reasons)) storage.reset();
  }
  if (storage) {
    processor = std::make_unique<CBackupStorageProcessor>(std::move(storage), this);
    try {
      processor->ReadStorageInfo(found);
      const KStringArray& listing = processor->GetStorage()->GetListingErrors();
      // A listing with errors may be incomplete, and files absent from it would look missing and
      // be copied again; so the side counts as unread. After a cancel the true is harmless, since
      // Scan checks the flag itself.
      if (listing.GetSize() == 0 || m_bCancelled) return true;
      reasons.Append(listing);
    } catch (const CBackupStorageProcessor::Exception& failure) {
      reasons.Append(failure.Lines);
      reasons.Append(processor->GetStorage()->GetListingErrors());
    }
    // Leaves the pointer null for a side that could not be read, which is what Compare and
    // CheckScanned look for.
    processor.reset();
  }
  // A cancel is no failure of the storage, so no error lines are left behind.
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
  // Without a completed read of both sides this returns quietly, unlike ToRemote and ToLocal,
  // which throw.
  if (!m_pLocal || !m_pRemote) return;
  CBackupStorageProcessor::Exception failure;
  if (!WriteRepairInformationForSync(*GetLocalStorage(), *GetRemoteStorage(), GetMaxRepairHistoryCount(), failure.Lines))
    throw failure;
}

void CBackupStorageSimpleSync::LoadSetObjects() {
  CDirInfoDatabase sets(0);
  // The objects stay in m_SetObjects until FreeSetObjects hands them back to
  // CDirInfoDatabase::Delete, so pointers from FindSetObject end with the next scan or the
  // destructor.
  for (CDirInfo* set = sets.GetNext(); set; set = sets.GetNext()) m_SetObjects.push_back(set);
}

void CBackupStorageSimpleSync::FreeSetObjects() {
  for (CDirInfo*& set : m_SetObjects) CDirInfoDatabase::Delete(set);
  m_SetObjects.clear();
}

CDirInfo* CBackupStorageSimpleSync::FindSetObject(const KString& storageName) const {
  // The first match wins. Null is an ordinary answer: the storage may hold sets that this computer
  // does not know.
  for (CDirInfo* set : m_SetObjects)
    if (set->GetStorageSetName() == storageName) return set;
  return nullptr;
}

void CBackupStorageSimpleSync::Compare() {
  if (!m_pLocal || !m_pRemote) return;
  // operator[] creates a missing pair with two null pointers, so a set on one side only keeps null
  // for the other.
  std::map<KString, std::pair<CSetInfo*, CSetInfo*>, CSyncNameOrder> sets;
  for (auto* node = m_LocalInfo.m_Sets.GetHeadNode(); node; node = node->pNext)
    sets[node->pItem->m_strName].first = node->pItem;
  for (auto* node = m_RemoteInfo.m_Sets.GetHeadNode(); node; node = node->pNext)
    sets[node->pItem->m_strName].second = node->pItem;
  // Each direction is open unless the mode names the opposite one: SYNC_BOTH opens both, while
  // SYNC_TO_REMOTE_ONLY leaves toRemote true and toLocal false.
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
    // Archives first, then the information files that name them.
    for (const auto& [file, archive] : SyncSendingOrder(local)) {
      const auto other = remote.find(file);
      if (other != remote.end()) {
        if (other->second->m_nSize == archive->m_nSize) continue;
        const CDifference* difference = FindDifference(name, file);
        // Without a verdict from the scan, unequal files are kept on both sides and reported.
        const EDifference what = difference ? difference->What : DIFF_KEEP_BOTH;
        if (what == DIFF_KEEP_BOTH) differs = true;
        if (m_bCancelled) return;
        if (what == DIFF_REPLACE_REMOTE && toRemote && !running) ToRemote(*pair.first, *archive, setObject);
        if (what == DIFF_REPLACE_LOCAL && toLocal && !running) ToLocal(*pair.second, *other->second, setObject);
        continue;
      }
      if (!toRemote || running) continue;
      if (m_bCancelled) return;
      ToRemote(*pair.first, *archive, setObject);
    }
    // What remains are files missing locally; pairs were dealt with above. The running flag is not
    // consulted here, because these files are not ones the set is writing in its local folder.
    for (const auto& [file, archive] : SyncSendingOrder(remote)) {
      if (local.count(file) || !toLocal) continue;
      if (m_bCancelled) return;
      ToLocal(*pair.second, *archive, setObject);
    }
    // Reached once per set after its copies, and not at all when a cancel or an exception ends the
    // walk. A pair that differs needs a local file, so the local set is the one passed.
    if (differs) ShowSetMessage(pair.first ? *pair.first : *pair.second);
  }
}

void CBackupStorageSimpleSync::CheckScanned() const {
  // The copying methods can be called without Compare, so they need this check before they use the
  // storage pointers.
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
  // Archive names are relative to the storage root, as in "docs/docs_s1/docs_1.zip", so one name
  // gives both the local source and the remote target.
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
  // An empty target stands for a refused name and also for a local storage that is no folder; past
  // this point folder is therefore not null.
  if (target.IsEmpty()) {
    failure.Lines.Add(archive.GetFileName() + _T(": not a name below the local storage folder"));
    throw failure;
  }
  KString reason;
  // A set that exists only remotely has no local folder yet, so the parent is made before the
  // transfer.
  if (!folder->MakeFolder(GetFileFolder(target), reason)) {
    failure.Lines.Add(reason);
    throw failure;
  }
  if (!GetRemoteStorage()->GetFile(archive.GetFileName(), target, failure.Lines)) throw failure;
}
