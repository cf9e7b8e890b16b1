// Regions traced from pictures: the outline follower, the thinning of
// straight runs, several contours, the resumed start search, padded rows
// and key colours.

#include <gtest/gtest.h>

#include <functional>

#include "BmpFiles.h"
#include "gui/BitmapRgn.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinApi.h"

namespace {

// Checks how CBitmapRgn turns a picture into a region. A test paints a small picture, or loads one
// as a resource, names one colour as the key and has the region created from it. The result is
// then seen from two sides: PointsOf gives the raw border pixels in the order they were followed,
// while IsPolygon, PtInRegion and the bounding box judge the area. The two differ, since a polygon
// region does not cover its right and bottom border.
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// A 32-bit picture with `opaque(x, y)` pixels in grey, the rest in `key`.
void Paint(CBitmap& b, int w, int h, const std::function<bool(int, int)>& opaque, COLORREF key = kMagenta) {
  b.CreateCompatibleBitmap(nullptr, w, h);
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap* old = dc.SelectObject(&b);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dc.SetPixel(x, y, opaque(x, y) ? RGB(90, 90, 90) : key);
  dc.SelectObject(old);
}

// Unpacks the border pixels, which hold x in the low 16 bits and y in the high 16: 0x000B000A
// becomes (10, 11).
std::vector<CPoint> PointsOf(const CBitmapRgn& r) {
  std::vector<CPoint> out;
  for (uint32_t p : r.Points()) out.emplace_back(static_cast<int>(p & 0xFFFF), static_cast<int>(p >> 16));
  return out;
}

// The region equals the polygon of the given points.
bool IsPolygon(const CBitmapRgn& r, const std::vector<POINT>& polygon) {
  HRGN expect = CreatePolygonRgn(polygon.data(), static_cast<int>(polygon.size()), WINDING);
  // EqualRgn compares covered area, not corner lists, so extra points along a straight side make
  // no difference.
  BOOL same = EqualRgn(r, expect);
  DeleteObject(expect);
  return same;
}

class BitmapRgnTest : public testing::Test {
 protected:
  void SetUp() override { ui::EnsureApplication(); }
  CDC* Screen() { return nullptr; }
};

TEST_F(BitmapRgnTest, RectangleIsFollowedDownTheLeftEdgeAndThinnedToItsCorners) {
  CBitmap b;
  Paint(b, 96, 100, [](int x, int y) { return x >= 10 && x <= 59 && y >= 10 && y <= 79; });
  CBitmapRgn rgn;
  ASSERT_TRUE(rgn.CreateFromBitmap(&b, Screen(), kMagenta));
  std::vector<CPoint> pts = PointsOf(rgn);
  ASSERT_GE(pts.size(), 4u);
  EXPECT_EQ(pts[0], CPoint(10, 10));
  EXPECT_EQ(pts[1], CPoint(10, 11)) << "down the left edge first";
  EXPECT_EQ(pts.back(), CPoint(11, 10)) << "ends beside the start";
  // The area is 50 pixels wide and 70 high, and a corner belongs to two sides but is counted once:
  // 240 - 4 = 236. Points() therefore still holds the unthinned outline.
  EXPECT_EQ(pts.size(), 2u * (50 + 70) - 4);
  EXPECT_TRUE(IsPolygon(rgn, {{10, 10}, {10, 11}, {10, 79}, {59, 79}, {59, 10}, {11, 10}}));
}

TEST_F(BitmapRgnTest, DiamondKeepsTheDiagonalsWhoseXFalls) {
  CBitmap b;
  Paint(b, 20, 20, [](int x, int y) { return std::abs(x - 10) + std::abs(y - 10) <= 5; });
  CBitmapRgn rgn;
  ASSERT_TRUE(rgn.CreateFromBitmap(&b, Screen(), kMagenta));
  EXPECT_EQ(rgn.Points().size(), 20u);
  // Going round from the top, the sides where x falls list their pixels one by one, (10, 5) to (5,
  // 10) and (15, 10) to (11, 6), while the sides where x rises appear only by their ends.
  EXPECT_TRUE(IsPolygon(rgn, {{10, 5}, {9, 6}, {8, 7}, {7, 8}, {6, 9}, {5, 10}, {10, 15}, {15, 10}, {14, 9},
                              {13, 8}, {12, 7}, {11, 6}}));
}

TEST_F(BitmapRgnTest, ContoursAreFoundOrSkippedAsTheStartSearchResumes) {
  struct Row {
    const char* name;
    std::function<bool(int, int)> opaque;
    POINT inside;
    bool traced;  // whether `inside` lies in a traced contour
  };
  auto box = [](int l, int t, int r, int b) {
    // The four bounds are inclusive. The capture is by value because the returned lambda outlives
    // the parameters.
    return [=](int x, int y) { return x >= l && x <= r && y >= t && y <= b; };
  };
  auto upper = box(2, 2, 8, 6), lower = box(2, 12, 8, 16);
  // The second area spans rows 4 to 8, within rows 2 to 18 of the tall one, and is expected to
  // stay untraced, whereas the lower box above starts below the last row of the upper one and is
  // expected to be found.
  auto tall = box(2, 2, 6, 18), beside = box(12, 4, 16, 8);
  const Row rows[] = {
      {"upper of two", [=](int x, int y) { return upper(x, y) || lower(x, y); }, {3, 3}, true},
      {"lower of two", [=](int x, int y) { return upper(x, y) || lower(x, y); }, {3, 13}, true},
      {"beside a taller area", [=](int x, int y) { return tall(x, y) || beside(x, y); }, {13, 5}, false},
      {"the taller area", [=](int x, int y) { return tall(x, y) || beside(x, y); }, {3, 10}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CBitmap b;
    Paint(b, 20, 20, r.opaque);
    CBitmapRgn rgn;
    ASSERT_TRUE(rgn.CreateFromBitmap(&b, Screen(), kMagenta));
    EXPECT_EQ(rgn.PtInRegion(r.inside) != FALSE, r.traced);
  }
}

// Separate parts of a picture (a thought bubble beside a face) each keep
// their own outline: no key-colour pixel between them belongs to the
// shape, while each part's inside does.
TEST_F(BitmapRgnTest, NoKeyPixelBetweenSeparatePartsBelongsToTheShape) {
  struct Row {
    const char* name;
    std::function<bool(int, int)> opaque;
    std::vector<POINT> inside;
  };
  auto disc = [](int cx, int cy, int r) {
    return [=](int x, int y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
  };
  auto box = [](int l, int t, int r, int b) {
    return [=](int x, int y) { return x >= l && x <= r && y >= t && y <= b; };
  };
  // The discs cover rows 3 to 9, 11 to 15 and 16 to 40, and the pairs of boxes are also apart in
  // height, so the parts here never share a row. Parts that do are covered by the test above.
  const auto bubble = disc(6, 6, 3), smaller = disc(12, 13, 2), face = disc(30, 28, 12);
  const Row rows[] = {
      {"bubbles rising from a face", [=](int x, int y) { return bubble(x, y) || smaller(x, y) || face(x, y); },
       {{6, 6}, {30, 28}}},
      {"a box up left of another", [=](int x, int y) { return box(2, 2, 8, 6)(x, y) || box(20, 14, 30, 24)(x, y); },
       {{4, 4}, {25, 20}}},
      {"a box up right of another", [=](int x, int y) { return box(28, 2, 34, 6)(x, y) || box(2, 14, 12, 24)(x, y); },
       {{30, 4}, {6, 20}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CBitmap b;
    Paint(b, 44, 42, r.opaque);
    CBitmapRgn rgn;
    ASSERT_TRUE(rgn.CreateFromBitmap(&b, Screen(), kMagenta));
    int stray = 0;
    // Counts only key pixels inside the region. Opaque pixels outside it are expected along the
    // right and bottom borders.
    for (int y = 0; y < 42; ++y)
      for (int x = 0; x < 44; ++x)
        if (!r.opaque(x, y) && rgn.PtInRegion(x, y)) ++stray;
    EXPECT_EQ(stray, 0);
    // Without this, a region holding just one of the parts would pass with no stray pixels.
    for (const POINT& p : r.inside) EXPECT_TRUE(rgn.PtInRegion(p.x, p.y)) << p.x << "," << p.y;
  }
}

TEST_F(BitmapRgnTest, PaddedRowsAndKeyColoursAreReadExactly) {
  struct Row {
    int width;
    COLORREF key;
  };
  // Packed at one bit per pixel, a row of 96 fills whole 32-bit words, while 70, 33 and 35 leave
  // 6, 1 and 3 bits in a last partial word.
  const Row rows[] = {{70, kMagenta}, {96, kMagenta}, {33, RGB(255, 0, 0)}, {35, RGB(0, 0, 0)}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.width);
    CBitmap b;
    // Opaque: a rectangle reaching the last column, and near-key pixels.
    Paint(b, r.width, 12, [&](int x, int y) { return x >= 5 && y >= 2 && y <= 9; }, r.key);
    CBitmapRgn rgn;
    ASSERT_TRUE(rgn.CreateFromBitmap(&b, Screen(), r.key));
    RECT box{};
    rgn.GetRgnBox(&box);
    // Polygon regions leave out their right and bottom boundary.
    EXPECT_EQ(box.left, 5);
    EXPECT_EQ(box.top, 2);
    // For width 70 the last opaque column is 69. The right side of the box is exclusive, so a
    // value of 69 means column 68 is the last one covered.
    EXPECT_EQ(box.right, r.width - 1);
    EXPECT_EQ(box.bottom, 9);
  }
  // Only the exact key colour is transparent.
  CBitmap near;
  near.CreateCompatibleBitmap(nullptr, 4, 4);
  {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap* old = dc.SelectObject(&near);
    dc.FillSolidRect(0, 0, 4, 4, RGB(255, 0, 0));
    dc.SetPixel(2, 1, RGB(254, 0, 0));
    dc.SelectObject(old);
  }
  CBitmapRgn rgn;
  rgn.CreateFromBitmap(&near, Screen(), RGB(255, 0, 0));
  EXPECT_EQ(PointsOf(rgn), (std::vector<CPoint>{CPoint(2, 1)})) << "a lone pixel is a one-point contour";
}

TEST_F(BitmapRgnTest, PictureOfOnlyTheKeyColourGivesNoRegion) {
  CBitmap b;
  Paint(b, 8, 8, [](int, int) { return false; });
  CBitmapRgn rgn;
  EXPECT_FALSE(rgn.CreateFromBitmap(&b, Screen(), kMagenta));
  EXPECT_EQ(rgn.m_hObject, nullptr);
  // Never created, so it has no GDI bitmap behind it; this must fail just as the picture without
  // opaque pixels does.
  CBitmap none;
  EXPECT_FALSE(rgn.CreateFromBitmap(&none, Screen(), kMagenta));
}

TEST_F(BitmapRgnTest, ResourcePictureIsTraced) {
  bmptest::TempDir dir;
  auto bmp = bmptest::Picture24(30, 20, [](int x, int y) { return x >= 4 && x < 20 && y >= 3 && y < 15 ? RGB(0, 0, 0) : kMagenta; });
  dir.Write("shape.bmp", bmp.Bytes());
  {
    // The same file is listed under a name and under the number 700, so both lookups must give
    // equal regions.
    std::string rc = "IDB_SHAPE BITMAP \"shape.bmp\"\n700 BITMAP \"shape.bmp\"\n";
    dir.Write("shape.rc", std::vector<uint8_t>(rc.begin(), rc.end()));
  }
  ASSERT_TRUE(ui::LoadResourceFolder(dir.Path()));
  CBitmapRgn byName, byId;
  ASSERT_TRUE(byName.CreateFromResource(u"IDB_SHAPE", Screen(), kMagenta));
  ASSERT_TRUE(byId.CreateFromResource(700u, Screen(), kMagenta));
  EXPECT_TRUE(byName.PtInRegion(10, 10));
  EXPECT_FALSE(byName.PtInRegion(2, 2));
  EXPECT_TRUE(byName.EqualRgn(&byId));
  CBitmapRgn missing;
  EXPECT_FALSE(missing.CreateFromResource(u"IDB_NONE", Screen(), kMagenta));
}

}  // namespace
