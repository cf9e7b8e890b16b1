#pragma once
// CScheduleTriggerPanel: the controls that edit a schedule trigger, shared
// by the set wizard's schedule pages and the group schedule dialog. The host
// dialog has a hidden placeholder (1025) where the panel makes its weekday
// control (16480) and its day-of-month list (16481), and a list of trigger
// kinds (1063); the hour and minute edits and the second time pair are
// optional. The panel shows what fits the chosen kind and exchanges the
// values with the set's trigger record.
#include <memory>

#include "platform/ui/Dialog.h"
#include "sets/SchedulerMomentCtrl.h"

class CReserveSet;
class CScheduleTaskTriggerInfo;

// Saving reads the control's number (up to 100 characters); loading writes
// the field as two digits.
void ExchangeTwoDigitField(CDataExchange* dx, int id, int& value);

class CScheduleTriggerPanel {
 public:
  // Trigger codes by position in the kinds list: the list must not sort.
  static constexpr int kKindCodes[5] = {4, 0, 1, 2, 3};
  static constexpr int kKindTexts[5] = {3284, 40, 41, 42, 43};

  CScheduleTriggerPanel();
  ~CScheduleTriggerPanel();

  // 0 when the dialog has no placeholder.
  int PlaceControls(CDialog* dialog, CReserveSet* set);
  // Called from the host's DoDataExchange, in both directions.
  void DataExchange(CDataExchange* dx);
  // Shows, fills and enables the controls for the chosen kind.
  void UpdateForTriggerType();

  CSchedulerMomentCtrl& GetMomentCtrl() { return *m_pMoment; }
  CComboBox& GetDayCombo() { return *m_pDay; }

 private:
  CScheduleTaskTriggerInfo& Trigger();
  int SelectedCode();
  void FillMoments();
  CWnd* Item(int id) const;

  CReserveSet* m_pSet = nullptr;  // not owned
  CDialog* m_pDialog = nullptr;   // not owned
  std::unique_ptr<CSchedulerMomentCtrl> m_pMoment;
  std::unique_ptr<CComboBox> m_pDay;
};
