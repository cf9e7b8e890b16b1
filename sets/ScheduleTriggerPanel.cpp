/*
 * Moves a schedule trigger between a set's record and the dialog's controls. PlaceControls has to
 * come first, because it stores the set and the dialog and makes the two combo boxes the rest
 * works on. When loading, DataExchange selects the kind, lets UpdateForTriggerType show and refill
 * the lists for it, and only then selects the day. Saving takes the kind first, since it decides
 * which other values are read. Values go straight into the set's record, with no copy in between.
 */
#include "sets/ScheduleTriggerPanel.h"

#include <cstdlib>

#include "engine/core/ReserveSet.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "resources/sets.h"
#include "util/KString.h"

namespace {

CString Text(int number) { return g_pLangManager ? CString(g_pLangManager->GetMessage(number)) : CString(); }

// Reads a number as the system's text-to-number call does: leading blanks,
// a sign, then digits up to the first other character; 0 without digits.
int TextToInt(const CString& text) {
  long value = 0;
  int sign = 1;
  int i = 0;
  const int length = text.GetLength();
  while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < length && (text[i] == '-' || text[i] == '+')) sign = text[i++] == '-' ? -1 : 1;
  // The bound on the value ends the loop once it has nine digits, so the result fits an int:
  // "1234567890" gives 123456789.
  for (; i < length && text[i] >= '0' && text[i] <= '9' && value < 100000000; ++i) value = value * 10 + (text[i] - '0');
  return static_cast<int>(sign * value);
}

bool SchedulerUnavailable() { return g_pOEMInfo && g_pOEMInfo->SCHEDULER_UNAVAILABLE != 0; }

}  // namespace

void ExchangeTwoDigitField(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareEditCtrl(id);
  CWnd* wnd = CWnd::FromHandle(control);
  if (dx->m_bSaveAndValidate) {
    CString text;
    wnd->GetWindowText(text);
    if (text.GetLength() > 100) text = text.Left(100);
    value = TextToInt(text);
  } else {
    KString text;
    text.Format(_T("%02d"), value);
    wnd->SetWindowText(text);
  }
}

CScheduleTriggerPanel::CScheduleTriggerPanel() = default;

// The windows must go before the unique pointers free the objects behind them. The handle test
// skips a control whose window was never made or is already gone.
CScheduleTriggerPanel::~CScheduleTriggerPanel() {
  if (m_pMoment && m_pMoment->m_hWnd) m_pMoment->DestroyWindow();
  if (m_pDay && m_pDay->m_hWnd) m_pDay->DestroyWindow();
}

CWnd* CScheduleTriggerPanel::Item(int id) const { return m_pDialog ? m_pDialog->GetDlgItem(id) : nullptr; }

CScheduleTaskTriggerInfo& CScheduleTriggerPanel::Trigger() { return m_pSet->m_Trigger; }

int CScheduleTriggerPanel::PlaceControls(CDialog* dialog, CReserveSet* set) {
  m_pSet = set;
  m_pDialog = dialog;
  CWnd* placeholder = Item(IDC_SCHED_PLACEHOLDER);
  if (!placeholder) return 0;
  placeholder->ShowWindow(SW_HIDE);
  CRect rect;
  placeholder->GetWindowRect(&rect);
  dialog->ScreenToClient(&rect);
  // The new controls take over the placeholder's style but start hidden; UpdateForTriggerType
  // decides which of them is shown.
  const DWORD style = (placeholder->GetStyle() & ~WS_VISIBLE) | WS_VSCROLL | WS_CHILD | WS_TABSTOP;
  CRect dropped = rect;
  // The height given to a drop-down combo box includes its open list, so the extra 300 is room for
  // the list and does not make the field taller.
  dropped.bottom += 300;
  m_pMoment = std::make_unique<CSchedulerMomentCtrl>();
  m_pMoment->Create(u"ComboBox", nullptr, style | CBS_DROPDOWNLIST, dropped, dialog, IDC_SCHED_MOMENT);
  m_pMoment->SetFont(dialog->GetFont());
  m_pDay = std::make_unique<CComboBox>();
  m_pDay->Create(u"ComboBox", nullptr, style | CBS_DROPDOWNLIST, dropped, dialog, IDC_SCHED_DAY);
  m_pDay->SetFont(dialog->GetFont());
  // The second time pair shares the placeholder's place, a third of its
  // width each with a gap of one between them.
  const int third = rect.Width() / 3;
  const int ids[3] = {IDC_SCHED_SECOND_HOUR, IDC_SCHED_SECOND_DASH, IDC_SCHED_SECOND_MINUTE};
  for (int i = 0; i < 3; ++i) {
    if (CWnd* part = Item(ids[i])) {
      // For a placeholder 90 wide a third is 30, so the parts start 0, 31 and 62 from its left
      // edge and are 29 wide.
      const int left = rect.left + i * (third + 1);
      part->MoveWindow(left, rect.top, third - 1, rect.Height() + 2);
    }
  }
  return 1;
}

// Reads the trigger code from the selected item's data, as the position differs from the code. A
// dialog without the list, or a list without a selection, gives 0, which is also the code at
// position 1.
int CScheduleTriggerPanel::SelectedCode() {
  CWnd* wnd = Item(IDC_SCHED_KIND);
  if (!wnd) return 0;
  CComboBox* kinds = static_cast<CComboBox*>(wnd);
  const int selected = static_cast<int>(wnd->SendMessage(CB_GETCURSEL));
  if (selected < 0) return 0;
  (void)kinds;
  return static_cast<int>(wnd->SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(selected)));
}

// Message 60 + i names day i of the record, and that day becomes item i + 1 because item 0 is the
// summary. SetChoices leaves the summary empty, so it has to be built afterwards.
void CScheduleTriggerPanel::FillMoments() {
  CString texts[7];
  for (int i = 0; i < 7; ++i) texts[i] = Text(60 + i);
  m_pMoment->SetChoices(texts, Trigger().m_bWeekDays, 7);
  m_pMoment->UpdateSummary();
}

void CScheduleTriggerPanel::DataExchange(CDataExchange* dx) {
  // There is no record to exchange with before PlaceControls has run, so an earlier call from the
  // host does nothing.
  if (!m_pSet) return;
  CScheduleTaskTriggerInfo& trigger = Trigger();
  CWnd* kinds = Item(IDC_SCHED_KIND);
  if (kinds) {
    // Filled only while empty, so that repeated loads do not add the kinds again.
    if (!dx->m_bSaveAndValidate && kinds->SendMessage(CB_GETCOUNT) == 0) {
      for (int i = 0; i < 5; ++i) {
        const CString text = Text(kKindTexts[i]);
        const int index = static_cast<int>(kinds->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString())));
        kinds->SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), kKindCodes[i]);
      }
      kinds->SendMessage(CB_SETCURSEL, 1);
    }
    if (dx->m_bSaveAndValidate) {
      trigger.m_nTriggerCode = SelectedCode();
    } else {
      // Code 2 is found at position 3. A code that is not in the table falls back to position 1,
      // which is code 0.
      int position = 1;
      for (int i = 0; i < 5; ++i)
        if (kKindCodes[i] == trigger.m_nTriggerCode) position = i;
      kinds->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(position));
    }
  }
  if (Item(IDC_SCHED_HOUR)) ExchangeTwoDigitField(dx, IDC_SCHED_HOUR, trigger.m_nHour);
  if (Item(IDC_SCHED_MINUTE)) ExchangeTwoDigitField(dx, IDC_SCHED_MINUTE, trigger.m_nMinute);
  if (Item(IDC_SCHED_SECOND_HOUR)) ExchangeTwoDigitField(dx, IDC_SCHED_SECOND_HOUR, trigger.m_nSecondHour);
  if (Item(IDC_SCHED_SECOND_MINUTE)) ExchangeTwoDigitField(dx, IDC_SCHED_SECOND_MINUTE, trigger.m_nSecondMinute);
  if (dx->m_bSaveAndValidate && kinds) {
    // A kind with timed runs is what makes the scheduler keep a task for
    // the set; "none" keeps the trigger but no task.
    trigger.m_bOn = trigger.m_nTriggerCode != CScheduleTaskTriggerInfo::TRIGGER_NONE;
  }
  // Comes after m_bOn is set from the kind, so that assignment cannot overrule Off. It applies
  // when loading as well as when saving.
  if (SchedulerUnavailable() && kinds) trigger.Off();
  // Has to run before the day or weekdays are loaded: it empties both lists, refills the one
  // needed and selects row 0, so an earlier selection would be lost.
  if (!dx->m_bSaveAndValidate) UpdateForTriggerType();

  if (trigger.m_nTriggerCode == CScheduleTaskTriggerInfo::TRIGGER_MONTHLY && m_pDay && m_pDay->m_hWnd) {
    if (dx->m_bSaveAndValidate) {
      // The row number is stored as it is, so the day counts from zero: the 1st is kept as 0 and
      // the 15th as 14. Without a selection the old day stays.
      const int index = m_pDay->GetCurSel();
      if (index >= 0) trigger.m_nDayOfMonth = index;
    } else {
      m_pDay->SetCurSel(trigger.m_nDayOfMonth >= 0 && trigger.m_nDayOfMonth < m_pDay->GetCount() ? trigger.m_nDayOfMonth
                                                                                                 : 0);
    }
  } else if (trigger.m_nTriggerCode == CScheduleTaskTriggerInfo::TRIGGER_WEEKLY && m_pMoment && m_pMoment->m_hWnd) {
    if (dx->m_bSaveAndValidate) {
      // Checks changed in an open list are not yet in the combo box's items. The point (-1, -1)
      // lies outside the list, so ToggleList closes it and copies them back before they are read.
      if (m_pMoment->IsListShown()) m_pMoment->ToggleList(CPoint(-1, -1));
      // The second bound leaves the stored weekdays alone when the control holds no choices, as
      // after UpdateForTriggerType has emptied it for another kind.
      for (int i = 0; i < 7 && i + 1 < m_pMoment->GetCount(); ++i) trigger.m_bWeekDays[i] = m_pMoment->GetChoice(i + 1);
    } else {
      FillMoments();
    }
  }
}

// Goes by the kind selected in the list, not the one in the record, so it can follow a change that
// is not saved yet. Code 1 shows the weekday control, code 4 the second time pair, and the others
// the day list, which can be used only for code 2. The weekday checks still come from the record.
void CScheduleTriggerPanel::UpdateForTriggerType() {
  if (!m_pMoment || !m_pDay || !m_pMoment->m_hWnd || !m_pDay->m_hWnd) return;
  const int code = SelectedCode();
  m_pMoment->ShowWindow(code == 1 ? SW_SHOW : SW_HIDE);
  m_pDay->ShowWindow(code == 1 || code == 4 ? SW_HIDE : SW_SHOW);
  m_pMoment->ResetContent();
  m_pDay->ResetContent();
  for (int id : {IDC_SCHED_SECOND_HOUR, IDC_SCHED_SECOND_DASH, IDC_SCHED_SECOND_MINUTE})
    if (CWnd* w = Item(id)) w->ShowWindow(code == 4 ? SW_SHOW : SW_HIDE);
  CWnd* label = Item(IDC_SCHED_DAY_LABEL);
  CString labelText;
  switch (code) {
    case 0:
      m_pDay->AddString(Text(IDS_SCHEDULE_ON));
      break;
    case 1:
      FillMoments();
      labelText = Text(IDS_SCHEDULE_ON);
      break;
    case 2:
      for (int day = 1; day <= 31; ++day) {
        KString number;
        number.Format(_T("%d"), day);
        m_pDay->AddString(number);
      }
      labelText = Text(IDS_SCHEDULE_ON);
      break;
    case 4:
      labelText = Text(IDS_SCHEDULE_BETWEEN);
      break;
    default:
      break;
  }
  if (label) label->SetWindowText(labelText);
  m_pDay->EnableWindow(code == 2);
  m_pDay->SetCurSel(0);

  const bool unavailable = SchedulerUnavailable();
  for (int id : {IDC_SCHED_KIND, IDC_SCHED_ADVANCED})
    if (CWnd* w = Item(id)) w->EnableWindow(!unavailable);
  // Code 3 disables the time fields while the kinds list stays usable, so another kind can be
  // picked. An unavailable scheduler disables the kinds list as well.
  const bool timed = !unavailable && code != 3;
  for (int id : {IDC_SCHED_PLACEHOLDER, IDC_SCHED_HOUR, IDC_SCHED_MINUTE, IDC_SCHED_HOUR_SPIN, IDC_SCHED_SECOND_HOUR,
                 IDC_SCHED_SECOND_MINUTE})
    if (CWnd* w = Item(id)) w->EnableWindow(timed);
  m_pMoment->EnableWindow(timed);
  if (code != 2) m_pDay->EnableWindow(FALSE);
}
