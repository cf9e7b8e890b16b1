#pragma once
// CDirInfoScheduleManagerAPI: the scheduled runs of backup sets.
//
// Task names: "<prefix>.<set>" for a set's recurring task and
// "<prefix>.<set> - <time>" for a single run, where <prefix> is the program
// name given at construction, <set> the set's name (the one its command line
// switches take; "GROUP:<group>" for a group's task) and <time> the run's
// time as a decimal count of seconds since 1970 UTC. No name of ours begins
// with "<prefix> - ", which the start-up housekeeping deletes as left over.
//
// A set's task runs OVShell of the program folder with one argument, the
// switch of its run type followed by the set's name ("/GS:Documents"). The
// recurring task takes its times from the set's trigger (CCronSchedule).
//
// Cron needs no password: nothing asks for one, and AuthInformationEx keeps
// none (see there).
#include <cstdint>

#include "engine/schedule/LogErrors.h"
#include "engine/schedule/WindowsScheduleAPI.h"

class CReserveSet;

class CDirInfoScheduleManagerAPI : public CWindowsScheduleAPI {
 public:
  // Run types of a task: the switch its command carries.
  enum CRunType { RUN_REGULAR = 0, RUN_FULL = 1, RUN_AUTOMATIC = 2 };

  // Where the host keeps a password blob between runs (never used: no
  // password is stored).
  class CPasswordStorage {
   public:
    virtual ~CPasswordStorage() = default;
    virtual BOOL Save(const void* data, DWORD size) = 0;
    virtual BOOL Load(void* buffer, DWORD& size) = 0;
    virtual BOOL Delete() = 0;
  };
  // Where the host keeps, per set (or for all sets with null), the mark of
  // the newest failed run already reported, so that GetLogErrors reports
  // each failed run once.
  class CLogHashStorage {
   public:
    virtual ~CLogHashStorage() = default;
    virtual BOOL Get(CReserveSet* set, int& value) = 0;
    virtual BOOL Set(CReserveSet* set, int value) = 0;
  };
  using CLogErrors = ::CLogErrors;

  // Saved passwords are turned off by the host; kept for its sake (no
  // password is ever saved here).
  static int isDisableSavedPasswords;

  // `prefix`: the program name; `logHash` may be null (every failed run is
  // then reported each time). Not owned.
  CDirInfoScheduleManagerAPI(const TCHAR* prefix, CLogHashStorage* logHash);
  ~CDirInfoScheduleManagerAPI() override;

  // The host's hooks. The engine never needs the account's password, so
  // AskAuthInformation is not called; Begin/EndWait bracket long work.
  virtual int AskAuthInformation() { return 1; }
  virtual BOOL IsPasswordDisabled() { return TRUE; }
  virtual void BeginWait() {}
  virtual void EndWait() {}


  // Scheduling runs: a cron daemon runs and our tasks are not stopped.
  BOOL IsActivated();
  // Resumes our stopped tasks and checks that the daemon runs; the daemon
  // is the system's and never started from here. FALSE with
  // ERROR_SERVICE_NOT_ACTIVE when it does not run: GetStatusText then says
  // so and how to start it ("sudo service cron start").
  BOOL Start();
  // Stops scheduling: our tasks stay in the table, commented out.
  BOOL Stop();
  // Start, then UpdateDatabase.
  BOOL Restart();
  // Brings the recurring tasks in line with the sets database: each set
  // whose trigger is on gets exactly its trigger's lines, tasks of sets that
  // no longer exist go, single runs whose day has passed go. Group tasks
  // and other tasks are kept. A stopped scheduler stays stopped.
  BOOL UpdateDatabase();

  using CWindowsScheduleAPI::DeleteTask;
  using CWindowsScheduleAPI::GetTaskInfo;
  using CWindowsScheduleAPI::GetTriggerInfo;
  // A single run at `start` (local time) when it is given and not zero,
  // else the recurring task from the set's trigger (FALSE when the trigger
  // has no timed run). An earlier task of the same name is replaced.
  BOOL CreateNewTask(CReserveSet* set, int runType, const SYSTEMTIME* start);
  BOOL CreateNewTask(CReserveSet* set, int runType, const SYSTEMTIME& start) { return CreateNewTask(set, runType, &start); }
  // The set's recurring task (nameRest null or empty), or the task whose
  // name is the set's prefix, " - " and nameRest. TRUE when it is gone.
  BOOL DeleteTask(CReserveSet* set, const TCHAR* nameRest);
  // Every task of the set: its recurring task (a line of the table or a
  // start-up entry) and each of its single runs, in one change of the
  // table; other tasks and lines stay as they are. `removed` gets how many
  // tasks went. TRUE when none of the set's tasks is left.
  BOOL DeleteSetTasks(CReserveSet* set, int* removed = nullptr);
  // The next run of the set's recurring task, local time.
  BOOL GetTaskInfo(CReserveSet* set, SYSTEMTIME& nextRun);
  BOOL GetTriggerInfo(CReserveSet* set, CScheduleTaskTriggerInfo& trigger);
  // "<prefix>.<set>", with " - " and the suffix when one is given.
  KString GetTaskName(const CReserveSet* set, const TCHAR* suffix) const;
  // The set part of a task name of ours ("<set>" or "<set> - <time>"),
  // empty for another name.
  KString IsOurTask(const TCHAR* taskName) const;

  // The failed runs of the set's tasks (null: of all our tasks) that were
  // not reported before; `count` gets their number.
  BOOL GetLogErrors(CReserveSet* set, CLogErrors& errors, int& count);

  // Mode 0 reads a saved password: there is none to read, and none is
  // needed, so it gives TRUE with an empty password. Mode 1 would save one:
  // nothing is saved, and a blob an older build left in the storage is
  // deleted. TRUE.
  BOOL AuthInformationEx(int mode, KString& user, KString& password, CPasswordStorage* storage);

  // The switch of a run type ("/GSI:", "/GSF:", "/GS:").
  static const TCHAR* GetRunSwitch(int runType);
  // The name a set's command line and task name carry.
  static KString GetSetPart(const CReserveSet* set);

 private:
  KString m_strPrefix;
  CLogHashStorage* m_pLogHash;  // not owned
};
