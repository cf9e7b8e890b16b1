#pragma once
// CBackupFileNames: where the engine keeps its files, and how its own files
// are told apart from the user's. Databases live in the per-user data folder
// (GetFNFromSessionBackupHome), so each user has sets of their own.
#include "util/KString.h"

class CBackupFileNames {
 public:
  static KString GetSetDB();        // the sets database
  static KString GetConfigDB();     // the configuration
  static KString GetHotKeyDB();     // "command id&packed key" lines
  static KString GetSetGroupDB();   // the set groups
  static KString GetFileTypesDB();  // the file types
  static KString GetKeyHintDB();    // password hints of encryption keys

  // The extension of catalog files, with its dot.
  static const TCHAR* const CATALOG_EXT;
  // The entry of an archive that carries its security information.
  static const TCHAR* const SEC_INFO_FILE;
  // The storage name of the repair information (a repair file, see
  // CBackupRestoreConfiguration).
  static const TCHAR* const REPAIR_DATABASE_FILE;
  // The name prefix of the main-information sets file.
  static const TCHAR* const SHORT_MAIN_INFO_FILE;
  // The name prefix of checksum files written beside archives.
  static const TCHAR* const CHECKSUM_FILE_PREFIX;

  // A catalog file: its name ends with CATALOG_EXT.
  static BOOL IsCatalogFile(const TCHAR* path);
  // A file of the engine on a storage (catalog, checksum, security
  // information, repair database) rather than a backup archive.
  static BOOL IsBackupInformationFile(const TCHAR* name);
  // The name of part `part` (0: the first) of a backup's archive whose first
  // part is `archive`: the first keeps the name, each later one has
  // "_part" and its number in four digits ("_part0002" for the second) before the
  // extension, so that a backup's parts sort in their order after the
  // first, beside it. A backup sent to an FTP server that is larger than
  // the archive size of the advanced settings is written in parts.
  static KString GetArchivePartName(const KString& archive, int part);
  // A registry path of a set's file list: it begins with a root key name
  // ("HKEY_..." or an abbreviation such as "HKLM") and a backslash.
  static BOOL IsRegPath(const TCHAR* path);
};

// The full path of `name` in the per-user data folder; an empty name gives
// the folder itself, ending with '/'. With flag 1 the name is a folder: it is
// made when missing and its path ends with '/'. The data folder itself is
// always made.
KString GetFNFromSessionBackupHome(const TCHAR* name, int flag);
// The full path of `name` in the common data folder (same rules).
KString GetCommonFolderFileName(const TCHAR* name);
// "BackupLog.txt" in the per-user data folder.
KString GetSessionBackupLogFileName();
// The network administration console's database folder, ending with '/':
// the program key's value "NetworkAdminConsoleDatabasePath" when it is set,
// else "NetworkAdmin" in the per-user data folder. The folder is made when
// missing.
KString GetNetworkConsoleDatabasePath();
