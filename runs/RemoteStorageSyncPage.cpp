/*
 * Brings two storages into line on a worker thread behind a dialog, in two comparisons over one
 * scan. Compare calls back into ToRemote, ToLocal and ShowSetMessage, and m_nPass decides whether
 * such a call counts an archive or copies it; the totals of the counting pass are what the bars
 * are measured against. The GUI thread starts the worker, asks it to stop through
 * m_bCancelRequested and CancelScan, and waits for m_bWorking to clear before the window closes.
 * Outcome flags set on the way are turned into a result by GetExitCode and GetSummary.
 */
#include "runs/RemoteStorageSyncPage.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/core/DirInfo.h"
#include "engine/storages/LocalRemoteBackupStorages.h"
#include "gui/CountText.h"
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

template <class... A>
KString SyncMessage(int id, A... arguments) {
  // Strings are handed in as plain character pointers; without a language manager the result is an
  // empty string.
  return g_pLangManager ? g_pLangManager->GetMessage(id, arguments...) : KString();
}

}  // namespace

CRemoteStorageSyncPage::CRemoteStorageSyncPage(const CBackupStorageInfo& local, const CBackupStorageInfo& remote,
                                               int mode, BOOL silent)
    : CDialog(IDD, nullptr), CBackupStorageSimpleSync(local, remote, mode), m_bSilent(silent) {}

CRemoteStorageSyncPage::~CRemoteStorageSyncPage() {
  // The worker calls into this object: it ends before the object goes.
  m_bCancelRequested = true;
  CancelScan();
  if (m_hWorker) {
    // Messages go on being handled while the worker winds down. The join after it covers the short
    // stretch between m_bWorking clearing and the thread's return.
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
  // The base call runs DoDataExchange, which ties the bars and the status to their controls, so it
  // comes before they are used.
  CDialog::OnInitDialog();
  if (m_bSilent) {
    ModifyStyle(0, WS_MINIMIZEBOX);
    SetWindowText(GetProgramName() + _T(" : ") + SyncText(IDS_RSYNC_SYNCHRONISING));
    // Made here but not yet shown: HideToTray adds it. A window that is not silent has none, so
    // its users test the pointer first.
    m_pTrayIcon = std::make_unique<CIntBackupDlg::CTrayIcon>(m_hWnd, TRAY_ICON_ID, SyncText(IDS_RSYNC_TRAY_TIP),
                                                              WM_TRAY_NOTIFY);
  } else {
    SetWindowText(SyncText(IDS_RSYNC_SYNCHRONISING));
  }
  for (CProgressCtrl* bar : {&m_ToRemoteBar, &m_ToLocalBar}) bar->SetRange32(0, 100);
  ShowBars(FALSE);
  ShowStatus(kSyncScanningText);
  // Set before the thread exists: set afterwards, it could overwrite the false of a worker that
  // had already finished, and OnCancel would wait for ever.
  m_bWorking = true;
  m_hWorker = CThreadManager::Create(&CRemoteStorageSyncPage::Worker, this, 0, 0);
  if (!m_hWorker) {
    // No worker will clear the flag, so it is cleared here and closing does not wait. m_bFinished
    // stays clear, and GetExitCode gives EXIT_CANCELLED.
    m_bWorking = false;
    m_bStopped = TRUE;
    ShowStatus(IDS_RSYNC_STOPPED);
  }
  return TRUE;
}

void CRemoteStorageSyncPage::ShowStatus(int textId) { m_Status.SetWindowText(MakeStatusHtml(SyncText(textId))); }

void CRemoteStorageSyncPage::ShowBars(BOOL show) {
  // Labels and bars appear together, once the counting pass has given them totals to show.
  for (int id : {IDC_RSYNC_TO_REMOTE_LABEL, IDC_RSYNC_TO_LOCAL_LABEL, IDC_RSYNC_TO_REMOTE_PROGRESS,
                 IDC_RSYNC_TO_LOCAL_PROGRESS})
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

DWORD WINAPI CRemoteStorageSyncPage::Worker(LPVOID page) {
  auto* self = static_cast<CRemoteStorageSyncPage*>(page);
  self->Work();
  // Cleared before the wake-up, because the waits in OnCancel and the destructor test this flag.
  // From here on the thread no longer uses the page.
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
  // A failure to save the repair information counts like a failed scan: its lines make the test
  // below end the run before anything is copied.
  if (IsScanOK() && !IsScanCancelled()) {
    try {
      SaveRepairInformation();
    } catch (const CBackupStorageProcessor::Exception& failure) {
      lines.Append(failure.Lines);
    }
  }
  if (!IsScanOK() || IsScanCancelled() || lines.GetSize() > 0) {
    GetScanErrors(lines);
    // A cancel without error lines is no read failure: no message appears, m_bNotRead stays clear
    // and the exit code is EXIT_CANCELLED. With error lines it is EXIT_NOT_READ.
    if (!(IsScanCancelled() && lines.GetSize() == 0)) {
      m_bNotRead = TRUE;
      ShowLines(lines);
    }
    m_bStopped = TRUE;
    if (m_bSilent) WriteStartupLog(GetSummary());
    // Posted, not called: OnCancel waits for m_bWorking to clear, which happens only after this
    // method has returned, so the worker must not wait for OnCancel.
    PostMessage(WM_COMMAND, IDCANCEL);
    return;
  }
  m_ToRemote = CStatistics();
  m_ToLocal = CStatistics();
  // The pass is set before Compare because the callbacks read it. Counting everything first gives
  // the bars their full totals, so they do not fall back as more archives turn up.
  m_nPass = PASS_COUNTING;
  Compare();
  ShowStatus(IDS_RSYNC_SYNCHRONISING);
  ShowBars(TRUE);
  // A direction with nothing to copy is in line from the start: its bar is
  // full, and its label says that nothing was to be copied.
  if (m_ToRemote.nArchives == 0) SetDlgItemText(IDC_RSYNC_TO_REMOTE_LABEL, SyncText(IDS_RSYNC_NOTHING_TO_REMOTE));
  if (m_ToLocal.nArchives == 0) SetDlgItemText(IDC_RSYNC_TO_LOCAL_LABEL, SyncText(IDS_RSYNC_NOTHING_TO_LOCAL));
  UpdateProgress();
  m_nPass = PASS_COPYING;
  Compare();
  UpdateProgress();
  // After a cancel Transfer returns without copying, so Compare can come back with archives left
  // out. m_bFinished is set all the same, which is why IsInLine and GetExitCode look at m_bStopped
  // too.
  if (IsScanCancelled()) m_bStopped = TRUE;
  m_bFinished = TRUE;
  CloseSetLogs();
  if (m_bSilent) {
    WriteStartupLog(GetSummary());
    // OnCancel keeps the window until this method has returned, so the controls used below are
    // still there.
    PostMessage(WM_COMMAND, IDCANCEL);
  }
  SetDlgItemText(IDCANCEL, SyncText(kSyncCloseText));
  // What was copied each way stays counted over the bars. A run that an
  // archive stopped does not say that the storages are in sync.
  ShowStatus(m_bStopped ? IDS_RSYNC_STOPPED : IDS_RSYNC_FINISHED);
}

// The order of the tests matters because the flags overlap: m_bStopped is set along with
// m_bNotRead and with m_bCopyFailed. Tested first, it would turn both into EXIT_CANCELLED.
int CRemoteStorageSyncPage::GetExitCode() const {
  if (m_bNotRead) return EXIT_NOT_READ;
  if (m_bCopyFailed) return EXIT_COPY_FAILED;
  if (m_bStopped || !m_bFinished) return EXIT_CANCELLED;
  return m_nDifferingSets ? EXIT_ARCHIVES_DIFFER : EXIT_IN_LINE;
}

KString CRemoteStorageSyncPage::GetSummary() const {
  KString summary = SyncText(m_bNotRead ? IDS_RSYNC_NOT_READ : m_bStopped ? IDS_RSYNC_STOPPED : IDS_RSYNC_FINISHED);
  // Nothing was copied or compared in this case, so there are no counts to add.
  if (m_bNotRead) return summary;
  const KString sent = CountText(static_cast<uint64_t>(m_nSent), 0, IDS_COUNT_ONE_ARCHIVE, IDS_COUNT_ARCHIVES);
  const KString fetched = CountText(static_cast<uint64_t>(m_nFetched), 0, IDS_COUNT_ONE_ARCHIVE, IDS_COUNT_ARCHIVES);
  // The temporary strings from FormatSize live until the end of this statement, so their pointers
  // hold through the call.
  summary += _T(" ") + SyncMessage(IDS_RSYNC_SUMMARY, static_cast<const TCHAR*>(sent),
                                   static_cast<const TCHAR*>(KString::FormatSize(m_ToRemote.nCopiedBytes)),
                                   static_cast<const TCHAR*>(fetched),
                                   static_cast<const TCHAR*>(KString::FormatSize(m_ToLocal.nCopiedBytes)));
  if (m_nDifferingSets) summary += _T(" ") + SyncMessage(IDS_RSYNC_SETS_DIFFER, m_nDifferingSets);
  return summary;
}

int CRemoteStorageSyncPage::GetProgressPosition(const CStatistics& side) {
  if (side.nTotalBytes == 0) return 100;
  // Wide enough for any size: bytes times 100 would overflow near 2^57.
  const long double share = static_cast<long double>(side.nCopiedBytes) * 100 / side.nTotalBytes;
  // The share is cut, not rounded: 1500 of 4000 bytes is 37.5 and gives 37, 999 of 1000 is 99.9
  // and gives 99.
  return share >= 100 ? 100 : static_cast<int>(share);
}

void CRemoteStorageSyncPage::UpdateProgress() {
  m_ToRemoteBar.SetPos(GetProgressPosition(m_ToRemote));
  m_ToLocalBar.SetPos(GetProgressPosition(m_ToLocal));
  // A direction that copies counts over its bar what the bar measures:
  // archives and bytes (one with nothing to copy says so instead).
  const struct {
    int label, text;
    const CStatistics& side;
    uint32_t done;
  } directions[] = {{IDC_RSYNC_TO_REMOTE_LABEL, IDS_RSYNC_COPIED_TO_REMOTE, m_ToRemote, m_nSent},
                    {IDC_RSYNC_TO_LOCAL_LABEL, IDS_RSYNC_COPIED_TO_LOCAL, m_ToLocal, m_nFetched}};
  for (const auto& direction : directions) {
    // Skipping the direction keeps the label that Work gave it for having nothing to copy.
    if (direction.side.nArchives == 0) continue;
    const KString all =
        CountText(static_cast<uint64_t>(direction.side.nArchives), 0, IDS_COUNT_ONE_ARCHIVE, IDS_COUNT_ARCHIVES);
    SetDlgItemText(direction.label,
                   SyncMessage(direction.text, static_cast<int>(direction.done), static_cast<const TCHAR*>(all),
                               static_cast<const TCHAR*>(KString::FormatSize(direction.side.nCopiedBytes)),
                               static_cast<const TCHAR*>(KString::FormatSize(direction.side.nTotalBytes))));
  }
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
  // A cancel or an earlier failed copy ends up here: the rest of the comparison runs through
  // without counting or copying.
  if (IsScanCancelled()) return;
  CStatistics& side = toRemote ? m_ToRemote : m_ToLocal;
  if (m_nPass == PASS_COUNTING) {
    ++side.nArchives;
    side.nTotalBytes += archive.GetSize();
    return;
  }
  // The bar moves with the bytes of the archive under way (a storage may
  // tell them from several threads, one at a time).
  m_nCopiedBefore = side.nCopiedBytes;
  // The position last drawn, so that the callback redraws when the whole per cent changes and not
  // at every report.
  int shown = GetProgressPosition(side);
  // The remote storage is one end of the copy in both directions, so it reports the bytes for
  // both. Without it the bar moves once per archive.
  CBackupStorage* remote = GetRemoteStorage();
  if (remote)
    remote->SetTransferProgress([this, &side, &shown, &archive](uint64_t done) {
      // Reports are for this archive alone and are added to the bytes before it: with 300 copied
      // earlier and an archive of 200, a report of 50 gives 350, and one of 260 is held at 500.
      side.nCopiedBytes = m_nCopiedBefore + std::min<uint64_t>(done, archive.GetSize());
      const int position = GetProgressPosition(side);
      if (position != shown) {
        shown = position;
        UpdateProgress();
      }
    });
  try {
    if (toRemote)
      CBackupStorageSimpleSync::ToRemote(set, archive, setObject);
    else
      CBackupStorageSimpleSync::ToLocal(set, archive, setObject);
    // The callback refers to local variables of this call, so it is taken off before they go, here
    // and in the catch below.
    if (remote) remote->SetTransferProgress({});
    // Set to the full size even if the last report fell short, so that the next archive starts
    // from the right sum.
    side.nCopiedBytes = m_nCopiedBefore + archive.GetSize();
    ++(toRemote ? m_nSent : m_nFetched);
    UpdateProgress();
    // A copy that replaced a broken one says so.
    const KString replaced = GetDifferenceReason(set, archive.GetFileName());
    if (!replaced.IsEmpty()) LogForSet(setObject, CProcessLogger::LOG_WARNING, replaced, _T(""), KStringArray());
    KStringArray done;
    done.Add(archive.GetFileName() + _T(" (") + KString::FormatSize(archive.GetSize()) + _T(")"));
    LogForSet(setObject, CProcessLogger::LOG_INFO, SyncText(toRemote ? IDS_RSYNC_SENT : IDS_RSYNC_FETCHED),
              toRemote ? _T("> ") : _T("< "), done);
  } catch (const CBackupStorageProcessor::Exception& failure) {
    if (remote) remote->SetTransferProgress({});
    // The bytes of the broken-off copy are taken back, so the bars and the summary count whole
    // archives.
    side.nCopiedBytes = m_nCopiedBefore;
    UpdateProgress();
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
  // The box needs the prefix inside each line, while LogForSet takes the bare lines and the prefix
  // apart.
  for (int i = 0; i < lines.GetSize(); ++i) report.Add(KString(prefix) + lines[i]);
  LogForSet(setObject, CProcessLogger::LOG_ERROR, header, prefix, lines);
  m_bStopped = TRUE;
  m_bCopyFailed = TRUE;
  // Closed before the box is shown, so that no section stays open while the box waits for the
  // user.
  CloseSetLogs();
  // Silent, the logs have it already.
  if (!m_bSilent) ShowLines(report);
  // Makes the Transfer calls that follow return at their first test, so the first archive to fail
  // is the last one tried.
  CancelScan();
}

void CRemoteStorageSyncPage::LogForSet(CDirInfo* setObject, CProcessLogger::ERR_TYPE type, const KString& header,
                                       const TCHAR* prefix, const KStringArray& lines) {
  if (!setObject) {
    // An archive of no set of this computer: the program's log has it when
    // no one watches.
    if (m_bSilent && type != CProcessLogger::LOG_INFO) {
      WriteStartupLog(header);
      for (int i = 0; i < lines.GetSize(); ++i) WriteStartupLog(KString(prefix) + lines[i]);
    }
    return;
  }
  // One section of this run per set, unless a run of the set has one open
  // in this process.
  if (!setObject->IsLogOpen()) {
    if (!setObject->OpenLog(SyncText(IDS_RSYNC_SYNCHRONISING))) return;
    // Only a section opened here is remembered, so CloseSetLogs leaves alone one that another run
    // of the set has open.
    m_OpenLogs.push_back(setObject);
  }
  setObject->WriteStringsToLog(type, header, prefix, lines);
}

void CRemoteStorageSyncPage::CloseSetLogs() {
  for (CDirInfo* setObject : m_OpenLogs) setObject->CloseLog();
  // With the list emptied a second call does nothing: ReportArchiveError closes the logs at a
  // failure, and Work calls this again at the end.
  m_OpenLogs.clear();
}

void CRemoteStorageSyncPage::ShowLines(const KStringArray& lines) {
  if (m_bSilent) {
    for (int i = 0; i < lines.GetSize(); ++i) WriteStartupLog(lines[i]);
    return;
  }
  KString text;
  for (int i = 0; i < lines.GetSize(); ++i) text += lines[i] + _T("\n");
  ShowTextMessage(text, MB_OK | MB_ICONERROR);
}

void CRemoteStorageSyncPage::ShowSetMessage(CBackupStorageProcessor::CSetInfo& set) {
  // Compare runs twice over the same sets; leaving out the counting pass keeps it to one message
  // and one count per set.
  if (m_nPass != PASS_COPYING) return;
  ++m_nDifferingSets;
  KStringArray lines;
  GetSetDifferences(set, lines);
  const KString text = SyncMessage(IDS_RSYNC_ARCHIVES_DIFFER, static_cast<const TCHAR*>(set.GetName()));
  CDirInfo* setObject = FindSetObject(set.GetName());
  LogForSet(setObject, CProcessLogger::LOG_WARNING, text, _T(""), lines);
  if (!m_bSilent) {
    KStringArray box;
    box.Add(text);
    box.Append(lines);
    KString shown;
    // Line breaks go between the lines and not after the last: three lines get two.
    for (int i = 0; i < box.GetSize(); ++i) shown += box[i] + (i + 1 < box.GetSize() ? _T("\n") : _T(""));
    ShowTextMessage(shown, MB_OK | MB_ICONERROR);
  } else if (!setObject) {
    // Kept for the program's log: no set of this computer has a log for it.
    WriteStartupLog(text);
    for (int i = 0; i < lines.GetSize(); ++i) WriteStartupLog(lines[i]);
  }
}

void CRemoteStorageSyncPage::OnCancel() {
  // Set before CancelScan, as Work reads it after StartScan: a press before that is passed on by
  // Work, and a later one reaches the running scan directly.
  m_bCancelRequested = true;
  CancelScan();
  // The wait below handles messages, so a second press could enter this method again.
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
  // Once the icon is shown, a restored size brings the window back; without the IsInTray test
  // ordinary resizing would do so too.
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
  // The page is a local object, so the earlier main window is put back before it goes; otherwise
  // the application would keep a pointer to a dead window.
  if (app) app->m_pMainWnd = &page;
  page.DoModal();
  if (app) app->m_pMainWnd = previous;
  return page.GetExitCode();
}
