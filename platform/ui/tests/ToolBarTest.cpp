// Toolbars: buttons laid out in order, clicks sent as commands, separators
// and disabled buttons inert, unknown resources refused.

#include <gtest/gtest.h>

#include "testing/ui/TestHelper.h"
#include "platform/ui/ToolBar.h"

namespace {

// Checks a toolbar together with the frame that receives its commands. The fixture builds a fresh
// frame and bar for each test, fills the bar from a list of ids and shows the frame. Clicks are
// aimed at rectangles the bar reports, and the frame's command map records what arrives, so an
// inert button shows as a missing entry in that record.
class Frame : public CFrameWnd {
 public:
  std::vector<UINT> commands;
  void OnCmd(UINT id) { commands.push_back(id); }
  const MessageMap* GetMessageMap() const override {
    // The range takes in 500 and 501 but stops before 503, which leaves the bar's last button
    // without a handler for the disabling test.
    static const MessageMap map =
        MessageMapBuilder<Frame>(CFrameWnd::GetMessageMap()).CommandRange(500, 502, &Frame::OnCmd);
    return &map;
  }
};

struct ToolBarFixture : ::testing::Test {
  Frame frame;
  CToolBar bar;
  void SetUp() override {
    ASSERT_TRUE(frame.Create(nullptr, u"f", WS_OVERLAPPEDWINDOW, CRect(0, 0, 600, 300)));
    ASSERT_TRUE(bar.Create(&frame));
    // An id of 0 makes a separator, which takes an index as well: 501 sits at index 2 and 503 at
    // index 3.
    static const UINT ids[] = {500, 0, 501, 503};
    ASSERT_TRUE(bar.SetButtons(ids, 4));
    frame.ShowWindow(SW_SHOW);
  }
  // The rectangle is asked for at each call, so the point follows any change of layout.
  CPoint Centre(int index) {
    CRect r;
    bar.GetItemRect(index, &r);
    return r.CenterPoint();
  }
};

TEST_F(ToolBarFixture, ButtonsAreLaidOutInOrderAndSendTheirCommands) {
  ASSERT_EQ(bar.GetCount(), 4);
  EXPECT_EQ(bar.GetButtonStyle(1), TBBS_SEPARATOR);
  CRect r0, r1, r2;
  bar.GetItemRect(0, &r0);
  bar.GetItemRect(1, &r1);
  bar.GetItemRect(2, &r2);
  EXPECT_EQ(r0.right, r1.left);
  EXPECT_EQ(r1.right, r2.left);
  ASSERT_TRUE(ui::test::ClickAt(bar, Centre(0)));
  ASSERT_TRUE(ui::test::ClickAt(bar, Centre(1)));  // the separator
  ASSERT_TRUE(ui::test::ClickAt(bar, Centre(2)));
  EXPECT_EQ(frame.commands, (std::vector<UINT>{500, 501}));
}

TEST_F(ToolBarFixture, UnhandledCommandsAreDisabledAndIgnored) {
  // The disabled state is worked out here, from whether the frame handles each button's id.
  frame.UpdateBarsState();
  EXPECT_TRUE(bar.GetButtonStyle(3) & TBBS_DISABLED);
  EXPECT_FALSE(bar.GetButtonStyle(0) & TBBS_DISABLED);
  ASSERT_TRUE(ui::test::ClickAt(bar, Centre(3)));
  EXPECT_TRUE(frame.commands.empty());
}

TEST_F(ToolBarFixture, CaptionsWidenButtonsWithinTheWidthLimits) {
  CRect before;
  bar.GetItemRect(0, &before);
  ASSERT_TRUE(bar.SetButtonText(0, u"A rather long caption"));
  CRect wide;
  bar.GetItemRect(0, &wide);
  EXPECT_GT(wide.Width(), before.Width());
  EXPECT_GT(bar.CalcThickness(0), before.Height() + 4) << "room for the caption line";
  bar.SetButtonWidth(60, 60);
  // Index 1, the separator, is left out; equal lower and upper limits force the others to exactly
  // 60.
  for (int i : {0, 2, 3}) {
    CRect r;
    bar.GetItemRect(i, &r);
    EXPECT_EQ(r.Width(), 60) << i;
  }
  // With four buttons the last index is 3, so 4 is just past the end.
  EXPECT_FALSE(bar.SetButtonText(4, u"x"));
  EXPECT_TRUE(bar.DeleteButton(1));
  // Removing the separator moved 501 from index 2 to 1.
  EXPECT_EQ(bar.CommandToIndex(501), 1);
  EXPECT_FALSE(bar.DeleteButton(9));
}

// A caption's "&" marks its key as in a menu: "&Manual" looks as "Manual"
// does, button widths included.
TEST_F(ToolBarFixture, KeyMarksOfCaptionsAreNotShown) {
  const struct {
    const char16_t* marked;
    const char16_t* shown;
  } rows[] = {{u"&Manual", u"Manual"}, {u"Manual &online", u"Manual online"}, {u"Send a su&ggestion...", u"Send a suggestion..."}};
  for (const auto& row : rows) {
    // The length names the row in a failure: 6, 13 or 20.
    SCOPED_TRACE(std::u16string(row.shown).size());
    ASSERT_TRUE(bar.SetButtonText(0, row.shown));
    const ui::test::Image plain = ui::test::Render(bar);
    ASSERT_TRUE(bar.SetButtonText(0, row.marked));
    const ui::test::Image marked = ui::test::Render(bar);
    ASSERT_EQ(plain.width, marked.width);
    EXPECT_TRUE(plain.pixels == marked.pixels);
  }
}

TEST_F(ToolBarFixture, UnknownToolbarResourceIsRefused) {
  EXPECT_FALSE(bar.LoadToolBar(u"NO_SUCH_TOOLBAR"));
  EXPECT_FALSE(bar.LoadToolBar(65001));
}

}  // namespace
