// Regions: made from rectangles, ellipses and polygons, combined, tested
// for points, and given to windows, which keep their own copy.

#include <gtest/gtest.h>

#include "platform/ui/DC.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/Wnd.h"

namespace {

TEST(RgnTest, RectangleRegionHoldsItsLeftAndTopButNotItsRightAndBottom) {
  CRgn r;
  ASSERT_TRUE(r.CreateRectRgn(10, 20, 30, 40));
  EXPECT_TRUE(r.PtInRegion(10, 20));
  // The last point inside: the region covers x from 10 to 29 and y from 20 to 39.
  EXPECT_TRUE(r.PtInRegion(29, 39));
  EXPECT_FALSE(r.PtInRegion(30, 39));
  EXPECT_FALSE(r.PtInRegion(29, 40));
  EXPECT_FALSE(r.PtInRegion(9, 25));
  CRect box;
  EXPECT_EQ(r.GetRgnBox(&box), SIMPLEREGION);
  EXPECT_EQ(box, CRect(10, 20, 30, 40));
}

TEST(RgnTest, CombineRgnByMode) {
  struct Row {
    const char* name;
    int mode;
    int result;
    // The first point lies only in a, the second in both, the third only in b, so together they
    // tell the four modes apart.
    bool in5, in15, in25;  // points (5,5), (15,15), (25,25)
  };
  // a = (0,0)-(20,20), b = (10,10)-(30,30)
  const Row rows[] = {
      {"AND", RGN_AND, SIMPLEREGION, false, true, false},
      {"OR", RGN_OR, COMPLEXREGION, true, true, true},
      {"XOR", RGN_XOR, COMPLEXREGION, true, false, true},
      {"DIFF", RGN_DIFF, COMPLEXREGION, true, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CRgn a, b, out;
    a.CreateRectRgn(0, 0, 20, 20);
    b.CreateRectRgn(10, 10, 30, 30);
    // CombineRgn writes into a region that already exists, so an empty one is made to receive the
    // result.
    out.CreateRectRgn(0, 0, 0, 0);
    // AND leaves the single rectangle (10,10)-(20,20), hence SIMPLEREGION; the other modes leave
    // shapes that one rectangle cannot describe.
    EXPECT_EQ(out.CombineRgn(&a, &b, row.mode), row.result);
    EXPECT_EQ(out.PtInRegion(5, 5), row.in5);
    EXPECT_EQ(out.PtInRegion(15, 15), row.in15);
    EXPECT_EQ(out.PtInRegion(25, 25), row.in25);
  }
}

TEST(RgnTest, DisjointIntersectionIsEmpty) {
  CRgn a, b, out;
  a.CreateRectRgn(0, 0, 5, 5);
  b.CreateRectRgn(10, 10, 15, 15);
  out.CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(out.CombineRgn(&a, &b, RGN_AND), NULLREGION);
  CRect box;
  EXPECT_EQ(out.GetRgnBox(&box), NULLREGION);
  EXPECT_TRUE(box.IsRectEmpty());
}

TEST(RgnTest, EllipseAndPolygonRegions) {
  CRgn e;
  e.CreateEllipticRgn(0, 0, 40, 40);
  EXPECT_TRUE(e.PtInRegion(20, 20));
  // The circle has its centre at (20,20) and a radius of 20; this corner point is about 27 away,
  // though inside the bounding box.
  EXPECT_FALSE(e.PtInRegion(1, 1));
  EXPECT_FALSE(e.PtInRegion(38, 38));

  const POINT triangle[] = {{0, 0}, {20, 0}, {0, 20}};
  CRgn p;
  ASSERT_TRUE(p.CreatePolygonRgn(triangle, 3, WINDING));
  EXPECT_TRUE(p.PtInRegion(2, 2));
  // The slanted side runs along x + y = 20, so a sum of 30 is outside and the sum of 4 above is
  // inside.
  EXPECT_FALSE(p.PtInRegion(15, 15));
}

TEST(RgnTest, OffsetAndEqual) {
  CRgn a, b;
  a.CreateRectRgn(0, 0, 10, 10);
  b.CreateRectRgn(5, 7, 15, 17);
  EXPECT_FALSE(a.EqualRgn(&b));
  // Moves the region in place, from (0,0)-(10,10) to (5,7)-(15,17), which is exactly b.
  a.OffsetRgn(5, 7);
  EXPECT_TRUE(a.EqualRgn(&b));
  CRect r(6, 8, 8, 9);
  EXPECT_TRUE(a.RectInRegion(&r));
}

TEST(RgnTest, WindowRegionIsOwnedByTheWindowAndCopiedOut) {
  ui::EnsureApplication();
  CWnd w;
  ASSERT_TRUE(w.CreateEx(0, AfxRegisterWndClass(0), u"shaped", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  // GetWindowRgn copies into an existing region, so the probe needs a handle before the first
  // call.
  CRgn probe;
  probe.CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(w.GetWindowRgn(probe), ERROR_REGION) << "no region yet";

  // A bare handle, not a CRgn: the window takes ownership in SetWindowRgn, and a CRgn would delete
  // the same region a second time.
  HRGN shape = CreateEllipticRgn(0, 0, 50, 50);
  EXPECT_NE(w.SetWindowRgn(shape, FALSE), 0);
  EXPECT_NE(w.GetWindowRgn(probe), ERROR_REGION);
  EXPECT_TRUE(probe.PtInRegion(25, 25));
  EXPECT_FALSE(probe.PtInRegion(1, 1));

  // Setting another region frees the first: the window owned it.
  HRGN square = CreateRectRgn(0, 0, 10, 10);
  w.SetWindowRgn(square, FALSE);
  // GetObjectType gives 0 for a handle that no longer names an object, which is how the freeing is
  // seen.
  EXPECT_EQ(GetObjectType(shape), 0u);
  w.GetWindowRgn(probe);
  // Both answers are the reverse of those for the ellipse, so the probe now holds the square.
  EXPECT_TRUE(probe.PtInRegion(1, 1));
  EXPECT_FALSE(probe.PtInRegion(25, 25));
  // Destroyed here and not left to the destructor, so that the square's handle can be checked
  // afterwards.
  w.DestroyWindow();
  EXPECT_EQ(GetObjectType(square), 0u) << "the window frees its region when it dies";
}

}  // namespace
