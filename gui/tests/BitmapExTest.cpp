// Bitmaps: copies, plain and key-colour draws, loading, taking over, and
// baking the key colour into a background.

#include <gtest/gtest.h>

#include "BmpFiles.h"
#include "gui/BitmapEx.h"
#include "platform/ui/WinApi.h"

namespace {

// The key colour in these tests, which the picture's own blue must never equal.
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kBlue = RGB(0, 0, 200);

// A memory DC with its own 32-bit bitmap, released with it.
class Canvas {
 public:
  Canvas(int w, int h) {
    dc.CreateCompatibleDC(nullptr);
    bitmap.CreateCompatibleBitmap(nullptr, w, h);
    old = dc.SelectObject(&bitmap);
  }
  // The bitmap has to leave the DC before the members are destroyed, because bitmap goes before dc
  // and a selected bitmap cannot be deleted. A null old means that this was already done and the
  // handle given away.
  ~Canvas() {
    if (old) dc.SelectObject(old);
  }
  CDC dc;
  CBitmap bitmap;
  CBitmap* old;
};

// Reads a pixel of a bitmap that is not selected anywhere.
COLORREF PixelOf(CBitmap& b, int x, int y) {
  // A bitmap can be selected into only one memory DC at a time, which is why it must be free when
  // this is called.
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap* old = dc.SelectObject(&b);
  COLORREF c = dc.GetPixel(x, y);
  dc.SelectObject(old);
  return c;
}

// 4 x 4: magenta corners, blue elsewhere.
void MakeCornered(CBitmapEx& b) {
  Canvas c(4, 4);
  c.dc.FillSolidRect(0, 0, 4, 4, kBlue);
  for (POINT p : {POINT{0, 0}, POINT{3, 0}, POINT{0, 3}, POINT{3, 3}}) c.dc.SetPixel(p.x, p.y, kMagenta);
  // Deselected first, so that b receives a handle no DC holds. Clearing old then stops the canvas
  // from selecting it back a second time.
  c.dc.SelectObject(c.old);
  b.Attach(c.bitmap.Detach());
  c.old = nullptr;
}

// Gives each column its own colour, so a pixel taken from the wrong column shows up. Column 3 is
// RGB(60, 100, 195). Both changing channels stay within 0 to 255 up to x = 12.
COLORREF Gradient(int x) { return RGB(20 * x, 100, 255 - 20 * x); }

class BitmapExTest : public testing::Test {
 protected:
  void SetUp() override { ui::EnsureApplication(); }
};

TEST_F(BitmapExTest, TransparentDrawKeepsTheBackgroundUnderTheKeyColour) {
  CBitmapEx picture;
  MakeCornered(picture);
  Canvas target(10, 10);
  for (int x = 0; x < 10; ++x) target.dc.FillSolidRect(x, 0, 1, 10, Gradient(x));
  picture.DrawTransparent(&target.dc, 3, 2, kMagenta);
  struct Row {
    int x, y;
    COLORREF expect;
  };
  // Drawn at (3, 2), the 4 x 4 picture covers x 3 to 6 and y 2 to 5. Target (6, 4) is thus picture
  // (3, 2), on the edge but not a corner, and must be blue.
  const Row rows[] = {
      {3, 2, Gradient(3)}, {6, 2, Gradient(6)}, {3, 5, Gradient(3)}, {6, 5, Gradient(6)},  // the corners
      {4, 2, kBlue},       {3, 3, kBlue},       {5, 4, kBlue},       {6, 4, kBlue},        // the picture
      {2, 2, Gradient(2)}, {7, 5, Gradient(7)}, {4, 6, Gradient(4)},                      // outside it
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
    EXPECT_EQ(target.dc.GetPixel(r.x, r.y), r.expect);
  }
  // The picture itself is unchanged.
  EXPECT_EQ(PixelOf(picture, 0, 0), kMagenta);
  EXPECT_EQ(PixelOf(picture, 1, 1), kBlue);
}

TEST_F(BitmapExTest, ReplacedKeyColourDrawsAsBackground) {
  CBitmapEx picture;
  MakeCornered(picture);
  // Changes the bitmap's own pixels, so the plain Draw below needs no key colour. Target (4, 4) is
  // the picture's far corner (3, 3), now white.
  ASSERT_TRUE(picture.ReplaceTransparentColor(kMagenta, RGB(255, 255, 255)));
  Canvas target(6, 6);
  target.dc.FillSolidRect(0, 0, 6, 6, RGB(1, 2, 3));
  picture.Draw(&target.dc, 1, 1);
  EXPECT_EQ(target.dc.GetPixel(1, 1), RGB(255, 255, 255));
  EXPECT_EQ(target.dc.GetPixel(4, 4), RGB(255, 255, 255));
  EXPECT_EQ(target.dc.GetPixel(2, 2), kBlue);
  EXPECT_EQ(target.dc.GetPixel(0, 0), RGB(1, 2, 3));
  BITMAP bm{};
  picture.GetBitmap(&bm);
  EXPECT_EQ(bm.bmWidth, 4);

  // With no bitmap attached there is nothing to change, and the call reports failure.
  CBitmapEx none;
  EXPECT_FALSE(none.ReplaceTransparentColor(kMagenta, 0));
}

TEST_F(BitmapExTest, DrawCopiesTheWholeBitmapAndClipsAtNegativePoints) {
  CBitmapEx picture;
  MakeCornered(picture);
  Canvas target(5, 5);
  target.dc.FillSolidRect(0, 0, 5, 5, RGB(9, 9, 9));
  // Shifted by -2, target (0, 0) shows picture (2, 2) and target (1, 1) shows the corner (3, 3).
  // Target (2, 2) lies past the picture and keeps its fill. The corner stays magenta because Draw
  // knows no key colour.
  picture.Draw(&target.dc, -2, -2);
  EXPECT_EQ(target.dc.GetPixel(0, 0), kBlue);
  EXPECT_EQ(target.dc.GetPixel(1, 1), kMagenta);
  EXPECT_EQ(target.dc.GetPixel(2, 2), RGB(9, 9, 9));
  CBitmapEx empty;
  empty.Draw(&target.dc, 0, 0);  // nothing to draw
  EXPECT_EQ(target.dc.GetPixel(0, 0), kBlue);
}

TEST_F(BitmapExTest, CopyFromMakesAnIndependentCopy) {
  CBitmapEx source;
  MakeCornered(source);
  CBitmapEx copy;
  Canvas screen(1, 1);
  ASSERT_TRUE(copy.CopyFrom(&screen.dc, &source));
  EXPECT_NE(copy.m_hObject, source.m_hObject);
  EXPECT_EQ(PixelOf(copy, 0, 0), kMagenta);
  EXPECT_EQ(PixelOf(copy, 2, 1), kBlue);
  // The copy must still read blue once the source is gone, which a shared handle could not do.
  source.DeleteObject();
  EXPECT_EQ(PixelOf(copy, 2, 1), kBlue);
  CBitmap nothing;
  EXPECT_FALSE(copy.CopyFrom(&screen.dc, &nothing));
}

TEST_F(BitmapExTest, TakeOverMovesTheHandle) {
  CBitmapEx mine;
  MakeCornered(mine);
  CBitmap other;
  // The handle is kept aside, as it is the only way to tell a move from a copy afterwards.
  other.CreateBitmap(3, 3, 1, 32, nullptr);
  HGDIOBJ handle = other.m_hObject;
  EXPECT_TRUE(mine.TakeOver(&other));
  EXPECT_EQ(mine.m_hObject, handle);
  // The source ends up empty, so the two objects never both own the handle.
  EXPECT_EQ(other.m_hObject, nullptr);
}

TEST_F(BitmapExTest, LoadFromFileAttachesOrLeavesTheObjectAlone) {
  bmptest::TempDir dir;
  CBitmapEx b;
  MakeCornered(b);
  HGDIOBJ before = b.m_hObject;
  // Starts with the right two letters but ends inside the file header. The failed load must keep
  // the bitmap already held.
  EXPECT_FALSE(b.LoadFromFile(dir.Write("bad.bmp", {'B', 'M', 1, 2}).c_str()));
  EXPECT_EQ(b.m_hObject, before);
  auto good = bmptest::Picture24(3, 2, [](int x, int) { return x == 2 ? kMagenta : kBlue; });
  void* bits = nullptr;
  // The object still holds the cornered bitmap here, so a successful load has to replace it. The
  // right column, x = 2, tells the new picture apart.
  ASSERT_TRUE(b.LoadFromFile(dir.Write("good.bmp", good.Bytes()).c_str(), &bits));
  EXPECT_TRUE(bits);
  EXPECT_EQ(PixelOf(b, 2, 1), kMagenta);
  EXPECT_EQ(PixelOf(b, 0, 0), kBlue);
}

}  // namespace
