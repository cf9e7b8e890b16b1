/*
 * Checks the two line formats CDBParser reads, fields separated by '&' and ini blocks with titles.
 * A file is read by calling Parse once and then GetNextLine until it answers 0; the getters
 * describe the current line.
 */
#include "engine/base/DBParser.h"

#include <gtest/gtest.h>

#include "testing/TempFolder.h"

namespace {

TEST(DBParserTest, FieldEscapingRoundTrips) {
  const char16_t* rows[] = {u"", u"plain", u"a&b", u"100%", u"#start", u"line\r\nbreak", u"%41 stays", u"ü€"};
  for (const char16_t* text : rows) {
    KStringArray fields;
    fields.Add(text);
    // With a second field behind it, an unescaped '&' in the first one shows as a wrong count.
    fields.Add(u"second");
    KStringArray back;
    CDBParser::SplitFields(CDBParser::JoinFields(fields), back);
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_TRUE(back[0] == KString(text));
  }
  // A '%' that starts no escape is kept as written by hand.
  EXPECT_TRUE(CDBParser::DecodeField(u"50% off %zz %00") == KString(u"50% off %zz %00"));
}

TEST(DBParserTest, HotKeyLinesAndIniBlocks) {
  ov::test::TempFolder folder;
  // The literal is split after the byte order mark because \xBF would otherwise take in the digits
  // that follow.
  folder.Write("keys.dat", "\xEF\xBB\xBF" "32771&1093\r\n# comment\r\n\r\n32772&2113\n");
  CDBParser keys(folder.Path("keys.dat"));
  ASSERT_TRUE(keys.Parse(CDBParser::PARSE_FIELDS));
  ASSERT_EQ(keys.GetNextLine(), 1);
  EXPECT_TRUE(keys.GetField(0) == KString(u"32771"));
  EXPECT_TRUE(keys.GetField(1) == KString(u"1093"));
  EXPECT_TRUE(keys.GetField(2).IsEmpty());
  ASSERT_EQ(keys.GetNextLine(), 1);
  // Skipped comment and empty lines still count.
  EXPECT_EQ(keys.GetLineNumber(), 4);
  EXPECT_EQ(keys.GetNextLine(), 0);

  folder.Write("list.ini", "[First]\nname = value=x\n[Second]\nalone\n");
  CDBParser ini(folder.Path("list.ini"));
  ASSERT_TRUE(ini.Parse(CDBParser::PARSE_INI));
  ASSERT_EQ(ini.GetNextLine(), 1);
  EXPECT_TRUE(ini.GetIniBlockTitle() == KString(u"First"));
  // Only the first '=' separates name and value.
  EXPECT_TRUE(ini.GetField(1) == KString(u"value=x"));
  ASSERT_EQ(ini.GetNextLine(), 1);
  EXPECT_TRUE(ini.GetIniBlockTitle() == KString(u"Second"));
  EXPECT_EQ(ini.GetFieldCount(), 1);

  CDBParser missing(folder.Path("none.dat"));
  EXPECT_FALSE(missing.Parse(CDBParser::PARSE_FIELDS));
  EXPECT_EQ(missing.GetNextLine(), 0);
}

}  // namespace
