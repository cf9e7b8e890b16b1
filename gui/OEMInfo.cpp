#include "gui/OEMInfo.h"

#include <sys/stat.h>

#include <vector>

#include "engine/BackupFileNames.h"
#include "engine/ReserveState.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "platform/ui/WinApp.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/PathUtil.h"

COEMInfo* g_pOEMInfo = nullptr;

namespace {

// The application's name lives here, so that the framework's pointer to it
// stays valid for as long as the process runs.
KString& ApplicationName() {
  static KString name;
  return name;
}

bool Exists(const KString& path) {
  struct stat st;
  return ::stat(static_cast<const char*>(CImmutableANSIString(path, CP_UTF8)), &st) == 0;
}

KString WithSeparator(KString folder) {
  if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '/') folder += TCHAR('/');
  return folder;
}

}  // namespace

COEMInfo::COEMInfo() { SetDefaults(); }

void COEMInfo::SetDefaults() {
  HOME = g_strHomeUrl;
  MANUAL = g_strManualUrl;
  PURCHASE = g_strPurchaseUrl;
  SUPPORT = g_strSupportEmail;
  COMPANY = g_strCompanyName;
  PROGNAME = g_strProductName;
  SetProgramName(PROGNAME);
  EXCLUDE_SETUP_PAGES = _T("LICENCE,CONNECTION,EMAIL");
  SEND_LOGS_TO = _T("SEND_COMPRESSED");
  AGENTLESS_SERVICE_NAME = _T("AgentlessBackupService");
  // The manual ships beside the program and no web manual exists, so the
  // local manual is the one help pages open.
  IS_ONLINE_MANUAL = 0;

  IS_USB_STICK_MODE = 0;
  KStringArray lines;
  if (lines.ReadFromFile(GetProgramFolderFileName(_T("localrepo.dat")), 10240, 1, CHARSET_UTF8)) {
    // A file saved by a text editor may begin with a byte-order mark.
    if (lines.GetSize() > 0 && !lines[0].IsEmpty() && lines[0][0] == 0xFEFF) lines[0] = lines[0].Mid(1);
    IS_USB_STICK_MODE = CatalogModeFromLines(lines, GetCurrentModuleFileName());
  }
}

BOOL COEMInfo::IsInstalledProgramPath(const TCHAR* programPath) {
  KString path(programPath ? programPath : _T(""));
  return path.Left(5) == KString(_T("/usr/")) || path.Left(5) == KString(_T("/opt/"));
}

int COEMInfo::CatalogModeFromLines(const KStringArray& lines, const TCHAR* programPath) {
  BOOL local = TRUE;
  BOOL fixed = lines.FindNoCase(_T("FIXED_STORAGE")) >= 0;
  if (lines.FindNoCase(_T("LOCAL_CATALOGS")) >= 0)
    local = TRUE;
  else if (lines.FindNoCase(_T("USER_CATALOGS")) >= 0)
    local = FALSE;
  else if (lines.FindNoCase(_T("AUTO_CATALOGS")) >= 0)
    local = !IsInstalledProgramPath(programPath);
  if (local && fixed) return 1;
  return local ? 2 : 0;
}

void COEMInfo::SetProgramName(const TCHAR* name) {
  ApplicationName() = KString(name ? name : _T(""));
  if (CWinApp* app = AfxGetApp()) app->m_pszAppName = ApplicationName();
}

KString GetProgramName() {
  if (CWinApp* app = AfxGetApp(); app && app->m_pszAppName) return KString(app->m_pszAppName);
  return ApplicationName().IsEmpty() ? g_strProductName : ApplicationName();
}

KString GetOEMIniPath() { return GetCommonFolderFileName(_T("oem.ini")); }

BOOL COEMInfo::HasAdviserUrl(unsigned index) const {
  return index < static_cast<unsigned>(m_AdviserUrls.GetSize()) && !m_AdviserUrls[static_cast<int>(index)].IsEmpty();
}

KString COEMInfo::GetAdviserUrl(unsigned index) const {
  return HasAdviserUrl(index) ? m_AdviserUrls[static_cast<int>(index)] : KString();
}

KString COEMInfo::GetManualFolder(CLangManager* lang) const {
  const KString shipped = GetProgramFolderFileName(_T("resources/manual"));
  const KString language = lang ? lang->GetLanguageName() : KString();
  const bool translated = !language.IsEmpty() && CompareStringsNoCase(language, _T("english")) != 0;
  for (const KString& base : {GetCommonFolderFileName(_T("manual")), shipped}) {
    if (translated && Exists(base + _T(".") + language)) return WithSeparator(base + _T(".") + language);
    if (Exists(base)) return WithSeparator(base);
  }
  return WithSeparator(shipped);
}

KString COEMInfo::GetManualLocation(CLangManager* lang) const {
  if (IS_ONLINE_MANUAL == 0) return GetManualFolder(lang);
  int slash = MANUAL.ReverseFind('/');
  return (slash < 0 ? KString() : MANUAL.Left(slash)) + _T("/");
}

KString COEMInfo::GetLicenceFile(CLangManager* lang) const {
  // An agreement a brand or an administrator put into the common folder
  // (into its manual or beside it) or into the program folder comes before
  // the one that ships with the manual beside the program. A language's
  // manual may come without an agreement of its own: the manual it
  // translates has one.
  const KString shipped = GetProgramFolderFileName(_T("resources/manual"));
  std::vector<KString> folders, last;
  for (const KString& manual : {GetManualFolder(lang), GetManualFolder(nullptr)})
    (manual.Left(shipped.GetLength()) == shipped ? last : folders).push_back(manual);
  folders.push_back(WithSeparator(GetCommonFolderFileName(_T(""))));
  folders.push_back(WithSeparator(GetProgramFolder()));
  folders.insert(folders.end(), last.begin(), last.end());
  for (const KString& folder : folders)
    for (const TCHAR* name : {_T("license.htm"), _T("license.txt")})
      if (Exists(folder + name)) return folder + name;
  return GetManualFolder(lang) + _T("license.htm");
}

void COEMInfo::RebrandText(KString& text) const {
  // The default purchase and manual addresses begin with the home address,
  // so they go first.
  text.Replace(g_strPurchaseUrl, PURCHASE);
  text.Replace(g_strManualUrl, MANUAL);
  text.Replace(g_strHomeUrl, HOME);
  text.Replace(g_strCompanyName, COMPANY);
  text.Replace(g_strProductName, GetProgramName());
  text.Replace(g_strSupportEmail, SUPPORT);
  // An empty kept title would match everywhere: nothing to replace then.
  if (m_strServerTitle.IsEmpty()) return;
  if (!FTP_SERVER_TITLE.IsEmpty()) text.ReplaceNoCase(m_strServerTitle, FTP_SERVER_TITLE);
  text.ReplaceNoCase(m_strServerTitle, m_strFtpServerTitle);
}

void COEMInfo::RebrandLanguage(CLangManager* lang) {
  CReserveState::confInfo.Load();
  if (!lang) return;
  m_strServerTitle = lang->GetMessage(1455);
  m_strFtpServerTitle = lang->GetMessage(3500);
  ClassLinkList2<CLangIdentInfo>& records = lang->GetRecords();
  for (CLangIdentInfo* record = records.GetFirst(); record; record = records.GetNext()) RebrandText(record->m_strValue);
}
