#include "engine/restore/RestoreArchiveExecutor.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/keys/ArchiveKeyProtection.h"
#include "engine/base/ProcessObject.h"
#include "engine/base/BackupFileNames.h"
#include "engine/archive/UnzFile.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"

namespace {

namespace fs = std::filesystem;

// A batch is extracted once it holds this many files or bytes.
constexpr size_t BATCH_FILES = 4096;
constexpr uint64_t BATCH_BYTES = uint64_t(512) << 20;


}  // namespace

CRestoreArchiveExecutor::CRestoreArchiveExecutor(CRestoreInfo& info, CProcessObject* process)
    : m_Info(info), m_pProcess(process || !info.GetRestoreSet() ? process : info.GetRestoreSet()->GetRestoreProcess()) {}

int CRestoreArchiveExecutor::Ask(int type, void* data) {
  return m_pProcess ? m_pProcess->SendProcessMessage(type, data) : CProcessObject::DefaultAnswer(type, data);
}

// What one archive's restore carries from step to step.
struct CRestoreArchiveExecutor::CRestoreRun {
  explicit CRestoreRun(const TCHAR* folder) : base(NativeText(folder && *folder ? folder : _T("/"))) {
    prefix = base.back() == '/' ? base : base + "/";
    options.FollowExistingLinks = prefix == "/";
    options.KeepSpecialModes = prefix == "/";
  }

  // An entry of the batch being gathered.
  struct CPlanned {
    KString Target;
    CFileVersionDescription Description;
    bool Existed = false;  // a folder that was there before
  };

  CUnzFile unz;
  std::string base;
  std::string prefix;
  CUnzFile::CExtractOptions options;
  int failed = 0;
  std::vector<CUnzFile::CExtractRequest> batch;
  std::vector<CPlanned> planned;
  uint64_t batchBytes = 0;  // the batch's files' sizes
  bool keysAhead = false;   // enciphered entries' keys are derived as they are gathered
  // The symbolic links met, made once every file is (RestoreLinks).
  std::vector<KString> links;
  bool linksNow = false;

  // Whether something stands at `target`. A folder that was missing when
  // the restore first looked into it holds only what the batches put there,
  // each name once, so the files planned into it need no look of their own
  // (for a restore into a new folder, that is every file). A file written
  // outside the batches (another name, another try) clears what is known.
  bool IsThere(const std::string& target, struct stat& existing) {
    const size_t slash = target.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      auto known = missingFolders.find(target.substr(0, slash));
      if (known == missingFolders.end()) {
        struct stat folder {};
        const bool missing = lstat(target.substr(0, slash).c_str(), &folder) != 0 && errno == ENOENT;
        known = missingFolders.emplace(target.substr(0, slash), missing).first;
      }
      if (known->second) return false;
    }
    return lstat(target.c_str(), &existing) == 0;
  }
  std::unordered_map<std::string, bool> missingFolders;
};

int CRestoreArchiveExecutor::Do(const TCHAR* archive, const KStringArray& names, const TCHAR* folder,
                                const KString* givenPassword) {
  CRestoreRun run(folder);
  const int opened = OpenArchive(run, archive, givenPassword);
  if (opened != RESULT_CONTINUE) return opened;
  // Many files go to several threads: their handles open while the first
  // batch is gathered.
  // Their keys too, for an enciphered archive: each entry's own
  // derivation runs on the other cores while the batch is gathered.
  if (names.GetSize() >= 64) {
    run.unz.PrepareHelpers();
    run.keysAhead = true;
  }
  std::error_code made;
  std::filesystem::create_directories(run.base, made);  // the chosen folder itself
  for (int i = 0; i < names.GetSize() && !m_bStopped; ++i) {
    if (m_pProcess && m_pProcess->IsProcessCanceled()) {
      m_bStopped = 1;
      break;
    }
    RestoreEntry(run, names[i]);
  }
  ExtractBatch(run);
  RestoreLinks(run);
  // The folders made get their own attributes and times last.
  run.unz.FinishFolders(run.options);
  if (!run.unz.GetLastWarningText().IsEmpty()) m_Warnings.Add(run.unz.GetLastWarningText());
  m_AclsLeftOut = run.unz.GetAclsLeftOut();
  return m_bStopped ? 2 : run.failed;
}

void CRestoreArchiveExecutor::RestoreLinks(CRestoreRun& run) {
  // Links come after every file, the deepest first: a file is never
  // written through a link this restore made (a link may point anywhere,
  // and a restore to the original place follows the links on its way), and
  // a link is never made through another.
  auto depth = [](const KString& name) {
    return std::count(static_cast<const TCHAR*>(name), static_cast<const TCHAR*>(name) + name.GetLength(), TCHAR('/'));
  };
  std::stable_sort(run.links.begin(), run.links.end(),
                   [&](const KString& a, const KString& b) { return depth(a) > depth(b); });
  run.linksNow = true;
  for (const KString& name : run.links) {
    if (m_bStopped) break;
    if (m_pProcess && m_pProcess->IsProcessCanceled()) {
      m_bStopped = 1;
      break;
    }
    RestoreEntry(run, name);
  }
  ExtractBatch(run);
}

bool CRestoreArchiveExecutor::ReportError(CRestoreRun& run, KString path, int64_t index,
                                          const CFileVersionDescription* file, KString text) {
  for (;;) {
    CRestoreErrorQuestion question;
    question.Path = path;
    question.File = file;
    question.ErrorText = text;
    const int answer = Ask(PM_RESTORE_ERROR, &question);
    if (answer == 2) {
      m_bStopped = 1;
      if (m_pProcess && m_pProcess->GetProcessInfo()) m_pProcess->GetProcessInfo()->Interrupt();
    }
    if (answer != 0 || index < 0 ||
        (question.Choice != RESTORE_ERROR_TRY_AGAIN && question.Choice != RESTORE_ERROR_TRY_NEW_NAME)) {
      m_Errors.Add(path + _T(": ") + text);
      run.failed = 1;
      return false;
    }
    const KString place =
        question.Choice == RESTORE_ERROR_TRY_NEW_NAME && !question.Path.IsEmpty() ? question.Path : path;
    const std::string chosen = NativeText(place);
    if (chosen.compare(0, run.prefix.size(), run.prefix) != 0 || chosen.size() == run.prefix.size()) {
      text = _T("The file cannot be restored outside the restore folder.");
      continue;
    }
    const KString relative = FromNativeText(chosen.substr(run.prefix.size()));
    run.missingFolders.clear();
    const int result = question.RebootReplace ? StageForNextStart(run.unz, index, place, run.options, text)
                                              : run.unz.ExtractEntry(index, FromNativeText(run.base), run.options, relative);
    if (result != 0) {
      if (!question.RebootReplace) text = run.unz.GetLastErrorText();
      path = place;
      continue;
    }
    (question.RebootReplace ? m_Pending : m_Info.RestoredFiles).Add(place);
    if (!run.unz.GetLastWarningText().IsEmpty()) m_Warnings.Add(run.unz.GetLastWarningText());
    if (m_pProcess) m_pProcess->ReportFileProcessed(file ? file->Size : 0, place);
    return true;
  }
}

int CRestoreArchiveExecutor::OpenArchive(CRestoreRun& run, const TCHAR* archive, const KString* givenPassword) {
  // Every entry's size and CRC are checked as it is extracted.
  if (!run.unz.Open(archive, false)) {
    ReportError(run, archive, -1, nullptr, KString(_T("The archive cannot be opened: ")) + run.unz.GetLastErrorText());
    return m_bStopped ? 2 : 1;
  }
  KString password = givenPassword ? *givenPassword : m_Info.Password, keyError;
  if (!givenPassword && m_Info.GetRestoreSet()) {
    const CArchiveKeyProtection::CSetKey key = m_Info.GetRestoreSet()->GetRestoreKey();
    const KString plain = m_Info.Password.IsEmpty() ? key.Password : m_Info.Password;
    const int found = CArchiveKeyProtection::GetArchivePassword(key, m_Info.Security, plain, m_pProcess, archive,
                                                                password, keyError);
    if (found == CArchiveKeyProtection::PASSWORD_NOT_GIVEN) {
      // The user refused: nothing of this archive is written, and nothing
      // more is asked.
      m_Errors.Add(KString(archive) + _T(": ") + keyError);
      m_bStopped = 1;
      return 2;
    }
    if (found != CArchiveKeyProtection::PASSWORD_READY) {
      ReportError(run, archive, -1, nullptr, keyError);
      return m_bStopped ? 2 : 1;
    }
  }
  if (!password.IsEmpty()) run.unz.SetPassword(password);
  return RESULT_CONTINUE;
}

// Entries whose target is not there yet need no question: they are gathered
// into a batch that is extracted on several threads. The batch is written
// before the next question and its errors are put in file order, so the
// questions come as they would one file after the other. When the user
// stops at an error, what the batch wrote after that file is taken away
// again (its targets did not exist), so nothing is written after it.
void CRestoreArchiveExecutor::ExtractBatch(CRestoreRun& run) {
  if (run.batch.empty()) return;
  run.unz.ExtractEntries(run.batch, FromNativeText(run.base), run.options,
                         [&](size_t) { return !(m_pProcess && m_pProcess->IsProcessCanceled()); });
  size_t stoppedAt = run.batch.size();
  for (size_t k = 0; k < run.batch.size() && stoppedAt == run.batch.size(); ++k) {
    if (run.batch[k].Result == -1) {
      m_bStopped = 1;  // cancelled before it started
      continue;
    }
    if (run.batch[k].Result != 0) {
      ReportError(run, run.planned[k].Target, run.batch[k].Index, &run.planned[k].Description, run.batch[k].ErrorText);
      if (m_bStopped) stoppedAt = k;
      continue;
    }
    m_Info.RestoredFiles.Add(run.planned[k].Target);
    if (!run.batch[k].Warning.IsEmpty()) m_Warnings.Add(run.batch[k].Warning);
    if (m_pProcess) m_pProcess->ReportFileProcessed(run.planned[k].Description.Size, run.planned[k].Target);
  }
  // Backwards, so folders made for later entries are empty when reached.
  for (size_t k = run.batch.size(); k-- > stoppedAt + 1;) {
    std::error_code ignored;
    if (run.batch[k].Result == 0 && !run.planned[k].Existed)
      std::filesystem::remove(NativeText(run.planned[k].Target), ignored);
  }
  run.batch.clear();
  run.planned.clear();
  run.batchBytes = 0;
}

bool CRestoreArchiveExecutor::LocateEntry(CRestoreRun& run, const KString& name, std::string& entry) {
  entry = ZipMeta::MakeEntryName(name);
  // A folder saved for itself (it held nothing) is its entry with a final
  // '/'; restoring it makes the folder.
  if (!entry.empty() && name[name.GetLength() - 1] == '/') entry += '/';
  if (entry.empty() || run.unz.LocateFile(FromNativeText(entry), 1) != 0) {
    ExtractBatch(run);
    if (!m_bStopped) ReportError(run, name, -1, nullptr, _T("The file is not in the archive."));
    return false;
  }
  if (run.unz.IsDuplicateName(FromNativeText(entry))) {
    // Which of the two is the file cannot be told: neither is restored.
    ExtractBatch(run);
    if (!m_bStopped)
      ReportError(run, name, -1, nullptr, _T("The archive holds two entries of this name; the file was not restored."));
    return false;
  }
  return true;
}

void CRestoreArchiveExecutor::RestoreEntry(CRestoreRun& run, const KString& name) {
  std::string entry;
  if (!LocateEntry(run, name, entry)) return;
  CZipEntryInfo info;
  run.unz.GetCurrentFileInfo(info);
  if (info.IsSymbolicLink() && !run.linksNow) {
    run.links.push_back(name);
    return;
  }
  const int64_t index = run.unz.GetCurrentIndex();
  CFileVersionDescription description{info.Size, info.ModificationTime.Seconds};
  std::string relative = entry;
  KString targetPath = FromNativeText(run.prefix + entry);

  struct stat existing {};
  const bool there = run.IsThere(NativeText(targetPath), existing);
  if (!there || S_ISDIR(existing.st_mode)) {
    CUnzFile::CExtractRequest request;
    request.Index = index;
    run.batch.push_back(request);
    run.planned.push_back({targetPath, description, there});
    if (run.keysAhead) run.unz.DeriveKeysAhead(index);
    run.batchBytes += static_cast<uint64_t>(info.Size);
    // In slices, so the progress moves while a large restore runs; slices
    // of many files, so the threads spread over many folders (threads in one
    // folder wait for each other's creates and renames) and wait less often
    // for the slowest file of a slice.
    if (run.batch.size() >= BATCH_FILES || run.batchBytes >= BATCH_BYTES) ExtractBatch(run);
    return;
  }
  ExtractBatch(run);
  if (m_bStopped) return;
  if (!MayReplace(run, index, info, description, existing.st_mtime, targetPath, relative)) return;
  run.missingFolders.clear();
  const int result = run.unz.ExtractEntry(index, FromNativeText(run.base), run.options, FromNativeText(relative));
  if (result != 0) {
    ReportError(run, targetPath, index, &description, run.unz.GetLastErrorText());
    return;
  }
  m_Info.RestoredFiles.Add(targetPath);
  if (!run.unz.GetLastWarningText().IsEmpty()) m_Warnings.Add(run.unz.GetLastWarningText());
  if (m_pProcess) m_pProcess->ReportFileProcessed(info.Size, targetPath);
}

bool CRestoreArchiveExecutor::MayReplace(CRestoreRun& run, int64_t index, const CZipEntryInfo& info,
                                         const CFileVersionDescription& description, int64_t existingTime,
                                         KString& targetPath, std::string& relative) {
  int answer = m_nOverwriteMode;
  if (answer == OVERWRITE_REPLACE_OLDER)
    answer = existingTime < info.ModificationTime.Seconds ? OVERWRITE_REPLACE : OVERWRITE_SKIP;
  if (answer < 0) {
    COverwriteQuestion question;
    question.Path = targetPath;
    question.Size = info.Size;
    question.Time = info.ModificationTime.Seconds;
    answer = Ask(PM_ASK_OVERWRITE, &question);
    if (answer == OVERWRITE_SKIP_ALL || answer == OVERWRITE_REPLACE_ALL || answer == OVERWRITE_REPLACE_OLDER)
      m_nOverwriteMode = answer;
    if (answer == OVERWRITE_REPLACE_OLDER)
      answer = existingTime < info.ModificationTime.Seconds ? OVERWRITE_REPLACE : OVERWRITE_SKIP;
    if (answer == OVERWRITE_REPLACE && !(question.Path == targetPath)) {
      // "Save as": still only below the restore folder.
      const std::string chosen = NativeText(question.Path);
      if (chosen.compare(0, run.prefix.size(), run.prefix) != 0 || chosen.size() == run.prefix.size()) {
        // Asked again for the refused name: trying again never falls
        // back to the file the user chose to keep.
        ReportError(run, question.Path, index, &description, _T("The file cannot be restored outside the restore folder."));
        return false;
      }
      relative = chosen.substr(run.prefix.size());
      targetPath = question.Path;
    }
  }
  if (answer == OVERWRITE_STOP) {
    m_bStopped = 1;
    return false;
  }
  return answer != OVERWRITE_SKIP && answer != OVERWRITE_SKIP_ALL;
}

int CRestoreArchiveExecutor::StageForNextStart(CUnzFile& unz, int64_t index, const KString& target,
                                               const CUnzFile::CExtractOptions& options, KString& error) {
  // A folder of its own for each file (made private by mkdtemp), so that no
  // staged file of an earlier restore whose move is still pending is ever
  // written over.
  std::string folder = NativeText(GetFNFromSessionBackupHome(_T("pending-restores"), 1)) + "XXXXXX";
  if (!mkdtemp(folder.data())) {
    error = KString(_T("No folder for the file to be put in place at the next start: ")) +
            FromNativeText(std::strerror(errno));
    return errno;
  }
  const std::string name = fs::path(NativeText(target)).filename().string();
  CUnzFile::CExtractOptions staged = options;
  staged.FollowExistingLinks = false;
  const int result = unz.ExtractEntry(index, FromNativeText(folder), staged, FromNativeText(name));
  if (result != 0) {
    error = unz.GetLastErrorText();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
  }
  const KString from = FromNativeText(folder + "/" + name);
  // The move replaces what stands at the target then; the emptied folder
  // goes after it.
  if (!MoveFileAtRestart(from, target) || !MoveFileAtRestart(FromNativeText(folder), nullptr)) {
    error = _T("The file could not be put on the list of moves at the next start.");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return EIO;
  }
  return 0;
}
