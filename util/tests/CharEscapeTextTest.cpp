/*
 * Pins down an escape that writes a UTF-16 unit as a caret and four letters A to P, each standing
 * for four bits, lowest first. ^NCOE is 13, 2, 14, 4 and so 0x4E2D. The three groups cover the
 * plain codec, its form for file names and its ASCII form for archives; the last is read back
 * through the Decode helper of the first.
 */
#include "util/CharEscapeText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string Decode(const std::string& text) {
  // No row yields more units than it has bytes, so this leaves room for the terminator. The filler
  // is not zero, so the decoder must write its own.
  std::vector<WCHAR> out(text.size() + 1, 0xCCCC);
  DecodeSpecialCharText(text.c_str(), out.data());
  return std::u16string(out.data());
}

std::string Encode(const std::u16string& text) {
  // A unit takes at most five characters, the caret and four letters.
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
      {"\xE4\xC3", u"\xDCE4\xDCC3"},  // a byte on its own is kept as the code page keeps it
      {"", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Decode(row.text), row.units);
  }
}

// A lone byte is held as 0xDC00 plus its value and goes out as that byte: 0xDCE4 gives E4. The
// real unit 0x00E4 needs an escape, which keeps the two apart.
TEST(SpecialCharTextTest, EncodesWhatNoByteStandsFor) {
  struct Row {
    std::u16string units;
    std::string text;
  } rows[] = {
      {u"plain.txt", "plain.txt"},
      {u"\xDCE4", "\xE4"},
      {u"\x00E4", "^EOAA"},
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

namespace {

// Only a leading dot is escaped, which is enough to rule out "..", and a caret in the name is
// escaped so it cannot pass for an escape later.
TEST(SpecialCharFileNameTest, NamesFromOutsideBecomeOneSafeFileName) {
  struct Row {
    std::string name;
    std::string file;
  } rows[] = {
      {"Inbox", "Inbox"},
      {"with blank", "with blank"},
      {"J\xC3\xBCrgen", "J\xC3\xBCrgen"},
      {"a/b", "a^PCAAb"},
      {"..", "^OCAA."},
      {".hidden", "^OCAAhidden"},
      {"x.y", "x.y"},
      {"../../etc", "^OCAA.^PCAA..^PCAAetc"},
      {"tab\there", "tab^JAAAhere"},
      {"^BAAA", "^OFAABAAA"},
      {"back\\slash", "back\\slash"},
      {"bad\xFF", "bad^PPAA"},
      {"", "^AAAA"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string file = EncodeSpecialCharFileName(row.name.c_str());
    EXPECT_EQ(file, row.file);
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_NE(file, "..");
    // These two do not come back as they were: the stray byte is written as unit 0x00FF, and the
    // empty name as unit 0, so that the file still has a name.
    if (row.name != "bad\xFF" && !row.name.empty()) {
      EXPECT_EQ(DecodeSpecialCharFileName(file.c_str()), row.name);
    }
  }
}

}  // namespace

namespace {

// The form of the special file-name encoding in archives: nothing but
// printable ASCII, read back unit for unit by the codec's decoder.
TEST(SpecialCharAsciiTest, OnlyPrintableAsciiStaysAndTheDecoderTurnsItBack) {
  struct Row {
    std::string text;
    std::string ascii;
    std::u16string units;
  } rows[] = {
      {"docs/plain name.txt", "docs/plain name.txt", u"docs/plain name.txt"},
      {"caf\xC3\xA9", "caf^JOAA", u"caf\u00E9"},
      {"^BAAA", "^OFAABAAA", u"^BAAA"},
      {"tab\there~", "tab^JAAAhere~", u"tab\there~"},
      {"\xE6\x97\xA5", "^FOFG", u"\u65E5"},
      {"\xF0\x9F\x98\x80", "^NDIN^AAON", u"\U0001F600"},
      {"bad\xFF", "bad^PPMN", u"bad\xDCFF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ascii);
    // The stray byte 0xFF becomes ^PPMN, unit 0xDCFF, and not ^PPAA as in file names, so here it
    // can be told from a real 0x00FF.
    EXPECT_EQ(EncodeSpecialCharAscii(row.text), row.ascii);
    EXPECT_EQ(Decode(row.ascii), row.units);
  }
}

}  // namespace
