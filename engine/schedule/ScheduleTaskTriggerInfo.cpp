/*
 * Works out when a trigger fires and stores it as named fields. The timing is left to
 * CCronSchedule: the trigger is turned into cron schedules and the next run is searched from
 * those, and the day test builds on that search. SaveFields and LoadFields must agree on the field
 * names after the prefix.
 */
#include "engine/schedule/ScheduleTaskTriggerInfo.h"

#include <ctime>

#include "engine/schedule/CronSchedule.h"

int64_t CScheduleTaskTriggerInfo::GetNextRunTime(int64_t from) const {
  return CCronSchedule::NextRun(CCronSchedule::FromTrigger(*this), from);
}

// Searches from local midnight, not from `day` itself, so a run earlier on the same day counts
// too. A run exactly at the next midnight belongs to the next day.
BOOL CScheduleTaskTriggerInfo::RunsOnDay(int64_t day) const {
  const std::time_t t = static_cast<std::time_t>(day);
  std::tm start{};
  localtime_r(&t, &start);
  start.tm_hour = start.tm_min = start.tm_sec = 0;
  // Lets mktime decide on daylight saving time. Advancing tm_mday instead of adding 86400 seconds
  // keeps days of 23 or 25 hours right, and mktime turns 32 January into 1 February.
  start.tm_isdst = -1;
  std::tm end = start;
  end.tm_mday += 1;
  const int64_t first = std::mktime(&start), next = std::mktime(&end);
  const int64_t run = GetNextRunTime(first);
  return run != 0 && run < next;
}

void CScheduleTaskTriggerInfo::SaveFields(CFieldRecord& record, const TCHAR* prefix) const {
  const KString p(prefix);
  record.SetInt(p + _T("On"), m_bOn ? 1 : 0);
  record.SetInt(p + _T("Code"), m_nTriggerCode);
  record.SetInt(p + _T("DayOfMonth"), m_nDayOfMonth);
  KString days;
  // One digit per day from Monday on: "1111100" is Monday to Friday.
  for (int flag : m_bWeekDays) days += flag ? TCHAR('1') : TCHAR('0');
  record.Set(p + _T("WeekDays"), days);
  record.SetInt(p + _T("Hour"), m_nHour);
  record.SetInt(p + _T("Minute"), m_nMinute);
  record.SetInt(p + _T("SecondHour"), m_nSecondHour);
  record.SetInt(p + _T("SecondMinute"), m_nSecondMinute);
}

void CScheduleTaskTriggerInfo::LoadFields(const CFieldRecord& record, const TCHAR* prefix) {
  const KString p(prefix);
  *this = CScheduleTaskTriggerInfo();
  m_bOn = record.GetInt(p + _T("On"), 0) != 0;
  m_nTriggerCode = static_cast<int>(record.GetInt(p + _T("Code"), TRIGGER_DAILY));
  m_nDayOfMonth = static_cast<int>(record.GetInt(p + _T("DayOfMonth"), 1));
  const KString days = record.Get(p + _T("WeekDays"), _T("1111111"));
  // Days beyond the end of a short text are off, as is any character other than '1'.
  for (int i = 0; i < 7; ++i) m_bWeekDays[i] = i < days.GetLength() && days[i] == '1';
  m_nHour = static_cast<int>(record.GetInt(p + _T("Hour"), 12));
  m_nMinute = static_cast<int>(record.GetInt(p + _T("Minute"), 0));
  m_nSecondHour = static_cast<int>(record.GetInt(p + _T("SecondHour"), 0));
  m_nSecondMinute = static_cast<int>(record.GetInt(p + _T("SecondMinute"), 0));
}
