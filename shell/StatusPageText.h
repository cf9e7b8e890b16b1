#pragma once
// CStatusPageText: the HTML of a set's status page, from the summary of its
// last session.
//
// A summary that ended well takes the template "statuspage_ok.dat", one
// that ended with warnings "statuspage_warnings.dat" (the ok page where the
// program folder has none), one that did not "statuspage_error.dat", a set that never ran
// "statuspage_never.dat", a set whose last backup is known only by the date
// the set keeps (its log is not on this computer) "statuspage_nolog.dat"
// (each first as "<language>_<name>" in the program folder). Each has its own picture and colour, so that a failure never
// looks like a success. The template's variables ($(storage), $(lastDate),
// ...) are filled with the summary; without a template the page is built
// from language texts. Every value is escaped for the markup first, so a
// set name, path or server name shows as text and can add no tag or link,
// and no value can make the template include a file.
//
// Besides the variables of the summary, a template may name:
//   $(problem)      why the last backup did not end well: its first error,
//                   or that it was cancelled (text)
//   $(warningLine)  after a backup that ended with warnings, a line that
//                   says so with the first warning; empty otherwise (markup
//                   of the language file around the escaped warning)
//   $(savedRows)    the table rows of what the last run saved: its files and
//                   their size, or that no file had changed (markup)
//   $(lastGoodRow)  after a run that saved nothing or did not end well, the
//                   table row of the last backup that ended well and saved
//                   files (or that the log holds none); empty otherwise
//                   (markup)
//   $(lastGoodBackup) the same as text: its date, files and size
//   $(sent)         what the last run sent: its size and its files ("175 KB
//                   in 1 file") (text)
//   $(failedArchives) the backup archives waiting to be sent again, with
//                   their noun ("1 archive") (text)
#include "util/KString.h"

class CLogSessionInformation;

class CStatusPageText {
 public:
  static constexpr const TCHAR* OK_TEMPLATE = _T("statuspage_ok.dat");
  static constexpr const TCHAR* ERROR_TEMPLATE = _T("statuspage_error.dat");
  // A set that has no finished backup yet: neither ended well nor badly.
  static constexpr const TCHAR* NEVER_TEMPLATE = _T("statuspage_never.dat");
  static constexpr const TCHAR* NO_LOG_TEMPLATE = _T("statuspage_nolog.dat");
  // A run that saved what it could and warned about the rest: neither the
  // tick of a run that ended well nor the cross of a failed one.
  static constexpr const TCHAR* WARNINGS_TEMPLATE = _T("statuspage_warnings.dat");
  // The summary holds a finished backup session.
  static bool HasRun(const CLogSessionInformation& info);
  // Its last run ended with warnings (and without errors).
  static bool EndedWithWarnings(const CLogSessionInformation& info);

  // The page for the summary; `userName` and `serverName` come from the
  // engine configuration.
  static KString Build(const CLogSessionInformation& info, const KString& userName, const KString& serverName);
  // The template the summary takes, as a full path; empty when neither
  // form of it exists.
  static KString FindTemplate(const CLogSessionInformation& info);
  // The built-in page, used when there is no template.
  static KString BuildDefault(const CLogSessionInformation& info);
  // The picture of the page (a resource name): the run ended well, with
  // warnings, did not, or there was none.
  static const TCHAR* GetPictureName(const CLogSessionInformation& info);
  // The text of $(sent).
  static KString GetSentText(const CLogSessionInformation& info);
  // The text of $(problem) and the markup of $(warningLine).
  static KString GetProblemText(const CLogSessionInformation& info);
  static KString GetWarningLine(const CLogSessionInformation& info);
  // The texts of $(lastGoodBackup), $(lastGoodRow) and $(savedRows).
  static KString GetLastGoodBackup(const CLogSessionInformation& info);
  static KString GetLastGoodRow(const CLogSessionInformation& info);
  static KString GetSavedRows(const CLogSessionInformation& info);
  // The row naming the type of the last run ("Type of the last run:"), or
  // nothing when no run tells it.
  static KString GetLastRunTypeRow(const CLogSessionInformation& info);
};

// The program-folder file "<language>_<name>" when it exists (the language
// name of g_pLangManager), else the program-folder file "<name>".
KString GetLocalizedProgramFile(const TCHAR* name);
