#pragma once
// CIntBackupDlg: the window in which one engine process runs while the user
// watches it: a full or regular backup, a restore, a test of the set's
// archive, the list of what a backup would take, and the deletion or
// download of chosen files on a storage.
//
// The window starts one worker thread that runs the engine with the window
// as its controller. The engine's progress messages feed the statistics
// (CFileBackupStat, painted on the window's timer); its questions go on to
// AnswerProcessMessage. The set's process lock is held from before the
// engine call until the engine returns, so the set counts as running for the
// whole run. Cancel asks the engine to stop and the window waits for the
// worker; a thread is never killed. When the worker has ended the window
// tells the main window (END_PROCESS_MESSAGE, with the process type and the
// set) and closes: a modal one ends
// its DoModal, a modeless one deletes itself. The moment the engine
// returns, before any result box of the worker, the run is over as far as
// the window shows it: the clock and the counters stop at their final
// figures, the status line and caption say how the run ended, and Cancel
// reads Close.
//
// The notification-area icon (shown while the main window is hidden) is the
// window's: put up before the worker starts and taken down as the window
// sees the worker's end, so that the worker's first and last steps wait for
// no round trip to the GUI thread.
//
// Threads: the window, its timer, Cancel and the priority slider are the GUI
// thread's; ProcessMessage and the worker's dialogs run on the worker, which
// reaches the window's controls through the GUI thread. Texts and progress
// that the worker sets are handed over through a small pending record and
// applied on the GUI thread, the latest value winning, so that a flood of
// progress messages costs the engine no round trip each.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/base/ProcessObject.h"
#include "gui/WindowRoads.h"
#include "platform/ui/AnimateCtrl.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/SliderCtrl.h"
#include "resources/runs.h"
#include "runs/FileBackupStat.h"

class CDirInfo;
class CFilesToBackupArray;
class CRestoreInfo;

// The process types (PROCESS_FULL ...) are those of CRunProcessTypes.
class CIntBackupDlg : public CDialog,
                      public IProcessMessageController,
                      public CFileBackupStat::IStatWindow,
                      public CRunProcessTypes {
 public:
  static constexpr UINT_PTR RUN_TIMER = 325;
  static constexpr UINT RUN_TIMER_MS = 500;
  static constexpr UINT TRAY_ICON_ID = 99;
  static constexpr UINT WM_TRAY_NOTIFY = 0x491;
  // Posted by the worker as it ends.
  static constexpr UINT WM_WORKER_ENDED = WM_APP + 0x92;

  class IGetProcessWorkMode {
   public:
    virtual ~IGetProcessWorkMode() = default;
    virtual int GetWorkMode() = 0;
  };
  class CFixedGetProcessWorkMode : public IGetProcessWorkMode {
   public:
    explicit CFixedGetProcessWorkMode(int type) : m_nType(type) {}
    int GetWorkMode() override { return m_nType; }

   private:
    int m_nType;
  };

  // The worker's only argument.
  struct CProcessParams {
    CDirInfo* pSet = nullptr;         // for a restore, the process of the CRestoreInfo
    CIntBackupDlg* pWindow = nullptr;  // set just before the worker starts
    void* pData = nullptr;            // type 2: the CRestoreInfo; 8, 9: one holding the download folder
    CFilesToBackupArray* pFiles = nullptr;  // 6: filled; 8, 9: read
    IGetProcessWorkMode* pWorkMode = nullptr;  // owned by the window
  };

  // The notification-area icon of a run.
  class CTrayIcon {
   public:
    CTrayIcon(HWND window, UINT id, const TCHAR* tip, UINT callbackMessage);
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;
    ~CTrayIcon() { Remove(); }
    BOOL Add();
    BOOL Remove();
    // Another picture for the icon, shown now when it is shown.
    BOOL SetIcon(HICON icon);
    BOOL IsShown() const { return m_bShown; }

   private:
    NOTIFYICONDATAW m_Data{};
    BOOL m_bShown = FALSE;
  };

  // `data` and `files` stay the caller's (see CProcessParams).
  CIntBackupDlg(CDirInfo* set, int type, int modal, void* data = nullptr, CFilesToBackupArray* files = nullptr);
  ~CIntBackupDlg() override;

  // 172 for zip-copy storages and every type but the backups; else 801 when
  // the branding names a status page, else 792.
  static UINT GetTemplateIdFor(CDirInfo* set, int type);
  UINT GetTemplateId() const { return GetTemplateIdFor(m_Params.pSet, m_nType); }
  BOOL IsCompactLayout() const { return m_nIDTemplate != IDD_INT_BACKUP_DLG && m_nIDTemplate != IDD_INT_BACKUP_ADVISER; }
  int GetProcessType() const { return m_nType; }

  LPCTSTR GetLangBlock() const override { return _T("IntBackupDlg"); }
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override;
  void PostNcDestroy() override;

  // IProcessMessageController, on the worker thread.
  int ProcessMessage(int type, void* data) override;

  // CFileBackupStat::IStatWindow.
  BOOL CanShowStatistics() override;
  CWnd* GetControl(int id) override;
  void SetStatusText(const TCHAR* text) override;
  void SetObjectText(const TCHAR* text) override;
  void SetProgress(int perMille, BOOL hide) override;

  void StartProcess();
  // The engine returned with this log result (LOG_RESULT_*): the window
  // shows the run as ended (GUI thread).
  void ShowRunEnded(int result);
  // The processed files, their size, the warnings and the time, in the
  // frame that held the current file (GUI thread).
  void ShowRunSummary();
  // The summary and the bar one under the other inside the frame's lines,
  // below its title (GUI thread).
  void LayOutSummaryFrame();
  // After the end: the band of the animation would stand empty, so it goes
  // and what lay below it moves up; the window shrinks by as much.
  void CloseAnimationBand();
  void ShowElapsedAlone();
  BOOL IsRunEnded() const { return m_bRunEnded.load(); }
  void PlayAnimation(LPCTSTR name);
  void ShowProgressControls(BOOL show);
  // How much of the backup the drive has written (the worker's thread).
  void ShowDiscProgress(const CProgressPair& written);
  void SetCancelButton(BOOL cancel);

  static DWORD WINAPI RunProcessThread(LPVOID params);
  // A run window is open (from its first paint to its destruction): panes
  // keep their questions until it has closed (GUI thread).
  static BOOL IsAnyRunWindowOpen() { return s_nOpenWindows.load() > 0; }

  // The backup layouts' bar in per mille: the bytes done over the bytes to
  // do, full once done reaches total; -1 while nothing is to do.
  static int GetByteProgress(uint64_t done, uint64_t total);

  BOOL IsWorkerRunning() const;
  // The worker waits for the stop question to be answered.
  BOOL IsHeldByStopQuestion() const { return m_nHeldWorkers.load() > 0; }
  // The worker's result once it has ended; -1 before.
  int GetWorkerResult() const;
  CFileBackupStat& GetStatistics() { return m_Stat; }
  // The slider's positions 1..5 as scheduling priorities: the offset added
  // to the nice value the worker started with. Position 4 is the highest,
  // 5 one step lower.
  static int GetNiceOffsetForPosition(int position);
  // Applies position `position` to the worker; FALSE when the system
  // refused it (a raise without the right to).
  BOOL ApplyPriority(int position);

 protected:
  // The engine's work for the process type, on the worker thread, with the
  // set's lock taken here for the whole engine call.
  virtual int RunEngineProcess(CProcessParams& params);

  void OnTimer(UINT_PTR id);
  // The priority slider moved (by mouse or keys): its position goes to the
  // worker once the layer reports it.
  LRESULT OnSliderScroll(WPARAM wParam, LPARAM lParam);
  LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
  LRESULT OnApplyPending(WPARAM wParam, LPARAM lParam);
  // The worker's last word: the run ends now, not at the timer's next poll.
  LRESULT OnWorkerEnded(WPARAM wParam, LPARAM lParam);
  // The window goes while its worker runs (its owner went, the program
  // ends): the engine is asked to stop and the worker ends while this
  // thread serves its calls.
  void OnDestroy();

 private:
  // What the worker set last and the GUI thread has not shown yet.
  struct CPending {
    bool hasStatus = false, hasObject = false, hasProgress = false;
    CString status, object;
    int perMille = 0;
    BOOL hide = FALSE;
  };
  void PostPending();
  void ApplyPending();
  void ApplyProgress(int perMille, BOOL hide);
  // The backup layouts' bar from the byte counters (GUI thread).
  void UpdateByteProgress();
  void OnStatusText(int textNumber);
  void DDX_Control_Attach();
  void LayoutCompact();
  void CreateAdviserAreas();
  // The end of a run: the engine's results shown as the process type asks.
  void ShowLogErrors(CDirInfo* set, int64_t start);
  int RunTest(CDirInfo* set);
  void WritePendingPriorityNote(CDirInfo* set, BOOL ownSection);
  // From the worker, as soon as the engine call returned.
  void EngineReturned(CDirInfo* set);
  // The worker's side of the stop question: returns once no question is
  // open (at once on the GUI thread).
  void WaitWhileStopQuestionOpen();
  // The same with m_QuestionLock held.
  void WaitForStopAnswer(std::unique_lock<std::mutex>& lock);
  // The engine is about to keep what the run made (PM_KEEP_RUN): 0 when
  // the user stopped the run, else 1, and from then on Cancel asks nothing.
  int AnswerKeepRun();
  // Opens the stop question for the worker; false when nothing is left to
  // stop (the run keeps what it made, or the engine returned).
  bool OpenStopQuestion();
  // Asks the engine to stop, or, before it started, the worker.
  void StopRun();
  void SetStopQuestionOpen(bool open);

  CProcessParams m_Params;
  int m_nType;
  int m_bModal;
  CProgressCtrl m_Progress;
  CSliderCtrl m_Priority;
  CAnimateCtrl m_Animation;
  HANDLE m_hWorker = nullptr;
  std::unique_ptr<CTrayIcon> m_pTray;  // GUI thread
  CFileBackupStat m_Stat;

  std::mutex m_PendingLock;
  CPending m_Pending;
  std::atomic<bool> m_bPendingPosted{false};

  int m_nBaseNice = 0;
  int m_nAppliedPosition = 3;
  std::mutex m_NoteLock;
  KString m_strPriorityNote;  // for the set's log, written by the worker
  std::atomic<bool> m_bNotePending{false};
  BOOL m_bEnded = FALSE;
  // The question whether to stop the run is open; the worker ended
  // meanwhile and the window waits for the answer to close.
  BOOL m_bAskingToStop = FALSE;
  BOOL m_bClosePending = FALSE;
  std::mutex m_QuestionLock;
  std::condition_variable m_QuestionAnswered;
  bool m_bQuestionOpen = false;  // under m_QuestionLock
  // Under m_QuestionLock: the run keeps what it made, or the engine
  // returned; a stop would change nothing, and Cancel asks no question.
  bool m_bNothingToStop = false;
  std::atomic<bool> m_bQuestionOpenFlag{false};  // m_bQuestionOpen, read without the lock
  std::atomic<int> m_nHeldWorkers{0};
  // The engine returned: the window shows the run's end and takes no more
  // texts or progress from the worker.
  std::atomic<bool> m_bRunEnded{false};
  // The backup is being written to a disc: the bar and the status line
  // follow the drive's count of what it wrote (ShowDiscProgress), not the
  // byte counters, which are all done by then.
  std::atomic<bool> m_bWritingDisc{false};
  KString m_strDiscDevice;  // the recorder, as the object line names it
  BOOL m_bCounted = FALSE;  // in s_nOpenWindows
  static std::atomic<int> s_nOpenWindows;
};
