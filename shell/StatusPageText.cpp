/*
 * Turns the summary of a set's last session into one HTML string. Build lets FindTemplate choose a
 * file by the outcome; if there is one, variable names and escaped values go side by side into a
 * memory block that fills the file in, otherwise BuildDefault puts the page together from language
 * texts. The functions keep no state of their own. They share g_pLangManager, which may be null,
 * and HasRun, whose answer has to be read together with DateFromSetOnly.
 */
#include "shell/StatusPageText.h"

#include "engine/catalog/LogSessionInformation.h"
#include "engine/catalog/ProcessLogger.h"
#include "gui/HtmlSafeText.h"
#include "gui/LangManager.h"
#include "resources/shell.h"
#include "util/DynamicMemoryBlock.h"
#include "util/FileUtil.h"
#include "util/KStringArray.h"
#include "util/PathUtil.h"

namespace {

template <class... A>
KString Formatted(int id, const A&... args) {
  // Without a language manager the text is empty, so the page lacks that part but is still built.
  return g_pLangManager ? g_pLangManager->GetMessage(id, args...) : KString();
}

KString Unsigned(unsigned value) {
  KString text;
  text.FormatStrSum(static_cast<double>(value), 0);
  return text;
}

}  // namespace

// With the language name "english", "statuspage_ok.dat" is looked for as
// "english_statuspage_ok.dat". Only that form is checked: the plain path is returned whether or
// not the file exists, so callers must test it.
KString GetLocalizedProgramFile(const TCHAR* name) {
  if (g_pLangManager) {
    KString localized = GetProgramFolderFileName(g_pLangManager->GetLanguageName() + _T("_") + name);
    if (IsFileExist(localized)) return localized;
  }
  return GetProgramFolderFileName(name);
}

bool CStatusPageText::HasRun(const CLogSessionInformation& info) {
  // One trace of a run is enough. DateFromSetOnly counts as one too, so a caller that needs a real
  // result must test that flag as well.
  return info.ResultNumber != 0 || !info.SessionTime.IsEmpty() || !info.TotalFiles.IsEmpty() || info.DateFromSetOnly;
}

KString CStatusPageText::FindTemplate(const CLogSessionInformation& info) {
  // The order of the tests matters: a set known only by its date passes HasRun, and would be shown
  // as a success or a failure if Result were looked at before DateFromSetOnly.
  const TCHAR* name = !HasRun(info)           ? NEVER_TEMPLATE
                      : info.DateFromSetOnly ? NO_LOG_TEMPLATE
                      : info.Result          ? OK_TEMPLATE
                                             : ERROR_TEMPLATE;
  KString path = GetLocalizedProgramFile(name);
  return IsFileExist(path) ? path : KString();
}

const TCHAR* CStatusPageText::GetPictureName(const CLogSessionInformation& info) {
  // Neither case has a result to show, so both take the same picture.
  if (!HasRun(info) || info.DateFromSetOnly) return _T("IDB_STATUS_NEVER");
  return info.Result ? _T("IDB_STATUS_OK") : _T("IDB_STATUS_ERROR");
}

KString CStatusPageText::GetWarningLine(const CLogSessionInformation& info) {
  // A failed run gets no warning line, so this line and the error line of BuildDefault never
  // appear together.
  if (!info.Result || info.ResultNumber != LOG_RESULT_WARNINGS) return KString();
  // The warning is the log's line, which ends without a stop; the line
  // goes on with a sentence of its own.
  KString warning = info.Problem;
  // Blanks go first so that the test below sees the last real character: "File skipped " becomes
  // "File skipped.", while "Skipped!" stays as it is. An empty warning gives 0 and gets no stop.
  warning.TrimRight();
  const TCHAR last = warning.IsEmpty() ? 0 : warning[warning.GetLength() - 1];
  if (last && last != '.' && last != '!' && last != '?') warning += _T(".");
  return Formatted(IDS_STATUS_WARNING_LINE, static_cast<const TCHAR*>(MakeHtmlSafeText(warning))) + _T("<BR>");
}

KString CStatusPageText::BuildDefault(const CLogSessionInformation& info) {
  KString failures;
  // With no failed uploads the text stays empty and takes no line on the page.
  if (info.FailedUploads) failures = Formatted(IDS_STATUS_ARCHIVES_WAITING, info.FailedUploads) + _T("<BR>");
  // A set that never ran has not failed: no error line for it.
  KString error;
  if (!info.Result && HasRun(info)) error = GetLangText(IDS_STATUS_LAST_BACKUP_FAILED) + _T("<BR>");
  error += GetWarningLine(info);
  // The arguments must keep the order that the language text expects. The error and failures texts
  // go in unescaped because they are markup already, and the warning inside was escaped in
  // GetWarningLine. The pointers into temporary strings stay valid until this statement ends.
  KString body = Formatted(IDS_STATUS_SET_TABLE, static_cast<const TCHAR*>(MakeHtmlSafeText(info.Storage)),
                           static_cast<const TCHAR*>(MakeHtmlSafeText(info.BackupType)),
                           static_cast<const TCHAR*>(MakeHtmlSafeText(info.LastDate)),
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
    // A name and its value are matched by their index, so each addition to one array needs its
    // partner in the other.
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
    // Markup of our own language file around an escaped value.
    names.Add(_T("$(warningLine)"));
    values.Add(GetWarningLine(info));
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
