/*
 * Runs a month dialog that either shows scheduled backup runs or lets the user pick the moment of
 * one new run. Opening it fills the month and year lists, sets the grid to the clock's current day
 * and loads the controls. Changes to the lists or the check box, and OK in calendar mode, all lead
 * to one rebuild, which reads the controls, resets the grid's month, adds recurring runs from the
 * cron table and then single runs from task names. Recurring runs appear only while scheduling is
 * active; single runs do not depend on that. In pick mode, OK validates the time and stores it for
 * the caller to read.
 */
#include "sets/BackupCalendarDlg.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine/schedule/CronSchedule.h"
#include "engine/schedule/CronTable.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "engine/core/DirInfoDatabase.h"
#include "gui/AdviserWnd.h"
#include "gui/ControlTip.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/ui/ComboBox.h"
#include "platform/win32/Time.h"
#include "sets/ScheduleManagerAPI.h"
#include "util/CaseTables.h"
#include "util/KDateUtil.h"
#include "util/NativeText.h"

namespace {

constexpr int kPickTitle = 2268;
constexpr int kOkText = 1335;
constexpr int kCloseText = 1336;
constexpr int kNoteText = 1337;
constexpr int kCountFormat = 1338;
constexpr int kAdvice = 271;
// The position in this array is the run type that GetRunType returns, because the list's selected
// index is stored unchanged. A new kind must keep the order in step with the scheduler's run
// types.
constexpr int kRunKindTexts[] = {IDS_CAL_RUN_REGULAR, IDS_CAL_RUN_FULL, IDS_CAL_RUN_AUTOMATIC};
// A set's own task runs at most a few times a day; a hand-edited line that
// runs every minute still leaves the grid readable.
constexpr int kMaxRunsPerDay = 48;
constexpr TCHAR kSingleRunSeparator[] = _T(" - ");
constexpr TCHAR kGroupPrefix[] = _T("GROUP:");

// Without a language manager the result is an empty string, so callers need no check of their own.
CString Text(int number) {
  return g_pLangManager ? CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(number))) : CString();
}

// A run as "21-00:  Documents".
KString RunLine(int hour, int minute, const KString& name) {
  // Zero padding makes text order the same as time order within a day: "09-05" comes before
  // "21-00", while "9-05" would come after it.
  KString line;
  line.Format(_T("%02d-%02d:  %s"), hour, minute, static_cast<const TCHAR*>(name));
  return line;
}

// The local midnight after the day that begins at `start`.
int64_t NextDayStart(int64_t start) {
  const std::time_t t = static_cast<std::time_t>(start);
  std::tm day{};
  localtime_r(&t, &day);
  // mktime normalises a day past the end of the month, so 31 January becomes "32 January" and then
  // 1 February.
  day.tm_mday += 1;
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  // With -1, mktime works out whether daylight saving applies on the new day. Adding 86400 seconds
  // instead would miss midnight on days of 23 or 25 hours.
  day.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&day));
}

// The time of a single run from the set part of its task name: what follows
// " - ", when that is a whole non-zero number.
int64_t SingleRunTime(const KString& setPart, KString& name) {
  const int at = setPart.Find(kSingleRunSeparator);
  if (at < 0) return 0;
  // The 3 is the length of kSingleRunSeparator and must change with it. "Documents - 1700000000"
  // gives the digits "1700000000" here and the name "Documents" below.
  const std::string digits = NativeText(setPart.Mid(at + 3));
  if (digits.empty()) return 0;
  char* end = nullptr;
  const long long time = std::strtoll(digits.c_str(), &end, 10);
  // Anything left after the number means the text is not a time, so "Documents - 12a" counts as no
  // single run and the name stays untouched.
  if (!end || *end != 0) return 0;
  name = setPart.Left(at);
  return time;
}

int64_t CalendarSystemNow() { return static_cast<int64_t>(std::time(nullptr)); }
// One clock serves all dialogs. It is read when a dialog is constructed and again when OK checks a
// picked run, so time spent in an open dialog counts.
CBackupCalendarDlg::Clock g_calendarClock = &CalendarSystemNow;

}  // namespace

void CBackupCalendarDlg::SetClock(Clock clock) { g_calendarClock = clock ? clock : &CalendarSystemNow; }

CBackupCalendarDlg::CBackupCalendarDlg(CWnd* parent, int mode) : CDialog(IDD, parent), m_nMode(mode) {
  KDateUtil::TimeToSystemTime(g_calendarClock(), m_Time);
}

CBackupCalendarDlg::~CBackupCalendarDlg() = default;

const MessageMap* CBackupCalendarDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CBackupCalendarDlg>(CDialog::GetMessageMap())
                                    .Control(CBN_SELCHANGE, IDC_CAL_MONTH, &CBackupCalendarDlg::OnListChanged)
                                    .Control(CBN_SELCHANGE, IDC_CAL_YEAR, &CBackupCalendarDlg::OnListChanged)
                                    .Control(BN_CLICKED, IDC_CAL_DATED_ONLY, &CBackupCalendarDlg::OnDatedOnlyClicked)
                                    .On(WM_SHOWWINDOW, &CBackupCalendarDlg::OnShowWindow)
                                    .On(WM_MOVE, &CBackupCalendarDlg::OnMove);
  return &map;
}

BOOL CBackupCalendarDlg::PreTranslateMessage(MSG* msg) {
  // The tip control sees the message before the base class, which may consume it. The handle test
  // covers the time before the control exists.
  if (m_ToolTip.GetSafeHwnd()) m_ToolTip.RelayEvent(msg);
  return CDialog::PreTranslateMessage(msg);
}

BOOL CBackupCalendarDlg::OnInitDialog() {
  CWnd* datedOnly = GetDlgItem(IDC_CAL_DATED_ONLY);
  CWnd* runKind = GetDlgItem(IDC_CAL_RUN_KIND);
  if (m_nMode == MODE_PICK_RUN) {
    ModifyStyle(WS_MINIMIZEBOX, 0);
    SetWindowText(Text(kPickTitle));
    if (datedOnly && runKind) {
      // The run kind takes the place of the check box it replaces.
      CRect place, kind;
      datedOnly->GetWindowRect(&place);
      runKind->GetWindowRect(&kind);
      // MoveWindow needs client coordinates, so the check box's position is converted. Only the
      // width and height of the run kind's rectangle are used, and those are the same in screen
      // coordinates.
      ScreenToClient(&place);
      runKind->MoveWindow(place.left, place.top - 2, kind.Width(), kind.Height());
      datedOnly->ShowWindow(SW_HIDE);
    }
  } else {
    SetDlgItemText(IDOK, Text(kOkText));
    SetDlgItemText(IDCANCEL, Text(kCloseText));
    SetDlgItemText(IDC_CAL_NOTE, Text(kNoteText));
    for (int id : {IDC_CAL_HOUR, IDC_CAL_MINUTE, IDC_CAL_TIME_COLON, IDC_CAL_RUN_KIND})
      if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_HIDE);
  }

  // The control in the dialog template only marks the place: it is hidden and the grid is created
  // over its rectangle.
  if (CWnd* place = GetDlgItem(IDC_CAL_GRID)) {
    CRect rect;
    place->GetWindowRect(&rect);
    ScreenToClient(&rect);
    place->ShowWindow(SW_HIDE);
    m_Grid.Create(rect, this, kGridId);
  }
  m_nHour = 17;
  m_nMinute = 0;

  // The lists, their indices and the default time of 17:00 must be ready before UpdateData(FALSE)
  // below, which copies the members into the controls.
  FillLists();
  const int today = m_Grid.SetMonth(m_Time.wDay, m_Time.wMonth, m_Time.wYear);
  m_Grid.SelectCell(today);
  m_Grid.SetCountFormat(kCountFormat);
  UpdateData(FALSE);
  ShowSchedulerTip(IsSchedulingActive());
  // In calendar mode no run lines are added here. They come with a list change, a click on the
  // check box, OK or a call to Refresh.
  if (m_nMode == MODE_PICK_RUN) RebuildGrid();
  return TRUE;
}

void CBackupCalendarDlg::FillLists() {
  if (auto* kinds = dynamic_cast<CComboBox*>(GetDlgItem(IDC_CAL_RUN_KIND))) {
    kinds->ResetContent();
    for (int text : kRunKindTexts) kinds->AddString(Text(text));
  }
  m_nRunType = 2;

  // The base of the year list: a year is this value plus the list index. With a base of 2024,
  // index 2 means 2026.
  m_nCurrentYear = m_Time.wYear;
  if (auto* years = dynamic_cast<CComboBox*>(GetDlgItem(IDC_CAL_YEAR))) {
    years->ResetContent();
    for (int year = m_nCurrentYear; year <= m_nCurrentYear + kFollowingYears; ++year) {
      KString text;
      text.Format(_T("%d"), year);
      years->AddString(CString(static_cast<const TCHAR*>(text)));
    }
  }
  m_nYearIndex = 0;

  if (auto* months = dynamic_cast<CComboBox*>(GetDlgItem(IDC_CAL_MONTH))) {
    months->ResetContent();
    for (int month = 1; month <= 12; ++month) {
      // Day 1 is valid in each month, whereas today's day, such as 31, would make GetDateFormatW
      // fail for the shorter ones. A failed call still adds an entry with the error code, so the
      // index stays month minus 1.
      SYSTEMTIME date{};
      date.wYear = m_Time.wYear;
      date.wMonth = static_cast<WORD>(month);
      date.wDay = 1;
      WCHAR name[80] = {};
      KString text;
      if (GetDateFormatW(LOCALE_USER_DEFAULT, 0, &date, u"MMMM", name, 80))
        text = name;
      else
        text.Format(_T("GetDateFormat - %d"), static_cast<int>(GetLastError()));
      months->AddString(CString(static_cast<const TCHAR*>(text)));
    }
  }
  m_nMonthIndex = m_Time.wMonth - 1;
}

void CBackupCalendarDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_CBIndex(dx, IDC_CAL_RUN_KIND, m_nRunType);
  DDX_CBIndex(dx, IDC_CAL_MONTH, m_nMonthIndex);
  DDX_CBIndex(dx, IDC_CAL_YEAR, m_nYearIndex);
  DDX_Check(dx, IDC_CAL_DATED_ONLY, m_bDatedOnly);
  // Reading checks each number right after fetching it, and a value out of range makes UpdateData
  // fail, which stops OnOK. Writing formats by hand to keep two digits, so minute 0 shows as "00".
  if (dx->m_bSaveAndValidate) {
    DDX_Text(dx, IDC_CAL_HOUR, m_nHour);
    DDV_MinMaxInt(dx, m_nHour, 0, 23);
    DDX_Text(dx, IDC_CAL_MINUTE, m_nMinute);
    DDV_MinMaxInt(dx, m_nMinute, 0, 59);
  } else {
    KString text;
    text.Format(_T("%02d"), m_nHour);
    SetDlgItemText(IDC_CAL_HOUR, CString(static_cast<const TCHAR*>(text)));
    text.Format(_T("%02d"), m_nMinute);
    SetDlgItemText(IDC_CAL_MINUTE, CString(static_cast<const TCHAR*>(text)));
  }
}

BOOL CBackupCalendarDlg::IsSchedulingActive() {
  CScheduleManagerAPI scheduler;
  return scheduler.IsActivated();
}

BOOL CBackupCalendarDlg::IsCronRunning() { return CWindowsScheduleAPI::IsDaemonRunning(); }

void CBackupCalendarDlg::ShowSchedulerTip(BOOL active) {
  // Cleared first, so that a reason given earlier does not outlast the return of active
  // scheduling.
  m_strSchedulerTip.Empty();
  if (!active) {
    if (IsCronRunning())
      m_strSchedulerTip = Text(IDS_CAL_RUNS_STOPPED);
    else if (g_pLangManager)
      m_strSchedulerTip = static_cast<const TCHAR*>(g_pLangManager->GetMessage(
          IDS_CAL_CRON_NOT_RUNNING, static_cast<const TCHAR*>(CWindowsScheduleAPI::GetCronStartCommand())));
  }
  SetControlTip(m_ToolTip, this, &m_Grid, m_strSchedulerTip);
}

void CBackupCalendarDlg::Refresh() {
  if (m_hWnd) RebuildGrid();
}

void CBackupCalendarDlg::OnListChanged() { RebuildGrid(); }

void CBackupCalendarDlg::OnDatedOnlyClicked() { RebuildGrid(); }

void CBackupCalendarDlg::RebuildGrid() {
  // The lists and the check box only: the time edits are checked on OK, so
  // that a half-typed hour does not stop the month from changing.
  if (auto* months = dynamic_cast<CComboBox*>(GetDlgItem(IDC_CAL_MONTH))) m_nMonthIndex = months->GetCurSel();
  if (auto* years = dynamic_cast<CComboBox*>(GetDlgItem(IDC_CAL_YEAR))) m_nYearIndex = years->GetCurSel();
  m_bDatedOnly = IsDlgButtonChecked(IDC_CAL_DATED_ONLY) ? 1 : 0;
  // GetCurSel returns -1 when nothing is selected; that counts as the first entry, so the month
  // stays within 1 to 12.
  const int month = (m_nMonthIndex < 0 ? 0 : m_nMonthIndex) + 1;
  const int year = m_nCurrentYear + (m_nYearIndex < 0 ? 0 : m_nYearIndex);
  // Only the selected day number is carried over to the new month; the old month and year are read
  // and dropped.
  int day = 1, oldMonth = 0, oldYear = 0;
  m_Grid.GetSelectedDate(day, oldMonth, oldYear);
  const int selected = m_Grid.SetMonth(day, month, year);
  {
    CScopedWaitCursor wait(this);
    CScheduleManagerAPI scheduler;
    const BOOL active = IsSchedulingActive();
    // The cron table is read only when its runs will be shown. AddDatedTasks stands outside this
    // condition, so single runs appear even while scheduling is stopped.
    if (!m_bDatedOnly && active) {
      CCronTable table;
      if (scheduler.ReadTable(table)) FillCalendarFromSets(scheduler, table);
    }
    AddDatedTasks(scheduler);
    ShowSchedulerTip(active);
  }
  // Lines arrive set by set, with single runs last, so sorting has to wait until both steps are
  // done.
  m_Grid.SortLines();
  m_Grid.SelectCell(selected);
  if (m_Grid.m_hWnd) m_Grid.Invalidate(FALSE);
}

void CBackupCalendarDlg::FillCalendarFromSets(CDirInfoScheduleManagerAPI& scheduler, const CCronTable& table) {
  // The days and times come from the tasks' own lines, so that a weekly or
  // monthly set shows on its days only, and a set with two times a day
  // shows both.
  auto enabledLines = [&table](const std::string& task) {
    std::vector<CCronSchedule::Line> lines;
    for (const CCronTable::Entry& entry : table.GetEntries(task))
      if (entry.enabled) lines.push_back(entry.schedule);
    return lines;
  };
  // A group's task runs every set of the group (named in any case), so
  // those sets show on its days too.
  std::vector<std::pair<KString, std::vector<CCronSchedule::Line>>> groups;
  for (const std::string& task : table.GetTaskNames()) {
    const KString part = scheduler.IsOurTask(FromNativeText(task));
    // Keeps recurring group tasks only: "GROUP:Office" yields "Office", while "GROUP:Office -
    // 1700000000" is a single run and is left to AddDatedTasks.
    if (part.Find(kGroupPrefix) != 0 || part.Find(kSingleRunSeparator) >= 0) continue;
    groups.emplace_back(part.Mid(KStrLen(kGroupPrefix)), enabledLines(task));
  }

  CDirInfoDatabase database(0);
  while (CDirInfo* set = database.GetNext()) {
    // Each set from GetNext must be given back through CDirInfoDatabase::Delete; the holder does
    // so on the early continue as well.
    std::unique_ptr<CDirInfo, void (*)(CDirInfo*)> owned(set, [](CDirInfo* s) { CDirInfoDatabase::Delete(s); });
    std::vector<CCronSchedule::Line> lines;
    SYSTEMTIME next{};
    if (scheduler.GetTaskInfo(set, next)) lines = enabledLines(NativeText(scheduler.GetTaskName(set, nullptr)));
    // Group lines join the set's own lines in one list, so the search below and the daily limit
    // cover both together.
    if (!set->m_strGroupName.IsEmpty())
      for (const auto& [group, groupLines] : groups)
        if (CompareStringsNoCase(group, set->m_strGroupName) == 0)
          lines.insert(lines.end(), groupLines.begin(), groupLines.end());
    if (lines.empty()) continue;
    const KString name = set->GetDisplayDescription();
    for (int i = 0; i < CCalendarList::kCells; ++i) {
      // Nothing runs for a set before it was made.
      const int64_t start = std::max(m_Grid.GetCell(i).nStart, set->m_nCreatedTime);
      // The end is counted from the cell's own midnight, not from the creation time. A set made at
      // 10:00 with runs at 09:00 and 21:00 shows only 21-00 on that day, and earlier days are
      // skipped.
      const int64_t end = NextDayStart(m_Grid.GetCell(i).nStart);
      if (start >= end) continue;
      int64_t run = CCronSchedule::NextRun(lines, start);
      for (int count = 0; run != 0 && run < end && count < kMaxRunsPerDay; ++count) {
        SYSTEMTIME at{};
        if (!KDateUtil::TimeToSystemTime(run, at)) break;
        m_Grid.AddLine(i, RunLine(at.wHour, at.wMinute, name));
        // Cron lines have minute precision, so searching from one minute later moves past the run
        // just added. For a line that runs every minute, the limit ends the day at 00-47.
        run = CCronSchedule::NextRun(lines, run + 60);
      }
    }
  }
}

void CBackupCalendarDlg::AddDatedTasks(CDirInfoScheduleManagerAPI& scheduler) {
  // A single run is shown under the set's name as its task names it.
  struct Context {
    CDirInfoScheduleManagerAPI* scheduler;
    CCalendarList* grid;
  } context{&scheduler, &m_Grid};
  // The callback captures nothing, so the scheduler and the grid reach it through the data
  // pointer. It returns TRUE for tasks it skips too, so that one unrelated task does not end the
  // enumeration.
  scheduler.Enumerate(
      [](CWindowsScheduleDirectAPI*, const TCHAR* taskName, void* data) -> BOOL {
        auto* c = static_cast<Context*>(data);
        KString name;
        const int64_t when = SingleRunTime(c->scheduler->IsOurTask(taskName), name);
        if (when == 0 || name.IsEmpty()) return TRUE;
        const std::time_t t = static_cast<std::time_t>(when);
        std::tm local{};
        if (!localtime_r(&t, &local)) return TRUE;
        const int cell = c->grid->FindCell(local.tm_mday, local.tm_mon, local.tm_year);
        if (cell >= 0) c->grid->AddLine(cell, RunLine(local.tm_hour, local.tm_min, name));
        return TRUE;
      },
      &context);
}

// Until OK accepts a run in pick mode, this is the moment the dialog was constructed.
int64_t CBackupCalendarDlg::GetSelectedTime() const { return KDateUtil::SystemTimeToTime(m_Time); }

void CBackupCalendarDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  int day = 1, month = 1, year = 1970;
  m_Grid.GetSelectedDate(day, month, year);
  if (m_nMode == MODE_PICK_RUN) {
    SYSTEMTIME chosen{};
    chosen.wYear = static_cast<WORD>(year);
    chosen.wMonth = static_cast<WORD>(month);
    chosen.wDay = static_cast<WORD>(day);
    chosen.wHour = static_cast<WORD>(m_nHour);
    chosen.wMinute = static_cast<WORD>(m_nMinute);
    // A run in the past would never start: the scheduler refuses it, and
    // the user is better told here, while the day can still be changed.
    if (KDateUtil::SystemTimeToTime(chosen) + 60 <= g_calendarClock()) {
      ShowInfoMessage(IDS_CAL_TIME_PASSED, MB_OK);
      return;
    }
    m_Time = chosen;
    CAdviserWnd::ShowThinking(g_pAdviser);
    EndDialog(IDOK);
    return;
  }
  // The calendar shows the month of the chosen day.
  if (auto* months = dynamic_cast<CComboBox*>(GetDlgItem(IDC_CAL_MONTH))) months->SetCurSel(month - 1);
  if (auto* years = dynamic_cast<CComboBox*>(GetDlgItem(IDC_CAL_YEAR))) years->SetCurSel(year - m_nCurrentYear);
  // SetCurSel sends no CBN_SELCHANGE, so the rebuild has to be called here. The dialog stays open
  // in this mode; Cancel, labelled with the close text, ends it.
  RebuildGrid();
}

void CBackupCalendarDlg::OnCancel() {
  CAdviserWnd::ShowThinking(g_pAdviser);
  CDialog::OnCancel();
}

void CBackupCalendarDlg::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (show) CAdviserWnd::ShowAdvice(g_pAdviser, kAdvice, FALSE);
}

void CBackupCalendarDlg::OnMove(int, int y) {
  // Repaints only at heights divisible by 5, such as 100 but not 101, which limits the redrawing
  // while the window is dragged.
  if (y % 5 == 0) Invalidate(FALSE);
}
