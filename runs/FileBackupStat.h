#pragma once
// CFileBackupStat: the live statistics of a running engine process: files
// and bytes announced and handled, elapsed and remaining time, per-mille
// progress, status and current-object lines. The engine's worker thread
// feeds it (ProcessMessage); the owning window's timer paints it (Update),
// at most once per wall-clock second, through IStatWindow.
//
// The four counters are 64-bit atomics written and read without a lock: a
// paint may show counters from the middle of an update, but never a torn
// value, and the engine's hot messages (2, 3, 4, 35) cost a few atomic
// additions.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/ui/Wnd.h"
#include "util/KString.h"

class CFileBackupStat {
 public:
  // What the statistics need of a window. Slot order is fixed: the
  // continuous-protection window implements it as well.
  class IStatWindow {
   public:
    virtual BOOL CanShowStatistics() = 0;
    virtual CWnd* GetControl(int id) = 0;
    virtual void SetStatusText(const TCHAR* text) = 0;
    virtual void SetObjectText(const TCHAR* text) = 0;
    // A per-mille position, or, with `hide` nonzero, no progress at all.
    virtual void SetProgress(int perMille, BOOL hide) = 0;

   protected:
    ~IStatWindow() = default;
  };

  // The clock the statistics read: C time in whole seconds.
  using Clock = int64_t (*)();

  CFileBackupStat();
  CFileBackupStat(const CFileBackupStat&) = delete;
  CFileBackupStat& operator=(const CFileBackupStat&) = delete;

  // Attaches the window (may be null) and zeroes the counters and times.
  void Reset(IStatWindow* window);
  // Start time := now, then a first paint.
  void Start();
  // Empties the counters, times, status and object lines and hides the
  // progress.
  void ClearWindow();
  // Consumes the statistics' message types (TRUE); FALSE for any other type,
  // which the caller handles.
  BOOL ProcessMessage(int type, void* data);
  // Paints the counters and times, at most once per wall-clock second, and
  // the name of the file the run is at, when it changed.
  void Update(BOOL force);
  // A new step starts: the file last named belongs to the step before.
  void ForgetFileName();
  // The process has ended: the clock stops now, a last paint shows the
  // final counters and the time the process took, without an estimate of
  // what remains; later Updates leave them as they are.
  void Stop();
  BOOL IsStopped() const { return m_nStopTime.load() != 0; }
  // The seconds since Start at `now`, on the wall clock: the time the run
  // waited for the user (a question, the question whether to stop it) is
  // time of the run like any other.
  int64_t GetElapsedTime(int64_t now) const;

  // Tests run the statistics on a clock of their own.
  void SetClock(Clock clock) { m_pfnNow = clock ? clock : &SystemNow; }
  static int64_t SystemNow();

  uint64_t GetTotalFiles() const { return m_nTotalFiles.load(std::memory_order_relaxed); }
  uint64_t GetProcessedFiles() const { return m_nProcessedFiles.load(std::memory_order_relaxed); }
  uint64_t GetTotalBytes() const { return m_nTotalBytes.load(std::memory_order_relaxed); }
  uint64_t GetProcessedBytes() const { return m_nProcessedBytes.load(std::memory_order_relaxed); }
  int64_t GetStartTime() const { return m_nStartTime.load(std::memory_order_relaxed); }
  int64_t GetFirstByteTime() const { return m_nFirstByteTime.load(std::memory_order_relaxed); }
  // When Stop was called; before that, now on the statistics' clock.
  int64_t GetStopTime() const { return IsStopped() ? m_nStopTime.load() : m_pfnNow(); }

  // The remaining seconds the counters give at `now`: the bytes announced
  // over the bytes done, times the time since the phase's first byte, less
  // that time, in whole seconds (truncated); -1 when none can be told (no
  // byte counted yet, no time passed, a negative estimate).
  int64_t GetRemainingTime(int64_t now) const;

  // A step whose bytes the engine does not count (a backup written to a
  // disc after every file was compressed, of which only the drive tells
  // how far it is): `done` of its `total` bytes, from any thread. While the
  // counters stand still from its first report on, the remaining time is
  // the step's at its pace since then; once the engine counts bytes again
  // the counters tell it. ForgetStep (and Reset) ends the step.
  void MeasureStep(uint64_t done, uint64_t total);
  void ForgetStep();

 private:
  void SetControlText(int id, const TCHAR* text);
  // Adds processed bytes; the first bytes of a phase start its byte clock.
  void AddProcessedBytes(int64_t count);

  std::atomic<IStatWindow*> m_pWindow{nullptr};
  std::atomic<uint64_t> m_nTotalFiles{0};
  std::atomic<uint64_t> m_nProcessedFiles{0};
  std::atomic<uint64_t> m_nTotalBytes{0};
  std::atomic<uint64_t> m_nProcessedBytes{0};
  std::atomic<int64_t> m_nStartTime{0};
  std::atomic<int64_t> m_nLastPaintTime{0};
  std::atomic<int64_t> m_nFirstByteTime{0};
  std::atomic<int64_t> m_nStopTime{0};
  // The step measured on its own; its total 0 while there is none. The
  // processed bytes as it began tell whether the engine counted any since.
  std::atomic<uint64_t> m_nStepDone{0}, m_nStepTotal{0}, m_nStepBytes{0};
  std::atomic<int64_t> m_nStepStart{0};
  // The file the engine named last (PM_FILE_NAME, one per file): kept here
  // and shown by the paints, so that a run of many small files does not
  // repaint the line for each.
  std::mutex m_NameLock;
  KString m_strFileName;
  bool m_bFileNameChanged = false;
  Clock m_pfnNow;
};
