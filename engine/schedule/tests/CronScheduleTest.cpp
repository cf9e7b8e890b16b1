/*
 * Checks the translation between triggers and cron lines in both directions, the syntax check of a
 * line, and the search for the next run. Tests with a table of rows put the row's name into a
 * failure through SCOPED_TRACE. Expected times are plain Unix seconds, which fit the local-time
 * results only because the fixture pins the process's zone to UTC around each test. Trigger makes
 * the part common to all triggers, and a test adds the days or the second time that its code
 * needs.
 */
#include "engine/schedule/CronSchedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Times are read in a fixed zone, restored afterwards.
class CronScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before setenv below, which may overwrite the text getenv points to.
    if (const char* tz = getenv("TZ")) saved_ = tz, hadZone_ = true;
    setenv("TZ", "UTC", 1);
    // The C library takes up a changed TZ for certain only after tzset, here and in TearDown.
    tzset();
  }
  void TearDown() override {
    // An unset TZ is not the same as an empty one: unset means the machine's own zone, so it has
    // to be unset again.
    if (hadZone_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool hadZone_ = false;
};

CScheduleTaskTriggerInfo Trigger(int code, int hour, int minute) {
  CScheduleTaskTriggerInfo t;
  t.m_bOn = TRUE;
  t.m_nTriggerCode = code;
  t.m_nHour = hour;
  t.m_nMinute = minute;
  return t;
}

// Every line ends with ';', so one string compares the number, order and text of the lines: two
// lines give "a;b;", no lines give "".
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + ";";
  return text;
}

// Each row goes from trigger to lines and back, so a change to one direction alone shows up here.
TEST_F(CronScheduleTest, TriggersBecomeCronLinesAndReadBack) {
  CScheduleTaskTriggerInfo weekdays = Trigger(1, 21, 0);
  // Index 0 is Monday, so i < 5 sets Monday to Friday, cron's days 1 to 5.
  for (int i = 0; i < 7; ++i) weekdays.m_bWeekDays[i] = i < 5;
  CScheduleTaskTriggerInfo sunday = Trigger(1, 8, 5);
  for (int& d : sunday.m_bWeekDays) d = 0;
  // Index 6 is Sunday, the one day whose cron number is not its index plus one.
  sunday.m_bWeekDays[6] = 1;
  CScheduleTaskTriggerInfo monthly = Trigger(2, 3, 30);
  monthly.m_nDayOfMonth = 14;  // index: the 15th
  CScheduleTaskTriggerInfo twice = Trigger(4, 9, 0);
  twice.m_nSecondHour = 17;
  twice.m_nSecondMinute = 45;
  const struct {
    const char* name;
    CScheduleTaskTriggerInfo trigger;
    const char* lines;
  } rows[] = {
      {"daily", Trigger(0, 12, 7), "7 12 * * *;"},
      {"weekdays", weekdays, "0 21 * * 1,2,3,4,5;"},
      {"sunday is cron's 0", sunday, "5 8 * * 0;"},
      {"monthly by day index", monthly, "30 3 15 * *;"},
      {"two times a day", twice, "0 9 * * *;45 17 * * *;"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> lines = CCronSchedule::FromTrigger(row.trigger);
    EXPECT_EQ(Join(lines), row.lines);
    for (const std::string& line : lines) EXPECT_TRUE(CCronSchedule::IsValid(line)) << line;
    CScheduleTaskTriggerInfo back;
    ASSERT_TRUE(CCronSchedule::ToTrigger(lines, back));
    EXPECT_TRUE(back.IsOn());
    EXPECT_EQ(back.m_nTriggerCode, row.trigger.m_nTriggerCode);
    EXPECT_EQ(back.m_nHour, row.trigger.m_nHour);
    EXPECT_EQ(back.m_nMinute, row.trigger.m_nMinute);
    // Only the fields that this trigger code uses are compared: the cron lines carry nothing from
    // which the others could be read back.
    if (row.trigger.m_nTriggerCode == 1) {
      // The day flags are ints, and !! compares them as set or not set, whatever nonzero value
      // stands for set.
      for (int i = 0; i < 7; ++i) EXPECT_EQ(!!back.m_bWeekDays[i], !!row.trigger.m_bWeekDays[i]) << i;
    }
    if (row.trigger.m_nTriggerCode == 2) {
      EXPECT_EQ(back.m_nDayOfMonth, row.trigger.m_nDayOfMonth);
    }
    if (row.trigger.m_nTriggerCode == 4) {
      EXPECT_EQ(back.m_nSecondHour, row.trigger.m_nSecondHour);
      EXPECT_EQ(back.m_nSecondMinute, row.trigger.m_nSecondMinute);
    }
  }
}

TEST_F(CronScheduleTest, TriggersWithoutATimedRunGiveNoLines) {
  CScheduleTaskTriggerInfo off = Trigger(0, 12, 0);
  off.Off();
  CScheduleTaskTriggerInfo noDays = Trigger(1, 12, 0);
  for (int& d : noDays.m_bWeekDays) d = 0;
  CScheduleTaskTriggerInfo badDay = Trigger(2, 12, 0);
  // The field is an index from 0, so 31 asks for a 32nd day; 30 would be the last that a month can
  // have.
  badDay.m_nDayOfMonth = 31;
  const struct {
    const char* name;
    CScheduleTaskTriggerInfo trigger;
  } rows[] = {{"off", off},           {"code 3", Trigger(3, 12, 0)},  {"weekly without a day", noDays},
              {"day 32", badDay},     {"hour 24", Trigger(0, 24, 0)}, {"template hour 99", Trigger(0, 99, 1722)},
              {"minute -1", Trigger(0, 1, -1)}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(CCronSchedule::FromTrigger(row.trigger).empty());
  }
}

// The refused rows sit just outside a field's range (60, 24, day 0, month 13) or break its form:
// four fields, a range running backwards, a step of zero. Day 7 is accepted as a second number for
// Sunday.
TEST_F(CronScheduleTest, ValidityFollowsCronSyntax) {
  const struct {
    const char* line;
    bool valid;
  } rows[] = {
      {"*/15 * * * *", true},  {"0 8-18/2 * * 1-5", true}, {"0 0 1,15 * 7", true}, {"@reboot", true},
      {"@daily", true},        {"60 * * * *", false},      {"0 24 * * *", false},  {"0 0 0 * *", false},
      {"0 0 * 13 *", false},   {"* * * *", false},         {"a * * * *", false},   {"@sometimes", false},
      {"5-1 * * * *", false},  {"*/0 * * * *", false},     {"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(!!CCronSchedule::IsValid(row.line), row.valid);
  }
}

TEST_F(CronScheduleTest, NextRunFindsTheFirstMatchingMinute) {
  // 2026-12-14 is a Monday; 10:30:20 UTC.
  const int64_t from = 1797244220;
  // Guards the constant itself: if it were not a Monday at ten, the sums below would be wrong and
  // not NextRun.
  std::tm check{};
  const std::time_t f = from;
  gmtime_r(&f, &check);
  ASSERT_EQ(check.tm_wday, 1);
  ASSERT_EQ(check.tm_hour, 10);
  // from - 37820 is midnight of that Monday, as 10:30:20 is 37820 seconds into the day; whole days
  // and the time of day are added to it. "5 8 * * 0" thus gives 6 * 86400 to Sunday plus 29100 for
  // 8:05. With both day fields set either one is enough: "0 0 1 * 3" runs on Wednesday the 16th,
  // before any 1st. A result of 0 means no timed run.
  const struct {
    const char* name;
    std::vector<std::string> lines;
    int64_t expected;
  } rows[] = {
      {"later today", {"0 21 * * *"}, from - 37820 + 75600},
      {"passed today: tomorrow", {"0 9 * * *"}, from - 37820 + 86400 + 32400},
      {"the current minute counts only from its next start", {"30 10 * * *"}, from - 37820 + 86400 + 37800},
      {"next Sunday", {"5 8 * * 0"}, from - 37820 + 6 * 86400 + 29100},
      {"either day field", {"0 0 1 * 3"}, from - 37820 + 2 * 86400},
      {"earliest of two lines", {"45 17 * * *", "0 12 * * *"}, from - 37820 + 43200},
      {"31st skips short months", {"0 0 31 * *"}, from - 37820 + 17 * 86400},
      {"29 February", {"0 0 29 2 *"}, 1835395200},
      {"start-up only", {"@reboot"}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CCronSchedule::NextRun(row.lines, from), row.expected);
  }
}

TEST_F(CronScheduleTest, ASingleRunIsItsOwnMinuteOfTheYear) {
  const int64_t at = 1797244200;  // 2026-12-14 10:30 UTC
  const std::string line = CCronSchedule::AtLocalTime(at);
  EXPECT_EQ(line, "30 10 14 12 *");
  EXPECT_EQ(CCronSchedule::NextRun({line}, at - 3600), at);
  CScheduleTaskTriggerInfo trigger;
  // A fixed day and month match no trigger form, so ToTrigger refuses the line and the trigger
  // stays off.
  EXPECT_FALSE(CCronSchedule::ToTrigger({line}, trigger));
  EXPECT_FALSE(trigger.IsOn());
}

TEST_F(CronScheduleTest, TheTriggerKnowsTheDaysItRunsOn) {
  // 2026-12-14 is a Monday.
  const int64_t monday = 1797206400;
  CScheduleTaskTriggerInfo weekend = Trigger(1, 23, 59);
  for (int i = 0; i < 7; ++i) weekend.m_bWeekDays[i] = i >= 5;
  CScheduleTaskTriggerInfo fifteenth = Trigger(2, 0, 0);
  fifteenth.m_nDayOfMonth = 14;
  CScheduleTaskTriggerInfo none = Trigger(3, 12, 0);
  const struct {
    const char* name;
    CScheduleTaskTriggerInfo trigger;
    const char* days;  // Monday 14th to Sunday 20th
  } rows[] = {
      {"daily", Trigger(0, 6, 0), "1111111"},
      {"weekend at the day's last minute", weekend, "0000011"},
      {"the 15th at midnight", fifteenth, "0100000"},
      {"code 3", none, "0000000"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string days;
    // Each day is asked about at noon, though the rows run at 23:59, 6:00 or midnight: the answer
    // is for the whole day, not for what is left of it.
    for (int d = 0; d < 7; ++d) days += row.trigger.RunsOnDay(monday + d * 86400 + 43200) ? '1' : '0';
    EXPECT_EQ(days, row.days);
  }
  // At 7:00 the 6:00 run of Monday has passed, so the next is Tuesday's.
  EXPECT_EQ(Trigger(0, 6, 0).GetNextRunTime(monday + 7 * 3600), monday + 86400 + 6 * 3600);
}

}  // namespace
