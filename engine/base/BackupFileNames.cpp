/*
 * Builds the paths of the engine's own files and recognises such files by their names. The
 * database getters and the log file name go through GetFNFromSessionBackupHome, which, like
 * GetCommonFolderFileName, passes a base folder to FileInFolder. That helper creates the folder on
 * the way, so merely asking for a path can change the disk. The name tests look only at the text,
 * ignoring case, and do not open the file.
 */
#include "engine/base/BackupFileNames.h"

#include <filesystem>
#include <system_error>

#include "engine/base/ReserveConfDB.h"
#include "platform/win32/KnownFolders.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"

namespace {

// Adds a '/' only where one is missing. Errors from creating folders are dropped and the path is
// returned regardless, so a returned path does not prove that its folder exists.
KString FileInFolder(const std::string& folder, const TCHAR* name, int makeFolder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  KString path = KString::GetStringFromANSI(folder.c_str(), CP_UTF8);
  if (path.IsEmpty() || path[path.GetLength() - 1] != '/') path += TCHAR('/');
  if (name && *name) {
    path += name;
    if (makeFolder) {
      std::filesystem::create_directories(static_cast<const char*>(CImmutableANSIString(path, CP_UTF8)), error);
      if (path[path.GetLength() - 1] != '/') path += TCHAR('/');
    }
  }
  return path;
}

BOOL EndsWithNoCase(const TCHAR* text, const TCHAR* tail) {
  const int length = KStrLen(text);
  const int tailLength = KStrLen(tail);
  // Without this check the pointer below would start before the text.
  if (length < tailLength) return FALSE;
  return CompareStringsNoCase(text + length - tailLength, tail) == 0;
}

BOOL StartsWithNoCase(const TCHAR* text, const TCHAR* head) {
  const int headLength = KStrLen(head);
  return KStrLen(text) >= headLength && CompareStringsNoCaseLen(text, head, headLength) == 0;
}

}  // namespace

const TCHAR* const CBackupFileNames::CATALOG_EXT = _T(".ovcat");
const TCHAR* const CBackupFileNames::SEC_INFO_FILE = _T("ovindo-security.dat");
const TCHAR* const CBackupFileNames::REPAIR_DATABASE_FILE = _T("ovindo-repair.rep");
const TCHAR* const CBackupFileNames::SHORT_MAIN_INFO_FILE = _T("mainsets");
const TCHAR* const CBackupFileNames::CHECKSUM_FILE_PREFIX = _T("checksum_");

KString CBackupFileNames::GetSetDB() { return GetFNFromSessionBackupHome(_T("sets.dat"), 0); }
KString CBackupFileNames::GetConfigDB() { return GetFNFromSessionBackupHome(_T("config.dat"), 0); }
KString CBackupFileNames::GetHotKeyDB() { return GetFNFromSessionBackupHome(_T("hotkeys.dat"), 0); }
KString CBackupFileNames::GetSetGroupDB() { return GetFNFromSessionBackupHome(_T("groups.dat"), 0); }
KString CBackupFileNames::GetFileTypesDB() { return GetFNFromSessionBackupHome(_T("filetypes.dat"), 0); }
KString CBackupFileNames::GetKeyHintDB() { return GetFNFromSessionBackupHome(_T("keyhints.dat"), 0); }

BOOL CBackupFileNames::IsCatalogFile(const TCHAR* path) { return path && EndsWithNoCase(path, CATALOG_EXT); }

BOOL CBackupFileNames::IsBackupInformationFile(const TCHAR* name) {
  if (!name || !*name) return FALSE;
  const int slash = KString(name).ReverseFind(TCHAR('/'));
  // With no slash the index is -1, so this points at the start of the name. The prefix test needs
  // the bare file name: "d/checksum_1" must match too.
  const TCHAR* file = name + slash + 1;
  return IsCatalogFile(file) || CompareStringsNoCase(file, SEC_INFO_FILE) == 0 ||
         CompareStringsNoCase(file, REPAIR_DATABASE_FILE) == 0 || StartsWithNoCase(file, CHECKSUM_FILE_PREFIX) ||
         EndsWithNoCase(file, _T(".zip.key"));  // an archive's wrapped password (CReserveCrypt)
}

KString CBackupFileNames::GetArchivePartName(const KString& archive, int part) {
  if (part <= 0) return archive;
  const int slash = archive.ReverseFind(TCHAR('/'));
  int dot = archive.ReverseFind(TCHAR('.'));
  // A dot in a folder name, or one that begins the file name, starts no extension, so the number
  // goes at the very end. For part 1, "d/set.zip" gives "d/set_part0002.zip" and "d.x/set" gives
  // "d.x/set_part0002".
  if (dot <= slash + 1) dot = archive.GetLength();
  KString number;
  number.Format(_T("_part%04d"), part + 1);
  return archive.Left(dot) + number + archive.Mid(dot);
}

BOOL CBackupFileNames::IsRegPath(const TCHAR* path) {
  // The short roots include the backslash so that a plain file name such as "HKLMdata" is not
  // taken for a registry path.
  static const TCHAR* const kRoots[] = {_T("HKEY_"), _T("HKLM\\"), _T("HKCU\\"), _T("HKCR\\"), _T("HKU\\")};
  if (!path) return FALSE;
  for (const TCHAR* root : kRoots)
    if (StartsWithNoCase(path, root)) return TRUE;
  return FALSE;
}

KString GetFNFromSessionBackupHome(const TCHAR* name, int flag) {
  return FileInFolder(OvindoUserDataFolder(), name, flag == 1);
}

KString GetCommonFolderFileName(const TCHAR* name) { return FileInFolder(OvindoCommonDataFolder(), name, 0); }

KString GetSessionBackupLogFileName() { return GetFNFromSessionBackupHome(_T("BackupLog.txt"), 0); }

KString GetNetworkConsoleDatabasePath() {
  KString folder = CReserveConfDB().GetValue(_T("NetworkAdminConsoleDatabasePath"));
  // The emptiness test must come first, as the next line reads the last character.
  if (folder.IsEmpty()) return GetFNFromSessionBackupHome(_T("NetworkAdmin"), 1);
  if (folder[folder.GetLength() - 1] != '/') folder += TCHAR('/');
  std::error_code error;
  std::filesystem::create_directories(static_cast<const char*>(CImmutableANSIString(folder, CP_UTF8)), error);
  return folder;
}
