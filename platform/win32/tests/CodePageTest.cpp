#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, DecodingNeverFailsAndLosesNothing) {
  // A byte that is not part of valid UTF-8 is kept as U+DC00 plus its
  // value, so that every row's bytes come back from the text unchanged
  // (a file name that is not UTF-8 is found again under its name).
  struct Row {
    std::string bytes;
    std::u16string text;
    bool valid;
  } rows[] = {
      {"plain", u"plain", true},
      {"\xc3\xa9", u"\u00e9", true},
      {"\xf0\x9f\x98\x80", u"\U0001F600", true},
      {"a\xff" "b", u"a\xdcff" "b", false},                  // invalid byte
      {"\xc3", u"\xdcc3", false},                          // cut sequence
      {"\xc3\xa9\xe9", u"\u00e9\xdce9", false},             // valid, then Latin-1
      {"\xc0\xaf", u"\xdcc0\xdcaf", false},                 // overlong form
      {"\xed\xa0\x80", u"\xdced\xdca0\xdc80", false},        // encoded surrogate
      {"\x80\xbf\xfe\xff", u"\xdc80\xdcbf\xdcfe\xdcff", false},  // lone continuation, never-valid bytes
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    EXPECT_EQ(r.text, Utf8ToUtf16(r.bytes));
    EXPECT_EQ(r.bytes, Utf16ToUtf8(Utf8ToUtf16(r.bytes)));
    EXPECT_EQ(r.valid, IsValidUtf8(r.bytes));
  }
}

TEST(CodePage, TextForPeopleReadsOtherBytesAsLatin1) {
  EXPECT_EQ(u"caf\u00e9 \u00e9", Latin1FallbackToUtf16("caf\xe9 \xc3\xa9"));
  EXPECT_EQ(u"\u00ed\u00a0\u0080", Latin1FallbackToUtf16("\xed\xa0\x80")) << "an encoded surrogate";
}

TEST(CodePage, EncodingKeepsUnpairedSurrogates) {
  EXPECT_EQ("\xed\xa0\x80", Utf16ToUtf8(std::u16string(1, u'\xd800')));
  EXPECT_EQ("\xed\xb1\xbf", Utf16ToUtf8(std::u16string(1, u'\xdc7f'))) << "below the kept bytes";
  EXPECT_EQ("\xf0\x9f\x98\x80", Utf16ToUtf8(u"\U0001F600"));
  // A kept byte after a high surrogate is the pair's second half.
  EXPECT_EQ("\xf0\x90\x83\xbf", Utf16ToUtf8(u"\xd800\xdcff"));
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
