// The files below a storage folder: names below the root, records of the
// files themselves, folders linked to left alone, transfer work files left
// out, and every file once however many threads examine them.
#include "engine/storages/FolderListing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/TempFolder.h"

namespace {

// Path below the root -> size, for comparing listings in any order. A
// listing of names only has no sizes and times.
std::map<std::string, long long> Listed(const std::string& root, const std::string& start, bool recursive,
                                        bool* ok = nullptr, bool namesOnly = false) {
  std::vector<CDiskFileInfo> files;
  const bool listed = CFolderListing::List(root, start, recursive, files, namesOnly);
  if (ok) *ok = listed;
  std::map<std::string, long long> result;
  for (const CDiskFileInfo& file : files) {
    EXPECT_TRUE(result.emplace(ov::test::ToUtf8(file.m_strName), file.m_stat.st_size).second)
        << "listed twice: " << ov::test::ToUtf8(file.m_strName);
    EXPECT_TRUE(S_ISREG(file.m_stat.st_mode));
    if (namesOnly) {
      EXPECT_EQ(file.m_stat.st_size, 0);
      EXPECT_EQ(file.m_stat.st_mtime, 0);
    } else {
      EXPECT_GT(file.m_stat.st_mtime, 0);
    }
  }
  return result;
}

std::map<std::string, long long> WithoutSizes(std::map<std::string, long long> files) {
  for (auto& file : files) file.second = 0;
  return files;
}

class FolderListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Root = m_Folder.Native("") + "/";
    m_Folder.Write("docs/s1/log_1.txt", "1");
    m_Folder.Write("docs/s1/deep/er/a.zip", "22");
    m_Folder.Write("docs/s2/b.zip", "333");
    m_Folder.Write("docs/s2/b.zip.ovpart", "half");
    m_Folder.Write("docs/s2/.ovpart", "4444");
    m_Folder.Write("top.txt", "55555");
    m_Folder.Write("elsewhere/hidden.zip", "666666");
    m_Folder.Write("elsewhere/target.zip", "7777777");
    // Linked folders are not entered, linked files are listed as the file
    // they name, and a link to nothing is no file.
    std::filesystem::create_directory_symlink(m_Folder.Native("elsewhere"), m_Folder.Native("docs/s2/linked"));
    std::filesystem::create_symlink(m_Folder.Native("elsewhere/target.zip"), m_Folder.Native("docs/s2/link.zip"));
    std::filesystem::create_symlink(m_Folder.Native("missing.zip"), m_Folder.Native("docs/s2/dangling.zip"));
  }
  ov::test::TempFolder m_Folder;
  std::string m_Root;
};

TEST_F(FolderListingTest, ListsTheFilesBelowTheStartFolder) {
  const std::map<std::string, long long> setFiles = {{"docs/s1/log_1.txt", 1},
                                                     {"docs/s1/deep/er/a.zip", 2},
                                                     {"docs/s2/b.zip", 3},
                                                     {"docs/s2/.ovpart", 4},
                                                     {"docs/s2/link.zip", 7}};
  std::map<std::string, long long> everything = setFiles;
  everything.insert({{"top.txt", 5}, {"elsewhere/hidden.zip", 6}, {"elsewhere/target.zip", 7}});
  struct Case {
    const char* start;
    bool recursive;
    std::map<std::string, long long> expected;
  } cases[] = {
      {"", true, everything},
      {"", false, {{"top.txt", 5}}},
      {"docs", true, setFiles},
      {"docs/", true, setFiles},
      {"docs/s2", false, {{"docs/s2/b.zip", 3}, {"docs/s2/.ovpart", 4}, {"docs/s2/link.zip", 7}}},
      {"docs/s1/deep", true, {{"docs/s1/deep/er/a.zip", 2}}},
  };
  // The same files by name alone: links are followed to tell a file from
  // a folder, a link to nothing stays out.
  for (const bool namesOnly : {false, true})
    for (const Case& row : cases) {
      SCOPED_TRACE(std::string(row.start) + (row.recursive ? " recursive" : "") + (namesOnly ? " names" : ""));
      bool ok = false;
      EXPECT_EQ(Listed(m_Root, row.start, row.recursive, &ok, namesOnly),
                namesOnly ? WithoutSizes(row.expected) : row.expected);
      EXPECT_TRUE(ok);
    }
}

TEST_F(FolderListingTest, AFolderThatCannotBeReadFailsTheListing) {
  bool ok = true;
  EXPECT_TRUE(Listed(m_Root, "nothing/here", true, &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Listed(m_Root, "nothing/here", true, &ok, true).empty());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Listed(m_Folder.Native("no-root") + "/", "", true, &ok).empty());
  EXPECT_FALSE(ok);
  if (geteuid() != 0) {  // the superuser reads every folder
    std::filesystem::permissions(m_Folder.Native("docs/s1/deep"), std::filesystem::perms::none);
    Listed(m_Root, "docs", true, &ok);
    EXPECT_FALSE(ok);
    std::filesystem::permissions(m_Folder.Native("docs/s1/deep"), std::filesystem::perms::owner_all);
  }
}

// Enough files that several threads share the folders (and read the
// folders of each level): each file comes once, with its own record, each
// folder's files together, and the files appended go after what the
// vector held.
TEST(FolderListingLargeTest, EveryFileOnceWhateverTheThreads) {
  ov::test::TempFolder folder;
  constexpr int kFolders = 12;
  constexpr int kFiles = 700;
  std::map<std::string, long long> expected;
  for (int f = 0; f < kFolders; ++f) {
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "set/s" + std::to_string(f) + "/file_" + std::to_string(i) + ".zip";
      folder.Write(name, std::string(static_cast<size_t>(i % 5), 'x'));
      expected[name] = i % 5;
    }
    for (int i = 0; i < 3; ++i) {
      const std::string name = "set/s" + std::to_string(f) + "/deeper/more/m" + std::to_string(i);
      folder.Write(name, "yy");
      expected[name] = 2;
    }
  }
  std::vector<CDiskFileInfo> files(1);
  files[0].m_strName = _T("kept");
  ASSERT_TRUE(CFolderListing::List(folder.Native("") + "/", "set", true, files));
  ASSERT_EQ(files.size(), expected.size() + 1);
  EXPECT_EQ(files[0].m_strName, KString(_T("kept")));
  files.erase(files.begin());
  std::map<std::string, long long> listed;
  std::vector<std::string> folderOrder;
  for (const CDiskFileInfo& file : files) {
    const std::string name = ov::test::ToUtf8(file.m_strName);
    listed[name] = file.m_stat.st_size;
    const std::string parent = name.substr(0, name.rfind('/'));
    if (folderOrder.empty() || folderOrder.back() != parent) folderOrder.push_back(parent);
  }
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(folderOrder.size(), static_cast<size_t>(2 * kFolders)) << "a folder's files are not together";
}

}  // namespace
