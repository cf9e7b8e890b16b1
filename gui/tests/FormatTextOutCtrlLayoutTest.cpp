// Layout and painting of the renderer: column widths, borders, alignment and
// justification, layers and margins, background pictures. Pictures of exact
// sizes stand in for words, so positions can be checked to the pixel.

#include <gtest/gtest.h>

#include <string>

#include "HtmlHost.h"
#include "gui/FormatTextOutCtrl.h"
#include "gui/ImageInfo.h"
#include "testing/ui/TestHelper.h"

namespace {

// Lays out and paints markup in a real child window and checks positions and colours to the pixel.
// Show creates the renderer on its first call and afterwards only resizes it and sets new markup,
// so one test can show several pages in turn. ImageRects then walks the finished layout for the
// places of the pictures, and Render delivers the painted pixels. The pictures are solid bitmaps
// in a temporary folder, named after their width (w) or height (h), and the expected numbers in
// the tests are sums of these sizes.
class FormatTextOutCtrlLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Make(500, 400));
    w10 = htmltest::SolidBmp(dir, "w10.bmp", 10, 13, RGB(200, 0, 0));
    w20 = htmltest::SolidBmp(dir, "w20.bmp", 20, 13, RGB(0, 200, 0));
    w30 = htmltest::SolidBmp(dir, "w30.bmp", 30, 10, RGB(0, 0, 200));
    w150 = htmltest::SolidBmp(dir, "w150.bmp", 150, 8, RGB(90, 90, 90));
    h7 = htmltest::SolidBmp(dir, "h7.bmp", 10, 7, RGB(10, 10, 10));
    h5 = htmltest::SolidBmp(dir, "h5.bmp", 10, 5, RGB(20, 20, 20));
  }
  void TearDown() override {
    // The child window goes before its parent, which would otherwise take it along.
    renderer.DestroyWindow();
    host.DestroyWindow();
  }
  void Show(int width, int height, const std::u16string& markup) {
    // The window is made as late as this so that a test can set up the renderer before it exists.
    // A failed ASSERT leaves only Show, and the calling test goes on.
    if (!renderer.GetSafeHwnd()) ASSERT_TRUE(renderer.Create(CRect(0, 0, width, height), &host, 7, WS_VISIBLE));
    else renderer.MoveWindow(0, 0, width, height);
    ASSERT_TRUE(renderer.SetHTMLText(markup.c_str()));
  }
  static std::u16string Img(const std::u16string& src) { return u"<IMG SRC=" + src + u">"; }
  // The places the pictures were drawn at, in document order.
  std::vector<CRect> ImageRects() {
    std::vector<CRect> out;
    for (int l = 0; l < renderer.GetLayerCount(); ++l) Collect(renderer.GetLayer(l), out);
    return out;
  }
  // Rows are CTables just like layers and tables, so one recursion serves them all. A nested table
  // is entered at its place among the column's items, which keeps the document order.
  static void Collect(CFormatTextOutCtrl::CTable* table, std::vector<CRect>& out) {
    for (int c = 0; c < table->GetColumnCount(); ++c) {
      auto& items = table->GetColumn(c)->m_items;
      for (INT_PTR i = 0; i < items.GetSize(); ++i) {
        if (dynamic_cast<CImageInfo*>(items[i])) out.push_back(items[i]->GetItemRect());
        if (auto* inner = dynamic_cast<CFormatTextOutCtrl::CTable*>(items[i])) Collect(inner, out);
      }
    }
    for (int r = 0; r < table->GetRowCount(); ++r) Collect(table->GetRow(r), out);
  }
  CFormatTextOutCtrl::CTable* FirstTable() {
    // The cast is unchecked: the markup shown has to begin with a table.
    return static_cast<CFormatTextOutCtrl::CTable*>(renderer.GetLayer(0)->GetColumn(0)->m_items[0]);
  }

  bmptest::TempDir dir;
  htmltest::Host host;
  CFormatTextOutCtrl renderer{RGB(255, 255, 255), RGB(0, 0, 0)};
  std::u16string w10, w20, w30, w150, h7, h5;
};

TEST_F(FormatTextOutCtrlLayoutTest, ColumnWidthsShareWhatFixedColumnsLeave) {
  struct Row {
    const char16_t* cells;
    std::vector<int> widths;
  };
  // With 400 offered, the fixed 100 leaves 300, which is 150 for each open column; 30% is 120 and
  // leaves 280. The fixed 300 and 200 already exceed 400, so the open column gets 0 and no
  // negative width. 50% and 25% are not stretched, and 100 stay unused.
  const Row rows[] = {
      {u"<TD>a<TD>b<TD WIDTH=100>c", {150, 150, 100}},
      {u"<TD WIDTH=30%>a<TD>b", {120, 280}},
      {u"<TD WIDTH=300>a<TD WIDTH=200>b<TD>c", {300, 200, 0}},
      {u"<TD WIDTH=50%>a<TD WIDTH=25%>b", {200, 100}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(htmltest::Narrow(row.cells));
    Show(400, 200, u"<TABLE><TR>" + std::u16string(row.cells) + u"</TR></TABLE>");
    CFormatTextOutCtrl::CTable* table = FirstTable();
    EXPECT_EQ(table->GetWidth(), 400) << "tables take the whole width offered";
    CFormatTextOutCtrl::CTable* tr = table->GetRow(0);
    ASSERT_EQ(tr->GetColumnCount(), static_cast<int>(row.widths.size()));
    for (int i = 0; i < tr->GetColumnCount(); ++i) EXPECT_EQ(tr->GetColumnWidth(i, 400), row.widths[i]) << i;
  }
}

TEST_F(FormatTextOutCtrlLayoutTest, BorderFramesTheTableAndInsetsItsCells) {
  Show(200, 100, u"<TABLE BORDER=1 BORDERCOLOR=#FF0000><TR><TD>" + Img(w10) + u"</TD></TR></TABLE>");
  CFormatTextOutCtrl::CTable* table = FirstTable();
  EXPECT_EQ(table->GetBorderInset(), 3);
  // The inset counts at the top and at the bottom: 13 for the picture plus 2 * 3.
  EXPECT_EQ(table->GetHeight(), 13 + 6);
  auto rects = ImageRects();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].TopLeft(), CPoint(3, 3));
  renderer.Invalidate();
  ui::test::Image image = ui::test::Render(renderer);
  EXPECT_EQ(image.Pixel(0, 0), RGB(255, 0, 0));
  // The far corner of the frame: the last column of the 200 wide window and the last row of the 19
  // high table.
  EXPECT_EQ(image.Pixel(199, 18), RGB(255, 0, 0));
  EXPECT_EQ(image.Pixel(1, 1), RGB(255, 255, 255)) << "one frame for BORDER=1";
  EXPECT_EQ(image.Pixel(3, 3), RGB(200, 0, 0));
  EXPECT_EQ(renderer.GetContentHeight(), 19);
}

TEST_F(FormatTextOutCtrlLayoutTest, LinesAreAlignedInTheirColumn) {
  struct Row {
    const char16_t* paragraph;
    int left;
  };
  // The three pictures take 10 + 20 + 10 = 40 of 100, so 60 are spare: half of that stands in
  // front when centred, all of it when aligned right.
  const Row rows[] = {{u"<P>", 0}, {u"<P ALIGN=CENTER>", 30}, {u"<P ALIGN=RIGHT>", 60}, {u"<CENTER>", 30}};
  for (const Row& row : rows) {
    SCOPED_TRACE(htmltest::Narrow(row.paragraph));
    Show(100, 100, row.paragraph + Img(w10) + Img(w20) + Img(w10));
    auto rects = ImageRects();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].left, row.left);
    EXPECT_EQ(rects[1].left, row.left + 10);
    EXPECT_EQ(rects[2].left, row.left + 30);
  }
}

TEST_F(FormatTextOutCtrlLayoutTest, JustifiedLinesSpreadTheSpareButNotTheLastLine) {
  Show(100, 100, u"<P ALIGN=JUSTIFY>" + Img(w30) + Img(w30) + Img(w30) + Img(w30) + Img(w30));
  auto rects = ImageRects();
  ASSERT_EQ(rects.size(), 5u);
  // 10 pixels spare over 3 pictures: 3 each and the remainder after the first.
  EXPECT_EQ(rects[0].left, 0);
  // 30 + 3 + 1 = 34, then 34 + 30 + 3 = 67; the third picture's share of 3 falls behind it, at the
  // end of the line.
  EXPECT_EQ(rects[1].left, 34);
  EXPECT_EQ(rects[2].left, 67);
  EXPECT_EQ(rects[2].right, 97) << "the line ends 3 pixels short";
  EXPECT_EQ(rects[3].left, 0);
  EXPECT_EQ(rects[3].top, 10);
  EXPECT_EQ(rects[4].left, 30) << "the last line is not stretched";
}

TEST_F(FormatTextOutCtrlLayoutTest, AnItemWiderThanTheColumnStandsAlone) {
  // The wide picture breaks the line before and after itself, so the heights 10, 8 and 10 stack up
  // to tops of 0, 10 and 18 and a content height of 28.
  Show(100, 100, Img(w30) + Img(w150) + Img(w30));
  auto rects = ImageRects();
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].TopLeft(), CPoint(0, 0));
  EXPECT_EQ(rects[1].TopLeft(), CPoint(0, 10));
  EXPECT_EQ(rects[1].right, 150) << "it overflows to the right";
  EXPECT_EQ(rects[2].TopLeft(), CPoint(0, 18));
  EXPECT_EQ(renderer.GetContentHeight(), 28);
}

TEST_F(FormatTextOutCtrlLayoutTest, FlowLayersStackAndPlacedLayersIgnoreMargins) {
  // The /DIV has no opening tag and still starts a second flow layer. That one begins at 10 + 13 =
  // 23 and ends 7 lower, at 30; the placed picture reaches down to 55 without raising the content
  // height.
  Show(300, 200, u"<BODY TOPMARGIN=10 LEFTMARGIN=4>" + Img(w10) + u"</DIV>" + Img(h7) +
                     u"<LAYER LEFT=100 TOP=50>" + Img(h5) + u"</LAYER>");
  auto rects = ImageRects();
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].TopLeft(), CPoint(4, 10));
  EXPECT_EQ(rects[1].TopLeft(), CPoint(4, 23)) << "the second flow layer starts at the first's bottom";
  EXPECT_EQ(rects[2].TopLeft(), CPoint(100, 50));
  EXPECT_EQ(renderer.GetContentHeight(), 30) << "top margin and both flow layers; placed layers do not count";

  Show(300, 200, u"<BODY TOPMARGIN=10>" + Img(w10));
  // 10 + 13: nothing is left of the layers of the page before.
  EXPECT_EQ(renderer.GetContentHeight(), 23);
}

TEST_F(FormatTextOutCtrlLayoutTest, BackgroundPictureTilesFromTheCorner) {
  // One red pixel in the corner of an otherwise green tile marks where each copy starts, so red is
  // expected at multiples of 16.
  std::u16string tile = dir.Write("tile.bmp", bmptest::Picture24(16, 16, [](int x, int y) {
                                    return x == 0 && y == 0 ? RGB(255, 0, 0) : RGB(0, 255, 0);
                                  }).Bytes());
  Show(40, 20, u"<BODY BACKGROUND=" + tile + u">");
  EXPECT_TRUE(renderer.HasBackgroundBitmap());
  renderer.Invalidate();
  ui::test::Image image = ui::test::Render(renderer);
  for (POINT p : {POINT{0, 0}, POINT{16, 0}, POINT{32, 0}, POINT{0, 16}, POINT{16, 16}, POINT{32, 16}})
    EXPECT_EQ(image.Pixel(p.x, p.y), RGB(255, 0, 0)) << p.x << "," << p.y;
  EXPECT_EQ(image.Pixel(1, 1), RGB(0, 255, 0));

  // The key colour becomes the page's background once, at load.
  Show(40, 20, u"<BODY BGCOLOR=#FFFFFF BACKGROUND=" + tile + u" TRANSPARENT=#00FF00>");
  renderer.Invalidate();
  image = ui::test::Render(renderer);
  // This pixel was green and takes BGCOLOR; the red corner does not match the key and stays.
  EXPECT_EQ(image.Pixel(1, 1), RGB(255, 255, 255));
  EXPECT_EQ(image.Pixel(16, 0), RGB(255, 0, 0));

  // A picture that cannot be loaded leaves the background colour.
  Show(40, 20, u"<BODY BGCOLOR=#0000FF BACKGROUND=/nonexistent/tile.bmp>");
  EXPECT_FALSE(renderer.HasBackgroundBitmap());
  renderer.Invalidate();
  EXPECT_EQ(ui::test::Render(renderer).Pixel(1, 1), RGB(0, 0, 255));
}

TEST_F(FormatTextOutCtrlLayoutTest, LentBrushPaintsTheBackground) {
  CBrush brush(RGB(1, 2, 3));
  renderer.SetBackgroundBrush(brush);
  Show(40, 20, u"<BODY BGCOLOR=#FF0000>");
  renderer.Invalidate();
  EXPECT_EQ(ui::test::Render(renderer).Pixel(20, 10), RGB(1, 2, 3));
  // The brush is a local that dies before TearDown destroys the renderer, so the loan ends here.
  // The BGCOLOR of the page already shown then appears without another parse.
  renderer.SetBackgroundBrush(nullptr);
  renderer.Invalidate();
  EXPECT_EQ(ui::test::Render(renderer).Pixel(20, 10), RGB(255, 0, 0));
}

TEST_F(FormatTextOutCtrlLayoutTest, ASizeChangeLaysOutAgain) {
  Show(100, 100, Img(w30) + Img(w30) + Img(w30));
  EXPECT_EQ(renderer.GetContentHeight(), 10);
  // Only the window changes, not the markup: 3 * 30 = 90 fitted into 100, but even two pictures
  // need 60 and 50 is all there is.
  renderer.MoveWindow(0, 0, 50, 100);
  EXPECT_EQ(renderer.GetContentHeight(), 30) << "one picture a line";
}

TEST_F(FormatTextOutCtrlLayoutTest, CellBackgroundsAndTextArePainted) {
  Show(200, 60, u"<TABLE><TR><TD BGCOLOR=#00FF00>" + Img(w10) + u"</TD><TD><FONT COLOR=#FF0000>MMMM</FONT></TD></TR></TABLE>");
  renderer.Invalidate();
  ui::test::Image image = ui::test::Render(renderer);
  EXPECT_EQ(image.Pixel(50, 5), RGB(0, 255, 0)) << "the first cell's own background";
  EXPECT_EQ(image.Pixel(0, 0), RGB(200, 0, 0));
  int red = 0, stray = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      COLORREF c = image.Pixel(x, y);
      // The bounds are loose because smoothed glyph edges mix the text colour with the background.
      // The red picture in the first 10 columns passes them too, which is why neither count looks
      // at x below 10.
      bool reddish = GetRValue(c) > 150 && GetGValue(c) < 100 && GetBValue(c) < 100;
      if (reddish && x >= 100) ++red;
      if (reddish && x >= 10 && x < 100) ++stray;
    }
  EXPECT_GT(red, 20) << "the text in its colour, in the second cell";
  EXPECT_EQ(stray, 0);
}

// A colour chosen for a light page (the status page's headings) reads on a
// dark one: it is lightened there, and kept as it is on a light page.
TEST_F(FormatTextOutCtrlLayoutTest, ADarkTextColourIsLightenedOnADarkPage) {
  const COLORREF heading = RGB(0x2F, 0x5D, 0x8A);
  const struct {
    const char16_t* page;
    bool lightened;
  } rows[] = {{u"#FFFFFF", false}, {u"#F0F0F0", false}, {u"#202428", true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(htmltest::Narrow(r.page));
    Show(200, 40, std::u16string(u"<TABLE><TR><TD BGCOLOR=") + r.page + u"><B><FONT COLOR=#2F5D8A>MMMM</FONT></B></TD></TR></TABLE>");
    renderer.Invalidate();
    const ui::test::Image image = ui::test::Render(renderer);
    int asChosen = 0, light = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const COLORREF c = image.Pixel(x, y);
        asChosen += c == heading;
        // The chosen colour has a blue of 0x8A = 138, below 160, so it cannot count as light
        // itself. The lead over red keeps out white and grey pixels.
        light += GetBValue(c) > 160 && GetBValue(c) > GetRValue(c) + 30;
      }
    if (r.lightened) {
      EXPECT_EQ(asChosen, 0);
      EXPECT_GT(light, 20) << "a light blue";
    } else {
      EXPECT_GT(asChosen, 20);
    }
  }
}

}  // namespace
