#include "shell/StatusPageText.h"

#include <algorithm>

#include "engine/catalog/LogSessionInformation.h"
#include "engine/catalog/ProcessLogger.h"
#include "gui/CountText.h"
#include "gui/HtmlSafeText.h"
#include "gui/LangManager.h"
#include "resources/gui.h"
#include "resources/runs.h"
#include "resources/shell.h"
#include "util/DynamicMemoryBlock.h"
#include "util/FileUtil.h"
#include "util/KStringArray.h"
#include "util/PathUtil.h"

namespace {

template <class... A>
KString Formatted(int id, const A&... args) {
  return g_pLangManager ? g_pLangManager->GetMessage(id, args...) : KString();
}

KString Unsigned(unsigned value) {
  KString text;
  text.FormatStrSum(static_cast<double>(value), 0);
  return text;
}

// A count of files the log gives as text ("1,234"): with its noun.
KString FilesText(const KString& count) {
  const double files = count.GetDoubleSum();
  return CountText(files > 0 ? static_cast<uint64_t>(files) : 0, 0, IDS_COUNT_ONE_FILE, IDS_COUNT_FILES);
}

}  // namespace

KString GetLocalizedProgramFile(const TCHAR* name) {
  if (g_pLangManager) {
    KString localized = GetProgramFolderFileName(g_pLangManager->GetLanguageName() + _T("_") + name);
    if (IsFileExist(localized)) return localized;
  }
  return GetProgramFolderFileName(name);
}

bool CStatusPageText::HasRun(const CLogSessionInformation& info) {
  return info.ResultNumber != 0 || !info.SessionTime.IsEmpty() || !info.TotalFiles.IsEmpty() || info.DateFromSetOnly;
}

bool CStatusPageText::EndedWithWarnings(const CLogSessionInformation& info) {
  return HasRun(info) && !info.DateFromSetOnly && info.Result && info.ResultNumber == LOG_RESULT_WARNINGS;
}

KString CStatusPageText::FindTemplate(const CLogSessionInformation& info) {
  if (EndedWithWarnings(info)) {
    // A program folder without the page of its own (an older branding)
    // shows such a run as one that ended well, as before.
    KString path = GetLocalizedProgramFile(WARNINGS_TEMPLATE);
    if (IsFileExist(path)) return path;
  }
  const TCHAR* name = !HasRun(info)           ? NEVER_TEMPLATE
                      : info.DateFromSetOnly ? NO_LOG_TEMPLATE
                      : info.Result          ? OK_TEMPLATE
                                             : ERROR_TEMPLATE;
  KString path = GetLocalizedProgramFile(name);
  return IsFileExist(path) ? path : KString();
}

const TCHAR* CStatusPageText::GetPictureName(const CLogSessionInformation& info) {
  if (!HasRun(info) || info.DateFromSetOnly) return _T("IDB_STATUS_NEVER");
  if (EndedWithWarnings(info)) return _T("IDB_STATUS_WARNINGS");
  return info.Result ? _T("IDB_STATUS_OK") : _T("IDB_STATUS_ERROR");
}

KString CStatusPageText::GetLastGoodBackup(const CLogSessionInformation& info) {
  if (info.LastGoodDate.IsEmpty()) return GetLangText(IDS_STATUS_NO_GOOD_BACKUP);
  return Formatted(IDS_STATUS_GOOD_BACKUP, static_cast<const TCHAR*>(info.LastGoodDate),
                   static_cast<const TCHAR*>(FilesText(info.LastGoodFiles)),
                   static_cast<const TCHAR*>(info.LastGoodBytes));
}

KString CStatusPageText::GetLastGoodRow(const CLogSessionInformation& info) {
  // A run that ended well and saved files is the last good backup itself.
  if (!HasRun(info) || info.DateFromSetOnly || (info.Result && info.FileCount > 0)) return KString();
  return Formatted(IDS_STATUS_GOOD_BACKUP_ROW, static_cast<const TCHAR*>(MakeHtmlSafeText(GetLastGoodBackup(info))));
}

KString CStatusPageText::GetLastRunTypeRow(const CLogSessionInformation& info) {
  if (info.LastRunType.IsEmpty()) return KString();
  return Formatted(IDS_STATUS_LAST_RUN_TYPE_ROW, static_cast<const TCHAR*>(MakeHtmlSafeText(info.LastRunType)));
}

KString CStatusPageText::GetSavedRows(const CLogSessionInformation& info) {
  // Without a backup before it in the log, nothing "had changed since" one:
  // a first run whose folders could not be read found nothing at all.
  if (info.Result && info.FileCount == 0)
    return GetLangText(info.LastGoodDate.IsEmpty() ? IDS_STATUS_NOTHING_FOUND_ROW : IDS_STATUS_NOTHING_CHANGED_ROW);
  return Formatted(IDS_STATUS_SAVED_ROWS, static_cast<const TCHAR*>(MakeHtmlSafeText(info.TotalFiles)),
                   static_cast<const TCHAR*>(MakeHtmlSafeText(info.TotalBytes)));
}

KString CStatusPageText::GetSentText(const CLogSessionInformation& info) {
  // In the units the page gives the backup's size in, so that the two
  // compare at a glance.
  const double bytes = std::max(0.0, info.SentMegabytes) * 1048576.0 + 0.5;
  const uint64_t whole = bytes < 1.8e19 ? static_cast<uint64_t>(bytes) : ~uint64_t{0};
  return Formatted(IDS_STATUS_SENT, static_cast<const TCHAR*>(KString::FormatSize(whole)),
                   static_cast<const TCHAR*>(CountText(info.SentFiles, 0, IDS_COUNT_ONE_FILE, IDS_COUNT_FILES)));
}

KString CStatusPageText::GetProblemText(const CLogSessionInformation& info) {
  if (!HasRun(info) || info.Result) return KString();
  if (!info.Problem.IsEmpty()) return info.Problem;
  return info.ResultNumber == LOG_RESULT_CANCELED ? GetLangText(IDS_STATUS_CANCELLED) : KString();
}

KString CStatusPageText::GetWarningLine(const CLogSessionInformation& info) {
  if (!info.Result || info.ResultNumber != LOG_RESULT_WARNINGS) return KString();
  // The warning is the log's line, which ends without a stop; the line
  // goes on with a sentence of its own.
  KString warning = info.Problem;
  warning.TrimRight();
  const TCHAR last = warning.IsEmpty() ? 0 : warning[warning.GetLength() - 1];
  if (last && last != '.' && last != '!' && last != '?') warning += _T(".");
  return Formatted(IDS_STATUS_WARNING_LINE, static_cast<const TCHAR*>(MakeHtmlSafeText(warning))) + _T("<BR>");
}

KString CStatusPageText::BuildDefault(const CLogSessionInformation& info) {
  KString failures;
  if (info.FailedUploads) failures = Formatted(IDS_STATUS_ARCHIVES_WAITING, info.FailedUploads) + _T("<BR>");
  KString error;
  if (!info.Result && HasRun(info)) {
    error = GetLangText(IDS_STATUS_LAST_BACKUP_FAILED) + _T("<BR>");
    const KString problem = GetProblemText(info);
    if (!problem.IsEmpty()) error += MakeHtmlSafeText(problem) + _T("<BR>");
  }
  error += GetWarningLine(info);
  const KString lastGood = GetLastGoodRow(info);
  if (!lastGood.IsEmpty()) error += _T("<TABLE>") + lastGood + _T("</TABLE>");
  KString body = Formatted(IDS_STATUS_SET_TABLE, static_cast<const TCHAR*>(MakeHtmlSafeText(info.Storage)),
                           static_cast<const TCHAR*>(MakeHtmlSafeText(info.BackupType)),
                           static_cast<const TCHAR*>(MakeHtmlSafeText(info.LastDate)),
                           static_cast<const TCHAR*>(GetLastRunTypeRow(info)),
                           static_cast<const TCHAR*>(MakeHtmlSafeText(info.TotalFiles)),
                           static_cast<const TCHAR*>(MakeHtmlSafeText(info.TotalBytes)), static_cast<const TCHAR*>(error),
                           info.SentMegabytes, info.SentFiles, static_cast<const TCHAR*>(failures),
                           static_cast<const TCHAR*>(MakeHtmlSafeText(info.NextDate)));
  return KString(_T("<BODY TOPMARGIN=5><TABLE><TR><TD WIDTH=\"75\"><IMG TRANSPARENT=\"#FF00FF\" SRC=\"")) +
         GetPictureName(info) + _T("\"></TD><TD><BIG><B>") + GetLangText(IDS_STATUS_LAST_BACKUP) + _T("</B></BIG><BR><BR><BR>") + body +
         _T("</TD></TR></TABLE>");
}

KString CStatusPageText::Build(const CLogSessionInformation& info, const KString& userName,
                               const KString& serverName) {
  KString text;
  const KString path = FindTemplate(info);
  if (!path.IsEmpty()) {
    KStringArray names, values;
    auto add = [&](const TCHAR* name, const KString& value) {
      names.Add(name);
      values.Add(MakeHtmlSafeText(value));
    };
    add(_T("$(username)"), userName);
    add(_T("$(server)"), serverName);
    add(_T("$(storage)"), info.Storage);
    add(_T("$(inc_type)"), info.BackupType);
    add(_T("$(lastDate)"), info.LastDate);
    add(_T("$(nextDate)"), info.NextDate);
    add(_T("$(totalFiles)"), info.TotalFiles);
    add(_T("$(totalBytes)"), info.TotalBytes);
    KString megabytes;
    megabytes.FormatStrSum(info.SentMegabytes, 3);
    add(_T("$(sentMegaBytes)"), megabytes);
    add(_T("$(sendFiles)"), Unsigned(info.SentFiles));
    add(_T("$(numFailedFiles)"), Unsigned(info.FailedUploads));
    add(_T("$(sent)"), GetSentText(info));
    add(_T("$(failedArchives)"),
        CountText(info.FailedUploads, 0, IDS_COUNT_ONE_ARCHIVE, IDS_COUNT_ARCHIVES));
    add(_T("$(problem)"), GetProblemText(info));
    add(_T("$(lastGoodBackup)"), GetLastGoodBackup(info));
    // Markup of our own language file around escaped values.
    names.Add(_T("$(warningLine)"));
    values.Add(GetWarningLine(info));
    names.Add(_T("$(savedRows)"));
    values.Add(GetSavedRows(info));
    names.Add(_T("$(lastGoodRow)"));
    values.Add(GetLastGoodRow(info));
    names.Add(_T("$(lastRunTypeRow)"));
    values.Add(GetLastRunTypeRow(info));
    CDynamicMemoryBlock block(4096, 4096);
    // Values are data: they are filled in as text and never include a file.
    if (block.AppendFileWithVariables(path, names, values, CDynamicMemoryBlock::VALUES_AS_TEXT))
      text = KString::GetStringFromANSI(reinterpret_cast<const char*>(block.GetData()));
  } else {
    text = BuildDefault(info);
  }
  text.ReplaceNoCase(_T("$(ENCRYPT_KEY)"), MakeHtmlSafeText(info.EncryptionKey));
  text.ReplaceNoCase(_T("$(SESSION_TIME)"), MakeHtmlSafeText(info.SessionTime));
  return text;
}
