// The gradient bands and the shadowed text, checked pixel by pixel.

#include <gtest/gtest.h>

#include "gui/GdiHelpers.h"
#include "platform/ui/WinApi.h"
#include "testing/ui/Canvas.h"

namespace {

using ui::test::Canvas;

TEST(GdiHelpersTest, BlackToWhiteInFourBands) {
  Canvas c(100, 10, RGB(1, 2, 3));
  // The second colour starts at the left. Band i of 4 lies i/4 of the way to the first colour,
  // rounded down: 255 * 1 / 4 gives 63, then 127 and 191, so full white is not reached.
  FillGradientRect(&c.dc, CRect(0, 0, 100, 10), RGB(255, 255, 255), RGB(0, 0, 0), 4);
  struct Row {
    int x;
    int grey;
  };
  // Each band is 25 pixels wide. Columns 24 and 25 lie on both sides of the first edge, 49 and 50
  // on both sides of the second.
  const Row rows[] = {{0, 0}, {24, 0}, {25, 63}, {49, 63}, {50, 127}, {75, 191}, {99, 191}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    EXPECT_EQ(c.dc.GetPixel(r.x, 5), RGB(r.grey, r.grey, r.grey));
  }
}

TEST(GdiHelpersTest, BandCountsAtTheEdges) {
  struct Row {
    int bands;
    COLORREF atMiddle;
  };
  // A count of zero or less leaves the background as it was. A single band takes the second colour
  // unmixed.
  const Row rows[] = {{0, RGB(1, 2, 3)}, {-3, RGB(1, 2, 3)}, {1, RGB(200, 10, 0)}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bands);
    Canvas c(40, 4, RGB(1, 2, 3));
    FillGradientRect(&c.dc, CRect(0, 0, 40, 4), RGB(0, 0, 255), RGB(200, 10, 0), r.bands);
    EXPECT_EQ(c.dc.GetPixel(20, 2), r.atMiddle);
    EXPECT_EQ(c.dc.GetPixel(39, 2), r.atMiddle) << "one band covers the whole width";
  }
}

TEST(GdiHelpersTest, ShadowLiesOnePixelRightAndDown) {
  Canvas c(120, 30, RGB(1, 2, 3));
  // White has both red and blue at 255, so neither predicate below takes the background for text
  // or shadow.
  c.dc.FillSolidRect(0, 0, 120, 30, RGB(255, 255, 255));
  CFont* gui = CFont::FromHandle(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  COLORREF before = c.dc.GetTextColor();
  DrawShadowText(&c.dc, CRect(5, 0, 120, 30), gui, RGB(0, 0, 255), RGB(255, 0, 0), u"Il");
  EXPECT_EQ(c.dc.GetTextColor(), before) << "the text colour is restored";
  EXPECT_EQ(c.dc.GetBkMode(), TRANSPARENT);
  // Text pixels are mostly blue, shadow pixels mostly red (edges are
  // smoothed); the shadow shows right of and below the text.
  auto blue = [](COLORREF p) { return GetBValue(p) > 160 && GetRValue(p) < 100; };
  auto red = [](COLORREF p) { return GetRValue(p) > 160 && GetBValue(p) < 100; };
  int text = 0, shadowBelowRight = 0, shadowAboveLeft = 0;
  // The loops stay one pixel inside the 120 by 30 canvas, so the diagonal neighbours at x - 1 and
  // x + 1 can be read too.
  for (int y = 1; y < 29; ++y)
    for (int x = 1; x < 119; ++x)
      if (blue(c.dc.GetPixel(x, y))) {
        ++text;
        shadowBelowRight += red(c.dc.GetPixel(x + 1, y + 1));
        shadowAboveLeft += red(c.dc.GetPixel(x - 1, y - 1));
      }
  EXPECT_GT(text, 5);
  EXPECT_GT(shadowBelowRight, 0);
  // A shadow shifted the other way would put red here.
  EXPECT_EQ(shadowAboveLeft, 0);
}

}  // namespace
