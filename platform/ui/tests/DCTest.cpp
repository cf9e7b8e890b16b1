// Drawing through CDC into memory bitmaps, checked pixel by pixel: shapes,
// text, block transfers with their raster operations, stretching and the
// mask sequence that makes a key colour transparent.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "platform/ui/DC.h"
#include "platform/ui/WinApi.h"
#include "testing/ui/Canvas.h"

namespace {

// Draws through a Canvas's device context and reads the result back, pixel by pixel with GetPixel
// or as a number of matching pixels with Count. Every canvas begins white, so white in an
// expectation means that nothing was drawn there. The tests share only the colour constants: each
// builds its own canvases, and a pen, brush or font selected into one is put back before the
// checks, or by RestoreDC. The block transfer tests copy between two canvases, while the last test
// leaves canvases aside and compares GetDeviceCaps with what Qt says of the primary screen.
constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0),
                   kBlue = RGB(0, 0, 255), kMagenta = RGB(255, 0, 255), kGreen = RGB(0, 255, 0);

using ui::test::Canvas;

TEST(DCTest, RectangleFillsInsideItsPenAndExcludesRightAndBottomEdges) {
  Canvas c(20, 20);
  CPen pen(PS_SOLID, 1, kBlack);
  CBrush brush(kRed);
  // SelectObject hands back the object it replaces. It is kept because pen and brush are declared
  // after the canvas and die before it, so the device context must have let go of them by then.
  CPen* oldPen = c.dc.SelectObject(&pen);
  CBrush* oldBrush = c.dc.SelectObject(&brush);
  c.dc.Rectangle(2, 2, 10, 10);
  c.dc.SelectObject(oldPen);
  c.dc.SelectObject(oldBrush);
  struct Row {
    int x, y;
    COLORREF expected;
  };
  // The rectangle from 2 to 10 covers pixels 2 to 9: the one-pixel pen takes 2 and 9, the brush
  // takes 3 to 8, and 10 is already outside.
  const Row rows[] = {{2, 2, kBlack}, {9, 9, kBlack}, {2, 9, kBlack}, {5, 5, kRed},  {3, 3, kRed},
                      {8, 8, kRed},   {10, 10, kWhite}, {10, 5, kWhite}, {5, 10, kWhite}, {1, 1, kWhite}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
    EXPECT_EQ(c.dc.GetPixel(r.x, r.y), r.expected);
  }
}

TEST(DCTest, FillSolidRectCoversExactlyItsRectangle) {
  Canvas c(16, 16);
  c.dc.FillSolidRect(CRect(4, 4, 12, 8), kBlue);
  // Counting over the whole canvas, not just the rectangle, also catches blue spilled outside it:
  // 12 - 4 = 8 columns by 8 - 4 = 4 rows make 32 pixels.
  EXPECT_EQ(c.Count(kBlue, CRect(0, 0, 16, 16)), 8 * 4);
  EXPECT_EQ(c.dc.GetPixel(4, 4), kBlue);
  EXPECT_EQ(c.dc.GetPixel(11, 7), kBlue);
  EXPECT_EQ(c.dc.GetPixel(12, 7), kWhite);
}

TEST(DCTest, EllipseFillsItsMiddleAndLeavesTheCorners) {
  Canvas c(40, 40);
  CBrush brush(kGreen);
  // PS_NULL draws no outline, so any pixel that is not white comes from the brush.
  CPen pen(PS_NULL, 0, 0);
  CBrush* oldBrush = c.dc.SelectObject(&brush);
  CPen* oldPen = c.dc.SelectObject(&pen);
  c.dc.Ellipse(0, 0, 40, 40);
  c.dc.SelectObject(oldBrush);
  c.dc.SelectObject(oldPen);
  EXPECT_EQ(c.dc.GetPixel(20, 20), kGreen);
  EXPECT_EQ(c.dc.GetPixel(20, 2), kGreen);
  for (POINT p : {POINT{1, 1}, POINT{38, 1}, POINT{1, 38}, POINT{38, 38}}) EXPECT_EQ(c.dc.GetPixel(p.x, p.y), kWhite);
  // About pi/4 of the square.
  int filled = c.Count(kGreen, CRect(0, 0, 40, 40));
  // A circle of radius 20 has an area of about 1257 pixels. The bounds leave room for how its edge
  // is rounded or smoothed, yet fail a filled square, which would give 1600.
  EXPECT_GT(filled, 1100);
  EXPECT_LT(filled, 1400);
}

TEST(DCTest, TextIsDrawnInsideItsExtentInTheTextColour) {
  Canvas c(200, 40);
  c.dc.SetTextColor(kBlue);
  // With a transparent background only the glyphs mark the canvas, so each pixel that is not white
  // can be taken for text below.
  c.dc.SetBkMode(TRANSPARENT);
  CFont* old = c.dc.SelectObject(CFont::FromHandle(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))));
  // Measured while the font is selected, since the extent holds only for the font that draws the
  // text afterwards.
  CSize extent = c.dc.GetTextExtent(u"Backup");
  ASSERT_GT(extent.cx, 10);
  ASSERT_GT(extent.cy, 5);
  c.dc.TextOut(10, 5, u"Backup");
  c.dc.SelectObject(old);
  int inside = 0, outside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) {
      COLORREF p = c.dc.GetPixel(x, y);
      if (p == kWhite) continue;
      bool in = x >= 10 && x < 10 + extent.cx && y >= 5 && y < 5 + extent.cy;
      (in ? inside : outside)++;
      // Smoothing blue over white lowers red and green together: half coverage gives about (128,
      // 128, 255). Unequal values would mean another text colour or coloured fringes.
      EXPECT_EQ(GetRValue(p), GetGValue(p)) << "text pixels are shades of blue";
    }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
}

TEST(DCTest, DrawTextAlignsAndMeasures) {
  Canvas c(200, 40);
  CFont* old = c.dc.SelectObject(CFont::FromHandle(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))));
  CRect calc(0, 0, 0, 0);
  // DT_CALCRECT writes the text's size into the empty rectangle and returns the height; the width
  // found here places the checks of the right-aligned text below.
  int height = c.dc.DrawText(u"Sets", &calc, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_GT(height, 0);
  EXPECT_EQ(calc.Width(), c.dc.GetTextExtent(u"Sets").cx);
  EXPECT_EQ(c.Count(kWhite, CRect(0, 0, 200, 40)), 200 * 40) << "DT_CALCRECT draws nothing";

  c.dc.SetTextColor(kBlack);
  CRect box(0, 0, 200, 40);
  c.dc.DrawText(u"Sets", &box, DT_SINGLELINE | DT_RIGHT | DT_VCENTER);
  c.dc.SelectObject(old);
  // One column beside the text stays unchecked. For a text 30 wide, columns 0 to 168 must be white
  // and 169 may take a smoothed edge.
  EXPECT_EQ(c.Count(kWhite, CRect(0, 0, 200 - calc.Width() - 1, 40)), (200 - calc.Width() - 1) * 40)
      << "right-aligned text leaves the left side empty";
  // Fewer white pixels than the area holds means that something was drawn there, whatever the
  // font's shapes.
  EXPECT_LT(c.Count(kWhite, CRect(200 - calc.Width(), 0, 200, 40)), calc.Width() * 40);
}

// One pixel of source and destination combined by each raster operation.
TEST(DCTest, BitBltCombinesSourceAndDestinationByRasterOperation) {
  struct Row {
    const char* name;
    DWORD rop;
    COLORREF src, dst, expected;
  };
  // The operations work on the bits of each channel. SRCAND gives 0xF0 & 0x3C = 0x30 in red,
  // SRCINVERT gives 0xFF ^ 0x0F = 0xF0, and NOTSRCCOPY turns 0x12 into 0xED. BLACKNESS, WHITENESS
  // and DSTINVERT ignore the source, which is red there so that a copied source would show.
  const Row rows[] = {
      {"SRCCOPY", SRCCOPY, RGB(10, 200, 30), kWhite, RGB(10, 200, 30)},
      {"SRCAND", SRCAND, RGB(0xF0, 0x0F, 0xFF), RGB(0x3C, 0xFF, 0x00), RGB(0x30, 0x0F, 0x00)},
      {"SRCPAINT", SRCPAINT, RGB(0xF0, 0x0F, 0x00), RGB(0x0C, 0x30, 0x01), RGB(0xFC, 0x3F, 0x01)},
      {"SRCINVERT", SRCINVERT, RGB(0xFF, 0x00, 0x0F), RGB(0x0F, 0x0F, 0x0F), RGB(0xF0, 0x0F, 0x00)},
      {"NOTSRCCOPY", NOTSRCCOPY, RGB(0x00, 0xFF, 0x12), kBlack, RGB(0xFF, 0x00, 0xED)},
      {"BLACKNESS", BLACKNESS, kRed, kWhite, kBlack},
      {"WHITENESS", WHITENESS, kRed, kBlack, kWhite},
      {"DSTINVERT", DSTINVERT, kRed, RGB(0, 0xFF, 0x10), RGB(0xFF, 0, 0xEF)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Canvas src(4, 4), dst(4, 4);
    src.dc.FillSolidRect(0, 0, 4, 4, r.src);
    dst.dc.FillSolidRect(0, 0, 4, 4, r.dst);
    // The 2 by 2 block at (1, 1) leaves a border one pixel wide, whose corners (0, 0) and (3, 3)
    // are checked for spill.
    EXPECT_TRUE(dst.dc.BitBlt(1, 1, 2, 2, &src.dc, 0, 0, r.rop));
    EXPECT_EQ(dst.dc.GetPixel(1, 1), r.expected);
    EXPECT_EQ(dst.dc.GetPixel(2, 2), r.expected);
    EXPECT_EQ(dst.dc.GetPixel(0, 0), r.dst) << "outside the block nothing changes";
    EXPECT_EQ(dst.dc.GetPixel(3, 3), r.dst);
  }
}

TEST(DCTest, BitBltReadsFromTheSourceOffset) {
  Canvas src(8, 8), dst(8, 8);
  src.dc.FillSolidRect(4, 4, 4, 4, kRed);
  dst.dc.BitBlt(0, 0, 4, 4, &src.dc, 4, 4, SRCCOPY);
  // Had the offset been ignored, the source's white upper left quarter would have been copied and
  // no red found.
  EXPECT_EQ(dst.Count(kRed, CRect(0, 0, 8, 8)), 16);
  EXPECT_EQ(dst.dc.GetPixel(0, 0), kRed);
  EXPECT_EQ(dst.dc.GetPixel(4, 4), kWhite);
}

TEST(DCTest, StretchBltScalesEachSourcePixelToABlock) {
  Canvas src(2, 2), dst(8, 8);
  src.dc.SetPixel(0, 0, kRed);
  src.dc.SetPixel(1, 0, kGreen);
  src.dc.SetPixel(0, 1, kBlue);
  src.dc.SetPixel(1, 1, kBlack);
  ASSERT_TRUE(dst.dc.StretchBlt(0, 0, 8, 8, &src.dc, 0, 0, 2, 2, SRCCOPY));
  // Going from 2 to 8 pixels is a factor of four, so each source pixel becomes 4 by 4 = 16 pixels.
  // Exact counts also fail a stretch that blends neighbouring colours.
  EXPECT_EQ(dst.Count(kRed, CRect(0, 0, 4, 4)), 16);
  EXPECT_EQ(dst.Count(kGreen, CRect(4, 0, 8, 4)), 16);
  EXPECT_EQ(dst.Count(kBlue, CRect(0, 4, 4, 8)), 16);
  EXPECT_EQ(dst.Count(kBlack, CRect(4, 4, 8, 8)), 16);
}

// The key colour drawn through a monochrome mask, as transparent pictures
// are drawn: only the picture's other pixels reach the destination.
TEST(DCTest, MagentaKeyColourBecomesTransparentThroughAMask) {
  ui::EnsureApplication();
  Canvas picture(6, 6), dest(6, 6);
  picture.dc.FillSolidRect(0, 0, 6, 6, kMagenta);
  picture.dc.FillSolidRect(2, 2, 2, 2, kBlue);
  dest.dc.FillSolidRect(0, 0, 6, 6, kGreen);

  CDC maskDc;
  maskDc.CreateCompatibleDC(&dest.dc);
  CBitmap mask;
  // One plane of one bit per pixel: the bitmap must be monochrome for the next transfer to reduce
  // the picture to key colour or not.
  mask.CreateBitmap(6, 6, 1, 1, nullptr);
  CBitmap* oldMask = maskDc.SelectObject(&mask);
  // Colour to monochrome: the source's background colour becomes white.
  picture.dc.SetBkColor(kMagenta);
  maskDc.BitBlt(0, 0, 6, 6, &picture.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(maskDc.GetPixel(0, 0), kWhite);
  EXPECT_EQ(maskDc.GetPixel(2, 2), kBlack);

  // Monochrome to colour takes the destination's text (black) and
  // background (white) colours.
  dest.dc.SetTextColor(kBlack);
  dest.dc.SetBkColor(kWhite);
  // White in the mask keeps the green, black clears it, which cuts a black hole of 2 by 2 pixels
  // where the picture will go.
  dest.dc.BitBlt(0, 0, 6, 6, &maskDc, 0, 0, SRCAND);
  // Swapping the two colours inverts the mask as it is expanded: the key area now becomes black
  // and the picture's own pixels white.
  picture.dc.SetTextColor(kWhite);
  picture.dc.SetBkColor(kBlack);
  // Magenta AND black leaves black, blue AND white leaves blue, so the key colour is gone from the
  // picture itself.
  picture.dc.BitBlt(0, 0, 6, 6, &maskDc, 0, 0, SRCAND);
  // Each pixel is now black on one side, so OR merges them without mixing: green with black stays
  // green, black with blue becomes blue.
  dest.dc.BitBlt(0, 0, 6, 6, &picture.dc, 0, 0, SRCPAINT);
  maskDc.SelectObject(oldMask);

  EXPECT_EQ(dest.Count(kBlue, CRect(2, 2, 4, 4)), 4);
  // 36 pixels less the 4 blue ones.
  EXPECT_EQ(dest.Count(kGreen, CRect(0, 0, 6, 6)), 32) << "the key colour left the destination as it was";
}

TEST(DCTest, SaveAndRestoreBringBackTheSelectedObjectsAndColours) {
  Canvas c(4, 4);
  c.dc.SetTextColor(kRed);
  int saved = c.dc.SaveDC();
  ASSERT_NE(saved, 0);
  c.dc.SetTextColor(kBlue);
  CBrush brush(kGreen);
  c.dc.SelectObject(&brush);
  // Restoring also takes the green brush out of the device context, so it needs no reselecting by
  // hand before it is destroyed.
  EXPECT_TRUE(c.dc.RestoreDC(saved));
  EXPECT_EQ(c.dc.GetTextColor(), kRed);
  EXPECT_NE(c.dc.GetCurrentBrush()->m_hObject, brush.m_hObject);
}

TEST(DCTest, ViewportOriginShiftsDrawing) {
  Canvas c(10, 10);
  c.dc.SetViewportOrg(3, 4);
  c.dc.FillSolidRect(0, 0, 2, 2, kRed);
  // The origin goes back to zero first, so that the points read below are the bitmap's own and not
  // shifted by (3, 4) as well.
  c.dc.SetViewportOrg(0, 0);
  EXPECT_EQ(c.dc.GetPixel(3, 4), kRed);
  EXPECT_EQ(c.dc.GetPixel(4, 5), kRed);
  EXPECT_EQ(c.dc.GetPixel(0, 0), kWhite);
}

TEST(DCTest, ClipRegionLimitsDrawing) {
  Canvas c(10, 10);
  CRgn clip;
  clip.CreateRectRgn(2, 2, 5, 5);
  c.dc.SelectClipRgn(&clip);
  c.dc.FillSolidRect(0, 0, 10, 10, kRed);
  // Clipping is lifted before reading, because GDI's GetPixel reports CLR_INVALID outside the clip
  // region. The region from 2 to 5 spans pixels 2 to 4, hence 3 by 3 = 9 red ones.
  c.dc.SelectClipRgn(nullptr);
  EXPECT_EQ(c.Count(kRed, CRect(0, 0, 10, 10)), 9);
  EXPECT_EQ(c.dc.GetPixel(2, 2), kRed);
  EXPECT_EQ(c.dc.GetPixel(5, 5), kWhite);
}

}  // namespace

// The device figures are the screen's, whatever screen the program runs on.
TEST(DeviceCapsTest, FiguresAreThoseOfTheScreen) {
  // Qt knows its screens only once an application object exists, so this comes before
  // primaryScreen.
  ui::EnsureApplication();
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // Expected values are asked of Qt at run time. The dots per inch are rounded, as a plain cast
  // would turn 95.99 into 95.
  const struct {
    const char* what;
    int index;
    int expected;
  } rows[] = {
      {"width", HORZRES, screen->geometry().width()},
      {"height", VERTRES, screen->geometry().height()},
      {"dots per inch across", LOGPIXELSX, static_cast<int>(std::lround(screen->logicalDotsPerInchX()))},
      {"dots per inch down", LOGPIXELSY, static_cast<int>(std::lround(screen->logicalDotsPerInchY()))},
      {"colour depth", BITSPIXEL, screen->depth()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A null device context stands for the screen here.
    EXPECT_EQ(GetDeviceCaps(nullptr, row.index), row.expected);
  }
}
