/*
 * Keeps a backup set under continuous protection: ticks collect change notices from m_Monitor, and
 * when the interval is over a worker thread backs them up. StartWorker moves the collected changes
 * into m_WorkerPaths and m_bWorkerCompareAll, which belong to the worker until FinishWorker has
 * joined it. m_bWorkerDone tells the tick that joining will not hold it up, and a joinable
 * m_Worker means that a backup is not yet accounted for. State lines and log entries are updated
 * on the ticking thread.
 */
#include "engine/cdp/CDP.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>

#include "engine/core/BackupExecutor.h"
#include "engine/cdp/CDPToolAPI.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveSettingStorage.h"
#include "platform/win32/CodePage.h"
#include "util/KDateUtil.h"

HINSTANCE CCDP::hInstance = nullptr;
void* CCDP::hAppIcon = nullptr;
void* CCDP::hErrorIcon = nullptr;
KString CCDP::Title;
KString CCDP::HelpURL;

namespace {

// A language text of the program, or the English one when the program
// gave the engine none.
KString Text(int id, const TCHAR* english) {
  KString text = CReserveSettingStorage::Get(id);
  return text.IsEmpty() ? KString(english) : text;
}

int64_t Now(int64_t now) { return now ? now : static_cast<int64_t>(time(nullptr)); }

KString TimeText(int64_t when) {
  KString text;
  KDateUtil::TimeToString(when, text);
  return text;
}

struct CSetDeleter {
  void operator()(CDirInfo* set) const { CDirInfoDatabase::Delete(set); }
};
using SetPtr = std::unique_ptr<CDirInfo, CSetDeleter>;

// The caller owns the set, which stays in use after the local database object is gone. Null means
// no configuration, an empty set name or no set of that name.
SetPtr FindSet(const CFileMonitoringBackupAPI::CBackupConfiguration* configuration) {
  if (!configuration) return nullptr;
  CDirInfoDatabase db(0);
  return SetPtr(configuration->GetBackupSet(db));
}

}  // namespace

int CCDP::CController::ProcessMessage(int type, void* data) {
  CFileMonitoringBackupAPI::IMessageController* controller =
      m_Owner.m_pConfiguration ? m_Owner.m_pConfiguration->GetMessageController() : nullptr;
  // The worker's backup calls this, so it runs on the worker thread. Without an owner's controller
  // the default answer lets the backup go on with nobody to ask.
  if (!controller) return CProcessObject::DefaultAnswer(type, data);
  return controller->ProcessMessage(CProcessObject::GetProcessInfo(this), type, data);
}

CCDP::CCDP() = default;

CCDP::~CCDP() {
  // The worker reports to this object: it must be gone first.
  if (m_Worker.joinable()) {
    // Interrupt only asks; the join does the waiting, and destroying a joinable std::thread would
    // end the program. StopBackup does not fit here, because the derived window part is already
    // destroyed and its WaitUI can no longer be reached.
    if (CProcessObject::CLinkInfo* link = CProcessObject::GetProcessInfo(&m_Controller)) link->Interrupt();
    m_Worker.join();
  }
}

CFileMonitoringBackupAPI::CBackupConfiguration* CCDP::Configuration() const {
  return m_pConfiguration ? m_pConfiguration->GetConfiguration() : nullptr;
}

void CCDP::AddSet(ISetConiguration* configuration) {
  // Only the pointer is kept, so the configuration must outlive this object: a worker still
  // running in the destructor asks it for the message controller.
  m_pConfiguration = configuration;
  // The tool's file, when there is one, says which set is watched and how.
  if (CFileMonitoringBackupAPI::CBackupConfiguration* stored = Configuration())
    stored->Load(CCDPToolAPI::GetIniFileName());
}

void CCDP::Log(int mode, const TCHAR* text) {
  // Null counts as empty. An empty line adds nothing to the file, but its mode still reaches
  // ChangeLogUI.
  const KString line = KString(text ? text : _T(""));
  if (!line.IsEmpty()) {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "[%d.%m.%y %H:%M:%S] ", &local);
    std::ofstream out(Utf16ToUtf8(static_cast<const TCHAR*>(CCDPToolAPI::GetLogFileName())), std::ios::app);
    out << stamp << Utf16ToUtf8(static_cast<const TCHAR*>(line)) << '\n';
  }
  ChangeLogUI(mode, line);
}

void CCDP::ChangeLogUI(int mode, const TCHAR* text) {
  // What the set's line says already (no set to protect) is not said again
  // below it.
  if (mode != LOG_TITLE && text && *text && m_strSetText != text) m_strBackupText = text;
}

void CCDP::WaitUI(const std::function<bool()>& done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

BOOL CCDP::StartBackup() {
  m_Monitor.Stop();
  m_bMonitoring = FALSE;
  // Noted before anything can fail, so that a failed start is not repeated, and logged again, on
  // every tick; TimerAction retries once the configuration time changes.
  m_tConfiguration = m_pConfiguration ? m_pConfiguration->GetConfigurationTime() : 0;
  SetPtr set = FindSet(Configuration());
  if (!set) {
    // Must be set before Log, because ChangeLogUI compares the logged line with it to avoid
    // showing the same text twice.
    m_strSetText = Text(IDS_CDP_NO_SET, _T("No backup set is protected: choose Settings to define one."));
    UpdateTexts();
    Log(LOG_ERROR, m_strSetText);
    return FALSE;
  }
  m_strSetText.Format(Text(IDS_CDP_PROTECTED_SET, _T("Protected set: %s")), static_cast<const TCHAR*>(set->GetDisplayDescription()));
  if (!m_Monitor.Start(*set)) {
    KString text;
    text.Format(Text(IDS_CDP_NOT_WATCHED, _T("The folders of the set %s cannot be watched.")),
                static_cast<const TCHAR*>(set->GetDisplayDescription()));
    UpdateTexts();
    Log(LOG_ERROR, text);
    return FALSE;
  }
  m_bMonitoring = TRUE;
  m_tNextBackup = Now(0) + Configuration()->m_nInterval;
  UpdateTexts();
  KString text;
  text.Format(Text(IDS_CDP_STARTED, _T("Continuous protection of %s started.")),
              static_cast<const TCHAR*>(set->GetDisplayDescription()));
  Log(LOG_INFO, text);
  return TRUE;
}

void CCDP::WaitForBackup() {
  if (!m_Worker.joinable()) return;
  // Polling the flag through WaitUI, rather than joining at once, leaves this thread free to serve
  // a question the worker is waiting on.
  WaitUI([this] { return m_bWorkerDone.load(); });
  FinishWorker();
}

void CCDP::StopBackup() {
  if (m_Worker.joinable()) {
    if (CProcessObject::CLinkInfo* link = CProcessObject::GetProcessInfo(&m_Controller)) link->Interrupt();
    // Comes before m_Monitor.Stop because a failed backup hands its paths back to the monitor.
    // Stop then drops them, and the whole comparison ordered by the next Start finds those files
    // again.
    WaitForBackup();
  }
  if (m_bMonitoring) Log(LOG_INFO, Text(IDS_CDP_STOPPED, _T("Continuous protection stopped.")));
  m_Monitor.Stop();
  m_bMonitoring = FALSE;
}

void CCDP::Pause() {
  if (m_bPaused) return;
  StopBackup();
  // From here UpdateTexts leaves m_strWatchText alone, so the paused text stays until Resume.
  m_bPaused = TRUE;
  m_strWatchText = Text(IDS_CDP_PAUSED, _T("Continuous protection is paused: changes are not backed up."));
  Log(LOG_INFO, m_strWatchText);
}

void CCDP::Resume() {
  if (!m_bPaused) return;
  m_bPaused = FALSE;
  StartBackup();
}

void CCDP::StartWorker(int64_t now) {
  // Looked up before TakeChanges empties the monitor: if the set is gone, the collected changes
  // stay where they are.
  SetPtr set = FindSet(Configuration());
  if (!set) return;
  m_Monitor.TakeChanges(m_WorkerPaths, m_bWorkerCompareAll);
  m_tLastBackup = now;
  // Left true from the previous backup, this would make the next tick join a worker that is still
  // busy and block the window.
  m_bWorkerDone = false;
  Log(LOG_BACKUP_STARTED, Text(IDS_CDP_BACKING_UP, _T("Backing up the changed files...")));
  // The set passes as a raw pointer into the thread, where `worked` owns and deletes it. The
  // result is stored before the done flag, so whoever sees the flag finds the result ready.
  m_Worker = std::thread([this, owned = set.release()]() mutable {
    SetPtr worked(owned);
    m_nWorkerResult = CFileMonitoringBackupAPI::BackupChanges(*worked, m_WorkerPaths, m_bWorkerCompareAll, &m_Controller);
    m_bWorkerDone = true;
  });
}

void CCDP::FinishWorker() {
  if (!m_Worker.joinable()) return;
  // Needed even after the done flag, since the thread still has its set to delete. Only after the
  // join may this thread touch m_WorkerPaths again.
  m_Worker.join();
  m_nLastResult = m_nWorkerResult.load();
  const KString when = TimeText(m_tLastBackup);
  KString text;
  switch (m_nLastResult) {
    case CBackupExecutor::RESULT_OK:
      text.Format(Text(IDS_CDP_BACKUP_DONE, _T("Last backup: %s, done.")), static_cast<const TCHAR*>(when));
      break;
    case CBackupExecutor::RESULT_WARNINGS:
      text.Format(Text(IDS_CDP_BACKUP_WARNINGS, _T("Last backup: %s, done with warnings (see the log).")), static_cast<const TCHAR*>(when));
      break;
    default:
      // Nothing of it counts: its files wait for the next backup.
      m_Monitor.ReturnChanges(m_WorkerPaths, m_bWorkerCompareAll);
      text.Format(Text(IDS_CDP_BACKUP_FAILED, _T("Last backup: %s, not done; its files are backed up next time.")),
                  static_cast<const TCHAR*>(when));
  }
  m_WorkerPaths.RemoveAll();
  Log(LOG_BACKUP_ENDED, text);
}

void CCDP::TimerAction(int64_t now) {
  now = Now(now);
  // Done first, so that a finished worker no longer holds up a restart or a new backup in this
  // same tick. A configuration change during a backup is not lost: the times keep differing until
  // StartBackup runs.
  if (m_Worker.joinable() && m_bWorkerDone) FinishWorker();
  // A changed configuration may name another set, or its folders changed.
  if (!m_bPaused && m_pConfiguration && m_pConfiguration->GetConfigurationTime() != m_tConfiguration &&
      !m_Worker.joinable())
    StartBackup();
  if (m_bMonitoring) {
    m_Monitor.Poll();
    if (!m_Worker.joinable() && now >= m_tNextBackup) {
      if (m_Monitor.HasChanges()) StartWorker(now);
      // Moves on even when nothing had changed. With an interval of 60, a tick at 1000 sets 1060;
      // if that backup runs until 1100, the tick that finishes it can start the next one at once.
      m_tNextBackup = now + Configuration()->m_nInterval;
    }
  }
  UpdateTexts();
}

void CCDP::ChangeSettings(HWND) {
  if (!m_pConfiguration || !m_pConfiguration->EditConfiguration()) return;
  // A failed save is only logged; the edited settings still apply to this run.
  if (!Configuration()->Save(CCDPToolAPI::GetIniFileName()))
    Log(LOG_ERROR, Text(IDS_CDP_SETTINGS_NOT_SAVED, _T("The settings of continuous protection cannot be saved.")));
  // While a worker runs, the restart is left to TimerAction, which notices the new configuration
  // time; while paused, it is left to Resume.
  if (!m_Worker.joinable() && !m_bPaused) StartBackup();
  UpdateSetButtons();
}

void CCDP::UpdateTexts() {
  if (m_bPaused) return;
  if (!m_bMonitoring) {
    m_strWatchText.Empty();
    return;
  }
  if (!m_Monitor.IsComplete())
    m_strWatchText = Text(IDS_CDP_WATCH_INCOMPLETE, _T("Some folders cannot be watched: every backup compares the whole set."));
  else
    m_strWatchText.Format(Text(IDS_CDP_WATCHING, _T("Folders watched: %d. Changes waiting for the next backup: %d.")),
                          m_Monitor.GetWatchCount(), m_Monitor.GetChangeCount());
}

int CCDP::Backup(int hidden) {
  if (!CreateUI(hidden)) return 0;
  StartTimerUI();
  RunUI();
  // The timer goes first so that no tick starts another backup, and the window goes last because
  // StopBackup may need it while waiting for the worker.
  StopTimerUI();
  StopBackup();
  DestroyUI();
  return 1;
}
