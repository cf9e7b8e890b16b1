/*
 * Checks how a typed list of masks is parsed, written back in normal form and compared with
 * another list regardless of order and case.
 */
#include "engine/core/FileTypesUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(FileTypesUtilTest, ExtensionLists) {
  struct Row {
    const char16_t* text;
    bool valid;
    const char16_t* masks;  // the masks read, as MakeExtsList writes them
  } rows[] = {
      {u"*.doc;*.txt;", true, u"*.doc;*.txt;"},
      {u" *.doc , .TXT ;;", true, u"*.doc;*.TXT;"},
      {u"*.doc;*.DOC;*.Doc", true, u"*.doc;"},
      {u"*.*", true, u"*.*;"},
      {u"~$*;Thumbs.db", true, u"~$*;Thumbs.db;"},
      {u"", false, u""},
      {u" ; ;", false, u""},
      {u"*.doc;/etc/*.conf", false, u"*.doc;"},
      {u"*.a\tb", false, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(row.text)));
    KStringArray masks;
    EXPECT_EQ(CFileTypesUtil::GetExtsList(masks, row.text) != FALSE, row.valid);
    EXPECT_TRUE(CFileTypesUtil::MakeExtsList(masks) == KString(row.masks));
  }
  EXPECT_TRUE(CFileTypesUtil::IsSameExtsList(u"*.doc;*.txt;", u"*.TXT ; *.doc"));
  EXPECT_FALSE(CFileTypesUtil::IsSameExtsList(u"*.doc;*.txt;", u"*.doc;"));
  EXPECT_FALSE(CFileTypesUtil::IsSameExtsList(u"*.doc;", u"*.docx;"));
}

}  // namespace
