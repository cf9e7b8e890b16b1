// Words: their size in their font, the line-break marker, entities, and
// the process-wide font cache.

#include "gui/WordInfo.h"

#include <gtest/gtest.h>

#include <string>

#include "HtmlHost.h"
#include "testing/ui/TestHelper.h"

namespace {

// Each test starts from the same font state, which ResetFont fills in from the owner, and copies
// it before changing a field. No window is needed, as a memory device context is enough to measure
// and draw.
class WordInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    dc.CreateCompatibleDC(nullptr);
    owner.ResetFont(font);
  }
  // Builds a new word for every measurement, so no size is carried over from an earlier one. In
  // these tests kind 3 is a piece of text and kind 1 is a line break.
  CSize Measure(int kind, const char16_t* text, const CFormatTextOutCtrl::CFontInfo& f) {
    CWordInfo word(&owner, kind, text, f, u"");
    CRect available(0, 0, 500, 500);
    word.Measure(&dc, &available);
    return CSize(word.GetWidth(), word.GetHeight());
  }
  CDC dc;
  CFormatTextOutCtrl owner{RGB(255, 255, 255), 0};
  CFormatTextOutCtrl::CFontInfo font;
};

TEST_F(WordInfoTest, WordsMeasureTheirTextTrailingBlankIncluded) {
  CSize ab = Measure(3, u"ab", font);
  CSize abBlank = Measure(3, u"ab ", font);
  EXPECT_GT(ab.cx, 0);
  EXPECT_GT(abBlank.cx, ab.cx) << "the blank keeps words apart";
  EXPECT_EQ(abBlank.cy, ab.cy);
  // Entities: two blanks and an x, one piece.
  CWordInfo nbsp(&owner, 3, u"&nbsp;&nbsp;x", font, u"");
  EXPECT_EQ(nbsp.GetText(), KString(u"  x"));
  EXPECT_EQ(Measure(3, u"&nbsp;&nbsp;x", font).cx, Measure(3, u"  x", font).cx);
  // Entity names are case-sensitive, so "&NBSP;" stays as it is. A word does not decode "&amp;"
  // either.
  EXPECT_EQ(CWordInfo(&owner, 3, u"&NBSP;&amp;", font, u"").GetText(), KString(u"&NBSP;&amp;"));
  // Numeric references give their one character; anything short of one
  // stays as written.
  struct Row {
    const char16_t* text;
    const char16_t* shown;
  } rows[] = {
      {u"&#60;b&#62;", u"<b>"},       {u"&#x3C;&#X3e;", u"<>"},   {u"&#38;nbsp;", u"&nbsp;"},
      {u"&#60", u"&#60"},             {u"&#;", u"&#;"},           {u"&#x;", u"&#x;"},
      {u"&#0;", u"&#0;"},             {u"&#55296;", u"&#55296;"}, {u"&#1114112;", u"&#1114112;"},
      {u"a&#9999999;", u"a&#9999999;"}, {u"&#233;t&#233;", u"\u00e9t\u00e9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(htmltest::Narrow(row.text));
    EXPECT_EQ(CWordInfo(&owner, 3, row.text, font, u"").GetText(), KString(row.shown));
  }
  // Bigger and bold fonts give bigger words.
  CFormatTextOutCtrl::CFontInfo big = font;
  big.m_nSize = 6;
  big.m_bBold = 1;
  CSize bigAb = Measure(3, u"ab", big);
  EXPECT_GT(bigAb.cx, ab.cx);
  EXPECT_GT(bigAb.cy, ab.cy);
}

TEST_F(WordInfoTest, EmptyWordsAndBreaksTakeNoWidth) {
  // An empty piece of text takes no height either, whereas a break is as high as a line of its
  // font.
  EXPECT_EQ(Measure(3, u"", font), CSize(0, 0));
  CSize lineBreak = Measure(1, u"", font);
  EXPECT_EQ(lineBreak.cx, 0);
  EXPECT_EQ(lineBreak.cy, Measure(3, u" ", font).cy) << "one line of its font";
  CWordInfo marker(&owner, 1, u"", font, u"");
  CRect available(0, 0, 100, 100);
  marker.Measure(&dc, &available);
  // Draw returns the height it used even for a break, but the item rectangle stays empty.
  EXPECT_EQ(marker.Draw(&dc, 5, 5), lineBreak.cy);
  EXPECT_TRUE(marker.GetItemRect().IsRectEmpty()) << "a break never draws";
}

TEST_F(WordInfoTest, EqualFontStatesShareOneCachedFont) {
  // The cache lives as long as the process: a face no earlier run cached.
  static int run = 0;
  CFormatTextOutCtrl::CFontInfo mine = font;
  // Equal states are found again by the cache, so a repeated run with the same face would find
  // both entries in place and the growth by one below would not happen.
  mine.m_strFace = KString(u"Cached Face ") + KString::GetStringFromANSI(std::to_string(++run).c_str());
  CFormatTextOutCtrl::CFontInfo same = mine;
  CFont* a = GetCachedFont(&mine);
  // Taken after the first lookup has added its entry, so the second lookup has to leave the size
  // alone. It passes a different object with equal values, which shows that states are compared by
  // value and not by address.
  INT_PTR size = g_FontCache.GetSize();
  EXPECT_EQ(GetCachedFont(&same), a);
  EXPECT_EQ(g_FontCache.GetSize(), size);
  CFormatTextOutCtrl::CFontInfo other = mine;
  other.m_strFace.MakeLower();  // faces compare case-sensitively
  EXPECT_NE(GetCachedFont(&other), a);
  EXPECT_EQ(g_FontCache.GetSize(), size + 1);
  ASSERT_TRUE(a->GetSafeHandle());
  // An absurd size step still makes a usable font.
  CFormatTextOutCtrl::CFontInfo huge = font;
  huge.m_nSize = 1000000;
  CFont* hugeFont = GetCachedFont(&huge);
  ASSERT_TRUE(hugeFont->GetSafeHandle());
  LOGFONTW lf{};
  hugeFont->GetLogFont(&lf);
  // A negative lfHeight is a character height, so this limits the font to 400 units however large
  // the size step is.
  EXPECT_GE(lf.lfHeight, -400);
}

TEST_F(WordInfoTest, DrawnWordsShowInTheirColour) {
  CFormatTextOutCtrl::CFontInfo red = font;
  red.m_crColor = RGB(255, 0, 0);
  // A new memory context holds a single monochrome pixel, so a real bitmap has to be selected
  // before any colour can be drawn and read back.
  CBitmap bitmap;
  bitmap.CreateBitmap(100, 30, 1, 32, nullptr);
  CBitmap* old = dc.SelectObject(&bitmap);
  CRect all(0, 0, 100, 30);
  CBrush white(RGB(255, 255, 255));
  dc.FillRect(&all, &white);
  dc.SetBkMode(TRANSPARENT);
  CWordInfo word(&owner, 3, u"MMM", red, u"x");
  word.Measure(&dc, &all);
  EXPECT_EQ(word.Draw(&dc, 10, 5), word.GetHeight());
  EXPECT_EQ(word.GetItemRect(), CRect(10, 5, 10 + word.GetWidth(), 5 + word.GetHeight()));
  // Each reddish pixel adds 1 to one of the two counts, depending on whether it lies in the word's
  // rectangle.
  int inside = 0, outside = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) {
      COLORREF c = dc.GetPixel(x, y);
      // A range and not an exact colour, because smoothed edges blend red with white. Pure white
      // has a green part of 255 and is not counted.
      bool reddish = GetRValue(c) > 150 && GetGValue(c) < 120;
      (word.GetItemRect().PtInRect(CPoint(x, y)) ? inside : outside) += reddish;
    }
  EXPECT_GT(inside, 10);
  EXPECT_EQ(outside, 0);
  // The bitmap must be out of the context before its destructor runs, because GDI does not delete
  // a bitmap that is still selected.
  dc.SelectObject(old);
}

}  // namespace
