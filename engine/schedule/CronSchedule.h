#pragma once
// CCronSchedule: the time fields of crontab lines ("minute hour day-of-month
// month day-of-week", or "@reboot"), made from a set's schedule trigger,
// read back into one, and asked for their next run.
//
// A trigger that one line cannot say becomes several lines: the two times of
// code 4 are two lines. A single dated run is one line for that minute of
// that day; cron would repeat it a year later, so the task that carries it
// removes itself when it has run (CScheduledTaskRunner).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/schedule/ScheduleTaskTriggerInfo.h"

class CCronSchedule {
 public:
  // The five time fields of a line, or "@reboot".
  using Line = std::string;

  // The lines of the trigger; empty when it has no timed run (off, code 3,
  // weekly without a weekday) or its hour or minute is out of range.
  static std::vector<Line> FromTrigger(const CScheduleTaskTriggerInfo& trigger);
  // The line of one run at a local time ("M H D Mo *").
  static Line AtLocalTime(int64_t time);
  // The trigger the lines were made from; FALSE when they are not of a form
  // FromTrigger makes (the trigger is then left off).
  static BOOL ToTrigger(const std::vector<Line>& lines, CScheduleTaskTriggerInfo& trigger);

  // Whether the text is a schedule cron accepts in the forms read here:
  // numbers, '*', ranges "a-b", steps "/n" and lists, or "@reboot" and the
  // other '@' words.
  static BOOL IsValid(const Line& line);
  // The first minute at or after `from` (seconds since 1970, local time
  // rules) that one of the lines names; 0 when none does within five years
  // (or the lines only run at start-up).
  static int64_t NextRun(const std::vector<Line>& lines, int64_t from);
};
