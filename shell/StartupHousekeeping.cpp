/*
 * Clears away what earlier versions left behind and brings the machine's registrations up to date
 * at start-up. RunStartupHousekeeping is the main pass and calls most of the helpers in a fixed
 * order: old registry values and files go first, user data is taken over from the common folder,
 * and the uninstall entry, tape library and file types are written last. Most steps test whether
 * there is anything to do, so that repeated starts change little. The pass reports no failures: a
 * step that cannot be done is passed over and the next one follows.
 */
#include "shell/StartupHousekeeping.h"

#include "engine/base/BackupFileNames.h"
#include "engine/core/FileTypesDatabase.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/RegistryKey.h"
#include "platform/win32/FileSystem.h"
#include "shell/FileTypeRegistration.h"
#include "util/CaseTables.h"
#include "util/FileAPI.h"
#include "util/FileUtil.h"
#include "util/KStringArray.h"
#include "util/PathUtil.h"
#include "util/RegUtil.h"
#include "util/ServiceManager.h"

namespace {

// Files of the program folder that earlier versions shipped.
const TCHAR* const kObsoleteFiles[] = {
    _T("Address book and Microsoft Outlook Exspress data.ovt"),
    _T("Microsoft Outlook Exspress files.ovt"),
    _T("Microsoft Outlook Express files.ovt"),
    _T("GetRight.ovt"),
    _T("ReGet.ovt"),
    _T("vars.dat"),
    _T("home.url"),
};

// The six file types, in the order they are registered.
struct FileType {
  const TCHAR* extension;
  const TCHAR* typeName;
  int description;
  BOOL newFile;  // creating a new file of the type starts the shortcut wizard
};
const FileType kFileTypes[] = {
    {_T(".ovt"), _T("OVT File"), 3268, FALSE}, {_T(".rep"), _T("REP File"), 3269, FALSE},
    {_T(".lng"), _T("LNG File"), 3270, FALSE}, {_T(".lpi"), _T("LPI File"), 3270, FALSE},
    {_T(".bts"), _T("BTS File"), 3271, FALSE}, {_T(".bslink"), _T("BackupSetLink"), 2002, TRUE},
};

// The trailing backslash is needed here and in the uninstall path, since the name of the subkey is
// appended directly.
const TCHAR kNamespaceKey[] = _T("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\");
const TCHAR kUninstallKey[] = _T("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
const TCHAR kTapeLabelKey[] = _T("SYSTEM\\CurrentControlSet\\Control\\NTMS\\OMID\\Tape\\Vorlish");

KString VersionText() { return g_pLangManager ? g_pLangManager->GetVersionText() : KString(); }

BOOL IsFolder(const TCHAR* path) {
  _stat64 st;
  return CFileAPI::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Accepts a folder as well as a file, which MoveToUserFolder needs because it can move both.
BOOL Exists(const TCHAR* path) {
  _stat64 st;
  return CFileAPI::stat(path, &st) == 0;
}

}  // namespace

void RemoveShellNamespaceEntry() {
  const KString entry = KString(kNamespaceKey) + static_cast<const WCHAR*>(g_strShellExtensionClsid);
  CRegistryKey key;
  key.SetRoot(HKEY_LOCAL_MACHINE);
  // Deleting a missing key would make it (and its parents) first: every
  // start would write the machine's registry for nothing.
  if (!key.OpenPath(entry, FALSE, KEY_READ)) return;
  // The key was opened for reading only to learn that it exists; that handle is given up before
  // the tree is deleted.
  key.Close();
  key.DeleteKeyTree(entry);
}

void RemoveLangStrValues(HKEY root) {
  CProgramRegistryKey key(root);
  KStringArray names;
  KString name;
  // The names are gathered first and deleted afterwards. Deleting inside the loop would shift the
  // remaining values down: with value 0 gone, the former value 1 becomes 0 and the next step,
  // index 1, would miss it.
  for (DWORD index = 0; key.EnumValue(index, name, nullptr, nullptr, nullptr) == 1; ++index)
    if (name.GetLength() >= 7 && name.Left(7) == _T("LangStr")) names.Add(name);
  for (int i = 0; i < names.GetSize(); ++i) key.DeleteValue(names[i]);
}

// Swaps the user's data folder at the front of a path for the common one. With the user folder
// "/home/a/", eight characters, "/home/a/x.dat" becomes the common folder followed by "x.dat". The
// cut goes by length alone, so the caller has to make sure that the path really begins with the
// user folder.
KString GetOldCommonPath(const TCHAR* newPath) {
  const KString user = GetFNFromSessionBackupHome(_T(""), 0);
  KString path = newPath ? newPath : _T("");
  return GetCommonFolderFileName(_T("")) + path.Mid(user.GetLength());
}

// Brings a file or folder from its old common place to the user's folder. The result is 1 when
// that was done, -1 when there was nothing to do, and 0 when a step failed, which includes an old
// copy that could not be deleted after a good copy.
int MoveToUserFolder(const TCHAR* newPath, BOOL deleteOld) {
  // Only files of the user's data folder have an old common place.
  const KString user = GetFNFromSessionBackupHome(_T(""), 0);
  const KString path = newPath ? newPath : _T("");
  // The path must be longer than the user folder, so the folder itself is refused and only
  // something inside it can be moved.
  if (path.GetLength() <= user.GetLength() || path.Left(user.GetLength()) != user) return -1;
  const KString old = GetOldCommonPath(newPath);
  // A file already at the new place wins and is not overwritten; this also makes a second call
  // harmless.
  if (IsFileExist(newPath) || CompareStringsNoCase(old, newPath) == 0 || !Exists(old)) return -1;
  if (IsFolder(old)) {
    // The old folder is deleted only after the copy has succeeded, so a failed copy loses nothing.
    // The file branch keeps the same order.
    if (!CopyDirectory(old, newPath)) return 0;
    if (deleteOld && !DeleteDirectory(old)) return 0;
  } else {
    // The folder of the target may not exist yet for a new user, and the copy needs it.
    MakeFileFolder(newPath);
    if (!CopyFile(static_cast<const TCHAR*>(old), newPath, TRUE)) return 0;
    if (deleteOld && !DeleteFile(static_cast<const TCHAR*>(old))) return 0;
  }
  return 1;
}

void WriteUninstallInfo(const TCHAR* keyName, const TCHAR* helpLink, const TCHAR* publisher) {
  CRegistryKey key;
  key.SetRoot(HKEY_LOCAL_MACHINE);
  if (!key.OpenPath(KString(kUninstallKey) + keyName, TRUE, KEY_ALL_ACCESS)) return;
  key.SetStringValue(_T("DisplayVersion"), VersionText());
  // A null link or publisher leaves the value in the registry as it is; the version is written in
  // any case.
  if (helpLink) key.SetStringValue(_T("HelpLink"), helpLink);
  if (publisher) key.SetStringValue(_T("Publisher"), publisher);
}

void RemoveProductDriver(const TCHAR* serviceName) {
  CServiceManager manager(SC_MANAGER_ALL_ACCESS);
  if (manager.IsOpen()) manager.RemoveDriver(serviceName);
}

KString GetUninstDatPath() { return GetCommonFolderFileName(_T("uninst.dat")); }

void RunStartupHousekeeping(const TCHAR* helpLink, const TCHAR* publisher) {
  RemoveLangStrValues(HKEY_CURRENT_USER);
  RemoveLangStrValues(HKEY_LOCAL_MACHINE);

  for (const TCHAR* name : kObsoleteFiles) {
    const KString path = GetProgramFolderFileName(name);
    if (IsFileExist(path)) RemoveFile(path);
  }

  // The common copies stay, so another user's first start can still take them over.
  MoveToUserFolder(CBackupFileNames::GetHotKeyDB(), FALSE);
  MoveToUserFolder(CBackupFileNames::GetFileTypesDB(), FALSE);

  RemoveObsoleteTasks();

  const KString fileTypes = CBackupFileNames::GetFileTypesDB();
  // Has to come after the move above. A fresh database saved first would count as the user's own
  // file, and MoveToUserFolder would then leave the old one unused.
  if (!IsFileExist(fileTypes)) {
    CFileTypesDatabase database(fileTypes);
    database.Save();
  }

  const KString ftpArchives = GetProgramFolderFileName(_T("FTPArchives"));
  if (IsFolder(ftpArchives)) DeleteDirectory(ftpArchives);
  // Only folders named with a single capital letter, "Catalogs/A" to "Catalogs/Z", are deleted;
  // anything else in "Catalogs" stays.
  for (TCHAR letter = 'A'; letter <= 'Z'; ++letter) {
    KString catalogs = GetProgramFolderFileName(_T("Catalogs/"));
    catalogs += letter;
    if (IsFolder(catalogs)) DeleteDirectory(catalogs);
  }

  KStringArray uninstall;
  // The first line of the file is the name of the program's uninstall key. An empty one is refused
  // because the values would otherwise land in the parent key that all programs share.
  if (IsFileExist(GetUninstDatPath()) && uninstall.ReadFromFile(GetUninstDatPath(), 1999, 1, CHARSET_ANSI) &&
      uninstall.GetSize() > 0 && !uninstall[0].IsEmpty())
    WriteUninstallInfo(uninstall[0], helpLink, publisher);

  RemoveProductDriver(g_strProductName);

  const KString tapeLibrary = GetCommonFolderFileName(_T("mml_vrt.dll"));
  HKEY tapeKey = nullptr;
  // The file is tested first, so without the library the registry key is not opened; the key is
  // closed only where it was opened.
  if (IsFileExist(tapeLibrary) && ruOpenKey(HKEY_LOCAL_MACHINE, kTapeLabelKey, &tapeKey, 3, KEY_ALL_ACCESS)) {
    ruSetValue(tapeKey, _T("Description"), g_pLangManager ? g_pLangManager->GetMessage(1) : KString());
    ruSetValue(tapeKey, _T("Path"), tapeLibrary);
    RegCloseKey(tapeKey);
  }

  // The set wizards offer the tape units found now.
  g_TapeUnits->Get();

  const KString program = GetCurrentModuleFileName();
  CFileTypeRegistration registration(program);
  for (const FileType& type : kFileTypes) {
    KString command;
    // The doubled percent sign survives formatting as "%1", which stands for the new file's path.
    // For the program "/opt/ov/OVShell" the command reads "/opt/ov/OVShell" in quotes, then
    // /SHORTCUT:%1, and so leads to the "/SHORTCUT:" row of the start mode table. The quotes keep
    // a program path with spaces together.
    if (type.newFile) command.Format(_T("\"%s\" /SHORTCUT:%%1"), static_cast<const TCHAR*>(program));
    registration.RegisterFileType(type.extension, type.typeName, type.description, program,
                                  type.newFile ? static_cast<const TCHAR*>(command) : nullptr);
  }
  // Called once, after all the types are registered.
  registration.Publish();
}

// Deletes scheduled tasks by the form of their name: for a program called "OVShell", "OVShell -
// Docs" goes and "OVShell.Docs" stays.
void RemoveObsoleteTasks() {
  // Earlier versions named their tasks "<program> - <set>"; ours are
  // "<program>.<set>" and never begin that way. The names are gathered
  // first, so the table is not changed while it is being read.
  const KString prefix = GetProgramName() + _T(" - ");
  CWindowsScheduleAPI scheduler;
  KStringArray obsolete;
  // The callback captures nothing, so the prefix and the list reach it through this structure. It
  // points at locals, which stay alive because they are declared before the enumeration.
  struct Context {
    const KString* prefix;
    KStringArray* names;
  } context{&prefix, &obsolete};
  scheduler.Enumerate(
      [](CWindowsScheduleDirectAPI*, const TCHAR* name, void* data) -> BOOL {
        auto* found = static_cast<Context*>(data);
        if (name && KString(name).Left(found->prefix->GetLength()) == *found->prefix) found->names->Add(name);
        // The enumeration goes on after a match, as there can be one such task for each set.
        return TRUE;
      },
      &context);
  for (int i = 0; i < obsolete.GetSize(); ++i) scheduler.DeleteTask(obsolete[i]);
}
