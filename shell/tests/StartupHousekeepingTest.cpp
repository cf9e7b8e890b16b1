// The start-up housekeeping on a prepared old layout: old values, files and
// folders go, the old common databases are copied into the user's folder,
// the file types are registered in our registry and for the desktop, and
// the Uninstall entry is written from "uninst.dat".
#include "shell/StartupHousekeeping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/schedule/CronTable.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "gui/OEMInfo.h"
#include "gui/LangManager.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/RegistryKey.h"
#include "gui/tests/ShellTestHome.h"
#include "shell/FileTypeRegistration.h"
#include "util/CharSet.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"
#include "util/ProcessStarter.h"
#include "util/ShellFolders.h"

namespace {

namespace fs = std::filesystem;

// The length is passed on its own, so the result holds what the converted buffer holds and does
// not stop at a zero character. Paths and file contents are compared as UTF-8 bytes throughout
// these tests.
std::string Narrow(const KString& text) {
  CImmutableANSIString bytes(static_cast<const TCHAR*>(text), CP_UTF8);
  return std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetLength()));
}

// The parent folders are made first because an output stream creates a file but no folders. Binary
// mode keeps "\r\n" as given, and an existing file is replaced. A failed open is not reported
// here; it shows only when a later check reads the file.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a test that
// must tell them apart checks for existence as well.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "<missing>" means the key could not be opened. A key that is there without the value gives
// whatever GetStringValue returns for it, so the two cases stay distinct. FALSE opens without
// creating, so asking does not change the answer.
KString RegistryText(HKEY root, const TCHAR* path, const TCHAR* name) {
  CRegistryKey key;
  key.SetRoot(root);
  if (!key.OpenPath(path, FALSE, KEY_READ)) return u"<missing>";
  return key.GetStringValue(name);
}

class StartupHousekeepingTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
  }
  void TearDown() override {
    // remove_all takes a path that is already gone as nothing to do, so files the housekeeping
    // deleted, and paths listed twice, cause no error.
    for (const std::string& path : m_planted) fs::remove_all(path);
    ov::test::ShellTestHome::TearDown();
  }
  // A file or folder of the program folder, removed after the test.
  std::string Program(const char* name) {
    // This only builds and records the path; the caller creates the file. As it is recorded
    // beforehand, a test that stops at a failed ASSERT still cleans up. Asking whether a folder
    // exists through this method also puts that folder on the list.
    std::string path = Narrow(GetProgramFolderFileName(u"")) + name;
    m_planted.push_back(path);
    return path;
  }

  std::vector<std::string> m_planted;
};

// Tasks of earlier versions ("<program> - <set>") go; our own tasks, names
// that only look alike, and lines that are not ours stay.
TEST_F(StartupHousekeepingTest, OnlyTasksOfTheOldNamingGo) {
  const std::string program = Narrow(GetProgramName());
  struct Row {
    std::string task;
    bool stays;
  };
  // Only " - " straight after the program name marks an old task. " -Daily" lacks the second
  // blank, and ".Weekly - 1700000000" has the separator, but after a longer name.
  const Row rows[] = {
      {program + " - Daily", false},
      {program + " (user) start-up", true},
      {program + " -Daily", true},
      {program + ".Weekly", true},
      {program + ".Weekly - 1700000000", true},
  };
  CCronTable table;
  table.Parse("MAILTO=\"\"\n5 4 * * * /usr/bin/true # someone else's\n");
  for (const Row& row : rows) ASSERT_TRUE(table.Add({row.task, "0 21 * * *", "/bin/true", true}));
  // The table is written straight to the file the schedule API names, so RemoveObsoleteTasks finds
  // it as its starting state.
  const std::string file = CWindowsScheduleAPI().GetTable().GetFile();
  Write(file, table.Format());

  RemoveObsoleteTasks();

  CCronTable after;
  // The file is parsed again into a fresh table, since the first one still holds all five tasks
  // whatever happened on disk.
  after.Parse(Read(file));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.task);
    EXPECT_EQ(after.HasTask(row.task) != FALSE, row.stays);
  }
  EXPECT_NE(Read(file).find("5 4 * * * /usr/bin/true # someone else's\n"), std::string::npos);
}

TEST_F(StartupHousekeepingTest, LangStrValuesGoOnlyWithTheirExactPrefix) {
  // Value names ignore case in the registry; the prefix is compared as the
  // name was stored.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    CProgramRegistryKey key(root);
    // The same five names go under both roots, and one housekeeping run has to treat both alike.
    // "LangStr" is the prefix with nothing after it, and "MyLangStr" has it in the wrong place.
    for (const char16_t* name : {u"LangStrGerman", u"LangStr", u"langstrFrench", u"MyLangStr", u"Other"})
      key.SetStringValue(name, u"x");
  }
  RunStartupHousekeeping();
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    CProgramRegistryKey key(root);
    EXPECT_EQ(key.GetIntValue(u"LangStrGerman"), -1);
    EXPECT_EQ(key.GetIntValue(u"LangStr"), -1);
    EXPECT_EQ(key.GetStringValue(u"langstrFrench"), KString(u"x"));
    EXPECT_EQ(key.GetStringValue(u"MyLangStr"), KString(u"x"));
    EXPECT_EQ(key.GetStringValue(u"Other"), KString(u"x"));
  }
}

TEST_F(StartupHousekeepingTest, AnOldLayoutIsCleanedAndMoved) {
  Write(Program("vars.dat"), "old");
  Write(Program("GetRight.ovt"), "old");
  Write(Program("FTPArchives/a/b.zip"), "old");
  Write(Program("Catalogs/A/c.cat"), "old");
  // AB and a1 are the near misses for the catalog folder A: each has a second character, and both
  // must survive with their contents.
  Write(Program("Catalogs/AB/keep.cat"), "keep");
  Write(Program("Catalogs/a1/keep.cat"), "keep");
  const std::string hotKeys = Narrow(GetOldCommonPath(CBackupFileNames::GetHotKeyDB()));
  Write(hotKeys, "32805&629\r\n");
  // The first line of the list, without its line end, becomes the name of the key under Uninstall,
  // as checked below.
  Write(Narrow(GetCommonFolderFileName(u"uninst.dat")), "Ovindo 0.1\r\nsecond line\r\n");
  Write(Narrow(GetCommonFolderFileName(u"mml_vrt.dll")), "library");
  {
    // The block ends the key object's life before the removal runs. TRUE creates the path, so
    // there is an entry to remove.
    CRegistryKey ns;
    ns.SetRoot(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(ns.OpenPath(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\"
                            u"{51DD0EC1-87D2-11d3-888D-00001D1103FE}",
                            TRUE, KEY_ALL_ACCESS));
  }
  RemoveShellNamespaceEntry();
  RunStartupHousekeeping();

  EXPECT_FALSE(fs::exists(Program("vars.dat")));
  EXPECT_FALSE(fs::exists(Program("GetRight.ovt")));
  EXPECT_FALSE(fs::exists(Program("FTPArchives")));
  EXPECT_FALSE(fs::exists(Program("Catalogs/A")));
  EXPECT_TRUE(fs::exists(Program("Catalogs/AB/keep.cat")));
  EXPECT_TRUE(fs::exists(Program("Catalogs/a1/keep.cat")));
  // Write made the Catalogs folder and its subfolders, but only single paths below it are on the
  // list so far. Without this line, empty folders would stay in the program folder and reach later
  // tests.
  m_planted.push_back(Narrow(GetProgramFolderFileName(u"Catalogs")));

  EXPECT_EQ(Read(Narrow(CBackupFileNames::GetHotKeyDB())), "32805&629\r\n");
  EXPECT_TRUE(fs::exists(hotKeys)) << "the common copy stays";
  EXPECT_TRUE(IsFileExist(CBackupFileNames::GetFileTypesDB())) << "the default file types are made";

  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ovindo 0.1",
                         u"DisplayVersion"),
            m_lang.GetVersionText());
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\NTMS\\OMID\\Tape\\Vorlish", u"Path"),
            GetCommonFolderFileName(u"mml_vrt.dll"));
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE,
                         u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MyComputer\\NameSpace\\"
                         u"{51DD0EC1-87D2-11d3-888D-00001D1103FE}",
                         u""),
            KString(u"<missing>"));
}

TEST_F(StartupHousekeepingTest, AHotKeyDatabaseInTheUserFolderIsNotReplaced) {
  Write(Narrow(CBackupFileNames::GetHotKeyDB()), "mine\r\n");
  Write(Narrow(GetOldCommonPath(CBackupFileNames::GetHotKeyDB())), "old\r\n");
  EXPECT_EQ(MoveToUserFolder(CBackupFileNames::GetHotKeyDB(), FALSE), -1);
  EXPECT_EQ(Read(Narrow(CBackupFileNames::GetHotKeyDB())), "mine\r\n");
  // The user's own file has to go first, because while it exists the move is refused with -1. With
  // it gone, the same move gives 1, and TRUE also deletes the common copy.
  fs::remove(Narrow(CBackupFileNames::GetHotKeyDB()));
  EXPECT_EQ(MoveToUserFolder(CBackupFileNames::GetHotKeyDB(), TRUE), 1);
  EXPECT_EQ(Read(Narrow(CBackupFileNames::GetHotKeyDB())), "old\r\n");
  EXPECT_FALSE(fs::exists(Narrow(GetOldCommonPath(CBackupFileNames::GetHotKeyDB())))) << "deleted as asked";
  EXPECT_EQ(MoveToUserFolder(ov::test::FromUtf8(Home("elsewhere/hotkeys.dat")), FALSE), -1);
  EXPECT_FALSE(fs::exists(Home("elsewhere")));
}

TEST_F(StartupHousekeepingTest, WithoutUninstallListNoUninstallEntry) {
  RunStartupHousekeeping();
  CRegistryKey key;
  key.SetRoot(HKEY_LOCAL_MACHINE);
  // The test creates the Uninstall key itself if need be, so that EnumKey has an open key to look
  // in; 0 at index 0 then means it has no subkey at all.
  ASSERT_TRUE(key.OpenPath(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", TRUE, KEY_READ));
  KString name;
  EXPECT_EQ(key.EnumKey(0, name), 0);
}

TEST_F(StartupHousekeepingTest, FileTypesOpenWithTheProgram) {
  RunStartupHousekeeping();
  const KString program = GetCurrentModuleFileName();
  struct Row {
    const char16_t* extension;
    const char16_t* type;
  } rows[] = {{u".ovt", u"OVT File"}, {u".rep", u"REP File"}, {u".lng", u"LNG File"},
              {u".lpi", u"LPI File"}, {u".bts", u"BTS File"}, {u".bslink", u"BackupSetLink"}};
  // A package file that was not written reads as empty, and each pattern search below then fails.
  const std::string package = Read(Narrow(GetPathOfSpecialFolder(nullptr, CSIDL_LOCAL_APPDATA)) + "mime/packages/ovindo.xml");
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.extension));
    EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, row.extension, u""), KString(row.type));
    EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, KString(row.type) + u"\\shell\\open\\command", u""), program);
    EXPECT_NE(package.find("*" + ov::test::ToUtf8(row.extension)), std::string::npos);
  }
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, u".bslink\\ShellNew", u"Command"),
            KString(u"\"") + program + u"\" /SHORTCUT:%1");

  // The desktop's entries pass its validator, and the new-file entry runs
  // the program with the switch and the file as arguments of their own.
  const std::string applications = Narrow(GetPathOfSpecialFolder(nullptr, CSIDL_PROGRAMS));
  const std::string entry = Read(applications + "ovindo-bslink.desktop");
  // The desktop entry standard does not allow a field code such as %f inside a quoted argument, so
  // the switch is quoted and %f stands outside.
  EXPECT_NE(entry.find("Exec=\"" + Narrow(program) + "\" \"/SHORTCUT:\" %f"), std::string::npos) << entry;
  if (IsFileExist(u"/usr/bin/desktop-file-validate")) {
    for (const char* name : {"ovindo.desktop", "ovindo-bslink.desktop"}) {
      SCOPED_TRACE(name);
      KStringArray output, errors;
      KString command = KString(u"/usr/bin/desktop-file-validate ") + ov::test::FromUtf8("\"" + applications + name + "\"");
      EXPECT_TRUE(CProcessStarter::ExecuteWithOutput(command, output, errors, 1, 0, 1));
      // Each line the validator prints counts as a failure, even when the run itself succeeded, so
      // warnings are caught too.
      for (int i = 0; i < output.GetSize(); ++i) ADD_FAILURE() << ov::test::ToUtf8(output[i]);
    }
  }
}

// Every start registers the file types and removes the namespace entry
// again. A value that already holds its text is not written (each write is
// a transaction whose log the program syncs as it ends), a value someone
// changed is put right, and a missing entry is not made to be deleted.
TEST_F(StartupHousekeepingTest, AnotherStartWritesOnlyWhatChanged) {
  // Gives the key's last write time as one number, or 0 when the key cannot be opened or queried.
  auto written = [](const TCHAR* path) {
    CRegistryKey key;
    key.SetRoot(HKEY_CLASSES_ROOT);
    FILETIME time{};
    if (!key.OpenPath(path, FALSE, KEY_READ) ||
        RegQueryInfoKey(key.GetHandle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, &time) != ERROR_SUCCESS)
      return uint64_t{0};
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  };
  RunStartupHousekeeping();
  RemoveShellNamespaceEntry();
  const TCHAR* const kept[] = {u".ovt", u"OVT File", u"OVT File\\shell\\open\\command", u".bslink",
                               u".bslink\\ShellNew"};
  std::vector<uint64_t> before;
  for (const TCHAR* path : kept) before.push_back(written(path));
  {
    CRegistryKey key;
    key.SetRoot(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(key.OpenPath(u".rep", FALSE, KEY_ALL_ACCESS));
    ASSERT_TRUE(key.SetStringValue(u"", u"Another program's type"));
  }
  // Taken after the foreign text is stored, so a later difference can only come from the second
  // start and not from this test's own write.
  const uint64_t changed = written(u".rep");

  RunStartupHousekeeping();
  RemoveShellNamespaceEntry();
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(ov::test::ToUtf8(kept[i]));
    // Without this check, a key missing both times would compare 0 with 0 and pass as unchanged.
    EXPECT_NE(before[i], 0u);
    EXPECT_EQ(written(kept[i]), before[i]);
  }
  EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, u".rep", u""), KString(u"REP File"));
  EXPECT_NE(written(u".rep"), changed);
  // Even the parent key must be absent: opening the namespace path with creation on would have
  // left it behind.
  EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer", u""),
            KString(u"<missing>"));
}

// Two layers apply in turn. Quoting puts a backslash before a quote, backtick, dollar or
// backslash; the entry file's string escaping then doubles every backslash. So $ becomes \$ and
// then \\$, and one backslash becomes two and then four. The C++ literals below double them once
// more.
TEST_F(StartupHousekeepingTest, ExecArgumentsAreQuotedForTheDesktop) {
  struct Row {
    const char16_t* argument;
    const char16_t* quoted;
  } rows[] = {
      {u"/opt/ovindo/OVShell", u"\"/opt/ovindo/OVShell\""},
      {u"/a b/$HOME`x`", u"\"/a b/\\\\$HOME\\\\`x\\\\`\""},
      {u"say \"hi\"", u"\"say \\\\\"hi\\\\\"\""},
      {u"back\\slash", u"\"back\\\\\\\\slash\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.argument));
    EXPECT_EQ(CFileTypeRegistration::QuoteExecArgument(row.argument), KString(row.quoted));
  }
}

}  // namespace
