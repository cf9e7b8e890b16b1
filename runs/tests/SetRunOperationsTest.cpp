// The full-run rule of automatic silent runs ("/GS:"): a monthly schedule
// always runs regular, the weekday flags choose a full run on their day
// (Sunday the seventh), and an interval forces one once it has passed, or
// when there was none yet.
#include "runs/SetRunOperations.h"

#include <gtest/gtest.h>

#include <ctime>

#include "engine/core/DirInfo.h"
#include "engine/schedule/ScheduleTaskTriggerInfo.h"

namespace {

// Noon local time of a day whose weekday is `weekday` (0 Sunday .. 6
// Saturday), in the first week of June 2026.
int64_t NoonOn(int weekday) {
  tm day{};
  day.tm_year = 2026 - 1900;
  day.tm_mon = 5;
  day.tm_mday = 7;  // a Sunday
  day.tm_hour = 12;
  day.tm_isdst = -1;
  const time_t sunday = mktime(&day);
  tm check{};
  localtime_r(&sunday, &check);
  EXPECT_EQ(check.tm_wday, 0);
  day.tm_mday += weekday;
  day.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&day));
}

TEST(ChooseRegularOrFullBackupTest, TheFullRunRule) {
  constexpr int kWeek = 604800;
  const int64_t monday = NoonOn(1);
  struct Row {
    const char* what;
    int trigger;
    int fullDay;       // 1 Monday .. 7 Sunday whose flag is set; 0 none
    int interval;      // days
    int64_t lastFull;  // 0 = none yet
    int64_t now;
    int regular;
  };
  const Row rows[] = {
      {"monthly, whatever the flags", CScheduleTaskTriggerInfo::TRIGGER_MONTHLY, 1, 7, 0, monday, 1},
      {"today's flag", CScheduleTaskTriggerInfo::TRIGGER_WEEKLY, 1, 0, 0, monday, 0},
      {"another day's flag", CScheduleTaskTriggerInfo::TRIGGER_WEEKLY, 2, 0, 0, monday, 1},
      {"Sunday is the seventh flag", CScheduleTaskTriggerInfo::TRIGGER_WEEKLY, 7, 0, 0, NoonOn(0), 0},
      {"Sunday is not the first flag", CScheduleTaskTriggerInfo::TRIGGER_WEEKLY, 1, 0, 0, NoonOn(0), 1},
      {"interval: exactly a week ago", CScheduleTaskTriggerInfo::TRIGGER_WEEKLY, 0, 7, monday - kWeek, monday, 1},
      {"interval: a second more", CScheduleTaskTriggerInfo::TRIGGER_WEEKLY, 0, 7, monday - kWeek - 1, monday, 0},
      {"interval: no full run yet", CScheduleTaskTriggerInfo::TRIGGER_WEEKLY, 0, 7, 0, monday, 0},
      {"interval not passed, today's flag", CScheduleTaskTriggerInfo::TRIGGER_WEEKLY, 1, 7, monday - 60, monday, 0},
      // 30,000 days: more than 32 bits of seconds, never a negative limit.
      {"a long interval", CScheduleTaskTriggerInfo::TRIGGER_WEEKLY, 0, 30000, monday - kWeek, monday, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CDirInfo set;
    set.m_Trigger.m_nTriggerCode = row.trigger;
    if (row.fullDay) set.m_bFullRunWeekDays[row.fullDay - 1] = 1;
    set.m_nFullRunInterval = row.interval;
    set.m_nLastFullBackupTime = row.lastFull;
    EXPECT_EQ(ChooseRegularOrFullBackupAt(&set, row.now), row.regular);
  }
  EXPECT_EQ(ChooseRegularOrFullBackupAt(nullptr, monday), 1);
}

}  // namespace
