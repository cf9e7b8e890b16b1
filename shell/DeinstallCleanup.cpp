// The removal of what OVShell made beside the files the uninstaller lists:
// the scheduling, and as chosen the sets' data and the program's settings,
// then its services, tasks, registrations and working files.
#include <cstdio>

#include "engine/base/BackupFileNames.h"
#include "engine/storages/BackupStorageInfo.h"
#include "engine/storages/SendQueueDatabase.h"
#include "gui/AdviseCountArray.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/PageTitles.h"
#include "gui/RegistryKey.h"
#include "resources/shell.h"
#include "sets/ScheduleManagerAPI.h"
#include "shell/DeInstallPage.h"
#include "shell/SetupSwitches.h"
#include "shell/StartModes.h"
#include "shell/StartupHousekeeping.h"
#include "util/CharSet.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"
#include "util/ProcessStarter.h"
#include "util/ServiceManager.h"

namespace {

// 2910 is the log's word for a cancelled run.
constexpr int kRemovalTitle = IDS_REMOVAL_TITLE;
// The text of this message serves as a name: RemoveSetupTasks looks up both a task and a service
// by it.
constexpr int kNetworkClientTitle = 2975;

// These names and the folders below are taken relative to the program folder and go whatever the
// user chose to delete.
const TCHAR* const kProgramFiles[] = {_T("ov.key"), _T("backup.log"), _T("process.lock"),
                                      _T("ovinfo.dsc"), _T("dial.log"), _T("checkver.txt")};
const TCHAR* const kProgramFolders[] = {_T("imgfiles"), _T("Halvex")};

// The product's name takes the place of %s, so only its own handler keys for files and for folders
// are deleted, not those of other programs.
void RemoveShellExtensionKeys() {
  for (const TCHAR* format : {_T("*\\shellex\\ContextMenuHandlers\\%s"), _T("Folder\\shellex\\ContextMenuHandlers\\%s")}) {
    KString name;
    name.Format(format, static_cast<const TCHAR*>(g_strProductName));
    CRegistryKey key;
    key.SetRoot(HKEY_CLASSES_ROOT);
    key.DeleteKeyTree(name);
  }
}

// Deletes the OVShell branch for the user and for the machine; the key above it stays. A root
// whose key cannot be opened is passed over.
void RemoveProgramKeys() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    CRegistryKey key;
    key.SetRoot(root);
    key.OpenPath(_T("SOFTWARE\\Vorlish"), TRUE, KEY_ALL_ACCESS);
    if (key.GetHandle()) key.DeleteKeyTree(_T("OVShell"));
  }
}

// The tasks and the service that the set-up made.
void RemoveSetupTasks() {
  CWindowsScheduleAPI scheduler;
  scheduler.DeleteTask(GetStartupTaskName());
  // Without a language manager or a text there is no name to look for, so the client's task and
  // service are left alone. The start-up task is already deleted by then.
  const KString client = g_pLangManager ? g_pLangManager->GetMessage(kNetworkClientTitle) : KString();
  if (client.IsEmpty()) return;
  scheduler.DeleteTask(client);
  CServiceManager services(SC_MANAGER_ALL_ACCESS);
  if (services.IsOpen()) services.RemoveDriver(client);
}

// The listing is complete before the first file goes, so the deletions cannot disturb the search.
void DeleteMatching(const TCHAR* mask) {
  KStringArray files;
  GetProgramDirectoryListing(mask, files, CFileSearcher::INCLUDE_FILES | 8);
  for (int i = 0; i < files.GetSize(); ++i) RemoveFile(files[i]);
}

// Hands the choices on as two digits, sets first: deleting the sets but keeping the settings gives
// "/DEINSTALL_BLIND:10". DeinstallCleanup reads its own argument in the same form. Nothing happens
// when the program is not there.
void RunDatabaseEditionRemoval(BOOL deleteSets, BOOL deleteSettings) {
  const KString program = GetHalvexProgramPath();
  if (!IsFileExist(program)) return;
  KString arguments;
  arguments.Format(_T("/DEINSTALL_BLIND:%d%d"), deleteSets ? 1 : 0, deleteSettings ? 1 : 0);
  CProcessStarter::Execute(KString(_T("\"")) + program + _T("\" ") + arguments, 1, 1);
}

}  // namespace

// A null argument asks the user through the wizard; otherwise the argument holds the choices and
// no window is shown. FALSE means that nothing was removed, because the wizard was not finished or
// the argument was malformed. TRUE means that the steps were run, not that each file could be
// deleted.
BOOL DeinstallCleanup(const TCHAR* argument) {
  CDeInstallPage page;
  CPropertySheet sheet(_T(""));
  sheet.SetWizardMode();
  AddPageWithTitle(g_PageTitles, &sheet, &page, kRemovalTitle);

  CScheduleManagerAPI scheduler;
  // Read before Stop, since afterwards it could no longer tell whether the tasks had been stopped
  // already. A cancelled run enables them again only if they were not.
  const BOOL wasStopped = scheduler.AreTasksStopped();
  scheduler.Stop();

  BOOL deleteSets = FALSE, deleteSettings = FALSE;
  BOOL go = FALSE;
  if (argument) {
    const KString choice = argument;
    // "10" deletes the sets and keeps the settings. Any length but two cancels the removal, and
    // any character but '1' means keep.
    go = choice.GetLength() == 2;
    deleteSets = go && choice[0] == _T('1');
    deleteSettings = go && choice[1] == _T('1');
  } else if (sheet.DoModal() == ID_WIZFINISH) {
    go = TRUE;
    deleteSets = page.m_bDeleteSets != 0;
    deleteSettings = page.m_bDeleteSettings != 0;
  }
  if (!go) {
    // Nothing is removed: the sets run on as they did.
    if (!wasStopped) scheduler.SetTasksEnabled(true);
    return FALSE;
  }

  // The database edition removes its own part first, while its folder is
  // still there.
  if (!argument) RunDatabaseEditionRemoval(deleteSets, deleteSettings);

  const KString uninstall = GetUninstDatPath();
  // Append mode keeps the uninstaller's existing entries and adds new ones at the end. It would
  // also create the file, hence the test before it; without a list the pointer stays null and the
  // writes are skipped.
  FILE* list = IsFileExist(uninstall) ? fopen(CImmutableANSIString(uninstall, CP_UTF8), "a+") : nullptr;
  if (deleteSets) {
    DeleteDirectory(CBackupStorageInfo::GetLocalStorageFolder(_T("conf")));
    CSendQueueDatabase::DeleteDataBase();
    // The set file goes together with its ".del" companion and the group file, all before the
    // scheduler's update, which has to see that the sets are gone.
    const KString sets = CBackupFileNames::GetSetDB();
    RemoveFile(sets);
    RemoveFile(sets + _T(".del"));
    RemoveFile(CBackupFileNames::GetSetGroupDB());
    // The tasks of the deleted sets go with them.
    scheduler.UpdateDatabase();
  }
  if (deleteSettings) {
    for (const KString& file : {CBackupFileNames::GetFileTypesDB(), CBackupFileNames::GetConfigDB(),
                                CBackupFileNames::GetKeyHintDB(), CBackupFileNames::GetHotKeyDB()})
      RemoveFile(file);
    const KString proxy = GetProgramFolderFileName(_T("ftpproxy.cfg"));
    if (IsFileExist(proxy)) RemoveFile(proxy);
    // This file is not deleted here: its path is added to the uninstaller's list, as one UTF-8
    // line.
    if (list) fprintf(list, "%s\r\n", static_cast<const char*>(CImmutableANSIString(GetAdviseCountFileName(), CP_UTF8)));
    RemoveProgramKeys();
  }
  // From here on the steps no longer depend on the two choices.
  RemoveSetupTasks();
  RemoveProductDriver(_T("OFB"));
  RemoveShellExtensionKeys();
  // Left to the restart because a running shell may still have the extension loaded.
  MoveFileAtRestart(GetProgramFolderFileName(_T("ovext.dll")), nullptr);
  if (g_pOEMInfo && !g_pOEMInfo->IS_ONLINE_MANUAL) {
    // Only a manual put into the common folder is removed here; the one
    // beside the program goes with the program's files.
    const KString manual = g_pOEMInfo->GetManualFolder(g_pLangManager);
    // With a common folder "/c/manual", a manual in "/c/manual/en" begins with that path and is
    // deleted, while one in "/p/manual" stays.
    const KString common = GetCommonFolderFileName(_T("manual"));
    if (manual.Left(common.GetLength()) == common) DeleteDirectory(manual);
  }
  RemoveFile(GetFNFromSessionBackupHome(_T("BackupLog.txt"), 0));
  for (const TCHAR* name : kProgramFiles) {
    const KString path = GetProgramFolderFileName(name);
    if (IsFileExist(path)) RemoveFile(path);
  }
  for (const TCHAR* name : kProgramFolders) {
    const KString path = GetProgramFolderFileName(name);
    if (IsExistingFolder(path)) DeleteDirectory(path);
  }
  // The copies at the old common place go even when the settings are kept; the current files are
  // deleted only in the settings branch above.
  for (const KString& file : {CBackupFileNames::GetHotKeyDB(), CBackupFileNames::GetFileTypesDB()})
    RemoveFile(GetOldCommonPath(file));
  if (list) fclose(list);
  // The masks come last, so that working files left by the steps before are caught as well.
  DeleteMatching(_T("*.lpi"));
  DeleteMatching(_T("*.tmp"));
  return TRUE;
}
