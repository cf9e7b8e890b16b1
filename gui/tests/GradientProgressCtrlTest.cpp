// The self-painted progress bar: frame, bar share, percentage text, and
// ranges that give no proportion.

#include <gtest/gtest.h>

#include "gui/GradientProgressCtrl.h"
#include "testing/ui/TestHelper.h"

namespace {

class GradientProgressCtrlTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"p", WS_POPUP, CRect(0, 0, 200, 50), nullptr, 0));
    ASSERT_TRUE(bar.Create(WS_VISIBLE | PBS_SMOOTH, CRect(0, 0, 102, 20), &parent, 1));
    parent.ShowWindow(SW_SHOW);
  }
  void TearDown() override { parent.DestroyWindow(); }
  // Highlighted pixels along the middle row of the inner area.
  int BarWidth() {
    ui::test::Image img = ui::test::Render(bar);
    int n = 0;
    for (int x = 1; x < 101; ++x) n += img.Pixel(x, 3) == GetSysColor(COLOR_HIGHLIGHT);
    return n;
  }
  CWnd parent;
  CGradientProgressCtrl bar;
};

TEST_F(GradientProgressCtrlTest, BarCoversItsShareOfTheInnerArea) {
  struct Row {
    int lower, upper, pos, width;
  };
  const Row rows[] = {{0, 100, 0, 0},     {0, 100, 50, 50},    {0, 100, 100, 100},
                      {0, 100, 101, 100},  // the bar keeps its position in range
                      // The share counts from the lower bound: at it the bar is empty.
                      {100, 200, 100, 0},  {100, 200, 150, 50}, {100, 200, 200, 100}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.lower << ".." << r.upper << " at " << r.pos);
    bar.SetRange32(r.lower, r.upper);
    bar.SetPos(r.pos);
    EXPECT_EQ(BarWidth(), r.width);
  }
  bar.SetRange32(0, 100);
  bar.SetPos(100);
  ui::test::Image img = ui::test::Render(bar);
  EXPECT_EQ(img.Pixel(0, 5), GetSysColor(COLOR_BTNSHADOW)) << "the frame stays";
  EXPECT_EQ(img.Pixel(101, 5), GetSysColor(COLOR_BTNHIGHLIGHT));
}

TEST_F(GradientProgressCtrlTest, UpperBoundZeroShowsAnEmptyBar) {
  bar.SetRange32(0, 0);
  bar.SetPos(0);
  bar.m_bShowPercent = TRUE;
  EXPECT_EQ(BarWidth(), 0);
}

TEST_F(GradientProgressCtrlTest, SetPosReturnsThePreviousPosition) {
  bar.SetRange32(0, 1000);
  bar.SetPos(33);
  EXPECT_EQ(bar.SetPos(35), 33);
}

TEST_F(GradientProgressCtrlTest, PercentageIsDrawnInTheTextColour) {
  bar.SetRange32(0, 100);
  bar.m_bShowPercent = TRUE;
  bar.m_crText = RGB(255, 0, 0);
  bar.SetPos(50);
  ui::test::Image img = ui::test::Render(bar);
  int red = 0;
  for (int y = 1; y < 19; ++y)
    for (int x = 30; x < 72; ++x) red += img.Pixel(x, y) == RGB(255, 0, 0);
  EXPECT_GT(red, 5) << "50% centred";
  // Over the empty part the percentage takes the face's text colour.
  bar.SetPos(10);
  img = ui::test::Render(bar);
  red = 0;
  int dark = 0;
  for (int y = 1; y < 19; ++y)
    for (int x = 11; x < 101; ++x) {
      red += img.Pixel(x, y) == RGB(255, 0, 0);
      dark += img.Pixel(x, y) == GetSysColor(COLOR_BTNTEXT);
    }
  EXPECT_EQ(red, 0) << "the bar's text colour stays on the bar";
  EXPECT_GT(dark, 5);
  bar.m_bShowPercent = FALSE;
  bar.SetPos(50);
  img = ui::test::Render(bar);
  red = 0;
  for (int y = 1; y < 19; ++y)
    for (int x = 1; x < 101; ++x) red += img.Pixel(x, y) == RGB(255, 0, 0);
  EXPECT_EQ(red, 0);
}

}  // namespace
