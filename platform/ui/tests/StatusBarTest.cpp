// Status bar panes: texts by index, stretch panes sharing the room, bad
// indexes refused.

#include <gtest/gtest.h>

#include "platform/ui/StatusBar.h"
#include "testing/ui/TestHelper.h"

namespace {

// Gives each test a shown 500 by 300 frame in which it creates its own status bar. The panes are
// laid out by SetIndicators first; only then do widths, texts and rectangles have an index to
// refer to. What was set is read back by index or compared as rendered pixels.
struct StatusFixture : ::testing::Test {
  CFrameWnd frame;
  void SetUp() override {
    ASSERT_TRUE(frame.Create(nullptr, u"f", WS_OVERLAPPEDWINDOW, CRect(0, 0, 500, 300)));
    frame.ShowWindow(SW_SHOW);
  }
};

TEST_F(StatusFixture, PanesHoldTextsAndTheStretchPaneTakesTheRest) {
  CStatusBar bar;
  ASSERT_TRUE(bar.Create(&frame));
  static const UINT ids[] = {ID_SEPARATOR, 4001, 4002};
  ASSERT_TRUE(bar.SetIndicators(ids, 3));
  bar.SetPaneInfo(1, 4001, SBPS_NORMAL, 80);
  bar.SetPaneInfo(2, 4002, SBPS_NORMAL, 60);
  EXPECT_EQ(bar.CommandToIndex(4002), 2);
  EXPECT_EQ(bar.CommandToIndex(4999), -1);
  EXPECT_TRUE(bar.SetPaneText(1, u"12 files"));
  EXPECT_EQ(bar.GetPaneText(1), CString(u"12 files"));
  // With three panes the valid indexes are 0 to 2, so -1 and 3 are the nearest bad ones on either
  // side.
  for (int bad : {-1, 3}) {
    EXPECT_FALSE(bar.SetPaneText(bad, u"x"));
    EXPECT_TRUE(bar.GetPaneText(bad).IsEmpty());
  }
  CRect r0, r1, r2, client;
  bar.GetItemRect(0, &r0);
  bar.GetItemRect(1, &r1);
  bar.GetItemRect(2, &r2);
  bar.GetClientRect(&client);
  EXPECT_EQ(r1.Width(), 80);
  EXPECT_EQ(r2.Width(), 60);
  EXPECT_EQ(r0.right + 2, r1.left);
  EXPECT_EQ(r2.right, client.right - 2) << "the stretch pane pushes the others to the right end";
  EXPECT_EQ(bar.GetItemID(1), 4001u);
}

TEST_F(StatusFixture, PaneTextIsDrawn) {
  CStatusBar bar;
  ASSERT_TRUE(bar.Create(&frame));
  static const UINT ids[] = {ID_SEPARATOR};
  ASSERT_TRUE(bar.SetIndicators(ids, 1));
  ui::test::Image before = ui::test::Render(bar);
  bar.SetPaneText(0, u"Backing up");
  ui::test::Image after = ui::test::Render(bar);
  // Vectors of different length are unequal too; matching sizes first makes the next check speak
  // of colours.
  ASSERT_EQ(before.pixels.size(), after.pixels.size());
  EXPECT_NE(before.pixels, after.pixels);
}

}  // namespace
