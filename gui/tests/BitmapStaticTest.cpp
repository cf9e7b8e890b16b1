// The shaped picture window: its class, the region it is given, what it
// paints, and picture changes that fail.

#include <gtest/gtest.h>

#include "BmpFiles.h"
#include "gui/BitmapStatic.h"
#include "platform/ui/Resources.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kInk = RGB(10, 120, 30);

class BitmapStaticTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    // Pictures: a 40 x 30 ellipse-ish shape (a plus sign), and one that is
    // all key colour.
    auto plus = bmptest::Picture24(40, 30, [](int x, int y) {
      return (x >= 15 && x < 25) || (y >= 10 && y < 20) ? kInk : kMagenta;
    });
    auto blank = bmptest::Picture24(40, 30, [](int, int) { return kMagenta; });
    dir.Write("plus.bmp", plus.Bytes());
    dir.Write("blank.bmp", blank.Bytes());
    std::string rc = "IDB_PLUS BITMAP \"plus.bmp\"\nIDB_BLANK BITMAP \"blank.bmp\"\n";
    dir.Write("pics.rc", std::vector<uint8_t>(rc.begin(), rc.end()));
    ASSERT_TRUE(ui::LoadResourceFolder(dir.Path()));
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"p", WS_POPUP, CRect(0, 0, 100, 80), nullptr, 0));
    parent.ShowWindow(SW_SHOW);
  }
  void TearDown() override { parent.DestroyWindow(); }
  // Whether the window's own region holds the point.
  bool InShape(int x, int y) {
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    bool in = GetWindowRgn(pic, r) != ERROR_REGION && PtInRegion(r, x, y);
    DeleteObject(r);
    return in;
  }
  bmptest::TempDir dir;
  CWnd parent;
  CBitmapStatic pic;
};

TEST_F(BitmapStaticTest, WindowTakesThePictureShape) {
  ASSERT_TRUE(pic.Create(CRect(5, 5, 45, 35), &parent, 12, u"IDB_PLUS", kMagenta));
  WCHAR cls[64] = {};
  GetClassNameW(pic, cls, 64);
  EXPECT_EQ(std::u16string(cls), u"VorlishTourWnd");
  EXPECT_EQ(pic.GetDlgCtrlID(), 12);
  EXPECT_TRUE(pic.IsWindowVisible());
  EXPECT_EQ(pic.Shape().m_hObject, nullptr) << "the region went to the window";
  struct Row {
    int x, y;
    bool in;
  };
  const Row rows[] = {{20, 2, true}, {2, 15, true}, {20, 15, true}, {2, 2, false}, {35, 25, false}, {5, 25, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
    EXPECT_EQ(InShape(r.x, r.y), r.in);
  }
  // The picture is painted as it is, the key colour included (the region
  // cuts it away on a screen).
  ui::test::Image img = ui::test::Render(pic);
  EXPECT_EQ(img.Pixel(20, 15), kInk);
  EXPECT_EQ(img.Pixel(2, 2), kMagenta);
}

TEST_F(BitmapStaticTest, FailedPictureChangesLeaveTheShape) {
  ASSERT_TRUE(pic.Create(CRect(5, 5, 45, 35), &parent, 12, u"IDB_PLUS", kMagenta));
  EXPECT_FALSE(pic.SetBitmap(u"IDB_BLANK", kMagenta)) << "nothing but key colour";
  EXPECT_TRUE(InShape(20, 15));
  EXPECT_FALSE(InShape(2, 2));
  EXPECT_TRUE(pic.IsWindowVisible());
  EXPECT_FALSE(pic.SetBitmap(u"IDB_MISSING", kMagenta));
  EXPECT_TRUE(InShape(20, 15));
  // With the picture gone nothing is copied: the surface keeps the face colour.
  pic.Invalidate();
  ui::test::Image img = ui::test::Render(pic);
  EXPECT_NE(img.Pixel(20, 15), kInk);
}

TEST_F(BitmapStaticTest, CreateFailsWithoutThePicture) {
  EXPECT_FALSE(pic.Create(CRect(0, 0, 40, 30), &parent, 3, u"IDB_MISSING", kMagenta));
}

}  // namespace
