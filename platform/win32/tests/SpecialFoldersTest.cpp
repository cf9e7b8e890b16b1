/*
 * Checks how Windows folder numbers turn into Linux folders, through GetSpecialFolder, the SHGet
 * calls and the Ovindo folder functions. The fixture makes a fresh folder, saves four environment
 * variables and points OVINDO_HOME at the new folder. Tests then write a user-dirs.dirs file or
 * change a variable, and compare the paths they get. TearDown puts the variables back and removes
 * the folder.
 */
#include "platform/win32/SpecialFolders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/CodePage.h"

namespace {

namespace fs = std::filesystem;

class SpecialFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and is
    // copied into root_ afterwards.
    char pattern[] = "/tmp/ovfoldXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    Keep("OVINDO_HOME");
    Keep("HOME");
    Keep("XDG_CONFIG_HOME");
    Keep("XDG_DATA_HOME");
    setenv("OVINDO_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value.first)
        setenv(name.c_str(), value.second.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    fs::remove_all(root_);
  }
  // Must run before the variable is changed. The flag tells an unset variable from an empty one,
  // so TearDown can unset it again.
  void Keep(const char* name) {
    const char* value = getenv(name);
    saved_.push_back({name, {value != nullptr, value ? value : ""}});
  }
  void WriteUserDirs(const std::string& text) {
    fs::create_directories(root_ + "/home/.config");
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a lookup reads it.
    std::ofstream(root_ + "/home/.config/user-dirs.dirs") << text;
  }

  std::string root_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

TEST_F(SpecialFoldersTest, FoldersMapOntoTheXdgFoldersBelowOvindoHome) {
  WriteUserDirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Eigene Dateien\"\n"
      "XDG_PICTURES_DIR=\"/srv/pictures/\"\n"
      "XDG_MUSIC_DIR=\"relative/ignored\"\n");
  const std::string home = root_ + "/home";
  // The Documents entry has $HOME replaced, the Pictures entry loses its last slash, and the
  // relative Music entry is ignored in favour of the default. Desktop has no entry and gets its
  // default too.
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
      {CSIDL_COMMON_APPDATA, root_ + "/var/lib"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.csidl);
    std::string path;
    // Most of these folders do not exist, so without the flag the lookup would fail instead of
    // giving the path.
    EXPECT_EQ(GetSpecialFolder(row.csidl | CSIDL_FLAG_DONT_VERIFY, path), S_OK);
    EXPECT_EQ(path, row.path);
  }
  // Starts with text in it to show that a failed lookup empties the result.
  std::string path = "stale";
  EXPECT_EQ(GetSpecialFolder(CSIDL_WINDOWS, path), E_INVALIDARG) << "no counterpart here";
  EXPECT_EQ(path, "");
}

TEST_F(SpecialFoldersTest, MissingFoldersFailUnlessMade) {
  WCHAR path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(path[0], 0);
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE));
  // TRUE makes the missing folder, which is why the narrow call further down finds it without
  // asking for it to be made.
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, TRUE));
  EXPECT_EQ(Utf16ToUtf8(path), root_ + "/home/Documents");
  EXPECT_TRUE(fs::is_directory(root_ + "/home/Documents"));
  char narrow[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, narrow), S_OK);
  EXPECT_EQ(std::string(narrow), root_ + "/home/Documents");
}

TEST_F(SpecialFoldersTest, PathsLongerThanTheBufferAreRefused) {
  // The last part alone has 300 characters, more than the 260 of MAX_PATH.
  const std::string deep = root_ + "/" + std::string(300, 'd');
  WriteUserDirs("XDG_DOCUMENTS_DIR=\"" + deep + "\"\n");
  WCHAR path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, path),
            HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(path[0], 0);
  std::string full;
  EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_DONT_VERIFY, full), S_OK) << "no limit without a buffer";
  EXPECT_EQ(full, deep);
}

TEST_F(SpecialFoldersTest, OvindoFoldersFollowTheXdgVariablesWithoutOvindoHome) {
  unsetenv("OVINDO_HOME");
  setenv("HOME", (root_ + "/user").c_str(), 1);
  // The slash at the end must not be doubled: the expected path is cfg/ovindo with one slash.
  setenv("XDG_CONFIG_HOME", (root_ + "/cfg/").c_str(), 1);
  setenv("XDG_DATA_HOME", "relative", 1);  // ignored, as the XDG rules say
  EXPECT_EQ(OvindoUserConfigFolder(), root_ + "/cfg/ovindo");
  EXPECT_EQ(OvindoUserDataFolder(), root_ + "/user/.local/share/ovindo");
  EXPECT_EQ(OvindoMachineFolder(), "/var/lib/ovindo");
}

TEST_F(SpecialFoldersTest, CommonDataFallsBackToTheUserWhenTheMachineFolderCannotBeMade) {
  EXPECT_EQ(OvindoCommonDataFolder(), root_ + "/var/lib/ovindo");
  fs::remove_all(root_ + "/var");
  // A plain file named var makes it impossible to create var/lib below it, even for root, whom
  // mere permissions would not stop.
  std::ofstream(root_ + "/var") << "a file where the folder would go";
  EXPECT_EQ(OvindoCommonDataFolder(), root_ + "/home/.local/share/ovindo");
}

}  // namespace
