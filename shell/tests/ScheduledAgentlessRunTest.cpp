// A set that backs up a computer through its agent, run as cron runs it:
// the crontab line's own command under `env -i`, so with no session bus,
// no display and no runtime folder named. The key that seals the agent's
// password lies in the desktop's secret store, here a real secret service
// (gnome-keyring's) on a private D-Bus session bus that the test starts
// where the user's login session keeps its bus. While that session is
// open, the run reaches the key through it and backs up; once it is gone,
// the run tries no logon (it would have no password to give): it fails with
// a line that names why and what the user can do, and the status page shows
// that line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agentless/tests/AgentlessTestSupport.h"
#include "engine/agentclient/tests/AgentRecord.h"
#include "engine/agentclient/AgentlessDatabase.h"
#include "engine/agentclient/SealKey.h"
#include "engine/agentclient/SecretStore.h"
#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/core/FileTypesDatabase.h"
#include "engine/schedule/CronTable.h"
#include "engine/schedule/TaskRunLog.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "shell/CachedSessionInformation.h"
#include "shell/StatusPageText.h"
#include "testing/MemorySecretStore.h"
#include "testing/RequiredInCI.h"
#include "testing/ServerTestSupport.h"
#include "util/NativeText.h"
#include "util/PathUtil.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Installed(const char* program) { return access(program, X_OK) == 0; }

// Starts `argv` with `env` as its environment, standard input from `input`
// (null: /dev/null) and its output to `output`; its process id, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const char* input,
            const std::string& output) {
  std::vector<char*> args, vars;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  for (const std::string& var : env) vars.push_back(const_cast<char*>(var.c_str()));
  vars.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input && pipe(pipeFds) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), vars.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pipeFds[0] >= 0) {
    close(pipeFds[0]);
    if (write(pipeFds[1], input, strlen(input)) < 0) {
      // The child reads nothing: it fails, and the test with it.
    }
    close(pipeFds[1]);
  }
  return pid;
}

// The exit code of a child, waited for (128 and the signal's number for a
// signal).
int Wait(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ScheduledAgentlessRunTest : public agenttest::CAgentTlsServerHome {
 protected:
  void SetUp() override {
    agenttest::CAgentTlsServerHome::SetUp();
    if (!Installed("/usr/bin/dbus-daemon") || !Installed("/usr/bin/gnome-keyring-daemon") ||
        !Installed("/usr/bin/secret-tool")) {
      OV_SKIP_UNLESS_CI() << "no secret service here (dbus-daemon, gnome-keyring, libsecret-tools)";
    }
    ui::EnsureApplication();
    g_pfnLangFilePreprocess = UnpackLanguageFile;
    ASSERT_TRUE(m_lang.Load(GetProgramFolderFileName(u"ENGLISH.lng")));
    g_pLangManager = &m_lang;
    g_pOEMInfo = &m_oem;
    WriteFile("docs/a.txt", "alpha on the agent");
    WriteFile("docs/b.txt", "beta on the agent");
    // Where the login manager keeps the user's runtime folder, under this
    // home: the session's bus socket goes there.
    m_runtime = m_home + "/run/user/" + std::to_string(getuid());
    fs::create_directories(m_runtime);
    fs::permissions(m_runtime, fs::perms::owner_all);
  }
  void TearDown() override {
    EndSession();
    CSecretStore::SetCurrent(nullptr);
    CSealKey::ForgetKeys();
    g_pOEMInfo = nullptr;
    g_pLangManager = nullptr;
    g_pfnLangFilePreprocess = nullptr;
    agenttest::CAgentTlsServerHome::TearDown();
  }

  std::vector<std::string> SessionEnvironment() const {
    return {"HOME=" + m_home + "/desktop", "XDG_DATA_HOME=" + m_home + "/desktop/data", "XDG_RUNTIME_DIR=" + m_runtime,
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_runtime + "/bus", "PATH=/usr/bin:/bin"};
  }
  // The user's desktop session: its bus, and its keyring unlocked (the
  // keyring daemon ends with the bus).
  void OpenSession() {
    fs::create_directories(m_home + "/desktop/data");
    const std::vector<std::string> env = SessionEnvironment();
    m_bus = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                   "--address=unix:path=" + m_runtime + "/bus"},
                  env, nullptr, m_home + "/session.log");
    ASSERT_GT(m_bus, 0);
    // The daemon prints its address once it listens.
    while (ReadAll(m_home + "/session.log").find("unix:path=") == std::string::npos) {
      ASSERT_EQ(0, waitpid(m_bus, nullptr, WNOHANG)) << ReadAll(m_home + "/session.log");
      usleep(10000);
    }
    // Daemonized, it returns once it serves the secret service on the bus.
    ASSERT_EQ(0, Wait(Spawn({"/usr/bin/gnome-keyring-daemon", "--unlock", "--components=secrets", "--daemonize"}, env,
                            "login password", m_home + "/session.log")))
        << ReadAll(m_home + "/session.log");
  }
  void EndSession() {
    if (m_bus <= 0) return;
    kill(m_bus, SIGTERM);
    Wait(m_bus);
    m_bus = -1;
    unlink((m_runtime + "/bus").c_str());
  }
  // Keeps `hex` in the session's keyring as the key of the list at `list`,
  // as the program's desktop store keeps it.
  void KeepKeyInKeyring(const std::string& list, const std::string& hex) {
    ASSERT_EQ(0, Wait(Spawn({"/usr/bin/secret-tool", "store", "--label=Ovindo test key", "xdg:schema",
                             "org.ovindo.SealKey", "name", list},
                            SessionEnvironment(), hex.c_str(), m_home + "/session.log")))
        << ReadAll(m_home + "/session.log");
  }

  // The agentless list of the user's data folder, its password sealed with
  // a key of 32 random bytes that the keyring keeps.
  void WriteAgentlessList() {
    unsigned char key[32];
    ASSERT_EQ(32, getrandom(key, sizeof key, 0));
    std::string hex;
    for (unsigned char byte : key) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[byte >> 4];
      hex += digits[byte & 15];
    }
    const KString list = GetFNFromSessionBackupHome(_T("agentless.dat"), 0);
    KeepKeyInKeyring(NativeText(list), hex);
    // Sealed here through a store of the test's own that holds the same key.
    auto store = std::make_shared<ov::test::CMemorySecretStore>();
    store->Secrets[NativeText(list)] = hex;
    CSecretStore::SetCurrent(store);
    CSealKey::ForgetKeys();
    CAgentlessDatabase database;
    database.Add(agenttest::RecordOf(m_settings, m_pem));
    ASSERT_TRUE(database.Save(list, _T("")));
    CSecretStore::SetCurrent(nullptr);
    CSealKey::ForgetKeys();
    ASSERT_EQ(std::string::npos, ReadAll(NativeText(list)).find(agenttest::PASSWORD));
  }

  // The set of the agent's documents, saved with a daily task; the
  // crontab line's command.
  std::string ScheduleSet() {
    CDirInfo set;
    set.m_strDescription = _T("Agent documents");
    set.m_IncludeList.Add(TRUE, CAgentlessFileSystem::MakePath(agenttest::Text(agenttest::COMPUTER), agenttest::Text(Data("docs/"))),
                          CFileTypesDatabase::AllFilesType, _T(""));
    fs::create_directories(m_home + "/store");
    set.m_strStoragePath = agenttest::Text(m_home + "/store/");
    set.m_Trigger.m_bOn = TRUE;
    set.m_Trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_DAILY;
    set.m_Trigger.m_nHour = 3;
    EXPECT_NE(set.Save(), 0);
    CDirInfoDatabase sets(1);
    CDirInfo* saved = nullptr;
    while (CDirInfo* next = sets.GetNext()) {
      if (next->m_strDescription == set.m_strDescription && !saved) saved = next;
      else CDirInfoDatabase::Delete(next);
    }
    EXPECT_NE(saved, nullptr);
    if (!saved) return std::string();
    CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
    EXPECT_TRUE(scheduler.CreateNewTask(saved, CDirInfoScheduleManagerAPI::RUN_AUTOMATIC, nullptr));
    m_strLog = saved->GetLogFileName();
    m_pSet.reset(saved);
    CCronTable table;
    table.Parse(ReadAll(m_home + "/crontab"));
    for (const std::string& task : table.GetTaskNames())
      for (const CCronTable::Entry& entry : table.GetEntries(task)) return CCronTable::UnescapeCommand(entry.command);
    ADD_FAILURE() << "no line in the table:\n" << ReadAll(m_home + "/crontab");
    return std::string();
  }
  // Runs the line as cron would, with nothing of this process's
  // environment; its exit code. (A sanitizer build's leak check alone is
  // told to pass over what the font library keeps for the process's life,
  // as the GUI tests' own main does; other builds read nothing of it.)
  int RunAsCron(const std::string& command) {
    std::ofstream(m_home + "/leaks.supp") << "leak:libfontconfig\n";
    return Wait(Spawn({"/usr/bin/env", "-i", "LSAN_OPTIONS=suppressions=" + m_home + "/leaks.supp", "/bin/sh", "-c", command},
                      {}, nullptr, m_home + "/run.log"));
  }
  // What the task runner noted of the runs that failed.
  static std::string FailedRuns() {
    std::string text;
    for (const CTaskRunLog::Record& record : CTaskRunLog().Read())
      for (const std::string& line : record.errors) text += line + "\n";
    return text;
  }
  // The last run's part of the set's log.
  std::string LastRunOfLog() const {
    const std::string log = ReadAll(NativeText(m_strLog));
    const size_t at = log.rfind("SESSION\tTIME=");
    return at == std::string::npos ? log : log.substr(at);
  }
  size_t Archives() const {
    size_t count = 0;
    std::error_code error;
    for (auto& entry : fs::recursive_directory_iterator(m_home + "/store", error))
      count += entry.is_regular_file() && entry.path().extension() == ".zip";
    return count;
  }

  struct CSetDeleter {
    void operator()(CDirInfo* set) const { CDirInfoDatabase::Delete(set); }
  };
  std::string m_runtime;
  pid_t m_bus = -1;
  KString m_strLog;
  std::unique_ptr<CDirInfo, CSetDeleter> m_pSet;
  CLangManager m_lang;
  COEMInfo m_oem;
};

TEST_F(ScheduledAgentlessRunTest, AScheduledRunReachesTheKeyThroughTheOpenSessionOrSaysWhyNot) {
  if (IsSkipped() || HasFatalFailure()) return;
  OpenSession();
  ASSERT_NO_FATAL_FAILURE(WriteAgentlessList());
  const std::string command = ScheduleSet();
  ASSERT_FALSE(command.empty());
  ASSERT_EQ(std::string::npos, command.find("DBUS")) << command;

  // The session is open: the run finds its bus and the key in its keyring.
  EXPECT_EQ(0, RunAsCron(command)) << FailedRuns() << LastRunOfLog();
  EXPECT_EQ(1u, Archives());
  EXPECT_EQ(std::string::npos, LastRunOfLog().find("cannot be opened")) << LastRunOfLog();

  // No session: no key, and no logon with an empty password either.
  EndSession();
  WriteFile("docs/a.txt", "alpha changed on the agent");
  EXPECT_NE(0, RunAsCron(command)) << ReadAll(m_home + "/run.log");
  EXPECT_EQ(1u, Archives());
  const std::string why =
      "The password for the agent on TESTPC cannot be opened, so no logon was tried. Its key is kept in the desktop's "
      "secret store, which does not answer here: no desktop session of this user is open, or its keyring is locked. "
      "Stay logged on to the desktop, with the keyring unlocked, while the set is due to run, or run the set from the "
      "desktop.";
  EXPECT_NE(std::string::npos, LastRunOfLog().find(why)) << LastRunOfLog();
  EXPECT_EQ(std::string::npos, ReadAll(m_home + "/agent.log").find("refused")) << ReadAll(m_home + "/agent.log");
  // The status page shows the run's failure and sends to the log, which
  // gives the reason.
  CCachedSessionInformation summary(m_pSet.get());
  summary.Load();
  const std::string page = ov::test::ToUtf8(CStatusPageText::Build(summary, KString(), KString()));
  EXPECT_NE(std::string::npos, page.find("did not end well")) << page;
  EXPECT_NE(std::string::npos, page.find("open it on the Log tab")) << page;
}

}  // namespace
