// The installation as its user gets it: what `make install PREFIX=...` runs
// once the build is done (cmake --install into a prefix of the test's own),
// then everything started from there and nothing from the build: each
// program's help, OVShell and the settings editors headless to their windows,
// a set's crontab line as the installed OVShell writes it, run the way cron
// runs it, the libraries the programs load, and a recovery medium made with
// the installation's rescue system, started in QEMU. Any file an installed
// program names that the installation lacks fails it, and so does any file
// the build's list of the product names that is not installed.
#include <dlfcn.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/core/DirInfo.h"
#include "engine/core/FileTypesDatabase.h"
#include "engine/schedule/CronTable.h"
#include "engine/schedule/TaskRunLog.h"
#include "gui/webpage/WebEngineModule.h"
#include "testing/ChildProcess.h"
#include "testing/CronStandIn.h"
#include "testing/RecoveryBoot.h"
#include "testing/RequiredInCI.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool IsElf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::string(magic, 4) == "\x7f" "ELF";
}

// Every regular ELF file below `folder`, by its path relative to it.
std::vector<std::string> ElfFiles(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && !it->is_symlink() && IsElf(it->path().string()))
      found.push_back(fs::relative(it->path(), folder).string());
  std::sort(found.begin(), found.end());
  return found;
}

// Every regular file below `folder`, by its path relative to it.
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && !it->is_symlink()) found.insert(fs::relative(it->path(), folder).string());
  return found;
}

// The lines of `names` that `others` lacks, each on a line of its own.
std::string Lacking(const std::set<std::string>& names, const std::set<std::string>& others) {
  std::string lines;
  for (const std::string& name : names)
    if (!others.count(name)) lines += "\n  " + name;
  return lines;
}

// The words of the texts a program holds that could name a file: the runs
// of printable characters `strings` finds, in single bytes and in UTF-16
// (the wide literals), cut at blanks, quotes and path separators.
std::unordered_set<std::string> WordsOf(const std::string& path) {
  const std::string bytes = ReadFile(path);
  std::unordered_set<std::string> words;
  std::string run;
  auto end = [&] {
    if (run.size() >= 4) {
      size_t start = 0;
      for (size_t at = 0; at <= run.size(); ++at) {
        if (at < run.size() && !std::strchr("/ '\"", run[at])) continue;
        if (at > start) words.insert(run.substr(start, at - start));
        start = at + 1;
      }
    }
    run.clear();
  };
  auto add = [&](unsigned c) {
    if (c >= 0x20 && c < 0x7f) run += static_cast<char>(c);
    else end();
  };
  for (unsigned char c : bytes) add(c);
  end();
  for (size_t first : {size_t(0), size_t(1)}) {
    for (size_t i = first; i + 1 < bytes.size(); i += 2)
      add(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    end();
  }
  return words;
}

struct Outcome {
  int exitCode = -1;  // 128 and the signal's number for a run a signal ended
  std::string output;
};

// Starts `argv` with exactly the environment `env` (standard input from
// /dev/null, output and errors to one file), in a process group of its own,
// and waits for it; one still running after five minutes is killed with
// all it started: the case then fails on its exit code instead of hanging
// the suite.
Outcome RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& output) {
  Outcome run;
  const pid_t pid = ov::test::SpawnInOwnGroup(argv, env, output);
  if (pid < 0) {
    run.output = "could not start " + argv[0];
    return run;
  }
  // A watchman ends a process that never ends by itself.
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  std::thread watchman([&] {
    std::unique_lock<std::mutex> guard(lock);
    if (!ended.wait_for(guard, std::chrono::minutes(5), [&] { return done; })) kill(-pid, SIGKILL);
  });
  int status = 0;
  waitpid(pid, &status, 0);
  {
    std::lock_guard<std::mutex> guard(lock);
    done = true;
  }
  ended.notify_one();
  watchman.join();
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.output = ReadFile(output);
  return run;
}

std::string UserName() {
  const passwd* entry = getpwuid(geteuid());
  return entry ? entry->pw_name : "root";
}

class InstalledCopyTest : public ov::test::TestHome {
 protected:
  // One installation for the cases of a round, as a user makes it once.
  static void SetUpTestSuite() {
    s_root = std::make_unique<ov::test::TempFolder>();
    s_prefix = s_root->Native("opt/ovindo");
    // The install registers the installation for removal: in a home of
    // its own, never the tester's.
    const std::string home = s_root->MakeFolder("install-home");
    std::vector<std::string> env = KeptEnvironment();
    env.push_back("OVINDO_HOME=" + home);
    s_install = RunProcess({OV_CMAKE, "--install", OV_BUILD_FOLDER, "--prefix", s_prefix}, env,
                           s_root->Native("install.txt"));
  }
  static void TearDownTestSuite() { s_root.reset(); }

  void SetUp() override {
    ov::test::TestHome::SetUp();
    ASSERT_EQ(s_install.exitCode, 0) << s_install.output;
    m_runtime = m_files.MakeFolder("runtime");
    fs::permissions(m_runtime, fs::perms::owner_all, fs::perm_options::replace);
  }

  // The environment of the test without what the installed programs get
  // from each case (their home, display, runtime folder and preloads) and
  // without a staging folder, which would put the installation elsewhere.
  static std::vector<std::string> KeptEnvironment() {
    return ov::test::EnvironmentWithout({"OVINDO_HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=",
                                         "QT_QPA_PLATFORM=", "LD_PRELOAD=", "LD_LIBRARY_PATH=", "DESTDIR="});
  }
  // A desktop session's environment without a screen, for this case's home.
  std::vector<std::string> Session(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = KeptEnvironment();
    env.push_back("OVINDO_HOME=" + Home());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_RUNTIME_DIR=" + m_runtime);
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  Outcome RunInstalled(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& env) const {
    std::vector<std::string> argv{Installed(program)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProcess(argv, env, m_files.Native("output.txt"));
  }
  // Starts an installed program with its windows watched by the probe
  // (probe/WindowProbe.cpp), which closes the window titled `title` once
  // the program waits on it; the probe's report.
  std::string ShowWindowOf(const std::string& program, const std::string& title, const std::string& picture,
                           Outcome& run) const {
    const std::string report = m_files.Native("windows.txt");
    fs::remove(report);
    run = RunInstalled(program, {},
                       Session({"LD_PRELOAD=" OV_WINDOW_PROBE, "OV_WINDOW_PROBE=" + report,
                                "OV_WINDOW_PROBE_TITLE=" + title, "OV_WINDOW_PROBE_PICTURE=" + picture}));
    return ReadFile(report);
  }
  static std::string Installed(const std::string& name) { return s_prefix + "/bin/" + name; }

  static std::unique_ptr<ov::test::TempFolder> s_root;
  static std::string s_prefix;
  static Outcome s_install;
  ov::test::TempFolder m_files;
  std::string m_runtime;
};

std::unique_ptr<ov::test::TempFolder> InstalledCopyTest::s_root;
std::string InstalledCopyTest::s_prefix;
Outcome InstalledCopyTest::s_install;

// Every program and library an installed program starts or loads by name
// is installed where it looks for it, every library a program links is
// found from the prefix, and nothing installed leads back to the build.
TEST_F(InstalledCopyTest, EveryFileTheInstalledProgramsNameIsInstalled) {
  const std::vector<std::string> installed = ElfFiles(s_prefix + "/bin");
  ASSERT_FALSE(installed.empty());
  // Named by our programs, not ours to install: the mail server's own
  // client library, loaded from the server's folder.
  const std::set<std::string> others = {"esebcli2.so"};
  std::map<std::string, std::string> built;  // bare name -> path below bin
  for (const std::string& file : ElfFiles(std::string(OV_BUILD_FOLDER) + "/bin"))
    built.emplace(fs::path(file).filename().string(), file);
  std::set<std::string> missing;
  for (const std::string& file : installed) {
    SCOPED_TRACE(file);
    const std::string path = s_prefix + "/bin/" + file;
    const std::unordered_set<std::string> words = WordsOf(path);
    for (const auto& [name, where] : built)
      if (!others.count(name) && !fs::exists(s_prefix + "/bin/" + where) && words.count(name))
        missing.insert(name + " (named by " + file + ")");
    const Outcome libraries = RunProcess({"/usr/bin/ldd", path}, KeptEnvironment(), m_files.Native("ldd.txt"));
    EXPECT_EQ(libraries.output.find("not found"), std::string::npos) << libraries.output;
    EXPECT_EQ(ReadFile(path).find(OV_BUILD_FOLDER), std::string::npos) << "the build folder is named";
  }
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string list;
    for (const std::string& line : missing) list += "\n  " + line;
    return "named but not installed:" + list;
  }();
}

// The build's list of the product's files in its program folder (what a
// recovery medium made from the build takes of it: names, folders with a
// final "/", masks) names what the installation holds, and the
// installation holds nothing else but the uninstaller's list, which the
// install writes. What runs in the build runs installed: the programs, and
// the rescue system's init and recovery program (a folder's copy drops
// their execute bits, and a medium made from the installation then stops
// in a kernel panic). The libraries are loaded, not run (installed without
// execute bits, as the system's own are), and the resources are the
// sources' data, copied whole.
TEST_F(InstalledCopyTest, TheBuildsProgramListNamesWhatIsInstalledAndWhatRunsStaysAProgram) {
  const std::string built = std::string(OV_BUILD_FOLDER) + "/bin";
  std::set<std::string> listed;
  std::istringstream list(ReadFile(built + "/program_files.txt"));
  for (std::string line; std::getline(list, line);) {
    if (line.empty()) continue;
    if (line.back() == '/') {
      for (const std::string& file : FilesBelow(built + "/" + line)) listed.insert(line + file);
    } else if (line.find_first_of("*?[") != std::string::npos) {
      for (const auto& entry : fs::directory_iterator(built))
        if (entry.is_regular_file() && fnmatch(line.c_str(), entry.path().filename().c_str(), 0) == 0)
          listed.insert(entry.path().filename().string());
    } else {
      listed.insert(line);
    }
  }
  std::set<std::string> installed = FilesBelow(s_prefix + "/bin");
  EXPECT_EQ(installed.erase("uninst.dat"), 1u);
  EXPECT_EQ(Lacking(listed, installed), "") << "listed but not installed";
  EXPECT_EQ(Lacking(installed, listed), "") << "installed but not listed";

  std::set<std::string> programs;
  for (const std::string& file : installed) {
    struct stat there, here;
    if (file.rfind("resources/", 0) == 0 || fs::path(file).extension() == ".so" ||
        stat((built + "/" + file).c_str(), &here) != 0 || !(here.st_mode & S_IXUSR))
      continue;
    SCOPED_TRACE(file);
    programs.insert(file);
    ASSERT_EQ(stat((s_prefix + "/bin/" + file).c_str(), &there), 0);
    EXPECT_EQ(there.st_mode & 07777, 0755u);
  }
  for (const char* program : {"OVShell", "imgfiles/init", "imgfiles/ovrecover"})
    EXPECT_TRUE(programs.count(program)) << program;
}

// A recovery medium made with the installation's rescue system (its
// imgfiles) starts in QEMU as the boot test's medium does: the kernel runs
// the installed init, which runs the installed recovery program, whose
// unattended restore onto the blank disk ends well; no kernel panic.
TEST_F(InstalledCopyTest, ARecoveryMediumOfTheInstallationStartsItsRecoveryProgram) {
  const std::string kernel = ov::test::RecoveryKernelFolder();
  if (kernel.empty() || access(RecoveryTool("qemu-system-x86_64").c_str(), X_OK) != 0)
    OV_SKIP_UNLESS_CI() << "no kernel (scripts/recovery-kernel.sh) or no qemu-system-x86_64";
  const std::string root = m_files.MakeFolder("system");
  ov::test::MakeSampleTree(root);
  CRecoveryMediaBuild::CSettings settings;
  settings.ImagePath = RecoveryText(m_files.Native("recovery.iso"));
  settings.SystemRoot = RecoveryText(root);
  settings.TempFolder = RecoveryText(m_files.MakeFolder("temp"));
  settings.MbrFile = RecoveryText(m_files.Write("saved.mbr", std::string(510, '\0') + "\x55\xAA"));
  settings.Boot.TemplateFolder = Installed("imgfiles");
  const std::string iso = ov::test::BuildBootingMedium(
      settings, kernel, ov::test::LoadRecoveryTexts(Installed("resources/lang/english/recoverymedia.lng")));
  ASSERT_TRUE(fs::exists(iso));
  const std::string disk = m_files.Write("disk.raw", "");
  ASSERT_EQ(truncate(disk.c_str(), 64 << 20), 0);
  const std::string console = ov::test::BootRecoveryMedium(iso, disk, m_files.Native("serial.log"));
  EXPECT_EQ(console.find("Kernel panic"), std::string::npos) << console;
  EXPECT_NE(console.find("ovrecover exit code 0"), std::string::npos) << console;
}

// Each program run from the prefix answers a request for its help (or,
// for the helpers that other programs of ours start, refuses a line
// without their arguments), rather than the loader failing to start it.
TEST_F(InstalledCopyTest, EachProgramAnswersItsHelp) {
  const struct {
    const char* program;
    std::vector<std::string> arguments;
    int exitCode;
    const char* says;
  } rows[] = {
      {"ovtaskrun", {"--help"}, 2, "usage: ovtaskrun [--once <time>] <task name> <program>"},
      {"uninstall", {"--help"}, 0, "Usage: uninstall [--silent] LIST"},
      {"ovservices", {"--help"}, 64, "--start-automatic"},
      {"agentless", {"/APP"}, 1, "Usage: agentless /APP ssl_flags computer_name port idle_timeout"},
      {"storeprobe", {}, 0, "storeprobe --database = do exchange (database level) backup test"},
      {"esehost", {}, 1, ""},
      {"ovsnapshot", {}, 1, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.program);
    const Outcome run = RunInstalled(row.program, row.arguments, Session());
    EXPECT_EQ(run.exitCode, row.exitCode) << run.output;
    EXPECT_NE(run.output.find(row.says), std::string::npos) << run.output;
  }
  // The settings editors are windows: each shows its settings and closes.
  for (const char* program : {"optionsedit", "optionsedit_halvex"}) {
    SCOPED_TRACE(program);
    Outcome run;
    const std::string windows = ShowWindowOf(program, "Configure advanced settings", "", run);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(windows.find("\nreached\tConfigure advanced settings"), std::string::npos) << windows;
    EXPECT_NE(windows.find("(QueueFolder)"), std::string::npos) << windows;
    EXPECT_EQ(windows.find("closed\t"), std::string::npos) << windows;
  }
}

// OVShell started from the prefix on a desktop without a screen comes up
// to its main window with no question on the way, draws it, and ends when
// the window is closed.
TEST_F(InstalledCopyTest, OVShellComesUpToItsMainWindowHeadless) {
  Outcome run;
  const std::string picture = m_files.Native("main.png");
  const std::string windows = ShowWindowOf("OVShell", "Ovindo", picture, run);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(windows.find("reached\tOvindo\n"), std::string::npos) << windows;
  // A computer whose disc drive this user may not open is told so (and
  // which group gives the right): the one message a start may show.
  bool deniedDrive = false;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev", error))
    if (entry.path().filename().string().rfind("sr", 0) == 0 && access(entry.path().c_str(), R_OK | W_OK) != 0)
      deniedDrive = true;
  if (!deniedDrive) EXPECT_EQ(windows.find("closed\t"), std::string::npos) << windows;
  ASSERT_TRUE(fs::exists(picture));
  EXPECT_GT(fs::file_size(picture), 1000u);
}

// A set's schedule, written by the installed OVShell, runs as cron runs
// it: the line's command with cron's escapes undone, by /bin/sh, in cron's
// bare environment (no display, no runtime folder). The run makes the
// set's archive and records its success.
TEST_F(InstalledCopyTest, ASetsCrontabLineRunsAsCronRunsIt) {
  // The scheduler's check finds cron running, as on a user's computer.
  ov::test::CCronStandIn cron;
  ASSERT_NO_FATAL_FAILURE(cron.Start(m_files.MakeFolder("cron")));
  m_files.Write("docs/letter.txt", "a letter to keep");
  m_files.MakeFolder("storage");
  {
    CDirInfo set;
    set.m_strDescription = _T("Letters");
    set.m_IncludeList.Add(TRUE, m_files.Path("docs") + _T("/"), CFileTypesDatabase::AllFilesType, _T(""));
    set.m_strStoragePath = m_files.Path("storage") + _T("/");
    set.m_Trigger.m_bOn = TRUE;
    set.m_Trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_DAILY;
    set.m_Trigger.m_nHour = 21;
    set.m_Trigger.m_nMinute = 30;
    ASSERT_NE(set.Save(), 0);
  }
  // What the set-up runs to write the schedules of every set.
  const Outcome written = RunInstalled("OVShell", {"/RESTART_SCHEDULER:"}, Session());
  ASSERT_EQ(written.exitCode, 0) << written.output;
  CCronTable table;
  table.Parse(HomeFolder().Exists("crontab") ? HomeFolder().Read("crontab") : std::string());
  std::vector<CCronTable::Entry> entries;
  for (const std::string& task : table.GetTaskNames())
    for (const CCronTable::Entry& entry : table.GetEntries(task)) entries.push_back(entry);
  ASSERT_EQ(entries.size(), 1u) << table.Format();
  EXPECT_EQ(entries[0].schedule, "30 21 * * *");
  EXPECT_NE(entries[0].command.find("'" + Installed("ovtaskrun") + "'"), std::string::npos) << entries[0].command;

  const std::string cronHome = m_files.MakeFolder("cron-home");
  const Outcome ran = RunProcess({"/bin/sh", "-c", CCronTable::UnescapeCommand(entries[0].command)},
                             {"HOME=" + cronHome, "LOGNAME=" + UserName(), "SHELL=/bin/sh", "PATH=/usr/bin:/bin"},
                             m_files.Native("cron-output.txt"));
  EXPECT_EQ(ran.exitCode, 0) << ran.output;
  std::vector<std::string> archives;
  for (const auto& entry : fs::recursive_directory_iterator(m_files.Native("storage")))
    if (entry.is_regular_file() && entry.path().extension() == ".zip") archives.push_back(entry.path().string());
  EXPECT_EQ(archives.size(), 1u);
  const std::vector<CTaskRunLog::Record> records = CTaskRunLog().Read();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].exitCode, 0);
}

// The libraries our programs load while they run (not linked, so the loader
// checks them only then) load from the prefix with what they need: the web
// view's engine side, and the Exchange bridge with its core library.
TEST_F(InstalledCopyTest, TheLoadedLibrariesLoadFromThePrefix) {
  {
    void* module = dlopen(Installed(kWebEngineModuleFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry = reinterpret_cast<const WebEngineModule* (*)()>(dlsym(module, OV_WEBENGINE_ENTRY));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry(), nullptr);
    EXPECT_EQ(entry()->version, kWebEngineModuleVersion);
  }
  void* bridge = dlopen(Installed("esestub.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(bridge, nullptr) << dlerror();
  EXPECT_NE(dlsym(bridge, "HrESEBackupEnd"), nullptr);
}

}  // namespace
