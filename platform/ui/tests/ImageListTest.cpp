// Pictures of image lists drawn on light and dark backgrounds: ink drawn
// for a light face turns light where it would vanish; colours stay.

#include "platform/ui/ImageList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/ui/DC.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/WinApi.h"
#include "testing/ui/Canvas.h"
#include "testing/ui/TestHelper.h"

namespace {

// Draws one small made-up picture through an image list and reads pixels back, first on plain
// faces and then inside a tree control. Each test builds its own InkList, so no list is shared;
// Count tallies the pixels of one colour in part of a rendered image. The turned ink is the dark
// ink inverted in each channel: 0xFF - 0x20 = 0xDF.
constexpr COLORREF kInk = RGB(0x20, 0x20, 0x20), kTurnedInk = RGB(0xDF, 0xDF, 0xDF), kRed = RGB(0xE0, 0x10, 0x10),
                   kKey = RGB(255, 0, 255);

using ui::test::Canvas;

// A 16 x 16 list with one picture: a frame of dark ink two pixels wide
// around a red dot, transparent elsewhere.
struct InkList {
  InkList() {
    // The canvas starts as solid ink, and the two fills leave 256 - 144 = 112 ink pixels in the
    // frame and 16 red ones.
    Canvas picture(16, 16, kInk);
    picture.dc.FillSolidRect(2, 2, 12, 12, kKey);
    picture.dc.FillSolidRect(6, 6, 4, 4, kRed);
    list.Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    EXPECT_EQ(list.Add(&picture.Release(), kKey), 0);
  }
  CImageList list;
};

// Clips the rectangle to the image, so one that reaches past an edge counts fewer pixels and never
// reads outside.
int Count(const ui::test::Image& image, COLORREF c, const CRect& r) {
  int n = 0;
  for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(image.height, r.bottom); ++y)
    for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(image.width, r.right); ++x) n += image.Pixel(x, y) == c;
  return n;
}

TEST(ImageListTest, InkStaysVisibleOnADarkFaceAndColoursStay) {
  InkList pictures;
  const struct {
    const char* what;
    COLORREF face;
    COLORREF ink;
  } rows[] = {{"light face", RGB(0xF0, 0xF0, 0xF0), kInk}, {"dark face", RGB(0x2B, 0x2D, 0x31), kTurnedInk}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Canvas canvas(20, 20, r.face);
    CDC& dc = canvas.dc;
    ASSERT_TRUE(pictures.list.Draw(&dc, 0, CPoint(2, 2), ILD_TRANSPARENT));
    // The picture sits at (2, 2), so canvas (3, 10) is its pixel (1, 8), in the frame; (10, 10) is
    // (8, 8), in the dot; (5, 5) is (3, 3), in the key colour.
    EXPECT_EQ(dc.GetPixel(2, 2), r.ink);
    EXPECT_EQ(dc.GetPixel(3, 10), r.ink);
    EXPECT_EQ(dc.GetPixel(10, 10), kRed) << "colour is no ink";
    EXPECT_EQ(dc.GetPixel(5, 5), r.face) << "transparent stays transparent";
  }
}

TEST(ImageListTest, ATreesPicturesStayVisibleOnADarkDesktop) {
  for (const bool darkDesktop : {false, true}) {
    SCOPED_TRACE(darkDesktop ? "dark desktop" : "light desktop");
    // Declared ahead of the windows, so the dark desktop outlasts them and ends with this pass of
    // the loop.
    std::optional<ui::test::DarkDesktop> dark;
    if (darkDesktop) dark.emplace();
    InkList pictures;
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"p", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr, 0));
    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 100), &parent, 1));
    tree.SetImageList(&pictures.list, TVSIL_NORMAL);
    HTREEITEM item = tree.InsertItem(u"Documents", 0, 0);
    CRect text;
    ASSERT_TRUE(tree.GetItemRect(item, &text, TRUE));
    const ui::test::Image image = ui::test::Render(tree);
    // The tree draws an item's picture left of its text, so this strip holds the picture without
    // the letters.
    const CRect picture(0, text.top, text.left, text.bottom);
    EXPECT_GT(Count(image, darkDesktop ? kTurnedInk : kInk, picture), 40);
    EXPECT_EQ(Count(image, darkDesktop ? kInk : kTurnedInk, picture), 0);
    EXPECT_EQ(Count(image, kRed, picture), 16);
    parent.DestroyWindow();
  }
}

}  // namespace
