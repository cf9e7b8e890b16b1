/*
 * Checks an array that packs texts into shared character blocks. Entries must keep their address
 * while more are added, and many short lines must not waste space.
 */
#include "engine/base/BigBlockStringArray.h"

#include <gtest/gtest.h>

#include <string>

#include "util/KString.h"

namespace {

TEST(BigBlockStringArrayTest, TextsOfEverySizeStayWhereTheyWereAdded) {
  // Block of 64 characters: short texts share blocks, long ones get their own.
  CBigBlockStringArray array(64);
  std::u16string expected[300];
  const TCHAR* first[300];
  for (int i = 0; i < 300; ++i) {
    // Lengths run from 0 to 96 and so cross the block size: text 70 has 70 characters and fits no
    // block of 64.
    expected[i] = std::u16string(static_cast<size_t>(i % 97), char16_t(u'a' + i % 26));
    ASSERT_EQ(array.Add(expected[i].c_str()), i);
    first[i] = array[i];
  }
  ASSERT_EQ(array.GetSize(), 300);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(array[i], first[i]);  // never moved by later additions
    EXPECT_EQ(std::u16string(array[i]), expected[i]);
  }
  EXPECT_EQ(std::u16string(array[array.Add(nullptr)]), u"");
  const TCHAR part[] = u"abcdef";
  EXPECT_EQ(std::u16string(array[array.Add(part, 3)]), u"abc");
  array.RemoveAll();
  EXPECT_EQ(array.GetSize(), 0);
  EXPECT_EQ(std::u16string(array[array.Add(u"again")]), u"again");
}

TEST(BigBlockStringArrayTest, ManyLinesArePackedIntoFullBlocks) {
  CBigBlockStringArray array(60000);
  std::u16string line = u"BACKUP FILE\t/data/folder/file000000.txt";
  size_t characters = 0;
  for (int i = 0; i < 300000; ++i) {
    // Adding 1000000 and dropping the first digit pads to six places: 42 becomes 1000042, then
    // 000042.
    std::string digits = std::to_string(1000000 + i).substr(1);
    for (size_t k = 0; k < 6; ++k) line[line.size() - 10 + k] = char16_t(digits[k]);
    array.Add(line.c_str(), static_cast<int>(line.size()));
    // The 1 counts the closing null. A line of 39 characters adds 40, in all 12,000,000, so the
    // bound below is 12,000,000 / 59,961 + 1 = 201 blocks.
    characters += line.size() + 1;
  }
  ASSERT_EQ(array.GetSize(), 300000);
  EXPECT_EQ(std::u16string(array[123456]), u"BACKUP FILE\t/data/folder/file123456.txt");
  // Blocks are filled up before a new one is taken.
  EXPECT_LE(array.GetBlockCount(), characters / (60000 - line.size()) + 1);
}

}  // namespace
