/*
 * Runs CURLEncoder::EncodeVariable over a table of texts, in which reserved and non-ASCII
 * characters become the %XX form of their UTF-8 bytes and null gives an empty text.
 */
#include "engine/base/URLEncoder.h"

#include <gtest/gtest.h>

TEST(URLEncoderTest, OnlyUnreservedCharactersStandAsThemselves) {
  const struct {
    const TCHAR* text;
    const TCHAR* encoded;
  } rows[] = {
      {_T("bob"), _T("bob")},
      {_T("A-z_0.9~"), _T("A-z_0.9~")},
      {_T("a b&c=d"), _T("a%20b%26c%3Dd")},
      {_T("x?user=y#z"), _T("x%3Fuser%3Dy%23z")},
      {_T("100%"), _T("100%25")},
      {_T("J\u00fcrgen"), _T("J%C3%BCrgen")},
      {_T("/\\+"), _T("%2F%5C%2B")},
      {_T(""), _T("")},
      {nullptr, _T("")},
  };
  for (const auto& row : rows) {
    // The trace uses the expected text because row.text may be null.
    SCOPED_TRACE(ov::test::ToUtf8(row.encoded));
    EXPECT_EQ(KString(row.encoded), CURLEncoder::EncodeVariable(row.text));
  }
}
