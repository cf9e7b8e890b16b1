// Printing plain text into a PDF file: empty lines at the end of a text
// never make a page of their own.
#include "platform/ui/TextPrinter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "platform/win32/CodePage.h"
#include "testing/TempFolder.h"

namespace {

// The pages of a PDF file that Qt wrote.
int PageCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), {});
  static const std::regex page("/Type\\s*/Page[^s]");
  return static_cast<int>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

int PagesOf(const std::u16string& text, const std::string& pdf) {
  EXPECT_TRUE(ui::PrintPlainText(u"t", text, Utf8ToUtf16(pdf)));
  return PageCount(pdf);
}

std::u16string Lines(int count) {
  std::u16string text;
  for (int i = 1; i <= count; ++i) text += u"line " + Utf8ToUtf16(std::to_string(i)) + u"\r\n";
  return text;
}

TEST(TextPrinterTest, EmptyLinesAtTheEndMakeNoPageOfTheirOwn) {
  ov::test::TempFolder folder;
  const std::string pdf = folder.Native("out.pdf");
  ASSERT_EQ(1, PagesOf(u"one line", pdf));
  // The most lines a page holds: one more starts the second page.
  int full = 1;
  while (PagesOf(Lines(full + 1), pdf) == 1) {
    ++full;
    ASSERT_LT(full, 400) << "a page never filled";
  }
  EXPECT_EQ(2, PagesOf(Lines(full + 1), pdf));
  // A full page with line ends (and empty lines) after its last line.
  EXPECT_EQ(1, PagesOf(Lines(full), pdf));
  EXPECT_EQ(1, PagesOf(Lines(full) + u"\r\n\r\n\n", pdf));
}

}  // namespace
