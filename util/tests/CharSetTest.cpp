#include "util/CharSet.h"

#include <gtest/gtest.h>

#include "util/KString.h"

TEST(CharSet, ImmutableStringsConvertWholeText) {
  CImmutableANSIString empty(u"", CP_UTF8);
  EXPECT_EQ(0, empty.GetLength());
  EXPECT_STREQ("", empty);

  CImmutableANSIString utf8(u"\u00e9\u20ac\U0001F600");
  EXPECT_STREQ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", utf8);
  EXPECT_EQ(9, utf8.GetLength());

  CImmutableUNICODEString wide("\xc3\xa9x");
  EXPECT_EQ(2, wide.GetLength());
  EXPECT_EQ(u'\u00e9', static_cast<const WCHAR*>(wide)[0]);

  CImmutableUNICODEString invalid("a\xff");
  EXPECT_EQ(u'\xdcff', static_cast<const WCHAR*>(invalid)[1]) << "an invalid byte is kept";
  EXPECT_STREQ("a\xff", CImmutableANSIString(static_cast<const WCHAR*>(invalid))) << "and comes back";

  CImmutableANSIString nullText(static_cast<const WCHAR*>(nullptr));
  EXPECT_EQ(0, nullText.GetLength());
}

TEST(CharSet, KStringFromEitherWidth) {
  KString fromAnsi = KString::GetStringFromANSI("\xc3\xa9t\xc3\xa9", CP_UTF8);
  KString fromWide = KString::GetStringFromUNICODE(u"\u00e9t\u00e9");
  EXPECT_TRUE(fromAnsi == fromWide);
  EXPECT_EQ(sizeof(TCHAR) == 1 ? 5 : 3, fromAnsi.GetLength());
  EXPECT_TRUE(KString::GetStringFromANSI(nullptr).IsEmpty());
}
