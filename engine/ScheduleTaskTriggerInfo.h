#pragma once
// CScheduleTaskTriggerInfo: when a set runs by itself. The scheduler that acts
// on it keeps its own entries; the set only stores the trigger.
#include "engine/FieldRecord.h"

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
