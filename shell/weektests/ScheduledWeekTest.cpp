// A week of scheduled runs as cron makes them: five sets with recurring
// tasks and single runs in the table of the test home, the task runner
// started for each entry that is due, at its minute of a simulated week
// (faketime gives each run its clock), with the sources changing between
// the runs. Then: each run logged once, in the task-run log and in its
// set's log; no two runs of one set at the same time; each set's storage
// holding exactly the sessions its version rules keep, after every minute
// of runs; the calendar, opened before the week, naming exactly the runs
// that came; and each set's status page showing its last run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/core/FileTypesDatabase.h"
#include "engine/schedule/CronSchedule.h"
#include "engine/schedule/CronTable.h"
#include "engine/schedule/TaskRunLog.h"
#include "sets/BackupCalendarDlg.h"
#include "sets/ScheduleManagerAPI.h"
#include "sets/tests/WizardTestHome.h"
#include "shell/CachedSessionInformation.h"
#include "shell/StatusPageText.h"
#include "testing/ChildProcess.h"
#include "testing/CronStandIn.h"
#include "testing/RequiredInCI.h"
#include "util/KDateUtil.h"
#include "util/NativeText.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 200;
constexpr int64_t kDay = 86400;

// One set of the week and the rules it keeps its backups by.
struct WeekSet {
  const char16_t* description;
  CScheduleTaskTriggerInfo trigger;
  int versions = 0;
  int days = 0;
  int minimum = 0;
  int regularPerFull = 0;
};

CScheduleTaskTriggerInfo Daily(int hour, int minute) {
  CScheduleTaskTriggerInfo t;
  t.m_bOn = TRUE;
  t.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_DAILY;
  t.m_nHour = hour;
  t.m_nMinute = minute;
  return t;
}

CScheduleTaskTriggerInfo TwiceDaily(int hour, int minute, int secondHour, int secondMinute) {
  CScheduleTaskTriggerInfo t = Daily(hour, minute);
  t.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_WINDOW;
  t.m_nSecondHour = secondHour;
  t.m_nSecondMinute = secondMinute;
  return t;
}

// Monday first, as the trigger keeps its days.
CScheduleTaskTriggerInfo Weekly(int hour, int minute, std::initializer_list<int> days) {
  CScheduleTaskTriggerInfo t = Daily(hour, minute);
  t.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_WEEKLY;
  for (int& day : t.m_bWeekDays) day = 0;
  for (int day : days) t.m_bWeekDays[day] = 1;
  return t;
}

// Local time; a day past the month's end carries over into the next.
int64_t LocalTime(int year, int month, int day, int hour, int minute) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(year);
  local.wMonth = static_cast<WORD>(month);
  local.wDay = static_cast<WORD>(day);
  local.wHour = static_cast<WORD>(hour);
  local.wMinute = static_cast<WORD>(minute);
  return KDateUtil::SystemTimeToTime(local);
}

std::tm Local(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

// "2027-02-08 12:30:00", as faketime reads a start time.
std::string Stamp(int64_t time) {
  const std::tm local = Local(time);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

int MinuteOfDay(int64_t time) {
  const std::tm local = Local(time);
  return local.tm_hour * 60 + local.tm_min;
}

// The calendar's line of a run: its time of day and the set.
std::u16string RunLine(int64_t time, const std::u16string& description) {
  const std::tm local = Local(time);
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d:  ", local.tm_hour, local.tm_min);
  return std::u16string(static_cast<const TCHAR*>(ov::test::FromUtf8(text))) + description;
}

std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A set read from the sets database, freed as the database frees it.
struct SetDeleter {
  void operator()(CDirInfo* set) const { CDirInfoDatabase::Delete(set); }
};
using SetPtr = std::unique_ptr<CDirInfo, SetDeleter>;

// Whether a task's set part ("<set>" or "<set> - <time>") is the set's.
bool IsTaskOf(const KString& part, const char16_t* description) {
  return part == KString(description) || (KString(description) + _T(" - ")).IsPrefixOf(part);
}

// A session of a set's storage as the test saw it grow: its folder and the
// times of the backups that appeared in it.
struct SeenSession {
  std::string folder;
  std::vector<int64_t> backups;
};

// One section of a set's log: where it begins and ends in the file, and its
// summary's time and length.
struct LogSection {
  size_t begin = 0, end = 0;
  int64_t time = 0, duration = -1;
};

class ScheduledWeekTest : public WizardTestHome {
 protected:
  void SetUp() override {
    WizardTestHome::SetUp();
    // The calendar and the scheduler see scheduling as active when a cron
    // daemon runs: a stand-in of that name runs while the test does. It
    // never reads the test's table (that is the file under OVINDO_HOME),
    // which the test works through itself.
    ASSERT_NO_FATAL_FAILURE(m_cron.Start(m_files.Native()));
  }
  void TearDown() override {
    m_cron.Stop();
    CBackupCalendarDlg::SetClock(nullptr);
    WizardTestHome::TearDown();
  }

  static int64_t CalendarNow() { return s_calendarNow; }

  std::string Source(const WeekSet& set) const { return m_files.Native("src/" + ov::test::ToUtf8(set.description)); }
  std::string Storage(const WeekSet& set) const { return m_files.Native("store/" + ov::test::ToUtf8(set.description)); }

  // Saves the set and gives it its recurring task.
  void AddSet(const WeekSet& week) {
    for (int i = 0; i < 4; ++i)
      m_files.Write("src/" + ov::test::ToUtf8(week.description) + "/start" + std::to_string(i) + ".txt",
                    std::string(200 + i, 'a' + static_cast<char>(i)));
    m_files.MakeFolder("store/" + ov::test::ToUtf8(week.description));
    CDirInfo set;
    set.m_strDescription = week.description;
    set.m_IncludeList.Add(TRUE, ov::test::FromUtf8(Source(week) + "/"), CFileTypesDatabase::AllFilesType, _T(""));
    set.m_strStoragePath = ov::test::FromUtf8(Storage(week) + "/");
    set.m_Trigger = week.trigger;
    set.m_nVersionsToKeep = week.versions;
    set.m_nDaysToKeep = week.days;
    set.m_nRetentionNumber = week.minimum;
    set.m_nScheduleNumber = week.regularPerFull;
    ASSERT_NE(set.Save(), 0);
    SetPtr saved(FindSaved(week.description));
    ASSERT_NE(saved, nullptr);
    CScheduleManagerAPI scheduler;
    ASSERT_TRUE(scheduler.CreateNewTask(saved.get(), CDirInfoScheduleManagerAPI::RUN_AUTOMATIC, nullptr));
  }
  CCronTable Table() const {
    CCronTable table;
    table.Parse(HomeFolder().Exists("crontab") ? HomeFolder().Read("crontab") : std::string());
    return table;
  }
  // The entries of the table that cron starts at the minute `at`: the
  // program's own reading of their time fields.
  std::vector<CCronTable::Entry> DueAt(int64_t at) const {
    std::vector<CCronTable::Entry> due;
    const CCronTable table = Table();
    for (const std::string& task : table.GetTaskNames())
      for (const CCronTable::Entry& entry : table.GetEntries(task))
        if (entry.enabled && CCronSchedule::NextRun({entry.schedule}, at) == at) due.push_back(entry);
    return due;
  }
  // The next minute at or after `from` at which an entry of the table is due.
  int64_t NextDue(int64_t from) const {
    std::vector<CCronSchedule::Line> lines;
    const CCronTable table = Table();
    for (const std::string& task : table.GetTaskNames())
      for (const CCronTable::Entry& entry : table.GetEntries(task))
        if (entry.enabled) lines.push_back(entry.schedule);
    return CCronSchedule::NextRun(lines, from);
  }

  // Starts the entry's command as cron does (/bin/sh, cron's escapes undone,
  // no display), under a clock `offset` seconds ahead of the real one.
  pid_t StartAsCron(const CCronTable::Entry& entry, int64_t offset, const std::string& output) {
    const std::vector<std::string> env = ov::test::EnvironmentWithout(
        {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM=", "FAKETIME", "LD_PRELOAD=", "OVINDO_HOME="});
    // The runs have threads: the thread-safe form of the clock's library.
    // Only the wall clock moves to the simulated time: a timed wait on the
    // monotonic clock, which the library cannot shift in the kernel's
    // waits, would otherwise wait for the months between the two. The
    // clock is an offset from the real one, not a time each process starts
    // at: two runs of one minute then read one clock, as on a real
    // computer, however late a loaded machine starts the second.
    const std::string shift = (offset >= 0 ? "+" : "") + std::to_string(offset);
    return ov::test::SpawnInOwnGroup({m_faketime, "-m", "--exclude-monotonic", "-f", shift, "/bin/sh", "-c",
                                      CCronTable::UnescapeCommand(entry.command)},
                                     env, output);
  }

  // The task-run log's records of runs that failed: their exit codes (128
  // and a signal's number for a run that a signal ended) and first lines.
  static std::string FailedTaskRuns() {
    std::string text;
    for (const CTaskRunLog::Record& record : CTaskRunLog().Read()) {
      if (record.exitCode == 0) continue;
      text += "task-run log: " + record.task + " (process " + std::to_string(record.runId) + ") ended with " +
              std::to_string(record.exitCode) + "\n";
      for (const std::string& line : record.errors) text += "  " + line + "\n";
    }
    return text;
  }

  // The archives on the set's storage, by session folder.
  std::map<std::string, std::set<std::string>> Archives(const WeekSet& set) const {
    std::map<std::string, std::set<std::string>> archives;
    std::error_code error;
    for (auto& entry : fs::recursive_directory_iterator(Storage(set), error))
      if (entry.is_regular_file() && entry.path().extension() == ".zip")
        archives[entry.path().parent_path().filename().string()].insert(entry.path().filename().string());
    return archives;
  }

  // Notes the backups that appeared on the set's storage since the last
  // look as made at `at`, then compares the storage with what the set's
  // rules keep at that time.
  void CheckRetention(const WeekSet& set, int64_t at) {
    SCOPED_TRACE(ov::test::ToUtf8(set.description) + " at " + Stamp(at));
    std::vector<SeenSession>& history = m_history[set.description];
    const auto archives = Archives(set);
    for (const auto& [folder, names] : archives)
      for (const std::string& name : names) {
        if (!m_seenArchives[set.description].insert(folder + "/" + name).second) continue;
        if (history.empty() || history.back().folder != folder) {
          // A new backup belongs to the newest session or begins the next.
          for (const SeenSession& older : history) EXPECT_NE(older.folder, folder) << name << " in an old session";
          history.push_back({folder, {}});
        }
        history.back().backups.push_back(at);
      }
    ASSERT_FALSE(history.empty());
    // A session is full at the set's count of versions, or at a full run
    // and its regular ones: the next run begins a new one.
    for (const SeenSession& session : history) {
      if (set.versions) EXPECT_LE(session.backups.size(), static_cast<size_t>(set.versions)) << session.folder;
      if (set.regularPerFull) EXPECT_LE(session.backups.size(), static_cast<size_t>(set.regularPerFull + 1)) << session.folder;
    }
    // An older session goes once the newer ones hold the set's versions, or
    // once its newest backup is older than its days, as long as the newer
    // ones hold the minimum; the newest always stays.
    std::set<std::string> kept;
    size_t newer = 0;
    for (size_t i = history.size(); i-- > 0;) {
      const bool newest = i + 1 == history.size();
      const bool tooMany = set.versions > 0 && newer >= static_cast<size_t>(set.versions);
      const bool tooOld = set.days > 0 && history[i].backups.back() < at - set.days * kDay;
      const bool enough = newer >= static_cast<size_t>(std::max(1, set.minimum));
      if (newest || !((tooMany || tooOld) && enough)) kept.insert(history[i].folder);
      newer += history[i].backups.size();
    }
    std::set<std::string> present;
    for (const auto& [folder, names] : archives) present.insert(folder);
    EXPECT_EQ(kept, present);
    // What a removed session held goes with it, its catalogs first.
    for (const SeenSession& session : history)
      if (!kept.count(session.folder))
        for (auto& entry : fs::recursive_directory_iterator(Storage(set)))
          EXPECT_NE(entry.path().parent_path().filename().string(), session.folder) << entry.path();
  }

  // The sections of the set's log.
  static std::vector<LogSection> Sections(const std::string& log) {
    std::vector<LogSection> sections;
    std::istringstream in(log);
    size_t offset = 0;
    for (std::string line; std::getline(in, line); offset += line.size() + 1) {
      if (line.rfind("BEGIN\t", 0) == 0) {
        sections.push_back({offset, 0, 0, -1});
      } else if (!sections.empty() && line.rfind("SESSION\tTIME=", 0) == 0) {
        sections.back().time = std::atoll(line.c_str() + 13);
      } else if (!sections.empty() && line.rfind("SESSION\tDURATION=", 0) == 0) {
        sections.back().duration = std::atoll(line.c_str() + 17);
      } else if (!sections.empty() && line.rfind("RESULT\t", 0) == 0) {
        sections.back().end = offset;
      }
    }
    return sections;
  }

  // Changes the set's source before its run: a new file, a changed one and,
  // now and then, one fewer.
  void ChangeSource(const WeekSet& set, std::mt19937& random) {
    const std::string folder = "src/" + ov::test::ToUtf8(set.description) + "/";
    const int serial = ++m_changes;
    m_files.Write(folder + "new" + std::to_string(serial) + ".txt", std::string(100 + random() % 4000, 'n'));
    std::vector<fs::path> files;
    for (auto& entry : fs::directory_iterator(Source(set))) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::ofstream(files[random() % files.size()], std::ios::app) << "changed " << serial << "\n";
    if (files.size() > 6 && random() % 3 == 0) fs::remove(files[random() % files.size()]);
  }

  std::string m_faketime;
  ov::test::CCronStandIn m_cron;
  int m_changes = 0;
  std::map<std::u16string, std::vector<SeenSession>> m_history;
  std::map<std::u16string, std::set<std::string>> m_seenArchives;
  static int64_t s_calendarNow;
};

int64_t ScheduledWeekTest::s_calendarNow = 0;

TEST_F(ScheduledWeekTest, AWeekOfRunsIsLoggedKeptAndShownAsScheduled) {
  m_faketime = FindProgram("faketime");
  if (m_faketime.empty()) OV_SKIP_UNLESS_CI() << "faketime is not installed";

  // The week: the second Monday of the month after next, so that single
  // runs lie ahead of the real clock and the calendar's month holds it; a
  // month later where the clocks change within it, so that every day has
  // its 24 hours.
  const std::tm today = Local(static_cast<int64_t>(std::time(nullptr)));
  int month = 0, year = 0, day = 0;
  int64_t weekStart = 0, weekEnd = 0;
  for (int later = 2; later < 14; ++later) {
    month = (today.tm_mon + later) % 12 + 1;
    year = today.tm_year + 1900 + (today.tm_mon + later) / 12;
    for (day = 8; Local(LocalTime(year, month, day, 12, 0)).tm_wday != 1;) ++day;
    weekStart = LocalTime(year, month, day, 0, 0);
    weekEnd = LocalTime(year, month, day + 7, 0, 0);
    if (weekEnd - weekStart == 7 * kDay) break;
  }
  ASSERT_EQ(weekEnd - weekStart, 7 * kDay);

  // Projects keeps backups for two days: its runs fall at minutes of the
  // day that differ from each other's by more than the runs take, so that
  // no backup of it is exactly two days older than another run of it.
  const std::vector<WeekSet> sets = {
      {u"Mail", Daily(12, 30), 3, 0, 0, 0},
      {u"Photos", TwiceDaily(8, 15, 20, 45), 2, 0, 4, 0},
      {u"Letters", Weekly(19, 0, {0, 2, 4}), 0, 0, 0, 0},
      {u"Accounts", Daily(6, 10), 6, 0, 0, 2},
      {u"Projects", Weekly(23, 50, {1, 5}), 0, 2, 0, 0},
  };
  for (const WeekSet& set : sets) {
    AddSet(set);
    if (HasFatalFailure()) return;
  }

  // Single runs of each kind fill the week up to its count: some at the
  // minute of the same set's recurring run, many at minutes other sets run.
  int recurring = 0;
  for (int64_t at = NextDue(weekStart); at != 0 && at < weekEnd; at = NextDue(at + 60))
    recurring += static_cast<int>(DueAt(at).size());
  ASSERT_LT(recurring, kRuns);
  std::mt19937 random(20261215);
  std::set<std::pair<size_t, int64_t>> single;
  std::set<int> projectMinutes{MinuteOfDay(LocalTime(year, month, day, 23, 50))};
  while (recurring + static_cast<int>(single.size()) < kRuns) {
    const size_t index = random() % sets.size();
    int64_t at = weekStart + static_cast<int64_t>(random() % (7 * 24 * 12)) * 300;
    if (index == 0 && random() % 4 == 0) at = LocalTime(year, month, day + static_cast<int>(random() % 7), 12, 30);
    if (sets[index].days) {
      at += static_cast<int64_t>(random() % 5) * 60;
      const int minute = MinuteOfDay(at);
      bool near = false;
      for (int other : projectMinutes) near = near || std::abs(other - minute) < 3 || std::abs(other - minute) > 1437;
      if (near) continue;
      projectMinutes.insert(minute);
    }
    single.emplace(index, at);
  }
  const int kinds[] = {CDirInfoScheduleManagerAPI::RUN_REGULAR, CDirInfoScheduleManagerAPI::RUN_FULL,
                       CDirInfoScheduleManagerAPI::RUN_AUTOMATIC};
  for (const auto& [index, at] : single) {
    SetPtr set(FindSaved(sets[index].description));
    ASSERT_NE(set, nullptr);
    SYSTEMTIME when{};
    ASSERT_TRUE(KDateUtil::TimeToSystemTime(at, when));
    CScheduleManagerAPI scheduler;
    ASSERT_TRUE(scheduler.CreateNewTask(set.get(), kinds[random() % 3], &when)) << Stamp(at);
  }

  // The calendar, opened the day before the week with scheduling active.
  ASSERT_TRUE(CScheduleManagerAPI().IsActivated());
  s_calendarNow = weekStart - kDay;
  CBackupCalendarDlg::SetClock(&CalendarNow);
  std::map<int64_t, std::set<std::u16string>> calendar;  // day's start, its lines
  {
    CBackupCalendarDlg dialog(nullptr, CBackupCalendarDlg::MODE_CALENDAR);
    ASSERT_TRUE(dialog.Create(CBackupCalendarDlg::IDD, nullptr));
    dialog.Refresh();
    for (int i = 0; i < CCalendarList::kCells; ++i) {
      const CCalendarList::CCell& cell = dialog.GetGrid().GetCell(i);
      if (cell.nStart < weekStart || cell.nStart >= weekEnd) continue;
      for (int j = 0; j < cell.lines.GetSize(); ++j) calendar[cell.nStart].insert(static_cast<const TCHAR*>(cell.lines[j]));
    }
    dialog.DestroyWindow();
  }
  ASSERT_EQ(calendar.size(), 7u) << "the calendar shows no runs on some days of the week";

  // The week, minute by minute as cron reads the table: the entries due at
  // a minute start together, each through the task runner under a clock
  // that shows that minute. Runs of different sets at different minutes
  // share the machine's time (a few at once), as the week's do; a set's
  // runs keep their order, and its storage is looked at after each of its
  // minutes.
  struct Child {
    pid_t pid;
    std::string output;
    int64_t at;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Child> children;
  std::map<size_t, std::vector<size_t>> childrenOfSet;  // set, indexes of its running children
  std::map<size_t, int64_t> minuteOfSet;                // set, the minute of its running children
  std::multiset<std::pair<std::string, int64_t>> started;  // task, minute
  std::map<std::u16string, int64_t> lastRun;
  auto ended = [&](Child& child) {
    if (child.pid <= 0) return true;
    int status = 0;
    pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == 0 && std::chrono::steady_clock::now() < child.deadline) return false;
    // A run of these small sources takes seconds; one that has not ended
    // after minutes hangs, and is stopped with its children.
    if (done == 0) {
      kill(-child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      ADD_FAILURE() << "the run at " << Stamp(child.at) << " hung: " << m_files.Read(child.output);
    } else {
      // The run's own words go to the task-run log, not to its output.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "the run at " << Stamp(child.at) << " ended with " << status << ":\n"
          << m_files.Read(child.output) << FailedTaskRuns();
    }
    child.pid = 0;
    return true;
  };
  // Reaps what ended; a set whose runs all ended has its storage checked.
  auto reap = [&] {
    for (auto it = childrenOfSet.begin(); it != childrenOfSet.end();) {
      bool all = true;
      for (size_t index : it->second) all = ended(children[index]) && all;
      if (!all) {
        ++it;
        continue;
      }
      CheckRetention(sets[it->first], minuteOfSet[it->first]);
      it = childrenOfSet.erase(it);
    }
  };
  auto runningCount = [&] {
    size_t count = 0;
    for (const auto& [set, indexes] : childrenOfSet) count += indexes.size();
    return count;
  };
  constexpr size_t kAtOnce = 3;
  CScheduleManagerAPI names;
  for (int64_t at = NextDue(weekStart); at != 0 && at < weekEnd; at = NextDue(at + 60)) {
    const std::vector<CCronTable::Entry> due = DueAt(at);
    std::set<size_t> running;
    for (const CCronTable::Entry& entry : due) {
      const KString part = names.IsOurTask(FromNativeText(entry.task));
      for (size_t i = 0; i < sets.size(); ++i)
        if (IsTaskOf(part, sets[i].description)) running.insert(i);
    }
    auto busy = [&] {
      for (size_t i : running)
        if (childrenOfSet.count(i)) return true;
      return runningCount() + due.size() > kAtOnce && runningCount() > 0;
    };
    for (reap(); busy(); reap()) usleep(10 * 1000);
    if (HasFailure()) break;  // one minute's failure tells enough
    for (size_t i : running) {
      ChangeSource(sets[i], random);
      lastRun[sets[i].description] = at;
      minuteOfSet[i] = at;
    }
    // One clock for the minute's runs, which shows the minute as they start.
    const int64_t offset = at - static_cast<int64_t>(std::time(nullptr));
    for (const CCronTable::Entry& entry : due) {
      const std::string output = "cron-" + std::to_string(children.size()) + ".txt";
      const pid_t pid = StartAsCron(entry, offset, m_files.Native(output));
      ASSERT_GT(pid, 0) << entry.command;
      children.push_back({pid, output, at, std::chrono::steady_clock::now() + std::chrono::minutes(3)});
      for (size_t i : running)
        if (IsTaskOf(names.IsOurTask(FromNativeText(entry.task)), sets[i].description))
          childrenOfSet[i].push_back(children.size() - 1);
      started.emplace(entry.task, at);
    }
  }
  for (reap(); !childrenOfSet.empty(); reap()) usleep(10 * 1000);
  if (HasFailure()) return;
  ASSERT_EQ(started.size(), static_cast<size_t>(kRuns));

  // Each run logged once by the task runner, at its minute, as a success.
  std::multiset<std::pair<std::string, int64_t>> logged;
  for (const CTaskRunLog::Record& record : CTaskRunLog().Read()) {
    EXPECT_EQ(record.exitCode, 0) << record.task << " at " << Stamp(record.time);
    logged.emplace(record.task, record.time / 60 * 60);
  }
  EXPECT_EQ(logged, started);

  // Each run one section of its set's log; sections never interleave: a run
  // due beside another of its set waited for it before opening its section.
  for (const WeekSet& week : sets) {
    SCOPED_TRACE(ov::test::ToUtf8(week.description));
    SetPtr set(FindSaved(week.description));
    ASSERT_NE(set, nullptr);
    std::ifstream in(ov::test::ToUtf8(static_cast<const TCHAR*>(set->GetLogFileName())), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<LogSection> sections = Sections(log);
    size_t runs = 0;
    for (const auto& [task, at] : started) {
      const KString part = names.IsOurTask(FromNativeText(task));
      runs += IsTaskOf(part, week.description) ? 1 : 0;
    }
    EXPECT_EQ(sections.size(), runs);
    for (size_t i = 0; i < sections.size(); ++i) {
      EXPECT_GT(sections[i].end, sections[i].begin) << "section " << i << " has no end";
      EXPECT_GE(sections[i].duration, 0) << "section " << i;
      if (i + 1 < sections.size()) {
        EXPECT_LT(sections[i].end, sections[i + 1].begin) << "sections " << i << " and " << i + 1 << " interleave";
        // The runs of one minute share one clock, so the order of the
        // sections is the order of their times, to the second.
        EXPECT_LE(sections[i].time, sections[i + 1].time)
            << Stamp(sections[i].time) << " and " << Stamp(sections[i + 1].time);
      }
    }

    // The status page shows the last run.
    CCachedSessionInformation info(set.get());
    info.Load();
    EXPECT_NE(info.Result, 0);
    KString expected;
    ASSERT_TRUE(KDateUtil::TimeToString(sections.back().time, expected));
    EXPECT_EQ(std::u16string(static_cast<const TCHAR*>(info.LastDate)), std::u16string(static_cast<const TCHAR*>(expected)));
    EXPECT_EQ(sections.back().time / 60 * 60, lastRun[week.description]);
    const KString page = CStatusPageText::Build(info, KString(), KString());
    EXPECT_GE(page.Find(expected), 0) << ov::test::ToUtf8(static_cast<const TCHAR*>(page));
  }

  // The calendar named exactly the runs that came, day by day.
  std::map<int64_t, std::set<std::u16string>> ran;
  for (const auto& [task, at] : started) {
    const KString part = names.IsOurTask(FromNativeText(task));
    const int separator = part.Find(_T(" - "));
    const KString set = separator >= 0 ? part.Left(separator) : part;
    const std::tm local = Local(at);
    ran[LocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0)].insert(
        RunLine(at, static_cast<const TCHAR*>(set)));
  }
  EXPECT_EQ(calendar, ran);

  // The single runs took themselves out of the table; the sets' own tasks
  // stay.
  const CCronTable table = Table();
  std::vector<std::string> left = table.GetTaskNames();
  EXPECT_EQ(left.size(), sets.size()) << testing::PrintToString(left);
}

}  // namespace
