/*
 * Tests archives by reading them, either a single one or all those that the newest restore point
 * depends on. The single-archive test compares the checksum file, settles the password, then reads
 * entry after entry; the restore-point test picks the backups from the catalogs, locates each
 * archive and runs the single test on it. A last pass follows the files stored as patches through
 * the same archives. The passes share member state: archives found missing in the first are not
 * asked for again in the second, and both add to one list of failed archives. A cancellation ends
 * the whole run at any stage.
 */
#include "engine/core/ArchiveFileTester.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/ArchiveChecksum.h"
#include "engine/keys/ArchiveKeyProtection.h"
#include "engine/core/DirInfo.h"
#include "engine/catalog/ProcessLogger.h"
#include "engine/base/ProcessObject.h"
#include "engine/archive/UnzFile.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/core/ArchiveLocator.h"
#include "engine/patch/PatchChain.h"
#include "engine/patch/PatchWorkFolder.h"

// Damage does not stop the test: a checksum mismatch or a bad entry is noted and reading goes on,
// so the log shows the full extent. Only an archive that cannot be opened, a password that cannot
// be had or a cancellation returns early.
int CArchiveFileTester::Do(const TCHAR* archive, int) {
  // Reset before anything can fail, because DoRestorePoint adds m_nEntriesRead to its total even
  // after a Do that returned early.
  m_nDamaged = 0;
  m_strLastPassword.Empty();
  m_nEntriesRead = 0;
  // The archive's own checksums cannot see a file swapped or cut short as a
  // whole; its checksum file can.
  KString error;
  m_nChecksum = CArchiveChecksum::Verify(archive, &error);
  if (m_pLogger && m_nChecksum == CArchiveChecksum::VERIFY_MISMATCH) m_pLogger->LogError(error);
  if (m_pLogger && m_nChecksum == CArchiveChecksum::VERIFY_CANNOT_CHECK)
    m_pLogger->LogWarning(KString(_T("The archive's checksum file could not be checked: ")) + error);
  if (m_pLogger && m_nChecksum == CArchiveChecksum::VERIFY_OK)
    m_pLogger->LogInfo(KString(_T("The archive matches its checksum file: ")) + archive);
  CUnzFile unz;
  if (!unz.Open(archive)) {
    if (m_pLogger) m_pLogger->LogError(unz.GetLastErrorText());
    return ARCHIVE_TEST_CANNOT_OPEN;
  }
  // Worked on as a copy, so that a key's password found for this archive does not replace the one
  // set for the others.
  KString password = m_strPassword;
  if (CArchiveKeyProtection::IsKeyProtected(archive)) {
    // Without a process there is no set to take the key from, and an empty set key is passed
    // instead.
    CDirInfo* set = m_pProcess ? m_pProcess->GetDirInfo() : nullptr;
    KString error;
    const int found = CArchiveKeyProtection::GetArchivePassword(set ? set->GetArchiveKey() : CArchiveKeyProtection::CSetKey(), m_Security, m_strPassword,
                                                                m_pProcess, archive, password, error);
    if (found != CArchiveKeyProtection::PASSWORD_READY) {
      if (m_pLogger) m_pLogger->LogError(error);
      // A password that was not given counts as a cancellation, which also ends a running
      // DoRestorePoint instead of going on to its next archive.
      return found == CArchiveKeyProtection::PASSWORD_NOT_GIVEN ? ARCHIVE_TEST_CANCELED : ARCHIVE_TEST_CANNOT_OPEN;
    }
  }
  if (!password.IsEmpty()) unz.SetPassword(password);
  m_strLastPassword = password;
  int64_t count = unz.GetEntryCount();
  for (int64_t i = 0; i < count; ++i) {
    if (m_pProcess && m_pProcess->IsProcessCanceled()) return ARCHIVE_TEST_CANCELED;
    CZipEntryInfo entry;
    // Counted as damaged but not as read: without its info, neither its name nor whether it is a
    // folder is known.
    if (!unz.GetEntryInfo(i, entry)) {
      ++m_nDamaged;
      continue;
    }
    if (m_pProcess) {
      m_pProcess->SendProcessMessage(PM_ACTION_FILE, const_cast<TCHAR*>(static_cast<const TCHAR*>(entry.Name)));
      // Sent before the entry is tested, so i is the number of entries already finished: the third
      // of 10 reports 2 of 10.
      CProgressPair progress{static_cast<uint64_t>(count), static_cast<uint64_t>(i)};
      m_pProcess->SendProcessMessage(PM_PROGRESS, &progress);
    }
    // Folders have entries of their own (their owners, modes and times):
    // the count is of the files.
    if (!entry.IsDirectory()) ++m_nEntriesRead;
    if (!unz.TestEntry(i)) {
      ++m_nDamaged;
      if (m_pLogger) m_pLogger->LogError(entry.Name + _T(": ") + unz.GetLastErrorText());
    }
  }
  if (m_pProcess) {
    // An archive with no entries reports 1 of 1, so the total is never zero.
    CProgressPair done{static_cast<uint64_t>(count ? count : 1), static_cast<uint64_t>(count ? count : 1)};
    m_pProcess->SendProcessMessage(PM_PROGRESS, &done);
  }
  // A checksum file that could not be checked only leaves its warning in the log; it does not fail
  // the test.
  return m_nDamaged || m_nChecksum == CArchiveChecksum::VERIFY_MISMATCH ? ARCHIVE_TEST_DAMAGED : 0;
}

// The start is found by walking back from the newest entry to a full backup, then back by its part
// number. With a full backup in two parts at indexes 3 and 4 and a later backup at 5, the walk
// stops at 4, and part 1 takes it back to 3.
int CArchiveFileTester::DoRestorePoint(CDirInfo& set, CArchiveLocator& locator) {
  m_nArchivesRead = 0;
  m_nFilesRead = 0;
  m_FailedArchives.RemoveAll();
  m_strNewestArchive.Empty();
  // The storage's catalogs, or the cache when the storage is out of reach.
  set.SyncCatalogsFromStorage(nullptr);
  CBackedFilesList list;
  KStringArray catalogErrors;
  set.CreateListOfBackedUpFiles(list, 0, &catalogErrors);
  if (m_pLogger && catalogErrors.GetSize())
    m_pLogger->WriteStringsToLog(CProcessLogger::LOG_WARNING, _T("Catalogs not read:"), _T(""), catalogErrors);
  // The list orders the backups by time: the newest full backup, and every
  // one after it (a regular backup that only recorded deletions wrote no
  // archive).
  int first = list.GetBackupCount() - 1;
  while (first > 0 && list.GetBackup(first).BackupType != CReserveSet::BACKUP_FULL) --first;
  // From the first part of that backup's archive, when it is in parts.
  if (first > 0) first -= list.GetBackup(first).Part;
  // The walk ends at index 0 whether or not that entry is a full backup, so the type is looked at
  // again here. An empty list leaves first at -1.
  if (first >= 0 && list.GetBackup(first).BackupType != CReserveSet::BACKUP_FULL && m_pLogger)
    m_pLogger->LogWarning(_T("No full backup is among the set's catalogs: the archives of every backup are tested."));
  std::vector<int> backups;
  for (int i = std::max(first, 0); i < list.GetBackupCount(); ++i)
    if (!list.GetBackup(i).ArchiveName.IsEmpty()) backups.push_back(i);
  // Also reached when the list is empty. A catalog that could not be read is the likelier cause,
  // so its error is preferred to the plain message.
  if (backups.empty()) {
    if (m_pLogger) m_pLogger->LogError(catalogErrors.GetSize() ? catalogErrors[0] : KString(_T("The set has no backup yet.")));
    return ARCHIVE_TEST_CANNOT_OPEN;
  }
  int result = 0;
  m_Unavailable.clear();
  // The newest backup's archive, its first part when it is in parts.
  const int newest = backups.back() - list.GetBackup(backups.back()).Part;
  for (const int i : backups) {
    const CBackedFilesList::CBackupEntry& backup = list.GetBackup(i);
    // A backup whose part could not be had is not restored whole: its
    // later parts are not asked for (a damaged catalog may claim thousands).
    if (m_Unavailable.count(i)) continue;
    KString error;
    const KString archive = locator.Locate(backup.SessionFolder, backup.ArchiveName, error);
    int tested = ARCHIVE_TEST_CANNOT_OPEN;
    if (archive.IsEmpty()) {
      if (m_pLogger) m_pLogger->LogError(error);
      if (m_pProcess && m_pProcess->IsProcessCanceled()) tested = ARCHIVE_TEST_CANCELED;
      // For part 1 of 4 at index 7, later is 2, and indexes 7, 8 and 9 are marked; the loop is
      // also held to the end of the list.
      const int later = backup.Parts - backup.Part - 1;
      for (int part = i; part <= i + later && part < list.GetBackupCount(); ++part) m_Unavailable.insert(part);
      if (later > 0 && m_pLogger) {
        KString line;
        line.Format(_T("The %d later part(s) of this backup's archive were not tested: a part before them cannot be had."),
                    later);
        m_pLogger->LogError(line);
      }
    } else {
      if (m_pLogger) m_pLogger->LogInfo(KString(_T("Testing the archive ")) + backup.ArchiveName);
      tested = Do(archive, 0);
      ++m_nArchivesRead;
      m_nFilesRead += m_nEntriesRead;
      if (i == newest) m_strNewestArchive = archive;
    }
    // Leaves before the patch chains and the summary; the counts gathered so far stay readable.
    if (tested == ARCHIVE_TEST_CANCELED) return tested;
    if (tested != 0) {
      m_FailedArchives.Add(backup.ArchiveName);
      // The first failure decides the result; later ones only join the list of names.
      if (!result) result = tested;
    }
  }
  // Has to follow the loop above, which fills m_Unavailable, and precede the summary, since it may
  // add to m_FailedArchives.
  const int chains = CheckPatchChains(set, list, locator);
  if (chains == ARCHIVE_TEST_CANCELED) return chains;
  if (chains && !result) result = chains;
  if (m_pLogger) {
    KString summary;
    summary.Format(_T("Archives read: %d of %d, with %I64d file(s) in all."), m_nArchivesRead,
                   static_cast<int>(backups.size()), m_nFilesRead);
    m_pLogger->LogInfo(summary);
    if (m_FailedArchives.GetSize())
      m_pLogger->WriteStringsToLog(CProcessLogger::LOG_ERROR, _T("Archives that failed the test:"), _T(""),
                                   m_FailedArchives);
  }
  return result;
}

// Looks only at the last version of each file, and only when that is a patch and not a deletion.
// Archives are opened on demand through archiveOf.
int CArchiveFileTester::CheckPatchChains(CDirInfo& set, const CBackedFilesList& list, CArchiveLocator& locator) {
  // Each archive once, opened as the test opened it.
  std::map<uint32_t, CPatchChain::CArchive> archives;
  // Failures are kept as well as successes, so an archive that many chains need is located, and
  // its password requested, once. The returned pointers stay valid while others are added, as a
  // std::map does not move its elements.
  auto archiveOf = [&](uint32_t index) -> const CPatchChain::CArchive* {
    auto found = archives.find(index);
    if (found != archives.end()) return &found->second;
    CPatchChain::CArchive& opened = archives[index];
    const CBackedFilesList::CBackupEntry& backup = list.GetBackup(static_cast<int>(index));
    // Not asked for again: the test found it, or a part before it, missing.
    if (m_Unavailable.count(static_cast<int>(index))) {
      opened.Error = KString(_T("The archive cannot be had: ")) + backup.ArchiveName;
      return &opened;
    }
    opened.Path = locator.Locate(backup.SessionFolder, backup.ArchiveName, opened.Error);
    if (opened.Path.IsEmpty()) return &opened;
    KString error;
    const int found2 = CArchiveKeyProtection::GetArchivePassword(set.GetArchiveKey(), m_Security, m_strPassword,
                                                                 m_pProcess, opened.Path, opened.Password, error);
    if (found2 != CArchiveKeyProtection::PASSWORD_READY) {
      opened.Error = error;
      // An empty path with Error set marks the archive as unusable, just as when it could not be
      // located.
      opened.Path.Empty();
    }
    return &opened;
  };
  // Made at the first patched file; it goes with what it holds however the
  // test ends.
  std::unique_ptr<CPatchWorkFolder> work;
  KStringArray broken;
  int checked = 0;
  for (int i = 0; i < list.GetSize(); ++i) {
    const CBackedUpFileInfo* file = list.GetAt(i);
    const CBackedFileVersionInfo* version = file->GetLastVersionInfo();
    if (version->m_bDeleted || !version->m_bPatch) continue;
    if (m_pProcess && m_pProcess->IsProcessCanceled()) return ARCHIVE_TEST_CANCELED;
    if (!work) {
      work = std::make_unique<CPatchWorkFolder>();
      if (work->Path().empty()) {
        if (m_pLogger) m_pLogger->LogError(_T("No work folder to check the patched files' chains in."));
        return ARCHIVE_TEST_CANNOT_OPEN;
      }
    }
    KString error;
    ++checked;
    if (CPatchChain::Check(list, file->GetFileName(), *file, *version, archiveOf, work->Path(), error)) continue;
    broken.Add(file->GetFileName() + _T(": ") + error);
    // The archive of the version that cannot be made fails the test.
    const KString& archive = list.GetBackupOf(*version).ArchiveName;
    bool named = false;
    // The archive may already be listed, from its own test or from another broken file in it; it
    // is named once however many of its files fail.
    for (int k = 0; k < m_FailedArchives.GetSize() && !named; ++k) named = m_FailedArchives[k] == archive;
    if (!named) m_FailedArchives.Add(archive);
  }
  if (m_pLogger && checked) {
    KString line;
    line.Format(_T("Files stored as patches whose chains were followed: %d."), checked);
    m_pLogger->LogInfo(line);
  }
  if (broken.GetSize() == 0) return 0;
  if (m_pLogger) m_pLogger->WriteStringsToLog(CProcessLogger::LOG_ERROR, _T("Files whose patches cannot be followed back to a whole version:"), _T(""), broken);
  return ARCHIVE_TEST_DAMAGED;
}
