#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, DecodingNeverFailsAndLosesNothing) {
  struct Row {
    std::string bytes;
    std::u16string text;
  } rows[] = {
      {"plain", u"plain"},
      {"\xc3\xa9", u"\u00e9"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"a\xff" "b", u"a\u00ffb"},            // invalid byte
      {"\xc3", u"\u00c3"},                    // cut sequence
      {"\xc0\xaf", u"\u00c0\u00af"},          // overlong form
      {"\xed\xa0\x80", u"\u00ed\u00a0\u0080"},  // encoded surrogate
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    EXPECT_EQ(r.text, Utf8ToUtf16(r.bytes));
  }
}

TEST(CodePage, EncodingKeepsUnpairedSurrogates) {
  EXPECT_EQ("\xed\xa0\x80", Utf16ToUtf8(std::u16string(1, u'\xd800')));
  EXPECT_EQ("\xf0\x9f\x98\x80", Utf16ToUtf8(u"\U0001F600"));
}

TEST(CodePage, Win32Contracts) {
  EXPECT_EQ(4, MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0)) << "counts the terminator";
  WCHAR small[2];
  SetLastError(0);
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abc", -1, small, 2));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  WCHAR big[8];
  EXPECT_EQ(3, MultiByteToWideChar(CP_ACP, 0, "abc", 3, big, 8));
  char bytes[8];
  EXPECT_EQ(3, WideCharToMultiByte(CP_UTF8, 0, u"\u00e9", -1, bytes, 8, nullptr, nullptr));
  EXPECT_STREQ("\xc3\xa9", bytes);
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, nullptr, -1, bytes, 8, nullptr, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}
