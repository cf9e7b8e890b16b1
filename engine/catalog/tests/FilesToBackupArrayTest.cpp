#include "engine/catalog/FilesToBackupArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/CharSet.h"

namespace {

KString Path(int n) { return KString::GetStringFromANSI(("/data/folder" + std::to_string(n % 97) + "/file" + std::to_string(n)).c_str(), CP_UTF8); }

CFileSearcher::CFileInfo Info(const KString& name, int64_t size) {
  CFileSearcher::CFileInfo info;
  info.m_strName = name;
  info.m_stat.st_size = size;
  return info;
}

// Enough entries to grow the index many times over and to fill many blocks
// of entries: every entry stays where Add put it, is found by its name and
// is never added twice.
TEST(FilesToBackupArrayTest, EntriesStayPutAndAreFoundWhileTheArrayGrows) {
  constexpr int kCount = 20000;
  CFilesToBackupArray files;
  std::vector<CFileToBackupInfo*> added;
  uint64_t total = 0;
  for (int i = 0; i < kCount; ++i) {
    added.push_back(files.Add(Info(Path(i), i), 0));
    total += static_cast<uint64_t>(i);
  }
  ASSERT_EQ(files.GetSize(), kCount);
  EXPECT_EQ(files.GetTotalLength(), total);
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    const KString name = Path(i);
    ASSERT_EQ(files.GetAt(i), added[static_cast<size_t>(i)]);
    EXPECT_EQ(added[static_cast<size_t>(i)]->GetFileName(), name);
    EXPECT_EQ(added[static_cast<size_t>(i)]->GetLength(), static_cast<uint64_t>(i));
    EXPECT_EQ(files.Find(name), added[static_cast<size_t>(i)]);
    // The same name again: the entry there, with its first record.
    EXPECT_EQ(files.Add(Info(name, 1), 0), added[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(files.GetSize(), kCount);
  EXPECT_EQ(files.GetTotalLength(), total);

  int walked = 0;
  for (CFileToBackupInfo* file = files.GetFirst(); file; file = files.GetNext()) ASSERT_EQ(file, added[static_cast<size_t>(walked++)]);
  EXPECT_EQ(walked, kCount);
}

TEST(FilesToBackupArrayTest, NamesThatDifferInOnePlaceAreDistinctEntries) {
  struct Case {
    const char* Present;
    const char* Absent;
  };
  const Case cases[] = {
      {"/a/b", "/a/b/"},          // a folder's entry beside a file of its name
      {"/a/b", "/a/B"},           // case matters
      {"/a/b", "/a/"},            // a prefix
      {"", "/"},                  // the empty name is a name of its own
      {"/caf\xC3\xA9", "/cafe"},  // beyond ASCII
  };
  CFilesToBackupArray files;
  for (const Case& c : cases) files.Add(KString::GetStringFromANSI(c.Present, CP_UTF8));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Absent);
    const KString present = KString::GetStringFromANSI(c.Present, CP_UTF8);
    ASSERT_NE(files.Find(present), nullptr);
    EXPECT_EQ(files.Find(present)->GetFileName(), present);
    EXPECT_EQ(files.Find(KString::GetStringFromANSI(c.Absent, CP_UTF8)), nullptr);
  }
  EXPECT_EQ(files.GetSize(), 3);  // "/a/b" once
}

TEST(FilesToBackupArrayTest, ReleasedArrayIsEmptyAndTakesNewEntries) {
  CFilesToBackupArray files;
  EXPECT_EQ(files.Find(Path(1)), nullptr);  // nothing added yet
  for (int i = 0; i < 300; ++i) files.Add(Info(Path(i), 10), 0);
  files.Release();
  EXPECT_EQ(files.GetSize(), 0);
  EXPECT_EQ(files.GetTotalLength(), 0u);
  EXPECT_EQ(files.GetFirst(), nullptr);
  EXPECT_EQ(files.Find(Path(1)), nullptr);
  CFileToBackupInfo* again = files.Add(Info(Path(1), 5), 0);
  EXPECT_EQ(files.GetSize(), 1);
  EXPECT_EQ(files.Find(Path(1)), again);
  EXPECT_EQ(files.GetTotalLength(), 5u);
}

}  // namespace
