/*
 * Checks that the name generator leaves a new, empty, private file in the right folder and that
 * its names do not repeat across calls or threads. The fixture points TMPDIR at a temporary folder
 * for the length of a test, so a test can count exactly what was made there. ExpectFreshFile takes
 * a name apart and then looks at the file behind it. The last test hands generated names to the
 * recogniser, which must take these and refuse near misses.
 */
#include "util/TempFileName.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/win32/CodePage.h"
#include "testing/TestText.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

using ov::test::FromUtf8;
using ov::test::ToUtf8;
using ov::test::Items;

namespace {



class TempFileNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TMPDIR");
    // Unset and set to nothing are different states; the flag lets TearDown bring back the right
    // one.
    hadTmp_ = old != nullptr;
    // Copied before setenv, which may make the pointer from getenv invalid.
    if (old) oldTmp_ = old;
    setenv("TMPDIR", folder_.Native().c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_) {
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // Checks the shape "<folder>vl_<counter>_<thread>_<n>.tmp" and that the
  // file is there, empty and private.
  void ExpectFreshFile(const std::string& name, const std::string& folder) {
    SCOPED_TRACE(name);
    // Searching backwards from position 0 can match only there, so this asks whether the name
    // starts with the prefix.
    ASSERT_EQ(0u, name.rfind(folder + "vl_", 0));
    std::string rest = name.substr(folder.size() + 3);
    ASSERT_GE(rest.size(), 4u);
    EXPECT_EQ(".tmp", rest.substr(rest.size() - 4));
    rest.resize(rest.size() - 4);
    int fields = 0;
    // The bound is <= so that an empty field behind a last '_' is still seen: "1_2_" reaches start
    // 4, equal to its size, and fails as empty. For "12_3_0" the fields end at 2, 4 and 6, then
    // start becomes 7 and the loop stops at three.
    for (size_t start = 0; start <= rest.size(); ++fields) {
      size_t end = std::min(rest.find('_', start), rest.size());
      std::string field = rest.substr(start, end - start);
      EXPECT_FALSE(field.empty());
      EXPECT_EQ(std::string::npos, field.find_first_not_of("0123456789")) << field;
      start = end + 1;
    }
    EXPECT_EQ(3, fields);
    struct stat st;
    ASSERT_EQ(0, stat(name.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0, st.st_size);
    EXPECT_EQ(0600u, st.st_mode & 0777);
  }

  ov::test::TempFolder folder_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(TempFileNameTest, FolderChoice) {
  ExpectFreshFile(ToUtf8(GenerateTempFileName(nullptr)), folder_.Native() + "/");
  ExpectFreshFile(ToUtf8(GenerateTempFileName(_T(""))), folder_.Native() + "/");
  fs::create_directory(folder_.Native() + "/sub");
  ExpectFreshFile(ToUtf8(GenerateTempFileName(FromUtf8(folder_.Native() + "/sub/data.bin"))), folder_.Native() + "/sub/");

  fs::path before = fs::current_path();
  fs::create_directory(folder_.Native() + "/cwd");
  fs::current_path(folder_.Native() + "/cwd");
  std::string inCurrent = ToUtf8(GenerateTempFileName(_T("data.bin")));
  // The current folder belongs to the whole process, so it is put back before a check can end the
  // test.
  fs::current_path(before);
  ExpectFreshFile(inCurrent, fs::canonical(folder_.Native() + "/cwd").string() + "/");
}

TEST_F(TempFileNameTest, EveryNameIsNew) {
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string name = ToUtf8(GenerateTempFileName(nullptr));
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  // One directory entry for each call: every name left its file, and nothing else was left beside
  // them.
  EXPECT_EQ(50, std::distance(fs::directory_iterator(folder_.Native()), fs::directory_iterator()));
}

TEST_F(TempFileNameTest, ThreadsNeverShareAName) {
  constexpr int kThreads = 8;
  constexpr int kEach = 40;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread fills only its own list, so no lock is needed; `t` is captured by value because
    // the loop goes on changing it.
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(ToUtf8(GenerateTempFileName(nullptr)));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> names;
  for (const auto& list : made) {
    for (const std::string& name : list) {
      EXPECT_FALSE(name.empty());
      names.insert(name);
    }
  }
  EXPECT_EQ(static_cast<size_t>(kThreads * kEach), names.size());
}

TEST_F(TempFileNameTest, MissingFolderGivesNoName) {
  // Cleared first, so that the code read below must come from this call.
  SetLastError(0);
  EXPECT_TRUE(GenerateTempFileName(FromUtf8(folder_.Native() + "/missing/data.bin")).IsEmpty());
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

}  // namespace

// What later runs remove as their own work files must be exactly the names
// the generator gives.
TEST_F(TempFileNameTest, GeneratedNamesAreRecognisedAndNoOthers) {
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(IsGeneratedTempFileName(fs::path(ToUtf8(GenerateTempFileName(nullptr))).filename().string()));
  const char* const others[] = {"vl_1_2.tmp", "vl_1_2_3_4.tmp", "vl_1__3.tmp", "vl_1_2_3.tmp.zip", "vl_1_2_x.tmp",
                                "xl_1_2_3.tmp", "vl_.tmp", "docs_1_2_3.tmp", "vl_1_2_3_.tmp", ""};
  for (const char* name : others) EXPECT_FALSE(IsGeneratedTempFileName(name)) << name;
}
