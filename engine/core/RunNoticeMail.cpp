/*
 * Mails one notice about a backup run that is ending. SendForRun asks IsWanted first, then reads
 * the run's section of the log once and uses that text twice: MakeBody picks out its errors and
 * warnings, and WriteAttachment puts it in a temporary file. The message goes out through an
 * e-mail storage, so what went wrong comes back as a list of error strings. The outcome is logged
 * after the section has been read, so a notice never quotes its own sending.
 */
#include "engine/core/RunNoticeMail.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/archive/ZipFile.h"
#include "engine/base/ProcessMessages.h"
#include "engine/base/ReserveState.h"
#include "engine/catalog/ProcessLogger.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/storages/BackupStorage.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/BackupStorageMail.h"
#include "util/NativeText.h"

namespace {

// A notice names at most this many lines of the log; the attachment holds
// the whole section.
constexpr int kMostLines = 100;
// A section larger than this is not read into a notice.
constexpr std::streamoff kMostSectionBytes = 16 << 20;

// Logged errors make a run count as failed whatever its result code; IsWanted and ResultText share
// this rule.
BOOL IsFailure(int result, BOOL hasErrors) { return result == CBackupExecutor::RESULT_FAILED || hasErrors; }

const TCHAR* ResultText(int result, BOOL hasErrors) {
  // Tested before failure, so a stopped run with logged errors reads "was stopped", although
  // IsWanted still counts it as failed.
  if (result == CBackupExecutor::RESULT_CANCELED) return _T("was stopped");
  if (IsFailure(result, hasErrors)) return _T("failed");
  if (result == CBackupExecutor::RESULT_WARNINGS) return _T("ended with warnings");
  return _T("ended without errors");
}

// The log from `start` to its end: the section the run is writing.
KString ReadSection(const KString& file, int64_t start) {
  std::ifstream in(NativeText(file), std::ios::binary);
  if (!in) return KString();
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  // Nothing was written after the start, or tellg failed and gave -1.
  if (end <= start) return KString();
  // An oversized section keeps its newest part: with a start of 0 and an end at 20 MiB, reading
  // begins at 4 MiB, possibly in the middle of a line.
  const std::streamoff from = end - start > kMostSectionBytes ? end - kMostSectionBytes : start;
  in.seekg(from);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return KString::GetStringFromANSI(bytes.c_str(), CP_UTF8);
}

// The section as an attachment "<set> log.txt", or zipped as "<set>
// log.zip", in a private folder of its own that the caller removes. Empty
// when it cannot be written.
KString WriteAttachment(const KString& section, KString set, BOOL zipped, std::string& folder) {
  const char* tmp = getenv("TMPDIR");
  folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovnotice-XXXXXX";
  // mkdtemp writes the unique name into the string's own buffer, so the caller gets the real path;
  // on failure it is cleared, which leaves the caller nothing to remove.
  if (!mkdtemp(folder.data())) {
    folder.clear();
    return KString();
  }
  // A slash in the set's name would otherwise point into a folder that does not exist: "a/b" gives
  // "a_b log.txt".
  set.Replace(_T("/"), _T("_"));
  const KString base = KString::GetStringFromANSI((folder + "/").c_str(), CP_UTF8) + set + _T(" log");
  const KString text = base + _T(".txt");
  {
    // The stream lives only in this block, so the text is flushed and closed before it is zipped
    // or mailed.
    std::ofstream out(NativeText(text), std::ios::binary | std::ios::trunc);
    const CImmutableANSIString utf8(section, CP_UTF8);
    out.write(utf8, utf8.GetLength());
    if (!out) return KString();
  }
  if (!zipped) return text;
  KStringArray files, names;
  files.Add(text);
  names.Add(set + _T(" log.txt"));
  if (!CZipFile::CreateZIPArchive(base + _T(".zip"), 0, files, &names, 1)) return KString();
  return base + _T(".zip");
}

}  // namespace

BOOL CRunNoticeMail::IsWanted(const CConfigurationInfo& config, int result, BOOL hasErrors) {
  if (config.m_strMailAddress.IsEmpty()) return FALSE;
  // An option of zero asks for a notice of every run; with any other value, warnings alone do not
  // bring one.
  return !config.m_nMailOption || IsFailure(result, hasErrors);
}

KString CRunNoticeMail::MakeSubject(const KString& set, int result, BOOL hasErrors) {
  return KString(_T("Backup of ")) + set + _T(" ") + ResultText(result, hasErrors);
}

KString CRunNoticeMail::MakeBody(const KString& set, int result, BOOL hasErrors, const KString& section) {
  KString body = KString(_T("The backup of the set ")) + set + _T(" ") + ResultText(result, hasErrors) + _T(".\r\n");
  KString lines;
  int count = 0;
  int at = 0;
  // Errors and warnings count together towards the limit, and the first ones in log order are
  // kept.
  while (at < section.GetLength() && count < kMostLines) {
    int end = section.Find('\n', at);
    // The last line may lack a line feed: it then reaches to the end of the section, and the step
    // past it ends the loop.
    if (end < 0) end = section.GetLength();
    KString line = section.Mid(at, end - at);
    at = end + 1;
    line.Replace(_T("\r"), _T(""));
    for (const TCHAR* kind : {_T("ERROR\t"), _T("WARNING\t")}) {
      const KString mark(kind);
      if (line.Left(mark.GetLength()) != mark) continue;
      // The mark's length less one drops its tab, so "ERROR\tdisk full" becomes "ERROR: disk
      // full".
      lines += KString(kind).Left(mark.GetLength() - 1) + _T(": ") + line.Mid(mark.GetLength()) + _T("\r\n");
      ++count;
    }
  }
  if (!lines.IsEmpty()) body += _T("\r\n") + lines;
  return body;
}

BOOL CRunNoticeMail::SendForRun(CDirInfo& set, CProcessLogger& log, int result) {
  const CConfigurationInfo& config = CReserveState::confInfo;
  const BOOL hasErrors = log.IsProcessHasErrors();
  if (!IsWanted(config, result, hasErrors)) return TRUE;
  const KString name = set.GetDisplayDescription();
  const KString section = ReadSection(log.GetProcessLogFileName(), log.GetLogStartPosition());
  KString attachment;
  std::string folder;
  // The controller says whether the log goes along, and how.
  if (set.SendProcessMessage(PM_SEND_LOGS) == 2)
    attachment = WriteAttachment(section, name, set.SendProcessMessage(PM_COMPRESSED_LOGS) == 2, folder);

  CBackupStorageInfo info;
  info.m_nStorageType = CBackupStorageInfo::STORAGE_EMAIL;
  info.m_strStoragePath = config.m_strMailAddress;
  KStringArray errors;
  BOOL sent = FALSE;
  std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(info, errors, &config.m_SMTPInfo));
  if (storage) {
    // The notice quotes the run's log: it goes over TLS only, but to a
    // server on this computer.
    if (auto* mail = dynamic_cast<CBackupStorageMail*>(storage.get())) mail->RequireTLSBeyondLoopback();
    const KString subject = MakeSubject(name, result, hasErrors);
    const KString body = MakeBody(name, result, hasErrors, section);
    // An attachment that was not asked for or could not be written has an empty path; the notice
    // then goes as text alone.
    sent = attachment.IsEmpty() ? storage->SendText(0, body, subject, errors)
                                : storage->SendFile(attachment, subject, body, errors);
  }
  // Removed only after the sending, which needs the attachment, and also when writing it failed
  // halfway. The error code overload keeps a failed removal from throwing.
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  if (sent) {
    log.LogInfo(KString(_T("A notice of the run was mailed to ")) + config.m_strMailAddress + _T("."));
    return TRUE;
  }
  KString text = KString(_T("The notice of the run could not be mailed to ")) + config.m_strMailAddress + _T(":");
  for (int i = 0; i < errors.GetSize(); ++i) text += _T(" ") + errors[i];
  log.LogWarning(text);
  return FALSE;
}
