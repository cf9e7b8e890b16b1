#pragma once
// CWindowsScheduleDirectAPI: the scheduler's operations on tasks by name,
// as the programs call them (CWindowsScheduleAPI carries them out over cron).
#include "engine/schedule/ScheduleTaskTriggerInfo.h"
#include "platform/win32/WinTypes.h"
#include "util/KString.h"

class CWindowsScheduleDirectAPI {
 public:
  // What CreateTask makes.
  struct CTaskCreationInfo {
    enum {
      TASK_ONCE = 0,             // one run at m_StartTime (local time)
      TASK_STARTUP = 99,         // OVShell for the user when the session starts
      TASK_NETWORK_CLIENT = 100  // a program that runs from system start on
    };
    KString m_strTaskName;
    KString m_strProgram;    // full path
    KString m_strArguments;  // one command line, split by the Windows rules
    SYSTEMTIME m_StartTime{};
    int m_nTaskType = TASK_ONCE;
    DWORD m_dwFlags = 0;  // accepted; cron has nothing they would change
  };
  // Called once per task name; FALSE stops the enumeration. The API is the
  // enumerating object, so that a callback can delete the task it is given.
  typedef BOOL (*EnumerateCallback)(CWindowsScheduleDirectAPI* api, const TCHAR* taskName, void* context);

  virtual ~CWindowsScheduleDirectAPI() = default;
  virtual BOOL IsAvailable() = 0;
  // The error code of the last operation that failed (0 after success).
  virtual DWORD GetStatus() = 0;
  virtual BOOL DeleteTask(const TCHAR* taskName) = 0;
  // Starts the task's program now, without waiting for it.
  virtual BOOL RunTask(const TCHAR* taskName) = 0;
  virtual BOOL CreateTask(const CTaskCreationInfo& info) = 0;
  virtual BOOL Enumerate(EnumerateCallback callback, void* context) = 0;
  // The next run of the task, local time; FALSE when it has none.
  virtual BOOL GetTaskInfo(const TCHAR* taskName, SYSTEMTIME& nextRun) = 0;
  // The trigger the task was made from; FALSE when there is no such task or
  // its times are not of a trigger's form.
  virtual BOOL GetTriggerInfo(const TCHAR* taskName, CScheduleTaskTriggerInfo& trigger) = 0;
};
