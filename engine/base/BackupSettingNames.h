#pragma once
// CBackupSettingNames: names of the values the engine keeps in the program
// key ("SOFTWARE\Vorlish\OVShell" of the current user). The values are read
// through CReserveState::pConfDB.
#include "platform/win32/WinTypes.h"

class CBackupSettingNames {
 public:
  static const TCHAR* const PROGRAM_KEY;
  static const TCHAR* const SEPARATE_BACKUP_KEY;        // DWORD: non-zero runs sets in a process of their own
  static const TCHAR* const REPAIR_AUTO_SAVE_KEY;       // text: REPAIR_AUTO_BACKUP or empty
  static const TCHAR* const REPAIR_AUTO_BACKUP;         // the text value of REPAIR_AUTO_SAVE_KEY
  static const TCHAR* const MAX_LOG_SIZE_KEY;           // DWORD (read as text too): log size limit
  static const TCHAR* const LANGUAGE_FILE;              // text: the language file
  static const TCHAR* const BACKUP_REPAIR_INFORMATION;  // DWORD: 0 = repair information missing
};
