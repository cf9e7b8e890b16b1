// The parse of markup into the renderer's model: words, tag effects, font
// states, tables and layers, and markup that is broken on purpose.

#include "gui/FormatTextOutCtrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "HtmlHost.h"
#include "gui/HTMLTag.h"
#include "gui/WordInfo.h"
#include "testing/ui/TestHelper.h"

using htmltest::Describe;

namespace {

// Parses markup and compares the model that comes out of it: layers hold columns, columns hold
// items, and each word carries the font state and link it was parsed under. Most tests need no
// window, since ParseHTML alone builds the model; the test of broken markup also lays out and
// paints. Describe turns a column into a short string, while Words and AllWords give access to the
// single words. Their pointers belong to the control's model, so the tests fetch them again after
// each parse.
class FormatTextOutCtrlTest : public testing::Test {
 protected:
  void SetUp() override { ui::EnsureApplication(); }
  CFormatTextOutCtrl::CColumn* FirstColumn() { return ctrl.GetLayer(0)->GetColumn(0); }
  // The words of the first column, in order.
  std::vector<const CWordInfo*> Words() {
    std::vector<const CWordInfo*> words;
    auto* column = FirstColumn();
    // The cast alone is not enough: a CWordInfo counts as a word of the text only if its kind is
    // 3.
    for (INT_PTR i = 0; i < column->m_items.GetSize(); ++i)
      if (auto* w = dynamic_cast<const CWordInfo*>(column->m_items[i]); w && w->GetKind() == 3) words.push_back(w);
    return words;
  }
  // The words of every column of the document, nested tables too.
  std::vector<const CWordInfo*> AllWords() {
    std::vector<const CWordInfo*> words;
    // A std::function captured by reference, because a lambda held in an auto variable could not
    // call itself. Layers, nested tables and rows are all CTables, so the same call descends into
    // each of them.
    std::function<void(const CFormatTextOutCtrl::CTable*)> table = [&](const CFormatTextOutCtrl::CTable* t) {
      for (int c = 0; c < t->GetColumnCount(); ++c) {
        const auto* column = t->GetColumn(c);
        for (INT_PTR i = 0; i < column->m_items.GetSize(); ++i) {
          if (auto* w = dynamic_cast<const CWordInfo*>(column->m_items[i]); w && w->GetKind() == 3) words.push_back(w);
          if (auto* nested = dynamic_cast<const CFormatTextOutCtrl::CTable*>(column->m_items[i])) table(nested);
        }
      }
      for (int r = 0; r < t->GetRowCount(); ++r) table(t->GetRow(r));
    };
    for (int l = 0; l < ctrl.GetLayerCount(); ++l) table(ctrl.GetLayer(l));
    return words;
  }
  CFormatTextOutCtrl ctrl{RGB(255, 255, 255), RGB(0, 0, 0)};
};

// Block tags leave breaks (B) and alignment changes (A) between the words. A picture with ALIGN
// gets a line of its own, and the old alignment returns after it: "B A2 I B A1". A picture without
// SRC leaves nothing, and one inside a table but outside a cell is dropped.
TEST_F(FormatTextOutCtrlTest, MarkupBecomesItemsOfTheColumn) {
  struct Row {
    const char16_t* markup;
    const char* items;
  };
  // A blank ends a word and belongs to it, so the second blank of "a  b" becomes a word of its
  // own. Blanks and breaks before the first word vanish, a line end counts as one blank, and a tab
  // stays inside its word. &nbsp; turns into a blank that does not split, while &amp; and &lt; are
  // kept in the word as written. A "<" that is never closed swallows the rest.
  const Row rows[] = {
      {u"a  b", "W[a ] W[ ] W[b]"},
      {u"<BR>x", "W[x]"},
      {u"  x", "W[x]"},
      {u"a\r\nb\tc", "W[a ] W[b\tc]"},
      {u"x<P ALIGN=CENTER>y", "W[x] B A3 W[y]"},
      {u"x<P>y", "W[x] B A1 W[y]"},
      {u"<CENTER>x</CENTER>y", "A3 W[x] B A1 W[y]"},
      {u"<OL><LI>a</LI><LI>b</LI></OL>", "W[1. ] W[a] B W[2. ] W[b] B B"},
      {u"<UL><LI>a</LI></UL>", "W[- ] W[a] B"},
      {u"<LI>a", "W[1. ] W[a]"},
      {u"x&amp;y &lt;z&gt;", "W[x&amp;y ] W[&lt;z&gt;]"},
      {u"a&nbsp;&nbsp;b", "W[a  b]"},
      {u"a<b", "W[a]"},
      {u"a>b", "W[a>] W[b]"},
      {u"<COMMENT>hidden</COMMENT>shown", "W[shown]"},
      {u"<HR>", "B X"},
      {u"t<IMG SRC=x ALIGN=RIGHT>", "W[t] B A2 I B A1"},
      {u"<IMG SRC=x>", "I"},
      {u"<IMG>", ""},
      {u"<TABLE><IMG SRC=x></TABLE>", "T0x0"},
      {u"<TABLE><TR><TD>a<TD>b</TABLE>", "T0x1"},
      {u"<INPUT TYPE=CHECKBOX>", "X"},
      {u"<UNKNOWN ATTR=1>x", "W[x]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(htmltest::Narrow(row.markup));
    ASSERT_TRUE(ctrl.ParseHTML(row.markup));
    EXPECT_EQ(Describe(FirstColumn()), row.items);
  }
}

TEST_F(FormatTextOutCtrlTest, ClosingTagsPopTheLastPushedState) {
  ctrl.ParseHTML(u"<B><I>x</B>y");
  auto words = Words();
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0]->GetFontInfo().m_bBold, 1);
  EXPECT_EQ(words[0]->GetFontInfo().m_bItalic, 1);
  EXPECT_EQ(words[1]->GetFontInfo().m_bBold, 1) << "/B popped what I pushed";
  EXPECT_EQ(words[1]->GetFontInfo().m_bItalic, 0);

  // Pops beyond the stack give the default state.
  ctrl.ParseHTML(u"<BASEFONT COLOR=#FF0000 FACE=Verdana>x</B></B>y");
  words = Words();
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0]->GetFontInfo().m_crColor, RGB(255, 0, 0));
  EXPECT_EQ(words[0]->GetFontInfo().m_strFace, KString(u"Verdana"));
  EXPECT_EQ(words[1]->GetFontInfo().m_crColor, RGB(0, 0, 0));
  EXPECT_EQ(words[1]->GetFontInfo().m_strFace, KString(u"Arial"));
}

TEST_F(FormatTextOutCtrlTest, FontTagsSetSizeFaceAndWeight) {
  struct Row {
    const char16_t* markup;
    int size;
    int bold;
    const char16_t* face;
  };
  // Sizes are steps from the plain text's 0: FONT SIZE=n gives n - 2, so 3 becomes 1 and 1 becomes
  // -1, BIG adds one each time, and a huge value stops at 200. "<H0>" is bold without a size of
  // its own, "<h1>" in lower case has no effect although "<font>" has, and a FACE list is kept
  // whole, comma included.
  const Row rows[] = {
      {u"<H1>x", 6, 1, u"Arial"},       {u"<H3>x", 2, 1, u"Arial"},       {u"<H6>x", -1, 1, u"Arial"},
      {u"<H0>x", 0, 1, u"Arial"},       {u"<h1>x", 0, 0, u"Arial"},       {u"<H1></H1>x", 0, 0, u"Arial"},
      {u"<FONT SIZE=3>x", 1, 0, u"Arial"}, {u"<FONT SIZE=1>x", -1, 0, u"Arial"}, {u"<BIG><BIG>x", 2, 0, u"Arial"},
      {u"<SMALL>x", -1, 0, u"Arial"},  {u"<TT>x", 0, 0, u"Courier New"}, {u"<font face=\"A b,C\">x", 0, 0, u"A b,C"},
      {u"<FONT SIZE=999999999>x", 200, 0, u"Arial"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(htmltest::Narrow(row.markup));
    ctrl.ParseHTML(row.markup);
    auto words = Words();
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0]->GetFontInfo().m_nSize, row.size);
    EXPECT_EQ(words[0]->GetFontInfo().m_bBold, row.bold);
    EXPECT_EQ(words[0]->GetFontInfo().m_strFace, KString(row.face));
  }
}

TEST_F(FormatTextOutCtrlTest, LinksColourAndUnderlineTheirWords) {
  // Both opening tags push a font state, but there is only one current link, and y replaces x. The
  // first /A clears the link and pops one state; the second finds no link and pops nothing, so v
  // stays underlined.
  ctrl.ParseHTML(u"<BODY LINK=#00FF00><A HREF=x><A HREF=y>t</A>u</A>v<A NAME=n>w");
  auto words = Words();
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0]->GetLink(), KString(u"y"));
  EXPECT_EQ(words[0]->GetFontInfo().m_crColor, RGB(0, 255, 0));
  EXPECT_EQ(words[1]->GetLink(), KString(u"")) << "the first /A closed the only open link";
  EXPECT_EQ(words[1]->GetFontInfo().m_crColor, RGB(0, 255, 0)) << "one push is left";
  EXPECT_EQ(words[1]->GetFontInfo().m_bUnderline, 1);
  EXPECT_EQ(words[2]->GetFontInfo().m_bUnderline, 1) << "the second /A found no open link";
  EXPECT_EQ(words[3]->GetLink(), KString(u""));
  // Every parse starts with the default link colour.
  ctrl.ParseHTML(u"<A HREF=z>t");
  EXPECT_EQ(ctrl.GetLinkColor(), RGB(0, 0, 255));
  EXPECT_EQ(Words()[0]->GetFontInfo().m_crColor, RGB(0, 0, 255));
  // On a dark desktop the default is the palette's link colour, readable there.
  ui::test::DarkDesktop dark;
  // The control was made before the desktop turned dark, so the default colour has to be looked up
  // during the parse.
  ctrl.ParseHTML(u"<A HREF=z>t");
  EXPECT_GT(ui::test::Lightness(ctrl.GetLinkColor()), 140);
}

TEST_F(FormatTextOutCtrlTest, TablesRowsAndCells) {
  ctrl.ParseHTML(
      u"<TABLE BGCOLOR=#00FF00 BORDER=2><TR><TD WIDTH=30% ALIGN=RIGHT>a<TD WIDTH=120 BGCOLOR=#0000FF>b<TD>c"
      u"</TR><TR><TD>d</TR></TABLE>e");
  auto* column = FirstColumn();
  ASSERT_EQ(Describe(column), "T0x2 W[e]");
  // The cast relies on the assertion above, which shows that the first item is a table.
  auto* table = static_cast<CFormatTextOutCtrl::CTable*>(column->m_items[0]);
  EXPECT_EQ(table->GetBkColor(), RGB(0, 255, 0));
  EXPECT_EQ(table->GetBorderWidth(), 2);
  EXPECT_EQ(table->GetBorderColor(), RGB(0, 255, 0)) << "no BORDERCOLOR: the frame has the table's colour";
  EXPECT_EQ(table->GetBorderInset(), 4);
  CFormatTextOutCtrl::CTable* row = table->GetRow(0);
  EXPECT_EQ(row->GetBkColor(), RGB(0, 255, 0)) << "rows inherit the background";
  ASSERT_EQ(row->GetColumnCount(), 3);
  struct Cell {
    int width, unit, align;
    COLORREF background;
    const char* items;
  };
  // Unit 1 is a percentage and unit 2 is pixels; a cell without WIDTH has 0 in unit 2. The third
  // cell is green although its neighbour is blue: a background comes down from the table through
  // the row, not from the cell before.
  const Cell cells[] = {{30, 1, 2, RGB(0, 255, 0), "W[a]"}, {120, 2, 1, RGB(0, 0, 255), "W[b]"},
                        {0, 2, 1, RGB(0, 255, 0), "W[c]"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto* cell = row->GetColumn(i);
    EXPECT_EQ(cell->m_nWidth, cells[i].width);
    EXPECT_EQ(cell->m_nUnit, cells[i].unit);
    EXPECT_EQ(cell->m_nAlign, cells[i].align);
    EXPECT_EQ(cell->m_crBackground, cells[i].background);
    EXPECT_EQ(Describe(cell), cells[i].items);
  }
  EXPECT_EQ(Describe(table->GetRow(1)->GetColumn(0)), "W[d]");
}

TEST_F(FormatTextOutCtrlTest, LayersNeedBothCoordinates) {
  // TOP=0 counts as not given, so no placed layer is made and b joins a in the first one.
  ctrl.ParseHTML(u"a<LAYER LEFT=10 TOP=0>b</LAYER>c");
  ASSERT_EQ(ctrl.GetLayerCount(), 2) << "ignored LAYER, but /LAYER starts a new flow layer";
  EXPECT_EQ(Describe(ctrl.GetLayer(0)->GetColumn(0)), "W[a] W[b]");
  EXPECT_EQ(Describe(ctrl.GetLayer(1)->GetColumn(0)), "W[c]");
  // An x of -1 marks a flow layer, one without a place of its own.
  EXPECT_EQ(ctrl.GetLayer(1)->GetPosition().x, -1);

  // DIV is treated like LAYER. Its text b already stands in the default column, which the first TD
  // takes over, so c follows b; only the second TD opens a new column.
  ctrl.ParseHTML(u"a<DIV LEFT=100 TOP=50 BGCOLOR=#FF0000>b<TD>c<TD>e</DIV>d");
  ASSERT_EQ(ctrl.GetLayerCount(), 3);
  CFormatTextOutCtrl::CTable* placed = ctrl.GetLayer(1);
  EXPECT_EQ(placed->GetPosition().x, 100);
  EXPECT_EQ(placed->GetPosition().y, 50);
  EXPECT_EQ(placed->GetBkColor(), RGB(255, 0, 0));
  ASSERT_EQ(placed->GetColumnCount(), 2) << "a TD in a layer takes its default column first";
  EXPECT_EQ(Describe(placed->GetColumn(0)), "W[b] W[c]");
  EXPECT_EQ(Describe(placed->GetColumn(1)), "W[e]");
  EXPECT_EQ(Describe(ctrl.GetLayer(2)->GetColumn(0)), "W[d]");
}

TEST_F(FormatTextOutCtrlTest, BodySetsBackgroundTextColourAndMargins) {
  ctrl.ParseHTML(u"<BODY BGCOLOR=#102030 TEXT=#FF0000 LEFTMARGIN=5 TOPMARGIN=7>x");
  EXPECT_EQ(ctrl.GetBackgroundColor(), RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(Words()[0]->GetFontInfo().m_crColor, RGB(255, 0, 0));
  CRect content;
  ctrl.GetContentRect(&content);
  EXPECT_EQ(content.left, 5);
  EXPECT_EQ(content.top, 7);
  // Margins stay for later parses until a BODY sets them again.
  ctrl.ParseHTML(u"y");
  ctrl.GetContentRect(&content);
  EXPECT_EQ(content.top, 7);
  EXPECT_EQ(ctrl.GetBackgroundColor(), RGB(255, 255, 255)) << "the background is the parse's";
}

// Broken or hostile markup: every text parses, lays out and paints, and the
// model stays within its bounds.
TEST_F(FormatTextOutCtrlTest, NastyMarkupNeverCrashesOrHangs) {
  bmptest::TempDir dir;
  // The picture claims 50 by 50 pixels, but its file ends after 80 bytes.
  bmptest::Bmp truncated = bmptest::Picture24(50, 50, [](int, int) { return RGB(1, 2, 3); });
  truncated.truncateTo = 80;
  std::u16string badBmp = dir.Write("bad.bmp", truncated.Bytes());
  std::u16string notPng = dir.Write("bad.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3});
  auto repeat = [](const std::u16string& s, int n) {
    std::u16string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // The rows cover tags that are never closed or never opened, nesting and repetition by the
  // thousand, numbers at or beyond the limits of a 32-bit int, where adding to a size or width
  // could overflow, and pictures that are missing, cut off or no files at all.
  const std::u16string rows[] = {
      u"<",
      u"<<<<>>>>",
      u"text <B unclosed",
      u"<A HREF=\"unterminated>x</A>",
      u"</TD></TD></TABLE></TR></LAYER></A></FONT></CENTER></H1></COMMENT>x",
      repeat(u"<TABLE><TR><TD>", 3000) + u"deep",
      repeat(u"<TR>", 3000) + u"rows",
      repeat(u"<DIV LEFT=1 TOP=1>", 2000) + u"layers",
      repeat(u"</DIV>", 3000),
      repeat(u"<B><I><FONT SIZE=7>", 5000) + u"fonts",
      repeat(u"<TD>", 3000),
      u"<FONT SIZE=-2147483648>x<FONT SIZE=2147483647>y<H1><BIG>z",
      u"<HR SIZE=2147483647><HR SIZE=-5>",
      u"<IMG TYPE=ICON SRC=x WIDTH=99999999 HEIGHT=99999999>",
      u"<INPUT TYPE=CHECKBOX WIDTH=-5 HEIGHT=999999999>",
      u"<TABLE BORDER=2147483647><TR><TD WIDTH=99999999999%>a<TD WIDTH=2147483647>b<TD>c</TABLE>",
      u"<BODY LEFTMARGIN=-2147483648 TOPMARGIN=2147483647 RIGHTMARGIN=99999999999>x",
      u"<LAYER LEFT=-2147483648 TOP=2147483647>x</LAYER>",
      u"<IMG SRC=/nonexistent/picture.bmp><IMG SRC=/tmp><IMG SRC=" + badBmp + u"><IMG SRC=" + notPng + u">",
      u"<BODY BACKGROUND=/nonexistent.bmp TRANSPARENT=#FF00FF>x",
      u"<IMG TYPE=AVI SRC=/nonexistent.avi WIDTH=10 HEIGHT=10><IMG TYPE=PIECHART SRC=c WIDTH=9 HEIGHT=9>",
      repeat(u"word ", 5000),
      repeat(u"<LI>", 5000),
      repeat(u"<INPUT TYPE=CHECKBOX WIDTH=5 HEIGHT=5>", 1000),
  };
  htmltest::Host host;
  ASSERT_TRUE(host.Make());
  CFormatTextOutCtrl renderer(RGB(255, 255, 255), RGB(0, 0, 0));
  ASSERT_TRUE(renderer.Create(CRect(0, 0, 300, 200), &host, 5, WS_VISIBLE));
  // One renderer takes all the rows in turn, so whatever a broken text leaves behind also has to
  // be harmless for the next.
  for (const std::u16string& markup : rows) {
    // Shortened, because the repeated rows are many thousands of characters long.
    SCOPED_TRACE(htmltest::Narrow(markup.substr(0, 60).c_str()));
    EXPECT_TRUE(renderer.SetHTMLText(markup.c_str()));
    renderer.Invalidate();
    ui::test::Image image = ui::test::Render(renderer);
    EXPECT_EQ(image.width, 300);
    // The rows with 2000 DIVs and 3000 closing tags ask for more layers than this.
    EXPECT_LE(renderer.GetLayerCount(), 1000);
  }
}

TEST_F(FormatTextOutCtrlTest, NestingIsCapped) {
  std::u16string markup;
  for (int i = 0; i < 200; ++i) markup += u"<TABLE><TR><TD>";
  markup += u"x";
  ctrl.ParseHTML(markup.c_str());
  int depth = 0;
  const CFormatTextOutCtrl::CTable* table = ctrl.GetLayer(0);
  // Follows the first path down: a table leads to its first row, and a row or layer leads to the
  // first item of its first column. A table and its row thus count as two levels. The walk ends at
  // the first item that is no table, or where a column is missing or empty.
  while (table) {
    const CFormatTextOutCtrl::CTable* next = nullptr;
    if (table->GetRowCount() > 0) next = table->GetRow(0);
    else if (auto* column = table->GetColumn(0); column && column->m_items.GetSize() > 0)
      next = dynamic_cast<const CFormatTextOutCtrl::CTable*>(column->m_items[0]);
    if (next) ++depth;
    table = next;
  }
  EXPECT_LE(depth, CFormatTextOutCtrl::kMaxTableNesting);
  // The lower bound shows that nesting really goes on up to the cap; without it, a parse that
  // dropped every inner table would pass too.
  EXPECT_GE(depth, CFormatTextOutCtrl::kMaxTableNesting - 1);
}

// Bold changes the weight of a text and nothing else, in its first line as
// anywhere: a line of bold text that opens a text keeps the size, face and
// colour its markup gives it.
TEST_F(FormatTextOutCtrlTest, BoldTextKeepsTheSizeFaceAndColourOfItsMarkup) {
  const char16_t* const rows[] = {
      u"<P><B>What do you want to do?</B></P><P>Choose.</P>",
      u"<BODY LEFTMARGIN=20><P><B>What the storage holds</B></P><TABLE></TABLE>",
      u"<BODY><BIG><B>No backup sets yet</B></BIG><BR><BR>A backup set",
      u"<FONT SIZE=6 FACE=\"Times New Roman\" COLOR=#FF0000><B>Big red</B></FONT><BR>text",
      u"<b>A new encryption key</b>",
      u"<TABLE><TR><TD WIDTH=75><IMG SRC=x></TD><TD><BIG><B>Welcome</B></BIG><BR>text</TD></TR></TABLE>",
      u"Plain <B>bold</B>",
  };
  auto font = [](const CFormatTextOutCtrl::CFontInfo& info) {
    std::unique_ptr<CFont> made(info.CreateFont());
    // The caller owns the CFont that CreateFont returns; the LOGFONTW is a copy and outlives it.
    LOGFONTW lf{};
    EXPECT_NE(made->GetLogFont(&lf), 0);
    return lf;
  };
  // The font of the first word `pick` takes from the text.
  auto first = [&](const std::u16string& text, const std::function<bool(const CWordInfo*)>& pick) {
    // Each call parses anew and replaces the model, so text and font are returned as copies and
    // not as a pointer to the word.
    EXPECT_TRUE(ctrl.ParseHTML(text.c_str()));
    for (const CWordInfo* word : AllWords())
      if (pick(word)) return std::make_pair(KString(word->GetText()), word->GetFontInfo());
    // The test fails here but runs on with default values, as an ASSERT cannot be used in a
    // function that returns something.
    ADD_FAILURE() << "no such word";
    return std::make_pair(KString(), CFormatTextOutCtrl::CFontInfo());
  };
  for (const char16_t* markup : rows) {
    SCOPED_TRACE(htmltest::Narrow(markup));
    const auto picked = first(markup, [](const CWordInfo* w) { return w->GetFontInfo().m_bBold != 0; });
    const KString text = picked.first;
    const CFormatTextOutCtrl::CFontInfo with = picked.second;
    std::u16string plain = markup;
    // Takes out each bold tag in either case. The closing bracket is part of the search text, so
    // BR, BIG and BODY stay.
    for (const char16_t* tag : {u"<B>", u"</B>", u"<b>", u"</b>"})
      for (size_t at; (at = plain.find(tag)) != std::u16string::npos;)
        plain.erase(at, std::char_traits<char16_t>::length(tag));
    // Finds the same word by its text in the version without bold tags. Whatever then differs
    // between the two fonts comes from the bold tag alone.
    const auto without = first(plain, [&](const CWordInfo* w) { return w->GetText() == text; }).second;
    EXPECT_EQ(with.m_crColor, without.m_crColor);
    EXPECT_EQ(with.m_nSize, without.m_nSize);
    EXPECT_EQ(with.m_strFace, without.m_strFace);
    // Equal font states are not enough: the fonts made from them are compared as well, since a
    // height could still change on the way.
    const LOGFONTW bold = font(with), regular = font(without);
    EXPECT_EQ(bold.lfHeight, regular.lfHeight);
    EXPECT_EQ(bold.lfItalic, regular.lfItalic);
    EXPECT_EQ(std::u16string(bold.lfFaceName), std::u16string(regular.lfFaceName));
    EXPECT_EQ(bold.lfWeight, FW_BOLD);
  }
}

}  // namespace
