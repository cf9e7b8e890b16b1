/*
 * Checks comparison without regard to case, the case tables beneath it and in-place mapping, for
 * UTF-16 units and for narrow text.
 */
#include "util/CaseTables.h"

#include <gtest/gtest.h>

TEST(CaseTables, CompareNoCase) {
  struct Row {
    const char16_t* a;
    const char16_t* b;
    // Compared exactly, so the result must be -1, 0 or 1; several length-limited checks below ask
    // only for the sign.
    int want;
  } rows[] = {
      {u"abc", u"ABC", 0},   {u"ab", u"abc", -1},      {u"abd", u"ABC", 1},
      {u"", u"", 0},         {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0},
      {u"a", u"B", -1},      {u"\u0436", u"\u0416", 0},  // Cyrillic zhe
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    EXPECT_EQ(r.want, CompareStringsNoCase(r.a, r.b));
  }
  EXPECT_EQ(0, CompareStringsNoCase("abc", "ABC"));
  EXPECT_EQ(-1, CompareStringsNoCase("ab", "abc"));
  // Null counts as the empty string. The cast selects the narrow overload.
  EXPECT_EQ(0, CompareStringsNoCase(static_cast<const char*>(nullptr), ""));
}

TEST(CaseTables, CompareNoCaseLen) {
  EXPECT_EQ(0, CompareStringsNoCaseLen(u"abcX", u"ABCY", 3));
  EXPECT_LT(CompareStringsNoCaseLen(u"abcX", u"ABCY", 4), 0);
  EXPECT_EQ(0, CompareStringsNoCaseLen(u"x", u"y", 0));
  EXPECT_EQ(0, CompareStringsNoCaseLen(u"ab", u"AB", 10)) << "stops at the end of both";
  EXPECT_LT(CompareStringsNoCaseLen(u"ab", u"ABC", 10), 0);
  EXPECT_EQ(0, CompareStringsNoCaseLen("abcX", "ABCY", 3));
  EXPECT_GT(CompareStringsNoCaseLen("abcZ", "ABCY", 4), 0);
}

TEST(CaseTables, TablesMapBothWays) {
  // Argument 1 selects the upper-case table, 0 the lower-case one.
  EXPECT_EQ(u'A', GetCaseTable(1)[u'a']);
  EXPECT_EQ(u'a', GetCaseTable(0)[u'A']);
  EXPECT_EQ(u'\u00c9', GetCaseTable(1)[u'\u00e9']);
  EXPECT_EQ(u'\xd800', GetCaseTable(1)[0xd800]) << "surrogates map to themselves";
  EXPECT_EQ('A', GetAnsiCaseTable(1)[static_cast<unsigned char>('a')]);
  EXPECT_EQ(0xE9, GetAnsiCaseTable(1)[0xE9]) << "bytes of multibyte characters have no case";
}

TEST(CaseTables, NarrowMapCaseKeepsInvalidBytes) {
  // The literal is split so that the b is not read as part of the hex escape.
  char text[] = "a\xc3\xa9\xff" "b";
  // Five bytes, without the terminator; the two-byte letter changes in place and 0xFF stays.
  MapCase(text, 5, TRUE);
  EXPECT_STREQ("A\xc3\x89\xff" "B", text);
}
