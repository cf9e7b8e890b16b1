/*
 * Runs a procedure on a worker thread behind a modal dialog and ends the dialog once the procedure
 * has returned. OnInitDialog starts RunProcedure, which calls the procedure and then posts a timer
 * message; OnTimer, reached by that message or by the regular timer, picks the dialog's result.
 * The backup set's messages come in through ProcessMessage, and its PM_CONTINUE question is how a
 * cancel reaches the work. m_bDone and m_bCancelled are atomic because both threads use them.
 * CollectBackupSetFiles wraps all this into one call.
 */
#include "runs/GetFilesToBackupProcessStatusDlg.h"

#include "engine/core/DirInfo.h"
#include "engine/base/ProcessMessages.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/WorkerWait.h"
#include "platform/ui/WinApi.h"
#include "resources/storage.h"
#include "util/ThreadManager.h"

// The info is both the procedure's argument and m_pInfo, from which OnTimer shows the count and
// reads a failed lock.
CGetFilesToBackupProcessStatusDlg::CGetFilesToBackupProcessStatusDlg(CGetFilesToBackupProcessStatusInfo* info,
                                                                     BOOL cancelEnabled)
    : CDialog(IDD, nullptr),
      m_pInfo(info),
      m_bCancelEnabled(cancelEnabled),
      m_pProcedure(&CGetFilesToBackupProcessStatusDlg::CollectFileListThread),
      m_pArgument(info) {}

// m_pInfo stays null here, so OnTimer shows no file count and only a cancel makes the result
// IDCANCEL.
CGetFilesToBackupProcessStatusDlg::CGetFilesToBackupProcessStatusDlg(LPTHREAD_START_ROUTINE procedure,
                                                                     LPVOID argument, BOOL cancelEnabled)
    : CDialog(IDD, nullptr), m_bCancelEnabled(cancelEnabled), m_pProcedure(procedure), m_pArgument(argument) {}

CGetFilesToBackupProcessStatusDlg::~CGetFilesToBackupProcessStatusDlg() {
  if (!m_hWorker) return;
  // The window went before its worker (its owner went, the program ends):
  // the engine's next "go on?" is a no, and the worker's calls into the
  // window are served while this thread waits for it.
  if (IsWorkerRunning()) m_bCancelled = TRUE;
  WaitForWorkerThread(m_hWorker);
  CloseHandle(m_hWorker);
}

const MessageMap* CGetFilesToBackupProcessStatusDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CGetFilesToBackupProcessStatusDlg>(CDialog::GetMessageMap())
                                    .On(WM_TIMER, &CGetFilesToBackupProcessStatusDlg::OnTimer);
  return &map;
}

BOOL CGetFilesToBackupProcessStatusDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  {
    CDataExchange dx(this, FALSE);
    DDX_Control(&dx, IDC_COLLECT_ANIMATION, m_Animation);
  }
  // From the first frame to the last (-1), repeated without end (-1).
  if (m_Animation.Open(GetAnimationName())) m_Animation.Play(0, static_cast<UINT>(-1), static_cast<UINT>(-1));
  SetDlgItemText(IDCANCEL, GetLangText(IDS_CANCEL_BUTTON));
  if (CWnd* button = GetDlgItem(IDCANCEL)) button->EnableWindow(m_bCancelEnabled);
  // The controller and the window handle are set before the thread is created, because the thread
  // uses both: one to lock the set, the other to post its last message.
  if (m_pInfo) m_pInfo->pController = this;
  m_hDialog = GetSafeHwnd();
  m_hWorker = CThreadManager::Create(&CGetFilesToBackupProcessStatusDlg::RunProcedure, this, 0, 0);
  SetTimer(POLL_TIMER, POLL_TIMER_MS);
  return TRUE;
}

DWORD WINAPI CGetFilesToBackupProcessStatusDlg::RunProcedure(LPVOID argument) {
  auto* dialog = static_cast<CGetFilesToBackupProcessStatusDlg*>(argument);
  // m_bDone is set before the message is posted. The thread may still be running when OnTimer
  // handles that message, and without the flag it would take the procedure for unfinished and wait
  // for the next tick.
  const DWORD result = dialog->m_pProcedure(dialog->m_pArgument);
  // The dialog object outlives this thread (its destructor waits for it);
  // its window may be gone, and a message to a gone window is dropped.
  dialog->m_bDone = TRUE;
  ::PostMessage(dialog->m_hDialog, WM_TIMER, POLL_TIMER, 0);
  return result;
}

void CGetFilesToBackupProcessStatusDlg::SetStatusText(int textNumber) {
  if (GetDlgItem(IDC_COLLECT_STATUS)) SetDlgItemText(IDC_COLLECT_STATUS, GetLangText(textNumber));
}

void CGetFilesToBackupProcessStatusDlg::SetActionText(const TCHAR* text) {
  SetDlgItemText(IDC_COLLECT_ACTION, text ? text : _T(""));
}

int CGetFilesToBackupProcessStatusDlg::ProcessMessage(int type, void* data) {
  switch (type) {
    case PM_STATUS_TEXT:
      SetStatusText(static_cast<int>(ProcessMessageValue(data)));
      return 1;
    case PM_ACTION:
      SetActionText(GetLangText(static_cast<int>(ProcessMessageValue(data))));
      return 1;
    case PM_ACTION_FILE: {
      // Null data gives an empty name; without a language manager the name is shown alone.
      const TCHAR* argument = data ? static_cast<const TCHAR*>(data) : _T("");
      SetActionText(g_pLangManager ? g_pLangManager->GetMessage(IDS_SEARCHING_IN, argument) : KString(argument));
      return 1;
    }
    case PM_CONTINUE:
      // 0 tells the engine to stop; every other message is answered with 1.
      return m_bCancelled.load() ? 0 : 1;
    default:
      return 1;
  }
}

DWORD WINAPI CGetFilesToBackupProcessStatusDlg::CollectFileListThread(LPVOID argument) {
  auto* info = static_cast<CGetFilesToBackupProcessStatusInfo*>(argument);
  CDirInfo* set = info->pSet;
  // Only a result of 1 counts as locked; unlocking and closing the log belong to that branch
  // alone.
  if (set && set->LockProcess(info->pController) == 1) {
    set->OpenLog(IDS_SEARCHING_FILES_TO_BACK_UP);
    set->GetFileListToArchive(info->Files, !info->nFlag);
    set->UnLockProcess();
    set->CloseLog();
  } else {
    // The list stays empty, which must not pass for a complete one.
    info->bLockFailed = 1;
    ShowMessage(IDS_SET_RUNNING_NOW, MB_ICONINFORMATION);
  }
  return 0;
}

BOOL CGetFilesToBackupProcessStatusDlg::IsWorkerRunning() const {
  return m_hWorker && CThreadManager::IsThreadWorking(m_hWorker);
}

void CGetFilesToBackupProcessStatusDlg::OnTimer(UINT_PTR) {
  if (m_pInfo && g_pLangManager) SetActionText(g_pLangManager->GetMessage(IDS_FILES_FOUND_SO_FAR, m_pInfo->Files.GetSize()));
  // The posted message and a regular tick can both be waiting, so m_bEnded lets only the first end
  // the dialog. A thread found no longer running counts as finished even without m_bDone.
  if (m_bEnded || (!m_bDone.load() && IsWorkerRunning())) return;
  m_bEnded = TRUE;
  KillTimer(POLL_TIMER);
  // A cancel counts even if the procedure still ran to its end.
  const BOOL failed = m_bCancelled.load() || (m_pInfo && m_pInfo->bLockFailed);
  EndDialog(failed ? IDCANCEL : IDOK);
}

void CGetFilesToBackupProcessStatusDlg::OnCancel() {
  // The dialog stays open: OnTimer ends it after the procedure has returned, which for one that
  // never asks PM_CONTINUE means after all its work.
  m_bCancelled = TRUE;
  if (CWnd* button = GetDlgItem(IDCANCEL)) button->EnableWindow(FALSE);
}

INT_PTR CollectBackupSetFiles(CDirInfo* set, BOOL all, CFilesToBackupArray& files) {
  CGetFilesToBackupProcessStatusInfo info;
  info.pSet = set;
  info.nFlag = all ? 1 : 0;
  INT_PTR result;
  {
    // The inner block destroys the dialog, whose destructor waits for the worker, before
    // info.Files is read below.
    CGetFilesToBackupProcessStatusDlg dialog(&info, TRUE);
    result = dialog.DoModal();
  }
  files.Release();
  // Done whatever the result, so after a cancel `files` gets what was found until then; callers
  // must check for IDOK before taking it as complete.
  for (int i = 0; i < info.Files.GetSize(); ++i) files.Add(info.Files.GetAt(i)->GetFileInfo(), 0);
  return result;
}
