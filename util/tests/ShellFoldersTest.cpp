/*
 * Checks where the path of a special folder comes from: an existing folder first, then a registry
 * value, then for some folders a place below the profile. Each test puts folders or values into
 * the home provided by its base fixture before it asks. A path that is found ends with one
 * separator, and an empty string means that no source had an answer.
 */
#include "util/ShellFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/TestHome.h"
#include "util/RegUtil.h"

namespace {

namespace fs = std::filesystem;

class SpecialFolderPathTest : public ov::test::TestHome {
 protected:
  // The home path is UTF-8 bytes, so the code page is named instead of relying on the default.
  KString Text(const std::string& utf8) { return KString::GetStringFromANSI(utf8.c_str(), CP_UTF8); }
  void SetFolderValue(HKEY root, const TCHAR* path, const TCHAR* name, const TCHAR* value) {
    HKEY key = nullptr;
    // Mode 1 creates the key if it is missing, so a test can set a value without preparing the
    // path to it.
    ASSERT_TRUE(ruOpenKey(root, path, &key, 1, KEY_ALL_ACCESS));
    ASSERT_TRUE(ruSetValue(key, name, value));
    RegCloseKey(key);
  }
  static constexpr const TCHAR* kShellFolders = _T("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
};

TEST_F(SpecialFolderPathTest, ExistingFoldersEndWithASeparator) {
  fs::create_directories(Home() + "/home/Documents");
  EXPECT_TRUE(GetPathOfSpecialFolder(nullptr, CSIDL_PERSONAL) == Text(Home() + "/home/Documents/"));
  EXPECT_TRUE(GetPathOfSpecialFolder(nullptr, CSIDL_PROFILE) == Text(Home() + "/home/"));
  EXPECT_TRUE(GetDisplayTitleOfSpecialFolder(nullptr, CSIDL_PERSONAL) == _T("Documents"));
  // Not every folder has a title; the answer is then an empty string.
  EXPECT_TRUE(GetDisplayTitleOfSpecialFolder(nullptr, CSIDL_WINDOWS).IsEmpty());
}

TEST_F(SpecialFolderPathTest, MissingFoldersFallBackToTheRegistryThenTheProfile) {
  EXPECT_TRUE(GetPathOfSpecialFolder(nullptr, CSIDL_PERSONAL).IsEmpty()) << "no folder, no value, not a profile folder";
  EXPECT_TRUE(GetPathOfSpecialFolder(nullptr, CSIDL_APPDATA) == Text(Home() + "/home/.local/share/"))
      << "the profile's data folder, made or not";

  // The test makes no /data/docs: a registry value is used as it stands, with the separator added.
  SetFolderValue(HKEY_CURRENT_USER, kShellFolders, _T("Personal"), _T("/data/docs"));
  SetFolderValue(HKEY_CURRENT_USER, kShellFolders, _T("Favorites"), _T("/"));
  // This folder is looked up under the local machine, with another key and value name than the
  // user's folders.
  SetFolderValue(HKEY_LOCAL_MACHINE, _T("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"), _T("ProgramFilesDir"),
                 _T("/opt"));
  EXPECT_TRUE(GetPathOfSpecialFolder(nullptr, CSIDL_PERSONAL) == _T("/data/docs/"));
  EXPECT_TRUE(GetPathOfSpecialFolder(nullptr, CSIDL_FAVORITES) == _T("/")) << "the root keeps its one separator";
  EXPECT_TRUE(GetPathOfSpecialFolder(nullptr, CSIDL_PROGRAM_FILES) == _T("/opt/"));
}

TEST_F(SpecialFolderPathTest, ValuesLongerThanTheReaderTakesCountAsMissing) {
  // One slash and 1100 letters make 1101 characters. The result must be empty, not a path cut
  // short that names some other folder.
  KString longPath = KString(_T("/")) + KString(TCHAR('d'), 1100);
  SetFolderValue(HKEY_CURRENT_USER, kShellFolders, _T("Personal"), longPath);
  EXPECT_TRUE(GetPathOfSpecialFolder(nullptr, CSIDL_PERSONAL).IsEmpty());
}

TEST_F(SpecialFolderPathTest, TableListsTheNineteenFoldersInOrder) {
  const CCSIDLInfo* table = nullptr;
  ASSERT_EQ(GetCSIDLInfoArray(&table), 19u);
  // Checking the first entry, one in the middle and the last, index 18 of 19, pins the order that
  // index-based use depends on.
  EXPECT_EQ(table[0].m_nCSIDL, 0);
  // Wrapped in a string so that the characters are compared and not the addresses.
  EXPECT_EQ(std::u16string(table[0].m_pValueName), u"Desktop");
  EXPECT_EQ(table[12].m_nCSIDL, CSIDL_PERSONAL);
  EXPECT_EQ(std::u16string(table[12].m_pValueName), u"Personal");
  EXPECT_EQ(table[18].m_nCSIDL, CSIDL_LOCAL_APPDATA);
  EXPECT_EQ(std::u16string(table[18].m_pValueName), u"Local AppData");
}

}  // namespace
