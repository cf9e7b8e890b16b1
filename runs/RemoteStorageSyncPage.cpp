#include "runs/RemoteStorageSyncPage.h"

#include <chrono>
#include <thread>

#include "engine/core/DirInfo.h"
#include "engine/storages/LocalRemoteBackupStorages.h"
#include "gui/HtmlSafeText.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/StartupLog.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "util/ThreadManager.h"

namespace {

constexpr int kSyncScanningText = 3343;
constexpr int kSyncCloseText = 472;

KString SyncText(int id) { return GetLangText(id); }

}  // namespace

CRemoteStorageSyncPage::CRemoteStorageSyncPage(const CBackupStorageInfo& local, const CBackupStorageInfo& remote,
                                               int mode, BOOL silent)
    : CDialog(IDD, nullptr), CBackupStorageSimpleSync(local, remote, mode), m_bSilent(silent) {}

CRemoteStorageSyncPage::~CRemoteStorageSyncPage() {
  // The worker calls into this object: it ends before the object goes.
  m_bCancelRequested = true;
  CancelScan();
  if (m_hWorker) {
    ui::PumpMessagesUntil([this] { return !m_bWorking.load(); });
    CThreadManager::WaitForThread(m_hWorker);
    CloseHandle(m_hWorker);
  }
}

const MessageMap* CRemoteStorageSyncPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CRemoteStorageSyncPage>(CDialog::GetMessageMap())
                                    .On(WM_SIZE, &CRemoteStorageSyncPage::OnSize)
                                    .Message(WM_TRAY_NOTIFY, &CRemoteStorageSyncPage::OnTrayNotify);
  return &map;
}

void CRemoteStorageSyncPage::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_RSYNC_TO_REMOTE_PROGRESS, m_ToRemoteBar);
  DDX_Control(dx, IDC_RSYNC_TO_LOCAL_PROGRESS, m_ToLocalBar);
  DDX_Control(dx, IDC_RSYNC_STATUS, m_Status);
}

KString CRemoteStorageSyncPage::MakeStatusHtml(const KString& text) {
  KString html;
  html.Format(_T("<BODY LEFTMARGIN=30 TOPMARGIN=50 RIGHTMARGIN=10><TABLE><TR><TD WIDTH=\"100\"><IMG TYPE=\"AVI\" ")
              _T("SRC=\"IDA_TRANSFER\" WIDTH=\"100\" HEIGHT=\"50\"></TD><TD>%s</TD></TR></TABLE></BODY>"),
              static_cast<const TCHAR*>(text));
  return html;
}

BOOL CRemoteStorageSyncPage::OnInitDialog() {
  CDialog::OnInitDialog();
  if (m_bSilent) {
    ModifyStyle(0, WS_MINIMIZEBOX);
    SetWindowText(GetProgramName() + _T(" : ") + SyncText(IDS_RSYNC_SYNCHRONISING));
    m_pTrayIcon = std::make_unique<CIntBackupDlg::CTrayIcon>(m_hWnd, TRAY_ICON_ID, SyncText(IDS_RSYNC_TRAY_TIP),
                                                              WM_TRAY_NOTIFY);
  } else {
    SetWindowText(SyncText(IDS_RSYNC_SYNCHRONISING));
  }
  for (CProgressCtrl* bar : {&m_ToRemoteBar, &m_ToLocalBar}) bar->SetRange32(0, 100);
  ShowBars(FALSE);
  ShowStatus(kSyncScanningText);
  m_bWorking = true;
  m_hWorker = CThreadManager::Create(&CRemoteStorageSyncPage::Worker, this, 0, 0);
  if (!m_hWorker) {
    m_bWorking = false;
    m_bStopped = TRUE;
    ShowStatus(IDS_RSYNC_STOPPED);
  }
  return TRUE;
}

void CRemoteStorageSyncPage::ShowStatus(int textId) { m_Status.SetWindowText(MakeStatusHtml(SyncText(textId))); }

void CRemoteStorageSyncPage::ShowBars(BOOL show) {
  for (int id : {IDC_RSYNC_TO_REMOTE_LABEL, IDC_RSYNC_TO_LOCAL_LABEL, IDC_RSYNC_TO_REMOTE_PROGRESS,
                 IDC_RSYNC_TO_LOCAL_PROGRESS})
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

DWORD WINAPI CRemoteStorageSyncPage::Worker(LPVOID page) {
  auto* self = static_cast<CRemoteStorageSyncPage*>(page);
  self->Work();
  self->m_bWorking = false;
  ui::WakeGuiThread();
  return 0;
}

void CRemoteStorageSyncPage::Work() {
  StartScan();
  // A new scan starts uncancelled: a Cancel that came before it (the user
  // was quick) is given to it again.
  if (m_bCancelRequested.load()) CancelScan();
  // The scan has a thread of its own; this one waits for it without
  // keeping a processor busy.
  while (IsScanStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  KStringArray lines;
  if (IsScanOK() && !IsScanCancelled()) {
    try {
      SaveRepairInformation();
    } catch (const CBackupStorageProcessor::Exception& failure) {
      lines.Append(failure.Lines);
    }
  }
  if (!IsScanOK() || IsScanCancelled() || lines.GetSize() > 0) {
    GetScanErrors(lines);
    if (!(IsScanCancelled() && lines.GetSize() == 0)) ShowLines(lines);
    m_bStopped = TRUE;
    PostMessage(WM_COMMAND, IDCANCEL);
    return;
  }
  m_ToRemote = CStatistics();
  m_ToLocal = CStatistics();
  m_nPass = PASS_COUNTING;
  Compare();
  ShowStatus(IDS_RSYNC_SYNCHRONISING);
  ShowBars(TRUE);
  UpdateProgress();
  m_nPass = PASS_COPYING;
  Compare();
  UpdateProgress();
  if (IsScanCancelled()) m_bStopped = TRUE;
  m_bFinished = TRUE;
  if (m_bSilent) PostMessage(WM_COMMAND, IDCANCEL);
  SetDlgItemText(IDCANCEL, SyncText(kSyncCloseText));
  ShowStatus(m_bStopped ? IDS_RSYNC_STOPPED : IDS_RSYNC_FINISHED);
}

int CRemoteStorageSyncPage::GetProgressPosition(const CStatistics& side) {
  if (side.nTotalBytes == 0) return 100;
  // Wide enough for any size: bytes times 100 would overflow near 2^57.
  const long double share = static_cast<long double>(side.nCopiedBytes) * 100 / side.nTotalBytes;
  return share >= 100 ? 100 : static_cast<int>(share);
}

void CRemoteStorageSyncPage::UpdateProgress() {
  m_ToRemoteBar.SetPos(GetProgressPosition(m_ToRemote));
  m_ToLocalBar.SetPos(GetProgressPosition(m_ToLocal));
}

void CRemoteStorageSyncPage::ToRemote(CBackupStorageProcessor::CSetInfo& set,
                                      CBackupStorageProcessor::CArchive& archive, CDirInfo* setObject) {
  Transfer(true, set, archive, setObject);
}

void CRemoteStorageSyncPage::ToLocal(CBackupStorageProcessor::CSetInfo& set,
                                     CBackupStorageProcessor::CArchive& archive, CDirInfo* setObject) {
  Transfer(false, set, archive, setObject);
}

void CRemoteStorageSyncPage::Transfer(bool toRemote, CBackupStorageProcessor::CSetInfo& set,
                                      CBackupStorageProcessor::CArchive& archive, CDirInfo* setObject) {
  if (IsScanCancelled()) return;
  CStatistics& side = toRemote ? m_ToRemote : m_ToLocal;
  if (m_nPass == PASS_COUNTING) {
    ++side.nArchives;
    side.nTotalBytes += archive.GetSize();
    return;
  }
  try {
    if (toRemote)
      CBackupStorageSimpleSync::ToRemote(set, archive, setObject);
    else
      CBackupStorageSimpleSync::ToLocal(set, archive, setObject);
    side.nCopiedBytes += archive.GetSize();
    UpdateProgress();
  } catch (const CBackupStorageProcessor::Exception& failure) {
    // A copy that a cancel broke off is no failure to report.
    if (IsScanCancelled()) return;
    ReportArchiveError(toRemote ? _T("> ") : _T("< "), failure.Lines, set, archive, setObject);
  }
}

void CRemoteStorageSyncPage::ReportArchiveError(const TCHAR* prefix, const KStringArray& lines,
                                                CBackupStorageProcessor::CSetInfo& set,
                                                CBackupStorageProcessor::CArchive& archive, CDirInfo* setObject) {
  KString header;
  header.Format(_T("%s - %s"), static_cast<const TCHAR*>(set.GetName()),
                static_cast<const TCHAR*>(archive.GetFileName()));
  KStringArray report;
  report.Add(header);
  for (int i = 0; i < lines.GetSize(); ++i) report.Add(KString(prefix) + lines[i]);
  if (setObject) {
    // A section of its own in the set's log, unless a run of the set has
    // one open in this process.
    const bool own = !setObject->IsLogOpen();
    if (own) setObject->OpenLog(SyncText(IDS_RSYNC_SYNCHRONISING));
    setObject->WriteStringsToLog(CProcessLogger::LOG_ERROR, header, prefix, lines);
    if (own) setObject->CloseLog();
  }
  m_bStopped = TRUE;
  ShowLines(report);
  CancelScan();
}

void CRemoteStorageSyncPage::ShowLines(const KStringArray& lines) {
  KString text;
  for (int i = 0; i < lines.GetSize(); ++i) text += lines[i] + _T("\n");
  ShowTextMessage(text, MB_OK | MB_ICONERROR);
}

void CRemoteStorageSyncPage::ShowSetMessage(CBackupStorageProcessor::CSetInfo& set) {
  if (m_nPass != PASS_COPYING || m_bSilent || !g_pLangManager) return;
  ShowTextMessage(g_pLangManager->GetMessage(IDS_RSYNC_ARCHIVES_DIFFER, static_cast<const TCHAR*>(set.GetName())),
                  MB_OK | MB_ICONERROR);
}

void CRemoteStorageSyncPage::OnCancel() {
  m_bCancelRequested = true;
  CancelScan();
  if (CWnd* button = GetDlgItem(IDCANCEL)) button->EnableWindow(FALSE);
  ui::PumpMessagesUntil([this] { return !m_bWorking.load(); });
  if (m_pTrayIcon) m_pTrayIcon->Remove();
  CDialog::OnCancel();
}

void CRemoteStorageSyncPage::HideToTray() {
  // Without a notification area a hidden window could not come back: it
  // stays minimised instead.
  if (!m_pTrayIcon || !ui::IsSystemTrayAvailable()) return;
  ShowWindow(SW_HIDE);
  m_pTrayIcon->Add();
}

void CRemoteStorageSyncPage::RestoreFromTray() {
  ShowWindow(SW_RESTORE);
  ShowWindow(SW_SHOW);
  if (m_pTrayIcon) m_pTrayIcon->Remove();
}

void CRemoteStorageSyncPage::OnSize(UINT type, int, int) {
  if (!m_bSilent) return;
  if (type == SIZE_MINIMIZED || m_bHideOnNextSize)
    HideToTray();
  else if (type == SIZE_RESTORED && IsInTray())
    RestoreFromTray();
  m_bHideOnNextSize = FALSE;
}

LRESULT CRemoteStorageSyncPage::OnTrayNotify(WPARAM, LPARAM mouse) {
  // The layer reports a click as its button's release.
  if (mouse == WM_LBUTTONDOWN || mouse == WM_LBUTTONUP) {
    SetForegroundWindow();
    RestoreFromTray();
  }
  return 0;
}

int RunRemoteStorageSync() {
  CLocalRemoteBackupStorages pair;
  if (!pair.IsConfigured()) {
    const KString file = CLocalRemoteBackupStorages::GetFileName();
    WriteStartupLog(KString(_T("The remote storage synchronisation has no storage pair: ")) + file);
    if (g_pLangManager)
      ShowTextMessage(g_pLangManager->GetMessage(IDS_RSYNC_NOT_CONFIGURED, static_cast<const TCHAR*>(file)),
                      MB_OK | MB_ICONINFORMATION);
    return 1;
  }
  CRemoteStorageSyncPage page(pair.GetLocal(), pair.GetRemote(), CBackupStorageSimpleSync::SYNC_BOTH, TRUE);
  CWinApp* app = AfxGetApp();
  CWnd* previous = app ? app->m_pMainWnd : nullptr;
  if (app) app->m_pMainWnd = &page;
  page.DoModal();
  if (app) app->m_pMainWnd = previous;
  return page.IsInLine() ? 0 : 1;
}
