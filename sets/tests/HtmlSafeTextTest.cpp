#include "sets/HtmlSafeText.h"

#include <gtest/gtest.h>

#include "testing/TestText.h"

namespace {

using ov::test::FromUtf8;
using ov::test::ToUtf8;

TEST(HtmlSafeTextTest, MarkupCharactersAndLineBreaksAreNeutralised) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"", ""},
      {"/home/ann/Documents", "/home/ann/Documents"},
      {"a<b>c", "a\u2039b\u203Ac"},
      {"<img src=x>", "\u2039img src=x\u203A"},
      {"one\r\ntwo\nthree", "one  two three"},
      {"&amp; stays", "&amp; stays"},
      {"Ölstand €", "Ölstand €"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(ToUtf8(MakeHtmlSafeText(FromUtf8(row.in))), row.out);
  }
  EXPECT_EQ(ToUtf8(MakeHtmlSafeText(nullptr)), "");
}

}  // namespace
