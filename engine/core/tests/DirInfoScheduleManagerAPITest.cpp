#include "engine/core/DirInfoScheduleManagerAPI.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "engine/schedule/AutostartTask.h"
#include "engine/core/DirInfo.h"
#include "engine/base/ReserveState.h"
#include "engine/schedule/TaskRunLog.h"
#include "testing/CronStandIn.h"
#include "testing/TestHome.h"
#include "util/CharSet.h"
#include "util/KDateUtil.h"
#include "util/SystemUtil.h"
#include "testing/TempFolder.h"
#include "testing/TestText.h"

extern char** environ;

namespace {

// A log-hash storage in memory, as OVShell keeps it in the registry.
class MemoryLogHash : public CDirInfoScheduleManagerAPI::CLogHashStorage {
 public:
  BOOL Get(CReserveSet* set, int& value) override {
    auto it = values.find(Key(set));
    if (it == values.end()) return FALSE;
    value = it->second;
    return TRUE;
  }
  BOOL Set(CReserveSet* set, int value) override {
    values[Key(set)] = value;
    return TRUE;
  }
  static std::string Key(CReserveSet* set) { return set ? ov::test::ToUtf8(set->m_strDescription) : "total"; }
  std::map<std::string, int> values;
};

// Sets in a private database, a program folder with a stand-in OVShell that
// notes its argument and fails when told to, and ovtaskrun beside it.
class DirInfoScheduleManagerAPITest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    CReserveState::SetFileNames(m_Folder.Path("sets.dat"), m_Folder.Path("config.dat"));
    m_Folder.Write("OVShell",
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/ran\"\n"
                   "if [ -f \"$(dirname \"$0\")/fail\" ]; then echo 'storage not reachable' >&2; "
                   "echo 'second line' >&2; exit 3; fi\n");
    chmod(m_Folder.Native("OVShell").c_str(), 0755);
    ASSERT_EQ(symlink(OV_TASKRUN_PROGRAM, m_Folder.Native("ovtaskrun").c_str()), 0);
    m_Api.SetProgramFolder(m_Folder.Path(""));
  }
  // The sets file named here goes with this test: a later test of the
  // same program uses its own home's.
  void TearDown() override {
    CReserveState::ResetFileNames();
    ov::test::TestHome::TearDown();
  }

  std::unique_ptr<CDirInfo> SaveSet(const TCHAR* description, int code, int hour) {
    auto set = std::make_unique<CDirInfo>();
    set->m_strDescription = description;
    set->m_Trigger.m_bOn = code >= 0;
    set->m_Trigger.m_nTriggerCode = code < 0 ? 0 : code;
    set->m_Trigger.m_nHour = hour;
    set->m_Trigger.m_nMinute = 15;
    EXPECT_EQ(set->Save(), CDirInfo::SAVE_OK);
    return set;
  }

  CCronTable Table() {
    CCronTable table;
    EXPECT_TRUE(m_Api.ReadTable(table));
    return table;
  }

  // The task names the API enumerates.
  std::vector<std::string> Enumerated() {
    std::vector<std::string> names;
    m_Api.Enumerate(
        [](CWindowsScheduleDirectAPI*, const TCHAR* name, void* list) {
          static_cast<std::vector<std::string>*>(list)->push_back(ov::test::ToUtf8(name));
          return TRUE;
        },
        &names);
    return names;
  }

  // Runs a task's first line as cron would: through /bin/sh, escapes undone.
  int RunAsCron(const std::string& task) {
    const std::vector<CCronTable::Entry> entries = Table().GetEntries(task);
    EXPECT_FALSE(entries.empty()) << task;
    if (entries.empty()) return -1;
    const std::string command = CCronTable::UnescapeCommand(entries.front().command);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ov::test::TempFolder m_Folder;
  CDirInfoScheduleManagerAPI m_Api{u"Ovindo", nullptr};
};

TEST_F(DirInfoScheduleManagerAPITest, UpdateDatabaseMakesOneTaskPerScheduledSetAndLeavesOthersAlone) {
  const std::string foreign = "MAILTO=\"\"\n17 * * * * /usr/bin/true\n";
  std::ofstream(Home() + "/crontab") << foreign;
  auto docs = SaveSet(u"Docs", CScheduleTaskTriggerInfo::TRIGGER_DAILY, 21);
  auto photos = SaveSet(u"My Photos", CScheduleTaskTriggerInfo::TRIGGER_WINDOW, 8);
  auto manual = SaveSet(u"By Hand", -1, 12);
  // A group's task is made by the group dialog, not from the sets.
  CDirInfo group;
  group.m_strGroupName = u"Nightly";
  group.m_Trigger = docs->m_Trigger;
  ASSERT_TRUE(m_Api.CreateNewTask(&group, CDirInfoScheduleManagerAPI::RUN_REGULAR, nullptr));
  // A task of a set that was deleted without its task.
  ASSERT_TRUE(m_Api.UpdateTable([&](CCronTable& t) {
    CCronTable::Entry entry;
    return m_Api.MakeEntry("Ovindo.Gone", "0 1 * * *", "/x/OVShell", {"/GS:Gone"}, 0, entry) && t.Add(entry);
  }));

  ASSERT_TRUE(m_Api.UpdateDatabase());
  CCronTable table = Table();
  EXPECT_EQ(table.GetTaskNames(), (std::vector<std::string>{"Ovindo.GROUP:Nightly", "Ovindo.Docs", "Ovindo.My Photos"}));
  ASSERT_EQ(table.GetEntries("Ovindo.Docs").size(), 1u);
  EXPECT_EQ(table.GetEntries("Ovindo.Docs")[0].schedule, "15 21 * * *");
  EXPECT_EQ(table.GetEntries("Ovindo.My Photos").size(), 2u);  // code 4: two times a day
  std::string text;
  ASSERT_TRUE(m_Api.GetTable().Read(text));
  EXPECT_EQ(text.substr(0, foreign.size()), foreign);
  for (const std::string& name : table.GetTaskNames()) EXPECT_NE(name.rfind("Ovindo - ", 0), 0u) << name;

  // A changed trigger replaces the lines; updating twice changes nothing.
  photos->m_Trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_MONTHLY;
  photos->m_Trigger.m_nDayOfMonth = 0;
  ASSERT_EQ(photos->Save(), CDirInfo::SAVE_OK);
  ASSERT_TRUE(m_Api.UpdateDatabase());
  ASSERT_TRUE(m_Api.GetTable().Read(text));
  ASSERT_TRUE(m_Api.UpdateDatabase());
  std::string again;
  ASSERT_TRUE(m_Api.GetTable().Read(again));
  EXPECT_EQ(again, text);
  ASSERT_EQ(Table().GetEntries("Ovindo.My Photos").size(), 1u);
  EXPECT_EQ(Table().GetEntries("Ovindo.My Photos")[0].schedule, "15 8 1 * *");

  CScheduleTaskTriggerInfo read;
  ASSERT_TRUE(m_Api.GetTriggerInfo(&group, read));
  EXPECT_EQ(read.m_nTriggerCode, CScheduleTaskTriggerInfo::TRIGGER_DAILY);
  EXPECT_EQ(read.m_nHour, 21);
  EXPECT_FALSE(m_Api.GetTriggerInfo(manual.get(), read));
  EXPECT_FALSE(read.IsOn());
}

TEST_F(DirInfoScheduleManagerAPITest, AScheduledRunStartsOVShellAndItsFailureIsReportedOnce) {
  auto docs = SaveSet(u"Docs", CScheduleTaskTriggerInfo::TRIGGER_DAILY, 21);
  auto other = SaveSet(u"Other", CScheduleTaskTriggerInfo::TRIGGER_DAILY, 22);
  ASSERT_TRUE(m_Api.UpdateDatabase());

  EXPECT_EQ(RunAsCron("Ovindo.Docs"), 0);
  EXPECT_EQ(m_Folder.Read("ran"), "/GS:Docs\n");
  m_Folder.Write("fail", "");
  EXPECT_EQ(RunAsCron("Ovindo.Docs"), 3);

  MemoryLogHash hashes;
  CDirInfoScheduleManagerAPI api(u"Ovindo", &hashes);
  CLogErrors errors;
  int count = -1;
  ASSERT_TRUE(api.GetLogErrors(other.get(), errors, count));
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(api.GetLogErrors(nullptr, errors, count));
  ASSERT_EQ(count, 1);
  const KStringArray* error = errors.GetFirst();
  ASSERT_NE(error, nullptr);
  ASSERT_EQ(error->GetSize(), 3);
  EXPECT_NE(ov::test::ToUtf8((*error)[0]).find("Docs ended with exit code 3"), std::string::npos) << ov::test::ToUtf8((*error)[0]);
  EXPECT_EQ(ov::test::ToUtf8((*error)[1]), "\tstorage not reachable");
  EXPECT_EQ(ov::test::ToUtf8((*error)[2]), "\tsecond line");
  EXPECT_EQ(errors.GetNext(), nullptr);

  // Reported once for all sets; the set's own view still has it once.
  ASSERT_TRUE(api.GetLogErrors(nullptr, errors, count));
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(api.GetLogErrors(docs.get(), errors, count));
  EXPECT_EQ(count, 1);
  ASSERT_TRUE(api.GetLogErrors(docs.get(), errors, count));
  EXPECT_EQ(count, 0);
  // A new failure is new again.
  EXPECT_EQ(RunAsCron("Ovindo.Docs"), 3);
  ASSERT_TRUE(api.GetLogErrors(nullptr, errors, count));
  EXPECT_EQ(count, 1);
}

TEST_F(DirInfoScheduleManagerAPITest, ASingleRunIsNamedByItsTimeAndRemovesItselfAfterItRan) {
  auto docs = SaveSet(u"Docs", -1, 0);
  const int64_t when = (static_cast<int64_t>(std::time(nullptr)) / 60 + 120) * 60;
  SYSTEMTIME start{};
  ASSERT_TRUE(KDateUtil::TimeToSystemTime(when, start));
  ASSERT_TRUE(m_Api.CreateNewTask(docs.get(), CDirInfoScheduleManagerAPI::RUN_FULL, start));
  const std::string task = "Ovindo.Docs - " + std::to_string(when);
  EXPECT_EQ(ov::test::ToUtf8(m_Api.GetTaskName(docs.get(), KString::GetStringFromANSI(std::to_string(when).c_str()))), task);

  // The set tree's layout: the set's prefix, three characters, the time.
  const std::vector<std::string> names = Enumerated();
  ASSERT_EQ(names, std::vector<std::string>{task});
  const std::string prefix = ov::test::ToUtf8(m_Api.GetTaskName(docs.get(), nullptr));
  EXPECT_EQ(std::stoll(names[0].substr(prefix.size() + 3)), when);
  EXPECT_EQ(ov::test::ToUtf8(m_Api.IsOurTask(KString::GetStringFromANSI(task.c_str()))), "Docs - " + std::to_string(when));
  EXPECT_TRUE(m_Api.IsOurTask(u"Ovindo - Daily").IsEmpty());

  EXPECT_EQ(RunAsCron(task), 0);
  EXPECT_EQ(m_Folder.Read("ran"), "/GSF:Docs\n");
  EXPECT_FALSE(Table().HasTask(task));

  // A time that has passed is refused, and a late start only cleans up.
  SYSTEMTIME past{};
  ASSERT_TRUE(KDateUtil::TimeToSystemTime(std::time(nullptr) - 3600, past));
  EXPECT_FALSE(m_Api.CreateNewTask(docs.get(), CDirInfoScheduleManagerAPI::RUN_FULL, past));
  ASSERT_TRUE(m_Api.UpdateTable([&](CCronTable& t) {
    CCronTable::Entry entry;
    return m_Api.MakeEntry("Ovindo.Docs - 1000", "0 0 1 1 *", m_Folder.Native("OVShell"), {"/GSF:Docs"}, 1000, entry) &&
           t.Add(entry);
  }));
  EXPECT_EQ(RunAsCron("Ovindo.Docs - 1000"), 0);
  EXPECT_EQ(m_Folder.Read("ran"), "/GSF:Docs\n");
  EXPECT_FALSE(Table().HasTask("Ovindo.Docs - 1000"));

  // Deleting by the rest of the name, as the set tree's menu does.
  ASSERT_TRUE(m_Api.CreateNewTask(docs.get(), CDirInfoScheduleManagerAPI::RUN_FULL, start));
  ASSERT_TRUE(m_Api.DeleteTask(docs.get(), KString::GetStringFromANSI(std::to_string(when).c_str())));
  EXPECT_FALSE(Table().HasTask(task));
}

TEST_F(DirInfoScheduleManagerAPITest, StopKeepsTheTasksAndStartResumesThem) {
  auto docs = SaveSet(u"Docs", CScheduleTaskTriggerInfo::TRIGGER_DAILY, 21);
  ASSERT_TRUE(m_Api.UpdateDatabase());
  SYSTEMTIME next{};
  ASSERT_TRUE(m_Api.GetTaskInfo(docs.get(), next));
  EXPECT_EQ(next.wHour, 21);
  EXPECT_EQ(next.wMinute, 15);

  ASSERT_TRUE(m_Api.Stop());
  EXPECT_FALSE(m_Api.IsActivated());
  EXPECT_FALSE(Table().GetEntries("Ovindo.Docs").at(0).enabled);
  EXPECT_FALSE(m_Api.GetTaskInfo(docs.get(), next));
  // Updating keeps a stopped scheduler stopped.
  ASSERT_TRUE(m_Api.UpdateDatabase());
  EXPECT_FALSE(Table().GetEntries("Ovindo.Docs").at(0).enabled);

  // Start resumes the tasks; it succeeds only where a cron daemon runs. (Whether
  // one runs is not compared here: another test starts a process of that name.)
  const BOOL started = m_Api.Start();
  if (!started) {
    EXPECT_EQ(m_Api.GetStatus(), ERROR_SERVICE_NOT_ACTIVE);
  }
  EXPECT_TRUE(Table().GetEntries("Ovindo.Docs").at(0).enabled);
  ASSERT_TRUE(m_Api.GetTaskInfo(docs.get(), next));

  ASSERT_TRUE(m_Api.DeleteTask(docs.get(), nullptr));
  EXPECT_FALSE(m_Api.GetTaskInfo(docs.get(), next));
}

// The daemon is the system's: the program never starts it by hand. Where it
// does not run, Start fails with ERROR_SERVICE_NOT_ACTIVE and the text the
// user sees says so and how an administrator starts it.
// The command that starts cron is the one that works here: systemctl only
// where systemd runs the system (its folder under /run is there), the init
// script elsewhere, where systemctl starts nothing.
TEST_F(DirInfoScheduleManagerAPITest, TheCommandThatStartsCronIsTheOneOfThisSystem) {
  ov::test::TempFolder run;
  run.MakeFolder("systemd/system");
  run.Write("file/system", "not a folder");
  const struct {
    const char* what;
    std::string folder;
    const char16_t* command;
  } rows[] = {
      {"systemd runs the system", run.Native("systemd/system"), u"sudo systemctl enable --now cron"},
      {"no systemd", run.Native("systemd/none"), u"sudo service cron start"},
      {"a file where the folder would be", run.Native("file/system"), u"sudo service cron start"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ov::test::ToUtf8(KString(row.command)),
              ov::test::ToUtf8(CWindowsScheduleAPI::GetCronStartCommand(row.folder.c_str())));
  }
  // This machine's: by its own /run/systemd/system.
  const bool systemd = std::filesystem::is_directory("/run/systemd/system");
  EXPECT_EQ(ov::test::ToUtf8(KString(systemd ? u"sudo systemctl enable --now cron" : u"sudo service cron start")),
            ov::test::ToUtf8(CWindowsScheduleAPI::GetCronStartCommand()));
}

TEST_F(DirInfoScheduleManagerAPITest, ACronThatDoesNotRunIsReportedWithHowToStartIt) {
  const KString text = CWindowsScheduleAPI::GetStatusText(ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_NE(-1, text.Find(u"cron")) << ov::test::ToUtf8(text);
  EXPECT_NE(-1, text.Find(u"is not running")) << ov::test::ToUtf8(text);
  EXPECT_NE(-1, text.Find(CWindowsScheduleAPI::GetCronStartCommand())) << ov::test::ToUtf8(text);
  // Other failures keep the system's text; success has none.
  EXPECT_EQ(ov::test::ToUtf8(GetSystemErrorText(ERROR_ACCESS_DENIED)),
            ov::test::ToUtf8(CWindowsScheduleAPI::GetStatusText(ERROR_ACCESS_DENIED)));
  EXPECT_TRUE(CWindowsScheduleAPI::GetStatusText(0).IsEmpty());

  // Under a test home nothing is started, whoever runs the test: Start
  // either finds a daemon (of this machine, or another test's stand-in) or
  // reports through the same road.
  if (m_Api.Start()) {
    EXPECT_TRUE(m_Api.GetStatusText().IsEmpty());
  } else {
    EXPECT_EQ(m_Api.GetStatus(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
    EXPECT_EQ(ov::test::ToUtf8(text), ov::test::ToUtf8(m_Api.GetStatusText()));
  }
}

TEST_F(DirInfoScheduleManagerAPITest, TheDaemonIsSeenByItsProcessName) {
  ov::test::CCronStandIn cron;
  ASSERT_NO_FATAL_FAILURE(cron.Start(m_Folder.Native()));
  {
    // A fixed answer stands in for the look at the processes while it is set.
    ov::test::CFixedCronAnswer none(false);
    EXPECT_FALSE(CWindowsScheduleAPI::IsDaemonRunning());
  }
  EXPECT_TRUE(CWindowsScheduleAPI::IsDaemonRunning());
}

TEST_F(DirInfoScheduleManagerAPITest, DirectTasksByType) {
  CWindowsScheduleDirectAPI::CTaskCreationInfo info;
  info.m_strTaskName = u"Ovindo network client";
  info.m_strProgram = m_Folder.Path("OVShell");
  info.m_strArguments = u"\"/NC:a b\" second";
  info.m_nTaskType = CWindowsScheduleDirectAPI::CTaskCreationInfo::TASK_NETWORK_CLIENT;
  ASSERT_TRUE(m_Api.CreateTask(info));
  const CCronTable::Entry entry = Table().GetEntries("Ovindo network client").at(0);
  EXPECT_EQ(entry.schedule, "@reboot");
  EXPECT_NE(entry.command.find("'/NC:a b' 'second'"), std::string::npos) << entry.command;
  EXPECT_EQ(RunAsCron("Ovindo network client"), 0);
  EXPECT_EQ(m_Folder.Read("ran"), "/NC:a b\n");

  // A start-up task starts with the desktop session: an autostart entry.
  info.m_strTaskName = u"Ovindo (user) start-up";
  info.m_strArguments = u"\"50% $HOME `x` \\\"q\\\" \\s\"";
  info.m_nTaskType = CWindowsScheduleDirectAPI::CTaskCreationInfo::TASK_STARTUP;
  ASSERT_TRUE(m_Api.CreateTask(info));
  EXPECT_FALSE(Table().HasTask("Ovindo (user) start-up"));
  const std::string entryFile = CAutostartTask::GetFile("Ovindo (user) start-up");
  ASSERT_EQ(entryFile.rfind(Home() + "/", 0), 0u) << entryFile;
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + entryFile + "'").c_str()), 0);
  }
  EXPECT_EQ(CAutostartTask::GetCommand("Ovindo (user) start-up"),
            (std::vector<std::string>{ov::test::ToUtf8(m_Folder.Path("OVShell")), "50% $HOME `x` \"q\" \\s"}));
  const std::vector<std::string> names = Enumerated();
  EXPECT_EQ(names, (std::vector<std::string>{"Ovindo network client", "Ovindo (user) start-up"}));

  ASSERT_TRUE(m_Api.DeleteTask(u"Ovindo network client"));
  ASSERT_TRUE(m_Api.DeleteTask(u"Ovindo (user) start-up"));
  EXPECT_TRUE(Table().GetTaskNames().empty());
  EXPECT_TRUE(CAutostartTask::List().empty());
}

// The lines of the table that are not our task lines nor their markers.
std::vector<std::string> ForeignLines(const std::string& text) {
  CCronTable table;
  table.Parse(text);
  for (const std::string& name : table.GetTaskNames()) table.Remove(name);
  std::vector<std::string> lines;
  const std::string rest = table.Format();
  for (size_t begin = 0; begin < rest.size();) {
    const size_t end = rest.find('\n', begin);
    lines.push_back(rest.substr(begin, end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return lines;
}

// A set or group name with a line break (a sets file carries it as "%0A")
// must never become a crontab line of its own, on any road to the table.
TEST_F(DirInfoScheduleManagerAPITest, ANameWithALineBreakNeverReachesTheTable) {
  const std::string foreign = "MAILTO=\"\"\n17 * * * * /usr/bin/true\n";
  std::ofstream(Home() + "/crontab") << foreign;
  auto docs = SaveSet(u"Docs", CScheduleTaskTriggerInfo::TRIGGER_DAILY, 21);
  // Sets changed by another program (the file's lines end with CR LF): a
  // name, a description and a group that each carry an entry of their own
  // after an encoded line break.
  SaveSet(u"Evil one", CScheduleTaskTriggerInfo::TRIGGER_DAILY, 1);
  SaveSet(u"Evil two", CScheduleTaskTriggerInfo::TRIGGER_DAILY, 2);
  auto three = SaveSet(u"Evil three", CScheduleTaskTriggerInfo::TRIGGER_DAILY, 3);
  three->m_strGroupName = u"GroupMark";
  ASSERT_EQ(three->Save(), CDirInfo::SAVE_OK);
  std::string sets = m_Folder.Read("sets.dat");
  const std::pair<std::string, std::string> edits[] = {
      {"Name=Evil one\r\n", "Name=Evil%0A* * * * * touch /tmp/ovindo-owned-1\r\n"},
      {"Description=Evil two\r\n", "Description=Evil%0D%0A* * * * * touch /tmp/ovindo-owned-2\r\n"},
      {"Group=GroupMark\r\n", "Group=G%0A* * * * * touch /tmp/ovindo-owned-3\r\n"},
  };
  for (const auto& [from, to] : edits) {
    const size_t at = sets.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    sets.replace(at, from.size(), to);
  }
  m_Folder.Write("sets.dat", sets);

  // Every road that rewrites the table: the update, a restart, a set's task.
  m_Api.UpdateDatabase();
  m_Api.Restart();
  CDirInfo evil;
  evil.m_strName = u"Evil\n* * * * * touch /tmp/ovindo-owned-4";
  evil.m_strDescription = u"Evil four";
  evil.m_Trigger = docs->m_Trigger;
  EXPECT_FALSE(m_Api.CreateNewTask(&evil, CDirInfoScheduleManagerAPI::RUN_REGULAR, nullptr));
  CDirInfo group;
  group.m_strGroupName = u"Nightly\r\n* * * * * touch /tmp/ovindo-owned-5";
  group.m_Trigger = docs->m_Trigger;
  EXPECT_FALSE(m_Api.CreateNewTask(&group, CDirInfoScheduleManagerAPI::RUN_REGULAR, nullptr));
  EXPECT_EQ(m_Api.GetStatus(), static_cast<DWORD>(ERROR_INVALID_NAME));
  CWindowsScheduleDirectAPI::CTaskCreationInfo info;
  info.m_strTaskName = u"Ovindo network client";
  info.m_strProgram = m_Folder.Path("OVShell");
  info.m_strArguments = u"\"/NC:a\n* * * * * touch /tmp/ovindo-owned-6\"";
  info.m_nTaskType = CWindowsScheduleDirectAPI::CTaskCreationInfo::TASK_NETWORK_CLIENT;
  EXPECT_FALSE(m_Api.CreateTask(info));
  info.m_strArguments = u"plain";
  info.m_strProgram = m_Folder.Path("OV\nShell");
  EXPECT_FALSE(m_Api.CreateTask(info));

  std::string text;
  ASSERT_TRUE(m_Api.GetTable().Read(text));
  EXPECT_EQ(text.find("ovindo-owned"), std::string::npos) << text;
  EXPECT_EQ(ForeignLines(text), (std::vector<std::string>{"MAILTO=\"\"", "17 * * * * /usr/bin/true"})) << text;
  // The sound set keeps its task.
  EXPECT_EQ(Table().GetTaskNames(), std::vector<std::string>{"Ovindo.Docs"});
}

TEST_F(DirInfoScheduleManagerAPITest, NoPasswordIsAskedOrKept) {
  struct Storage : CDirInfoScheduleManagerAPI::CPasswordStorage {
    BOOL Save(const void*, DWORD) override { return ++saved, TRUE; }
    BOOL Load(void*, DWORD&) override { return FALSE; }
    BOOL Delete() override { return ++deleted, TRUE; }
    int saved = 0, deleted = 0;
  } storage;
  KString user = u"someone", password = u"typed";
  EXPECT_TRUE(m_Api.AuthInformationEx(0, user, password, &storage));
  EXPECT_TRUE(password.IsEmpty());
  password = u"typed";
  EXPECT_TRUE(m_Api.AuthInformationEx(1, user, password, &storage));
  EXPECT_EQ(storage.saved, 0);
  EXPECT_EQ(storage.deleted, 1);
  m_Api.SetAuthInfo(u"DOMAIN\\someone", u"secret");
  EXPECT_EQ(ov::test::ToUtf8(m_Api.GetAuthAccount()), "someone");
}

}  // namespace
