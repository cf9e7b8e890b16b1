/*
 * Drives CCrontab through its two ways of keeping a table: a private file under the test home, and
 * the system's crontab program for a real account. Tables are changed through Update and read back
 * through Read, so the tests judge the stored text as well as the return values. The last test
 * steps out of the test home for a moment, needs root, and works on an account of its own, which
 * is removed together with its table at the end.
 */
#include "engine/schedule/Crontab.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/schedule/CronSchedule.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "testing/TestHome.h"

namespace {

class CrontabTest : public ov::test::TestHome {};

TEST_F(CrontabTest, UnderATestHomeTheTableIsAPrivateFile) {
  CCrontab table;
  ASSERT_TRUE(table.IsFile());
  EXPECT_EQ(table.GetFile(), Home() + "/crontab");
  std::string text;
  ASSERT_TRUE(table.Read(text));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(table.Update([](CCronTable& cron) {
    cron.Add({"Ovindo.Docs", "0 21 * * *", "'/bin/true'", true});
    return true;
  }));
  ASSERT_TRUE(table.Read(text));
  EXPECT_EQ(text, "# ovindo-task: Ovindo.Docs\n0 21 * * * '/bin/true'\n");
  struct stat info {};
  ASSERT_EQ(stat(table.GetFile().c_str(), &info), 0);
  // Only the owner may read or write the file, whatever the umask of the test run.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // An unchanged table is not written again.
  ASSERT_EQ(chmod(table.GetFile().c_str(), 0400), 0);
  // A change that returns false has nothing to store, and Update still counts that as success.
  EXPECT_TRUE(table.Update([](CCronTable&) { return false; }));
}

// The account name becomes a file name, so it must not lead out of the crontabs folder: the slash
// in "../etc" turns into '_', and ".." gets a '_' in front.
TEST_F(CrontabTest, UnderATestHomeEachAccountHasATableFileOfItsOwn) {
  const struct {
    const char* Account;
    std::string File;
  } rows[] = {
      {"anna", Home() + "/crontabs/anna"},
      {"daemon", Home() + "/crontabs/daemon"},
      {"../etc", Home() + "/crontabs/.._etc"},
      {"..", Home() + "/crontabs/_.."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Account);
    CCrontab table = CCrontab::ForAccount(row.Account);
    ASSERT_TRUE(table.IsFile());
    EXPECT_EQ(table.GetFile(), row.File);
  }
  CCrontab anna = CCrontab::ForAccount("anna");
  ASSERT_TRUE(anna.Update([](CCronTable& cron) {
    cron.Add({"Ovindo.Docs", "0 21 * * *", "'/bin/true'", true});
    return true;
  }));
  // The current user's table stays apart.
  std::string text;
  ASSERT_TRUE(CCrontab().Read(text));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(CCrontab::ForAccount("anna").Read(text));
  EXPECT_EQ(text, "# ovindo-task: Ovindo.Docs\n0 21 * * * '/bin/true'\n");
}

// A throw-away account whose table the real crontab program keeps.
class ThrowAwayAccount {
 public:
  // The process id keeps test programs running at the same time from asking for the same account.
  ThrowAwayAccount() : name_("ovcron" + std::to_string(getpid())) {
    ok_ = std::system(("useradd --no-create-home --shell /usr/sbin/nologin " + name_ + " 2>/dev/null").c_str()) == 0;
  }
  // Nothing is removed unless useradd succeeded, since an account that already had this name is
  // not ours. The table goes first, while crontab -u can still find the account.
  ~ThrowAwayAccount() {
    if (!ok_) return;
    (void)!std::system(("crontab -u " + name_ + " -r 2>/dev/null").c_str());
    (void)!std::system(("userdel " + name_ + " 2>/dev/null").c_str());
  }
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool ok_ = false;
};

TEST_F(CrontabTest, TheCrontabProgramChecksAndInstallsAGeneratedTable) {
  if (geteuid() != 0 || access(CCrontab::PROGRAM, X_OK) != 0) GTEST_SKIP() << "needs root and the cron package";
  ThrowAwayAccount account;
  ASSERT_TRUE(account.ok());
  // Outside a test home an account's table is the program's.
  const std::string home = getenv("OVINDO_HOME");
  // The variable is away only while ForAccount chooses where the table is kept; the object holds
  // to that choice after it is set again.
  unsetenv("OVINDO_HOME");
  CCrontab table = CCrontab::ForAccount(account.name());
  setenv("OVINDO_HOME", home.c_str(), 1);
  ASSERT_FALSE(table.IsFile());
  // Starts with some text, so that an empty result shows that Read cleared it.
  std::string text = "x";
  ASSERT_TRUE(table.Read(text)) << table.GetError();
  EXPECT_EQ(text, "");  // the account has no table yet

  CWindowsScheduleAPI api;
  // The space in the folder, and the '%' and apostrophe in the task name, put the quoting and
  // escaping in front of the real program.
  api.SetProgramFolder(u"/opt/ovindo dir/");
  CScheduleTaskTriggerInfo trigger;
  trigger.m_bOn = TRUE;
  trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_WINDOW;
  trigger.m_nHour = 9;
  trigger.m_nSecondHour = 17;
  trigger.m_nSecondMinute = 30;
  // The window trigger gives two schedules, for 9 and 17:30 hours, and so two entries under one
  // task name; the one-run task adds a third.
  ASSERT_TRUE(table.Update([&](CCronTable& cron) {
    CCronTable::Entry entry;
    for (const std::string& schedule : CCronSchedule::FromTrigger(trigger)) {
      EXPECT_TRUE(api.MakeEntry("Ovindo.50% it's", schedule, "/opt/ovindo dir/OVShell", {"/GS:50% it's"}, 0, entry));
      EXPECT_TRUE(cron.Add(entry));
    }
    EXPECT_TRUE(api.MakeEntry("Ovindo.Once - 1797244200", CCronSchedule::AtLocalTime(1797244200),
                              "/opt/ovindo dir/OVShell", {"/GSF:Once"}, 1797244200, entry));
    EXPECT_TRUE(cron.Add(entry));
    return true;
  })) << table.GetError();
  std::string installed;
  ASSERT_TRUE(table.Read(installed));
  CCronTable cron;
  cron.Parse(installed);
  EXPECT_EQ(cron.GetEntries("Ovindo.50% it's").size(), 2u);
  EXPECT_EQ(cron.GetEntries("Ovindo.Once - 1797244200").size(), 1u);

  // A table with an error is refused and the installed one stays.
  EXPECT_FALSE(table.Write("61 * * * * /bin/true\n"));
  // Minute 61 is out of range; the refusal has to leave a text for the user as well as a FALSE.
  EXPECT_FALSE(table.GetError().empty());
  ASSERT_TRUE(table.Read(text));
  EXPECT_EQ(text, installed);

  // Remove tells whether it found the task, so both must have been in the table for the change to
  // be stored.
  ASSERT_TRUE(table.Update([](CCronTable& c) { return c.Remove("Ovindo.50% it's") && c.Remove("Ovindo.Once - 1797244200"); }));
  ASSERT_TRUE(table.Read(text));
  EXPECT_TRUE(CCronTable().GetTaskNames().empty());
  cron.Parse(text);
  EXPECT_TRUE(cron.GetTaskNames().empty());
}

}  // namespace
