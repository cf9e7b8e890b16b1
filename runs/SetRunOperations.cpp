#include "runs/SetRunOperations.h"

#include <ctime>

#include "engine/base/BackupSettingNames.h"
#include "engine/core/DirInfo.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/catalog/LogSessionInformation.h"
#include "engine/base/ProcessMessages.h"
#include "engine/base/ReserveState.h"
#include "engine/rescue/BackupRestoreConfiguration.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/StorageKind.h"
#include "engine/keys/ReserveCrypt.h"
#include "gui/InputHelpers.h"
#include "storage/FTPLogonDlg.h"
#include "gui/LangManager.h"
#include "gui/ListBoxDlg.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/StorageHelpers.h"
#include "gui/TextMessageBox.h"
#include "gui/WindowRoads.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/Process.h"
#include "platform/win32/Thread.h"
#include "resources/runs.h"
#include "resources/sets.h"
#include "resources/storage.h"
#include "runs/AnswerProcessMessage.h"
#include "runs/IntBackupDlg.h"
#include "runs/SetLogNotes.h"
#include "runs/ShowViewObjectDlg.h"
#include "runs/SilentRun.h"
#include "util/PathUtil.h"
#include "util/KDateUtil.h"
#include "util/ProcessStarter.h"
#include "util/ThreadManager.h"

namespace {

// The unattended wait for a busy set: two hours, one try a second.
constexpr int kSilentLockAttempts = 7200;
constexpr DWORD kSilentLockPauseMs = 1000;
// "Save the repair information now?", and the repair wizard's mode that
// only saves it.
constexpr int kRepairBackupQuestion = 2753;
constexpr int kSaveRepairMode = 3;

// Shows a run window that lives on by itself once created.
void ShowModelessRunWindow(CDirInfo* set, int type) {
  auto* window = new CIntBackupDlg(set, type, 0);
  if (window->Create(window->GetTemplateId(), AfxGetMainWnd())) {
    window->ShowWindow(SW_SHOWNORMAL);
    window->UpdateWindow();
  } else {
    delete window;
  }
}

// Waits `ms`, or less when the calling worker is asked to stop.
void PauseUnlessStopped(DWORD ms) {
  for (DWORD waited = 0; waited < ms && !CThreadManager::IsStopRequested(); waited += 50) Sleep(std::min<DWORD>(50, ms - waited));
}

}  // namespace

KString MakeSeparateRunCommandLine(const TCHAR* program, int regular, CDirInfo* set) {
  // A set stored elsewhere has no archive path, and the second process
  // could not find it by an empty string: such a set goes by its name.
  KString identity;
  if (set) identity = set->IsLocalArchive() && !set->m_strArchiveFile.IsEmpty() ? set->m_strArchiveFile : set->m_strName;
  const std::u16string argument = std::u16string(regular ? u"/G:" : u"/FG:") + static_cast<const TCHAR*>(identity);
  const std::u16string line = QuoteCommandLineArg(program ? program : u"", true) + u" " + QuoteCommandLineArg(argument, true);
  return KString(line.c_str());
}

void RunBackup(int regular, CDirInfo* set, BOOL modal) {
  if (!set) return;
  const int type = regular ? CIntBackupDlg::PROCESS_REGULAR : CIntBackupDlg::PROCESS_FULL;
  if (modal) {
    CIntBackupDlg window(set, type, 1);
    window.DoModal();
    return;
  }
  int separate = 0;
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    separate = key.GetIntOrDefault(CBackupSettingNames::SEPARATE_BACKUP_KEY, 0);
  }
  if (separate) {
    // Nobody is told when the second process cannot start: it is the one
    // that reports.
    CProcessStarter::Start(MakeSeparateRunCommandLine(GetCurrentModuleFileName(), regular, set), 0);
    return;
  }
  ShowModelessRunWindow(set, type);
}

void RunScheduledBackup(CDirInfo* set, int kind) {
  if (g_pOEMInfo) g_pOEMInfo->IS_SILENT_RUN = 1;
  int regular = 1;
  if (kind == SCHEDULED_FULL) regular = 0;
  else if (kind == SCHEDULED_AUTOMATIC) regular = ChooseRegularOrFullBackup(set);
  RunBackup(regular, set, TRUE);
}

int ChooseRegularOrFullBackup(CDirInfo* set) { return ChooseRegularOrFullBackupAt(set, static_cast<int64_t>(time(nullptr))); }

int ChooseRegularOrFullBackupAt(CDirInfo* set, int64_t now) {
  if (!set) return 1;
  if (set->m_Trigger.m_nTriggerCode == CScheduleTaskTriggerInfo::TRIGGER_MONTHLY) return 1;
  const time_t when = static_cast<time_t>(now);
  tm local{};
  localtime_r(&when, &local);
  const int weekday = local.tm_wday == 0 ? 7 : local.tm_wday;  // Monday 1 .. Sunday 7
  const int result = set->m_bFullRunWeekDays[weekday - 1] ? 0 : 1;
  const int interval = set->m_nFullRunInterval;
  if (interval <= 0) return result;
  const int64_t last = set->GetLastFullBackupRunTime();
  if (last == 0) return 0;
  // In 64 bits: an interval of more than 24,855 days would overflow 32.
  if (now > last + static_cast<int64_t>(interval) * 86400) return 0;
  return result;
}

int LockBackupSetForRun(CDirInfo* set, IProcessMessageController* controller) {
  return LockBackupSetForRunWithWait(set, controller, kSilentLockAttempts, kSilentLockPauseMs);
}

int LockBackupSetForRunWithWait(CDirInfo* set, IProcessMessageController* controller, int attempts, DWORD pauseMs) {
  if (!set) return 0;
  if (g_pOEMInfo && g_pOEMInfo->IS_HIDE_PATCH_MODE) set->m_nPatchMode = 0;
  if (CReserveState::confInfo.m_nRunOption != 5) {
    CReserveState::confInfo.m_nRunOption = 5;
    CReserveState::confInfo.Save(nullptr);
  }
  if (!IsSilentRun()) {
    if (set->LockProcess(controller) == 1) return 1;
    ShowMessage(IDS_SET_RUNNING_NOW, MB_ICONINFORMATION);
    return 0;
  }
  if (controller) controller->ProcessMessage(PM_STATUS_TEXT, ProcessMessageValue(IDS_WAITING_FOR_OTHER_RUN));
  for (int attempt = 0; attempt < attempts && !CThreadManager::IsStopRequested(); ++attempt) {
    if (set->LockProcess(controller) == 1) break;
    if (attempt + 1 < attempts) PauseUnlessStopped(pauseMs);
  }
  if (set->IsThisLocked() && set->GetProcessInfo()) return 1;
  // Never skipped without a trace: the log and the exit code tell.
  WriteSetLogNote(set, GetLangText(CThreadManager::IsStopRequested() ? IDS_UNATTENDED_WAIT_STOPPED : IDS_UNATTENDED_SET_BUSY),
                  CProcessLogger::LOG_ERROR);
  RecordSilentRunOutcome(CThreadManager::IsStopRequested() ? SILENT_RUN_CANCELED : SILENT_RUN_SKIPPED);
  return 0;
}

namespace {

// A backup that does not start: a backup's own section, failed, with the
// reason, so that the status page tells of it as of any run, and not of
// the run before it.
void WriteBackupNotRun(CDirInfo* set, const KString& reason) {
  set->SetNextSessionSummary({{CLogSessionInformation::KEY, set->m_strKeyName}});
  set->OpenLog(KString(_T("Backup: ")) + set->GetDisplayDescription());
  set->LogError(reason);
  set->CloseLog();
}

}  // namespace

void RefuseUnattendedRun(CDirInfo* set, const KString& reason) {
  WriteBackupNotRun(set, reason);
  RecordSilentRunOutcome(SILENT_RUN_FAILED);
}

int PrepareBackupRun(CDirInfo* set) {
  if (set) set->SendProcessValue(PM_STATUS_TEXT, 0);
  OfferRepairBackup();
  // A silent run has no one to ask: the engine makes a folder of this
  // computer, and fails where a disk is missing, each with a log line.
  // A folder the set's backups were in is never made again without a
  // person: a full backup into it would pass for the set's backups.
  if (set && IsSilentRun() && set->IsLastStorageFolderGone()) {
    RefuseUnattendedRun(set, g_pLangManager ? g_pLangManager->GetMessage(IDS_UNATTENDED_FOLDER_GONE,
                                                                         static_cast<const TCHAR*>(set->GetLocalStorageRoot()))
                                            : set->GetLocalStorageRoot());
    return RUN_STOPPED;
  }
  if (set && !IsSilentRun()) {
    KString refusal;
    if (!ConfirmStorageFolder(*set, &refusal)) {
      if (refusal.IsEmpty()) return RUN_STOPPED;
      // The set's log and its status page tell of the run that failed
      // before the engine, as they do of every failed run.
      const KString note = g_pLangManager ? g_pLangManager->GetMessage(IDS_RUN_NOT_STARTED_NOTE,
                                                                       static_cast<const TCHAR*>(refusal))
                                          : refusal;
      WriteBackupNotRun(set, note);
      return RUN_STOPPED;
    }
  }
  if (set && !IsSilentRun()) return AskRestoreBeforeFirstRun(set);
  return RUN_GOES_ON;
}

int AskRestoreBeforeFirstRun(CDirInfo* set) {
  // A set that never ran here while its storage holds backups of it: made
  // anew on a computer that replaces a lost one. A backup of the folders as
  // they are here would record every file missing here as deleted, and the
  // newest restore point would then hold none of them.
  if (!set || set->m_nLastBackupTime != 0) return RUN_GOES_ON;
  set->SyncCatalogsFromStorage(nullptr);
  const KStringArray catalogs = set->GetCatalogFiles();
  if (catalogs.GetSize() == 0) return RUN_GOES_ON;
  int64_t newest = 0;
  for (int i = 0; i < catalogs.GetSize(); ++i) {
    const KString name = catalogs[i].Mid(catalogs[i].ReverseFind(TCHAR('/')) + 1);
    // "<set>_<key>.ovcat": the key's time follows the last '_'.
    const int64_t time = CReserveSet::GetBackupTimeOfCatalogFile(static_cast<const TCHAR*>(name) + name.ReverseFind(TCHAR('_')) + 1);
    if (time > newest) newest = time;
  }
  KString date;
  if (newest <= 0 || !KDateUtil::TimeToString(newest, date)) date = _T("?");
  const KString question = g_pLangManager ? g_pLangManager->GetMessage(IDS_RESTORE_BEFORE_FIRST_RUN,
                                                                     static_cast<const TCHAR*>(set->GetDisplayDescription()),
                                                                     static_cast<const TCHAR*>(date))
                                          : KString();
  const int answer = ShowTextMessage(question, MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDNO) return RUN_GOES_ON;
  return answer == IDYES ? RUN_RESTORE_FIRST : RUN_STOPPED;
}

void ShowSavedFilesToRestore(CDirInfo* set) {
  // Where no main window shows them (a run started from the command line,
  // a shortcut or a second process; the simplified and HTML main windows)
  // the set viewer opens on the set's saved files.
  ui::RunOnGuiThread([&] {
    const auto& road = GetWindowRoads().ShowSavedFiles;
    if (!road || !road(set)) ShowBackedUpFiles(set);
  });
}

BOOL IsRepairBackupMissing() {
  if (IsSilentRun() || (g_pOEMInfo && g_pOEMInfo->IS_SKIP_REPAIR_SAVE_BEFORE_BACKUP)) return FALSE;
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  return key.GetIntOrDefault(CBackupSettingNames::BACKUP_REPAIR_INFORMATION, 0) == 0;
}

void OfferRepairBackup() {
  // Without the wizard (a program that did not open the road to it) there
  // is nothing to offer.
  if (!GetWindowRoads().RunRepairWizard || !IsRepairBackupMissing()) return;
  // A run's worker asks too: the question and the wizard are the window
  // thread's.
  ui::RunOnGuiThread([] {
    if (AskQuestion(kRepairBackupQuestion, MB_YESNO) != IDYES) return;
    if (const auto& road = GetWindowRoads().RunRepairWizard) road(kSaveRepairMode, KString(), nullptr);
  });
}

BOOL SaveRepairInformationAfterRun(CDirInfo* set) {
  if (!set) return FALSE;
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  if (key.GetStringValue(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY) != CBackupSettingNames::REPAIR_AUTO_BACKUP)
    return FALSE;
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(*set, errors);
  BOOL saved = FALSE;
  if (storage && storage->Open(errors)) {
    try {
      SaveRepairInformation(*storage);
      saved = TRUE;
    } catch (const CBackupStorageProcessor::Exception& failure) {
      errors.Append(failure.Lines);
    }
    storage->Close();
  }
  if (saved) {
    key.SetIntValue(CBackupSettingNames::BACKUP_REPAIR_INFORMATION, 1);
    WriteSetLogNote(set, GetLangText(IDS_REPAIR_AUTO_SAVED), CProcessLogger::LOG_INFO);
  } else {
    KString text = GetLangText(IDS_REPAIR_AUTO_SAVE_FAILED);
    for (int i = 0; i < errors.GetSize(); ++i) text += KString(_T(" > ")) + errors[i];
    WriteSetLogNote(set, text, CProcessLogger::LOG_WARNING);
  }
  return saved;
}

void AskPasswordsLeftOutByRepair(CDirInfo* set) {
  if (!set || !CBackupRestoreConfiguration::IsAwaitingPasswords(set->m_strName)) return;
  if (IsSilentRun()) {
    WriteSetLogNote(set, GetLangText(IDS_REPAIR_PASSWORDS_AWAITED), CProcessLogger::LOG_WARNING);
    return;
  }
  BOOL entered = TRUE;
  if (CStorageKind::Of(*set).NeedsLogon && set->m_FTPLogon.m_strPassword.IsEmpty())
    entered = RunFTPLogonDialog(&set->m_FTPLogon, nullptr) != 0;
  if (entered && set->m_strKeyName == CReserveCrypt::PASSWORD_ONLY_KEY && set->m_strPassword.IsEmpty()) {
    KString password;
    ui::RunOnGuiThread([&] { password = InputText(IDS_REPAIR_ARCHIVE_PASSWORD, _T(""), TRUE); });
    entered = !password.IsEmpty();
    if (entered) set->m_strPassword = password;
  }
  if (!entered) return;  // asked again at the next run
  set->Save();
  CBackupRestoreConfiguration::PasswordsEntered(set->m_strName);
}

int TestSetArchive(CDirInfo* set, BOOL modal) {
  if (modal) {
    CIntBackupDlg window(set, CIntBackupDlg::PROCESS_TEST, 1);
    window.DoModal();
  } else if (set) {
    ShowModelessRunWindow(set, CIntBackupDlg::PROCESS_TEST);
  }
  return 1;
}

void ShowBackupSetFileList(CDirInfo* set) {
  if (!set) return;
  CFilesToBackupArray files;
  {
    CIntBackupDlg window(set, CIntBackupDlg::PROCESS_FILE_LIST, 1, nullptr, &files);
    window.DoModal();
  }
  if (CWnd* main = AfxGetMainWnd())
    main->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // to the top
  CListBoxDlg list(&files);
  list.DoModal();
}
