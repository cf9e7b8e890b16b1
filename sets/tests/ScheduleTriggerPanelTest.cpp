// The trigger panel in a host dialog on the group schedule's template: the
// kind a record loads with, the weekday summary, which controls each kind
// offers, and a branding without a scheduler.
#include "sets/ScheduleTriggerPanel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/DirInfo.h"
#include "gui/OEMInfo.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Resources.h"
#include "resources/sets.h"
#include "sets/tests/WizardTestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

// The panel as its hosts use it: placed on opening, exchanged with the
// set's trigger.
class CPanelHost : public CDialog {
 public:
  explicit CPanelHost(CDirInfo* set) : CDialog(IDD_SCHEDULE_GROUP, nullptr), m_pSet(set) {}
  BOOL OnInitDialog() override {
    m_Panel.PlaceControls(this, m_pSet);
    return CDialog::OnInitDialog();
  }
  void DoDataExchange(CDataExchange* dx) override {
    CDialog::DoDataExchange(dx);
    m_Panel.DataExchange(dx);
  }
  CScheduleTriggerPanel m_Panel;
  CDirInfo* m_pSet;
};

class ScheduleTriggerPanelTest : public WizardTestHome {
 protected:
  // Opens the host on the set, lets `look` see it, and ends it with
  // `button`.
  void Open(CDirInfo& set, int button, const std::function<void(CPanelHost&, HWND)>& look) {
    CPanelHost host(&set);
    ui::SetModalHook([&](HWND hwnd) {
      look(host, hwnd);
      ui::test::Click(hwnd, button);
    });
    host.DoModal();
    ui::SetModalHook(nullptr);
  }
  static bool Shown(HWND dialog, int id) { return ::IsWindowVisible(::GetDlgItem(dialog, id)); }
  static bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)); }
};

TEST_F(ScheduleTriggerPanelTest, EachKindOffersItsControls) {
  struct Row {
    const char* what;
    int code;
    int position;  // in the kinds list
    bool timeEdits;
    bool secondPair;
    bool weekdays;
  };
  const Row rows[] = {
      {"an unknown code loads as daily", 7, 1, true, false, false},
      {"daily", 0, 1, true, false, false},
      {"weekly", 1, 2, true, false, true},
      {"none: no time", 3, 4, false, false, false},
      {"a window: the second pair", 4, 0, true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CDirInfo set;
    set.m_Trigger.m_nTriggerCode = row.code;
    Open(set, IDCANCEL, [&](CPanelHost&, HWND hwnd) {
      EXPECT_EQ(::SendMessageW(::GetDlgItem(hwnd, IDC_SCHED_KIND), CB_GETCURSEL, 0, 0), row.position);
      EXPECT_EQ(Enabled(hwnd, IDC_SCHED_HOUR), row.timeEdits);
      EXPECT_EQ(Shown(hwnd, IDC_SCHED_SECOND_HOUR), row.secondPair);
      EXPECT_EQ(Shown(hwnd, IDC_SCHED_MOMENT), row.weekdays);
    });
  }
}

// The day list and its label by kind: a daily schedule's disabled list
// holds the one word "on" and its label is empty; a monthly one offers the
// days 1 to 31 after "on"; a window of hours says "between".
TEST_F(ScheduleTriggerPanelTest, TheDayListAndItsLabelFollowTheKind) {
  const struct {
    const char* what;
    int code;
    bool dayShown;
    bool dayEnabled;
    std::vector<std::u16string> days;  // the day list's items
    int label;                         // language text of label 14099, 0 for none
  } rows[] = {
      {"daily", 0, true, false, {u"on"}, 0},
      {"weekly", 1, false, false, {}, 57},
      {"monthly", 2, true, true, {}, 57},
      {"none", 3, true, false, {}, 0},
      {"a window of hours", 4, false, false, {}, 3285},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CDirInfo set;
    set.m_Trigger.m_nTriggerCode = row.code;
    Open(set, IDCANCEL, [&](CPanelHost&, HWND hwnd) {
      const HWND day = ::GetDlgItem(hwnd, IDC_SCHED_DAY);
      ASSERT_NE(day, nullptr);
      EXPECT_EQ(Shown(hwnd, IDC_SCHED_DAY), row.dayShown);
      EXPECT_EQ(Enabled(hwnd, IDC_SCHED_DAY), row.dayEnabled);
      const int count = static_cast<int>(::SendMessageW(day, CB_GETCOUNT, 0, 0));
      std::vector<std::u16string> days;
      for (int i = 0; i < count; ++i) {
        WCHAR text[32] = {};
        ::SendMessageW(day, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        days.emplace_back(text);
      }
      if (row.code == 2) {
        ASSERT_EQ(count, 31);
        EXPECT_EQ(days.front(), u"1");
        EXPECT_EQ(days.back(), u"31");
      } else {
        EXPECT_EQ(days, row.days);
      }
      WCHAR label[64] = {};
      ::GetDlgItemTextW(hwnd, IDC_SCHED_DAY_LABEL, label, 64);
      EXPECT_EQ(std::u16string(label), row.label ? std::u16string(static_cast<const TCHAR*>(m_lang.GetMessage(row.label)))
                                                 : std::u16string());
    });
  }
}

// Both windows that host the panel step the hour with their one spin; the
// minute is typed.
TEST_F(ScheduleTriggerPanelTest, TheTimeOfDayHasOneSpinForTheHour) {
  for (const int id : {IDD_BSW_SCHEDULE, IDD_SCHEDULE_GROUP}) {
    SCOPED_TRACE(id);
    const ui::DialogTemplate* dialog = ui::FindDialogTemplate(MAKEINTRESOURCEW(id));
    ASSERT_NE(dialog, nullptr);
    std::vector<int> spins;
    for (const ui::DialogItem& item : dialog->items)
      if (item.className == u"msctls_updown32") spins.push_back(item.id);
    EXPECT_EQ(spins, std::vector<int>{IDC_SCHED_HOUR_SPIN});
  }
}

TEST_F(ScheduleTriggerPanelTest, TheWeekdaySummaryJoinsTheTickedDaysWithoutBlanks) {
  CDirInfo set;
  set.m_Trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_WEEKLY;
  for (int& day : set.m_Trigger.m_bWeekDays) day = 0;
  set.m_Trigger.m_bWeekDays[0] = set.m_Trigger.m_bWeekDays[2] = 1;
  Open(set, IDCANCEL, [&](CPanelHost& host, HWND) {
    CString summary;
    host.m_Panel.GetMomentCtrl().GetLBText(0, summary);
    EXPECT_EQ(summary, CString(m_lang.GetMessage(60) + _T(",") + m_lang.GetMessage(62)));
  });
}

TEST_F(ScheduleTriggerPanelTest, WithoutASchedulerTheTriggerIsSavedOff) {
  m_oem.SCHEDULER_UNAVAILABLE = 1;
  CDirInfo set;
  set.m_Trigger.m_bOn = TRUE;
  set.m_Trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_DAILY;
  Open(set, IDOK, [&](CPanelHost&, HWND hwnd) { EXPECT_FALSE(Enabled(hwnd, IDC_SCHED_KIND)); });
  EXPECT_FALSE(set.m_Trigger.m_bOn);
  m_oem.SCHEDULER_UNAVAILABLE = 0;
}

}  // namespace
