// The backup calendar over the cron table of the test home: each set's
// runs on the days its task runs, single runs on their own day, the picking
// mode's day, time and kind, and a single run made from the picked time
// that the scheduler lists and removes again.
#include "sets/BackupCalendarDlg.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "engine/core/DirInfoDatabase.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/WinApi.h"
#include "sets/ScheduleManagerAPI.h"
#include "sets/tests/WizardTestHome.h"
#include "testing/TestText.h"
#include "testing/ui/TestHelper.h"
#include "util/KDateUtil.h"

namespace {

// The cron daemon of the test machine may or may not run: the calendar is
// told it does, so that the sets' recurring runs are read.
class ActiveCalendar : public CBackupCalendarDlg {
 public:
  using CBackupCalendarDlg::CBackupCalendarDlg;
  bool active = true;

 protected:
  BOOL IsSchedulingActive() override { return active ? TRUE : FALSE; }
  BOOL IsCronRunning() override { return cron ? TRUE : FALSE; }

 public:
  bool cron = true;
};

class BackupCalendarDlgTest : public WizardTestHome {
 protected:
  // The calendars take "now" from the test, read once: a day or a minute
  // that ends between two readings cannot move what a case expects.
  void SetUp() override {
    WizardTestHome::SetUp();
    s_now = static_cast<int64_t>(std::time(nullptr));
    CBackupCalendarDlg::SetClock(&Now);
  }
  void TearDown() override {
    for (CDialog* dialog : m_open)
      if (dialog->GetSafeHwnd()) dialog->DestroyWindow();
    CBackupCalendarDlg::SetClock(nullptr);
    WizardTestHome::TearDown();
  }
  static int64_t Now() { return s_now; }
  // Local time as seconds since 1970.
  static int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
  }
  // Saves a set with the trigger and gives it its scheduled task; the set
  // was made at `created` (long ago unless told).
  void AddScheduledSet(const TCHAR* description, const CScheduleTaskTriggerInfo& trigger, int64_t created = 1) {
    CDirInfo set;
    set.m_nCreatedTime = created;
    set.m_strDescription = description;
    set.m_strStoragePath = Folder("storage");
    set.m_Trigger = trigger;
    set.m_Trigger.m_bOn = TRUE;
    ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
    CDirInfo* saved = FindSaved(description);
    ASSERT_NE(saved, nullptr);
    CScheduleManagerAPI scheduler;
    EXPECT_TRUE(scheduler.CreateNewTask(saved, CDirInfoScheduleManagerAPI::RUN_AUTOMATIC, nullptr));
    CDirInfoDatabase::Delete(saved);
  }
  // A single run of the set at a local time.
  static BOOL AddSingleRun(const TCHAR* description, const SYSTEMTIME& when, int runType) {
    CDirInfo* saved = FindSaved(description);
    if (!saved) return FALSE;
    CScheduleManagerAPI scheduler;
    const BOOL made = scheduler.CreateNewTask(saved, runType, &when);
    CDirInfoDatabase::Delete(saved);
    return made;
  }
  void Open(CBackupCalendarDlg& dialog) {
    ASSERT_TRUE(dialog.Create(CBackupCalendarDlg::IDD, nullptr));
    m_open.push_back(&dialog);
    dialog.ShowWindow(SW_SHOW);
  }
  // Chooses a list item as the user does.
  static void Choose(CDialog& dialog, int id, int index) {
    auto* list = dynamic_cast<CComboBox*>(dialog.GetDlgItem(id));
    ASSERT_NE(list, nullptr);
    list->SetCurSel(index);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list->m_hWnd));
  }
  // The cells' lines, for the cells whose lines are not empty.
  static std::vector<std::pair<int, std::vector<std::u16string>>> Runs(CBackupCalendarDlg& dialog) {
    std::vector<std::pair<int, std::vector<std::u16string>>> runs;
    for (int i = 0; i < CCalendarList::kCells; ++i) {
      const KStringArray& lines = dialog.GetGrid().GetCell(i).lines;
      if (lines.GetSize() == 0) continue;
      std::vector<std::u16string> texts;
      for (int j = 0; j < lines.GetSize(); ++j) texts.emplace_back(static_cast<const TCHAR*>(lines[j]));
      runs.emplace_back(i, texts);
    }
    return runs;
  }
  static std::u16string ControlText(CWnd& dialog, int id) {
    CString text;
    dialog.GetDlgItemText(id, text);
    return std::u16string(static_cast<const WCHAR*>(text));
  }
  // The day that is `days` after today, at a time of day.
  static SYSTEMTIME DayFromToday(int days, int hour, int minute) {
    const std::time_t now = static_cast<std::time_t>(s_now);
    std::tm day{};
    localtime_r(&now, &day);
    day.tm_mday += days;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    std::mktime(&day);
    SYSTEMTIME when{};
    when.wYear = static_cast<WORD>(day.tm_year + 1900);
    when.wMonth = static_cast<WORD>(day.tm_mon + 1);
    when.wDay = static_cast<WORD>(day.tm_mday);
    when.wHour = static_cast<WORD>(hour);
    when.wMinute = static_cast<WORD>(minute);
    return when;
  }

  std::vector<CDialog*> m_open;
  static inline int64_t s_now = 0;
};

TEST_F(BackupCalendarDlgTest, EachSetShowsOnTheDaysItsScheduleRuns) {
  CScheduleTaskTriggerInfo weekly;  // Monday and Wednesday at 21:00
  weekly.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_WEEKLY;
  for (int& day : weekly.m_bWeekDays) day = 0;
  weekly.m_bWeekDays[0] = weekly.m_bWeekDays[2] = 1;
  weekly.m_nHour = 21;
  AddScheduledSet(_T("Documents"), weekly);
  CScheduleTaskTriggerInfo twice;  // every day at 08:15 and at 19:45
  twice.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_WINDOW;
  twice.m_nHour = 8;
  twice.m_nMinute = 15;
  twice.m_nSecondHour = 19;
  twice.m_nSecondMinute = 45;
  AddScheduledSet(_T("Photos"), twice);
  CScheduleTaskTriggerInfo monthly;  // the 15th at 06:05
  monthly.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_MONTHLY;
  monthly.m_nDayOfMonth = 14;
  monthly.m_nHour = 6;
  monthly.m_nMinute = 5;
  AddScheduledSet(_T("Mail"), monthly);

  ActiveCalendar calendar(nullptr, CBackupCalendarDlg::MODE_CALENDAR);
  Open(calendar);
  EXPECT_TRUE(Runs(calendar).empty()) << "the calendar shows no runs before its first change";
  calendar.Refresh();
  for (int i = 0; i < CCalendarList::kCells; ++i) {
    const CCalendarList::CCell& cell = calendar.GetGrid().GetCell(i);
    SCOPED_TRACE("cell " + std::to_string(i));
    std::vector<std::u16string> expected;
    if (cell.nDay == 15) expected.push_back(u"06-05:  Mail");
    expected.push_back(u"08-15:  Photos");
    expected.push_back(u"19-45:  Photos");
    if (cell.nColumn == 0 || cell.nColumn == 2) expected.push_back(u"21-00:  Documents");
    std::vector<std::u16string> shown;
    for (int j = 0; j < cell.lines.GetSize(); ++j) shown.emplace_back(static_cast<const TCHAR*>(cell.lines[j]));
    EXPECT_EQ(shown, expected);
  }

  // Without a running scheduler the sets' runs would not happen: none shown.
  calendar.active = false;
  calendar.Refresh();
  EXPECT_TRUE(Runs(calendar).empty());
}

// A set plans nothing before it was made: no runs on the days before, none
// on its first day before the moment it was made, its runs from then on.
TEST_F(BackupCalendarDlgTest, NoRunsShowBeforeTheSetWasMade) {
  CScheduleTaskTriggerInfo daily;  // every day at 21:00
  daily.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_DAILY;
  daily.m_nHour = 21;
  ActiveCalendar calendar(nullptr, CBackupCalendarDlg::MODE_CALENDAR);
  Open(calendar);
  const struct {
    const char* what;
    const TCHAR* set;
    int64_t hoursAfterCell10;  // when the set was made
    int firstCellWithRun;
  } rows[] = {
      {"made in the morning: runs that evening", _T("Morning"), 9, 10},
      {"made after the evening's run: runs the next day", _T("Night"), 22, 11},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const int64_t made = calendar.GetGrid().GetCell(10).nStart + row.hoursAfterCell10 * 3600;
    AddScheduledSet(row.set, daily, made);
    calendar.Refresh();
    const std::u16string line = u"21-00:  " + std::u16string(row.set);
    for (int i = 0; i < CCalendarList::kCells; ++i) {
      SCOPED_TRACE("cell " + std::to_string(i));
      const KStringArray& lines = calendar.GetGrid().GetCell(i).lines;
      bool shown = false;
      for (int j = 0; j < lines.GetSize(); ++j) shown |= std::u16string(static_cast<const TCHAR*>(lines[j])) == line;
      EXPECT_EQ(shown, i >= row.firstCellWithRun);
    }
  }
}

TEST_F(BackupCalendarDlgTest, TheSetsOfAScheduledGroupShowOnTheGroupsDays) {
  const struct {
    const TCHAR* description;
    const TCHAR* group;
  } sets[] = {{_T("Mail"), _T("office")}, {_T("Notes"), _T("Other")}};
  for (const auto& row : sets) {
    CDirInfo set;
    set.m_strDescription = row.description;
    set.m_strGroupName = row.group;
    set.m_strStoragePath = Folder("storage");
    set.m_nCreatedTime = 1;  // long before the month shown
    ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
  }
  // The group's own task, as the group schedule makes it: Fridays at 04:10.
  CDirInfo group;
  group.m_strGroupName = _T("Office");
  group.m_Trigger.m_bOn = TRUE;
  group.m_Trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_WEEKLY;
  for (int& day : group.m_Trigger.m_bWeekDays) day = 0;
  group.m_Trigger.m_bWeekDays[4] = 1;
  group.m_Trigger.m_nHour = 4;
  group.m_Trigger.m_nMinute = 10;
  CScheduleManagerAPI scheduler;
  ASSERT_TRUE(scheduler.CreateNewTask(&group, CDirInfoScheduleManagerAPI::RUN_AUTOMATIC, nullptr));

  ActiveCalendar calendar(nullptr, CBackupCalendarDlg::MODE_CALENDAR);
  Open(calendar);
  calendar.Refresh();
  const auto runs = Runs(calendar);
  EXPECT_EQ(runs.size(), 6u) << "one Friday a week";
  for (const auto& [cell, lines] : runs) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    EXPECT_EQ(calendar.GetGrid().GetCell(cell).nColumn, 4);
    EXPECT_EQ(lines, std::vector<std::u16string>{u"04-10:  Mail"});
  }
}

TEST_F(BackupCalendarDlgTest, SingleRunsShowOnTheirDayAndAloneWhenAsked) {
  CScheduleTaskTriggerInfo daily;
  daily.m_nHour = 22;
  daily.m_nMinute = 30;
  AddScheduledSet(_T("Documents"), daily);
  const SYSTEMTIME when = DayFromToday(2, 14, 5);
  ASSERT_TRUE(AddSingleRun(_T("Documents"), when, CDirInfoScheduleManagerAPI::RUN_FULL));

  ActiveCalendar calendar(nullptr, CBackupCalendarDlg::MODE_CALENDAR);
  Open(calendar);
  // The month of the single run (the day may lie in the next month).
  Choose(calendar, IDC_CAL_YEAR, when.wYear - DayFromToday(0, 0, 0).wYear);
  Choose(calendar, IDC_CAL_MONTH, when.wMonth - 1);
  const int day = calendar.GetGrid().FindCell(when.wDay, when.wMonth - 1, when.wYear - 1900);
  ASSERT_GE(day, 0);
  for (const auto& [cell, lines] : Runs(calendar)) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    std::vector<std::u16string> expected;
    if (cell == day) expected.push_back(u"14-05:  Documents");
    expected.push_back(u"22-30:  Documents");
    EXPECT_EQ(lines, expected);
  }
  EXPECT_EQ(Runs(calendar).size(), 42u);

  ASSERT_TRUE(ui::test::Click(calendar.m_hWnd, IDC_CAL_DATED_ONLY));
  using Runs_t = std::vector<std::pair<int, std::vector<std::u16string>>>;
  EXPECT_EQ(Runs(calendar), (Runs_t{{day, {u"14-05:  Documents"}}}));
}

TEST_F(BackupCalendarDlgTest, TheCalendarModeRefreshesInsteadOfPicking) {
  ActiveCalendar calendar(nullptr, CBackupCalendarDlg::MODE_CALENDAR);
  Open(calendar);
  EXPECT_EQ(ControlText(calendar, IDOK), u"Refresh");
  EXPECT_EQ(ControlText(calendar, IDCANCEL), u"Close");
  for (int id : {IDC_CAL_HOUR, IDC_CAL_MINUTE, IDC_CAL_RUN_KIND}) EXPECT_FALSE(calendar.GetDlgItem(id)->IsWindowVisible()) << id;
  EXPECT_TRUE(calendar.GetDlgItem(IDC_CAL_DATED_ONLY)->IsWindowVisible());
  auto* years = dynamic_cast<CComboBox*>(calendar.GetDlgItem(IDC_CAL_YEAR));
  ASSERT_NE(years, nullptr);
  EXPECT_EQ(years->GetCount(), 21);
  EXPECT_EQ(years->GetCurSel(), 0);

  // OK on a day of the next month's first row turns the month lists to it.
  Choose(calendar, IDC_CAL_MONTH, 5);  // June
  CCalendarList& grid = calendar.GetGrid();
  int last = CCalendarList::kCells - 1;
  ASSERT_FALSE(grid.GetCell(last).bInMonth);
  grid.SelectCell(last);
  const int day = grid.GetCell(last).nDay;
  ASSERT_TRUE(ui::test::Click(calendar.m_hWnd, IDOK));
  EXPECT_TRUE(calendar.IsWindowVisible()) << "the calendar stays open";
  auto* months = dynamic_cast<CComboBox*>(calendar.GetDlgItem(IDC_CAL_MONTH));
  EXPECT_EQ(months->GetCurSel(), 6);  // July
  int d = 0, m = 0, y = 0;
  grid.GetSelectedDate(d, m, y);
  EXPECT_EQ(d, day);
  EXPECT_EQ(m, 7);
  EXPECT_TRUE(grid.GetCell(grid.GetSelectedCell()).bInMonth);

  ASSERT_TRUE(ui::test::Click(calendar.m_hWnd, IDCANCEL));
  EXPECT_FALSE(calendar.IsWindowVisible());
}

// The sets' recurring runs show only while scheduling is active: while cron
// does not run, or the user stopped the runs, the grid shows none and its
// tip says why, with the command that starts cron here or where the runs
// start again. Nothing is added under the grid.
TEST_F(BackupCalendarDlgTest, RecurringRunsShowOnlyWhileSchedulingIsActiveAndTheGridsTipSaysWhy) {
  CScheduleTaskTriggerInfo daily;  // every day at 12:00
  daily.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_DAILY;
  AddScheduledSet(_T("Documents"), daily);
  const std::u16string command(static_cast<const TCHAR*>(CWindowsScheduleAPI::GetCronStartCommand()));
  struct Case {
    bool active, cron;
    int mode;
    const char16_t* says;  // null: no tip
  } cases[] = {
      {true, true, CBackupCalendarDlg::MODE_CALENDAR, nullptr},
      {false, false, CBackupCalendarDlg::MODE_CALENDAR, u"Cron does not run"},
      {false, false, CBackupCalendarDlg::MODE_PICK_RUN, u"Cron does not run"},
      {false, true, CBackupCalendarDlg::MODE_CALENDAR, u"The scheduled runs are stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.active << c.cron << c.mode);
    ActiveCalendar calendar(nullptr, c.mode);
    calendar.active = c.active;
    calendar.cron = c.cron;
    Open(calendar);
    calendar.Refresh();  // as the dialog does once it shows
    EXPECT_EQ(c.active, !Runs(calendar).empty());
    // The controls of the dialog's template and the grid, nothing else.
    int shownTexts = 0;
    for (CWnd* child = calendar.GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
      CString text;
      child->GetWindowText(text);
      if (child->IsWindowVisible() && text.Find(u"ron") >= 0) ++shownTexts;
    }
    EXPECT_EQ(shownTexts, 0) << "no line under the grid";
    TOOLINFOW info{};
    TCHAR buffer[128] = {};
    info.lpszText = buffer;
    const BOOL tip = calendar.GetLangToolTip()->GetSafeHwnd() &&
                     calendar.GetLangToolTip()->GetToolInfo(info, &calendar.GetGrid()) && buffer[0];
    EXPECT_EQ(tip != FALSE, c.says != nullptr);
    const std::u16string said = calendar.GetSchedulerTip().GetString();
    if (c.says) {
      EXPECT_EQ(said.rfind(c.says, 0), 0u) << ov::test::ToUtf8(KString(said.c_str()));
      EXPECT_NE(said.find(c.cron ? u"Settings" : command), std::u16string::npos);
    } else {
      EXPECT_TRUE(said.empty());
    }
    // The mouse resting on the grid shows the tip.
    if (c.says && calendar.GetLangToolTip()->GetSafeHwnd()) {
      CRect grid;
      calendar.GetGrid().GetWindowRect(&grid);
      calendar.ScreenToClient(&grid);
      ui::test::MoveMouse(calendar.m_hWnd, grid.CenterPoint());
      ui::test::FireTimer(*calendar.GetLangToolTip(), CToolTipCtrl::kShowTimerId);
      std::u16string shown = ui::test::ShownToolTip();
      for (char16_t& ch : shown) ch = ch == u'\n' ? u' ' : ch;  // wrapped at the tip's width
      EXPECT_EQ(shown, said);
      ui::test::MoveMouse(calendar.m_hWnd, POINT{1, 1});
    }
    // Once cron runs, the next rebuild shows the runs and takes the tip away.
    calendar.active = calendar.cron = true;
    calendar.Refresh();
    EXPECT_FALSE(Runs(calendar).empty());
    EXPECT_TRUE(calendar.GetSchedulerTip().IsEmpty());
    info.lpszText = buffer;
    buffer[0] = 0;
    EXPECT_FALSE(calendar.GetLangToolTip()->GetSafeHwnd() &&
                 calendar.GetLangToolTip()->GetToolInfo(info, &calendar.GetGrid()) && buffer[0]);
    calendar.DestroyWindow();
  }
}

TEST_F(BackupCalendarDlgTest, PickingGivesTheDayTimeAndKindAndRefusesBadOrPassedTimes) {
  // Wednesday 15 January 2031, 14:30:20: the grid shows the day before too.
  s_now = LocalTime(2031, 1, 15, 14, 30, 20);
  ActiveCalendar picker(nullptr, CBackupCalendarDlg::MODE_PICK_RUN);
  Open(picker);
  CString title;
  picker.GetWindowText(title);
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(title)), u"Schedule a single run");
  EXPECT_FALSE(picker.GetDlgItem(IDC_CAL_DATED_ONLY)->IsWindowVisible());
  EXPECT_TRUE(picker.GetDlgItem(IDC_CAL_RUN_KIND)->IsWindowVisible());
  EXPECT_EQ(ControlText(picker, IDC_CAL_HOUR), u"17");
  EXPECT_EQ(ControlText(picker, IDC_CAL_MINUTE), u"00");
  auto* kinds = dynamic_cast<CComboBox*>(picker.GetDlgItem(IDC_CAL_RUN_KIND));
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(kinds->GetCurSel(), 2) << "automatic by default";

  CCalendarList& grid = picker.GetGrid();
  const int today = grid.GetSelectedCell();
  int shownDay = 0, shownMonth = 0, shownYear = 0;
  grid.GetSelectedDate(shownDay, shownMonth, shownYear);
  EXPECT_EQ((std::vector<int>{shownDay, shownMonth, shownYear}), (std::vector<int>{15, 1, 2031})) << "the clock's day";
  const struct {
    int dayAfterToday;
    const char16_t* hour;
    const char16_t* minute;
    bool accepted;
  } rows[] = {{1, u"24", u"00", false},
              {1, u"12", u"60", false},
              {1, u"", u"0", false},
              {1, u"ab", u"0", false},
              {-1, u"23", u"59", false},  // passed: yesterday evening
              {0, u"14", u"29", false},   // passed: the minute before this one
              {0, u"14", u"30", true}};   // this minute is still taken
  int day = 0, month = 0, year = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8((std::u16string(row.hour) + u":" + row.minute).c_str()));
    m_messages.clear();
    grid.SelectCell(today + row.dayAfterToday);
    grid.GetSelectedDate(day, month, year);
    ASSERT_TRUE(ui::test::TypeText(picker.m_hWnd, IDC_CAL_HOUR, row.hour));
    ASSERT_TRUE(ui::test::TypeText(picker.m_hWnd, IDC_CAL_MINUTE, row.minute));
    Choose(picker, IDC_CAL_RUN_KIND, 1);
    ASSERT_TRUE(ui::test::Click(picker.m_hWnd, IDOK));
    EXPECT_EQ(picker.IsWindowVisible() == FALSE, row.accepted);
    EXPECT_EQ(m_messages.size(), row.accepted ? 0u : 1u);
  }
  EXPECT_EQ(picker.GetRunType(), CDirInfoScheduleManagerAPI::RUN_FULL);
  SYSTEMTIME expected{};
  expected.wYear = static_cast<WORD>(year);
  expected.wMonth = static_cast<WORD>(month);
  expected.wDay = static_cast<WORD>(day);
  expected.wHour = 14;
  expected.wMinute = 30;
  EXPECT_EQ(picker.GetSelectedTime(), KDateUtil::SystemTimeToTime(expected));
  EXPECT_EQ(picker.GetSelectedTime() % 60, 0);
}

TEST_F(BackupCalendarDlgTest, APickedSingleRunIsATaskUntilItIsDeleted) {
  // The name the switches take differs from the one the tree shows: the
  // single run's line names the set as its task does.
  CDirInfo set;
  set.m_strName = _T("docs");
  set.m_strDescription = _T("Documents");
  set.m_strStoragePath = Folder("storage");
  ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
  CDirInfo* saved = FindSaved(_T("Documents"));
  ASSERT_NE(saved, nullptr);

  ActiveCalendar picker(nullptr, CBackupCalendarDlg::MODE_PICK_RUN);
  Open(picker);
  picker.GetGrid().SelectCell(picker.GetGrid().GetSelectedCell() + 1);  // tomorrow
  ASSERT_TRUE(ui::test::TypeText(picker.m_hWnd, IDC_CAL_HOUR, u"06"));
  ASSERT_TRUE(ui::test::TypeText(picker.m_hWnd, IDC_CAL_MINUTE, u"45"));
  Choose(picker, IDC_CAL_RUN_KIND, 0);
  ASSERT_TRUE(ui::test::Click(picker.m_hWnd, IDOK));
  ASSERT_FALSE(picker.IsWindowVisible());

  CScheduleManagerAPI scheduler;
  ASSERT_TRUE(scheduler.CreateNewTask(saved, picker.GetRunType(), picker.GetSelectedSystemTime()));
  std::vector<KString> names;
  scheduler.Enumerate(
      [](CWindowsScheduleDirectAPI*, const TCHAR* name, void* list) -> BOOL {
        static_cast<std::vector<KString>*>(list)->emplace_back(name);
        return TRUE;
      },
      &names);
  KString when;
  when.Format(_T("%lld"), static_cast<long long>(picker.GetSelectedTime()));
  ASSERT_EQ(names, std::vector<KString>{scheduler.GetTaskName(saved, when)});
  EXPECT_NE(Crontab().find("/GSI:docs"), std::string::npos) << Crontab();
  EXPECT_NE(Crontab().find("45 6 "), std::string::npos) << Crontab();

  // The calendar shows it on its day, and no more once it is deleted.
  ActiveCalendar calendar(nullptr, CBackupCalendarDlg::MODE_CALENDAR);
  Open(calendar);
  const SYSTEMTIME& day = picker.GetSelectedSystemTime();
  Choose(calendar, IDC_CAL_YEAR, day.wYear - DayFromToday(0, 0, 0).wYear);
  Choose(calendar, IDC_CAL_MONTH, day.wMonth - 1);
  const int cell = calendar.GetGrid().FindCell(day.wDay, day.wMonth - 1, day.wYear - 1900);
  const KString line = _T("06-45:  docs");
  using Runs_t = std::vector<std::pair<int, std::vector<std::u16string>>>;
  EXPECT_EQ(Runs(calendar), (Runs_t{{cell, {static_cast<const TCHAR*>(line)}}}));
  ASSERT_TRUE(scheduler.DeleteTask(saved, when));
  calendar.Refresh();
  EXPECT_TRUE(Runs(calendar).empty());
  EXPECT_EQ(Crontab().find("ovtaskrun"), std::string::npos) << Crontab();
  CDirInfoDatabase::Delete(saved);
}

}  // namespace
