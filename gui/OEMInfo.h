#pragma once
// COEMInfo: the one record of branding texts and edition switches: names,
// web and support addresses, the switches that hide pages and buttons, the
// values handed to the engine through its settings hook, the silent-run
// flag, the kind of main window and the catalog mode. Every field starts
// with its default; the branding file "oem.ini" beside the program, then the
// one in the common data folder, change those they name (KEY=value lines,
// keys as the fields are named, '#' and ';' begin comments), and the catalog
// mode comes from "localrepo.dat" in the program folder.
// The fields are public and bear their branding names, since every window
// reads them directly; the GUI thread alone writes the few that change.

#include <cstdint>

#include "engine/base/BackupServiceProviderInfo.h"
#include "util/ClassLinkList2.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CLangManager;

class COEMInfo {
 public:
  COEMInfo();
  COEMInfo(const COEMInfo&) = delete;
  COEMInfo& operator=(const COEMInfo&) = delete;

  void SetDefaults();
  // Takes the values of a branding file; FALSE when it cannot be read.
  // Unknown keys are passed over.
  BOOL LoadBrandingFile(const TCHAR* path);
  // Replaces the application's name, the one GetProgramName returns and
  // message boxes carry in their caption.
  void SetProgramName(const TCHAR* name);

  BOOL HasAdviserUrl(unsigned index) const;
  KString GetAdviserUrl(unsigned index) const;

  // The local manual: the common folder's "manual" when one was put there
  // (by an administrator or a brand), else the manual that ships beside the
  // program ("resources/manual" of the program folder, in a build tree and
  // in an installation alike); in either place "manual.<language>" when
  // that exists and the language is not English. Ends with the path
  // separator; when no manual is found, the one beside the program.
  KString GetManualFolder(CLangManager* lang) const;
  // The online manual's folder address, or the local manual folder.
  KString GetManualLocation(CLangManager* lang) const;
  // The end-user agreement: the first of license.htm and license.txt in a
  // manual of the common folder (the language's, then the one it
  // translates), the common folder, the program folder, then the manual
  // beside the program (folder order first).
  KString GetLicenceFile(CLangManager* lang) const;
  KString GetMainIconFile() const { return KString(); }

  // Puts the branded names and addresses in place of the default ones, and
  // the kept server titles in place of text 1455.
  void RebrandText(KString& text) const;
  // Reloads the configuration, keeps texts 1455 and 3500, and rebrands
  // every text of the manager.
  void RebrandLanguage(CLangManager* lang);

  // The catalog mode that the lines of a "localrepo.dat" give; `programPath`
  // decides AUTO_CATALOGS.
  static int CatalogModeFromLines(const KStringArray& lines, const TCHAR* programPath);
  // A program installed for every user of the machine (the counterpart of
  // one under the Program Files folder): below /usr/ or /opt/.
  static BOOL IsInstalledProgramPath(const TCHAR* programPath);

  KString HOME;
  KString MANUAL;
  KString PURCHASE;
  KString ORDER_BACKUP_MEDIA_URL;
  KString INSTALL_URL;
  KString DEINSTALL_URL;
  KString SUPPORT;
  KString COMPANY;
  KString PROGNAME;
  KString SPLASH;
  KString GUI_LANGUAGE;
  KString FTP_SERVER_TITLE;
  KString EXCLUDE_SETUP_PAGES;
  KString FTP_USERNAME_TEMPLATE;
  KString SEND_LOGS_TO;
  KString CHECK_OEM_USERS_URL;
  KString ENCRYPTION_PROVIDER;
  KString CUSTOM_MAIL_SUBJECT;
  KString DEFAULT_SCHEDULE_BACKUP_TYPES;
  KString DEFAULT_SCHEDULE_TIME;
  KString QUEUE_SIZE_LIMIT;
  KString CUSTOM_SUPPORT_URL;
  KString AGENTLESS_SERVICE_NAME;
  KString AWS_URL;
  KString CATALOG_ARCHIVE_URL;
  KString REMOTE_SUPPORT_APPLICATION_URL;
  // The SHA-256 of the program at REMOTE_SUPPORT_APPLICATION_URL, 64 hex
  // digits; when set, a download that does not match it is never started.
  KString REMOTE_SUPPORT_APPLICATION_SHA256;
  int32_t HIDE_FULL_BACKUP_FTP_MOVE_QUESTION = 0;
  int32_t DISABLE_ADVISER = 0;
  int32_t IS_SILENT_RUN = 0;
  int32_t IS_ONLINE_MANUAL = 0;
  int32_t IS_HIDE_PATCH_MODE = 0;
  int32_t IS_ALWAYS_SEND_BEFORE_BACKUP = 0;
  int32_t REPAIR_WIZARD_V2 = 1;
  int32_t SCHEDULER_UNAVAILABLE = 0;
  int32_t IS_USE_FIXED_LOG_EMAIL = 0;
  int32_t IS_ONLY_ONE_ENCRYPTION_KEY = 0;
  int32_t HIDE_STORAGE_PANEL = 0;
  int32_t HIDE_NETWORK_ADMIN = 0;
  int32_t IS_DEFAULT_PATCH_MODE = 0;
  int32_t IS_GENERATE_KEY_PAFGE_V2 = 0;
  // Set-up makes a provider's missing key without printing or saving it.
  int32_t DO_NOT_PRINT_AND_SAVE_KEY_DURING_SETUP = 0;
  int32_t IS_SKIP_REPAIR_SAVE_BEFORE_BACKUP = 0;
  int32_t ASK_NT_USER_DIALOG_V2 = 0;
  int32_t DISABLE_ARCHIVE_ATTR_MODIFICATION = 0;
  int32_t DEFAULT_BACKUP_OPEN_FILES = 0;
  int32_t GENERATE_CHECKSUM_FILE = 0;
  int32_t DO_REMOTE_UPGRADES = 0;
  int32_t HIDE_EXTERNAL_COMMANDS_PAGE = 0;
  int32_t HIDE_BACKUP_SET_GROUP_FIELD = 0;
  int32_t HIDE_UNC_PATH_BUTTON = 0;
  int32_t DELETE_FTP_ARCHIVES_WITH_BACKUP_SET = 1;
  int32_t DISABLE_SCHEDULER_PASSWORD = 0;
  int32_t CREATE_AUTO_STARTUP_SHORTCUT = 0;
  int32_t USE_BUILT_IN_HTTP_PROXY = 0;
  int32_t USE_LOCAL_SYSTEM_SCHEDULER = 0;
  int32_t HIDE_BACKUP_SET_STATUS_BUTTONS = 0;
  int32_t SHOW_BACKUP_SET_CDP_FIELDS = 1;
  int32_t AUTO_CREATE_STORAGE_BUCKET = 1;
  int32_t QD_MAIN_WINDOW = 0;
  int32_t TIME_STAMPED_LOGS = 0;
  int32_t IS_USB_STICK_MODE = 0;  // the catalog mode: 0 user, 1 local on fixed storage, 2 local
  int32_t FTP_RETRY_COUNT = 0;
  int32_t FTP_RETRY_TIMEOUT = 0;
  ClassLinkList2<CBackupServiceProviderInfo> m_Providers{1};
  KString m_strServerTitle;       // language text 1455, kept by RebrandLanguage
  KString m_strFtpServerTitle;    // language text 3500, kept by RebrandLanguage
  KStringArray m_AdviserUrls;     // QD_URL1, QD_URL2, QD_LOG_URL, QD_STATUS_URL1, QD_STATUS_URL2, QD_CDP_STATUS_URL1, QD_STARTUP_URL
};

// The record of the running program; created by the start-up, null before.
extern COEMInfo* g_pOEMInfo;

// The application's name ("Ovindo" with the defaults).
KString GetProgramName();
// "oem.ini" in the common data folder, where the network administration
// places branding files.
KString GetOEMIniPath();
