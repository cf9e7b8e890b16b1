// Reading one tag: names, attributes with and without values and quotes,
// colours, alignments, sizes and decimal values.

#include "gui/HTMLTag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlHost.h"

namespace {

// The length is passed separately and leaves out the terminator.
CHTMLTag Tag(const std::u16string& text) { return CHTMLTag(text.c_str(), static_cast<int>(text.size())); }

TEST(HTMLTagTest, AttributesKeepOrderCaseAndDuplicates) {
  struct Row {
    const char16_t* text;
    const char* name;
    std::vector<std::pair<std::string, std::string>> attributes;
  };
  // Only blanks separate attributes: the tab in the X row stays in the value, giving one attribute
  // instead of two. A run of blanks adds no empty attribute, a quote that is never closed stays as
  // part of the value, and a leading equals sign gives an attribute with an empty name.
  const Row rows[] = {
      {u"BR", "BR", {}},
      {u"INPUT TYPE=CHECKBOX CHECKED", "INPUT", {{"TYPE", "CHECKBOX"}, {"CHECKED", ""}}},
      {u"A href=x HREF=y", "A", {{"href", "x"}, {"HREF", "y"}}},
      {u"FONT FACE=\"Courier New\" SIZE=2", "FONT", {{"FACE", "Courier New"}, {"SIZE", "2"}}},
      {u"A HREF=\"open to the end", "A", {{"HREF", "\"open to the end"}}},
      {u"A  B", "A", {{"B", ""}}},
      {u"P ALIGN=", "P", {{"ALIGN", ""}}},
      {u"T X=1\tY=2", "T", {{"X", "1\tY=2"}}},
      {u"T =v", "T", {{"", "v"}}},
      {u"T A=\"\" B", "T", {{"A", ""}, {"B", ""}}},
      {u"", "", {}},
      {u"T ", "T", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(htmltest::Narrow(row.text));
    CHTMLTag tag = Tag(row.text);
    EXPECT_EQ(htmltest::Narrow(tag.GetName()), row.name);
    // Stops the test on a wrong count, because the loop uses the tag's own count to index the
    // expected list.
    ASSERT_EQ(tag.GetAttributeCount(), static_cast<int>(row.attributes.size()));
    for (int i = 0; i < tag.GetAttributeCount(); ++i) {
      EXPECT_EQ(htmltest::Narrow(tag.GetAttributeName(i)), row.attributes[i].first);
      EXPECT_EQ(htmltest::Narrow(tag.GetAttributeValue(i)), row.attributes[i].second);
    }
  }
}

TEST(HTMLTagTest, LookupIgnoresCaseAndTakesTheFirst) {
  CHTMLTag tag = Tag(u"A href=x HREF=y");
  EXPECT_EQ(tag.GetAttribute(u"HREF"), KString(u"x"));
  // A missing attribute reads as empty, just as one without a value does. HasAttribute is what
  // tells the two apart.
  EXPECT_EQ(tag.GetAttribute(u"Name"), KString(u""));
  EXPECT_TRUE(tag.HasAttribute(u"hReF"));
  EXPECT_FALSE(tag.HasAttribute(u"NAME"));
}

TEST(HTMLTagTest, OnlyHashAndSixHexDigitsAreColours) {
  struct Row {
    const char16_t* text;
    BOOL ok;
    COLORREF color;
  };
  // The digits may be in either case, but the hash and exactly six of them are required: three or
  // seven fail, and so do colour names.
  const Row rows[] = {{u"T C=#FF8000", TRUE, RGB(0xFF, 0x80, 0x00)}, {u"T C=#0a0B0c", TRUE, RGB(10, 11, 12)},
                      {u"T C=FF8000", FALSE, 0},    {u"T C=#FFF", FALSE, 0},   {u"T C=red", FALSE, 0},
                      {u"T C=#GG0000", FALSE, 0},   {u"T C=#FF80001", FALSE, 0}, {u"T", FALSE, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(htmltest::Narrow(row.text));
    // A recognisable start value, so that a failed read that still wrote something would show.
    COLORREF color = 0x12345678;
    EXPECT_EQ(Tag(row.text).GetColorAttribute(u"C", &color), row.ok);
    EXPECT_EQ(color, row.ok ? row.color : 0x12345678u) << "a failed read leaves the colour";
  }
  // The argument is the fallback: 7 comes back when BGCOLOR is there but is not a valid colour.
  EXPECT_EQ(Tag(u"TD BGCOLOR=#010203").GetBkColor(7), RGB(1, 2, 3));
  EXPECT_EQ(Tag(u"TD BGCOLOR=blue").GetBkColor(7), 7u);
}

TEST(HTMLTagTest, AlignMarginsSizesAndNumbers) {
  struct AlignRow {
    const char16_t* text;
    int align;
  };
  // Codes are 1 left, 2 right, 3 center and 4 justify. A missing or unknown value such as middle
  // counts as left.
  for (const AlignRow& row : {AlignRow{u"P", 1}, AlignRow{u"P ALIGN=left", 1}, AlignRow{u"P ALIGN=right", 2},
                              AlignRow{u"P ALIGN=Center", 3}, AlignRow{u"P ALIGN=JUSTIFY", 4},
                              AlignRow{u"P ALIGN=middle", 1}}) {
    SCOPED_TRACE(htmltest::Narrow(row.text));
    EXPECT_EQ(Tag(row.text).GetAlign(), row.align);
  }
  CHTMLTag body = Tag(u"BODY LEFTMARGIN=5 topmargin=-3 RIGHTMARGIN=x");
  // GetMargin takes just the side and reads the attribute named side plus MARGIN, ignoring case.
  // Text that is no number and a missing attribute both give 0, while negative values are kept.
  EXPECT_EQ(body.GetMargin(u"LEFT"), 5);
  EXPECT_EQ(body.GetMargin(u"TOP"), -3);
  EXPECT_EQ(body.GetMargin(u"RIGHT"), 0);
  EXPECT_EQ(body.GetMargin(u"BOTTOM"), 0);

  int w = -1, h = -1;
  // Reading stops at the first character that is not a digit, so 24px gives 24.
  Tag(u"IMG WIDTH=16 HEIGHT=24px").GetSize(&w, &h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 24);
  // Both variables still hold 16 and 24 here, so the call has to overwrite each: too large is cut
  // to kMaxSize, negative is raised to 0.
  Tag(u"IMG WIDTH=999999999 HEIGHT=-4").GetSize(&w, &h);
  EXPECT_EQ(w, CHTMLTag::kMaxSize) << "sizes are bounded";
  EXPECT_EQ(h, 0);
  // The named styles add no bits: the result is exactly the style passed in.
  EXPECT_EQ(Tag(u"IMG WND_STYLE=WS_BORDER,WS_TABSTOP").GetWindowStyle(0x50000007), 0x50000007u);

  struct NumberRow {
    const char16_t* text;
    int value;
  };
  // Leading blanks and a sign are accepted, and overflow stops at the int limits instead of
  // wrapping. The lowest int is written as a subtraction because 2147483648 does not fit an int
  // literal.
  for (const NumberRow& row : {NumberRow{u"42", 42}, NumberRow{u"  -7x", -7}, NumberRow{u"+3", 3},
                               NumberRow{u"x", 0}, NumberRow{u"", 0}, NumberRow{u"99999999999999999999", 2147483647},
                               NumberRow{u"-99999999999999999999", -2147483647 - 1}}) {
    SCOPED_TRACE(htmltest::Narrow(row.text));
    EXPECT_EQ(CHTMLTag::Decimal(row.text), row.value);
  }
}

}  // namespace
