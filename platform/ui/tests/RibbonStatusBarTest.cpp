// The ribbon frames' status bar: text elements on the left, extended ones
// at the right end, texts set by id and measured by their sizing text, and
// a progress bar element painted as far as its position goes.

#include "platform/ui/RibbonStatusBar.h"

#include <gtest/gtest.h>

#include "testing/ui/TestHelper.h"

namespace {

// Puts a status bar inside a real, shown frame of 500 by 300, so that element rectangles come from
// an actual layout. The frame is declared before the bar, so the bar is destroyed first, while its
// parent still exists.
struct RibbonStatusFixture : ::testing::Test {
  CFrameWnd frame;
  CMFCRibbonStatusBar bar;
  void SetUp() override {
    ASSERT_TRUE(frame.Create(nullptr, u"f", WS_OVERLAPPEDWINDOW, CRect(0, 0, 500, 300)));
    frame.ShowWindow(SW_SHOW);
    ASSERT_TRUE(bar.Create(&frame));
  }
  CRect ItemRect(UINT id) {
    CRect r;
    // Rectangles are asked for by index, not by id, and an index shifts as elements are added, so
    // it is looked up on each call.
    bar.GetItemRect(bar.CommandToIndex(id), &r);
    return r;
  }
};

TEST_F(RibbonStatusFixture, ElementsKeepTheirIdsAndTexts) {
  bar.AddElement(new CMFCRibbonStatusBarPane(5001, u"Ready", TRUE), u"Ready");
  bar.AddExtendedElement(new CMFCRibbonStatusBarPane(5002, u"3 sets", TRUE), u"Sets");
  // Two elements were added but three panes are counted: index 0 is 5001, index 1 is the
  // stretching pane that pushes the extended ones to the right, and index 2 is 5002.
  ASSERT_EQ(bar.CStatusBar::GetCount(), 3);
  EXPECT_EQ(bar.GetItemID(0), 5001u);
  EXPECT_EQ(bar.GetItemID(2), 5002u);
  EXPECT_TRUE(bar.GetPaneStyle(1) & SBPS_STRETCH);
  EXPECT_TRUE(bar.SetElementText(5002, u"4 sets"));
  EXPECT_EQ(bar.GetPaneText(2), CString(u"4 sets"));
  EXPECT_FALSE(bar.SetElementText(5999, u"x"));
  CRect client;
  bar.GetClientRect(&client);
  EXPECT_EQ(ItemRect(5002).right, client.right - 2);
  EXPECT_EQ(bar.FindElement(5001)->GetText(), CString(u"Ready"));
  EXPECT_EQ(bar.FindElement(5999), nullptr);
}

TEST_F(RibbonStatusFixture, ATextPaneTakesTheWidthOfItsSizingTextWhenLaidOutAgain) {
  auto* pane = new CMFCRibbonStatusBarPane(200, u"");
  bar.AddElement(pane, u"");
  // Measured while the pane is still empty, as the base for both comparisons below.
  int narrow = ItemRect(200).Width();
  const CString text = u"Backing up 1,234 files of the set Documents";
  pane->SetText(text);
  pane->SetAlmostLargeText(text);
  EXPECT_EQ(ItemRect(200).Width(), narrow) << "the bar measures only when asked";
  bar.RecalcLayout();
  EXPECT_GT(ItemRect(200).Width(), narrow);
  EXPECT_EQ(bar.GetPaneText(0), text);
}

TEST_F(RibbonStatusFixture, AProgressBarSitsAtTheRightWithItsWidthAndHasNoText) {
  bar.AddElement(new CMFCRibbonStatusBarPane(200, u"Ready"), u"");
  auto* progress = new CMFCRibbonProgressBar(300, 250, 22);
  bar.AddExtendedElement(progress, u"");
  CRect client, r = ItemRect(300);
  bar.GetClientRect(&client);
  EXPECT_EQ(r.Width(), 250);
  EXPECT_EQ(r.right, client.right - 2);
  EXPECT_EQ(bar.FindElement(300), progress);
  EXPECT_FALSE(bar.SetElementText(300, u"50%")) << "a progress bar has no text";
  EXPECT_TRUE(bar.GetPaneText(bar.CommandToIndex(300)).IsEmpty());
}

TEST_F(RibbonStatusFixture, TheProgressBarPaintsAsFarAsItsPosition) {
  auto* progress = new CMFCRibbonProgressBar(300, 200, 22);
  bar.AddExtendedElement(progress, u"");
  progress->SetRange(0, 100);
  const CRect r = ItemRect(300);
  const int y = r.CenterPoint().y;
  const COLORREF done = GetSysColor(COLOR_HIGHLIGHT), left = GetSysColor(COLOR_WINDOW);
  // If both system colours were equal, the pixel checks below could not tell a filled bar from an
  // empty one.
  ASSERT_NE(done, left);
  struct Row {
    int pos;
    COLORREF atQuarter, atThreeQuarters;
  };
  // On a bar 200 wide the samples lie 50 and 150 pixels from its left edge. Position 50 of 100
  // fills 100 pixels and so covers only the first sample. The positions -20 and 400 are held to 0
  // and 100.
  const Row rows[] = {{0, left, left}, {50, done, left}, {100, done, done}, {-20, left, left}, {400, done, done}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pos);
    progress->SetPos(row.pos);
    ui::test::Image image = ui::test::Render(bar);
    EXPECT_EQ(image.Pixel(r.left + r.Width() / 4, y), row.atQuarter);
    EXPECT_EQ(image.Pixel(r.left + r.Width() * 3 / 4, y), row.atThreeQuarters);
  }
}

TEST(RibbonProgressBarTest, ThePositionStaysInTheRangeAndFillsItsShare) {
  struct Row {
    int min, max, pos;
    int keptMin, keptMax, keptPos, filledOf200;
  };
  const Row rows[] = {
      {0, 100, 50, 0, 100, 50, 100},
      {0, 100, 150, 0, 100, 100, 200},
      {0, 100, -5, 0, 100, 0, 0},
      {100, 0, 25, 0, 100, 25, 50},  // a range given upside down
      {10, 10, 10, 10, 10, 10, 0},   // an empty range fills nothing
      {-50, 50, 0, -50, 50, 0, 100},
      // The whole int span must not overflow while the share is computed.
      {INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX, INT_MAX, 200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.min << ".." << row.max << " at " << row.pos);
    CMFCRibbonProgressBar bar(300, 250, 22);
    // The range goes first because SetPos limits the position to the range in force at that
    // moment.
    bar.SetRange(row.min, row.max);
    bar.SetPos(row.pos);
    EXPECT_EQ(bar.GetRangeMin(), row.keptMin);
    EXPECT_EQ(bar.GetRangeMax(), row.keptMax);
    EXPECT_EQ(bar.GetPos(), row.keptPos);
    // The filled part is (position - min) / (max - min) of the given length: for -50..50 at 0 that
    // is 50/100 of 200, so 100.
    EXPECT_EQ(bar.FilledLength(200), row.filledOf200);
  }
  CMFCRibbonProgressBar bar(300, 250, 22);
  bar.SetPos(80);
  bar.SetRange(0, 40);
  EXPECT_EQ(bar.GetPos(), 40) << "a narrower range moves the position into it";
}

}  // namespace
