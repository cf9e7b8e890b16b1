#include "engine/RestoreArchiveExecutor.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/ArchiveKeyProtection.h"
#include "engine/DirInfo.h"
#include "engine/BackupFileNames.h"
#include "engine/UnzFile.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"

namespace {

namespace fs = std::filesystem;


}  // namespace

CRestoreArchiveExecutor::CRestoreArchiveExecutor(CRestoreInfo& info, CProcessObject* process)
    : m_Info(info), m_pProcess(process ? process : info.GetProcess()) {}

int CRestoreArchiveExecutor::Ask(int type, void* data) {
  return m_pProcess ? m_pProcess->SendProcessMessage(type, data) : CProcessObject::DefaultAnswer(type, data);
}

int CRestoreArchiveExecutor::Do(const TCHAR* archive, const KStringArray& names, const TCHAR* folder,
                                const KString* givenPassword) {
  CUnzFile unz;
  int failed = 0;
  const std::string base = NativeText(folder && *folder ? folder : _T("/"));
  const std::string prefix = base.back() == '/' ? base : base + "/";
  CUnzFile::CExtractOptions options;
  options.FollowExistingLinks = prefix == "/";
  options.KeepSpecialModes = prefix == "/";

  // A file that could not be restored goes to the user, who may have it
  // tried again at its place or under another name below the restore
  // folder, written aside and put in place at the next start, left out, or
  // the whole restore stopped. `index` is the entry to try again (-1 when
  // there is none). True when the file was restored after all.
  auto error = [&](KString path, int64_t index, const CFileVersionDescription* file, KString text) -> bool {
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
        failed = 1;
        return false;
      }
      const KString place =
          question.Choice == RESTORE_ERROR_TRY_NEW_NAME && !question.Path.IsEmpty() ? question.Path : path;
      const std::string chosen = NativeText(place);
      if (chosen.compare(0, prefix.size(), prefix) != 0 || chosen.size() == prefix.size()) {
        text = _T("The file cannot be restored outside the restore folder.");
        continue;
      }
      const KString relative = FromNativeText(chosen.substr(prefix.size()));
      const int result = question.RebootReplace ? StageForNextStart(unz, index, place, options, text)
                                                : unz.ExtractEntry(index, FromNativeText(base), options, relative);
      if (result != 0) {
        if (!question.RebootReplace) text = unz.GetLastErrorText();
        path = place;
        continue;
      }
      (question.RebootReplace ? m_Pending : m_Info.RestoredFiles).Add(place);
      if (m_pProcess) m_pProcess->ReportFileProcessed(file ? file->Size : 0);
      return true;
    }
  };
  // Every entry's size and CRC are checked as it is extracted.
  if (!unz.Open(archive, false)) {
    error(archive, -1, nullptr, KString(_T("The archive cannot be opened: ")) + unz.GetLastErrorText());
    return m_bStopped ? 2 : 1;
  }
  KString password = givenPassword ? *givenPassword : m_Info.Password, keyError;
  if (!givenPassword && m_Info.GetProcess()) {
    const KString plain = m_Info.Password.IsEmpty() ? m_Info.GetProcess()->m_strPassword : m_Info.Password;
    const int found = CArchiveKeyProtection::GetArchivePassword(*m_Info.GetProcess(), m_Info.Security, plain,
                                                                m_pProcess, archive, password, keyError);
    if (found == CArchiveKeyProtection::PASSWORD_NOT_GIVEN) {
      // The user refused: nothing of this archive is written, and nothing
      // more is asked.
      m_Errors.Add(KString(archive) + _T(": ") + keyError);
      m_bStopped = 1;
      return 2;
    }
    if (found != CArchiveKeyProtection::PASSWORD_READY) {
      error(archive, -1, nullptr, keyError);
      return m_bStopped ? 2 : 1;
    }
  }
  if (!password.IsEmpty()) unz.SetPassword(password);

  std::error_code made;
  std::filesystem::create_directories(base, made);  // the chosen folder itself
  // Entries whose target is not there yet need no question: they are
  // gathered into a run that is extracted on several threads. The run is
  // written before the next question and its errors are put in file order,
  // so the questions come as they would one file after the other. When the
  // user stops at an error, what the run wrote after that file is taken
  // away again (its targets did not exist), so nothing is written after it.
  struct CPlanned {
    KString Target;
    CFileVersionDescription Description;
    bool Existed = false;  // a folder that was there before
  };
  std::vector<CUnzFile::CExtractRequest> run;
  std::vector<CPlanned> planned;
  auto flush = [&]() {
    if (run.empty()) return;
    unz.ExtractEntries(run, FromNativeText(base), options,
                       [&](size_t) { return !(m_pProcess && m_pProcess->IsProcessCanceled()); });
    size_t stoppedAt = run.size();
    for (size_t k = 0; k < run.size() && stoppedAt == run.size(); ++k) {
      if (run[k].Result == -1) {
        m_bStopped = 1;  // cancelled before it started
        continue;
      }
      if (run[k].Result != 0) {
        error(planned[k].Target, run[k].Index, &planned[k].Description, run[k].ErrorText);
        if (m_bStopped) stoppedAt = k;
        continue;
      }
      m_Info.RestoredFiles.Add(planned[k].Target);
      if (m_pProcess) m_pProcess->ReportFileProcessed(planned[k].Description.Size);
    }
    // Backwards, so folders made for later entries are empty when reached.
    for (size_t k = run.size(); k-- > stoppedAt + 1;) {
      std::error_code ignored;
      if (run[k].Result == 0 && !planned[k].Existed) std::filesystem::remove(NativeText(planned[k].Target), ignored);
    }
    run.clear();
    planned.clear();
  };
  for (int i = 0; i < names.GetSize() && !m_bStopped; ++i) {
    if (m_pProcess && m_pProcess->IsProcessCanceled()) {
      m_bStopped = 1;
      break;
    }
    std::string entry = ZipMeta::MakeEntryName(names[i]);
    // A folder saved for itself (it held nothing) is its entry with a
    // final '/'; restoring it makes the folder.
    if (!entry.empty() && names[i][names[i].GetLength() - 1] == '/') entry += '/';
    if (entry.empty() || unz.LocateFile(FromNativeText(entry), 1) != 0) {
      flush();
      if (!m_bStopped) error(names[i], -1, nullptr, _T("The file is not in the archive."));
      continue;
    }
    if (unz.IsDuplicateName(FromNativeText(entry))) {
      // Which of the two is the file cannot be told: neither is restored.
      flush();
      if (!m_bStopped)
        error(names[i], -1, nullptr, _T("The archive holds two entries of this name; the file was not restored."));
      continue;
    }
    CZipEntryInfo info;
    unz.GetCurrentFileInfo(info);
    const int64_t index = unz.GetCurrentIndex();
    CFileVersionDescription description{info.Size, info.ModificationTime.Seconds};
    std::string relative = entry;
    KString targetPath = FromNativeText(prefix + entry);

    struct stat existing {};
    const bool there = lstat(NativeText(targetPath).c_str(), &existing) == 0;
    if (!there || S_ISDIR(existing.st_mode)) {
      CUnzFile::CExtractRequest request;
      request.Index = index;
      run.push_back(request);
      planned.push_back({targetPath, description, there});
      // In slices, so the progress moves while a large restore runs.
      if (run.size() >= 256) flush();
      continue;
    }
    flush();
    if (m_bStopped) break;
    {
      int answer = m_nOverwriteMode;
      if (answer == OVERWRITE_REPLACE_OLDER) answer = existing.st_mtime < info.ModificationTime.Seconds ? OVERWRITE_REPLACE : OVERWRITE_SKIP;
      if (answer < 0) {
        COverwriteQuestion question;
        question.Path = targetPath;
        question.Size = info.Size;
        question.Time = info.ModificationTime.Seconds;
        answer = Ask(PM_ASK_OVERWRITE, &question);
        if (answer == OVERWRITE_SKIP_ALL || answer == OVERWRITE_REPLACE_ALL || answer == OVERWRITE_REPLACE_OLDER)
          m_nOverwriteMode = answer;
        if (answer == OVERWRITE_REPLACE_OLDER)
          answer = existing.st_mtime < info.ModificationTime.Seconds ? OVERWRITE_REPLACE : OVERWRITE_SKIP;
        if (answer == OVERWRITE_REPLACE && !(question.Path == targetPath)) {
          // "Save as": still only below the restore folder.
          const std::string chosen = NativeText(question.Path);
          if (chosen.compare(0, prefix.size(), prefix) != 0 || chosen.size() == prefix.size()) {
            // Asked again for the refused name: trying again never falls
            // back to the file the user chose to keep.
            error(question.Path, index, &description, _T("The file cannot be restored outside the restore folder."));
            continue;
          }
          relative = chosen.substr(prefix.size());
          targetPath = question.Path;
        }
      }
      if (answer == OVERWRITE_STOP) {
        m_bStopped = 1;
        break;
      }
      if (answer == OVERWRITE_SKIP || answer == OVERWRITE_SKIP_ALL) continue;
    }
    const int result = unz.ExtractEntry(index, FromNativeText(base), options, FromNativeText(relative));
    if (result != 0) {
      error(targetPath, index, &description, unz.GetLastErrorText());
      continue;
    }
    m_Info.RestoredFiles.Add(targetPath);
    if (m_pProcess) m_pProcess->ReportFileProcessed(info.Size);
  }
  flush();
  return m_bStopped ? 2 : failed;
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
