/*
 * Runs plain strings through MakeHtmlSafeText and compares them as UTF-8: markup characters,
 * quotes and backslashes must become numeric references, line breaks blanks.
 */
#include "gui/HtmlSafeText.h"

#include <gtest/gtest.h>

#include "testing/TestText.h"

namespace {

using ov::test::FromUtf8;
using ov::test::ToUtf8;

TEST(HtmlSafeTextTest, MarkupCharactersAndLineBreaksAreNeutralised) {
  // CR and LF are replaced one by one, so a pair gives two blanks.
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"", ""},
      {"/home/ann/Documents", "/home/ann/Documents"},
      {"a<b>c", "a&#60;b&#62;c"},
      {"<img src=x>", "&#60;img src=x&#62;"},
      {"one\r\ntwo\nthree", "one  two three"},
      {"&amp; is text", "&#38;amp; is text"},
      {"say \"hi\" and 'bye'", "say &#34;hi&#34; and &#39;bye&#39;"},
      {"C:\\dir", "C:&#92;dir"},
      {"Ölstand €", "Ölstand €"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(ToUtf8(MakeHtmlSafeText(FromUtf8(row.in))), row.out);
  }
  // Null counts as empty.
  EXPECT_EQ(ToUtf8(MakeHtmlSafeText(nullptr)), "");
}

}  // namespace
