/*
 * Checks how Windows folder identifiers and the program's own folders turn into paths on a system
 * that follows the XDG rules. The tests steer the code through environment variables and a
 * user-dirs file, then compare the returned paths, mostly below a temporary root. The environment
 * belongs to the whole process, so the fixture saves the variables before a test changes them and
 * puts them back afterwards.
 */
#include "platform/win32/KnownFolders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/CodePage.h"
#include "testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class KnownFoldersTest : public ::testing::Test {
 protected:
  // Saving must come before the setenv, or the temporary root would be restored as if it were the
  // original value. HOME is only saved here: a home outside the root is replaced by the root's
  // "home" folder, which is what the tests rely on.
  void SetUp() override {
    Keep("OVINDO_HOME");
    Keep("HOME");
    Keep("XDG_CONFIG_HOME");
    Keep("XDG_DATA_HOME");
    setenv("OVINDO_HOME", rootFolder_.Native().c_str(), 1);
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      // An unset variable and an empty one are different states, so the flag decides between
      // setting and unsetting.
      if (value.first)
        setenv(name.c_str(), value.second.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void Keep(const char* name) {
    // getenv points into the environment, which later setenv calls may change, so the value is
    // copied into a string.
    const char* value = getenv(name);
    saved_.push_back({name, {value != nullptr, value ? value : ""}});
  }
  // Writes the file below the root's "home" folder, where the lookup finds it while OVINDO_HOME is
  // set.
  void WriteUserDirs(const std::string& text) {
    fs::create_directories(rootFolder_.Native() + "/home/.config");
    std::ofstream(rootFolder_.Native() + "/home/.config/user-dirs.dirs") << text;
  }

  ov::test::TempFolder rootFolder_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

TEST_F(KnownFoldersTest, FoldersMapOntoTheXdgFoldersBelowOvindoHome) {
  WriteUserDirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Eigene Dateien\"\n"
      "XDG_PICTURES_DIR=\"/srv/pictures/\"\n"
      "XDG_MUSIC_DIR=\"relative/ignored\"\n");
  const std::string home = rootFolder_.Native() + "/home";
  // The expected paths show how the entries are read: $HOME is replaced by the home folder, the
  // trailing slash of "/srv/pictures/" is dropped, and the relative music entry is ignored, which
  // leaves the default "Music".
  struct Row {
    int csidl;
    std::string path;
  } rows[] = {
      {CSIDL_PROFILE, home},
      {CSIDL_DESKTOP, home + "/Desktop"},
      {CSIDL_DESKTOPDIRECTORY, home + "/Desktop"},
      {CSIDL_PERSONAL, home + "/Eigene Dateien"},
      {CSIDL_MYPICTURES, "/srv/pictures"},
      {CSIDL_MYMUSIC, home + "/Music"},
      {CSIDL_APPDATA, home + "/.local/share"},
      {CSIDL_LOCAL_APPDATA, home + "/.local/share"},
      {CSIDL_INTERNET_CACHE, home + "/.cache"},
      {CSIDL_STARTUP, home + "/.config/autostart"},
      {CSIDL_COMMON_APPDATA, rootFolder_.Native() + "/var/lib"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.csidl);
    std::string path;
    // The flag skips the existence check, since hardly any of these folders has been made.
    EXPECT_EQ(GetSpecialFolder(row.csidl | CSIDL_FLAG_DONT_VERIFY, path), S_OK);
    EXPECT_EQ(path, row.path);
  }
  // Starts with text in it to show that a failed lookup empties the result instead of leaving an
  // old path behind.
  std::string path = "stale";
  EXPECT_EQ(GetSpecialFolder(CSIDL_WINDOWS, path), E_INVALIDARG) << "no counterpart here";
  EXPECT_EQ(path, "");
}

TEST_F(KnownFoldersTest, MissingFoldersFailUnlessMade) {
  WCHAR path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(path[0], 0);
  // The last argument decides whether a missing folder is made. With FALSE the call fails; with
  // TRUE it creates "Documents", after which the plain lookup below succeeds as well.
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE));
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, TRUE));
  EXPECT_EQ(Utf16ToUtf8(path), rootFolder_.Native() + "/home/Documents");
  EXPECT_TRUE(fs::is_directory(rootFolder_.Native() + "/home/Documents"));
  char narrow[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, narrow), S_OK);
  EXPECT_EQ(std::string(narrow), rootFolder_.Native() + "/home/Documents");
}

TEST_F(KnownFoldersTest, PathsLongerThanTheBufferAreRefused) {
  // The last part alone has 300 characters, more than the 260 of MAX_PATH, so the path cannot fit
  // whatever the root is. The call must fail with an empty buffer rather than hand out a shortened
  // path.
  const std::string deep = rootFolder_.Native() + "/" + std::string(300, 'd');
  WriteUserDirs("XDG_DOCUMENTS_DIR=\"" + deep + "\"\n");
  WCHAR path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, path),
            HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(path[0], 0);
  std::string full;
  EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_DONT_VERIFY, full), S_OK) << "no limit without a buffer";
  EXPECT_EQ(full, deep);
}

TEST_F(KnownFoldersTest, OvindoFoldersFollowTheXdgVariablesWithoutOvindoHome) {
  // With the root variable gone, HOME and the XDG variables decide. The slash at the end of
  // "/cfg/" must not appear twice in the result.
  unsetenv("OVINDO_HOME");
  setenv("HOME", (rootFolder_.Native() + "/user").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (rootFolder_.Native() + "/cfg/").c_str(), 1);
  setenv("XDG_DATA_HOME", "relative", 1);  // ignored, as the XDG rules say
  EXPECT_EQ(OvindoUserConfigFolder(), rootFolder_.Native() + "/cfg/ovindo");
  EXPECT_EQ(OvindoUserDataFolder(), rootFolder_.Native() + "/user/.local/share/ovindo");
  EXPECT_EQ(OvindoMachineFolder(), "/var/lib/ovindo");
}

TEST_F(KnownFoldersTest, AHomeInsideOvindoHomeStaysTheHomeAndAnyOtherStaysOut) {
  const std::string root = rootFolder_.Native();
  // A home counts as inside only below the root and on a path boundary. "-other/anna" appended to
  // the root begins with the same characters but names a sibling folder, so it falls back to
  // "home", as do the root itself and an empty value.
  const struct {
    std::string home;
    std::string expected;
  } cases[] = {
      {root + "/anna", root + "/anna"},
      {root + "/anna/", root + "/anna"},
      {root + "/home", root + "/home"},
      {root, root + "/home"},
      {root + "-other/anna", root + "/home"},
      {"/home/someone", root + "/home"},
      {"", root + "/home"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.home);
    setenv("HOME", row.home.c_str(), 1);
    EXPECT_EQ(UserHomeFolder(), row.expected);
    std::string documents;
    EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_DONT_VERIFY, documents), S_OK);
    EXPECT_EQ(documents, row.expected + "/Documents");
  }
}

TEST_F(KnownFoldersTest, CommonDataFallsBackToTheUserWhenTheMachineFolderCannotBeMade) {
  EXPECT_EQ(OvindoCommonDataFolder(), rootFolder_.Native() + "/var/lib/ovindo");
  // Puts a regular file where the "var" folder belongs, so creating anything below it fails, even
  // for a privileged user. The second call must then answer with the user's data folder.
  fs::remove_all(rootFolder_.Native() + "/var");
  std::ofstream(rootFolder_.Native() + "/var") << "a file where the folder would go";
  EXPECT_EQ(OvindoCommonDataFolder(), rootFolder_.Native() + "/home/.local/share/ovindo");
}

}  // namespace
