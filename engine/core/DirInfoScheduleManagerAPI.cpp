/*
 * Turns backup sets into tasks of the cron table and reports how their runs ended. The link
 * between the two is the task name: GetTaskName builds it from the prefix and GetSetPart, and
 * IsOurTask takes the prefix off again to recognise our entries in the table and in the run log.
 * Methods first build their complete entries and only then change the table through UpdateTable,
 * whose callback returns whether the changed table is to be kept. An empty set part stands for "no
 * usable set" and is refused before a name is made from it.
 */
#include "engine/core/DirInfoScheduleManagerAPI.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>

#include "engine/schedule/AutostartTask.h"
#include "engine/schedule/CronSchedule.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/schedule/TaskRunLog.h"
#include "util/KDateUtil.h"
#include "util/NativeText.h"
#include "util/ProcessStarter.h"

int CDirInfoScheduleManagerAPI::isDisableSavedPasswords = 0;

namespace {

constexpr const TCHAR* kRunSuffixSeparator = _T(" - ");


// The mark of a run record that the log-hash storage keeps (FNV-1a).
int RecordMark(const CTaskRunLog::Record& record) {
  uint32_t hash = 2166136261u;
  // The run id keeps apart two runs of one task that carry the same time. Changing this text
  // changes the marks, so a stored mark would no longer be found and old failures would be
  // reported again.
  const std::string key = std::to_string(record.time) + " " + std::to_string(record.runId) + " " + record.task;
  for (unsigned char c : key) hash = (hash ^ c) * 16777619u;
  return static_cast<int>(hash);
}

// A single run's time from the rest of its task name; 0 when it is none.
int64_t SingleRunTime(const KString& setPart) {
  // For "Docs - 1700000000" the separator is at 4, and the digits begin 3 characters later, at 7.
  const int at = setPart.Find(kRunSuffixSeparator);
  if (at < 0) return 0;
  const std::string digits = NativeText(setPart.Mid(at + 3));
  char* end = nullptr;
  const long long time = std::strtoll(digits.c_str(), &end, 10);
  // The number must reach to the end of the text, so "Docs - old" gives 0 and counts as a
  // recurring task's name.
  return end && *end == 0 && !digits.empty() ? time : 0;
}

}  // namespace

CDirInfoScheduleManagerAPI::CDirInfoScheduleManagerAPI(const TCHAR* prefix, CLogHashStorage* logHash)
    : m_strPrefix(prefix ? prefix : _T("")), m_pLogHash(logHash) {}

CDirInfoScheduleManagerAPI::~CDirInfoScheduleManagerAPI() = default;

const TCHAR* CDirInfoScheduleManagerAPI::GetRunSwitch(int runType) {
  switch (runType) {
    case RUN_REGULAR:
      return _T("/GSI:");
    case RUN_FULL:
      return _T("/GSF:");
    default:
      return _T("/GS:");
  }
}

// Gives an empty text for a null set, which lets callers test the set and its name in one step.
// The name comes first, then the group, then the description.
KString CDirInfoScheduleManagerAPI::GetSetPart(const CReserveSet* set) {
  if (!set) return KString();
  if (!set->m_strName.IsEmpty()) return set->m_strName;
  // The stand-in set of a group schedule: no name or description, a group.
  if (set->m_strDescription.IsEmpty() && !set->m_strGroupName.IsEmpty()) return _T("GROUP:") + set->m_strGroupName;
  return set->m_strDescription;
}

KString CDirInfoScheduleManagerAPI::GetTaskName(const CReserveSet* set, const TCHAR* suffix) const {
  KString name = m_strPrefix + _T(".") + GetSetPart(set);
  if (suffix && *suffix) name += KString(kRunSuffixSeparator) + suffix;
  return name;
}

KString CDirInfoScheduleManagerAPI::IsOurTask(const TCHAR* taskName) const {
  const KString start = m_strPrefix + _T(".");
  if (!taskName || !start.IsPrefixOf(taskName)) return KString();
  // A name that is just the prefix and the dot gives an empty text too, so callers pass over it
  // like a foreign one.
  return KString(taskName).Mid(start.GetLength());
}

BOOL CDirInfoScheduleManagerAPI::IsActivated() { return IsDaemonRunning() && !AreTasksStopped(); }

BOOL CDirInfoScheduleManagerAPI::Start() {
  // The tasks are enabled before the daemon is looked at, so they stay enabled when this fails
  // with ERROR_SERVICE_NOT_ACTIVE and need no second Start once the daemon runs.
  if (!SetTasksEnabled(true)) return FALSE;
  if (IsDaemonRunning()) return Succeed();
  // The daemon belongs to the system, which the program never starts or
  // changes on the user's behalf, not even as root: the user is told that it
  // does not run and how to start it (GetStatusText).
  return Fail(ERROR_SERVICE_NOT_ACTIVE);
}

BOOL CDirInfoScheduleManagerAPI::Stop() { return SetTasksEnabled(false); }

// The order matters: UpdateDatabase keeps a stopped table stopped, so the tasks must be enabled
// first.
BOOL CDirInfoScheduleManagerAPI::Restart() { return Start() && UpdateDatabase(); }

// Works in two steps: the sets database is read into a map of wanted entries, then one table
// change removes what is not in the map and rewrites what is.
BOOL CDirInfoScheduleManagerAPI::UpdateDatabase() {
  BeginWait();
  // What each set's recurring task should be, by task name.
  std::map<std::string, std::vector<CCronTable::Entry>> wanted;
  const std::string program = NativeText(GetProgramFolder() + _T("OVShell"));
  // A set whose task cannot be written is left out (its lines never
  // written), the others are brought in line, and the result says so.
  bool refused = false;
  {
    CDirInfoDatabase database(1);
    while (CDirInfo* set = database.GetNext()) {
      // GetNext hands over the set; the owner frees it at the end of each turn, also when the turn
      // ends early with continue.
      std::unique_ptr<CDirInfo> owned(set);
      const KString part = GetSetPart(set);
      if (part.IsEmpty() || !set->AreNamesCorrect()) {
        refused = true;
        continue;
      }
      const std::string task = NativeText(GetTaskName(set, nullptr));
      std::vector<CCronTable::Entry> entries;
      const std::vector<std::string> arguments{NativeText(GetRunSwitch(RUN_AUTOMATIC) + part)};
      bool made = true;
      for (const std::string& schedule : CCronSchedule::FromTrigger(set->m_Trigger)) {
        CCronTable::Entry entry;
        made = made && MakeEntry(task, schedule, program, arguments, 0, entry);
        entries.push_back(entry);
      }
      if (!made) {
        refused = true;
        continue;
      }
      // A trigger without a timed run leaves an empty list here. The task then counts as wanted
      // but gets no lines, so its earlier ones go.
      wanted[task] = std::move(entries);
    }
  }
  const int64_t now = std::time(nullptr);
  const BOOL ok = UpdateTable([&](CCronTable& table) {
    // Must be found out before anything is removed, because the disabled lines are the only sign
    // that scheduling is stopped. One such line is enough.
    const bool stopped = [&] {
      for (const std::string& name : table.GetTaskNames())
        for (const CCronTable::Entry& e : table.GetEntries(name))
          if (!e.enabled) return true;
      return false;
    }();
    for (const std::string& name : table.GetTaskNames()) {
      const KString part = IsOurTask(FromNativeText(name));
      if (part.IsEmpty()) continue;
      // Single runs are judged by their time and never looked up in the map, which holds recurring
      // tasks. A run stays for 86400 seconds after its time: with now at 1700100000, one at
      // 1700000000 goes and one at 1700050000 stays.
      if (const int64_t single = SingleRunTime(part)) {
        if (single < now - 86400) table.Remove(name);
        continue;
      }
      // Skipped before the lookup below, which would remove a group task that the database gives
      // no entry for.
      if (part.Find(_T("GROUP:")) == 0) continue;
      if (!wanted.count(name)) table.Remove(name);
    }
    for (auto& [task, entries] : wanted) {
      // The old lines go first, so a set whose trigger went from three times to one does not keep
      // the other two.
      table.Remove(task);
      for (CCronTable::Entry entry : entries) {
        entry.enabled = !stopped;
        if (!table.Add(entry)) refused = true;
      }
    }
    return true;
  });
  EndWait();
  // A failure of the table update itself takes precedence; ERROR_INVALID_NAME tells that the table
  // was updated but at least one set was left out or a line was refused.
  if (ok && refused) return Fail(ERROR_INVALID_NAME);
  return ok;
}

BOOL CDirInfoScheduleManagerAPI::CreateNewTask(CReserveSet* set, int runType, const SYSTEMTIME* start) {
  const KString part = GetSetPart(set);
  // A null set has an empty part, so the test stops before set is dereferenced.
  if (part.IsEmpty() || !set->AreNamesCorrect()) return Fail(ERROR_INVALID_NAME);
  const std::string program = NativeText(GetProgramFolder() + _T("OVShell"));
  const std::vector<std::string> arguments{NativeText(GetRunSwitch(runType) + part)};
  std::vector<CCronTable::Entry> entries;
  std::string task;
  if (start && start->wYear != 0) {
    const int64_t when = KDateUtil::SystemTimeToTime(*start);
    // A start up to 60 seconds in the past is still accepted: with the clock at 1000, 940 passes
    // and 939 is refused.
    if (when <= 0 || when < static_cast<int64_t>(std::time(nullptr)) - 60) return Fail(ERROR_INVALID_PARAMETER);
    // The time in the name lets single runs of one set stand beside each other and beside its
    // recurring task; only a run for the same second is replaced.
    task = NativeText(GetTaskName(set, FromNativeText(std::to_string(when))));
    CCronTable::Entry entry;
    if (!MakeEntry(task, CCronSchedule::AtLocalTime(when), program, arguments, when, entry))
      return Fail(ERROR_INVALID_NAME);
    entries.push_back(entry);
  } else {
    task = NativeText(GetTaskName(set, nullptr));
    for (const std::string& schedule : CCronSchedule::FromTrigger(set->m_Trigger)) {
      CCronTable::Entry entry;
      if (!MakeEntry(task, schedule, program, arguments, 0, entry)) return Fail(ERROR_INVALID_NAME);
      entries.push_back(entry);
    }
    // Returning here leaves the table untouched, so an earlier recurring task of the set stays.
    if (entries.empty()) return Fail(ERROR_INVALID_PARAMETER);
  }
  // The table is written only when every line of the task went in.
  bool refused = false;
  const BOOL ok = UpdateTable([&](CCronTable& table) {
    // This removal is dropped with the rest when a line is refused, so the earlier task survives a
    // failed replacement.
    table.Remove(task);
    for (const CCronTable::Entry& entry : entries)
      if (!table.Add(entry)) refused = true;
    return !refused;
  });
  // The refusal is tested first, so the caller sees a failure whatever UpdateTable returns for a
  // table it was told not to keep.
  return refused ? Fail(ERROR_INVALID_NAME) : ok;
}

BOOL CDirInfoScheduleManagerAPI::DeleteTask(CReserveSet* set, const TCHAR* nameRest) {
  if (GetSetPart(set).IsEmpty()) return Fail(ERROR_INVALID_PARAMETER);
  return CWindowsScheduleAPI::DeleteTask(GetTaskName(set, nameRest));
}

BOOL CDirInfoScheduleManagerAPI::DeleteSetTasks(CReserveSet* set, int* removed) {
  if (removed) *removed = 0;
  const KString part = GetSetPart(set);
  if (part.IsEmpty()) return Fail(ERROR_INVALID_PARAMETER);
  // A start-up entry lies outside the cron table, so it is deleted separately and counted first.
  int count = CAutostartTask::Delete(NativeText(GetTaskName(set, nullptr))) ? 1 : 0;
  const BOOL ok = UpdateTable([&](CCronTable& table) {
    const int before = count;
    for (const std::string& name : table.GetTaskNames()) {
      const KString ours = IsOurTask(FromNativeText(name));
      // For the set "Docs" this takes "Docs" and "Docs - 1700000000" but not "Docs2", as the
      // separator must follow the name.
      if (ours.IsEmpty() || (ours != part && !(part + kRunSuffixSeparator).IsPrefixOf(ours))) continue;
      table.Remove(name);
      ++count;
    }
    // Compares with the count taken on entry, so a deleted start-up entry alone does not cause the
    // table to be written.
    return count != before;
  });
  if (removed) *removed = count;
  return ok;
}

BOOL CDirInfoScheduleManagerAPI::GetTaskInfo(CReserveSet* set, SYSTEMTIME& nextRun) {
  if (GetSetPart(set).IsEmpty()) return Fail(ERROR_INVALID_PARAMETER);
  return CWindowsScheduleAPI::GetTaskInfo(GetTaskName(set, nullptr), nextRun);
}

BOOL CDirInfoScheduleManagerAPI::GetTriggerInfo(CReserveSet* set, CScheduleTaskTriggerInfo& trigger) {
  if (GetSetPart(set).IsEmpty()) {
    // The caller's trigger is switched off so that it does not keep times from an earlier call.
    trigger.Off();
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return CWindowsScheduleAPI::GetTriggerInfo(GetTaskName(set, nullptr), trigger);
}

// Collects the failed runs of the set, or of all our tasks for null, skips those up to the stored
// mark, and moves the mark to the newest. This relies on the log giving its records oldest first.
BOOL CDirInfoScheduleManagerAPI::GetLogErrors(CReserveSet* set, CLogErrors& errors, int& count) {
  errors.RemoveAll();
  count = 0;
  const KString setPart = GetSetPart(set);
  std::vector<CTaskRunLog::Record> failed;
  for (const CTaskRunLog::Record& record : CTaskRunLog().Read()) {
    if (record.exitCode == 0) continue;
    const KString part = IsOurTask(FromNativeText(record.task));
    if (part.IsEmpty()) continue;
    if (set && part != setPart && !(setPart + kRunSuffixSeparator).IsPrefixOf(part)) continue;
    failed.push_back(record);
  }
  // Only the runs after the newest one reported before are new.
  size_t first = 0;
  int reported = 0;
  if (m_pLogHash && m_pLogHash->Get(set, reported)) {
    // Searched from the newest back. With five failures and the mark on index 2, first becomes 3
    // and two runs are reported; if no record has the mark, first stays 0 and all are reported.
    for (size_t i = failed.size(); i-- > 0;)
      if (RecordMark(failed[i]) == reported) {
        first = i + 1;
        break;
      }
  }
  for (size_t i = first; i < failed.size(); ++i) {
    const CTaskRunLog::Record& record = failed[i];
    KString when;
    KDateUtil::TimeToString(record.time, when);
    KString head;
    head.Format(_T("%s: the scheduled run of %s ended with exit code %d"), static_cast<const TCHAR*>(when),
                static_cast<const TCHAR*>(IsOurTask(FromNativeText(record.task))), record.exitCode);
    KStringArray lines;
    lines.Add(head);
    for (const std::string& line : record.errors) lines.Add(_T("\t") + FromNativeText(line));
    errors.Add(lines);
  }
  // With no failures in the log the old mark is left as it is.
  if (m_pLogHash && !failed.empty()) m_pLogHash->Set(set, RecordMark(failed.back()));
  count = errors.GetCount();
  return Succeed();
}

BOOL CDirInfoScheduleManagerAPI::AuthInformationEx(int mode, KString& /*user*/, KString& password,
                                                   CPasswordStorage* storage) {
  password.Empty();
  if (mode == 1 && storage) storage->Delete();
  return Succeed();
}
