// The run window's worker: the engine call of each process type, with the
// set's lock held around it, and what the end of the run shows.

#include "engine/core/ArchiveFileTester.h"
#include "engine/core/ArchiveLocator.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/restore/RestoreInfo.h"
#include "engine/archive/UnzFile.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "resources/runs.h"
#include "runs/AnswerProcessMessage.h"
#include "runs/ArchiveInfoDlg.h"
#include "runs/BackupLogErrorsDlg.h"
#include "runs/IntBackupDlg.h"
#include "runs/SetRunOperations.h"
#include "runs/SilentRun.h"
#include "util/ThreadManager.h"

namespace {

// An unattended process ends with an exit code that tells how its runs went.
void RecordOutcome(CDirInfo* set, BOOL failed) {
  if (!IsSilentRun()) return;
  if (set->IsProcessWasCanceled()) RecordSilentRunOutcome(SILENT_RUN_CANCELED);
  else if (failed || set->IsProcessHasErrors()) RecordSilentRunOutcome(SILENT_RUN_FAILED);
  else RecordSilentRunOutcome(SILENT_RUN_SUCCEEDED);
}

// The part of the set's log that this run wrote, as the log tree; shown
// from the worker, without a parent, as every end-of-run dialog is.
void ShowRunLogErrors(CDirInfo* set) {
  const int64_t start = set->GetLogStartPosition();
  ui::RunOnGuiThread([&] {
    CBackupLogErrorsDlg dialog(set, start, nullptr);
    dialog.DoModal();
  });
}

}  // namespace

DWORD WINAPI CIntBackupDlg::RunProcessThread(LPVOID argument) {
  auto* params = static_cast<CProcessParams*>(argument);
  CIntBackupDlg* window = params->pWindow;
  const auto result = static_cast<DWORD>(window->RunEngineProcess(*params));
  // The window waits for nothing more than this thread's return; its timer
  // alone would notice the end up to half a second later, which a silent
  // run pays in full.
  window->PostMessage(WM_WORKER_ENDED);
  return result;
}

int CIntBackupDlg::RunEngineProcess(CProcessParams& params) {
  CDirInfo* set = params.pSet;
  if (!set || !LockBackupSetForRun(set, this)) return 0;
  // A stop asked while the worker waited for the set reaches the engine at
  // once.
  if (CThreadManager::IsStopRequested() && set->GetProcessInfo()) set->GetProcessInfo()->Interrupt();
  const int type = params.pWorkMode ? params.pWorkMode->GetWorkMode() : PROCESS_REGULAR;
  int result = 0;
  switch (type) {
    case PROCESS_DELETE_FROM_STORAGE:
    case PROCESS_DOWNLOAD_FROM_STORAGE: {
      const auto* info = static_cast<const CRestoreInfo*>(params.pData);
      int done;
      if (type == PROCESS_DELETE_FROM_STORAGE) {
        done = set->DeleteFilesFromStorage(params.pFiles);
      } else {
        const KString folder = info ? info->TargetFolder : KString();
        done = set->DownloadFilesFromStorage(params.pFiles, folder);
      }
      set->UnLockProcess();
      EngineReturned(set);
      if (!done) ShowRunLogErrors(set);
      RecordOutcome(set, !done);
      break;
    }
    case PROCESS_RESTORE: {
      auto* info = static_cast<CRestoreInfo*>(params.pData);
      // The lock taken above is the one the engine keeps for the restore.
      result = info ? set->RunRestore(*info, this) : 1;
      set->UnLockProcess();
      EngineReturned(set);
      ShowRunLogErrors(set);
      RecordOutcome(set, result != 0);
      break;
    }
    case PROCESS_TEST:
      result = RunTest(set);
      RecordOutcome(set, result != 0);
      break;
    case PROCESS_FILE_LIST: {
      CFilesToBackupArray own;
      CFilesToBackupArray* files = params.pFiles ? params.pFiles : &own;
      if (files->GetSize()) files->Release();
      set->OpenLog(IDS_SEARCHING_FILES_TO_BACK_UP);
      // What a regular backup would take: the new and changed files.
      set->GetFileListToArchive(*files, 1);
      set->ClearFilesInfo();
      set->CloseLog();
      set->UnLockProcess();
      EngineReturned(set);
      break;
    }
    default: {
      // The run's length in its log is the one this window shows: from the
      // window's start, the questions before the engine (the repair
      // information, the storage folder) and the engine's own included.
      set->MarkRunStart(m_Stat.GetElapsedTime(m_Stat.GetStopTime()));
      const int prepared = PrepareBackupRun(set);
      if (prepared != RUN_GOES_ON) {
        set->ClearRunStart();
        set->UnLockProcess();
        // Freed, the set's saved files can be read.
        if (prepared == RUN_RESTORE_FIRST) ShowSavedFilesToRestore(set);
        break;
      }
      const int mode = type == PROCESS_FULL ? CReserveSet::BACKUP_FULL : CReserveSet::BACKUP_REGULAR;
      AskPasswordsLeftOutByRepair(set);
      const BOOL silent = IsSilentRun();
      const int engine = set->RunBackup(mode, this, silent);
      set->ClearRunStart();
      if (engine == CBackupExecutor::RESULT_OK || engine == CBackupExecutor::RESULT_WARNINGS)
        SaveRepairInformationAfterRun(set);
      set->UnLockProcess();
      EngineReturned(set);
      if (m_bNotePending.load()) WritePendingPriorityNote(set, TRUE);
      // A run the user stopped shows nothing more: the stop itself is in
      // the log, and the user already knows it.
      if (!silent && !set->IsProcessWasCanceled()) {
        if (set->IsProcessHasErrors() || set->IsProcessHasWarnings())
          ShowRunLogErrors(set);
        else
          ShowMessage(IDS_BACKUP_ENDED_WITHOUT_ERRORS, MB_ICONINFORMATION);
      }
      RecordOutcome(set, engine == CBackupExecutor::RESULT_FAILED);
      break;
    }
  }
  if (m_bNotePending.load()) WritePendingPriorityNote(set, TRUE);
  return result;
}

int CIntBackupDlg::RunTest(CDirInfo* set) {
  // The locator keeps a fetched archive until the information was shown.
  CArchiveLocator locator(*set);
  set->OpenLog(KString(_T("Archive test: ")) + set->GetDisplayDescription());
  // Every archive a restore of the newest point reads: the newest full
  // backup's and each one after it. The information shown is the newest's.
  CArchiveFileTester tester(set, set);
  tester.SetPassword(set->m_strPassword);
  const int result = tester.DoRestorePoint(*set, locator);
  if (result == ARCHIVE_TEST_CANCELED) set->SetProcessCanceled();
  const KString archive = tester.GetNewestArchive();
  set->CloseLog();
  set->UnLockProcess();
  EngineReturned(set);
  if (result != 0) {
    const KString reason = GetLangText(result);
    const KString text = g_pLangManager ? g_pLangManager->GetMessage(IDS_ARCHIVE_TEST_FAILED, static_cast<const TCHAR*>(reason)) : reason;
    ShowTextMessage(text, MB_ICONINFORMATION);
    return result;
  }
  CZipFileInfo info;
  BOOL read = FALSE;
  {
    CUnzFile unz;
    if (unz.Open(archive)) {
      read = unz.GetFileInfo(info) != 0;
      unz.Close();
    }
  }
  if (read) {
    ui::RunOnGuiThread([&] {
      CArchiveInfoDlg dialog(&info);
      dialog.DoModal();
    });
  }
  return result;
}
