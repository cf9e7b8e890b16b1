// The main icon: found among the resources, loaded once, a real picture.
#include "gui/MainIcon.h"

#include <gtest/gtest.h>

#include "platform/ui/DC.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinApi.h"

namespace {

TEST(MainIconTest, LoadsTheNamedIconOnceAndKeepsIt) {
  ui::EnsureApplication();
  EXPECT_FALSE(ui::FindResourceFile(u"ICON", u"IDI_1").empty()) << "declared in the resource scripts";
  HICON icon = GetMainIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(GetMainIcon(), icon) << "the same handle every time";

  // Drawn over white: a blue disc round a yellow centre, the corners clear.
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateBitmap(32, 32, 1, 32, nullptr));
  CBitmap* old = dc.SelectObject(&bitmap);
  CRect all(0, 0, 32, 32);
  dc.FillSolidRect(&all, RGB(255, 255, 255));
  ASSERT_TRUE(dc.DrawIcon(0, 0, icon));
  COLORREF centre = dc.GetPixel(16, 16), disc = dc.GetPixel(16, 3), corner = dc.GetPixel(0, 0);
  dc.SelectObject(old);
  EXPECT_GT(GetRValue(centre), 200);
  EXPECT_GT(GetGValue(centre), 150);
  EXPECT_LT(GetBValue(centre), 100);
  EXPECT_GT(GetBValue(disc), 140);
  EXPECT_LT(GetRValue(disc), 60);
  EXPECT_EQ(corner, RGB(255, 255, 255)) << "transparent outside the disc";
}

}  // namespace
