#include "storage/TapeOperationStatusDlg.h"

#include "engine/devices/BackupCDRecorder.h"
#include "engine/storages/media/BaseBackupStorageTape.h"
#include "engine/core/DirInfo.h"
#include "engine/base/ProcessMessages.h"
#include "gui/DeviceText.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/TextMessageBox.h"
#include "gui/WorkerWait.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApi.h"
#include "storage/ShowTapeErrorsDlg.h"
#include "util/FileUtil.h"
#include "util/KDateUtil.h"
#include "util/TempFileName.h"
#include "util/ThreadManager.h"

namespace {
constexpr int kCancelText = 471;
constexpr int kBlankingText = 137;
constexpr int kBusyText = 370;
constexpr int kNoRecorderText = 353;
constexpr int kCancelledText = 3286;
constexpr int kLoadingDiscText = 3325;
constexpr int kCannotBlankText = 3327;
constexpr int kFormattingTapeText = 44181;
constexpr int kErasingTapeText = 44182;
constexpr int kRetensioningTapeText = 44183;
constexpr int kEjectingTapeText = 44184;
constexpr int kReadingTapeText = 44185;
constexpr int kEjectingDiscText = 44187;

int64_t SystemClock() { return static_cast<int64_t>(time(nullptr)); }
std::atomic<int64_t (*)()>& OperationClock() {
  static std::atomic<int64_t (*)()> clock{&SystemClock};
  return clock;
}
int64_t Now() { return OperationClock().load()(); }
}  // namespace

void CTapeOperationStatusDlg::SetClock(int64_t (*now)()) { OperationClock() = now ? now : &SystemClock; }

CTapeOperationStatusDlg::CTapeOperationStatusDlg(int operation, const CDeviceInfo* device, const KString& label,
                                                 CFilesToBackupArray* files, KStringArray* errors, CWnd* parent)
    : CDialog(IDD, parent),
      m_nOperation(operation),
      m_pDevice(device),
      m_strLabel(label),
      m_pFiles(files),
      m_pErrors(errors) {}

CTapeOperationStatusDlg::~CTapeOperationStatusDlg() {
  if (!m_hWorker) return;
  // A window that went before its worker (the program ends) waits for it,
  // still serving the calls the worker makes into windows meanwhile.
  m_bStopped = TRUE;
  WaitForWorkerThread(m_hWorker);
  CloseHandle(m_hWorker);
}

const MessageMap* CTapeOperationStatusDlg::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CTapeOperationStatusDlg>(CDialog::GetMessageMap()).On(WM_TIMER, &CTapeOperationStatusDlg::OnTimer);
  return &map;
}

BOOL CTapeOperationStatusDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  {
    CDataExchange dx(this, FALSE);
    DDX_Control(&dx, IDC_TAPEOP_ANIMATION, m_Animation);
    DDX_Control(&dx, IDC_TAPEOP_PROGRESS, m_Progress);
  }
  m_Progress.ModifyStyle(0, PBS_MARQUEE);
  m_Progress.SetRange32(0, 1000);
  // The device at work, not a search: a tape winding, or a disc turning
  // under the recorder's head.
  const bool tape = m_pDevice && m_pDevice->IsTape();
  if (m_Animation.Open(tape ? _T("IDA_TAPE") : _T("IDA_DISC")))
    m_Animation.Play(0, static_cast<UINT>(-1), static_cast<UINT>(-1));
  SetDlgItemText(IDCANCEL, GetLangText(kCancelText));
  // Which device is worked on stays in sight while the engine's texts
  // change: its model, kind and path (its medium is what the work changes).
  KString device;
  if (m_pDevice)
    device = tape ? DescribeTapeUnit(m_pDevice->m_strTapeUnit, FALSE) : DescribeRecorder(m_pDevice->m_strRecorder, FALSE);
  SetDlgItemText(IDC_TAPEOP_TEXT, device);
  SetStatusText(0);
  // What the window does stays in the tip of its status line and its
  // animation: the engine speaks only once it reached the unit, which may
  // wait for a tape to be drawn in or for another job on the unit.
  if (m_Tips.Create(this, TTS_NOPREFIX)) {
    m_Tips.Activate(TRUE);
    for (int id : {IDC_TAPEOP_STATUS, IDC_TAPEOP_ANIMATION})
      if (CWnd* control = GetDlgItem(id)) m_Tips.AddTool(control, GetLangText(OperationText()));
  }
  m_bStopped = FALSE;
  m_nStarted = Now();
  UpdateProgress();
  m_hWorker = CThreadManager::Create(&CTapeOperationStatusDlg::WorkerProc, this, 0, 0);
  SetTimer(POLL_TIMER, POLL_TIMER_MS);
  return TRUE;
}

void CTapeOperationStatusDlg::SetProgress(uint64_t done, uint64_t total) {
  // The total first: the window never reads a new count against an old
  // total.
  m_nTotal = total;
  m_nDone = std::min(done, total);
}

void CTapeOperationStatusDlg::UpdateProgress() {
  if (!m_Progress.GetSafeHwnd()) return;
  const uint64_t total = m_nTotal.load(), done = std::min(m_nDone.load(), total);
  KString amount;
  if (total == 0) {
    // Nothing measures the work: the block moves, and no share is claimed.
    m_Progress.SetMarquee(TRUE, MARQUEE_MS);
  } else {
    m_Progress.SetMarquee(FALSE, 0);
    m_Progress.SetPos(static_cast<int>(static_cast<unsigned __int128>(done) * 1000 / total));
    amount = g_pLangManager ? g_pLangManager->GetMessage(IDS_TAPEOP_AMOUNT, static_cast<const TCHAR*>(KString::FormatSize(done)),
                                                         static_cast<const TCHAR*>(KString::FormatSize(total)))
                            : KString();
  }
  SetDlgItemText(IDC_TAPEOP_AMOUNT, amount);
  const int64_t taken = std::max<int64_t>(0, Now() - m_nStarted);
  SetDlgItemText(IDC_TAPEOP_ELAPSED, GetLangText(IDS_TAPEOP_ELAPSED, KDateUtil::GetStringTime(taken)));
}

int CTapeOperationStatusDlg::OperationText() const {
  if (!m_pDevice) return 0;
  if (!m_pDevice->IsTape()) {
    switch (m_nOperation) {
      case OP_FORMAT:
      case OP_ERASE: return kBlankingText;
      case OP_UNLOAD: return kEjectingDiscText;
      default: return kLoadingDiscText;
    }
  }
  switch (m_nOperation) {
    case OP_FORMAT: return kFormattingTapeText;
    case OP_ERASE: return kErasingTapeText;
    case OP_RETENSION: return kRetensioningTapeText;
    case OP_UNLOAD: return kEjectingTapeText;
    case OP_READ_FILES:
    case OP_READ_WHOLE: return kReadingTapeText;
    default: return 0;
  }
}

void CTapeOperationStatusDlg::SetStatusText(int textNumber) {
  if (GetSafeHwnd() && GetDlgItem(IDC_TAPEOP_STATUS)) SetDlgItemText(IDC_TAPEOP_STATUS, GetLangText(textNumber));
}


int CTapeOperationStatusDlg::ProcessMessage(int type, void* data) {
  switch (type) {
    case PM_STATUS_TEXT:
    case PM_OBJECT_TEXT:
      SetStatusText(static_cast<int>(ProcessMessageValue(data)));
      return 1;
    case PM_PROGRESS:
      if (const auto* pair = static_cast<const CProgressPair*>(data)) SetProgress(pair->Done, pair->Total);
      return 1;
    case PM_CONTINUE: {
      // Read on the window's thread, where Cancel is pressed: a Cancel the
      // user gave before the engine asked is the answer the engine gets,
      // even when the window had not handled the click yet.
      BOOL stopped = m_bStopped.load();
      if (!stopped) ui::RunOnGuiThread([this, &stopped] { stopped = m_bStopped.load(); });
      return stopped ? 0 : 1;
    }
    default:
      return 1;
  }
}

DWORD WINAPI CTapeOperationStatusDlg::WorkerProc(LPVOID self) {
  auto* dialog = static_cast<CTapeOperationStatusDlg*>(self);
  if (dialog->m_pDevice && dialog->m_pDevice->IsTape())
    dialog->RunOnTape();
  else if (dialog->m_pDevice)
    dialog->RunOnRecorder();
  return 0;
}

void CTapeOperationStatusDlg::RunOnTape() {
  m_pErrors->RemoveAll();
  CDirInfo set;
  // The engine keeps a work file of direct device work; the file is ours.
  set.m_strWorkFile = GenerateTempFileName(nullptr);
  set.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
  set.m_strStoragePath = m_pDevice->m_strTapeUnit;
  set.m_nDeviceGuard = CBackupStorageInfo::DEVICE_GUARD;
  if (set.LockProcess(this) != 1) {
    m_pErrors->Add(GetLangText(kBusyText));
  } else {
    if (auto* tape = dynamic_cast<CBaseBackupStorageTape*>(set.OpenStorage(*m_pErrors))) {
      int result = CBaseBackupStorageTape::TAPE_DONE;
      switch (m_nOperation) {
        case OP_FORMAT: result = tape->Format(m_strLabel); break;
        case OP_ERASE: result = tape->Erase(m_strLabel); break;
        case OP_RETENSION: result = tape->Retension(); break;
        case OP_UNLOAD: result = tape->Unload(); break;
        case OP_READ_FILES: result = tape->ReadTapeContent(CBaseBackupStorageTape::CONTENT_FILES, m_pFiles); break;
        case OP_READ_WHOLE: result = tape->ReadTapeContent(CBaseBackupStorageTape::CONTENT_WHOLE_TAPE, m_pFiles); break;
        default: break;
      }
      if (result == CBaseBackupStorageTape::TAPE_CANCELED) {
        ShowMessage(kCancelledText, MB_ICONINFORMATION);
        m_bStopped = TRUE;
      } else if (result != CBaseBackupStorageTape::TAPE_DONE) {
        // The system's text of the code, said of the unit.
        m_pErrors->Add(tape->DescribeFailure(static_cast<DWORD>(result), KString()));
      }
    }
    set.CloseStorage();
    set.UnLockProcess();
  }
  if (!set.m_strWorkFile.IsEmpty()) RemoveFile(set.m_strWorkFile);
}

void CTapeOperationStatusDlg::RunOnRecorder() {
  CBackupCDRecorder recorder;
  if (recorder.Init() == -1 || !recorder.SelectUnitByTitle(m_pDevice->m_strRecorder)) {
    ShowMessage(kNoRecorderText, MB_ICONINFORMATION);
    m_bStopped = TRUE;
    return;
  }
  // A recorder's failure is told at once and ends the operation as not
  // done: the console must not call it a success.
  auto fail = [this, &recorder](int textNumber) {
    if (textNumber)
      ShowMessage(textNumber, MB_ICONINFORMATION);
    else
      ShowTextMessage(recorder.GetErrorText(), MB_ICONINFORMATION);
    m_bStopped = TRUE;
  };
  SetStatusText(kLoadingDiscText);
  const BOOL loaded = recorder.LoadLockAndWaitMedium();
  switch (m_nOperation) {
    case OP_FORMAT:
    case OP_ERASE:
      if (!loaded) {
        fail(0);
        break;
      }
      SetStatusText(kBlankingText);
      if (!recorder.BlankMedium(m_nOperation == OP_FORMAT ? 1 : 0)) fail(kCannotBlankText);
      recorder.UnLoadMedium();
      break;
    case OP_UNLOAD:
      if (!recorder.UnLoadMedium()) fail(0);
      break;
    case OP_READ_FILES:
      if (loaded && recorder.ResetFileSearcher(1)) {
        CFileSearcher::CFileInfo info;
        while (recorder.FindNextFileW(info))
          if (m_pFiles) m_pFiles->Add(info, 0);
      } else {
        fail(0);
      }
      recorder.LockUnLockRemoval(0);
      break;
    default:
      break;
  }
}

BOOL CTapeOperationStatusDlg::IsWorkerRunning() const {
  return m_hWorker && CThreadManager::IsThreadWorking(m_hWorker);
}

void CTapeOperationStatusDlg::OnTimer(UINT_PTR id) {
  if (id != POLL_TIMER) return;
  UpdateProgress();
  if (IsWorkerRunning()) return;
  KillTimer(POLL_TIMER);
  EndDialog(m_bStopped.load() ? IDCANCEL : IDOK);
}

void CTapeOperationStatusDlg::OnCancel() {
  // The worker is never stopped by force: the engine sees the stop at its
  // next question, and the window stays until the worker has ended.
  m_bStopped = TRUE;
  if (CWnd* button = GetDlgItem(IDCANCEL)) button->EnableWindow(FALSE);
}

BOOL CTapeOperationStatusDlg::Run(const CDeviceInfo* device, int operation, const KString& label,
                                  CFilesToBackupArray* files, CWnd* parent) {
  if (!device) return FALSE;
  for (;;) {
    KStringArray errors;
    // A repeated operation lists from the start again.
    if (files) files->Release();
    {
      CTapeOperationStatusDlg dialog(operation, device, label, files, &errors, parent);
      if (dialog.DoModal() != IDOK) return FALSE;
    }
    if (errors.GetSize() == 0) return TRUE;
    CShowTapeErrorsDlg list(&errors, nullptr, parent);
    if (list.DoModal() == IDCANCEL) return FALSE;
  }
}
