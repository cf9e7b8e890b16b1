#pragma once
// CScheduleTaskTriggerInfo: when a set runs by itself. The scheduler that acts
// on it keeps its own entries; the set only stores the trigger.
#include <cstdint>

#include "engine/base/FieldRecord.h"

class CScheduleTaskTriggerInfo {
 public:
  enum {
    TRIGGER_DAILY = 0,
    TRIGGER_WEEKLY = 1,   // on the weekdays flagged
    TRIGGER_MONTHLY = 2,  // on m_nDayOfMonth
    TRIGGER_NONE = 3,     // no timed run
    TRIGGER_WINDOW = 4,   // within the time pair
  };

  void Off() { m_bOn = FALSE; }
  BOOL IsOn() const { return m_bOn; }
  // The first timed run at or after `from` (seconds since 1970), 0 when the
  // trigger has none (off, code 3, no weekday chosen).
  int64_t GetNextRunTime(int64_t from) const;
  // Whether a timed run falls on the local day that holds `day`: what the
  // backup calendar marks day by day.
  BOOL RunsOnDay(int64_t day) const;
  void SaveFields(CFieldRecord& record, const TCHAR* prefix) const;
  void LoadFields(const CFieldRecord& record, const TCHAR* prefix);

  BOOL m_bOn = FALSE;
  int m_nTriggerCode = TRIGGER_DAILY;
  int m_nDayOfMonth = 1;
  int m_bWeekDays[7] = {1, 1, 1, 1, 1, 1, 1};  // Monday .. Sunday
  int m_nHour = 12;
  int m_nMinute = 0;
  int m_nSecondHour = 0;
  int m_nSecondMinute = 0;
};
