#include "shell/SettingById.h"

#include <optional>

#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "util/PathUtil.h"

namespace {

KString Flag(int32_t value) { return KString(value != 0 ? _T("1") : _T("0")); }

KString Number(int32_t value) {
  KString text;
  text.Format(_T("%u"), static_cast<unsigned>(value));
  return text;
}

// The branding record's 0 for a retry setting is its default, a value not
// given: no text lets the storages use their own (a few tries, waits of
// seconds). As "0" it would make every passing fault of a network storage,
// a busy answer or a dropped connection, a failed run; a negative one, as
// "%u", would retry without end.
KString RetrySetting(int32_t value) { return value <= 0 ? KString() : Number(value); }

}  // namespace

KString GetSettingById(int id) {
  if (id < -30 || id > -1) return g_pLangManager ? g_pLangManager->GetMessage(id) : KString();
  // The hook may be asked before the record exists (or after it is gone):
  // the defaults answer then.
  // Made only then: a record's construction names the application.
  std::optional<COEMInfo> defaults;
  if (!g_pOEMInfo) defaults.emplace();
  const COEMInfo& oem = g_pOEMInfo ? *g_pOEMInfo : *defaults;
  switch (id) {
    case -1: return oem.COMPANY;
    case -2: return GetProgramName();
    case -4: return g_pLangManager ? g_pLangManager->GetVersionText() : KString();
    case -5: return oem.CHECK_OEM_USERS_URL;
    case -7: return oem.ENCRYPTION_PROVIDER;
    case -10: return oem.FTP_USERNAME_TEMPLATE;
    case -11: return oem.PROGNAME;
    case -12: return oem.CUSTOM_MAIL_SUBJECT;
    case -13: return oem.DEFAULT_SCHEDULE_BACKUP_TYPES;
    case -14: return oem.DEFAULT_SCHEDULE_TIME;
    case -15: return Flag(oem.DEFAULT_BACKUP_OPEN_FILES);
    case -16: return KString(oem.DISABLE_ARCHIVE_ATTR_MODIFICATION ? _T("yes") : _T(""));
    case -17: return oem.QUEUE_SIZE_LIMIT;
    case -18: return Flag(oem.GENERATE_CHECKSUM_FILE);
    case -19: return Flag(oem.DO_REMOTE_UPGRADES);
    case -20: return RetrySetting(oem.FTP_RETRY_TIMEOUT);
    case -21: return RetrySetting(oem.FTP_RETRY_COUNT);
    case -22: {
      KString text(_T("Ovindo CDP tool"));
      oem.RebrandText(text);
      return text;
    }
    case -23: return oem.AWS_URL;
    case -25: return KString(oem.TIME_STAMPED_LOGS >= 1 ? _T("1") : _T("0"));
    case -26: return Flag(oem.USE_BUILT_IN_HTTP_PROXY);
    case -27: return oem.CATALOG_ARCHIVE_URL;
    case -28: return KString(oem.IS_USB_STICK_MODE == 1 ? _T("1") : _T("0"));
    // Local catalogs live in the storage beside the program.
    case -29: return oem.IS_USB_STICK_MODE >= 1 ? GetProgramFolderFileName(_T("conf")) : KString();
    case -30: return Flag(oem.AUTO_CREATE_STORAGE_BUCKET);
    default: return KString();
  }
}
