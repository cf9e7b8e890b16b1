#include "util/SpecialCharText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string Decode(const std::string& text) {
  std::vector<WCHAR> out(text.size() + 1, 0xCCCC);
  DecodeSpecialCharText(text.c_str(), out.data());
  return std::u16string(out.data());
}

std::string Encode(const std::u16string& text) {
  std::vector<char> out(text.size() * 5 + 1, '\x7F');
  EncodeSpecialCharText(text.c_str(), out.data());
  return std::string(out.data());
}

TEST(SpecialCharTextTest, DecodesEscapesAndPlainBytes) {
  struct Row {
    std::string text;
    std::u16string units;
  } rows[] = {
      {"^BAAA", u"\x0001"},
      {"^NCOE.txt", u"\x4E2D.txt"},
      {"a^PPPPb", u"a\xFFFF" u"b"},
      {"^BAQA", u"^BAQA"},  // Q lies outside A..P: no escape
      {"^BAA", u"^BAA"},    // cut short by the end
      {"^^BAAA", u"^\x0001"},
      {"\xE4\xC3", u"\x00E4\x00C3"},  // a byte on its own is the code point of its value
      {"", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Decode(row.text), row.units);
  }
}

TEST(SpecialCharTextTest, EncodesWhatNoByteStandsFor) {
  struct Row {
    std::u16string units;
    std::string text;
  } rows[] = {
      {u"plain.txt", "plain.txt"},
      {u"\x00E4", "\xE4"},
      {u"\x4E2D", "^NCOE"},
      {u"\x0100\xFFFF", "^AABA^PPPP"},
      {u"\xD83D\xDE00", "^NDIN^AAON"},  // each half of a surrogate pair alone
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Encode(row.units), row.text);
    EXPECT_EQ(Decode(row.text), row.units) << "and back";
  }
}

}  // namespace
