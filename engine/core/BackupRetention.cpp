#include "engine/core/BackupRetention.h"

#include <algorithm>

#include "engine/catalog/BackedFilesList.h"
#include "engine/base/BackupFileNames.h"
#include "engine/storages/BackupStorage.h"
#include "engine/catalog/ProcessLogger.h"
#include "engine/core/ReserveSet.h"

namespace {

constexpr int64_t kRetentionDay = 86400;

template <class... A>
KString RetentionText(const TCHAR* format, const A&... args) {
  KString text;
  text.Format(format, args...);
  return text;
}

}  // namespace

CBackupRetention::CRules CBackupRetention::CRules::Of(const CReserveSet& set) {
  CRules rules;
  rules.RegularPerFull = std::max(0, set.m_nScheduleNumber);
  // What was mailed cannot be taken back.
  if (set.m_nStorageType == CBackupStorageInfo::STORAGE_EMAIL) return rules;
  // A zip copy holds one copy of the files; "Keep a zip copy" keeps the
  // one before it as well, until the next is whole.
  rules.Versions = set.IsZipCopyStorage() ? (set.m_nZipCopyOption ? 2 : 1) : std::max(0, set.m_nVersionsToKeep);
  rules.Days = std::max(0, set.m_nDaysToKeep);
  rules.Minimum = std::max(0, set.m_nRetentionNumber);
  rules.KeepDeletedFiles = set.m_nRetentionFlag != 0;
  return rules;
}

std::vector<CBackupRetention::CSession> CBackupRetention::GetSessions(const CBackedFilesList& list) {
  // The list orders its backups by time, so a session's backups follow
  // each other.
  std::vector<CSession> sessions;
  for (int i = 0; i < list.GetBackupCount(); ++i) {
    const CBackedFilesList::CBackupEntry& backup = list.GetBackup(i);
    if (backup.SessionFolder.IsEmpty()) continue;
    if (sessions.empty() || sessions.back().Folder != backup.SessionFolder) {
      CSession session;
      session.Folder = backup.SessionFolder;
      session.FirstTime = backup.BackupTime;
      sessions.push_back(session);
    }
    // The later parts of a backup's archive are no backups of their own:
    // the session folder, and so each part, goes as a whole.
    if (backup.Part == 0) ++sessions.back().Backups;
    sessions.back().LastTime = backup.BackupTime;
  }
  if (sessions.empty()) return sessions;
  // A file is gone when its last version marks its deletion, or lies before
  // the newest session (whose full backup held every file the set had); its
  // last saved version's session holds the only copy left.
  const KString& newest = sessions.back().Folder;
  for (int i = 0; i < list.GetSize(); ++i) {
    const CBackedUpFileInfo* file = list.GetAt(i);
    const CBackedFileVersionInfo* last = file->GetLastVersionInfo();
    if (!last->m_bDeleted && list.GetBackupOf(*last).SessionFolder == newest) continue;
    const CBackedFileVersionInfo* saved = nullptr;
    for (const CBackedFileVersionInfo* version = file->GetFirstVersionInfo(); version; version = version->GetNext())
      if (!version->m_bDeleted) saved = version;
    if (!saved) continue;
    const KString& folder = list.GetBackupOf(*saved).SessionFolder;
    for (CSession& session : sessions)
      if (session.Folder == folder) session.HoldsDeletedFiles = true;
  }
  return sessions;
}

std::vector<size_t> CBackupRetention::SessionsToRemove(const std::vector<CSession>& sessions, const CRules& rules,
                                                       int64_t now) {
  std::vector<size_t> doomed;
  if (!rules.RemovesAnything() || sessions.size() < 2) return doomed;
  const int keepAtLeast = std::max(1, rules.Minimum);
  // In 64 bits: days beyond 24,855 would overflow 32.
  const int64_t oldest = now - static_cast<int64_t>(rules.Days) * kRetentionDay;
  int64_t newer = 0;  // backups in the sessions after the one looked at
  std::vector<bool> removed(sessions.size(), false);
  for (size_t i = sessions.size() - 1; i-- > 0;) {
    newer += sessions[i + 1].Backups;
    const bool tooMany = rules.Versions > 0 && newer >= rules.Versions;
    const bool tooOld = rules.Days > 0 && sessions[i].LastTime < oldest;
    removed[i] = (tooMany || tooOld) && newer >= keepAtLeast && !(rules.KeepDeletedFiles && sessions[i].HoldsDeletedFiles);
  }
  // A folder goes as a whole: where a clock set back put a later backup of
  // a folder after another session, that folder also holds a session that
  // stays, and it stays with it.
  for (size_t i = 0; i < sessions.size(); ++i) {
    bool alsoKept = false;
    for (size_t j = 0; j < sessions.size() && !alsoKept; ++j)
      alsoKept = !removed[j] && sessions[j].Folder == sessions[i].Folder;
    if (removed[i] && !alsoKept) doomed.push_back(i);
  }
  return doomed;
}

bool CBackupRetention::MustStartNewSession(const CSession& newest, const CRules& rules, int64_t now,
                                           KString& reason) {
  if (newest.Backups <= 0) return false;
  if (rules.Versions > 0 && newest.Backups >= rules.Versions) {
    reason = RetentionText(_T("The newest session holds %d backup(s), as many as the set keeps: this run begins a new ")
                       _T("session with a full backup, so that older sessions can be removed."),
                       newest.Backups);
    return true;
  }
  if (rules.Days > 0 && newest.FirstTime < now - static_cast<int64_t>(rules.Days) * kRetentionDay) {
    reason = RetentionText(_T("The newest session began more than %d day(s) ago, longer than the set keeps backups: ")
                       _T("this run begins a new session with a full backup, so that older sessions can be removed."),
                       rules.Days);
    return true;
  }
  if (rules.RegularPerFull > 0 && newest.Backups - 1 >= rules.RegularPerFull) {
    reason = RetentionText(_T("%d regular backup(s) followed the last full backup, as many as the set allows: this run ")
                       _T("is a full backup."),
                       newest.Backups - 1);
    return true;
  }
  return false;
}

int CBackupRetention::RemoveSessions(CBackupStorage& storage, const KString& setName,
                                     const std::vector<CSession>& sessions, CProcessLogger& log) {
  int removedCount = 0;
  for (const CSession& session : sessions) {
    KStringArray errors;
    KStringArray removed;
    bool complete = storage.BeginFileListing(1, setName + _T("/") + session.Folder) != 0;
    if (!complete) errors.Append(storage.GetListingErrors());
    std::vector<CDiskFileInfo> files;
    for (CDiskFileInfo info; complete && storage.GetNextFile(info);) files.push_back(info);
    // The catalogs first: a session cut off half way is never named by a
    // catalog, so nothing left over poses as a backup.
    std::stable_partition(files.begin(), files.end(),
                          [](const CDiskFileInfo& file) { return CBackupFileNames::IsCatalogFile(file.m_strName); });
    for (const CDiskFileInfo& file : files) {
      if (storage.DeleteFile(file.m_strName, errors))
        removed.Add(file.m_strName);
      else
        complete = false;
    }
    const KString what = RetentionText(_T("%s (%d backup(s))"), static_cast<const TCHAR*>(session.Folder), session.Backups);
    if (removed.GetSize())
      log.WriteStringsToLog(CProcessLogger::LOG_INFO,
                            KString(complete ? _T("Old session removed from the storage by the set's retention: ")
                                             : _T("Old session partly removed from the storage: ")) +
                                what,
                            _T(""), removed);
    if (!complete) {
      log.WriteStringsToLog(CProcessLogger::LOG_WARNING,
                            KString(_T("An old session could not be removed completely: ")) + what, _T(""), errors);
      continue;
    }
    ++removedCount;
  }
  return removedCount;
}
