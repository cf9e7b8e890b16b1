/*
 * Defines the texts behind the setting names; changing a value's name here means that data already
 * stored under the old one is no longer found.
 */
#include "engine/base/BackupSettingNames.h"

const TCHAR* const CBackupSettingNames::PROGRAM_KEY = _T("SOFTWARE\\Vorlish\\OVShell");
const TCHAR* const CBackupSettingNames::SEPARATE_BACKUP_KEY = _T("SeparateBackupProcess");
const TCHAR* const CBackupSettingNames::REPAIR_AUTO_SAVE_KEY = _T("RepairAutoSave");
// This is compared as stored data, not looked up as a name.
const TCHAR* const CBackupSettingNames::REPAIR_AUTO_BACKUP = _T("AutoBackup");
const TCHAR* const CBackupSettingNames::MAX_LOG_SIZE_KEY = _T("MaxLogSize");
const TCHAR* const CBackupSettingNames::LANGUAGE_FILE = _T("LanguageFile");
const TCHAR* const CBackupSettingNames::BACKUP_REPAIR_INFORMATION = _T("BackupRepairInformation");
