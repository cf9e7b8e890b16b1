// The group schedule over the cron table of the test home: a group without
// a task opens switched off on the record's own kind and time, OK writes the
// group's one task and a later OK replaces it, switching it off removes it,
// and a task that cannot be made keeps the old one and the dialog open. The
// dialog takes the wizard's schedule texts, then its own.
#include "sets/ScheduleBackupSetGroupDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ui/ComboBox.h"
#include "platform/ui/ToolTipCtrl.h"
#include "sets/ScheduleManagerAPI.h"
#include "sets/tests/WizardTestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

class ScheduleBackupSetGroupDlgTest : public WizardTestHome {
 protected:
  // Opens the dialog for the group, lets `drive` work it, and gives the
  // dialog's result.
  INT_PTR Run(const CString& group, const std::function<void(CScheduleBackupSetGroupDlg&, HWND)>& drive) {
    CScheduleBackupSetGroupDlg dialog(group, nullptr);
    ui::SetModalHook([&](HWND hwnd) {
      drive(dialog, hwnd);
      // A dialog the drive left open is cancelled.
      if (::IsWindowVisible(hwnd)) ui::test::Click(hwnd, IDCANCEL);
    });
    const INT_PTR result = dialog.DoModal();
    ui::SetModalHook(nullptr);
    return result;
  }
  static CComboBox& Kinds(CScheduleBackupSetGroupDlg& dialog) {
    return *dynamic_cast<CComboBox*>(dialog.GetDlgItem(IDC_SCHED_KIND));
  }
  static void ChooseKind(CScheduleBackupSetGroupDlg& dialog, int position) {
    Kinds(dialog).SetCurSel(position);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SCHED_KIND, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(Kinds(dialog).m_hWnd));
  }
  // The tip that shows while the mouse rests on the control, its line
  // breaks read as blanks.
  static std::u16string TipOf(CScheduleBackupSetGroupDlg& dialog, HWND hwnd, int id) {
    ::ShowWindow(hwnd, SW_SHOW);
    CRect place;
    dialog.GetDlgItem(id)->GetWindowRect(&place);
    dialog.ScreenToClient(&place);
    if (!ui::test::MoveMouse(hwnd, POINT{place.left + 5, place.top + 5})) return u"(no mouse)";
    CToolTipCtrl* tips = dialog.GetLangToolTip();
    if (tips && tips->GetSafeHwnd()) ui::test::FireTimer(tips->GetSafeHwnd(), CToolTipCtrl::kShowTimerId);
    std::u16string tip = ui::test::ShownToolTip();
    ui::test::MoveMouse(hwnd, POINT{0, 0});
    for (char16_t& ch : tip)
      if (ch == u'\n') ch = u' ';
    return tip;
  }
  static int GroupTaskLines(const std::string& table) {
    int lines = 0;
    for (size_t at = table.find("/GS:GROUP:Office"); at != std::string::npos;
         at = table.find("/GS:GROUP:Office", at + 1))
      ++lines;
    return lines;
  }
  // Another task in the table, which the group's dialog must leave alone.
  void AddOtherTask() {
    CDirInfo set;
    set.m_strDescription = _T("Documents");
    set.m_strStoragePath = Folder("storage");
    set.m_Trigger.m_bOn = TRUE;
    set.m_Trigger.m_nHour = 23;
    ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
    CScheduleManagerAPI scheduler;
    ASSERT_TRUE(scheduler.CreateNewTask(&set, CDirInfoScheduleManagerAPI::RUN_AUTOMATIC, nullptr));
  }
};

// Positions of the kinds list: window, daily, weekly, monthly, none.
constexpr int kDaily = 1, kWeekly = 2, kNone = 4;

TEST_F(ScheduleBackupSetGroupDlgTest, ScheduleIsWrittenReplacedAndRemoved) {
  AddOtherTask();
  const std::string before = Crontab();

  // No task yet: the trigger is off, the controls show the record's own
  // kind and time; Cancel changes nothing.
  int shownKind = -1;
  BOOL shownOn = TRUE;
  CString shownHour;
  EXPECT_EQ(Run(_T("Office"), [&](CScheduleBackupSetGroupDlg& dialog, HWND hwnd) {
              shownKind = Kinds(dialog).GetCurSel();
              shownOn = dialog.GetGroupSet().m_Trigger.IsOn();
              dialog.GetDlgItemText(IDC_SCHED_HOUR, shownHour);
              ui::test::Click(hwnd, IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_EQ(shownKind, kDaily);
  EXPECT_FALSE(shownOn);
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(shownHour)), u"12");
  EXPECT_EQ(Crontab(), before);

  // Daily at 06:30.
  EXPECT_EQ(Run(_T("Office"), [&](CScheduleBackupSetGroupDlg& dialog, HWND hwnd) {
              ChooseKind(dialog, kDaily);
              ui::test::TypeText(hwnd, IDC_SCHED_HOUR, u"06");
              ui::test::TypeText(hwnd, IDC_SCHED_MINUTE, u"30");
              ui::test::Click(hwnd, IDOK);
            }),
            IDOK);
  EXPECT_EQ(GroupTaskLines(Crontab()), 1) << Crontab();
  EXPECT_NE(Crontab().find("30 6 * * *"), std::string::npos) << Crontab();

  // It opens with that trigger; a new time replaces the line.
  CString hour;
  EXPECT_EQ(Run(_T("Office"), [&](CScheduleBackupSetGroupDlg& dialog, HWND hwnd) {
              shownKind = Kinds(dialog).GetCurSel();
              dialog.GetDlgItemText(IDC_SCHED_HOUR, hour);
              ui::test::TypeText(hwnd, IDC_SCHED_HOUR, u"07");
              ui::test::Click(hwnd, IDOK);
            }),
            IDOK);
  EXPECT_EQ(shownKind, kDaily);
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(hour)), u"06");
  EXPECT_EQ(GroupTaskLines(Crontab()), 1) << Crontab();
  EXPECT_NE(Crontab().find("30 7 * * *"), std::string::npos) << Crontab();

  // Switched off, the task goes; the other set's task stays as it was.
  EXPECT_EQ(Run(_T("Office"), [&](CScheduleBackupSetGroupDlg& dialog, HWND hwnd) {
              ChooseKind(dialog, kNone);
              ui::test::Click(hwnd, IDOK);
            }),
            IDOK);
  EXPECT_EQ(Crontab(), before);
  EXPECT_TRUE(m_messages.empty());
}

TEST_F(ScheduleBackupSetGroupDlgTest, ATaskThatCannotBeMadeKeepsTheOldScheduleAndTheDialog) {
  ASSERT_EQ(Run(_T("Office"), [&](CScheduleBackupSetGroupDlg& dialog, HWND hwnd) {
              ChooseKind(dialog, kDaily);
              ui::test::TypeText(hwnd, IDC_SCHED_HOUR, u"05");
              ui::test::Click(hwnd, IDOK);
            }),
            IDOK);
  const std::string daily = Crontab();
  ASSERT_EQ(GroupTaskLines(daily), 1);

  const struct {
    const char* name;
    std::function<void(CScheduleBackupSetGroupDlg&, HWND)> edit;
  } rows[] = {
      {"weekly without a weekday",
       [](CScheduleBackupSetGroupDlg& dialog, HWND) {
         ChooseKind(dialog, kWeekly);
         for (int day = 1; day <= 7; ++day) dialog.GetTriggerPanel().GetMomentCtrl().SetChoice(day, 0);
       }},
      {"an hour past the day",
       [](CScheduleBackupSetGroupDlg&, HWND hwnd) { ui::test::TypeText(hwnd, IDC_SCHED_HOUR, u"25"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_messages.clear();
    bool stayedOpen = false;
    EXPECT_EQ(Run(_T("Office"),
                  [&](CScheduleBackupSetGroupDlg& dialog, HWND hwnd) {
                    row.edit(dialog, hwnd);
                    ui::test::Click(hwnd, IDOK);
                    stayedOpen = ::IsWindowVisible(hwnd) != FALSE;
                  }),
              IDCANCEL);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find(u"could not be scheduled"), std::u16string::npos);
    EXPECT_EQ(Crontab(), daily) << "the group keeps its schedule";
  }
}

// Each block's texts reach the dialog: the default titles, the wizard's
// schedule texts, then the dialog's own, which win where both name a
// control; the own block's tips show on their controls.
TEST_F(ScheduleBackupSetGroupDlgTest, TheWizardsScheduleTextsComeFirstThenTheDialogsOwn) {
  m_files.Write("t.lng",
                "UTF8=TRUE\r\nBLOCK DefaultDialogTitles\r\n2=Leave\r\n"
                "BLOCK BSWizardPage\r\n14096=until\r\n1=Keep\r\n"
                "BLOCK ScheduleBackupSetGroupDlg\r\nCAPTION=The group's times\r\n1=Schedule\r\n"
                "TT_1063=How often the group runs\r\n");
  g_pfnLangFilePreprocess = nullptr;
  CLangManager texts;
  ASSERT_TRUE(texts.Load(m_files.Path("t.lng")));
  g_pLangManager = &texts;
  CString caption, ok, cancel, dash;
  std::u16string tip;
  Run(_T("Office"), [&](CScheduleBackupSetGroupDlg& dialog, HWND hwnd) {
    dialog.GetWindowText(caption);
    dialog.GetDlgItemText(IDOK, ok);
    dialog.GetDlgItemText(IDCANCEL, cancel);
    dialog.GetDlgItemText(IDC_SCHED_SECOND_DASH, dash);
    tip = TipOf(dialog, hwnd, IDC_SCHED_KIND);
  });
  g_pLangManager = &m_lang;
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(caption)), u"The group's times");
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(ok)), u"Schedule");
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(cancel)), u"Leave");
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(dash)), u"until");
  EXPECT_EQ(tip, u"How often the group runs");
}

// A group without a schedule is offered a daily run; resting the mouse on
// the kinds list says that it runs by schedule only once OK is pressed.
TEST_F(ScheduleBackupSetGroupDlgTest, TheKindsListSaysWhenTheGroupRunsBySchedule) {
  std::u16string tip;
  Run(_T("Office"), [&](CScheduleBackupSetGroupDlg& dialog, HWND hwnd) { tip = TipOf(dialog, hwnd, IDC_SCHED_KIND); });
  EXPECT_EQ(tip,
            u"How often every set of the group runs. A group that has no schedule yet is offered a daily run here; "
            u"it runs by schedule only once OK is pressed.");
}

}  // namespace
