/*
 * Runs the window and the notification-area icon of a monitor that backs up one set continuously.
 * CCDPDialog drives it through the virtual UI methods, while buttons, icon and timer come in
 * through the message map. The set itself is not kept: LoadMonitoredSet reads it anew through
 * m_Configuration, and the reader frees it. Texts and progress that arrive off the GUI thread wait
 * in m_Pending under a lock until a timer tick puts them into the window. When the set or interval
 * changes, TouchConfiguration moves the configuration time, which is how the watching learns of
 * it.
 */
#include "sets/CDPTrayDialog.h"

#include <ctime>

#include "engine/catalog/BackedUpFileInfo.h"
#include "engine/core/BackupExecutor.h"
#include "engine/cdp/CDPToolAPI.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/base/ProcessMessages.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/WindowRoads.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WinApi.h"
#include "resources/runs.h"
#include "resources/sets.h"
#include "runs/AnswerProcessMessage.h"
#include "runs/SetRunOperations.h"
#include "runs/ShowViewObjectDlg.h"
#include "sets/BSWizard.h"
#include "util/CaseTables.h"

CCDPTrayDialog::CCDPTrayDialog(CWnd* parent)
    : CDialog(IDD_CDP_TRAY, parent), m_pParent(parent), m_tConfiguration(static_cast<int64_t>(time(nullptr))) {
  // The default name goes in before AddSet hands this object out. The storage flag and the caption
  // come after it, because both are worked out from what m_Configuration holds by then.
  m_Configuration.m_strSetName = GetDefaultSetName();
  Log(LOG_TITLE, Title);
  AddSet(this);
  // The set the tool's file names, not the default one.
  UpdateStorageFlag();
  MakeCaption();
}

void CCDPTrayDialog::MakeCaption() {
  KString caption;
  caption.Format(_T("%s [%s]"), static_cast<const TCHAR*>(Title), static_cast<const TCHAR*>(m_Configuration.m_strSetName));
  m_strCaption = CString(static_cast<const TCHAR*>(caption));
}

// The watching restarts when this time changes: it only grows.
void CCDPTrayDialog::TouchConfiguration() {
  // Two changes within one second still give two times: at second 500 a stored 500 becomes 501.
  // The same step covers a clock that was set back, where now lies below the stored time.
  const int64_t now = static_cast<int64_t>(time(nullptr));
  m_tConfiguration = now > m_tConfiguration ? now : m_tConfiguration + 1;
}

CCDPTrayDialog::~CCDPTrayDialog() {
  // The backup's worker reports to this window: it ends first.
  StopBackup();
  if (m_hWnd) DestroyUI();
}

const MessageMap* CCDPTrayDialog::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CCDPTrayDialog>(CDialog::GetMessageMap())
                                    .Command(IDC_CDP_SETTINGS, &CCDPTrayDialog::OnConfigure)
                                    .Command(IDC_CDP_SHOW_LOG, &CCDPTrayDialog::OnShowLog)
                                    .Command(IDC_CDP_BACKED_UP_FILES, &CCDPTrayDialog::OnShowBackedUpFiles)
                                    .Command(IDC_CDP_STORAGE, &CCDPTrayDialog::OnShowStorage)
                                    .Command(IDC_CDP_REPAIR_WIZARD, &CCDPTrayDialog::OnRepairWizard)
                                    .Command(IDC_CDP_EXIT, &CCDPTrayDialog::OnExit)
                                    .CommandRange(ID_CDP_TRAY_SHOW, ID_CDP_TRAY_EXIT, &CCDPTrayDialog::OnTrayCommand)
                                    .On(WM_TIMER, &CCDPTrayDialog::OnTimer)
                                    .On(WM_SIZE, &CCDPTrayDialog::OnSize)
                                    .Message(CCDP::MM_TRAY_DCLICK, &CCDPTrayDialog::OnTrayMessage)
                                    .Message(WM_HIDE_TO_TRAY, &CCDPTrayDialog::OnHideToTray);
  return &map;
}

// The database object lives only for this call, the returned set longer. Callers hand the set to
// CDirInfoDatabase::Delete when they are done with it, so none of them may keep the pointer.
CDirInfo* CCDPTrayDialog::LoadMonitoredSet() {
  CDirInfoDatabase db(0);
  return m_Configuration.GetBackupSet(db);
}

void CCDPTrayDialog::UpdateStorageFlag() {
  CDirInfo* set = LoadMonitoredSet();
  // Without a set the flag is 0. It has to be worked out again wherever the set may have become
  // another one, as the constructor, EditConfiguration and ReloadConfiguration do.
  m_Configuration.m_bRemoteStorage =
      set && (set->m_nStorageType == CReserveSet::STORAGE_FTP || set->m_nStorageType == CReserveSet::STORAGE_ZIP_COPY_FTP)
          ? 1
          : 0;
  CDirInfoDatabase::Delete(set);
}

HWND CCDPTrayDialog::CreateUI(int hidden) {
  // Create runs OnInitDialog, so the icon has already been tried when IsInTray is asked below. A
  // missing set or missing repair information shows the window even if hidden is set.
  if (!Create(IDD_CDP_TRAY, m_pParent)) return nullptr;
  CDirInfo* set = LoadMonitoredSet();
  if (!set) {
    // Nothing to protect yet: the user defines the set first.
    ShowWindow(SW_SHOWNORMAL);
    OnConfigure();
  } else if (IsRepairBackupMissing()) {
    // Without repair information the protected set could not be found
    // again after a lost disk: the window shows, and saving it is offered.
    ShowWindow(SW_SHOWNORMAL);
    OfferRepairBackup();
    UpdateRepairHint();
  } else if (!hidden) {
    ShowWindow(SW_SHOW);
  } else {
    // With no icon to click, a hidden window would be out of the user's reach, so it starts
    // minimised on the task bar instead.
    ShowWindow(IsInTray() ? SW_HIDE : SW_SHOWMINIMIZED);
  }
  CDirInfoDatabase::Delete(set);
  return m_hWnd;
}

void CCDPTrayDialog::DestroyUI() {
  // The icon was made for this window's handle, so it goes while the handle is still valid. The
  // checks let this run again after the window is gone.
  m_TrayIcon.reset();
  if (m_hWnd) DestroyWindow();
  m_hCDPWnd = nullptr;
}

BOOL CCDPTrayDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_hCDPWnd = m_hWnd;
  m_Progress.SubclassDlgItem(IDC_RUN_PROGRESS, this);
  // Progress counts in thousandths: a position of 375 stands for 37.5 percent.
  m_Progress.SetRange32(0, 1000);
  m_Progress.SetStep(1);
  InitDialog();
  StartBackup();
  m_Stat.Reset(this);
  m_Stat.ClearWindow();
  SetWindowText(m_strCaption);
  if (hAppIcon) SendMessage(WM_SETICON, 1, reinterpret_cast<LPARAM>(hAppIcon));  // the large icon
  UpdateRepairHint();
  UpdateSetButtons();
  // An icon only where the desktop has a notification area to show it in,
  // and kept only when it was really added; else the window stays a window.
  if (ui::IsSystemTrayAvailable()) {
    m_TrayIcon = std::make_unique<CIntBackupDlg::CTrayIcon>(m_hWnd, TRAY_ICON_ID, m_strCaption, CCDP::MM_TRAY_DCLICK);
    if (hAppIcon) m_TrayIcon->SetIcon(static_cast<HICON>(hAppIcon));
    if (!m_TrayIcon->Add()) m_TrayIcon.reset();
  }
  return TRUE;
}

BOOL CCDPTrayDialog::IsInTray() const {
  return m_TrayIcon != nullptr && m_TrayIcon->IsShown() && ui::IsSystemTrayAvailable();
}

void CCDPTrayDialog::StartTimerUI() { SetTimer(TIMER_ID, TIMER_ELAPSE); }

void CCDPTrayDialog::StopTimerUI() {
  if (m_hWnd) KillTimer(TIMER_ID);
}

void CCDPTrayDialog::RunUI() {
  // The loop ends on the flag OnExit sets, or when the window has gone some other way. Without the
  // window tests it would go on waiting for a quit that the lost window can no longer give.
  ui::PumpMessagesUntil([this] { return m_bQuit || !m_hWnd || !::IsWindow(m_hWnd); });
}

void CCDPTrayDialog::WaitUI(const std::function<bool()>& done) { ui::PumpMessagesUntil(done); }

void CCDPTrayDialog::SetItemTextUI(int line, const TCHAR* text) {
  // The line number is the index into this table, so its order has to follow LINE_SET to
  // LINE_BACKUP.
  static const int ids[] = {IDC_CDP_SET_TEXT, IDC_CDP_WATCH_TEXT, IDC_CDP_BACKUP_TEXT};
  if (m_hWnd && line >= LINE_SET && line <= LINE_BACKUP) SetDlgItemText(ids[line], text);
}

void CCDPTrayDialog::ChangeLogUI(int mode, const TCHAR* text) {
  if (mode == LOG_BACKUP_STARTED) {
    m_bFinalPaintDue = FALSE;
    m_Stat.Reset(this);
    m_Stat.Start();
    m_bBackupRunning = 1;
  } else if (mode == LOG_BACKUP_ENDED) {
    // The statistics paint once a second: the last counts are painted now,
    // or at the first tick of the next second.
    m_Stat.Update(TRUE);
    m_nEndSecond = CFileBackupStat::SystemNow();
    m_bFinalPaintDue = TRUE;
    SetStatusText(_T(""));
    SetObjectText(_T(""));
    SetProgress(0, TRUE);
    m_bBackupRunning = 0;
    UpdateTrayIcon();
    // A failed or cancelled run leaves the saved repair information as it was.
    const int result = GetLastResult();
    if (result == CBackupExecutor::RESULT_OK || result == CBackupExecutor::RESULT_WARNINGS) {
      CDirInfo* set = LoadMonitoredSet();
      if (SaveRepairInformationAfterRun(set)) UpdateRepairHint();
      CDirInfoDatabase::Delete(set);
    }
  }
  CCDPDialog::ChangeLogUI(mode, text);
}

void CCDPTrayDialog::UpdateTrayIcon() {
  if (!m_TrayIcon) return;
  const int result = GetLastResult();
  const BOOL failed = result == CBackupExecutor::RESULT_FAILED || result == CBackupExecutor::RESULT_CANCELED;
  // The icon changes only when the state flips, so the error icon stays until a later backup ends
  // without failure or cancelling. If the error icon could not be loaded, the normal one stays in
  // its place.
  if (failed == m_bShowsError) return;
  void* icon = failed && hErrorIcon ? hErrorIcon : hAppIcon;
  if (icon) m_TrayIcon->SetIcon(static_cast<HICON>(icon));
  m_bShowsError = failed;
}

int CCDPTrayDialog::ProcessMessage(CProcessObject::CLinkInfo* link, int type, void* data) {
  // The statistics see a message first, and what they consume goes no further. What neither they
  // nor the two cases below take falls to AnswerProcessMessage.
  if (m_Stat.ProcessMessage(type, data)) return 1;
  if (type == PM_STATUS_TEXT) {
    SetStatusText(GetLangText(static_cast<int>(ProcessMessageValue(data))));
    return 1;
  }
  if (type == PM_CDP_BACKUP_NOW) {
    const auto* question = static_cast<const CCDPBackupQuestion*>(data);
    if (!question || !question->File) return 2;
    // A mail store is large and open all day: one saved in the last weeks
    // is enough, the set's own runs keep it.
    const KString& name = question->File->GetFileName();
    // Only the part from the last dot counts, in either letter case: MAIL.PST is a mail store,
    // while mail.pst.bak and a name without a dot are not.
    const int dot = name.ReverseFind('.');
    const bool mailStore = dot >= 0 && CompareStringsNoCase(name.Mid(dot), _T(".pst")) == 0;
    const int64_t now = static_cast<int64_t>(time(nullptr));
    // The rest time of 6912000 seconds is 80 days. A version saved 79 days ago gives 2 and the
    // store is passed over; one saved 81 days ago, or no earlier version, gives 1.
    if (mailStore && question->LastVersion && question->LastVersion->m_nBackupTime >= now - kMailStoreRestSeconds)
      return 2;
    return 1;
  }
  return AnswerProcessMessage(type, data, link);
}

// Works from either thread. Off the GUI thread the text only waits in m_Pending, where a newer one
// replaces it, so of several texts between two ticks just the last is shown.
void CCDPTrayDialog::SetStatusText(const TCHAR* text) {
  if (ui::IsGuiThread()) {
    if (m_hWnd) SetDlgItemText(IDC_RUN_STATUS, text);
    return;
  }
  std::lock_guard<std::mutex> lock(m_PendingLock);
  m_Pending.status = text ? text : _T("");
  m_Pending.hasStatus = true;
}

void CCDPTrayDialog::SetObjectText(const TCHAR* text) {
  if (ui::IsGuiThread()) {
    if (m_hWnd) SetDlgItemText(IDC_RUN_OBJECT, text);
    return;
  }
  std::lock_guard<std::mutex> lock(m_PendingLock);
  m_Pending.object = text ? text : _T("");
  m_Pending.hasObject = true;
}

void CCDPTrayDialog::SetProgress(int perMille, BOOL hide) {
  if (ui::IsGuiThread()) {
    ApplyProgress(perMille, hide);
    return;
  }
  // Position and hide flag are stored under one lock as a pair, so a tick cannot apply one without
  // the other.
  std::lock_guard<std::mutex> lock(m_PendingLock);
  m_Pending.perMille = perMille;
  m_Pending.hide = hide;
  m_Pending.hasProgress = true;
}

void CCDPTrayDialog::ApplyProgress(int perMille, BOOL hide) {
  if (!m_Progress.m_hWnd) return;
  // Hiding blanks the object text too. When progress comes again, the position is set before the
  // bar is shown, so the old position does not flash up.
  if (hide) {
    m_Progress.ShowWindow(SW_HIDE);
    SetDlgItemText(IDC_RUN_OBJECT, _T(""));
    return;
  }
  m_Progress.SetPos(perMille);
  if (!m_Progress.IsWindowVisible()) m_Progress.ShowWindow(SW_SHOW);
}

void CCDPTrayDialog::ApplyPending() {
  CPending pending;
  {
    // Takes the waiting values and empties the slot in one locked step. The lock ends before the
    // window calls, so a worker never waits for them, and what it adds meanwhile is kept for the
    // next tick.
    std::lock_guard<std::mutex> lock(m_PendingLock);
    pending = m_Pending;
    m_Pending = CPending();
  }
  // This relies on being on the GUI thread, where the timer calls it: from another thread the
  // setters would only put the texts back into m_Pending.
  if (pending.hasStatus) SetStatusText(pending.status);
  if (pending.hasObject) SetObjectText(pending.object);
  if (pending.hasProgress) ApplyProgress(pending.perMille, pending.hide);
}

int CCDPTrayDialog::EditConfiguration() {
  CDirInfo* set = LoadMonitoredSet();
  const int isNew = set ? 0 : 1;
  if (!set) {
    set = new CDirInfo();
    set->m_strDescription = m_Configuration.m_strSetName;
  }
  int result;
  {
    // The inner block ends the wizard before the set it was built from is freed. The trigger is
    // changed in the wizard's copy, before Run, so the pages start out from it.
    CBSWizard wizard(set, isNew);
    // The monitor starts these backups, not the scheduler (a trigger only
    // switched off would come back with the simple page's daily choice).
    wizard.GetSetCopy().m_Trigger.Off();
    wizard.GetSetCopy().m_Trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_NONE;
    result = wizard.Run(1, 1);
  }
  CDirInfoDatabase::Delete(set);
  // A wizard whose set could not be saved changed nothing either.
  if (result != CBSWizardFactory::RUN_APPLIED) return 0;
  TouchConfiguration();
  UpdateStorageFlag();
  OfferRepairBackup();
  UpdateRepairHint();
  return 1;
}

void CCDPTrayDialog::UpdateSetButtons() {
  CDirInfo* set = LoadMonitoredSet();
  // Both lists belong to a set, so their buttons work only while one can be loaded.
  for (int id : {IDC_CDP_SHOW_LOG, IDC_CDP_BACKED_UP_FILES})
    if (CWnd* button = GetDlgItem(id)) button->EnableWindow(set != nullptr);
  CDirInfoDatabase::Delete(set);
}

void CCDPTrayDialog::UpdateRepairHint() {
  if (m_hWnd) SetDlgItemText(IDC_CDP_REPAIR_HINT, IsRepairBackupMissing() ? GetLangText(IDS_REPAIR_INFO_NOT_SAVED) : KString());
}

void CCDPTrayDialog::RestoreFromTray() {
  if (!m_hWnd) return;
  ShowWindow(SW_RESTORE);
  ShowWindow(SW_SHOW);
  SetForegroundWindow();
}

void CCDPTrayDialog::ReloadConfiguration() {
  CFileMonitoringBackupAPI::CBackupConfiguration stored;
  // An unreadable file leaves the running configuration alone. Equal values return early too, so a
  // reload that brings nothing new does not restart the watching.
  if (!stored.Load(CCDPToolAPI::GetIniFileName())) return;
  if (stored.m_strSetName == m_Configuration.m_strSetName && stored.m_nInterval == m_Configuration.m_nInterval) return;
  m_Configuration.m_strSetName = stored.m_strSetName;
  m_Configuration.m_nInterval = stored.m_nInterval;
  // The flag, the caption and the buttons all derive from m_Configuration, so they are renewed
  // only after the new values are in it.
  UpdateStorageFlag();
  TouchConfiguration();
  MakeCaption();
  if (m_hWnd) SetWindowText(m_strCaption);
  UpdateSetButtons();
}

void CCDPTrayDialog::OnConfigure() {
  ChangeSettings(m_hWnd);
  UpdateSetButtons();
}

// The protected set as the sets database holds it, shown in the set viewer.
void CCDPTrayDialog::ShowInViewer(void (*show)(CDirInfo*)) {
  if (CDirInfo* set = LoadMonitoredSet()) {
    // The set is freed as soon as show returns, so a viewer passed in here must be finished with
    // the pointer by then.
    show(set);
    CDirInfoDatabase::Delete(set);
  }
}

void CCDPTrayDialog::OnShowLog() { ShowInViewer(&ShowBackupLog); }

void CCDPTrayDialog::OnShowBackedUpFiles() { ShowInViewer(&ShowBackedUpFiles); }

void CCDPTrayDialog::OnShowStorage() { ShowInViewer(&ShowStorageContents); }

namespace {

// The whole repair wizard, as the main window opens it.
constexpr int kRepairWizardMode = 1;

}  // namespace

void CCDPTrayDialog::OnRepairWizard() {
  // Where no repair wizard is registered, the button does no more than refresh the hint.
  if (const auto& road = GetWindowRoads().RunRepairWizard) road(kRepairWizardMode, KString(), this);
  UpdateRepairHint();
}

void CCDPTrayDialog::OnExit() {
  if (AskQuestion(IDS_CDP_EXIT_QUESTION, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  StopBackup();
  m_bQuit = TRUE;
  // The loop in RunUI may be waiting for a message; waking it lets it test m_bQuit now.
  ui::WakeGuiThread();
}

void CCDPTrayDialog::OnCancel() {
  // Minimised, the window goes on to hide itself (OnSize) only while its
  // icon is there to bring it back; else it stays on the task bar.
  ShowWindow(SW_MINIMIZE);
}

void CCDPTrayDialog::OnTimer(UINT_PTR id) {
  if (id != TIMER_ID) return;
  ApplyPending();
  TimerAction();
  // Ticks paint the counts while a backup runs. If it ended in second 100, further ticks within
  // 100 pass by, and the first one in 101 paints once more and clears the flag.
  if (m_bBackupRunning) {
    m_Stat.Update(FALSE);
  } else if (m_bFinalPaintDue && CFileBackupStat::SystemNow() != m_nEndSecond) {
    m_Stat.Update(FALSE);
    m_bFinalPaintDue = FALSE;
  }
}

void CCDPTrayDialog::OnSize(UINT type, int, int) {
  // The tool lives in the notification area: minimised, it leaves only
  // its icon there.
  // Hidden right away, it would be shown again by the minimising itself.
  if (type == SIZE_MINIMIZED && IsInTray()) PostMessage(WM_HIDE_TO_TRAY);
}

LRESULT CCDPTrayDialog::OnHideToTray(WPARAM, LPARAM) {
  // Both conditions are tested again because the message was posted: by now the window may be
  // restored, or the icon may be gone and hiding would leave nothing to click.
  if (IsInTray() && IsIconic()) ShowWindow(SW_HIDE);
  return 0;
}

LRESULT CCDPTrayDialog::OnTrayMessage(WPARAM, LPARAM mouse) {
  switch (static_cast<UINT>(mouse)) {
    // One click brings both the press and the release, so the window is restored twice; the second
    // time changes nothing.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      RestoreFromTray();
      return 1;
    case WM_RBUTTONUP:
      ShowTrayMenu();
      return 1;
    default:
      return 0;
  }
}

void CCDPTrayDialog::ShowTrayMenu() {
  CMenu menu;
  if (!menu.LoadMenu(IDR_CDP_TRAY_MENU)) return;
  // Only a submenu can pop up, so the entries sit in the first one of the loaded menu. It is
  // loaded afresh at each opening, and so the check mark and the greying are set here from the
  // current state.
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  if (g_pLangManager) g_pLangManager->TranslateMenu(menu.GetSafeHmenu(), _T("CDPTrayMenu"), 0);
  popup->CheckMenuItem(ID_CDP_TRAY_PAUSE, MF_BYCOMMAND | (IsPaused() ? MF_CHECKED : MF_UNCHECKED));
  popup->EnableMenuItem(ID_CDP_TRAY_BACKUP_NOW, MF_BYCOMMAND | (IsMonitoring() ? MF_ENABLED : MF_GRAYED));
  popup->SetDefaultItem(ID_CDP_TRAY_SHOW);
  POINT point{};
  ::GetCursorPos(&point);
  // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND, so the id is
  // passed on by hand. Zero means the menu was closed without a choice.
  const UINT command = popup->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, this);
  if (command) OnTrayCommand(command);
}

void CCDPTrayDialog::OnTrayCommand(UINT command) {
  switch (command) {
    case ID_CDP_TRAY_SHOW: RestoreFromTray(); break;
    case ID_CDP_TRAY_BACKUP_NOW:
      RequestBackup();
      // Run at once, so the request does not have to wait for the next timer tick.
      TimerAction();
      break;
    case ID_CDP_TRAY_PAUSE:
      if (IsPaused())
        Resume();
      else
        Pause();
      break;
    case ID_CDP_TRAY_SETTINGS:
      // The window comes up first because OnConfigure hands its handle to ChangeSettings.
      RestoreFromTray();
      OnConfigure();
      break;
    case ID_CDP_TRAY_EXIT: OnExit(); break;
    default: break;
  }
}
