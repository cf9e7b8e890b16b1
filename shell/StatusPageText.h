#pragma once
// CStatusPageText: the HTML of a set's status page, from the summary of its
// last session.
//
// A summary that ended without errors takes the template "statuspage_ok.dat",
// one that did not "statuspage_error.dat", a set that never ran
// "statuspage_never.dat", a set whose last backup is known only by the date
// the set keeps (its log is not on this computer) "statuspage_nolog.dat"
// (each first as "<language>_<name>" in the program folder). Each has its
// own picture and colour, so that a failure never looks like a success. The
// template's variables ($(storage), $(lastDate), ...) are filled with the
// summary; without a template the page is built from language texts. Every
// value is escaped for the markup first, so a set name, path or server name
// shows as text and can add no tag or link, and no value can make the
// template include a file.
//
// Besides the variables of the summary, a template may name:
//   $(warningLine)  after a backup that ended with warnings, a line that
//                   says so with the first warning; empty otherwise (markup
//                   of the language file around the escaped warning). A
//                   run that left files out because they could not be read
//                   ends without errors, and its page must not read as if
//                   every file was saved.
#include "util/KString.h"

class CLogSessionInformation;

class CStatusPageText {
 public:
  static constexpr const TCHAR* OK_TEMPLATE = _T("statuspage_ok.dat");
  static constexpr const TCHAR* ERROR_TEMPLATE = _T("statuspage_error.dat");
  // A set that has no finished backup yet: neither ended well nor badly.
  static constexpr const TCHAR* NEVER_TEMPLATE = _T("statuspage_never.dat");
  static constexpr const TCHAR* NO_LOG_TEMPLATE = _T("statuspage_nolog.dat");
  // The summary holds a finished backup session.
  static bool HasRun(const CLogSessionInformation& info);

  // The page for the summary; `userName` and `serverName` come from the
  // engine configuration.
  static KString Build(const CLogSessionInformation& info, const KString& userName, const KString& serverName);
  // The template the summary takes, as a full path; empty when neither
  // form of it exists.
  static KString FindTemplate(const CLogSessionInformation& info);
  // The built-in page, used when there is no template.
  static KString BuildDefault(const CLogSessionInformation& info);
  // The picture of the page (a resource name): the run ended without
  // errors, did not, or there was none.
  static const TCHAR* GetPictureName(const CLogSessionInformation& info);
  // The markup of $(warningLine).
  static KString GetWarningLine(const CLogSessionInformation& info);
};

// The program-folder file "<language>_<name>" when it exists (the language
// name of g_pLangManager), else the program-folder file "<name>".
KString GetLocalizedProgramFile(const TCHAR* name);
