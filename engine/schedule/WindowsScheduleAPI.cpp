/*
 * Offers task scheduling on top of cron tables and autostart entries. Tasks that run at a time or
 * at boot are lines of the chosen account's table, changed through UpdateTable and read through
 * ReadTable; start-up tasks go to CAutostartTask instead, so running, deleting and listing look in
 * both places. Table commands start the RUNNER program in the program folder, which then starts
 * the real program. Calls that end in Succeed or Fail leave their result in m_dwStatus, and Fail
 * also sets the thread's last error.
 */
#include "engine/schedule/WindowsScheduleAPI.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "engine/schedule/AutostartTask.h"
#include "engine/schedule/CronSchedule.h"
#include "platform/win32/Process.h"
#include "util/KDateUtil.h"
#include "util/NativeText.h"
#include "util/PathUtil.h"
#include "util/ProcessStarter.h"
#include "util/SystemUtil.h"

namespace {



std::string CurrentUser() {
  const passwd* user = getpwuid(geteuid());
  return user ? user->pw_name : std::string();
}

}  // namespace

// The folder is kept with a trailing '/' because MakeEntry appends RUNNER to it directly.
CWindowsScheduleAPI::CWindowsScheduleAPI() : m_strProgramFolder(::GetProgramFolder()) {
  if (!m_strProgramFolder.IsEmpty() && m_strProgramFolder[m_strProgramFolder.GetLength() - 1] != '/')
    m_strProgramFolder += _T("/");
}

CWindowsScheduleAPI::~CWindowsScheduleAPI() = default;

void CWindowsScheduleAPI::SetProgramFolder(const TCHAR* folder) {
  m_strProgramFolder = folder ? folder : _T("");
  if (!m_strProgramFolder.IsEmpty() && m_strProgramFolder[m_strProgramFolder.GetLength() - 1] != '/')
    m_strProgramFolder += _T("/");
}

BOOL CWindowsScheduleAPI::Fail(DWORD status) {
  // A failure without a code gets a general one, so that m_dwStatus is not 0, the value for
  // success, after a failed call.
  m_dwStatus = status ? status : ERROR_INVALID_FUNCTION;
  SetLastError(m_dwStatus);
  return FALSE;
}

// The folder's presence decides which command the user is told; a null folder gives the `service`
// form.
KString CWindowsScheduleAPI::GetCronStartCommand(const char* systemdFolder) {
  // systemd's own test of whether it runs the system (sd_booted).
  struct stat folder {};
  if (systemdFolder && lstat(systemdFolder, &folder) == 0 && S_ISDIR(folder.st_mode))
    return _T("sudo systemctl enable --now cron");
  return _T("sudo service cron start");
}

KString CWindowsScheduleAPI::GetStatusText(DWORD status) {
  if (status == ERROR_SERVICE_NOT_ACTIVE)
    return KString(_T("The scheduler (cron) is not running, so scheduled backups do not start. An administrator starts it ")
                   _T("with: ")) + GetCronStartCommand();
  return GetSystemErrorText(status);
}

BOOL CWindowsScheduleAPI::Succeed() {
  m_dwStatus = 0;
  return TRUE;
}

// The process's own account, even when given by name, uses the default table, so crontab is not
// called with "-u" for it.
CCrontab CWindowsScheduleAPI::GetTable() const {
  const std::string account = NativeText(m_strAccount);
  if (account.empty() || account == CurrentUser()) return CCrontab();
  return CCrontab::ForAccount(account);
}

// Succeeds also when `change` returned false and nothing was written, because CCrontab::Update
// treats that as success.
BOOL CWindowsScheduleAPI::UpdateTable(const std::function<bool(CCronTable&)>& change) {
  CCrontab table = GetTable();
  return table.Update(change) ? Succeed() : Fail(table.GetStatus());
}

BOOL CWindowsScheduleAPI::ReadTable(CCronTable& table) {
  CCrontab crontab = GetTable();
  std::string text;
  if (!crontab.Read(text)) return Fail(crontab.GetStatus());
  table.Parse(text);
  return Succeed();
}

BOOL CWindowsScheduleAPI::IsAvailable() {
  return GetTable().IsAvailable() ? Succeed() : Fail(ERROR_SERVICE_DOES_NOT_EXIST);
}

namespace {
std::atomic<CWindowsScheduleAPI::DaemonCheck> g_daemonCheck{nullptr};
}  // namespace

void CWindowsScheduleAPI::SetDaemonCheck(DaemonCheck check) { g_daemonCheck = check; }

BOOL CWindowsScheduleAPI::IsDaemonRunning() {
  // A check that has been set replaces the search of /proc completely.
  if (const DaemonCheck check = g_daemonCheck) return check();
  DIR* proc = opendir("/proc");
  if (!proc) return FALSE;
  BOOL running = FALSE;
  while (const dirent* entry = readdir(proc)) {
    // Only the entries of /proc that start with a digit are processes.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    // A process may end between readdir and this open; the name then stays empty and matches
    // nothing.
    std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "cron" || name == "crond") {
      running = TRUE;
      break;
    }
  }
  closedir(proc);
  return running;
}

// Builds a line such as OVINDO_HOME='/data' '/opt/ovindo/ovtaskrun' --once 1700000000 'Daily'
// '/opt/ovindo/app'. The order after the runner must match what
// CScheduledTaskRunner::ParseArguments expects. A `once` of 0 leaves the option out.
BOOL CWindowsScheduleAPI::MakeEntry(const std::string& task, const std::string& schedule, const std::string& program,
                                    const std::vector<std::string>& arguments, int64_t once,
                                    CCronTable::Entry& entry) const {
  entry = CCronTable::Entry();
  // Every text that goes into the command is checked before quoting, since QuoteArgument returns
  // an empty text for one with a line break and the argument would silently vanish from the
  // command.
  std::vector<std::string> parts;
  // Another account's task runs with that account's own data folder, where
  // its sets are put; this process's folder is not that account's to read.
  const std::string account = NativeText(m_strAccount);
  const bool ownTable = account.empty() || account == CurrentUser();
  const char* home = ownTable ? getenv("OVINDO_HOME") : nullptr;
  if (home && *home) parts.push_back(home);
  parts.push_back(NativeText(m_strProgramFolder) + RUNNER);
  parts.push_back(task);
  parts.push_back(program);
  parts.insert(parts.end(), arguments.begin(), arguments.end());
  for (const std::string& part : parts)
    if (!CCronTable::IsOneLine(part)) return FALSE;
  if (!CCronTable::IsOneLine(schedule)) return FALSE;
  entry.task = task;
  entry.schedule = schedule;
  std::string command;
  if (home && *home) command += "OVINDO_HOME=" + CCronTable::QuoteArgument(home) + " ";
  command += CCronTable::QuoteArgument(NativeText(m_strProgramFolder) + RUNNER);
  if (once) command += " --once " + std::to_string(once);
  command += " " + CCronTable::QuoteArgument(task) + " " + CCronTable::QuoteArgument(program);
  for (const std::string& argument : arguments) command += " " + CCronTable::QuoteArgument(argument);
  entry.command = command;
  return TRUE;
}

BOOL CWindowsScheduleAPI::DeleteTask(const TCHAR* taskName) {
  if (!taskName || !*taskName) return Fail(ERROR_INVALID_PARAMETER);
  const std::string task = NativeText(taskName);
  // A start-up task is an autostart entry, not a line of the table.
  if (CAutostartTask::Delete(task)) return Succeed();
  return UpdateTable([&](CCronTable& table) { return table.Remove(task) != FALSE; });
}

BOOL CWindowsScheduleAPI::RunTask(const TCHAR* taskName) {
  CCronTable table;
  // ReadTable has already put its reason into m_dwStatus, which is passed on here.
  if (!taskName || !ReadTable(table)) return Fail(taskName ? m_dwStatus : ERROR_INVALID_PARAMETER);
  // Only the first line of the task is used, and a stopped one runs as well, since `enabled` is
  // not looked at.
  const std::vector<CCronTable::Entry> entries = table.GetEntries(NativeText(taskName));
  if (entries.empty()) {
    const std::vector<std::string> command = CAutostartTask::GetCommand(NativeText(taskName));
    if (command.empty()) return Fail(ERROR_FILE_NOT_FOUND);
    return CProcessStarter::Start(FromNativeText(JoinCommandLineArgs(command)), 1) ? Succeed() : Fail(GetLastError());
  }
  // As cron would run it: the command through /bin/sh, cron's escapes undone.
  const std::string line = QuoteCommandLineArg(std::string("/bin/sh")) + " -c " +
                           QuoteCommandLineArg(CCronTable::UnescapeCommand(entries.front().command), true);
  return CProcessStarter::Start(FromNativeText(line), 1) ? Succeed() : Fail(GetLastError());
}

BOOL CWindowsScheduleAPI::CreateTask(const CTaskCreationInfo& info) {
  if (info.m_strTaskName.IsEmpty() || info.m_strProgram.IsEmpty()) return Fail(ERROR_INVALID_PARAMETER);
  std::string schedule;
  int64_t once = 0;
  switch (info.m_nTaskType) {
    case CTaskCreationInfo::TASK_ONCE:
      once = KDateUtil::SystemTimeToTime(info.m_StartTime);
      // A start up to 60 seconds in the past is still accepted. Zero has to be refused because it
      // would mean "not a single run" to MakeEntry.
      if (once <= 0 || once < static_cast<int64_t>(std::time(nullptr)) - 60) return Fail(ERROR_INVALID_PARAMETER);
      schedule = CCronSchedule::AtLocalTime(once);
      break;
    case CTaskCreationInfo::TASK_NETWORK_CLIENT:
      schedule = "@reboot";
      break;
    // Has no schedule: the task is handed to CAutostartTask further down and never reaches the
    // table.
    case CTaskCreationInfo::TASK_STARTUP:
      break;
    default:
      return Fail(ERROR_NOT_SUPPORTED);
  }
  std::vector<std::string> arguments;
  for (const std::u16string& a : SplitCommandLineArgs(std::u16string_view(info.m_strArguments)))
    arguments.push_back(NativeText(a.c_str()));
  const std::string task = NativeText(info.m_strTaskName);
  // Checked before the two kinds of task part, so the rule holds for autostart names too.
  if (!CCronTable::IsOneLine(task)) return Fail(ERROR_INVALID_NAME);
  if (info.m_nTaskType == CTaskCreationInfo::TASK_STARTUP)
    return CAutostartTask::Create(task, NativeText(info.m_strProgram), arguments) ? Succeed() : Fail(ERROR_CANTWRITE);
  CCronTable::Entry entry;
  if (!MakeEntry(task, schedule, NativeText(info.m_strProgram), arguments, once, entry)) return Fail(ERROR_INVALID_PARAMETER);
  bool refused = false;
  // Removing and adding happen in one update, so the old lines are replaced in a single write. If
  // Add refuses the entry, the callback returns false and nothing is written, which leaves the old
  // task in place.
  const BOOL ok = UpdateTable([&](CCronTable& table) {
    table.Remove(task);
    refused = !table.Add(entry);
    return !refused;
  });
  // UpdateTable reports success for an unwritten table, so the refusal has to be turned into a
  // failure here.
  return refused ? Fail(ERROR_INVALID_PARAMETER) : ok;
}

BOOL CWindowsScheduleAPI::Enumerate(EnumerateCallback callback, void* context) {
  CCronTable table;
  if (!callback || !ReadTable(table)) return callback ? FALSE : Fail(ERROR_INVALID_PARAMETER);
  // The names are a copy and no lock is held during the callbacks, so a callback may change or
  // delete tasks without upsetting the loop.
  std::vector<std::string> names = table.GetTaskNames();
  for (const std::string& name : CAutostartTask::List()) names.push_back(name);
  // A callback that returns FALSE ends the listing early; the call still succeeds.
  for (const std::string& name : names)
    if (!callback(this, FromNativeText(name), context)) break;
  return Succeed();
}

BOOL CWindowsScheduleAPI::GetTaskInfo(const TCHAR* taskName, SYSTEMTIME& nextRun) {
  // Cleared first, so the caller does not see an old time after a failure.
  nextRun = SYSTEMTIME{};
  CCronTable table;
  if (!taskName || !ReadTable(table)) return Fail(taskName ? m_dwStatus : ERROR_INVALID_PARAMETER);
  std::vector<std::string> schedules;
  // Stopped lines do not run, so a task with all its lines stopped has no next run and ends in
  // ERROR_FILE_NOT_FOUND.
  for (const CCronTable::Entry& entry : table.GetEntries(NativeText(taskName)))
    if (entry.enabled) schedules.push_back(entry.schedule);
  const int64_t next = CCronSchedule::NextRun(schedules, std::time(nullptr));
  if (next == 0 || !KDateUtil::TimeToSystemTime(next, nextRun)) return Fail(ERROR_FILE_NOT_FOUND);
  return Succeed();
}

BOOL CWindowsScheduleAPI::GetTriggerInfo(const TCHAR* taskName, CScheduleTaskTriggerInfo& trigger) {
  trigger.Off();
  CCronTable table;
  if (!taskName || !ReadTable(table)) return Fail(taskName ? m_dwStatus : ERROR_INVALID_PARAMETER);
  std::vector<std::string> schedules;
  // Stopped lines are included here, unlike in GetTaskInfo: the trigger describes how the task is
  // set up, not whether it will run.
  for (const CCronTable::Entry& entry : table.GetEntries(NativeText(taskName))) schedules.push_back(entry.schedule);
  if (schedules.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  return CCronSchedule::ToTrigger(schedules, trigger) ? Succeed() : Fail(ERROR_INVALID_DATA);
}

BOOL CWindowsScheduleAPI::SetTasksEnabled(bool enabled) {
  // When no line changed, the callback returns false and the table is not rewritten.
  return UpdateTable([&](CCronTable& table) { return table.SetEnabled(enabled) > 0; });
}

// One stopped line of one task is enough. FALSE may also mean that the table could not be read;
// m_dwStatus then holds the reason.
BOOL CWindowsScheduleAPI::AreTasksStopped() {
  CCronTable table;
  if (!ReadTable(table)) return FALSE;
  for (const std::string& name : table.GetTaskNames())
    for (const CCronTable::Entry& entry : table.GetEntries(name))
      if (!entry.enabled) return TRUE;
  return FALSE;
}
