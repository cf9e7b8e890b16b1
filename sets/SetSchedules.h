#pragma once
// CSetSchedules: the sets' recurring tasks measured against their
// schedules, and written again where they are missing. A set keeps its
// schedule ("daily at 12"), the cron table its task: a configuration
// restored into a fresh home, or a table emptied by hand, leaves the one
// without the other, and the set would never run while it reads as
// scheduled.
#include <cstdint>
#include <vector>

#include "util/KString.h"
#include "util/KStringArray.h"

class CDirInfoScheduleManagerAPI;
class CReserveSet;

class CSetSchedules {
 public:
  // What became of one set's schedule.
  enum Kind {
    SCHEDULED,    // its task is in the table
    NO_SCHEDULE,  // it runs only when started: nothing to write
    NOT_WRITTEN,  // its task could not be written (Why says why)
  };
  struct CState {
    KString Set;  // the set's name as the user knows it
    Kind State = NO_SCHEDULE;
    KString Why;
    int64_t NextRun = 0;  // SCHEDULED: its next run, C time (0: none known)
  };

  // The set's schedule has timed runs and the table, which could be read,
  // holds no line of its recurring task (not even a stopped one).
  static BOOL IsTaskMissing(CDirInfoScheduleManagerAPI& scheduler, CReserveSet* set);
  // The sets whose task is missing, by the names the user knows them by.
  static KStringArray FindMissing();
  // Writes the recurring task of every set again, as saving a set in the
  // wizard does (also while cron does not run: it may be started later;
  // runs the user stopped stay stopped), and tells, set by set, what
  // became of its schedule.
  static std::vector<CState> WriteAgain();
};
