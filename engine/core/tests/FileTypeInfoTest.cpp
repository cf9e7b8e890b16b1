/*
 * Checks which titles a file type may carry: spaces, brackets, an ampersand and accented letters
 * pass, while blank text, mask characters and control characters fail.
 */
#include "engine/core/FileTypeInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(FileTypeInfoTest, GoodTitles) {
  struct Row {
    const char16_t* title;
    bool good;
  } rows[] = {
      {u"Documents", true}, {u"My letters (old)", true}, {u"Fotos & Bilder", true}, {u"Ünïcode", true},
      {u"", false},         {u"   ", false},             {u"*.doc", false},         {u"a;b", false},
      {u"tab\there", false}, {u"line\nbreak", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(row.title)));
    EXPECT_EQ(CFileTypeInfo::IsGoodTitle(row.title) != FALSE, row.good);
  }
  // Null is refused like an empty title.
  EXPECT_FALSE(CFileTypeInfo::IsGoodTitle(nullptr));
}

}  // namespace
