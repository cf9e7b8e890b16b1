// Show counts: the limit, counting, and the count file with its duplicates,
// trailing pieces and failed saves.
#include "gui/AdviseCountArray.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/TempFolder.h"

namespace {

// The expected file contents are built by hand here, so the tests compare exact bytes on disk as
// well as the array in memory. A record is eight bytes, the id and then the count, lowest byte
// first: Record(5008, 2) gives 90 13 00 00 02 00 00 00. Loading and saving work on files in a
// temporary folder that each test makes for itself.
std::string Record(int32_t id, int32_t count) {
  std::string out;
  for (int32_t v : {id, count})
    for (int i = 0; i < 4; ++i) out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return out;
}

TEST(AdviseCountArrayTest, ShownEnoughOnlyAtTheLimit) {
  CAdviseCountArray counts;
  EXPECT_FALSE(counts.IsShownEnough(5));  // no element
  // A limit of 0 means no limit: even 100 showings are not enough. With limit 3 the third showing
  // tips it, and later ones keep it so.
  struct Row {
    int limit;
    int count;
    bool enough;
  } rows[] = {{3, 1, false}, {3, 2, false}, {3, 3, true}, {3, 4, true}, {0, 4, false}, {0, 100, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.limit) + "/" + std::to_string(row.count));
    counts.RemoveAll();
    counts.SetLimit(row.limit);
    for (int i = 0; i < row.count; ++i) EXPECT_TRUE(counts.Increment(5));
    ASSERT_NE(counts.Find(5), nullptr);
    EXPECT_EQ(counts.Find(5)->m_nCount, row.count);
    EXPECT_EQ(counts.IsShownEnough(5), row.enough);
  }
}

TEST(AdviseCountArrayTest, FileRoundTripAndDuplicates) {
  ov::test::TempFolder folder;
  // Two whole records and half a third: the load succeeds and drops the last four bytes.
  const std::string bytes = Record(5008, 2) + Record(-7, 0x01020304) + "\x01\x02\x03\x04";  // 20 bytes
  folder.Write("advcnt.dat", bytes);
  CAdviseCountArray counts;
  ASSERT_TRUE(counts.Load(folder.Path("advcnt.dat")));
  ASSERT_EQ(counts.GetSize(), 2);
  EXPECT_EQ(counts.GetAt(1)->m_nId, -7);
  EXPECT_EQ(counts.GetAt(1)->m_nCount, 0x01020304);
  // Loading appends to what is there, so each id now stands twice, 5008 at 0 and 2.
  ASSERT_TRUE(counts.Load(folder.Path("advcnt.dat")));
  EXPECT_EQ(counts.GetSize(), 4);
  counts.Increment(5008);
  EXPECT_EQ(counts.GetAt(0)->m_nCount, 3);  // the first copy counts
  EXPECT_EQ(counts.GetAt(2)->m_nCount, 2);

  ASSERT_TRUE(counts.Save(folder.Path("advcnt.dat")));
  EXPECT_EQ(folder.Read("advcnt.dat"), Record(5008, 3) + Record(-7, 0x01020304) + Record(5008, 2) +
                                           Record(-7, 0x01020304));
  CAdviseCountArray missing;
  EXPECT_FALSE(missing.Load(folder.Path("nothing.dat")));
  EXPECT_EQ(missing.GetSize(), 0);
}

TEST(AdviseCountArrayTest, AFailedSaveIsReportedAndKeepsTheOldFile) {
  ov::test::TempFolder folder;
  folder.Write("advcnt.dat", Record(1, 1));
  CAdviseCountArray counts;
  counts.Increment(2);
  // A device that takes no byte, and a name that is a folder: both fail,
  // and the counts file is untouched.
  if (std::filesystem::exists("/dev/full")) {
    // Such a device can open normally and fail only once bytes are written or flushed, so Save
    // must report those errors too.
    EXPECT_FALSE(counts.Save(_T("/dev/full")));
  }
  std::filesystem::create_directory(folder.Native("blocked"));
  EXPECT_FALSE(counts.Save(folder.Path("blocked")));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Native("blocked")));
  EXPECT_EQ(folder.Read("advcnt.dat"), Record(1, 1));
  // Saving replaces the content: id 1 is gone, and the failed attempts left the array intact.
  EXPECT_TRUE(counts.Save(folder.Path("advcnt.dat")));
  EXPECT_EQ(folder.Read("advcnt.dat"), Record(2, 1));
}

}  // namespace
