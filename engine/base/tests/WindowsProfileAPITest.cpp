/*
 * Creates mail folders below a test home and checks which of them
 * CWindowsProfileAPI::GetMailStorePaths reports, and in what order. Found makes the call and turns
 * the result into UTF-8 strings for comparison.
 */
#include "engine/base/WindowsProfileAPI.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/TestHome.h"
#include "testing/TestText.h"

namespace {

namespace fs = std::filesystem;
using ov::test::ToUtf8;

class WindowsProfileAPITest : public ov::test::TestHome {
 protected:
  std::vector<std::string> Found() {
    KStringArray paths;
    // This entry must be gone from the result: the call replaces the array's content rather than
    // adding to it.
    paths.Add(_T("stale entry"));
    CWindowsProfileAPI::GetMailStorePaths(paths);
    std::vector<std::string> found;
    for (int i = 0; i < paths.GetSize(); ++i) found.push_back(ToUtf8(paths[i]));
    return found;
  }
};

TEST_F(WindowsProfileAPITest, OnlyMailStoresThatExistAreFoundInTheirOrder) {
  const std::string home = Home("home");
  struct Row {
    std::vector<std::string> made;  // folders below the home
    std::vector<std::string> expected;
  } rows[] = {
      {{}, {}},
      {{".local/share/evolution/mail"}, {home + "/.local/share/evolution/mail/"}},
      {{".local/share/evolution/mail", ".thunderbird"},
       {home + "/.thunderbird/", home + "/.local/share/evolution/mail/"}},
      {{".mozilla-thunderbird", ".thunderbird"}, {home + "/.thunderbird/", home + "/.mozilla-thunderbird/"}},
  };
  // The last two rows create folders in another order than expected back, so the result cannot
  // follow creation order.
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.made));
    // Clears the folders of the previous row; in the first row the home does not exist at all.
    fs::remove_all(home);
    for (const std::string& folder : row.made) fs::create_directories(home + "/" + folder);
    EXPECT_EQ(Found(), row.expected);
  }
}

TEST_F(WindowsProfileAPITest, AFileNamedLikeAMailStoreIsNoStore) {
  const std::string home = Home("home");
  fs::create_directories(home);
  // The temporary stream closes at the end of the statement, so the file exists before the search.
  std::ofstream(home + "/.thunderbird") << "not a folder";
  EXPECT_TRUE(Found().empty());
}

}  // namespace
