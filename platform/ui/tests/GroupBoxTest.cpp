// The inside of a group box's frame: below its title and within its lines,
// whatever the style draws, so that a window can lay its rows inside; and
// the frame's top line through the middle of the title, where the dialog
// templates expect it, so that their first rows clear it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/ui/Button.h"
#include "testing/ui/TestHelper.h"
#include "ControlParent.h"

namespace {

TEST(GroupBoxTest, TheInsideLiesWithinTheLinesAndBelowTheTitle) {
  ControlParent parent;
  ASSERT_TRUE(parent.Make());
  const struct {
    const char16_t* title;
  } rows[] = {{u""}, {u"Summary"}};
  int untitledTop = -1;
  for (const auto& row : rows) {
    SCOPED_TRACE(*row.title ? "titled" : "untitled");
    HWND box = CreateWindowExW(0, u"Button", row.title, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 10, 10, 200, 60, parent,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, box);
    RECT outer, inside;
    ASSERT_TRUE(GetWindowRect(box, &outer));
    ASSERT_TRUE(ui::GetGroupBoxInside(box, &inside));
    EXPECT_GT(inside.left, outer.left);
    EXPECT_GT(inside.top, outer.top);
    EXPECT_LT(inside.right, outer.right);
    EXPECT_LT(inside.bottom, outer.bottom);
    const int top = inside.top - outer.top;
    if (!*row.title) untitledTop = top;
    else EXPECT_GT(top, untitledTop + 5) << "the title takes its line";
    // Drawn: the inside is plain, the frame's top line lies above it.
    const ui::test::Image image = ui::test::Render(box);
    const COLORREF plain = image.Pixel(image.width / 2, (top + image.height) / 2);
    int marked = 0;
    for (int y = top; y < inside.bottom - outer.top; ++y)
      for (int x = inside.left - outer.left; x < inside.right - outer.left; ++x) marked += image.Pixel(x, y) != plain;
    EXPECT_EQ(0, marked) << "a line or the title crosses the inside";
    int line = 0;
    for (int y = 0; y < top; ++y) {
      int across = 0;
      for (int x = 0; x < image.width; ++x) across += image.Pixel(x, y) != plain;
      line = std::max(line, across);
    }
    EXPECT_GT(line, image.width / 2) << "no frame line above the inside";
    // The top line: the first row, right of any title, that is not the
    // face above the frame.
    const int probe = image.width * 7 / 8;
    const COLORREF face = image.Pixel(probe, 0);
    int lineY = 0;
    while (lineY < top && image.Pixel(probe, lineY) == face) ++lineY;
    if (!*row.title) {
      EXPECT_LE(lineY, 1) << "an untitled frame starts at the top";
    } else {
      // The title takes the rows above the inside and the line runs
      // through their middle: letters on both sides of it.
      EXPECT_LE(lineY, top / 2 + 1) << "the line runs below the title";
      auto ink = [&](int x, int y) {
        const COLORREF c = image.Pixel(x, y);
        return std::abs(GetRValue(c) - GetRValue(face)) + std::abs(GetGValue(c) - GetGValue(face)) +
                   std::abs(GetBValue(c) - GetBValue(face)) > 150;
      };
      int above = 0, below = 0;
      for (int x = 2; x < image.width / 2; ++x) {
        for (int y = 0; y < lineY; ++y) above += ink(x, y);
        for (int y = lineY + 1; y < top; ++y) below += ink(x, y);
      }
      EXPECT_GT(above, 0) << "no title above the line";
      EXPECT_GT(below, 0) << "no title below the line";
    }
    DestroyWindow(box);
  }
  // Not a group box.
  HWND button = CreateWindowExW(0, u"Button", u"OK", WS_CHILD | BS_PUSHBUTTON, 0, 0, 50, 20, parent, nullptr, nullptr,
                                nullptr);
  RECT unused;
  EXPECT_FALSE(ui::GetGroupBoxInside(button, &unused));
  parent.DestroyWindow();
}

}  // namespace
