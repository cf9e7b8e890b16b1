/*
 * Gathers the changed paths of a watched set and stores the tool's settings as KEY=value lines.
 * After Start, Poll adds notices to m_Changed; TakeChanges empties it for a backup, BackupChanges
 * runs that backup, and ReturnChanges puts the paths back if it failed. m_bCompareAll replaces the
 * path list whenever the list cannot be complete.
 */
#include "engine/cdp/FileMonitoringBackupAPI.h"

#include <fstream>
#include <memory>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "util/NativeText.h"
#include "util/SafeFileWriter.h"


namespace {


// Takes plain digits only, so "-5" and " 60" fail and leave `value` as it was. Nine digits give at
// most 999999999, which fits an int without overflow.
bool ReadInt(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  int result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  value = result;
  return true;
}

// A line break would end the value early and make the rest a key.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

}  // namespace

// Keys that are absent or have a malformed number keep their current values, and a missing file
// changes nothing. Only the first '=' separates, so "SET=a=b" names the set "a=b".
BOOL CFileMonitoringBackupAPI::CBackupConfiguration::Load(const TCHAR* file) {
  std::ifstream in(NativeText(file), std::ios::binary);
  if (!in) return FALSE;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    int number = 0;
    if (key == "SET") m_strSetName = FromNativeText(value);
    else if (key == "INTERVAL" && ReadInt(value, number)) m_nInterval = number > 0 ? number : DEFAULT_INTERVAL;
    else if (key == "OPTION" && ReadInt(value, number)) m_nOption = number;
    else if (key == "REMOTE" && ReadInt(value, number)) m_bRemoteStorage = number ? 1 : 0;
  }
  return TRUE;
}

BOOL CFileMonitoringBackupAPI::CBackupConfiguration::Save(const TCHAR* file) const {
  const std::string text = "SET=" + OneLine(NativeText(m_strSetName)) + "\nINTERVAL=" + std::to_string(m_nInterval) +
                           "\nOPTION=" + std::to_string(m_nOption) + "\nREMOTE=" + std::to_string(m_bRemoteStorage) +
                           "\n";
  CSafeFileWriter writer;
  // The chain stops at the first failure, so Commit is reached only after the whole text was
  // written.
  return writer.Open(file) && writer.Write(text.data(), text.size()) && writer.Commit();
}

// The caller owns the returned set and releases it with CDirInfoDatabase::Delete; those passed
// over are deleted here. The first match wins.
CDirInfo* CFileMonitoringBackupAPI::CBackupConfiguration::GetBackupSet(CDirInfoDatabase& db) const {
  if (m_strSetName.IsEmpty()) return nullptr;
  db.Reset();
  while (CDirInfo* set = db.GetNext()) {
    if (set->IsThisBackupSet(m_strSetName)) return set;
    CDirInfoDatabase::Delete(set);
  }
  return nullptr;
}

int CFileMonitoringBackupAPI::Start(const CDirInfo& set) {
  Stop();
  // The filter outlives this call, while the caller may delete `set` right afterwards, so it works
  // on copies of both lists.
  auto include = std::make_shared<CFileFilterList>(set.m_IncludeList);
  auto exclude = std::make_shared<CFileFilterList>(set.m_ExcludeList);
  m_Watcher.SetFilter([include, exclude](const std::string& folder) {
    const KString path = FromNativeText(folder + "/");
    return include->IsFolderToScan(path) && !exclude->Matches(path);
  });
  int watched = 0;
  for (int i = 0; i < set.m_IncludeList.GetSize(); ++i) {
    const CIncludeFileFilterItem* item = set.m_IncludeList.GetItem(i);
    if (item->IsRegistryPath()) continue;
    std::string path = NativeText(item->GetPath());
    if (!item->IsFolder()) {
      // A single file: its folder's notices, the others filtered out later.
      const size_t slash = path.rfind('/');
      if (slash == std::string::npos) continue;
      // "/home/a/x.txt" gives "/home/a". For "/x.txt" the slash is at 0 and the cut would leave an
      // empty path, hence the explicit "/".
      path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    // The folder of a single file is watched without its subfolders, as nothing below it belongs
    // to that item.
    if (m_Watcher.AddFolder(path, item->IsFolder() && item->IsRecursive())) ++watched;
  }
  if (!watched) m_Watcher.Stop();
  // What changed while nobody watched is found by one whole comparison.
  else m_bCompareAll = TRUE;
  return watched;
}

void CFileMonitoringBackupAPI::Stop() {
  m_Watcher.Stop();
  m_Changed.clear();
  m_bCompareAll = FALSE;
}

void CFileMonitoringBackupAPI::Poll() {
  if (m_Watcher.ReadEvents(m_Changed) == CFolderWatcher::EVENTS_LOST) {
    // Which paths changed is not known any more: the whole set is compared.
    m_Changed.clear();
    m_bCompareAll = TRUE;
  }
}

// With `compareAll` set, `paths` stays empty. The monitor's own record is cleared either way, so
// notices read during the backup count towards the next one.
void CFileMonitoringBackupAPI::TakeChanges(KStringArray& paths, BOOL& compareAll) {
  paths.RemoveAll();
  // Unwatched folders change unseen: only a whole comparison finds that.
  compareAll = m_bCompareAll || !m_Watcher.IsComplete();
  if (!compareAll)
    for (const std::string& path : m_Changed) paths.Add(FromNativeText(path));
  m_Changed.clear();
  m_bCompareAll = FALSE;
}

void CFileMonitoringBackupAPI::ReturnChanges(const KStringArray& paths, BOOL compareAll) {
  // Only ever raised here: Poll may have set it during the backup, and a false `compareAll` must
  // not cancel that. The paths likewise join those gathered meanwhile.
  if (compareAll) m_bCompareAll = TRUE;
  for (int i = 0; i < paths.GetSize(); ++i) m_Changed.insert(NativeText(paths[i]));
}

// Called on the worker thread, it uses only its arguments and none of the monitor's state, which
// the ticking thread keeps changing.
int CFileMonitoringBackupAPI::BackupChanges(CDirInfo& set, const KStringArray& paths, BOOL compareAll,
                                            IProcessMessageController* controller) {
  if (compareAll) return set.RunBackup(CReserveSet::BACKUP_REGULAR, controller, 0);
  return set.RunBackupOfFiles(paths, controller, 0);
}
