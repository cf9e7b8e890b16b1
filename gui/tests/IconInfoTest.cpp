// Icons: stock icons by name, files of the program folder, resources, the
// stand-in for an icon found nowhere, and the size they are drawn at.

#include "gui/IconInfo.h"

#include <gtest/gtest.h>

#include "HtmlHost.h"
#include "platform/ui/Resources.h"
#include "testing/ui/TestHelper.h"

namespace {

class IconInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    dc.CreateCompatibleDC(nullptr);
    // At 64 x 64 there is room for a second icon beside the first.
    bitmap.CreateBitmap(64, 64, 1, 32, nullptr);
    old = dc.SelectObject(&bitmap);
    CRect all(0, 0, 64, 64);
    CBrush white(RGB(255, 255, 255));
    dc.FillRect(&all, &white);
  }
  // Selects the first bitmap back, so that the test bitmap is no longer in the device context when
  // both are destroyed.
  void TearDown() override { dc.SelectObject(old); }
  // Counts whatever differs from the white that SetUp filled in.
  int Painted() {
    int n = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) n += dc.GetPixel(x, y) != RGB(255, 255, 255);
    return n;
  }
  CFormatTextOutCtrl owner{RGB(255, 255, 255), 0};
  CDC dc;
  CBitmap bitmap;
  CBitmap* old = nullptr;
};

TEST_F(IconInfoTest, StockIconsDrawAtTheirSize) {
  // Sizes of 0 ask for the icon's own size, here 32 x 32.
  CIconInfo question(&owner, u"IDI_QUESTION", 0, 0);
  ASSERT_TRUE(question.GetIcon());
  EXPECT_FALSE(question.OwnsIcon()) << "stock icons are shared";
  question.Measure(&dc, nullptr);
  EXPECT_EQ(CSize(question.GetWidth(), question.GetHeight()), CSize(32, 32));
  EXPECT_EQ(question.Draw(&dc, 0, 0), 32);
  EXPECT_GT(Painted(), 0);

  CIconInfo small(&owner, u"IDI_QUESTION", 16, 16);
  small.Measure(&dc, nullptr);
  EXPECT_EQ(CSize(small.GetWidth(), small.GetHeight()), CSize(16, 16));
  EXPECT_EQ(small.Draw(&dc, 40, 40), 16);
  // Drawn from 40 at 16 wide the icon ends at 55. At 32 it would cover this corner.
  EXPECT_EQ(dc.GetPixel(63, 63), RGB(255, 255, 255)) << "drawn at 16 x 16, not its own size";
  // Both sizes share one handle, so the scaling happens when drawing.
  EXPECT_EQ(small.GetIcon(), question.GetIcon());
  EXPECT_NE(CIconInfo(&owner, u"idi_question", 0, 0).GetIcon(), question.GetIcon()) << "stock names are case-sensitive";
}

TEST_F(IconInfoTest, ResourcesAndTheNotFoundStandIn) {
  bmptest::TempDir dir;
  dir.Write("known.bmp", bmptest::Picture24(16, 16, [](int, int) { return RGB(0, 0, 255); }).Bytes());
  dir.Write("missing.bmp", bmptest::Picture24(16, 16, [](int, int) { return RGB(255, 0, 0); }).Bytes());
  std::string rc = "IDI_KNOWN ICON \"known.bmp\"\nIDI_ICON_NOT_FOUND ICON \"missing.bmp\"\n";
  dir.Write("icons.rc", std::vector<uint8_t>(rc.begin(), rc.end()));
  ASSERT_TRUE(ui::LoadResourceFolder(dir.Path()));

  CIconInfo known(&owner, u"IDI_KNOWN", 16, 16);
  known.Measure(&dc, nullptr);
  known.Draw(&dc, 0, 0);
  EXPECT_EQ(dc.GetPixel(8, 8), RGB(0, 0, 255));

  CIconInfo unknown(&owner, u"IDI_NOWHERE", 16, 16);
  ASSERT_TRUE(unknown.GetIcon());
  unknown.Draw(&dc, 20, 0);
  // The icon starts at x 20, so 28 and 8 is near its middle.
  EXPECT_EQ(dc.GetPixel(28, 8), RGB(255, 0, 0)) << "the stand-in icon";

  ASSERT_TRUE(ui::LoadResourceFolder(dir.Path() + u"/none"));
  CIconInfo nothing(&owner, u"IDI_NOWHERE", 20, 20);
  EXPECT_FALSE(nothing.GetIcon());
  nothing.Measure(&dc, nullptr);
  // Draw still returns the requested 20, so the layout around a missing icon keeps its place.
  EXPECT_EQ(nothing.Draw(&dc, 40, 40), 20) << "keeps its size, draws nothing";
}

}  // namespace
