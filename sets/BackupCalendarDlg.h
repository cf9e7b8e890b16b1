#pragma once
// CBackupCalendarDlg: a month of scheduled runs of all sets, day by day.
// Mode 0 is the calendar itself: OK rebuilds the grid for the month of the
// selected day. Mode 1 picks the day, time and kind of a new single run:
// after OK the caller reads GetSelectedTime and GetRunType.
//
// A set's recurring runs are shown on the days its task (or its group's
// task) runs, at the times it runs; a single run ("<set> - <time>") on its
// own day only.
#include <cstdint>

#include "platform/ui/Dialog.h"
#include "platform/ui/ToolTipCtrl.h"
#include "resources/sets.h"
#include "sets/CalendarList.h"

class CCronTable;
class CDirInfoScheduleManagerAPI;

class CBackupCalendarDlg : public CDialog {
 public:
  enum { IDD = IDD_BACKUP_CALENDAR };
  enum Mode { MODE_CALENDAR = 0, MODE_PICK_RUN = 1 };
  // The window number of the grid.
  static constexpr UINT kGridId = 100;
  // The years the year list offers after the current one.
  static constexpr int kFollowingYears = 20;

  // Where the calendar takes "now" from, in seconds since 1970: the day it
  // opens on and the moment before which a picked run has passed. Tests
  // set it by hand; null is the system clock.
  using Clock = int64_t (*)();
  static void SetClock(Clock clock);

  CBackupCalendarDlg(CWnd* parent, int mode);
  ~CBackupCalendarDlg() override;

  LPCTSTR GetLangBlock() const override { return _T("BackupCalendarDlg"); }
  CToolTipCtrl* GetLangToolTip() override { return &m_ToolTip; }

  // The chosen day and time (local), seconds 0, as seconds since 1970.
  int64_t GetSelectedTime() const;
  const SYSTEMTIME& GetSelectedSystemTime() const { return m_Time; }
  // The chosen run kind: 0 regular, 1 full, 2 automatic (the scheduler's
  // run types).
  int GetRunType() const { return m_nRunType; }
  int GetMode() const { return m_nMode; }
  // Rebuilds the grid when the window exists.
  void Refresh();

  CCalendarList& GetGrid() { return m_Grid; }
  // The tip the grid carries while it shows no recurring run; empty while
  // scheduling is active.
  const CString& GetSchedulerTip() const { return m_strSchedulerTip; }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  const MessageMap* GetMessageMap() const override;

 protected:
  // Whether scheduled runs happen at all (the cron daemon runs and our
  // tasks are not stopped); the sets' recurring runs are shown only then.
  virtual BOOL IsSchedulingActive();
  // Whether the cron daemon runs (scheduling may still be stopped by the
  // user while it does).
  virtual BOOL IsCronRunning();

 private:
  void RebuildGrid();
  // While scheduling is not active the grid shows no recurring run: its tip
  // says why (cron does not run, and the command that starts it, or the
  // runs are stopped); it has none otherwise.
  void ShowSchedulerTip(BOOL active);
  void FillCalendarFromSets(CDirInfoScheduleManagerAPI& scheduler, const CCronTable& table);
  void AddDatedTasks(CDirInfoScheduleManagerAPI& scheduler);
  void OnListChanged();
  void OnDatedOnlyClicked();
  void OnShowWindow(BOOL show, UINT status);
  void OnMove(int x, int y);
  void FillLists();

  int m_nMode;
  SYSTEMTIME m_Time{};
  int m_nRunType = 2;
  int m_nMonthIndex = 0;
  int m_nYearIndex = 0;
  int m_nHour = 17;
  int m_nMinute = 0;
  int m_bDatedOnly = 0;
  int m_nCurrentYear = 0;
  CCalendarList m_Grid;
  CToolTipCtrl m_ToolTip;
  CString m_strSchedulerTip;
};
