#include "runs/IntBackupDlg.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

#include "engine/storages/BackupStorageHolder.h"
#include "engine/core/DirInfo.h"
#include "engine/catalog/ProcessLogger.h"
#include "engine/base/ProcessMessages.h"
#include "gui/AdviserWnd.h"
#include "gui/CountText.h"
#include "gui/DeviceText.h"
#include "gui/LangManager.h"
#include "gui/MainIcon.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/RegisteredMessages.h"
#include "engine/devices/CDRecorderPath.h"
#include "gui/StorageHelpers.h"
#include "gui/WebBrowserHelpers.h"
#include "gui/WorkerWait.h"
#include "platform/ui/Button.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/Thread.h"
#include "resources/gui.h"
#include "resources/runs.h"
#include "runs/AnswerProcessMessage.h"
#include "runs/SetLogNotes.h"
#include "util/KDateUtil.h"
#include "util/ThreadManager.h"

namespace {

// Posted to the window when the worker left texts or progress to show.
constexpr UINT WM_APPLY_PENDING = WM_APP + 0x91;

// The texts of the total row, hidden for restores and while the progress
// covers them.
constexpr int kTotalRow[] = {IDC_RUN_TOTAL_LABEL, IDC_TOTAL_FILES, IDC_TOTAL_BYTES};
// What the progress takes turns with in the compact layouts.
constexpr int kProcessedRow[] = {IDC_RUN_BYTES_HEADING, IDC_RUN_FILES_HEADING, IDC_RUN_PROCESSED_LABEL,
                                 IDC_PROCESSED_FILES, IDC_PROCESSED_BYTES};

void ShowControl(CWnd* window, int id, BOOL show) {
  if (CWnd* control = window->GetDlgItem(id)) control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

}  // namespace

// ---- tray icon ----

CIntBackupDlg::CTrayIcon::CTrayIcon(HWND window, UINT id, const TCHAR* tip, UINT callbackMessage) {
  m_Data.cbSize = 952;
  m_Data.hWnd = window;
  m_Data.uID = id;
  m_Data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_Data.uCallbackMessage = callbackMessage;
  m_Data.hIcon = GetMainIcon();
  // At most 127 characters, never half a surrogate pair.
  int length = 0;
  for (const TCHAR* p = tip ? tip : _T(""); *p && length < 127; ++p) m_Data.szTip[length++] = *p;
  if (length == 127 && m_Data.szTip[126] >= 0xD800 && m_Data.szTip[126] <= 0xDBFF) --length;
  m_Data.szTip[length] = 0;
}

BOOL CIntBackupDlg::CTrayIcon::Add() {
  if (!m_bShown && Shell_NotifyIcon(NIM_ADD, &m_Data)) m_bShown = TRUE;
  return m_bShown;
}

BOOL CIntBackupDlg::CTrayIcon::Remove() {
  if (!m_bShown) return FALSE;
  if (Shell_NotifyIcon(NIM_DELETE, &m_Data)) m_bShown = FALSE;
  return !m_bShown;
}

BOOL CIntBackupDlg::CTrayIcon::SetIcon(HICON icon) {
  m_Data.hIcon = icon;
  if (!m_bShown) return TRUE;
  NOTIFYICONDATAW change = m_Data;
  change.uFlags = NIF_ICON;
  return Shell_NotifyIcon(NIM_MODIFY, &change);
}

// ---- window ----

CIntBackupDlg::CIntBackupDlg(CDirInfo* set, int type, int modal, void* data, CFilesToBackupArray* files)
    : CDialog(GetTemplateIdFor(set, type), nullptr), m_nType(type), m_bModal(modal) {
  m_Params.pSet = set;
  m_Params.pData = data;
  m_Params.pFiles = files;
  m_Params.pWorkMode = new CFixedGetProcessWorkMode(type);
  m_Stat.Reset(nullptr);
}

CIntBackupDlg::~CIntBackupDlg() {
  // The window never ends before its worker (OnDestroy waits for it); this
  // only covers a window that was never shown.
  if (m_hWorker) {
    WaitForWorkerThread(m_hWorker);
    CloseHandle(m_hWorker);
  }
  delete m_Params.pWorkMode;
}

UINT CIntBackupDlg::GetTemplateIdFor(CDirInfo* set, int type) {
  if ((set && set->IsZipCopyStorage()) || (type != PROCESS_FULL && type != PROCESS_REGULAR))
    return IDD_INT_BACKUP_COMPACT;
  if (g_pOEMInfo && g_pOEMInfo->HasAdviserUrl(3)) return IDD_INT_BACKUP_ADVISER;
  return IDD_INT_BACKUP_DLG;
}

const MessageMap* CIntBackupDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CIntBackupDlg>(CDialog::GetMessageMap())
                                    .On(WM_TIMER, &CIntBackupDlg::OnTimer)
                                    .Message(WM_HSCROLL, &CIntBackupDlg::OnSliderScroll)
                                    .Message(WM_TRAY_NOTIFY, &CIntBackupDlg::OnTrayNotify)
                                    .Message(WM_APPLY_PENDING, &CIntBackupDlg::OnApplyPending)
                                    .Message(WM_WORKER_ENDED, &CIntBackupDlg::OnWorkerEnded)
                                    .On(WM_DESTROY, &CIntBackupDlg::OnDestroy);
  return &map;
}

std::atomic<int> CIntBackupDlg::s_nOpenWindows{0};

BOOL CIntBackupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!m_bCounted) {
    m_bCounted = TRUE;
    ++s_nOpenWindows;
  }
  DDX_Control_Attach();
  CenterWindow();
  CreateAdviserAreas();
  StartProcess();
  return TRUE;
}

void CIntBackupDlg::DDX_Control_Attach() {
  CDataExchange dx(this, FALSE);
  DDX_Control(&dx, IDC_RUN_PROGRESS, m_Progress);
  DDX_Control(&dx, IDC_RUN_PRIORITY, m_Priority);
  DDX_Control(&dx, IDC_RUN_ANIMATION, m_Animation);
}

void CIntBackupDlg::CreateAdviserAreas() {
  if (!g_pOEMInfo) return;
  const struct {
    int placeholder;
    unsigned url;
  } areas[] = {{IDC_RUN_ADVISER_AREA1, 3}, {IDC_RUN_ADVISER_AREA2, 4}};
  for (const auto& area : areas) {
    if (!GetDlgItem(area.placeholder)) continue;
    if (CWnd* browser = CreateBrowserControl(this, area.placeholder, static_cast<int>(area.url)))
      OpenConfiguredWebPage(browser, area.url);
  }
}

void CIntBackupDlg::LayoutCompact() {
  CWnd* frame = GetDlgItem(IDC_RUN_TIMES_FRAME);
  CWnd* object = GetDlgItem(IDC_RUN_OBJECT);
  CWnd* processed = GetDlgItem(IDC_PROCESSED_FILES);
  CWnd* total = GetDlgItem(IDC_TOTAL_FILES);
  if (!frame || !processed || !total) return;
  auto clientRect = [this](CWnd* control) {
    RECT r;
    control->GetWindowRect(&r);
    ScreenToClient(&r);
    return r;
  };
  const RECT edges = clientRect(frame);
  const RECT row1 = clientRect(processed), row2 = clientRect(total);
  // The object line lies over the processed row, the progress over the
  // total row, across the width of the times' frame.
  if (object) {
    object->MoveWindow(edges.left, row1.top, edges.right - edges.left, row1.bottom - row1.top);
    object->Invalidate();
  }
  if (m_Progress.GetSafeHwnd()) {
    m_Progress.MoveWindow(edges.left, row2.top, edges.right - edges.left, row2.bottom - row2.top);
    m_Progress.Invalidate();
  }
}

void CIntBackupDlg::StartProcess() {
  CDirInfo* set = m_Params.pSet;
  if (!set) return;
  CAdviserWnd::ShowThinking(g_pAdviser);
  for (int id : {IDC_PROCESSED_FILES, IDC_TOTAL_FILES, IDC_PROCESSED_BYTES, IDC_TOTAL_BYTES}) SetDlgItemText(id, _T("0"));
  m_Stat.Reset(this);
  if (IsCompactLayout()) {
    LayoutCompact();
    // The window layer shows every child with its dialog unless it was
    // hidden by a call, whatever the template says: the compact layout
    // starts with its counters, the object line and progress hidden.
    ShowProgressControls(FALSE);
  } else if (m_Progress.GetSafeHwnd()) {
    m_Progress.ShowWindow(SW_HIDE);
  }
  if (m_Progress.GetSafeHwnd()) {
    m_Progress.SetRange32(0, 1000);
    m_Progress.SetStep(1);
  }
  ShowWindow(IsSilentRun() ? SW_SHOWMINNOACTIVE : SW_SHOW);
  CString caption;
  GetWindowText(caption);
  SetWindowText(caption + _T(" ") + static_cast<const TCHAR*>(set->GetDisplayDescription()));
  m_Stat.Start();
  PlayAnimation(_T("IDA_SEARCH"));
  CBackupStorageHolder::DoMainThreadInitialization(*set);
  // The worker starts with this thread's nice value; the slider moves it
  // from there.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  m_nBaseNice = errno ? 0 : nice;
  m_Params.pWindow = this;
  // The icon goes up here, on this thread, rather than from the worker:
  // the engine starts without waiting for a round trip to this thread.
  if (CWnd* main = AfxGetMainWnd(); !(main && main->GetSafeHwnd() && main->IsWindowVisible())) {
    m_pTray = std::make_unique<CTrayIcon>(GetSafeHwnd(), TRAY_ICON_ID, GetLangText(IDS_SET_RUNNING_TRAY_TIP),
                                          WM_TRAY_NOTIFY);
    m_pTray->Add();
  }
  m_hWorker = CThreadManager::Create(&CIntBackupDlg::RunProcessThread, &m_Params,
                                     CThreadManager::CREATE_SUSPENDED_THREAD, 0);
  SetTimer(RUN_TIMER, RUN_TIMER_MS);
  SetCancelButton(TRUE);
  if (m_hWorker) ResumeThread(m_hWorker);
  if (m_Priority.GetSafeHwnd()) {
    m_Priority.SetRange(1, 5);
    m_Priority.SetPos(3);
  }
}

void CIntBackupDlg::ShowRunEnded(int result) {
  if (m_bRunEnded.exchange(true)) return;
  // What the worker left comes first; then the counters get the whole
  // window, the progress is done.
  ApplyPending();
  if (m_Progress.GetSafeHwnd()) {
    if (IsCompactLayout()) {
      m_Progress.ShowWindow(SW_HIDE);
    } else if (result == LOG_RESULT_SUCCESS || result == LOG_RESULT_WARNINGS) {
      // All the bytes were done, even those the counters did not see (a
      // last archive closed after the last count).
      m_Progress.SetPos(1000);
      m_Progress.ShowWindow(SW_SHOW);
    } else {
      // A cancelled or failed run keeps the bar where the bytes stopped.
      UpdateByteProgress();
    }
  }
  SetDlgItemText(IDC_RUN_OBJECT, _T(""));
  ShowProgressControls(FALSE);
  if (m_nType != PROCESS_RESTORE) {
    for (int id : kTotalRow) ShowControl(this, id, TRUE);
  }
  m_Stat.Stop();
  if (m_Animation.GetSafeHwnd()) {
    m_Animation.Stop();
    m_Animation.Close();
  }
  CloseAnimationBand();
  ShowElapsedAlone();
  // The worker is gone: there is no priority left to change.
  for (int id : {IDC_RUN_PRIORITY, IDC_RUN_PRIORITY_LABEL})
    if (CWnd* item = GetDlgItem(id)) item->EnableWindow(FALSE);
  ShowRunSummary();
  const int text = result == LOG_RESULT_CANCELED   ? IDS_RUN_ENDED_CANCELED
                   : result == LOG_RESULT_ERRORS   ? IDS_RUN_ENDED_ERRORS
                   : result == LOG_RESULT_WARNINGS ? IDS_RUN_ENDED_WARNINGS
                                                   : IDS_RUN_ENDED_WELL;
  SetDlgItemText(IDC_RUN_STATUS, GetLangText(text));
  if (m_Params.pSet && g_pLangManager)
    SetWindowText(g_pLangManager->GetMessage(IDS_RUN_ENDED_CAPTION,
                                             static_cast<const TCHAR*>(m_Params.pSet->GetDisplayDescription())));
  // Nothing is left to cancel: the button closes the window once the
  // worker's last box is answered.
  SetCancelButton(FALSE);
  if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd() && main != this)
    main->SendMessage(ENGINE_RETURNED_MESSAGE, static_cast<WPARAM>(m_nType), reinterpret_cast<LPARAM>(m_Params.pSet));
}

void CIntBackupDlg::ShowRunSummary() {
  // The compact layouts have no frame of their own for it: their processed
  // row comes back instead.
  CWnd* frame = GetDlgItem(IDC_RUN_OBJECT_FRAME);
  if (IsCompactLayout() || !frame) return;
  KString warnings;
  if (m_Params.pSet)
    warnings = CountText(static_cast<uint64_t>(std::max(0, m_Params.pSet->GetWarningCount())), IDS_COUNT_NO_WARNINGS,
                         IDS_COUNT_ONE_WARNING, IDS_COUNT_WARNINGS);
  // The run's length is the elapsed time shown beside it.
  const int64_t elapsed = m_Stat.GetElapsedTime(m_Stat.GetStopTime());
  const KString files = CountText(m_Stat.GetProcessedFiles(), 0, IDS_COUNT_ONE_FILE, IDS_COUNT_FILES);
  const KString size = KString::FormatSize(m_Stat.GetProcessedBytes());
  const KString time = KDateUtil::GetStringTime(elapsed);
  const KString summary =
      g_pLangManager ? g_pLangManager->GetMessage(IDS_RUN_SUMMARY, static_cast<const TCHAR*>(files),
                                                  static_cast<const TCHAR*>(size), static_cast<const TCHAR*>(warnings),
                                                  static_cast<const TCHAR*>(time))
                     : KString();
  frame->SetWindowText(GetLangText(IDS_RUN_SUMMARY_FRAME));
  SetDlgItemText(IDC_RUN_OBJECT, summary);
  LayOutSummaryFrame();
  ShowControl(this, IDC_RUN_OBJECT, TRUE);
}

void CIntBackupDlg::CloseAnimationBand() {
  CWnd* band = GetDlgItem(IDC_RUN_ANIMATION);
  if (!band || !band->IsWindowVisible()) return;
  CRect gone;
  band->GetWindowRect(&gone);
  ScreenToClient(&gone);
  band->ShowWindow(SW_HIDE);
  const int height = gone.Height();
  if (height <= 0) return;
  for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
    CRect r;
    child->GetWindowRect(&r);
    ScreenToClient(&r);
    if (r.top >= gone.bottom) child->MoveWindow(r.left, r.top - height, r.Width(), r.Height());
  }
  CRect window;
  GetWindowRect(&window);
  SetWindowPos(nullptr, 0, 0, window.Width(), window.Height() - height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Nothing remains once the run has ended: a heading over an empty field
// would read as a time still to come. The elapsed time, the run's length,
// takes the width of both.
void CIntBackupDlg::ShowElapsedAlone() {
  CWnd* heading = GetDlgItem(IDC_RUN_REMAINING_LABEL);
  if (!heading || !heading->IsWindowVisible()) return;
  CRect right;
  heading->GetWindowRect(&right);
  ScreenToClient(&right);
  for (int id : {IDC_RUN_REMAINING_LABEL, IDC_REMAINING_TIME}) ShowControl(this, id, FALSE);
  for (int id : {IDC_RUN_ELAPSED_LABEL, IDC_ELAPSED_TIME}) {
    CWnd* item = GetDlgItem(id);
    if (!item) continue;
    CRect r;
    item->GetWindowRect(&r);
    ScreenToClient(&r);
    if (right.right > r.right) item->MoveWindow(r.left, r.top, right.right - r.left, r.Height());
  }
}

void CIntBackupDlg::LayOutSummaryFrame() {
  // The template puts the rows where a frame whose line runs through its
  // title leaves room; the desktop's style may give the title a line of
  // its own above the frame, and the first row would sit on the line.
  CWnd* frame = GetDlgItem(IDC_RUN_OBJECT_FRAME);
  RECT inside;
  if (!frame || !ui::GetGroupBoxInside(frame->m_hWnd, &inside)) return;
  ScreenToClient(&inside);
  constexpr int kGap = 2;
  int top = inside.top + kGap;
  for (int id : {IDC_RUN_OBJECT, IDC_RUN_PROGRESS}) {
    CWnd* row = GetDlgItem(id);
    if (!row) continue;
    CRect r;
    row->GetWindowRect(&r);
    ScreenToClient(&r);
    const int left = std::max<int>(r.left, inside.left + kGap);
    const int right = std::min<int>(r.right, inside.right - kGap);
    const int height = std::max(0, std::min<int>(r.Height(), inside.bottom - kGap - top));
    row->MoveWindow(left, top, right - left, height);
    top += height + kGap;
  }
}

void CIntBackupDlg::WaitWhileStopQuestionOpen() {
  // Every engine message passes here: without a question open it costs
  // one load, no lock.
  if (!m_bQuestionOpenFlag.load(std::memory_order_acquire) || ui::IsGuiThread()) return;
  std::unique_lock<std::mutex> lock(m_QuestionLock);
  WaitForStopAnswer(lock);
}

void CIntBackupDlg::WaitForStopAnswer(std::unique_lock<std::mutex>& lock) {
  if (!m_bQuestionOpen) return;
  ++m_nHeldWorkers;
  ui::WakeGuiThread();
  m_QuestionAnswered.wait(lock, [this] { return !m_bQuestionOpen; });
  --m_nHeldWorkers;
}

int CIntBackupDlg::AnswerKeepRun() {
  // Under the question's lock: a question either opened before (and its
  // answer decides) or opens no more.
  std::unique_lock<std::mutex> lock(m_QuestionLock);
  WaitForStopAnswer(lock);
  if (CProcessObject::CLinkInfo* link = CProcessObject::GetProcessInfo(this); link && link->IsInterrupted()) return 0;
  m_bNothingToStop = true;
  return 1;
}

bool CIntBackupDlg::OpenStopQuestion() {
  std::lock_guard<std::mutex> lock(m_QuestionLock);
  if (m_bNothingToStop) return false;
  m_bQuestionOpen = true;
  m_bQuestionOpenFlag.store(true, std::memory_order_release);
  return true;
}

void CIntBackupDlg::SetStopQuestionOpen(bool open) {
  {
    std::lock_guard<std::mutex> lock(m_QuestionLock);
    m_bQuestionOpen = open;
    m_bQuestionOpenFlag.store(open, std::memory_order_release);
  }
  if (!open) m_QuestionAnswered.notify_all();
}

void CIntBackupDlg::EngineReturned(CDirInfo* set) {
  // A stop question still open is answered before the window says how the
  // run ended; from now on Cancel finds nothing to stop.
  {
    std::unique_lock<std::mutex> lock(m_QuestionLock);
    WaitForStopAnswer(lock);
    m_bNothingToStop = true;
  }
  const int result = set ? set->GetProcessResult() : LOG_RESULT_SUCCESS;
  ui::RunOnGuiThread([&] { ShowRunEnded(result); });
}

void CIntBackupDlg::PlayAnimation(LPCTSTR name) {
  if (!m_Animation.GetSafeHwnd()) return;
  m_Animation.ShowWindow(SW_HIDE);
  m_Animation.ShowWindow(SW_SHOW);
  m_Animation.Close();
  if (m_Animation.Open(name)) m_Animation.Play(0, static_cast<UINT>(-1), static_cast<UINT>(-1));
}

void CIntBackupDlg::SetCancelButton(BOOL cancel) {
  SetDlgItemText(IDCANCEL, GetLangText(cancel ? 471 : 472));
  if (CWnd* button = GetDlgItem(IDCANCEL)) button->EnableWindow(TRUE);
}

void CIntBackupDlg::ShowProgressControls(BOOL show) {
  if (!IsCompactLayout()) return;
  for (int id : kProcessedRow) ShowControl(this, id, !show);
  ShowControl(this, IDC_RUN_OBJECT, show);
  ShowControl(this, IDC_RUN_PROGRESS, show);
}

// A look without waiting: the thread manager's check waits a millisecond
// for a running thread, which the timer, Cancel and the slider would each
// spend on this thread while the worker's calls to it queue.
BOOL CIntBackupDlg::IsWorkerRunning() const { return m_hWorker && WaitForSingleObject(m_hWorker, 0) == WAIT_TIMEOUT; }

int CIntBackupDlg::GetWorkerResult() const {
  DWORD code = STILL_ACTIVE;
  if (!m_hWorker || !GetExitCodeThread(m_hWorker, &code) || code == STILL_ACTIVE) return -1;
  return static_cast<int>(code);
}

// ---- statistics window ----

BOOL CIntBackupDlg::CanShowStatistics() {
  return !(IsCompactLayout() && m_Progress.GetSafeHwnd() && m_Progress.IsWindowVisible());
}

CWnd* CIntBackupDlg::GetControl(int id) { return GetDlgItem(id); }

void CIntBackupDlg::SetStatusText(const TCHAR* text) {
  if (m_bRunEnded.load()) return;
  if (ui::IsGuiThread()) {
    SetDlgItemText(IDC_RUN_STATUS, text);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_PendingLock);
    m_Pending.status = text ? text : _T("");
    m_Pending.hasStatus = true;
  }
  PostPending();
}

void CIntBackupDlg::SetObjectText(const TCHAR* text) {
  if (m_bRunEnded.load()) return;
  if (ui::IsGuiThread()) {
    SetDlgItemText(IDC_RUN_OBJECT, text);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_PendingLock);
    m_Pending.object = text ? text : _T("");
    m_Pending.hasObject = true;
  }
  PostPending();
}

int CIntBackupDlg::GetByteProgress(uint64_t done, uint64_t total) {
  if (total == 0) return -1;
  if (done >= total) return 1000;
  return static_cast<int>(static_cast<unsigned __int128>(done) * 1000 / total);
}

void CIntBackupDlg::UpdateByteProgress() {
  if (IsCompactLayout() || !m_Progress.GetSafeHwnd() || m_bWritingDisc.load()) return;
  const int perMille = GetByteProgress(m_Stat.GetProcessedBytes(), m_Stat.GetTotalBytes());
  if (perMille < 0) return;
  m_Progress.SetPos(perMille);
  if (!m_Progress.IsWindowVisible()) m_Progress.ShowWindow(SW_SHOW);
}

void CIntBackupDlg::SetProgress(int perMille, BOOL hide) {
  if (m_bRunEnded.load()) return;
  // The backup layouts' bar follows the byte counters (UpdateByteProgress),
  // not the per-archive or per-entry progress of the engine's steps, which
  // restarts with each archive and ends at the last archive's close.
  if (!IsCompactLayout()) return;
  if (ui::IsGuiThread()) {
    ApplyProgress(perMille, hide);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_PendingLock);
    m_Pending.perMille = perMille;
    m_Pending.hide = hide;
    m_Pending.hasProgress = true;
  }
  PostPending();
}

void CIntBackupDlg::ApplyProgress(int perMille, BOOL hide) {
  if (!m_Progress.GetSafeHwnd()) return;
  if (hide) {
    m_Progress.ShowWindow(SW_HIDE);
    SetDlgItemText(IDC_RUN_OBJECT, _T(""));
    ShowProgressControls(FALSE);
    return;
  }
  m_Progress.SetPos(perMille);
  if (!m_Progress.IsWindowVisible()) {
    m_Progress.ShowWindow(SW_SHOW);
    ShowProgressControls(TRUE);
  }
}

void CIntBackupDlg::ShowDiscProgress(const CProgressPair& written) {
  if (written.Total == 0 || m_bRunEnded.load()) return;
  m_Stat.MeasureStep(written.Done, written.Total);
  // The status says how much is written; the line under it keeps naming
  // the recorder.
  const KString status = g_pLangManager ? g_pLangManager->GetMessage(IDS_RUN_DISC_WRITTEN,
                                                                     static_cast<const TCHAR*>(KString::FormatSize(written.Done)),
                                                                     static_cast<const TCHAR*>(KString::FormatSize(written.Total)))
                                        : KString();
  {
    std::lock_guard<std::mutex> lock(m_PendingLock);
    m_Pending.perMille = GetByteProgress(written.Done, written.Total);
    m_Pending.hide = FALSE;
    m_Pending.hasProgress = true;
    m_Pending.status = static_cast<const TCHAR*>(status);
    m_Pending.hasStatus = true;
  }
  PostPending();
}

void CIntBackupDlg::PostPending() {
  // One message in flight at a time; it shows whatever is latest.
  if (!m_bPendingPosted.exchange(true)) PostMessage(WM_APPLY_PENDING);
}

LRESULT CIntBackupDlg::OnApplyPending(WPARAM, LPARAM) {
  ApplyPending();
  return 0;
}

void CIntBackupDlg::ApplyPending() {
  m_bPendingPosted = false;
  CPending pending;
  {
    std::lock_guard<std::mutex> lock(m_PendingLock);
    pending = m_Pending;
    m_Pending = CPending();
  }
  // What a run's end shows is final.
  if (m_bRunEnded.load()) return;
  if (pending.hasStatus) SetDlgItemText(IDC_RUN_STATUS, pending.status);
  if (pending.hasProgress) ApplyProgress(pending.perMille, pending.hide);
  if (pending.hasObject) SetDlgItemText(IDC_RUN_OBJECT, pending.object);
}

// ---- engine messages ----

int CIntBackupDlg::ProcessMessage(int type, void* data) {
  if (type == PM_KEEP_RUN) return AnswerKeepRun();
  WaitWhileStopQuestionOpen();
  CProcessObject::CLinkInfo* link = CProcessObject::GetProcessInfo(this);
  if (m_bNotePending.load() && link) WritePendingPriorityNote(link->GetParent(), FALSE);
  if (type == PM_PROGRESS && m_bWritingDisc.load()) {
    if (data) ShowDiscProgress(*static_cast<const CProgressPair*>(data));
    return 1;
  }
  if (m_Stat.ProcessMessage(type, data)) return 1;
  if (type != PM_STATUS_TEXT) return AnswerProcessMessage(type, data, link);
  const int number = static_cast<int>(ProcessMessageValue(data));
  ui::RunOnGuiThread([&] { OnStatusText(number); });
  return 1;
}

void CIntBackupDlg::OnStatusText(int textNumber) {
  if (m_bRunEnded.load()) return;
  // What the worker left pending comes first, so that the progress seen
  // here is the latest.
  ApplyPending();
  const BOOL progressShown = m_Progress.GetSafeHwnd() && m_Progress.IsWindowVisible();
  const KString animation = GetProcessAnimationName(textNumber, m_Params.pSet);
  if (!animation.IsEmpty()) PlayAnimation(animation);
  SetDlgItemText(IDC_RUN_STATUS, GetLangText(textNumber));
  // A new step: the file line named a file of the step before.
  m_Stat.ForgetFileName();
  // A disc being written names no file: the line names the recorder
  // instead, and the bar starts again to measure the write.
  const bool toDisc = IsDiscWriteStatus(textNumber, m_Params.pSet) != FALSE;
  if (toDisc && !m_bWritingDisc.load())
    m_strDiscDevice = DescribeRecorder(CCDRecorderPath::GetName(m_Params.pSet->m_strStoragePath), FALSE);
  m_bWritingDisc = toDisc;
  if (!toDisc) m_Stat.ForgetStep();
  SetDlgItemText(IDC_RUN_OBJECT, toDisc ? m_strDiscDevice : KString());
  if (toDisc && m_Progress.GetSafeHwnd()) m_Progress.SetPos(0);
  const BOOL hideTotals = m_nType == PROCESS_RESTORE || (progressShown && IsCompactLayout());
  for (int id : kTotalRow) ShowControl(this, id, !hideTotals);
  ShowProgressControls(progressShown);
}

// ---- timer, cancel, priority, tray ----

void CIntBackupDlg::OnTimer(UINT_PTR id) {
  if (id != RUN_TIMER || m_bEnded) return;
  if (m_bAskingToStop && !IsWorkerRunning()) {
    // The question whether to stop is still open on this window: it closes
    // once that is answered (OnCancel).
    m_bClosePending = TRUE;
    return;
  }
  if (IsWorkerRunning()) {
    ApplyPending();
    m_Stat.Update(FALSE);
    UpdateByteProgress();
    CWnd* parent = GetParent();
    if (!(parent && parent->IsIconic()) && !IsWindowVisible()) ShowWindow(SW_SHOW);
    return;
  }
  m_bEnded = TRUE;
  m_pTray.reset();
  ApplyPending();
  m_Stat.Stop();
  SetCancelButton(FALSE);
  KillTimer(RUN_TIMER);
  if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd() && main != this)
    main->SendMessage(END_PROCESS_MESSAGE, static_cast<WPARAM>(m_nType), reinterpret_cast<LPARAM>(m_Params.pSet));
  if (m_bModal) {
    EndDialog(IDCANCEL);
  } else {
    DestroyWindow();  // deletes this (PostNcDestroy)
  }
}

LRESULT CIntBackupDlg::OnWorkerEnded(WPARAM, LPARAM) {
  // The worker posts this as its last act: it has only to return.
  if (m_hWorker) CThreadManager::WaitForThread(m_hWorker);
  OnTimer(RUN_TIMER);
  return 0;
}

void CIntBackupDlg::PostNcDestroy() {
  m_pTray.reset();
  if (m_bCounted) {
    m_bCounted = FALSE;
    --s_nOpenWindows;
  }
  if (!m_bModal) delete this;
}

void CIntBackupDlg::OnCancel() {
  if (m_bEnded || m_bRunEnded.load() || !IsWorkerRunning() || m_bAskingToStop) return;
  if (!OpenStopQuestion()) {
    // The run keeps what it made and ends in a moment: its end shows
    // instead of a question whose Yes could change nothing.
    if (CWnd* button = GetDlgItem(IDCANCEL)) button->EnableWindow(FALSE);
    return;
  }
  m_bAskingToStop = TRUE;
  const int answer = AskQuestion(IDS_STOP_RUN_QUESTION, MB_YESNO | MB_DEFBUTTON2);
  m_bAskingToStop = FALSE;
  // The stop reaches the engine before the held worker goes on.
  const bool stop = answer == IDYES && !m_bRunEnded.load() && IsWorkerRunning();
  if (stop) StopRun();
  SetStopQuestionOpen(false);
  // The worker may have ended while the question waited (it was past its
  // last message): nothing is left to stop, and the window closes now, as
  // it would have without the question.
  if (m_bClosePending) {
    m_bClosePending = FALSE;
    OnTimer(RUN_TIMER);  // may delete this
    return;
  }
  if (!stop) return;
  if (CWnd* button = GetDlgItem(IDCANCEL)) button->EnableWindow(FALSE);
}

void CIntBackupDlg::StopRun() {
  if (CProcessObject::CLinkInfo* link = CProcessObject::GetProcessInfo(this)) {
    link->Interrupt();
  } else {
    // No process yet (the worker waits for the set): the worker is asked
    // to stop and does so before the engine starts.
    CThreadManager::KillThread(m_hWorker, 0);
  }
}

void CIntBackupDlg::OnDestroy() {
  if (IsWorkerRunning()) {
    // The window is going: its timer and the worker's last word close
    // nothing more, and a run still going is stopped, as at Yes to the
    // stop question. What the worker shows at the end comes back at once
    // when the program is ending.
    m_bEnded = TRUE;
    KillTimer(RUN_TIMER);
    if (!m_bRunEnded.load()) StopRun();
    WaitForWorkerThread(m_hWorker);
  }
  CDialog::OnDestroy();
}

int CIntBackupDlg::GetNiceOffsetForPosition(int position) {
  // Lowest, below normal, normal, highest, above normal: five nice steps a
  // priority level.
  static constexpr int kOffsets[] = {10, 5, 0, -10, -5};
  return position >= 1 && position <= 5 ? kOffsets[position - 1] : 0;
}

BOOL CIntBackupDlg::ApplyPriority(int position) {
  const DWORD thread = m_hWorker ? CThreadManager::GetThreadID(m_hWorker) : 0;
  if (!thread) return FALSE;
  const int nice = std::clamp(m_nBaseNice + GetNiceOffsetForPosition(position), -20, 19);
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0) return TRUE;
  // A raise without the right to: the run goes on as it is, and its log
  // says so.
  const KString note = g_pLangManager ? g_pLangManager->GetMessage(IDS_PRIORITY_REFUSED, position) : KString();
  {
    std::lock_guard<std::mutex> lock(m_NoteLock);
    m_strPriorityNote = note;
  }
  m_bNotePending = true;
  return FALSE;
}

void CIntBackupDlg::WritePendingPriorityNote(CDirInfo* set, BOOL ownSection) {
  if (!set || (!ownSection && !set->IsLogOpen())) return;
  KString note;
  {
    std::lock_guard<std::mutex> lock(m_NoteLock);
    note = m_strPriorityNote;
    m_bNotePending = false;
  }
  WriteSetLogNote(set, note, CProcessLogger::LOG_INFO);
}

LRESULT CIntBackupDlg::OnSliderScroll(WPARAM wParam, LPARAM lParam) {
  if (reinterpret_cast<HWND>(lParam) != m_Priority.GetSafeHwnd() || !IsWorkerRunning()) return 0;
  const int position = LOWORD(wParam) == TB_THUMBTRACK || LOWORD(wParam) == TB_THUMBPOSITION
                           ? static_cast<short>(HIWORD(wParam))
                           : m_Priority.GetPos();
  // A drag reports every step; each position is applied once.
  if (position != m_nAppliedPosition) {
    m_nAppliedPosition = position;
    ApplyPriority(position);
  }
  return 0;
}

LRESULT CIntBackupDlg::OnTrayNotify(WPARAM, LPARAM lParam) {
  // The layer reports a click as its button's release.
  if (lParam == WM_LBUTTONDOWN || lParam == WM_LBUTTONUP) {
    SetForegroundWindow();
    ShowWindow(SW_RESTORE);
  }
  return 0;
}
