#include "engine/core/DirInfo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackupCatalog.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/BackupExternalCommands.h"
#include "engine/base/QuickStringSearcher.h"
#include "engine/archive/ZipFile.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/catalog/LogSessionInformation.h"
#include "engine/base/PrivateFiles.h"
#include "engine/catalog/ProcessLogger.h"
#include "engine/restore/RestoreArchiveExecutor.h"
#include "engine/patch/PatchModeFiles.h"
#include "engine/patch/PatchWorkFolder.h"
#include "engine/restore/RestoredFolderTimes.h"
#include "util/DynamicMemoryBlock.h"
#include "engine/base/BackupFileNames.h"

#include "engine/archive/ArchiveChecksum.h"
#include "engine/keys/ArchiveKeyProtection.h"
#include "engine/core/ArchiveLocator.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/storages/BackupStorage.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/SendQueueDatabase.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveState.h"
#include "engine/archive/UnzFile.h"
#include "engine/registry/WinRegistryBackup.h"
#include "util/FileAPI.h"
#include "util/KDateUtil.h"
#include "util/NativeText.h"
#include "util/TempFileName.h"

CDirInfo::CDirInfo() : CReserveProcess(this) {}

CDirInfo::CDirInfo(const KStringArray& fields) : CReserveProcess(this) { FromFields(fields); }

CDirInfo::~CDirInfo() = default;

int CDirInfo::Save() { return CDirInfoDatabase::StoreSet(CReserveState::GetSetsFile(), *this); }

BOOL CDirInfo::DeleteFromDiskDatabase() { return CDirInfoDatabase::RemoveSet(CReserveState::GetSetsFile(), *this); }

BOOL CDirInfo::Import(const TCHAR* path, KString* error) {
  std::vector<KStringArray> sets;
  KStringArray skipped;
  KString why;
  const CReserveSet empty;
  if (!CDirInfoDatabase::ReadSets(path, sets, nullptr, &why, &skipped) || sets.empty()) {
    CReserveSet::operator=(empty);
    if (error) {
      if (!why.IsEmpty()) *error = why;
      else if (skipped.GetSize()) *error = KString(path) + _T(": ") + skipped[0];
      else error->Format(_T("%s holds no backup set."), path);
    }
    return FALSE;
  }
  FromFields(sets.front());
  // A template makes a new set; it must not take over the identity of the
  // set it was written from, nor its name: the name is the folder of the
  // set's backups on the storage, and a set made from a template and then
  // renamed would otherwise write into the template's (or its first set's)
  // folder.
  m_strId.Empty();
  m_strName.Empty();
  if (error) error->Empty();
  return TRUE;
}

KString CDirInfo::GetProcessLockName() const {
  return CReserveState::GetSetsFile() + _T("\n") + (m_strId.IsEmpty() ? m_strName : m_strId);
}

// --- Catalogs and reading back ---

namespace {

// The list's entry of the newest backup's archive (its last part, when it
// is in parts); -1 when no backup wrote one.
int NewestArchiveEntry(const CBackedFilesList& list) {
  int newest = list.GetBackupCount() - 1;
  while (newest >= 0 && list.GetBackup(newest).ArchiveName.IsEmpty()) --newest;
  return newest;
}

// The log's line for a restore none of whose files is there at its point.
KString DescribeChoiceNotAtPoint(const CRestoreInfo::CChoiceAtPoint& choice) {
  KString date, older;
  KDateUtil::TimeToString(choice.PointBackup, date);
  KString text;
  text.Format(_T("No file of this choice is in the backup of %s; older backups hold %d of them."),
              static_cast<const TCHAR*>(date), choice.InOlder);
  if (choice.NewestHolding > 0 && KDateUtil::TimeToString(choice.NewestHolding, older))
    text += KString(_T(" Choose the backup of ")) + older + _T(" to restore them.");
  return text;
}

// Drops from `restored` (from `first` on) each folder whose own entry was
// restored with files below it: the list names the files a restore wrote,
// and a folder's entry is one of them only where the folder holds nothing
// else (an empty folder). Those below a folder follow it in the order of
// their names.
void DropFoldersHoldingRestoredFiles(KStringArray& restored, int first) {
  std::vector<std::u16string_view> names;
  for (int i = first; i < restored.GetSize(); ++i)
    names.emplace_back(static_cast<const TCHAR*>(restored[i]), static_cast<size_t>(restored[i].GetLength()));
  std::sort(names.begin(), names.end());
  std::set<std::u16string> holding;
  for (size_t i = 0, next = 0; i < names.size(); ++i) {
    if (names[i].empty() || names[i].back() != u'/') continue;
    for (next = std::max(next, i + 1); next < names.size() && names[next] == names[i]; ++next) {
    }
    if (next < names.size() && names[next].substr(0, names[i].size()) == names[i]) holding.emplace(names[i]);
  }
  if (holding.empty()) return;
  KStringArray kept;
  for (int i = first; i < restored.GetSize(); ++i)
    if (!holding.count(std::u16string(static_cast<const TCHAR*>(restored[i]), static_cast<size_t>(restored[i].GetLength()))))
      kept.Add(restored[i]);
  restored.SetSize(first);
  restored.Append(kept);
}

// The restore's one line of what it left out of the archives' ACLs away
// from the original place (the README tells why); empty when nothing.
KString DescribeAclsLeftOut(const CUnzFile::CAclsLeftOut& acls) {
  if (!acls.Files && acls.Folders.empty()) return KString();
  KString what = acls.Write ? _T("write for other accounts") : _T("");
  if (acls.Defaults) what += KString(what.IsEmpty() ? _T("") : _T(", ")) + _T("default ACLs");
  KString files, folders;
  if (acls.Files) files.Format(_T("%I64u file(s)"), acls.Files);
  if (!acls.Folders.empty()) folders.Format(_T("%d folder(s)"), static_cast<int>(acls.Folders.size()));
  const KString concerned = files.IsEmpty() ? folders : folders.IsEmpty() ? files : files + _T(" and ") + folders;
  return KString(_T("ACLs of ")) + concerned + _T(": left out away from the original place: ") + what;
}

}  // namespace

int CDirInfo::SyncCatalogsFromStorage(KStringArray* errors, KStringArray* foreign) {
  if (!IsLocalArchive()) return SyncCatalogsFromRemoteStorage(errors, foreign);
  namespace fs = std::filesystem;
  const std::string storage = NativeText(GetStorageSetFolder());
  std::error_code error;
  if (!fs::is_directory(storage, error)) {
    if (errors) errors->Add(KString(_T("The storage folder cannot be read: ")) + FromNativeText(storage));
    return 0;
  }
  // Catalogs on the storage, by bare name: "<set>/<session>/<catalog>".
  std::map<std::string, fs::path> onStorage;
  for (fs::directory_iterator session(storage, error), end; !error && session != end; session.increment(error)) {
    if (!session->is_directory(error)) continue;
    std::error_code inner;
    for (fs::directory_iterator file(session->path(), inner), last; !inner && file != last; file.increment(inner)) {
      const std::string name = file->path().filename().string();
      if (!file->is_regular_file(inner) || !CBackupFileNames::IsCatalogFile(FromNativeText(name))) continue;
      // Another set's catalog put into this set's folder is not taken for
      // one of its backups.
      if (IsOwnCatalogName(FromNativeText(name))) onStorage.emplace(name, file->path());
      else if (foreign) foreign->Add(FromNativeText(file->path().string()));
    }
  }
  if (error) {
    if (errors) errors->Add(KString(_T("The storage folder cannot be read: ")) + FromNativeText(storage));
    return 0;
  }
  const std::string local = NativeText(GetRootCatalogFolder());
  MakePrivateFolders(GetRootCatalogFolder(), error);
  int result = 1;
  // A removable medium holds only the catalogs of the backups written to
  // it: those of the set's other media stay in the cache, or their backups
  // could no longer be listed nor restored.
  const KStringArray cached = m_nStorageType == STORAGE_REMOVABLE ? KStringArray() : GetCatalogFiles();
  for (int i = 0; i < cached.GetSize(); ++i) {
    const fs::path path = NativeText(cached[i]);
    if (!onStorage.count(path.filename().string())) fs::remove(path, error);
  }
  for (const auto& [name, source] : onStorage) {
    const fs::path target = fs::path(local) / name;
    std::error_code sizeError;
    if (fs::exists(target, sizeError) && fs::file_size(target, sizeError) == fs::file_size(source, sizeError)) continue;
    // Copied beside the target and renamed, so a cut-off copy never poses
    // as a catalog.
    const fs::path temporary = fs::path(local) / (name + ".part");
    // Made anew and exclusively: a link under the work name goes, not its
    // target.
    fs::remove(temporary, sizeError);
    if (!fs::copy_file(source, temporary, fs::copy_options::none, error) ||
        (fs::rename(temporary, target, error), error)) {
      fs::remove(temporary, sizeError);
      if (errors) errors->Add(KString(_T("The catalog cannot be copied: ")) + FromNativeText(source.string()));
      result = 0;
    }
  }
  return result;
}

int CDirInfo::CreateListOfBackedUpFiles(CBackedFilesList& list, int /*flags*/, KStringArray* errors,
                                         KStringArray* foreign) {
  // The cache serves when the storage is out of reach.
  SyncCatalogsFromStorage(nullptr, foreign);
  return list.LoadCatalogs(GetCatalogFiles(), errors);
}

// --- Backups ---

int CDirInfo::RunBackup(int backupType, IProcessMessageController* controller, int silent) {
  return RunBackup(backupType, nullptr, controller, silent);
}

int CDirInfo::RunBackupOfFiles(const KStringArray& paths, IProcessMessageController* controller, int silent) {
  return RunBackup(BACKUP_REGULAR, &paths, controller, silent);
}

int CDirInfo::RunBackup(int backupType, const KStringArray* paths, IProcessMessageController* controller, int silent) {
  const bool hadLock = GetProcessInfo() != nullptr;
  CBackupExecutor executor(*this, silent);
  executor.SetChangedPaths(paths);
  // The run's section is the set's newest session for its status page,
  // however the run ends. A storage written in place got the archive
  // itself: that is what this run sent to it (a remote storage's sending
  // is logged as it happens).
  SetNextSessionSummary({{CLogSessionInformation::KEY, m_strKeyName}}, [this, &executor] {
    if (!IsLocalArchive()) return;
    const KString& archive = executor.GetArchivePath();
    std::error_code error;
    const uintmax_t size = archive.IsEmpty() ? 0 : std::filesystem::file_size(NativeText(archive), error);
    LogSessionValue(CLogSessionInformation::SENT_FILES, archive.IsEmpty() || error ? _T("0") : _T("1"));
    LogSessionValue(CLogSessionInformation::SENT_BYTES,
                    KString().Format(_T("%I64u"), static_cast<uint64_t>(error ? 0 : size)));
  });
  if (!LockProcess(controller)) {
    executor.GetLogger().OpenLog(KString(_T("Backup: ")) + GetDisplayDescription());
    executor.GetLogger().LogError(_T("The set is being run by another process; the backup was not started."));
    executor.GetLogger().CloseLog();
    return CBackupExecutor::RESULT_FAILED;
  }
  const int result = executor.Run(backupType);
  // The run times are part of the set; a set not in the database has none
  // to keep.
  if (!m_strId.IsEmpty() && (result == CBackupExecutor::RESULT_OK || result == CBackupExecutor::RESULT_WARNINGS))
    Save();
  if (!hadLock) UnLockProcess();
  return result;
}

int CDirInfo::GetFileListToArchive(CFilesToBackupArray& files, int flag) {
  CBackupExecutor executor(*this, 1);
  if (!flag) return executor.CollectFiles(files, nullptr, nullptr);
  CBackedFilesList previous;
  CreateListOfBackedUpFiles(previous, 0, nullptr);
  return executor.CollectFiles(files, previous.GetBackupCount() ? &previous : nullptr, nullptr);
}

int CDirInfo::GetFilesForReserveFromFolder(const TCHAR* folder, CFilesToBackupArray& files) {
  CFilesToBackupArray all;
  CBackupExecutor executor(*this, 1);
  if (!executor.CollectFiles(all, nullptr, nullptr)) return 0;
  KString prefix = folder ? folder : _T("");
  if (!prefix.IsEmpty() && prefix[prefix.GetLength() - 1] != '/') prefix += _T("/");
  for (int i = 0; i < all.GetSize(); ++i) {
    const KString& name = all.GetAt(i)->GetFileName();
    if (name.GetLength() > prefix.GetLength() && name.Left(prefix.GetLength()) == prefix)
      files.Add(all.GetAt(i)->GetFileInfo(), 0);
  }
  return 1;
}

// --- Restores and storage files ---

int CDirInfo::RunRestore(CRestoreInfo& info, IProcessMessageController* controller) {
  const bool hadLock = GetProcessInfo() != nullptr;
  // The process's own section, so that the caller reads its results here.
  CProcessLogger& log = *this;
  OpenLog(KString(_T("Restore: ")) + GetDisplayDescription());
  if (!LockProcess(controller)) {
    log.LogError(_T("The set is being run by another process; the restore was not started."));
    log.CloseLog();
    return 3;
  }
  info.SetCommonInternalVariables(this);
  // The set's commands around a restore, as around a backup (see
  // CBackupExecutor): a failing one before it means nothing is restored.
  CBackupExternalCommands commands(*this, log, this);
  CBackupExternalCommands::CVariables variables;
  variables.SetName = m_strName;
  variables.LogFile = GetLogFileName();
  variables.Time = static_cast<int64_t>(time(nullptr));
  auto finish = [&](int result) {
    commands.Run(COMMANDS_AFTER_RESTORE, variables, false);
    if (log.IsProcessHasErrors() && result == 0) result = 1;
    if (result == 1) commands.Run(COMMANDS_ON_ERROR, variables, false);
    if (result == 2) log.SetProcessCanceled();
    log.CloseLog();
    if (!hadLock) UnLockProcess();
    return result;
  };
  if (!commands.Run(COMMANDS_BEFORE_RESTORE, variables, true)) {
    log.LogError(_T("A command before the restore failed: nothing was restored."));
    return finish(IsProcessCanceled() ? 2 : 1);
  }
  SendProcessValue(PM_STATUS_TEXT, PROCESS_STATUS_EXTRACTING);
  SendProcessMessage(PM_RESET_COUNTERS);
  CBackedFilesList list;
  KStringArray errors;
  CreateListOfBackedUpFiles(list, 0, &errors);
  if (errors.GetSize()) log.WriteStringsToLog(CProcessLogger::LOG_WARNING, _T("Catalogs not read:"), _T(""), errors);

  std::map<uint32_t, KStringArray> byArchive;
  std::map<uint32_t, KStringArray> keysByArchive;
  // Symbolic links go after the files of every archive: by depth (the
  // deepest first), archive and name.
  std::vector<std::tuple<size_t, uint32_t, KString>> links;
  // Versions patch mode stored as differences to the version before.
  std::vector<CPatchChain::CRequest> patched;
  for (const KString& name : info.GetRestoreList()) {
    const CBackedUpFileInfo* file = list.Find(name);
    const CBackedFileVersionInfo* version = file ? file->GetVersionAt(info.RestorePoint) : nullptr;
    if (!version) {
      // Not there at that point (made later, or deleted): nothing to restore.
      log.LogInfo(KString(_T("No backed-up version at the restore point: ")) + name);
      continue;
    }
    if (info.Target == _T("*") && CFileAPI::find_file_system(name)) {
      // The agent serves files for reading only: another computer's files
      // are restored into a folder here.
      log.LogError(KString(_T("Files of another computer can only be restored into a folder: ")) + name);
      continue;
    }
    if (S_ISLNK(version->m_nMode) && !CBackupFileNames::IsRegPath(name)) {
      const auto depth = static_cast<size_t>(std::count(static_cast<const TCHAR*>(name),
                                                        static_cast<const TCHAR*>(name) + name.GetLength(), TCHAR('/')));
      links.emplace_back(depth, version->m_nArchiveIndex, name);
      byArchive[version->m_nArchiveIndex];  // its archive is opened with the others
      continue;
    }
    if (version->m_bPatch && !CBackupFileNames::IsRegPath(name)) {
      // Made again from its chain: every archive of it is opened with the
      // others.
      KString broken;
      const std::vector<uint32_t> chain = CPatchChain::GetBackups(list, *file, *version, broken);
      if (chain.empty()) {
        log.LogError(name + _T(": ") + broken);
        continue;
      }
      for (const uint32_t backup : chain) byArchive[backup];
      patched.push_back({name, file, version});
      continue;
    }
    (CBackupFileNames::IsRegPath(name) ? keysByArchive : byArchive)[version->m_nArchiveIndex].Add(name);
  }
  KString folder = info.Target == _T("*") ? KString(_T("/")) : info.Target;
  if (folder.IsEmpty()) folder = info.TargetFolder;
  int result = 0;
  if (!info.GetRestoreList().empty()) {
    // No file of the choice at its point: a restore that writes nothing of
    // what was asked (at most its empty folders) did not succeed. The log
    // names the older backups that hold the files.
    const CRestoreInfo::CChoiceAtPoint choice = info.ExamineChoice(list);
    if (choice.Files > 0 && choice.AtPoint == 0) {
      log.LogError(DescribeChoiceNotAtPoint(choice));
      result = 1;
    }
  }
  if (folder.IsEmpty() && !byArchive.empty()) {
    log.LogError(_T("No restore folder was given."));
    result = 1;
  }
  const int filesBefore = info.RestoredFiles.GetSize();
  // The folders this restore makes, noted before anything is written.
  CRestoredFolderTimes folderTimes(folder);
  if (!folder.IsEmpty()) {
    for (const auto& [index, names] : byArchive)
      for (int i = 0; i < names.GetSize(); ++i) folderTimes.Note(names[i]);
    for (const CPatchChain::CRequest& request : patched) folderTimes.Note(request.Name);
    for (const auto& link : links) folderTimes.Note(std::get<2>(link));
  }
  CArchiveLocator locator(*this);
  // Every archive is found and opened before anything is written: a key
  // password is asked once, at the start, and when the user gives none the
  // restore ends with nothing written.
  std::map<uint32_t, COpenedArchive> archives;
  for (const auto* group : {&byArchive, &keysByArchive}) {
    for (const auto& [index, names] : *group) {
      if (archives.count(index) || (group == &byArchive && folder.IsEmpty())) continue;
      if (IsProcessCanceled()) break;
      COpenedArchive& opened = archives[index];
      const CBackedFilesList::CBackupEntry& backup = list.GetBackup(static_cast<int>(index));
      opened.Path = locator.Locate(backup.SessionFolder, backup.ArchiveName, opened.Error);
      if (opened.Path.IsEmpty()) continue;
      const KString plain = info.Password.IsEmpty() ? m_strPassword : info.Password;
      const int found = CArchiveKeyProtection::GetArchivePassword(GetArchiveKey(), info.Security, plain, this, opened.Path,
                                                                  opened.Password, opened.Error);
      if (found == CArchiveKeyProtection::PASSWORD_NOT_GIVEN) {
        log.LogError(opened.Error);
        log.SetProcessCanceled();
        log.CloseLog();
        if (!hadLock) UnLockProcess();
        return 2;
      }
      if (found != CArchiveKeyProtection::PASSWORD_READY) opened.Path.Empty();
    }
  }
  if (IsProcessCanceled()) {
    log.SetProcessCanceled();
    log.CloseLog();
    if (!hadLock) UnLockProcess();
    return 2;
  }
  // The user's "... all" answer to the overwrite question, for every
  // archive of the restore.
  int overwriteMode = -1;
  CUnzFile::CAclsLeftOut aclsLeftOut;
  // False when the restore was stopped.
  auto restoreFrom = [&](uint32_t index, const KStringArray& names) {
    if (names.GetSize() == 0) return true;
    const COpenedArchive& opened = archives[index];
    if (opened.Path.IsEmpty()) {
      log.LogError(opened.Error);
      log.WriteStringsToLog(CProcessLogger::LOG_ERROR, _T("Files not restored:"), _T(""), names);
      result = 1;
      return true;
    }
    CRestoreArchiveExecutor executor(info, this);
    executor.SetOverwriteMode(overwriteMode);
    const int done = executor.Do(opened.Path, names, folder, &opened.Password);
    overwriteMode = executor.GetOverwriteMode();
    aclsLeftOut.Add(executor.GetAclsLeftOut());
    if (executor.GetErrors().GetSize())
      log.WriteStringsToLog(CProcessLogger::LOG_ERROR, _T("Files not restored:"), _T(""), executor.GetErrors());
    if (executor.GetWarnings().GetSize())
      log.WriteStringsToLog(CProcessLogger::LOG_WARNING, _T("Files restored without some of their attributes:"), _T(""),
                            executor.GetWarnings());
    if (executor.GetPendingFiles().GetSize())
      log.WriteStringsToLog(CProcessLogger::LOG_WARNING, _T("Files put in place at the next start of the program:"),
                            _T(""), executor.GetPendingFiles());
    if (done == 2) {
      result = 2;
      log.SetProcessCanceled();
      return false;
    }
    if (done) result = 1;
    return true;
  };
  bool going = !folder.IsEmpty();
  for (auto it = byArchive.begin(); it != byArchive.end() && going; ++it) going = restoreFrom(it->first, it->second);
  if (going && !patched.empty()) {
    const int made = RestorePatchedFiles(info, list, patched, archives, folder, log, overwriteMode, aclsLeftOut);
    if (made == 2) going = false;
    if (made) result = made;
  }
  // No file of this restore is written through a link it made, whichever
  // archive holds the link, and no link is made through another.
  std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
    if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
    return std::u16string_view(std::get<2>(a)) < std::u16string_view(std::get<2>(b));
  });
  for (size_t at = 0; at < links.size() && going;) {
    KStringArray names;
    const size_t depth = std::get<0>(links[at]);
    const uint32_t index = std::get<1>(links[at]);
    for (; at < links.size() && std::get<0>(links[at]) == depth && std::get<1>(links[at]) == index; ++at)
      names.Add(std::get<2>(links[at]));
    going = restoreFrom(index, names);
  }
  if (result != 2) {
    const int keys = RestoreRegistryKeys(info, keysByArchive, archives, log);
    if (keys && result == 0) result = keys;
  }
  // Everything is written into them: the folders made get their times.
  if (!folder.IsEmpty()) {
    std::vector<KString> read;
    for (auto it = archives.rbegin(); it != archives.rend(); ++it)
      if (!it->second.Path.IsEmpty()) read.push_back(it->second.Path);
    folderTimes.Apply(read);
  }
  const KString aclLine = DescribeAclsLeftOut(aclsLeftOut);
  if (!aclLine.IsEmpty()) log.LogWarning(aclLine);
  if (result != 2) AskToRepairRestoredHiveFiles(info, filesBefore);
  // Every file is written: a stop asked for until now ends the restore as
  // stopped (what it wrote stays, as after any stop), one asked for later
  // no longer applies.
  if (result != 2 && !MayKeepProcessResult()) {
    result = 2;
    log.SetProcessCanceled();
  }
  DropFoldersHoldingRestoredFiles(info.RestoredFiles, filesBefore);
  // A request kept between restores holds the names of the earlier ones
  // too: this restore's section names what it wrote.
  KStringArray restoredNow;
  for (int i = filesBefore; i < info.RestoredFiles.GetSize(); ++i) restoredNow.Add(info.RestoredFiles[i]);
  if (restoredNow.GetSize())
    log.WriteStringsToLog(CProcessLogger::LOG_INFO, _T("Files restored:"), _T(""), restoredNow);
  return finish(result);
}

int CDirInfo::RestorePatchedFiles(CRestoreInfo& info, const CBackedFilesList& list,
                                  const std::vector<CPatchChain::CRequest>& files,
                                  const std::map<uint32_t, COpenedArchive>& archives, const KString& folder,
                                  CProcessLogger& log, int& overwriteMode, CUnzFile::CAclsLeftOut& aclsLeftOut) {
  // Each file is made again in the work folder and restored from there as
  // any entry is, with the same questions.
  const CPatchWorkFolder work;
  if (work.Path().empty()) {
    log.LogError(work.Error());
    return 1;
  }
  KStringArray failed, inArchive;
  const KString archive =
      CPatchChain::RebuildIntoArchive(list, files, CPatchChain::OpenedArchives(archives), work.Path(), inArchive,
                                      failed, [this] { return IsProcessCanceled() != 0; });
  const int result = failed.GetSize() ? 1 : 0;
  if (failed.GetSize()) log.WriteStringsToLog(CProcessLogger::LOG_ERROR, _T("Files not restored:"), _T(""), failed);
  if (IsProcessCanceled()) return 2;
  if (archive.IsEmpty()) return result;
  // Not enciphered: it never leaves the user's private folder.
  const KString none;
  CRestoreArchiveExecutor executor(info, this);
  executor.SetOverwriteMode(overwriteMode);
  const int done = executor.Do(archive, inArchive, folder, &none);
  overwriteMode = executor.GetOverwriteMode();
  aclsLeftOut.Add(executor.GetAclsLeftOut());
  if (executor.GetErrors().GetSize())
    log.WriteStringsToLog(CProcessLogger::LOG_ERROR, _T("Files not restored:"), _T(""), executor.GetErrors());
  if (executor.GetPendingFiles().GetSize())
    log.WriteStringsToLog(CProcessLogger::LOG_WARNING, _T("Files put in place at the next start of the program:"), _T(""),
                          executor.GetPendingFiles());
  if (done == 2) {
    log.SetProcessCanceled();
    return 2;
  }
  return done ? 1 : result;
}

int CDirInfo::ExtractFileVersion(CRestoreInfo& info, const CBackedFilesList& list, const KString& name,
                                 const CBackedFileVersionInfo& version, const KString& folder, KString& error) {
  const CBackedUpFileInfo* file = list.Find(name);
  if (!file) {
    error = KString(_T("The file is not in the backups: ")) + name;
    return 1;
  }
  const std::vector<uint32_t> needed = version.m_bPatch ? CPatchChain::GetBackups(list, *file, version, error)
                                                        : std::vector<uint32_t>{version.m_nArchiveIndex};
  if (needed.empty()) return 1;
  CArchiveLocator locator(*this);
  std::map<uint32_t, COpenedArchive> archives;
  for (const uint32_t index : needed) {
    COpenedArchive& opened = archives[index];
    const CBackedFilesList::CBackupEntry& backup = list.GetBackup(static_cast<int>(index));
    opened.Path = locator.Locate(backup.SessionFolder, backup.ArchiveName, opened.Error);
    const KString plain = info.Password.IsEmpty() ? m_strPassword : info.Password;
    const int found = opened.Path.IsEmpty()
                          ? CArchiveKeyProtection::PASSWORD_FAILED
                          : CArchiveKeyProtection::GetArchivePassword(GetArchiveKey(), info.Security, plain, this,
                                                                      opened.Path, opened.Password, opened.Error);
    if (found == CArchiveKeyProtection::PASSWORD_NOT_GIVEN) return 2;
    if (found != CArchiveKeyProtection::PASSWORD_READY) {
      error = opened.Error;
      return 1;
    }
  }
  KString archive = archives[needed.back()].Path, password = archives[needed.back()].Password;
  KStringArray names;
  names.Add(name);
  std::unique_ptr<CPatchWorkFolder> work;
  if (version.m_bPatch) {
    work = std::make_unique<CPatchWorkFolder>();
    if (work->Path().empty()) {
      error = work->Error();
      return 1;
    }
    KStringArray failed;
    names.RemoveAll();
    archive = CPatchChain::RebuildIntoArchive(list, {{name, file, &version}}, CPatchChain::OpenedArchives(archives),
                                              work->Path(), names, failed, nullptr);
    if (archive.IsEmpty()) {
      error = failed.GetSize() ? failed[0] : KString(_T("The file could not be made again from its patches."));
      return 1;
    }
    // Made in the user's private folder, not enciphered.
    password.Empty();
  }
  CRestoreArchiveExecutor executor(info, this);
  const int done = executor.Do(archive, names, folder, &password);
  if (done == 1) error = executor.GetErrors().GetSize() ? executor.GetErrors()[0] : KString(_T("The file was not written."));
  return done;
}

KString CDirInfo::GetNewestArchivePath(CArchiveLocator& locator, KString& error) {
  // The cache serves when the storage is out of reach.
  SyncCatalogsFromStorage(nullptr);
  KString session, name;
  if (!FindNewestArchive(session, name, error)) return KString();
  return locator.Locate(session, name, error);
}

BOOL CDirInfo::GetArchivesNeededByNewest(CArchiveLocator& locator, KStringArray& archives, KString& error) {
  archives.RemoveAll();
  CBackedFilesList list;
  CreateListOfBackedUpFiles(list, 0);
  const int newest = NewestArchiveEntry(list);
  if (newest < 0) return TRUE;
  // The newest backup's archive may be in parts (the list's entries from
  // its first to its last part): the later ones go with the first.
  const uint32_t first = static_cast<uint32_t>(newest - list.GetBackup(newest).Part);
  const auto isNewest = [&](uint32_t entry) { return entry >= first && entry <= static_cast<uint32_t>(newest); };
  std::set<uint32_t> needed;
  for (int i = 0; i < list.GetSize(); ++i) {
    const CBackedUpFileInfo* file = list.GetAt(i);
    for (const CBackedFileVersionInfo* version = file->GetFirstVersionInfo(); version; version = version->GetNext()) {
      if (!isNewest(version->m_nArchiveIndex) || !version->m_bPatch) continue;
      KString broken;
      for (const uint32_t backup : CPatchChain::GetBackups(list, *file, *version, broken))
        if (!isNewest(backup)) needed.insert(backup);
    }
  }
  for (uint32_t part = first + 1; part <= static_cast<uint32_t>(newest); ++part) needed.insert(part);
  for (const uint32_t backup : needed) {
    const CBackedFilesList::CBackupEntry& entry = list.GetBackup(static_cast<int>(backup));
    const KString path = locator.Locate(entry.SessionFolder, entry.ArchiveName, error);
    if (path.IsEmpty()) return FALSE;
    archives.Add(path);
  }
  return TRUE;
}

BOOL CDirInfo::GetLaterPartsOfNewest(CArchiveLocator& locator, KStringArray& parts, KString& error) {
  parts.RemoveAll();
  CBackedFilesList list;
  CreateListOfBackedUpFiles(list, 0);
  const int newest = NewestArchiveEntry(list);
  for (int part = newest < 0 ? 0 : newest - list.GetBackup(newest).Part + 1; part <= newest; ++part) {
    const CBackedFilesList::CBackupEntry& entry = list.GetBackup(part);
    const KString path = locator.Locate(entry.SessionFolder, entry.ArchiveName, error);
    if (path.IsEmpty()) return FALSE;
    parts.Add(path);
  }
  return TRUE;
}

BOOL CDirInfo::FindNewestArchive(KString& session, KString& name, KString& error) const {
  const KStringArray catalogs = GetCatalogFiles();
  KString firstError;
  BOOL found = FALSE;
  int64_t foundTime = 0;
  KString foundPath;
  // The catalogs come oldest first by the time their names carry; backups
  // of one second are told apart as the list of backed-up files does (a
  // longer name of the same second is newer).
  for (int i = catalogs.GetSize() - 1; i >= 0; --i) {
    CBackupCatalog catalog;
    if (!catalog.ReadHeader(catalogs[i])) {
      if (firstError.IsEmpty()) firstError = catalog.GetLastErrorText();
      continue;
    }
    if (found && catalog.m_nBackupTime < foundTime) break;
    // A regular backup that only recorded deletions wrote no archive.
    if (catalog.m_strArchiveName.IsEmpty()) continue;
    const KString& path = catalogs[i];
    const bool newer = !found || catalog.m_nBackupTime > foundTime ||
                       path.GetLength() > foundPath.GetLength() ||
                       (path.GetLength() == foundPath.GetLength() &&
                        std::u16string_view(path) > std::u16string_view(foundPath));
    if (!newer) continue;
    found = TRUE;
    foundTime = catalog.m_nBackupTime;
    foundPath = path;
    session = catalog.m_strSessionFolder;
    name = catalog.m_strArchiveName;
  }
  if (!found) error = firstError.IsEmpty() ? KString(_T("The set has no backup yet.")) : firstError;
  return found;
}

KString CDirInfo::GetLocalArchiveFile() const {
  if (!IsLocalArchive()) return KString();
  KString session, name, error;
  if (!FindNewestArchive(session, name, error)) return KString();
  const KString path = GetStorageSetFolder() + session + _T("/") + name;
  std::error_code missing;
  return std::filesystem::is_regular_file(NativeText(path), missing) ? path : KString();
}

int CDirInfo::RestoreRegistryKeys(CRestoreInfo& info, const std::map<uint32_t, KStringArray>& keysByArchive,
                                  const std::map<uint32_t, COpenedArchive>& archives, CProcessLogger& log) {
  namespace fs = std::filesystem;
  int result = 0;
  // With registry restore off, the saved files are put in the restore
  // folder (or, restoring to the original places, in the set's data folder)
  // for the user to look at; the registry stays as it is.
  const KString filesFolder = info.Target != _T("*") && !info.Target.IsEmpty()
                                  ? info.Target
                                  : GetFNFromSessionBackupHome(_T("restored-registry"), 1);
  if (info.RestoreRegistry) {
    // The keys replace what the registry holds now: the user sees which
    // before any of them is written.
    KStringArray replaced;
    for (const auto& entry : keysByArchive) replaced.Append(entry.second);
    if (replaced.GetSize() && SendProcessMessage(PM_QUESTION_LIST, &replaced) == 0) {
      log.WriteStringsToLog(CProcessLogger::LOG_WARNING, _T("The registry keys were not restored, as asked:"), _T(""),
                            replaced);
      return 0;
    }
  }
  for (const auto& [index, keys] : keysByArchive) {
    const auto found = archives.find(index);
    if (found == archives.end() || found->second.Path.IsEmpty()) {
      log.LogError(found == archives.end() ? KString(_T("The archive of the registry keys was not found."))
                                           : found->second.Error);
      result = 1;
      continue;
    }
    const KString& archive = found->second.Path;
    CUnzFile unz;
    if (!unz.Open(archive)) {
      log.LogError(KString(_T("The archive cannot be opened: ")) + archive + _T(" ") + unz.GetLastErrorText());
      result = 1;
      continue;
    }
    if (!found->second.Password.IsEmpty()) unz.SetPassword(found->second.Password);
    for (int k = 0; k < keys.GetSize(); ++k) {
      if (IsProcessCanceled()) return 2;
      const KString& key = keys[k];
      const KString entry = CWinRegistryBackup::GetArchiveEntryName(key);
      if (unz.LocateFile(entry, 1) != 0) {
        log.LogError(KString(_T("The registry key is not in the archive: ")) + key);
        result = 1;
        continue;
      }
      if (!info.RestoreRegistry) {
        CUnzFile::CExtractOptions options;
        options.Overwrite = false;  // an earlier saved file is kept: the new one gets a number
        KString relative = entry;
        int done = unz.ExtractEntry(unz.GetCurrentIndex(), filesFolder, options, relative);
        for (int n = 1; done == EEXIST && n < 1000; ++n) {
          relative.Format(_T("%s-%d%s"), static_cast<const TCHAR*>(entry.Left(entry.GetLength() - 6)), n,
                          CWinRegistryBackup::FILE_EXT);
          done = unz.ExtractEntry(unz.GetCurrentIndex(), filesFolder, options, relative);
        }
        if (done != 0) {
          log.LogError(KString(_T("The saved registry file cannot be written: ")) + key + _T(" ") + unz.GetLastErrorText());
          result = 1;
          continue;
        }
        KString path = filesFolder;
        if (path[path.GetLength() - 1] != '/') path += _T("/");
        path += relative;
        log.WriteToLog(_T("RESTORED FILE"), path);
        info.RestoredFiles.Add(path);
        CRegistryBackupFileInfo shown{key, path};
        SendProcessMessage(PM_SHOW_REGISTRY_BACKUP, &shown);
        continue;
      }
      // Read into a folder of our own, checked whole, then written.
      const char* tmp = getenv("TMPDIR");
      std::string made = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovreg-XXXXXX";
      if (!mkdtemp(made.data())) {
        log.LogError(KString(_T("No temporary folder for the registry restore: ")) + key);
        result = 1;
        continue;
      }
      const KString saved = FromNativeText(made + "/key.ovreg");
      KString error;
      if (!unz.SaveCurrentFileOnDisk(saved, nullptr, 0)) {
        error = unz.GetLastErrorText();
      } else if (CWinRegistryBackup::Import(saved, &error)) {
        log.WriteToLog(_T("RESTORED REGISTRY KEY"), key);
        info.RestoredFiles.Add(key);
      }
      std::error_code ignored;
      fs::remove_all(made, ignored);
      if (!error.IsEmpty()) {
        log.LogError(KString(_T("The registry key cannot be restored: ")) + key + _T(": ") + error);
        result = 1;
      }
    }
  }
  return result;
}

void CDirInfo::AskToRepairRestoredHiveFiles(CRestoreInfo& info, int firstRestored) {
  // Registry databases are "<root name>.db"; other files are not opened.
  KStringArray hives;
  for (int i = firstRestored; i < info.RestoredFiles.GetSize(); ++i) {
    const KString& path = info.RestoredFiles[i];
    if (path.GetLength() > 3 && path.Right(3) == _T(".db") && CWinRegistryBackup::IsRegistryHiveFile(path))
      hives.Add(path);
  }
  if (hives.GetSize()) SendProcessMessage(PM_HIVE_FILES, &hives);
}

KString CDirInfo::BackupRegistryKey(const TCHAR* keyPath) {
  const KString path = CWinRegistryBackup::NormalizeKeyPath(keyPath);
  if (path.IsEmpty()) return KString();
  CRegistryFile file;
  KStringArray keys, missing;
  keys.Add(path);
  if (!CWinRegistryBackup::ExportKeys(keys, KStringArray(), file, &missing, nullptr) || missing.GetSize())
    return KString();
  // A name no one else can have, told apart by the key for a reader of the
  // folder it ends up in.
  const KString reserved = GenerateTempFileName(nullptr);
  if (reserved.IsEmpty()) return KString();
  KString readable = path;
  for (int i = 0; i < readable.GetLength(); ++i)
    if (readable[i] == '\\' || readable[i] == '/' || readable[i] < 0x20) readable.SetAt(i, TCHAR('_'));
  const KString target = reserved.Left(reserved.GetLength() - 4) + _T("_") + readable + CWinRegistryBackup::FILE_EXT;
  const bool saved = file.Save(target);
  std::error_code ignored;
  std::filesystem::remove(NativeText(reserved), ignored);
  return saved ? target : KString();
}

int CDirInfo::GetListOfRestorePoints(CDynamicMemoryBlock& block) {
  CBackedFilesList list;
  CreateListOfBackedUpFiles(list, 0, nullptr);
  int count = 0;
  int64_t previous = 0;
  for (int i = 0; i < list.GetBackupCount(); ++i) {
    const int64_t time = list.GetBackup(i).BackupTime;
    if (count && time == previous) continue;
    block.Append(reinterpret_cast<const unsigned char*>(&time), sizeof time);
    previous = time;
    ++count;
  }
  return count;
}

namespace {

std::u16string Key(const KString& text) {
  return std::u16string(static_cast<const TCHAR*>(text), static_cast<size_t>(text.GetLength()));
}

KString BareName(const KString& path) { return path.Mid(path.ReverseFind(TCHAR('/')) + 1); }

// The storage files of a set ("<set>/<session>/<name>"). A caller names a
// file by its path below the storage root, which tells sessions apart, or
// by its bare name (the first file of that name then stands for it).
class CStorageFiles {
 public:
  CStorageFiles(CBackupStorage& storage, const KString& setName) {
    if (!storage.BeginFileListing(1, setName)) return;
    for (CDiskFileInfo info; storage.GetNextFile(info);) {
      m_ByName.emplace(Key(BareName(info.m_strName)), info);
      m_ByPath.emplace(Key(info.m_strName), info);
    }
  }
  const CDiskFileInfo* Find(const KString& name) const {
    const auto& map = name.Find(TCHAR('/')) >= 0 ? m_ByPath : m_ByName;
    auto it = map.find(Key(name));
    return it == map.end() ? nullptr : &it->second;
  }
  // The file `bare` in the folder of the storage file `path`.
  const CDiskFileInfo* FindBeside(const KString& path, const KString& bare) const {
    auto it = m_ByPath.find(Key(path.Left(path.ReverseFind(TCHAR('/')) + 1) + bare));
    return it == m_ByPath.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::u16string, CDiskFileInfo> m_ByName;
  std::map<std::u16string, CDiskFileInfo> m_ByPath;
};

}  // namespace

int CDirInfo::DeleteFilesFromStorage(CFilesToBackupArray* files) {
  CProcessLogger& log = *this;
  OpenLog(KString(_T("Delete from storage: ")) + GetDisplayDescription());
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(*this, errors);
  if (!storage || !storage->Open(errors)) {
    log.WriteStringsToLog(CProcessLogger::LOG_ERROR, _T("The storage cannot be used:"), _T(""), errors);
    log.CloseLog();
    return 0;
  }
  int ok = 1;
  const CStorageFiles onStorage(*storage, GetStorageSetName());
  std::set<std::u16string> deleted;  // paths; a password file named too may have gone with its archive
  for (int i = 0; files && i < files->GetSize(); ++i) {
    const KString& name = files->GetAt(i)->GetFileName();
    const CDiskFileInfo* entry = onStorage.Find(name);
    if (!entry) {
      log.LogError(KString(_T("The file cannot be deleted from the storage: ")) + name + _T(" (not there)"));
      ok = 0;
      continue;
    }
    const KString path = entry->m_strName;
    if (deleted.count(Key(path))) continue;
    const KString bare = BareName(path);
    // The checksum file names the archive: it goes first, so that it never
    // names an archive that is gone.
    if (!CBackupFileNames::IsBackupInformationFile(bare)) {
      KString checksumError;
      if (IsLocalArchive()) {
        if (!CArchiveChecksum::Forget(GetLocalStorageRoot() + path, &checksumError)) log.LogWarning(checksumError);
      } else if (bare.GetLength() > 4 && bare.Right(4) == _T(".zip")) {
        const int frame = GetArchiveFileName(_T("")).GetLength();  // "<set>_" and ".zip"
        const KString checksum = GetChecksumFileName(bare.Mid(frame - 4, bare.GetLength() - frame));
        if (const CDiskFileInfo* sum = onStorage.FindBeside(path, checksum)) {
          KStringArray ignored;
          storage->DeleteFile(sum->m_strName, ignored);
        }
      }
    }
    KStringArray failures;
    if (!storage->DeleteFile(path, failures)) {
      log.WriteStringsToLog(CProcessLogger::LOG_ERROR, KString(_T("The file cannot be deleted from the storage: ")) + name,
                            _T(""), failures);
      ok = 0;
      continue;
    }
    log.WriteToLog(_T("DELETED FILE"), path);
    deleted.insert(Key(path));
    // An archive's wrapped password goes with it, whether or not the set
    // still names a key.
    const KString wrapped = CReserveCrypt::GetWrappedPasswordFile(bare);
    if (const CDiskFileInfo* key = onStorage.FindBeside(path, wrapped); key && !deleted.count(Key(key->m_strName))) {
      KStringArray keyFailures;
      if (storage->DeleteFile(key->m_strName, keyFailures)) {
        deleted.insert(Key(key->m_strName));
        log.WriteToLog(_T("DELETED FILE"), key->m_strName);
      } else {
        log.WriteStringsToLog(CProcessLogger::LOG_ERROR,
                              KString(_T("The file cannot be deleted from the storage: ")) + wrapped, _T(""), keyFailures);
        ok = 0;
      }
    }
  }
  storage->Close();
  SyncCatalogsFromStorage(nullptr);
  log.CloseLog();
  return ok;
}

int CDirInfo::DownloadFilesFromStorage(CFilesToBackupArray* files, const KString& folder) {
  namespace fs = std::filesystem;
  CProcessLogger& log = *this;
  OpenLog(KString(_T("Download from storage: ")) + GetDisplayDescription());
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(*this, errors);
  if (!storage || !storage->Open(errors)) {
    log.WriteStringsToLog(CProcessLogger::LOG_ERROR, _T("The storage cannot be used:"), _T(""), errors);
    log.CloseLog();
    return 0;
  }
  int ok = 1;
  std::error_code error;
  fs::create_directories(NativeText(folder), error);
  const CStorageFiles onStorage(*storage, GetStorageSetName());
  for (int i = 0; files && i < files->GetSize(); ++i) {
    const KString& name = files->GetAt(i)->GetFileName();
    const CDiskFileInfo* entry = onStorage.Find(name);
    // The file lands in the folder under its bare name only: a name with a
    // folder part could leave the target.
    const KString bare = entry ? BareName(entry->m_strName) : KString();
    const bool safe = bare != _T(".") && bare != _T("..") && !bare.IsEmpty();
    const fs::path target = fs::path(NativeText(folder)) / NativeText(bare);
    KStringArray failures;
    if (!safe || !storage->GetFile(entry->m_strName, FromNativeText(target.string()), failures)) {
      log.WriteStringsToLog(CProcessLogger::LOG_ERROR,
                            KString(_T("The file cannot be downloaded from the storage: ")) + name, _T(""), failures);
      ok = 0;
      continue;
    }
    log.WriteToLog(_T("RESTORED FILE"), FromNativeText(target.string()));
    // An archive's wrapped password comes with it: without it the archive
    // cannot be opened.
    const KString wrapped = CReserveCrypt::GetWrappedPasswordFile(bare);
    const CDiskFileInfo* key = onStorage.FindBeside(entry->m_strName, wrapped);
    if (!key) continue;
    const fs::path keyTarget = fs::path(NativeText(folder)) / NativeText(wrapped);
    if (!storage->GetFile(key->m_strName, FromNativeText(keyTarget.string()), failures)) {
      log.WriteStringsToLog(CProcessLogger::LOG_ERROR,
                            KString(_T("The file cannot be downloaded from the storage: ")) + wrapped, _T(""), failures);
      ok = 0;
      continue;
    }
    log.WriteToLog(_T("RESTORED FILE"), FromNativeText(keyTarget.string()));
  }
  storage->Close();
  log.CloseLog();
  return ok;
}

int CDirInfo::SyncCatalogsFromRemoteStorage(KStringArray* errors, KStringArray* foreign) {
  namespace fs = std::filesystem;
  KStringArray problems;
  std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(*this, problems);
  // A storage that only sends (mail) has nothing to read back: the cache
  // is all there is, as it is while a server is out of reach.
  if (!storage || !storage->Open(problems) || !storage->BeginFileListing(1, GetStorageSetName())) {
    if (errors) errors->Append(problems);
    return 0;
  }
  std::map<std::u16string, KString> onStorage;  // catalog name -> storage path
  for (CDiskFileInfo info; storage->GetNextFile(info);) {
    const KString bare = info.m_strName.Mid(info.m_strName.ReverseFind(TCHAR('/')) + 1);
    if (!CBackupFileNames::IsCatalogFile(bare)) continue;
    // Another set's catalog put into this set's folder is not taken for
    // one of its backups.
    if (IsOwnCatalogName(bare)) onStorage[Key(bare)] = info.m_strName;
    else if (foreign) foreign->Add(info.m_strName);
  }
  // Catalogs still waiting in the send queue belong to the set as well.
  std::vector<CSendQueueDatabase::CEntry> queued;
  CSendQueueDatabase().GetEntries(GetSendQueueName(), queued);
  std::map<std::u16string, KString> waiting;
  for (const CSendQueueDatabase::CEntry& entry : queued) {
    const KString bare = entry.RemoteName.Mid(entry.RemoteName.ReverseFind(TCHAR('/')) + 1);
    if (CBackupFileNames::IsCatalogFile(bare)) waiting[Key(bare)] = entry.LocalFile;
  }
  std::error_code error;
  MakePrivateFolders(GetRootCatalogFolder(), error);
  const KStringArray cached = GetCatalogFiles();
  for (int i = 0; i < cached.GetSize(); ++i) {
    const KString bare = cached[i].Mid(cached[i].ReverseFind(TCHAR('/')) + 1);
    if (!onStorage.count(Key(bare)) && !waiting.count(Key(bare))) fs::remove(NativeText(cached[i]), error);
  }
  int result = 1;
  for (const auto& [name, path] : onStorage) {
    const KString bare(name.c_str());
    const KString target = GetCatalogFN(bare);
    if (fs::exists(NativeText(target), error)) continue;  // catalogs never change once written
    KStringArray failures;
    if (!storage->GetFileWithin(path, target, CBackupCatalog::GetFileSizeBound(), failures)) {
      if (errors) errors->Append(failures);
      result = 0;
    }
  }
  storage->Close();
  return result;
}

int CDirInfo::DeleteFilesFromZIP(CQuickStringSearcher& names) {
  CProcessLogger& log = *this;
  OpenLog(KString(_T("Delete from archives: ")) + GetDisplayDescription());
  if (!IsLocalArchive()) {
    // Rewriting means fetching, rewriting and sending every archive again.
    log.LogError(_T("Files cannot be deleted from the archives of a remote storage."));
    log.CloseLog();
    return 0;
  }
  SyncCatalogsFromStorage(nullptr);
  int ok = 1;
  const KStringArray catalogs = GetCatalogFiles();
  for (int c = 0; c < catalogs.GetSize(); ++c) {
    CBackupCatalog catalog;
    if (!catalog.Load(catalogs[c])) {
      log.LogError(KString(_T("The catalog cannot be read: ")) + catalogs[c]);
      ok = 0;
      continue;
    }
    // Deletion marks hold no data: they stay, or a later regular backup's
    // history would lose the fact that the file was gone.
    std::vector<CBackupCatalog::CRecord> kept;
    KStringArray removed, removedEntries;
    size_t storedLeft = 0;
    for (const CBackupCatalog::CRecord& record : catalog.GetRecords()) {
      const KString path = KString::GetStringFromANSI(record.Path.c_str(), CP_UTF8);
      if (!(record.Flags & CBackupCatalog::FLAG_DELETED) && names.IsExist(path)) {
        removed.Add(path);
        // Its data are its patch entry, under a name of its own.
        if (record.Flags & CBackupCatalog::FLAG_PATCH) removedEntries.Add(CPatchModeFiles::GetPatchEntryName(path));
        else if (CBackupFileNames::IsRegPath(path)) removedEntries.Add(CWinRegistryBackup::GetArchiveEntryName(path));
        else removedEntries.Add(path);
        continue;
      }
      if (!(record.Flags & CBackupCatalog::FLAG_DELETED)) ++storedLeft;
      kept.push_back(record);
    }
    if (removed.GetSize() == 0 || catalog.m_strArchiveName.IsEmpty()) continue;
    if (catalog.m_nArchiveParts > 1) {
      // Only an FTP server's backups are in parts; one copied onto a storage
      // written in place is left as it is, whole.
      log.LogError(KString(_T("Files cannot be deleted from an archive in parts: ")) + catalog.m_strArchiveName);
      ok = 0;
      continue;
    }

    const KString sessionFolder = GetStorageSetFolder() + catalog.m_strSessionFolder + _T("/");
    const KString archive = sessionFolder + catalog.m_strArchiveName;
    // The catalog beside the archive shares its key: "<set>_<key>.zip".
    const int frame = GetArchiveFileName(_T("")).GetLength();  // "<set>_" and ".zip"
    const KString key = catalog.m_strArchiveName.Mid(frame - 4, catalog.m_strArchiveName.GetLength() - frame);
    const KString storageCatalog = sessionFolder + GetCatalogFileName(key);
    catalog.Clear();
    for (CBackupCatalog::CRecord& record : kept) catalog.Add(std::move(record));

    if (storedLeft == 0) {
      // An archive without entries is no archive: the catalog keeps only the
      // deletion marks, written first so that it never names a lost archive.
      catalog.m_strArchiveName.Empty();
      if (!catalog.Save(storageCatalog) || !catalog.Save(catalogs[c])) {
        log.LogError(KString(_T("The catalog cannot be written: ")) + catalog.GetLastErrorText());
        ok = 0;
        continue;
      }
      KString checksumError;
      if (!CArchiveChecksum::Forget(archive, &checksumError)) log.LogWarning(checksumError);
      std::error_code error;
      std::filesystem::remove(NativeText(archive), error);
    } else {
      CZipFile zip;
      bool opened = zip.Open(archive, 1) != 0;
      // A registry key's saved file has an entry name of its own.
      for (int i = 0; opened && i < removedEntries.GetSize(); ++i) zip.DeleteEntry(removedEntries[i]);
      // The archive is rewritten beside itself and renamed into place, so a
      // failure here leaves it and its catalog as they were.
      if (!opened || !zip.Close()) {
        log.LogError(KString(_T("The archive cannot be rewritten: ")) + archive + _T(" ") + zip.GetLastErrorText());
        ok = 0;
        continue;
      }
      if (!catalog.Save(storageCatalog) || !catalog.Save(catalogs[c])) {
        log.LogError(KString(_T("The catalog cannot be written: ")) + catalog.GetLastErrorText());
        ok = 0;
        continue;
      }
      // The rewritten archive has a new checksum.
      KString checksumError;
      if (!CArchiveChecksum::Refresh(archive, &checksumError)) log.LogWarning(checksumError);
    }
    for (int i = 0; i < removed.GetSize(); ++i) log.WriteToLog(_T("DELETED FILE"), removed[i]);
  }
  log.CloseLog();
  return ok;
}
