/*
 * Builds the branding record in layers: built-in defaults first, then two optional key and value
 * files, each overwriting just what it names. The key tables tie a key to a field through a
 * pointer to member, so one parsing loop serves them all. The finished record is then used to find
 * the manual and the licence on disk and to replace default names in language texts. The
 * application's name is shared state outside the record: it is set while the record is filled, and
 * GetProgramName reads it back. RebrandLanguage has to keep two titles before RebrandText can
 * replace server titles.
 */
#include "gui/OEMInfo.h"

#include <sys/stat.h>

#include <cstdlib>
#include <iterator>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/base/ReserveState.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "platform/ui/WinApp.h"
#include "resources/gui.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/PathUtil.h"

COEMInfo* g_pOEMInfo = nullptr;

namespace {

// The application's name lives here, so that the framework's pointer to it
// stays valid for as long as the process runs.
KString& ApplicationName() {
  // Constructed on the first call, so the name can be set or read whatever the order in which
  // static objects start up.
  static KString name;
  return name;
}

// True for a file and for a folder alike, as stat does not tell them apart here. Any failure of
// stat, a denied folder on the way included, counts as absent.
bool Exists(const KString& path) {
  struct stat st;
  return ::stat(static_cast<const char*>(CImmutableANSIString(path, CP_UTF8)), &st) == 0;
}

// The emptiness test comes first because the last character is read at length minus one. An empty
// folder becomes "/".
KString WithSeparator(KString folder) {
  if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '/') folder += TCHAR('/');
  return folder;
}

}  // namespace

COEMInfo::COEMInfo() {
  // Must come before the branding files: run after them, it would put the default names and
  // addresses back over the branded ones. A file that cannot be read leaves the values of the
  // layers before it.
  SetDefaults();
  // The branding of the installation: a file the distributor put beside the
  // program, then the one an administrator put into the common folder
  // (network administration installs it there), whose values win.
  LoadBrandingFile(GetProgramFolderFileName(_T("oem.ini")));
  LoadBrandingFile(GetOEMIniPath());
}

namespace {

// The branding keys and the fields they set.
struct CTextKey {
  const TCHAR* Key;
  KString COEMInfo::*Field;
};
struct CNumberKey {
  const TCHAR* Key;
  int32_t COEMInfo::*Field;
};

// A field missing from both tables, such as INSTALL_URL or IS_SILENT_RUN, cannot be set from a
// branding file. PROGNAME is left out because it needs SetProgramName as well and is handled apart
// in LoadBrandingFile.
const CTextKey kTextKeys[] = {
    {_T("HOME"), &COEMInfo::HOME},
    {_T("MANUAL"), &COEMInfo::MANUAL},
    {_T("PURCHASE"), &COEMInfo::PURCHASE},
    {_T("ORDER_BACKUP_MEDIA_URL"), &COEMInfo::ORDER_BACKUP_MEDIA_URL},
    {_T("SUPPORT"), &COEMInfo::SUPPORT},
    {_T("COMPANY"), &COEMInfo::COMPANY},
    {_T("SPLASH"), &COEMInfo::SPLASH},
    {_T("GUI_LANGUAGE"), &COEMInfo::GUI_LANGUAGE},
    {_T("FTP_SERVER_TITLE"), &COEMInfo::FTP_SERVER_TITLE},
    {_T("EXCLUDE_SETUP_PAGES"), &COEMInfo::EXCLUDE_SETUP_PAGES},
    {_T("FTP_USERNAME_TEMPLATE"), &COEMInfo::FTP_USERNAME_TEMPLATE},
    {_T("SEND_LOGS_TO"), &COEMInfo::SEND_LOGS_TO},
    {_T("CHECK_OEM_USERS_URL"), &COEMInfo::CHECK_OEM_USERS_URL},
    {_T("ENCRYPTION_PROVIDER"), &COEMInfo::ENCRYPTION_PROVIDER},
    {_T("CUSTOM_MAIL_SUBJECT"), &COEMInfo::CUSTOM_MAIL_SUBJECT},
    {_T("DEFAULT_SCHEDULE_BACKUP_TYPES"), &COEMInfo::DEFAULT_SCHEDULE_BACKUP_TYPES},
    {_T("DEFAULT_SCHEDULE_TIME"), &COEMInfo::DEFAULT_SCHEDULE_TIME},
    {_T("QUEUE_SIZE_LIMIT"), &COEMInfo::QUEUE_SIZE_LIMIT},
    {_T("CUSTOM_SUPPORT_URL"), &COEMInfo::CUSTOM_SUPPORT_URL},
    {_T("AGENTLESS_SERVICE_NAME"), &COEMInfo::AGENTLESS_SERVICE_NAME},
    {_T("AWS_URL"), &COEMInfo::AWS_URL},
    {_T("CATALOG_ARCHIVE_URL"), &COEMInfo::CATALOG_ARCHIVE_URL},
    {_T("REMOTE_SUPPORT_APPLICATION_URL"), &COEMInfo::REMOTE_SUPPORT_APPLICATION_URL},
    {_T("REMOTE_SUPPORT_APPLICATION_SHA256"), &COEMInfo::REMOTE_SUPPORT_APPLICATION_SHA256},
};

const CNumberKey kNumberKeys[] = {
    {_T("HIDE_FULL_BACKUP_FTP_MOVE_QUESTION"), &COEMInfo::HIDE_FULL_BACKUP_FTP_MOVE_QUESTION},
    {_T("DISABLE_ADVISER"), &COEMInfo::DISABLE_ADVISER},
    {_T("IS_ONLINE_MANUAL"), &COEMInfo::IS_ONLINE_MANUAL},
    {_T("IS_HIDE_PATCH_MODE"), &COEMInfo::IS_HIDE_PATCH_MODE},
    {_T("IS_ALWAYS_SEND_BEFORE_BACKUP"), &COEMInfo::IS_ALWAYS_SEND_BEFORE_BACKUP},
    {_T("REPAIR_WIZARD_V2"), &COEMInfo::REPAIR_WIZARD_V2},
    {_T("DO_NOT_PRINT_AND_SAVE_KEY_DURING_SETUP"), &COEMInfo::DO_NOT_PRINT_AND_SAVE_KEY_DURING_SETUP},
    {_T("IS_USE_FIXED_LOG_EMAIL"), &COEMInfo::IS_USE_FIXED_LOG_EMAIL},
    {_T("IS_ONLY_ONE_ENCRYPTION_KEY"), &COEMInfo::IS_ONLY_ONE_ENCRYPTION_KEY},
    {_T("HIDE_STORAGE_PANEL"), &COEMInfo::HIDE_STORAGE_PANEL},
    {_T("HIDE_NETWORK_ADMIN"), &COEMInfo::HIDE_NETWORK_ADMIN},
    {_T("IS_DEFAULT_PATCH_MODE"), &COEMInfo::IS_DEFAULT_PATCH_MODE},
    {_T("IS_SKIP_REPAIR_SAVE_BEFORE_BACKUP"), &COEMInfo::IS_SKIP_REPAIR_SAVE_BEFORE_BACKUP},
    {_T("DISABLE_ARCHIVE_ATTR_MODIFICATION"), &COEMInfo::DISABLE_ARCHIVE_ATTR_MODIFICATION},
    {_T("DEFAULT_BACKUP_OPEN_FILES"), &COEMInfo::DEFAULT_BACKUP_OPEN_FILES},
    {_T("GENERATE_CHECKSUM_FILE"), &COEMInfo::GENERATE_CHECKSUM_FILE},
    {_T("DO_REMOTE_UPGRADES"), &COEMInfo::DO_REMOTE_UPGRADES},
    {_T("HIDE_EXTERNAL_COMMANDS_PAGE"), &COEMInfo::HIDE_EXTERNAL_COMMANDS_PAGE},
    {_T("HIDE_BACKUP_SET_GROUP_FIELD"), &COEMInfo::HIDE_BACKUP_SET_GROUP_FIELD},
    {_T("HIDE_UNC_PATH_BUTTON"), &COEMInfo::HIDE_UNC_PATH_BUTTON},
    {_T("DELETE_FTP_ARCHIVES_WITH_BACKUP_SET"), &COEMInfo::DELETE_FTP_ARCHIVES_WITH_BACKUP_SET},
    {_T("CREATE_AUTO_STARTUP_SHORTCUT"), &COEMInfo::CREATE_AUTO_STARTUP_SHORTCUT},
    {_T("USE_BUILT_IN_HTTP_PROXY"), &COEMInfo::USE_BUILT_IN_HTTP_PROXY},
    {_T("HIDE_BACKUP_SET_STATUS_BUTTONS"), &COEMInfo::HIDE_BACKUP_SET_STATUS_BUTTONS},
    {_T("SHOW_BACKUP_SET_CDP_FIELDS"), &COEMInfo::SHOW_BACKUP_SET_CDP_FIELDS},
    {_T("AUTO_CREATE_STORAGE_BUCKET"), &COEMInfo::AUTO_CREATE_STORAGE_BUCKET},
    {_T("QD_MAIN_WINDOW"), &COEMInfo::QD_MAIN_WINDOW},
    {_T("TIME_STAMPED_LOGS"), &COEMInfo::TIME_STAMPED_LOGS},
    {_T("IS_USB_STICK_MODE"), &COEMInfo::IS_USB_STICK_MODE},
    {_T("FTP_RETRY_COUNT"), &COEMInfo::FTP_RETRY_COUNT},
    {_T("FTP_RETRY_TIMEOUT"), &COEMInfo::FTP_RETRY_TIMEOUT},
};

// The adviser pages 0 to 6, in the order GetAdviserUrl numbers them.
const TCHAR* const kAdviserKeys[] = {_T("QD_URL1"),        _T("QD_URL2"),        _T("QD_LOG_URL"),
                                     _T("QD_STATUS_URL1"), _T("QD_STATUS_URL2"), _T("QD_CDP_STATUS_URL1"),
                                     _T("QD_STARTUP_URL")};

}  // namespace

// Fields change line by line as the file is read, so a key given twice keeps its last value. Keys
// match without regard to case. An unreadable file returns before any field is touched.
BOOL COEMInfo::LoadBrandingFile(const TCHAR* path) {
  KStringArray lines;
  if (!path || !lines.ReadFromFile(path, 10240, 1, CHARSET_UTF8)) return FALSE;
  for (int i = 0; i < lines.GetSize(); ++i) {
    KString line = lines[i];
    // A byte-order mark left in place would become part of the first key, which would then match
    // nothing, or hide a leading comment sign.
    if (i == 0 && !line.IsEmpty() && line[0] == 0xFEFF) line = line.Mid(1);
    line.TrimLeft();
    // Comments and the language-file directives a branding file may carry.
    if (line.IsEmpty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    // The split is at the first equals sign, so a value may contain more of them: "HOME = a?b=c"
    // gives the key HOME and the value "a?b=c". A line without the sign, or with nothing before
    // it, is skipped.
    const int equals = line.Find(TCHAR('='));
    if (equals <= 0) continue;
    KString key = line.Left(equals), value = line.Mid(equals + 1);
    key.TrimRight();
    value.TrimLeft();
    value.TrimRight();
    bool known = false;
    for (const CTextKey& text : kTextKeys)
      if (CompareStringsNoCase(key, text.Key) == 0) {
        // An empty value is stored too, so "SUPPORT=" clears the default address instead of
        // keeping it.
        this->*text.Field = value;
        known = true;
      }
    for (const CNumberKey& number : kNumberKeys)
      if (CompareStringsNoCase(key, number.Key) == 0) {
        // Parsing stops at the first character that is no digit: "3 times" gives 3, and a word
        // such as "yes" gives 0, which turns a switch off.
        this->*number.Field = static_cast<int32_t>(std::strtol(CImmutableANSIString(value, CP_UTF8), nullptr, 10));
        known = true;
      }
    // The list grows with blank entries up to the page wanted. QD_LOG_URL alone is page 2, so
    // three entries exist afterwards, with 0 and 1 blank.
    for (int page = 0; page < static_cast<int>(std::size(kAdviserKeys)); ++page)
      if (CompareStringsNoCase(key, kAdviserKeys[page]) == 0) {
        while (m_AdviserUrls.GetSize() <= page) m_AdviserUrls.Add(KString());
        m_AdviserUrls[page] = value;
        known = true;
      }
    if (!known && CompareStringsNoCase(key, _T("PROGNAME")) == 0) {
      PROGNAME = value;
      SetProgramName(PROGNAME);
    }
  }
  return TRUE;
}

// Sets the defaults that are not constant initialisers in the class. Fields not named here keep
// their present value, so a second call is no full reset.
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

  // Without a readable "localrepo.dat" the mode stays 0, while a readable one that has none of the
  // known words gives 2. A branding file loaded later can still override either through the
  // IS_USB_STICK_MODE key.
  IS_USB_STICK_MODE = 0;
  KStringArray lines;
  if (lines.ReadFromFile(GetProgramFolderFileName(_T("localrepo.dat")), 10240, 1, CHARSET_UTF8)) {
    // A file saved by a text editor may begin with a byte-order mark.
    if (lines.GetSize() > 0 && !lines[0].IsEmpty() && lines[0][0] == 0xFEFF) lines[0] = lines[0].Mid(1);
    IS_USB_STICK_MODE = CatalogModeFromLines(lines, GetCurrentModuleFileName());
  }
}

// Both prefixes are five characters long and end in a slash, so "/usr/bin/x" matches and "/usr2/x"
// does not. A null path counts as not installed.
BOOL COEMInfo::IsInstalledProgramPath(const TCHAR* programPath) {
  KString path(programPath ? programPath : _T(""));
  return path.Left(5) == KString(_T("/usr/")) || path.Left(5) == KString(_T("/opt/"));
}

// The words are tried in a fixed order, whatever their order in the file: LOCAL_CATALOGS beats
// USER_CATALOGS, which beats AUTO_CATALOGS. FIXED_STORAGE matters just for local catalogs: alone
// it gives 1, with USER_CATALOGS the result is 0. AUTO_CATALOGS gives 0 for a program below /opt/
// and, without FIXED_STORAGE, 2 for one in a home folder.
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
  // The pointer is taken anew after each assignment, since assigning may move the string's buffer
  // and leave the old pointer dangling.
  if (CWinApp* app = AfxGetApp()) app->m_pszAppName = ApplicationName();
}

KString GetProgramName() {
  if (CWinApp* app = AfxGetApp(); app && app->m_pszAppName) return KString(app->m_pszAppName);
  // Reached when there is no application object or it has no name yet; the product name stands in
  // until SetProgramName has stored one.
  return ApplicationName().IsEmpty() ? g_strProductName : ApplicationName();
}

KString GetOEMIniPath() { return GetCommonFolderFileName(_T("oem.ini")); }

// The list is as long as the highest page set, so a page past its end and a blank filler entry
// both count as having no address.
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
  // The place outranks the language: a plain "manual" in the common folder is chosen before a
  // translated one beside the program.
  for (const KString& base : {GetCommonFolderFileName(_T("manual")), shipped}) {
    if (translated && Exists(base + _T(".") + language)) return WithSeparator(base + _T(".") + language);
    if (Exists(base)) return WithSeparator(base);
  }
  return WithSeparator(shipped);
}

KString COEMInfo::GetManualLocation(CLangManager* lang) const {
  if (IS_ONLINE_MANUAL == 0) return GetManualFolder(lang);
  // Drops the page name and keeps the folder: "a/b/index.htm" becomes "a/b/".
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
  // Manuals that ship with the program go into the second list, to be searched after the common
  // and program folders. The prefix test also catches translations such as
  // "resources/manual.german/". With no manual in the common folder both candidates land there,
  // and the first list holds just the two plain folders.
  std::vector<KString> folders, last;
  for (const KString& manual : {GetManualFolder(lang), GetManualFolder(nullptr)})
    (manual.Left(shipped.GetLength()) == shipped ? last : folders).push_back(manual);
  folders.push_back(WithSeparator(GetCommonFolderFileName(_T(""))));
  folders.push_back(WithSeparator(GetProgramFolder()));
  folders.insert(folders.end(), last.begin(), last.end());
  for (const KString& folder : folders)
    for (const TCHAR* name : {_T("license.htm"), _T("license.txt")})
      if (Exists(folder + name)) return folder + name;
  // Nothing was found, so this path names a file that does not exist; callers still get a full
  // path to report or try.
  return GetManualFolder(lang) + _T("license.htm");
}

void COEMInfo::RebrandText(KString& text) const {
  // The default purchase and manual addresses begin with the home address,
  // so they go first.
  text.Replace(g_strPurchaseUrl, PURCHASE);
  // Each pass works on the result of the one before, so a default name inside a branded address
  // put in earlier is replaced as well.
  text.Replace(g_strManualUrl, MANUAL);
  text.Replace(g_strHomeUrl, HOME);
  text.Replace(g_strCompanyName, COMPANY);
  text.Replace(g_strProductName, GetProgramName());
  text.Replace(g_strSupportEmail, SUPPORT);
  // An empty kept title would match everywhere: nothing to replace then.
  if (m_strServerTitle.IsEmpty()) return;
  // A branded title goes first and uses up the matches; the pass after it does the work when
  // FTP_SERVER_TITLE is empty.
  if (!FTP_SERVER_TITLE.IsEmpty()) text.ReplaceNoCase(m_strServerTitle, FTP_SERVER_TITLE);
  text.ReplaceNoCase(m_strServerTitle, m_strFtpServerTitle);
}

void COEMInfo::RebrandLanguage(CLangManager* lang) {
  // The configuration is reloaded even when there is no language manager.
  CReserveState::confInfo.Load();
  if (!lang) return;
  // Both titles are kept before any text changes, because ChangeValues rewrites these messages too
  // and RebrandText needs the unchanged server title to search for.
  m_strServerTitle = lang->GetMessage(IDS_ONLINE_STORAGE_NAME);
  m_strFtpServerTitle = lang->GetMessage(IDS_FTP_SERVER);
  // Worker threads may be reading messages meanwhile.
  lang->ChangeValues([this](KString& text) { RebrandText(text); });
}
