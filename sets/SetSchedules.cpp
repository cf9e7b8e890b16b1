/*
 * Compares the sets' triggers with the tasks the scheduler holds. Both walks take one owned set at
 * a time from the database and ask a single scheduler object about it. WriteAgain updates the
 * table first and looks each timed task up afterwards, so a state tells what was found in the
 * table, not merely what was asked for.
 */
#include "sets/SetSchedules.h"

#include <memory>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/schedule/CronSchedule.h"
#include "sets/ScheduleManagerAPI.h"
#include "util/KDateUtil.h"

namespace {

using Owned = std::unique_ptr<CDirInfo, void (*)(CDirInfo*)>;

// Sets from GetNext are released through CDirInfoDatabase::Delete, not plain delete. A null
// pointer ends the loops and never reaches the deleter.
Owned Own(CDirInfo* set) {
  return Owned(set, [](CDirInfo* s) { CDirInfoDatabase::Delete(s); });
}

bool HasTimedRuns(const CReserveSet* set) { return !CCronSchedule::FromTrigger(set->m_Trigger).empty(); }

}  // namespace

BOOL CSetSchedules::IsTaskMissing(CDirInfoScheduleManagerAPI& scheduler, CReserveSet* set) {
  if (!set || !HasTimedRuns(set)) return FALSE;
  CScheduleTaskTriggerInfo trigger;
  // A table that cannot be read says nothing of what it holds.
  return !scheduler.GetTriggerInfo(set, trigger) && scheduler.GetStatus() == ERROR_FILE_NOT_FOUND;
}

KStringArray CSetSchedules::FindMissing() {
  KStringArray missing;
  CScheduleManagerAPI scheduler;
  CDirInfoDatabase database(1);
  while (Owned set = Own(database.GetNext())) {
    if (IsTaskMissing(scheduler, set.get())) missing.Add(set->GetDisplayDescription());
  }
  return missing;
}

std::vector<CSetSchedules::CState> CSetSchedules::WriteAgain() {
  CScheduleManagerAPI scheduler;
  // The tasks are written whether or not a cron daemon runs (one may start
  // later); runs the user stopped stay stopped.
  const BOOL written = scheduler.UpdateDatabase();
  // Taken before the loop, because the lookups there use the same scheduler and can change its
  // status.
  const KString failure = written ? KString() : scheduler.GetStatusText();
  std::vector<CState> states;
  CDirInfoDatabase database(1);
  while (Owned set = Own(database.GetNext())) {
    CState state;
    state.Set = set->GetDisplayDescription();
    if (!HasTimedRuns(set.get())) {
      state.State = NO_SCHEDULE;
    } else {
      SYSTEMTIME next{};
      CScheduleTaskTriggerInfo trigger;
      if (scheduler.GetTriggerInfo(set.get(), trigger)) {
        state.State = SCHEDULED;
        // When no next run is found, NextRun stays 0 and the set still counts as SCHEDULED.
        if (scheduler.GetTaskInfo(set.get(), next)) state.NextRun = KDateUtil::SystemTimeToTime(next);
      } else {
        state.State = NOT_WRITTEN;
        KString nameError;
        // The set's own faulty names come first, then the failed update, and last the status of
        // this lookup.
        if (!set->AreNamesCorrect(&nameError)) state.Why = nameError;
        else state.Why = failure.IsEmpty() ? scheduler.GetStatusText() : failure;
      }
    }
    states.push_back(state);
  }
  return states;
}
