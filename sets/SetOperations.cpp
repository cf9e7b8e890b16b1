#include "sets/SetOperations.h"

#include "engine/base/ReserveState.h"

#include <ctime>

#include "engine/keys/ArchiveKeyProtection.h"
#include "engine/core/ArchiveLocator.h"
#include "engine/base/BackupFileNames.h"
#include "engine/storages/BackupStorage.h"
#include "engine/cdp/CDPToolAPI.h"
#include "engine/core/DirInfo.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/keys/ReserveCrypt.h"
#include "gui/AdviserWnd.h"
#include "gui/Globals.h"
#include "gui/InputDialog.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/ListBoxDlg.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/PageTitles.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/Process.h"
#include "platform/win32/Time.h"
#include "resources/sets.h"
#include "resources/storage.h"
#include "runs/AnswerProcessMessage.h"
#include "runs/CopyFilesInfo.h"
#include "runs/CopyFilesPage1.h"
#include "runs/CopyFilesPage2.h"
#include "runs/FileSplitterWizard.h"
#include "runs/GetFilesToBackupProcessStatusDlg.h"
#include "runs/SetLogNotes.h"
#include "runs/SetRunOperations.h"
#include "sets/ListsPage.h"
#include "sets/ScheduleManagerAPI.h"
#include "util/FileSearcher.h"
#include "util/FileUtil.h"
#include "util/KDateUtil.h"
#include "util/PathUtil.h"
#include "util/ProcessStarter.h"
#include "util/TempFileName.h"

namespace {

// The wait cursor over the main window while it lasts.
class CWaitCursorScope {
 public:
  CWaitCursorScope() : m_pWindow(AfxGetMainWnd()) {
    if (m_pWindow) m_pWindow->BeginWaitCursor();
  }
  ~CWaitCursorScope() {
    if (m_pWindow) m_pWindow->EndWaitCursor();
  }
  CWaitCursorScope(const CWaitCursorScope&) = delete;
  CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;

 private:
  CWnd* m_pWindow;
};

}  // namespace

BOOL DeleteBackupSet(CDirInfo* set) {
  if (!set) return FALSE;
  if (AskQuestionAbout(IDS_DELETE_SET_QUESTION, set->m_strDescription, MB_YESNO) != IDYES) return FALSE;
  const BOOL ftpRoute = g_pOEMInfo && g_pOEMInfo->DELETE_FTP_ARCHIVES_WITH_BACKUP_SET && set->IsNeedFTPSend() &&
                        AskQuestion(IDS_DELETE_STORAGE_BACKUPS_QUESTION, MB_YESNO | MB_DEFBUTTON2) == IDYES;
  if (ftpRoute) {
    // Only someone who knows the server's password may wipe it.
    const KString typed = InputText(IDS_FTP_DELETE_PASSWORD_PROMPT, _T(""), TRUE);
    if (!(typed == set->m_FTPLogon.m_strPassword)) {
      ShowInfoMessage(IDS_FTP_PASSWORD_WRONG, 0);
      return FALSE;
    }
    DeleteStorageData(set);
  } else if (g_pOEMInfo && g_pOEMInfo->IS_USB_STICK_MODE > 0 && set->IsNeedSend() &&
             AskQuestion(IDS_DELETE_STORAGE_BACKUPS_QUESTION, MB_YESNO | MB_DEFBUTTON2) == IDYES) {
    if (!(InputText(IDS_TYPE_YES_TO_DELETE_BACKUPS, _T(""), FALSE) == _T("YES"))) return FALSE;
    DeleteStorageData(set);
  }
  BOOL removed;
  {
    CWaitCursorScope wait;
    removed = set->DeleteFromDiskDatabase();
  }
  if (removed) {
    // The console deletes a set template's set, another computer's: this
    // computer's tasks, which may bear the same set name, stay.
    if (!CReserveState::IsNetworkAdminMode()) RemoveDeletedSetTasks(set);
  } else {
    ShowInfoMessage(IDS_SET_NOT_SAVED, 0);
  }
  return removed;
}

void RemoveDeletedSetTasks(CDirInfo* set) {
  // A task left behind would start a set that is no longer there, and
  // fail, at every run time. The set's single runs go with its recurring
  // task.
  CScheduleManagerAPI scheduler;
  int tasks = 0;
  const BOOL gone = scheduler.DeleteSetTasks(set, &tasks);
  if (gone && tasks == 0) return;
  const KString name = set->GetDisplayDescription();
  const KString text =
      !g_pLangManager ? KString()
      : gone          ? g_pLangManager->GetMessage(IDS_SET_TASKS_REMOVED, static_cast<const TCHAR*>(name))
                      : g_pLangManager->GetMessage(IDS_SET_TASKS_LEFT, static_cast<const TCHAR*>(name),
                                                   static_cast<const TCHAR*>(scheduler.GetTaskName(set, nullptr)));
  ShowTextMessage(text, gone ? MB_ICONINFORMATION : MB_ICONWARNING);
}

void DeleteStorageData(CDirInfo* set) {
  if (!set) return;
  KStringArray errors;
  BOOL ok = FALSE;
  {
    CWaitCursorScope wait;
    if (CBackupStorage* storage = set->OpenStorage(errors)) ok = storage->DeleteSetData(set->GetStorageSetName(), errors);
    set->CloseStorage();
  }
  if (ok) return;
  KString text = GetLangText(IDS_STORAGE_BACKUPS_NOT_DELETED);
  for (int i = 0; i < errors.GetSize(); ++i) text += KString(_T("\r\n> ")) + errors[i];
  ShowTextMessage(text, MB_ICONSTOP);
}

int SaveBackupSetOrThrow(CDirInfo* set) {
  const int result = set ? set->Save() : CDirInfo::SAVE_FAILED;
  if (result == CDirInfo::SAVE_FAILED) throw 51;
  if (result == CDirInfo::SAVE_DESCRIPTION_USED) throw 50;
  return result;
}

void PreviewFilesToBackup(CDirInfo* set, CPropertyPage* page, int mode) {
  if (!set) return;
  if (page) page->UpdateData(TRUE);
  if (set->m_IncludeList.GetSize() == 0) {
    ShowInfoMessage(IDS_NOTHING_TO_BACK_UP, 0);
    return;
  }
  CFilesToBackupArray files;
  if (CollectBackupSetFiles(set, mode, files) != IDOK) return;
  CListBoxDlg list(&files);
  list.DoModal();
}

void CopyBackupSetFiles(CDirInfo* set, BOOL all, int option) {
  if (!set) return;
  CFilesToBackupArray files;
  if (CollectBackupSetFiles(set, all, files) != IDOK) return;
  RunCopyFilesWizard(&files, option, nullptr, 1);
}

void CopyOrSplitArchive(CDirInfo* set) {
  if (!set) return;
  // The newest backup's archive is what can be copied or split whole; a set
  // without one gives nothing to do and shows nothing.
  CArchiveLocator locator(*set);
  KString error;
  const KString archive = set->GetNewestArchivePath(locator, error);
  if (archive.IsEmpty()) return;
  TestSetArchive(set, TRUE);
  // A test the user stopped (at its key question, or with Cancel) found no
  // error and ends the road.
  if (set->IsProcessWasCanceled()) return;
  if (set->IsProcessHasErrors() && AskQuestion(IDS_ARCHIVE_TEST_ERRORS_GO_ON, MB_YESNO) != IDYES) return;
  const int choice = AskQuestion(IDS_COPY_OR_SPLIT_ARCHIVE, MB_YESNOCANCEL);
  if (choice == IDYES) {
    CFilesToBackupArray files;
    // The files patch mode stored as patches in it are made again only
    // with the older archives of their chains, and an archive in parts is
    // whole only with all of them: the copy takes those along.
    KStringArray needed;
    KString missing;
    set->GetArchivesNeededByNewest(locator, needed, missing);
    needed.Add(archive);
    // With their sizes, which the copy counts and checks the target's room by.
    const auto add = [&files](const KString& path) {
      CFileSearcher::CFileInfo info;
      info.Init(path);
      files.Add(info, 0);
    };
    for (int i = 0; i < needed.GetSize(); ++i) {
      add(needed[i]);
      // An archive enciphered for a key is read only with the password file
      // beside it: the copy takes it along.
      if (CArchiveKeyProtection::IsKeyProtected(needed[i])) add(CReserveCrypt::GetWrappedPasswordFile(needed[i]));
    }
    RunCopyFilesWizard(&files, 1, nullptr, 0);
  } else if (choice == IDNO) {
    // An archive in parts is split part by part, and then the older
    // archives its patches need, as a copy takes them: each offered once
    // the one before was split, the splitter closed without a split ends it.
    KStringArray later, needed;
    KString missing;
    set->GetLaterPartsOfNewest(locator, later, missing);
    set->GetArchivesNeededByNewest(locator, needed, missing);
    for (int i = 0; i < needed.GetSize(); ++i) {
      bool part = false;
      for (int j = 0; j < later.GetSize() && !part; ++j) part = later[j] == needed[i];
      if (!part) later.Add(needed[i]);
    }
    bool split = RunFileSplitter(archive) != FALSE;
    for (int i = 0; split && i < later.GetSize(); ++i) split = RunFileSplitter(later[i]) != FALSE;
  }
  CAdviserWnd::ShowDefaultAdvice(g_pAdviser);
}

void RestartScheduler() {
  CScheduleManagerAPI scheduler;
  // The tasks are written even when no cron daemon runs (one may start
  // later, or not be startable by this user): a set's schedule is never
  // dropped because the daemon was missing when it was saved.
  if (!scheduler.IsActivated()) scheduler.Start();
  scheduler.UpdateDatabase();
}

int (*g_pfnStartCDPTool)(const TCHAR* arguments) = [](const TCHAR* arguments) {
  return CCDPToolAPI::Run(0, arguments);
};

void RunCDPTool(int autostart) {
  if (!g_pfnStartCDPTool || !g_pfnStartCDPTool(_T(""))) {
    ShowInfoMessage(IDS_PROGRAM_NOT_STARTED, 0);
    return;
  }
  CCDPToolAPI::UpdateAutoStartupKey(autostart);
}

KString MakeProgramCommandLine(const TCHAR* program, const TCHAR* text, BOOL isCommandLine) {
  if (isCommandLine) return KString(text ? text : _T(""));
  // The program and its argument are quoted, so that neither a blank nor a
  // quote in them makes more arguments.
  const std::u16string line = QuoteCommandLineArg(program ? program : u"", true) + u" " +
                              QuoteCommandLineArg(text ? text : u"", false);
  return KString(line.c_str());
}

void StartProgram(const TCHAR* text, BOOL isCommandLine) {
  const KString line = MakeProgramCommandLine(GetCurrentModuleFileName(), text, isCommandLine);
  if (CProcessStarter::Start(line, 0)) return;
  ShowTextMessage(GetLangText(IDS_PROGRAM_NOT_STARTED) + _T(" ") + line, MB_ICONSTOP);
}

void EditFileTypeLists() {
  const KString database = CBackupFileNames::GetFileTypesDB();
  // The page works on a copy, so that Cancel leaves the database as it was
  // and OK replaces it in one step.
  const KString copy = GenerateTempFileName(nullptr);
  if (copy.IsEmpty()) {
    ShowInfoMessage(IDS_FILE_TYPES_NOT_OPENED, MB_ICONINFORMATION);
    return;
  }
  if (IsFileExist(database) && !CopyFile(database, copy, FALSE)) {
    DeleteFile(copy);
    ShowInfoMessage(IDS_FILE_TYPES_NOT_OPENED, MB_ICONINFORMATION);
    return;
  }
  CPropertySheet sheet(GetLangText(IDS_FILE_TYPES_EDITOR_TITLE), nullptr);
  sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
  CListsPage page(copy);
  AddPageWithTitle(g_PageTitles, &sheet, &page, 1463);
  if (sheet.DoModal() == IDOK && !CopyFile(copy, database, FALSE)) ShowInfoMessage(IDS_FILE_TYPES_NOT_SAVED, MB_ICONINFORMATION);
  DeleteFile(copy);
}

void GetLastBackupDateText(CDirInfo* set, KString& text, int& old, SYSTEMTIME& when) {
  GetLastBackupDateTextAt(set, static_cast<int64_t>(time(nullptr)), text, old, when);
}

void GetLastBackupDateTextAt(CDirInfo* set, int64_t now, KString& text, int& old, SYSTEMTIME& when) {
  const int64_t last = set ? set->GetLastBackupTime() : 0;
  when = SYSTEMTIME{};
  KDateUtil::TimeToSystemTime(last, when);
  if (!KDateUtil::SystemTimeToShortDate(when, text)) text.Empty();
  // A set never backed up has no date: it says "never", not the first day
  // of 1970.
  if (last <= 0 && g_pLangManager) text = g_pLangManager->GetMessage(IDS_NEVER_RUN);
  // Sixty days; a time in the future is not old, a set never backed up is.
  old = now - last > 5184000 ? 1 : 0;
}
