#include "engine/patch/PatchWorkFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/base/BackupFileNames.h"
#include "testing/TestHome.h"
#include "util/NativeText.h"

namespace fs = std::filesystem;

namespace {

using PatchWorkFolderTest = ov::test::TestHome;

// The folder is the user's alone, one of its own for each restore, and it
// goes with the files made in it.
TEST_F(PatchWorkFolderTest, IsPrivateAndGoesWithWhatItHolds) {
  const std::string home = NativeText(GetFNFromSessionBackupHome(_T("patch-restores"), 1));
  std::string first, second;
  {
    const CPatchWorkFolder work, other;
    first = work.Path();
    second = other.Path();
    ASSERT_FALSE(first.empty()) << NativeText(work.Error());
    ASSERT_FALSE(second.empty()) << NativeText(other.Error());
    EXPECT_NE(first, second);
    EXPECT_EQ(home, fs::path(first).parent_path().string() + "/");
    struct stat state {};
    ASSERT_EQ(0, stat(first.c_str(), &state));
    EXPECT_TRUE(S_ISDIR(state.st_mode));
    EXPECT_EQ(0700u, state.st_mode & 0777);
    fs::create_directories(first + "/step");
    std::ofstream(first + "/step/made.bin") << "made again";
    ASSERT_TRUE(fs::exists(first + "/step/made.bin"));
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
}

// Where no folder can be made, it says why, and removes nothing when it
// goes.
TEST_F(PatchWorkFolderTest, SaysWhyWhenItCannotBeMade) {
  const std::string home = NativeText(GetFNFromSessionBackupHome(_T(""), 0));
  const std::string blocker = home + "patch-restores";
  fs::remove_all(blocker);
  std::ofstream(blocker) << "a file where the folder goes";
  {
    const CPatchWorkFolder work;
    EXPECT_TRUE(work.Path().empty());
    EXPECT_EQ("No work folder to make the patched files again in: Not a directory", NativeText(work.Error()));
  }
  EXPECT_TRUE(fs::is_regular_file(blocker));
}

}  // namespace
