#include "engine/restore/RestoreInfo.h"

#include <set>

#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackedUpFileInfo.h"

void CRestoreInfo::AddLatestVersionToRestoreList(const CBackedUpFileInfo* file, void* /*reserved*/) {
  if (file) m_RestoreList.push_back(file->GetFileName());
}

CRestoreInfo::CChoiceAtPoint CRestoreInfo::ExamineChoice(const CBackedFilesList& list) const {
  CChoiceAtPoint choice;
  // The backup the point stands for: the newest at or before it.
  std::set<int64_t> older;
  for (int i = 0; i < list.GetBackupCount(); ++i) {
    const int64_t time = list.GetBackup(i).BackupTime;
    if (RestorePoint > 0 && time > RestorePoint) continue;
    if (time > choice.PointBackup) choice.PointBackup = time;
  }
  for (int i = 0; i < list.GetBackupCount(); ++i)
    if (list.GetBackup(i).BackupTime < choice.PointBackup) older.insert(list.GetBackup(i).BackupTime);
  std::vector<const CBackedUpFileInfo*> missing;
  for (const KString& name : m_RestoreList) {
    const CBackedUpFileInfo* file = list.Find(name);
    if (!file || name.IsEmpty() || name[name.GetLength() - 1] == '/') continue;
    ++choice.Files;
    if (file->GetVersionAt(RestorePoint)) {
      ++choice.AtPoint;
      continue;
    }
    // Not there at the point: held by some backup before it.
    for (const CBackedFileVersionInfo* version = file->GetFirstVersionInfo(); version; version = version->GetNext()) {
      if (version->m_nBackupTime >= choice.PointBackup) break;
      if (!version->m_bDeleted) {
        missing.push_back(file);
        break;
      }
    }
  }
  choice.InOlder = static_cast<int>(missing.size());
  // The newest older backup that holds the most of them; all of them, most
  // often, in the backup just before the one that found them gone.
  int best = 0;
  for (auto it = older.rbegin(); it != older.rend() && best < choice.InOlder; ++it) {
    int held = 0;
    for (const CBackedUpFileInfo* file : missing) held += file->GetVersionAt(*it) != nullptr;
    if (held > best) {
      best = held;
      choice.NewestHolding = *it;
    }
  }
  return choice;
}
