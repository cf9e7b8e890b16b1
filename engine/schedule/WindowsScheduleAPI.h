#pragma once
// CWindowsScheduleAPI: scheduled tasks as entries of a user's cron table
// (CCronTable tells the layout and the marker of our entries).
//
// A task's command runs ovtaskrun from the program folder, which starts the
// task's program, records its exit status and first error lines for
// GetLogErrors, and removes a one-run task from the table when it has run:
//   [OVINDO_HOME='<home>'] '<folder>/ovtaskrun' [--once <time>] '<task>'
//       '<program>' '<argument>' ...
// Every part is quoted for the shell and escaped for cron. OVINDO_HOME is
// passed on when the creating program had it, so that the run uses the
// same data folder; never into another account's table, whose tasks run
// with that account's own data folder.
#include <string>
#include <vector>

#include "engine/schedule/Crontab.h"
#include "engine/schedule/WindowsScheduleAuth.h"
#include "engine/schedule/WindowsScheduleDirectAPI.h"

class CWindowsScheduleAPI : public CWindowsScheduleDirectAPI, public CWindowsScheduleAuth {
 public:
  // The name of the run helper in the program folder.
  static constexpr const char* RUNNER = "ovtaskrun";

  CWindowsScheduleAPI();
  CWindowsScheduleAPI(const CWindowsScheduleAPI&) = delete;
  CWindowsScheduleAPI& operator=(const CWindowsScheduleAPI&) = delete;
  ~CWindowsScheduleAPI() override;

  BOOL IsAvailable() override;
  DWORD GetStatus() override { return m_dwStatus; }
  BOOL DeleteTask(const TCHAR* taskName) override;
  BOOL RunTask(const TCHAR* taskName) override;
  // Types TASK_ONCE (a run at the start time, which must not have passed),
  // TASK_NETWORK_CLIENT (from system start on, "@reboot") and TASK_STARTUP
  // (when the user's desktop session starts: an autostart entry,
  // CAutostartTask, which the other operations take as a task too).
  BOOL CreateTask(const CTaskCreationInfo& info) override;
  BOOL Enumerate(EnumerateCallback callback, void* context) override;
  BOOL GetTaskInfo(const TCHAR* taskName, SYSTEMTIME& nextRun) override;
  BOOL GetTriggerInfo(const TCHAR* taskName, CScheduleTaskTriggerInfo& trigger) override;

  // Whether a cron daemon runs on this machine.
  static BOOL IsDaemonRunning();
  // Puts a fixed answer in IsDaemonRunning's place (nullptr: it looks at
  // the processes again). Whether cron runs is the machine's, and a test
  // that judges a text by it would otherwise race every other program that
  // starts or ends a process of that name.
  using DaemonCheck = BOOL (*)();
  static void SetDaemonCheck(DaemonCheck check);
  // The command an administrator starts cron with on this machine: where
  // systemd is the init system (it keeps `systemdFolder`), one that starts
  // it now and at each system start ("sudo systemctl enable --now cron");
  // elsewhere (a container, another init) systemctl cannot start anything,
  // and the init script does ("sudo service cron start").
  static KString GetCronStartCommand(const char* systemdFolder = "/run/systemd/system");
  // What went wrong in the last operation, for the user (empty after
  // success): for ERROR_SERVICE_NOT_ACTIVE that the scheduler does not run
  // and how to start it (GetCronStartCommand), else the system's text of
  // the status.
  KString GetStatusText() const { return GetStatusText(m_dwStatus); }
  static KString GetStatusText(DWORD status);
  // Stops or resumes all our tasks: their lines stay, commented out.
  BOOL SetTasksEnabled(bool enabled);
  // Some of our tasks are stopped.
  BOOL AreTasksStopped();

  // The folder of OVShell and ovtaskrun, ending with '/'; by default the
  // running program's.
  void SetProgramFolder(const TCHAR* folder);
  KString GetProgramFolder() const { return m_strProgramFolder; }

  // A task's line as it goes into the table: its command from the parts
  // above (once = the run time of a one-run task, 0 for others). FALSE when
  // a part (the task name, program, an argument, the home folder) cannot
  // stand on a cron line (CCronTable::IsOneLine): such a task is refused.
  BOOL MakeEntry(const std::string& task, const std::string& schedule, const std::string& program,
                 const std::vector<std::string>& arguments, int64_t once, CCronTable::Entry& entry) const;
  // The table of the account set by SetAuthInfo.
  CCrontab GetTable() const;
  // Runs `change` on the table under its lock; records the status.
  BOOL UpdateTable(const std::function<bool(CCronTable&)>& change);
  BOOL ReadTable(CCronTable& table);

 protected:
  BOOL Fail(DWORD status);
  BOOL Succeed();
  DWORD m_dwStatus = 0;
  KString m_strProgramFolder;
};
