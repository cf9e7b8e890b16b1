#pragma once
// CCDP: the continuous-protection monitor of the tool. It watches the set
// its owner's configuration names (CFileMonitoringBackupAPI), and on every
// tick of its timer (TimerAction, about once a second, on the tool's GUI
// thread) takes in the change notices and, once the interval has passed
// since the last backup and something changed, backs the changes up on a
// worker thread. A backup that fails gives its files back, so the next one
// tries them again.
//
// The window side is its owner's: Backup runs the tool (the window made by
// CreateUI, the timer, the window's message loop) and the owner's
// ChangeLogUI hears of each log line, with mode LOG_BACKUP_STARTED and
// LOG_BACKUP_ENDED around every backup. Everything but the worker runs on
// the thread that calls Backup; the worker reaches the owner only through
// the configuration's message controller.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "engine/cdp/FileMonitoringBackupAPI.h"
#include "engine/base/ProcessObject.h"

// The window layer's window handle, which the engine only passes on.
struct HWND__;
typedef HWND__* HWND;

class CCDP {
 public:
  // The language texts of the tool's state lines and log entries.
  enum ETextNumber {
    IDS_CDP_PROTECTED_SET = 42620,
    IDS_CDP_NO_SET = 42621,
    IDS_CDP_NOT_WATCHED = 42624,
    IDS_CDP_STARTED = 42625,
    IDS_CDP_STOPPED = 42626,
    IDS_CDP_BACKING_UP = 42627,
    IDS_CDP_BACKUP_DONE = 42628,
    IDS_CDP_BACKUP_WARNINGS = 42629,
    IDS_CDP_BACKUP_FAILED = 42630,
    IDS_CDP_SETTINGS_NOT_SAVED = 42631,
    IDS_CDP_WATCH_INCOMPLETE = 42632,
    IDS_CDP_WATCHING = 42633,
    IDS_CDP_PAUSED = 42635,
  };

  // Set by the program before the tool starts: its instance, icons (the
  // window layer's HICON values), the tool's title and its help page.
  static HINSTANCE hInstance;
  static void* hAppIcon;
  static void* hErrorIcon;
  static KString Title;
  static KString HelpURL;
  // The timer the window runs for TimerAction, and the message its
  // notification-area icon sends (a private window message).
  enum { TIMER_ID = 7160, TIMER_ELAPSE = 1000 };
  static constexpr UINT MM_TRAY_DCLICK = 0x8000 + 0x160;

  // Modes of Log and ChangeLogUI.
  enum { LOG_TITLE = 1, LOG_INFO = 2, LOG_BACKUP_STARTED = 3, LOG_ERROR = 4, LOG_BACKUP_ENDED = 5 };

  // The monitored set's configuration, as the tool's window keeps it.
  class ISetConiguration {
   public:
    virtual CFileMonitoringBackupAPI::CBackupConfiguration* GetConfiguration() = 0;
    // Lets the user define the set: 1 finished, 0 cancelled.
    virtual int EditConfiguration() = 0;
    // Changes whenever the configuration did.
    virtual int64_t GetConfigurationTime() = 0;
    virtual CFileMonitoringBackupAPI::IMessageController* GetMessageController() = 0;

   protected:
    ~ISetConiguration() = default;
  };

  CCDP();
  CCDP(const CCDP&) = delete;
  CCDP& operator=(const CCDP&) = delete;
  virtual ~CCDP();

  // Appends the line to the tool's log file and tells the window.
  virtual void Log(int mode, const TCHAR* text);
  // Registers the configuration and fills it from the tool's file.
  void AddSet(ISetConiguration* configuration);

  // Starts watching the configured set. FALSE (and a log line) when there
  // is no such set or none of its folders can be watched.
  BOOL StartBackup();
  // Stops watching; a backup under way is asked to stop and waited for.
  void StopBackup();
  // Pausing stops watching until Resume, which watches again (and compares
  // the whole set at the next backup, for what changed meanwhile).
  void Pause();
  void Resume();
  BOOL IsPaused() const { return m_bPaused; }
  // The next tick backs up what changed, without waiting for the interval.
  void RequestBackup() { m_tNextBackup = 0; }
  BOOL IsMonitoring() const { return m_bMonitoring; }
  BOOL IsBackupRunning() const { return m_Worker.joinable(); }
  // Waits until a backup under way has ended, and reports its end.
  void WaitForBackup();
  // The tick: `now` is the C time (0 = the clock).
  virtual void TimerAction(int64_t now = 0);
  // Lets the user change the configuration, saves it into the tool's
  // configuration file and watches the set it names from then on.
  virtual void ChangeSettings(HWND owner);

  // Runs the tool until its window's loop ends. 0 when no window was made.
  int Backup(int hidden);

  // What the window shows: the set, the watching, and the last backup.
  const KString& GetSetText() const { return m_strSetText; }
  const KString& GetWatchText() const { return m_strWatchText; }
  const KString& GetBackupText() const { return m_strBackupText; }
  int64_t GetNextBackupTime() const { return m_tNextBackup; }
  int GetLastResult() const { return m_nLastResult; }

 protected:
  // The window, made hidden or shown; null when it cannot be made.
  virtual HWND CreateUI(int hidden) = 0;
  virtual void DestroyUI() = 0;
  virtual void StartTimerUI() = 0;
  virtual void StopTimerUI() = 0;
  // The window's message loop, until it is told to quit.
  virtual void RunUI() = 0;
  // Waits for `done` while the window stays alive (a backup's question
  // may be waiting for the window's thread).
  virtual void WaitUI(const std::function<bool()>& done);
  virtual void ChangeLogUI(int mode, const TCHAR* text);
  virtual void UpdateSetButtons() {}

  ISetConiguration* m_pConfiguration = nullptr;

 private:
  class CController : public IProcessMessageController {
   public:
    explicit CController(CCDP& owner) : m_Owner(owner) {}
    int ProcessMessage(int type, void* data) override;

   private:
    CCDP& m_Owner;
  };

  void StartWorker(int64_t now);
  void FinishWorker();
  void UpdateTexts();
  CFileMonitoringBackupAPI::CBackupConfiguration* Configuration() const;

  CFileMonitoringBackupAPI m_Monitor;
  CController m_Controller{*this};
  BOOL m_bMonitoring = FALSE;
  BOOL m_bPaused = FALSE;
  int64_t m_tConfiguration = 0;  // the configuration time being watched
  int64_t m_tNextBackup = 0;
  int64_t m_tLastBackup = 0;
  int m_nLastResult = -1;  // CBackupExecutor's result; -1 before the first
  KStringArray m_WorkerPaths;
  BOOL m_bWorkerCompareAll = FALSE;
  std::thread m_Worker;
  std::atomic<bool> m_bWorkerDone{false};
  std::atomic<int> m_nWorkerResult{0};
  KString m_strSetText, m_strWatchText, m_strBackupText;
};
