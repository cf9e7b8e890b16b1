// The uninstaller removing installations: prepared ones from their lists
// (files, folders in any order, commands, its own file, hostile entries) and
// a real one made by the build's install step into a temporary prefix.

#include "tools/uninstall/Uninstaller.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"
#include "testing/TestHome.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// One box the uninstaller showed.
struct Box {
  std::string text;
  std::string caption;
  UINT type;
};

bool UninstallKeyExists(const std::string& name) {
  HKEY key = nullptr;
  const std::u16string path = std::u16string(kUninstallKey) + u"\\" + Utf8ToUtf16(name);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::u16string UninstallValue(const std::string& name, const char16_t* value) {
  HKEY key = nullptr;
  const std::u16string path = std::u16string(kUninstallKey) + u"\\" + Utf8ToUtf16(name);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char16_t data[2048] = {};
  DWORD size = sizeof data - sizeof(char16_t);
  DWORD type = 0;
  RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return data;
}

void AddUninstallKey(const std::string& name) {
  HKEY key = nullptr;
  const std::u16string path = std::u16string(kUninstallKey) + u"\\" + Utf8ToUtf16(name);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string display = Utf8ToUtf16(name);
  RegSetValueExW(key, u"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(display.c_str()),
                 static_cast<DWORD>((display.size() + 1) * 2));
  RegCloseKey(key);
}

// Runs a program with its arguments (no shell) and gives its exit code.
int RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a shell command; its exit status, with what it printed (both
// streams) in `output`.
int RunShell(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class UninstallerTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string& caption, UINT type) {
      m_boxes.push_back({Utf16ToUtf8(text), Utf16ToUtf8(caption), type});
      return (type & MB_TYPEMASK) == MB_YESNO ? m_answer : IDOK;
    });
    m_install = m_root.MakeFolder("opt/ovindo");
    m_root.MakeFolder("opt/ovindo/bin");
    m_program = m_root.Write("opt/ovindo/bin/uninstall", "the uninstaller");
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    ov::test::TestHome::TearDown();
  }

  // Writes the list beside the uninstaller, trusted unless said otherwise.
  void WriteList(const std::string& text, mode_t mode = 0644) {
    const std::string path = m_root.Write("opt/ovindo/bin/uninst.dat", text);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  int Run(bool silent = false) {
    CUninstallRequest request;
    request.m_strProgram = m_program;
    request.m_strCommandLine = "uninst.dat";
    request.m_bSilent = silent;
    request.m_runPause = request.m_retryPause = std::chrono::milliseconds(0);
    request.m_runBound = std::chrono::seconds(20);
    return RunUninstall(request);
  }
  bool Exists(const std::string& name) const { return m_root.Exists(name); }
  std::string AllBoxes() const {
    std::string all;
    for (const Box& box : m_boxes) all += box.text + "\n";
    return all;
  }

  ov::test::TempFolder m_root;
  std::string m_install;
  std::string m_program;
  std::vector<Box> m_boxes;
  int m_answer = IDYES;
};

TEST_F(UninstallerTest, APreparedInstallationIsRemovedFromItsList) {
  for (const char* name : {"opt/ovindo/bin/OVShell", "opt/ovindo/bin/resources/main.res", "opt/ovindo/doc/a/b.txt",
                           "opt/ovindo/doc/readme.txt", "opt/ovindo/Mixed Case.txt"})
    m_root.Write(name, "x");
  m_root.MakeFolder("opt/ovindo/empty/inner");
  // Made by the user in a listed folder: it and its folder stay.
  m_root.Write("opt/ovindo/doc/notes-of-the-user.txt", "mine");
  const std::string ran = m_root.Native("ran-cleanup");
  AddUninstallKey("Ovindo");
  WriteList("Ovindo\n"
            "RUN /usr/bin/touch " + ran + "\n" +
            // folders listed before what they hold
            m_install + "/doc\n" +
            m_install + "/empty\n" +
            m_install + "/empty/inner\n" +
            m_install + "/bin/resources\n" +
            m_install + "/bin/OVShell\r\n" +
            "\n"
            "resources/main.res\n" +  // relative to the uninstaller's folder
            m_install + "/doc/a/b.txt\n" +
            m_install + "/doc/readme.txt\n" +
            m_install + "/doc/a\n" +
            m_install + "/Mixed Case.txt\n" +
            m_install + "/not/there\n" +
            m_program + "\n" +
            m_install + "/bin/uninst.dat\n" +
            m_install + "/bin\n");
  EXPECT_EQ(Run(), kUninstallDone);
  ASSERT_GE(m_boxes.size(), 2u);
  EXPECT_EQ(m_boxes.front().text, "Continue with uninstall Ovindo ?");
  EXPECT_EQ(m_boxes.front().caption, "Ovindo");
  EXPECT_EQ(m_boxes.back().text, "Ovindo was removed from your system!");
  EXPECT_EQ(m_boxes.size(), 2u) << AllBoxes();
  EXPECT_TRUE(Exists("ran-cleanup")) << "the command ran";
  struct Row {
    const char* path;
    bool stays;
  } rows[] = {
      {"opt/ovindo/bin/OVShell", false},
      {"opt/ovindo/bin/resources", false},
      {"opt/ovindo/bin/uninst.dat", false},
      {"opt/ovindo/bin/uninstall", false},
      {"opt/ovindo/bin", false},
      {"opt/ovindo/doc/a", false},
      {"opt/ovindo/doc/readme.txt", false},
      {"opt/ovindo/Mixed Case.txt", false},
      {"opt/ovindo/empty/inner", false},
      // listed before its sub-folder: not retried once that one is gone
      {"opt/ovindo/empty", true},
      {"opt/ovindo/doc/notes-of-the-user.txt", true},
      {"opt/ovindo/doc", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(Exists(row.path), row.stays);
  }
  EXPECT_FALSE(UninstallKeyExists("Ovindo"));
}

TEST_F(UninstallerTest, OnlyTheNameRemovesTheEntryListAndProgram) {
  AddUninstallKey("Ovindo");
  WriteList("Ovindo\n");
  EXPECT_EQ(Run(), kUninstallDone);
  EXPECT_FALSE(UninstallKeyExists("Ovindo"));
  EXPECT_FALSE(Exists("opt/ovindo/bin/uninst.dat"));
  EXPECT_FALSE(Exists("opt/ovindo/bin/uninstall"));
  EXPECT_EQ(m_boxes.size(), 2u) << AllBoxes();
}

TEST_F(UninstallerTest, DecliningChangesNothing) {
  m_root.Write("opt/ovindo/bin/OVShell", "x");
  AddUninstallKey("Ovindo");
  WriteList("Ovindo\n" + m_install + "/bin/OVShell\n");
  m_answer = IDNO;
  EXPECT_EQ(Run(), kUninstallDone);
  EXPECT_EQ(m_boxes.size(), 1u);
  EXPECT_TRUE(Exists("opt/ovindo/bin/OVShell"));
  EXPECT_TRUE(Exists("opt/ovindo/bin/uninst.dat"));
  EXPECT_TRUE(UninstallKeyExists("Ovindo"));
}

TEST_F(UninstallerTest, SilentRunsAskNothingAndRunNoCommand) {
  m_root.Write("opt/ovindo/bin/OVShell", "x");
  const std::string ran = m_root.Native("ran-cleanup");
  AddUninstallKey("Ovindo");
  WriteList("Ovindo\nRUN /usr/bin/touch " + ran + "\n" + m_install + "/bin/OVShell\n" + m_install + "/bin\n");
  EXPECT_EQ(Run(/*silent=*/true), kUninstallDone);
  EXPECT_TRUE(m_boxes.empty()) << AllBoxes();
  EXPECT_FALSE(Exists("ran-cleanup"));
  EXPECT_FALSE(Exists("opt/ovindo/bin"));
  EXPECT_FALSE(UninstallKeyExists("Ovindo"));
}

TEST_F(UninstallerTest, AListThatCannotBeUsedRemovesNothing) {
  m_root.Write("opt/ovindo/bin/OVShell", "x");
  struct Row {
    const char* name;
    bool writeList;
    mode_t mode;
    const char* commandLine;
    int exitCode;
    const char* message;  // the start of the one box shown
  } rows[] = {
      {"no list", false, 0644, "uninst.dat", kUninstallNoList, "Can't open "},
      {"empty command line", true, 0644, "", kUninstallNoList, "Can't open "},
      {"others may write it", true, 0666, "uninst.dat", kUninstallUntrusted, "The list "},
      {"its group may write it", true, 0664, "uninst.dat", kUninstallUntrusted, "The list "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_boxes.clear();
    ::unlink(m_root.Native("opt/ovindo/bin/uninst.dat").c_str());
    if (row.writeList) WriteList("Ovindo\n" + m_install + "/bin/OVShell\n", row.mode);
    CUninstallRequest request;
    request.m_strProgram = m_program;
    request.m_strCommandLine = row.commandLine;
    EXPECT_EQ(RunUninstall(request), row.exitCode);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text.rfind(row.message, 0), 0u) << m_boxes[0].text;
    EXPECT_EQ(m_boxes[0].caption, "Error");
    EXPECT_TRUE(Exists("opt/ovindo/bin/OVShell"));
    EXPECT_TRUE(Exists("opt/ovindo/bin/uninstall"));
  }
  // Without a command line the list's name is empty, as it was asked for.
  m_boxes.clear();
  CUninstallRequest request;
  request.m_strProgram = m_program;
  RunUninstall(request);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].text, "Can't open ");
}

TEST_F(UninstallerTest, HostileEntriesAreRefusedAndReported) {
  // Outside the installation: nothing here may go.
  const std::string outside = m_root.MakeFolder("outside");
  m_root.Write("outside/precious.txt", "p");
  m_root.MakeFolder("outside/sub");
  fs::create_directory_symlink(outside, m_root.Native("opt/ovindo/link-out"));
  m_root.Write("opt/ovindo/bin/OVShell", "x");
  // A long entry whose first 259 characters name another file: the entry's
  // own file goes, the other stays.
  const std::string longName = m_install + "/" + std::string(150, 'd') + "/" + std::string(150, 'f');
  const std::string prefixName = longName.substr(0, 259);
  ASSERT_GT(prefixName.size(), m_install.size() + 152);
  m_root.Write(longName.substr(m_root.Native().size() + 1), "listed");
  m_root.Write(prefixName.substr(m_root.Native().size() + 1), "a different file");
  // A home folder below a folder that is not the root.
  const std::string home = m_root.MakeFolder("home/ann");
  const char* savedHome = std::getenv("HOME");
  const std::string oldHome = savedHome ? savedHome : "";
  setenv("HOME", home.c_str(), 1);
  AddUninstallKey("Ovindo");
  WriteList("Ovindo\n/\n/usr\n/tmp\n" + home + "\n" + m_install + "/../../outside/precious.txt\n" + m_install +
            "/link-out/precious.txt\n" + m_install + "/link-out/sub\n" + longName + "\n" + m_install +
            "/bin/OVShell\n");
  EXPECT_EQ(Run(), kUninstallIncomplete);
  if (savedHome)
    setenv("HOME", oldHome.c_str(), 1);
  else
    unsetenv("HOME");
  const std::string boxes = AllBoxes();
  for (const std::string& refused :
       {std::string("/ (it is the root folder)"), std::string("/usr (it is a top-level folder)"),
        home + " (it is a home folder)", m_install + "/../../outside/precious.txt (it climbs out through \"..\")",
        m_install + "/link-out/precious.txt (it is reached through a symbolic link)",
        m_install + "/link-out/sub (it is reached through a symbolic link)"}) {
    SCOPED_TRACE(refused);
    EXPECT_NE(boxes.find(refused), std::string::npos) << boxes;
  }
  EXPECT_TRUE(Exists("outside/precious.txt"));
  EXPECT_TRUE(Exists("outside/sub"));
  EXPECT_TRUE(fs::exists(prefixName)) << "a long entry is never cut into another file's name";
  EXPECT_FALSE(fs::exists(longName));
  EXPECT_TRUE(Exists("home/ann"));
  EXPECT_FALSE(Exists("opt/ovindo/bin/OVShell")) << "what may go, goes";
  // So that the removal can be run again: the list, the program and the
  // entry stay, and the failure is said.
  EXPECT_TRUE(Exists("opt/ovindo/bin/uninst.dat"));
  EXPECT_TRUE(Exists("opt/ovindo/bin/uninstall"));
  EXPECT_TRUE(UninstallKeyExists("Ovindo"));
  EXPECT_NE(boxes.find("was not removed completely"), std::string::npos) << boxes;
}

TEST_F(UninstallerTest, ACommandThatRunsOnIsLeftAfterItsBound) {
  m_root.Write("opt/ovindo/bin/OVShell", "x");
  // The command outlives its bound; it lets go of the test's output at once,
  // so that whoever reads that output is not held until it ends.
  m_root.Write("slow.sh", "#!/bin/sh\nexec sleep 20 </dev/null >/dev/null 2>&1\n");
  ASSERT_EQ(chmod(m_root.Native("slow.sh").c_str(), 0755), 0);
  WriteList("Ovindo\nRUN " + m_root.Native("slow.sh") + "\n" + m_install + "/bin/OVShell\n");
  CUninstallRequest request;
  request.m_strProgram = m_program;
  request.m_strCommandLine = "uninst.dat";
  request.m_runPause = request.m_retryPause = std::chrono::milliseconds(0);
  request.m_runBound = std::chrono::milliseconds(50);
  EXPECT_EQ(RunUninstall(request), kUninstallDone);
  EXPECT_FALSE(Exists("opt/ovindo/bin/OVShell"));
}

TEST_F(UninstallerTest, RegisteringWritesTheUninstallEntry) {
  WriteList("Ovindo\n" + m_install + "/bin/OVShell\n");
  EXPECT_EQ(UninstallMain(m_program, {"--register", "7.0.0"}), kUninstallDone);
  EXPECT_EQ(UninstallValue("Ovindo", u"DisplayName"), u"Ovindo");
  EXPECT_EQ(UninstallValue("Ovindo", u"DisplayVersion"), u"7.0.0");
  EXPECT_EQ(UninstallValue("Ovindo", u"InstallLocation"), Utf8ToUtf16(m_install + "/bin"));
  EXPECT_EQ(UninstallValue("Ovindo", u"UninstallString"),
            Utf8ToUtf16("\"" + m_program + "\" \"" + m_install + "/bin/uninst.dat\""));
  EXPECT_EQ(UninstallMain(m_program, {"--register"}), kUninstallUsage);
}

#ifdef OV_BUILD_FOLDER
// The build's install step into a temporary prefix, then the installed
// uninstaller: everything the install made goes, the user's file and the
// folders around the prefix stay.
TEST_F(UninstallerTest, ARealInstallationIsRemovedCompletely) {
  const std::string prefix = m_root.Native("real/ovindo");
  m_root.Write("real/neighbour.txt", "n");
  ASSERT_EQ(RunProgram({"cmake", "--install", OV_BUILD_FOLDER, "--prefix", prefix}), 0);
  const std::string list = prefix + "/bin/uninst.dat";
  struct stat st {};
  ASSERT_EQ(stat(list.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  for (const char* name : {"bin/uninstall", "bin/optionsedit", "bin/optionsedit_halvex",
                           "bin/resources", "bin/ENGLISH.lng"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::exists(prefix + "/" + name));
  }
  EXPECT_EQ(UninstallValue("Ovindo", u"DisplayName"), u"Ovindo");
  EXPECT_EQ(UninstallValue("Ovindo", u"InstallLocation"), Utf8ToUtf16(prefix + "/bin"));
  // The unit that starts the automatic services with the system, under the
  // prefix: it runs the installed program, and systemd takes it.
  const std::string unit = prefix + "/lib/systemd/system/ovindo-services.service";
  const std::string unitText = ReadText(unit);
  EXPECT_NE(unitText.find("ExecStart=\"" + prefix + "/bin/ovservices\" --start-automatic\n"), std::string::npos) << unitText;
  if (access("/usr/bin/systemd-analyze", X_OK) == 0)
    EXPECT_EQ(RunProgram({"/usr/bin/systemd-analyze", "verify", "--man=no", unit}), 0);
  m_root.Write("real/ovindo/my-own-notes.txt", "kept");

  EXPECT_EQ(RunProgram({prefix + "/bin/uninstall", "--silent", "uninst.dat"}), kUninstallDone);
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(m_root.Native("real")))
    left.push_back(entry.path().string().substr(m_root.Native("real").size() + 1));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"neighbour.txt", "ovindo", "ovindo/my-own-notes.txt"}));
  EXPECT_FALSE(UninstallKeyExists("Ovindo"));
  EXPECT_FALSE(fs::exists(unit));
}

// Staged in a folder (DESTDIR), as a package build installs: the install
// says what it does without a warning, puts the systemd unit under its
// prefix, or into the system's unit folder when the prefix is the system's
// own (the unit's comment says how each is turned on: by name, or by path),
// and writes nothing outside the staging folder (the test's home,
// OVINDO_HOME, included).
TEST_F(UninstallerTest, AStagedInstallWarnsOfNothingAndPutsTheUnitInItsPlace) {
  const struct {
    const char* stageName;
    const char* prefix;
    std::string units;   // where the unit lies once installed
    const char* enable;  // how its comment says to turn it on
  } rows[] = {
      {"stage-opt", "/opt/ovindo", "/opt/ovindo/lib/systemd/system",
       "systemctl enable --now /opt/ovindo/lib/systemd/system/ovindo-services.service\n"},
      {"stage-usr", "/usr", OV_SYSTEM_UNIT_FOLDER, "systemctl enable --now ovindo-services.service\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.prefix);
    const std::string stage = m_root.MakeFolder(row.stageName);
    std::string output;
    ASSERT_EQ(RunShell("DESTDIR='" + stage + "' cmake --install '" OV_BUILD_FOLDER "' --prefix " + row.prefix, output), 0)
        << output;
    EXPECT_EQ(output.find("CMake Warning"), std::string::npos) << output;
    EXPECT_EQ(output.find("CMake Deprecation Warning"), std::string::npos) << output;
    EXPECT_NE(output.find("Installing: " + stage + row.units + "/ovindo-services.service"), std::string::npos) << output;
    const std::string unitText = ReadText(stage + row.units + "/ovindo-services.service");
    EXPECT_NE(unitText.find(std::string("ExecStart=\"") + row.prefix + "/bin/ovservices\""), std::string::npos) << unitText;
    EXPECT_NE(unitText.find(std::string("# starts. Turn it on with: ") + row.enable), std::string::npos) << unitText;
    // The list names the unit where it finally lies, for the uninstaller.
    const std::string list = ReadText(stage + row.prefix + "/bin/uninst.dat");
    EXPECT_NE(list.find("\n" + row.units + "/ovindo-services.service\n"), std::string::npos) << list;
    EXPECT_FALSE(fs::exists(stage + "/etc")) << "nothing in the administrator's unit folder";
    EXPECT_FALSE(fs::exists(Home() + "/etc"));
  }
}

// The install builds what is missing but calls no package installer: on a
// machine that builds, nothing is missing, and the installer would reach
// the registries and write the system's PAM files.
TEST_F(UninstallerTest, MakeInstallInstallsNoPackages) {
  std::string output;
  ASSERT_EQ(RunShell("make -n -C '" OV_SOURCE_FOLDER "' install PREFIX=/opt/ovindo", output), 0) << output;
  EXPECT_NE(output.find("cmake --install"), std::string::npos) << output;
  EXPECT_EQ(output.find("install-deps"), std::string::npos) << output;
}
#endif

}  // namespace
