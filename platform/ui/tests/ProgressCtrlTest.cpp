// The layer's progress bar: a new bar is empty (0 of 0..100), the bar
// covers its share of the trough counted from the lower bound, positions
// stay in range, and an empty bar still shows its trough's edge; a marquee
// bar shows a block that moves, whatever its position.
#include "platform/ui/ProgressCtrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/ui/Gdi.h"
#include "testing/ui/TestHelper.h"

namespace {

class ProgressCtrlTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(m_parent.CreateEx(0, AfxRegisterWndClass(0), u"p", WS_POPUP, CRect(0, 0, 200, 50), nullptr, 0));
    m_parent.ShowWindow(SW_SHOW);
  }
  void TearDown() override { m_parent.DestroyWindow(); }
  // Highlighted pixels along the middle row of the trough (102 wide: a
  // frame pixel each side of 100).
  static int Filled(CProgressCtrl& bar) {
    const ui::test::Image image = ui::test::Render(bar);
    int n = 0;
    for (int x = 1; x < 101; ++x) n += image.Pixel(x, 10) == GetSysColor(COLOR_HIGHLIGHT);
    return n;
  }
  // The highlighted run along the middle row: its first column (-1: none)
  // and its width.
  static std::pair<int, int> Block(CProgressCtrl& bar) {
    const ui::test::Image image = ui::test::Render(bar);
    int first = -1, width = 0;
    for (int x = 1; x < 101; ++x)
      if (image.Pixel(x, 10) == GetSysColor(COLOR_HIGHLIGHT)) {
        if (first < 0) first = x;
        ++width;
      }
    return {first, width};
  }
  CWnd m_parent;
};

TEST_F(ProgressCtrlTest, ANewBarIsEmptyAndFillsItsShareFromTheLowerBound) {
  struct Row {
    const char* name;
    std::function<void(CProgressCtrl&)> steps;
    int pos;
    int filled;
  } rows[] = {
      {"as made", [](CProgressCtrl&) {}, 0, 0},
      {"half way", [](CProgressCtrl& b) { b.SetPos(50); }, 50, 50},
      {"per mille", [](CProgressCtrl& b) { b.SetRange32(0, 1000), b.SetPos(250); }, 250, 25},
      {"at a lower bound that is not 0", [](CProgressCtrl& b) { b.SetRange(50, 150), b.SetPos(50); }, 50, 0},
      {"past the end", [](CProgressCtrl& b) { b.SetPos(500); }, 100, 100},
      {"before the start", [](CProgressCtrl& b) { b.SetRange(10, 20), b.SetPos(-5); }, 10, 0},
      {"a range without width", [](CProgressCtrl& b) { b.SetRange32(0, 0), b.SetPos(0); }, 0, 0},
      {"a range that shrinks under the position", [](CProgressCtrl& b) { b.SetPos(80), b.SetRange(0, 40); }, 40,
       100},
      {"stepping past the end starts again", [](CProgressCtrl& b) { b.SetPos(95), b.SetStep(10), b.StepIt(); }, 5, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CProgressCtrl bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 102, 20), &m_parent, 1));
    row.steps(bar);
    EXPECT_EQ(bar.GetPos(), row.pos);
    EXPECT_EQ(Filled(bar), row.filled);
    bar.DestroyWindow();
  }
}

TEST_F(ProgressCtrlTest, AnEmptyBarShowsItsTrough) {
  CProgressCtrl bar;
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 102, 20), &m_parent, 1));
  int lower = -1, upper = -1;
  bar.GetRange(lower, upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 100);
  const ui::test::Image image = ui::test::Render(bar);
  // The edge all round, the face inside: visible, and empty.
  for (const POINT p : {POINT{0, 10}, POINT{101, 10}, POINT{50, 0}, POINT{50, 19}})
    EXPECT_EQ(image.Pixel(p.x, p.y), GetSysColor(COLOR_BTNSHADOW)) << p.x << "," << p.y;
  EXPECT_EQ(image.Pixel(50, 10), GetSysColor(COLOR_BTNFACE));
}

TEST_F(ProgressCtrlTest, AMarqueeBarMovesItsBlockWhateverItsPosition) {
  CProgressCtrl bar;
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | PBS_MARQUEE, CRect(0, 0, 102, 20), &m_parent, 1));
  bar.SetPos(80);
  bar.SetMarquee(TRUE, 30);
  EXPECT_EQ(Block(bar), std::make_pair(-1, 0)) << "the block starts outside the trough";
  // In from the left a step at a time, its full width once in, then on
  // to the right.
  std::vector<std::pair<int, int>> seen;
  for (int tick = 0; tick < 12; ++tick) {
    ASSERT_TRUE(ui::test::FireTimer(bar.m_hWnd, CProgressCtrl::MARQUEE_TIMER));
    seen.push_back(Block(bar));
  }
  EXPECT_EQ(seen[0], std::make_pair(1, 2));
  EXPECT_EQ(seen[9], std::make_pair(1, 25));
  EXPECT_EQ(seen[11], std::make_pair(6, 25));
  // A whole round brings it back where it started.
  for (int tick = 12; tick < CProgressCtrl::MARQUEE_STEPS + CProgressCtrl::MARQUEE_STEPS / CProgressCtrl::MARQUEE_BLOCK;
       ++tick)
    ui::test::FireTimer(bar.m_hWnd, CProgressCtrl::MARQUEE_TIMER);
  EXPECT_EQ(Block(bar), std::make_pair(-1, 0));
  // Stopped, the bar shows its position again.
  bar.SetMarquee(FALSE, 0);
  EXPECT_EQ(Filled(bar), 80);
  EXPECT_FALSE(ui::test::FireTimer(bar.m_hWnd, CProgressCtrl::MARQUEE_TIMER)) << "its timer is gone";

  // A bar made without the style has no marquee.
  CProgressCtrl plain;
  ASSERT_TRUE(plain.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 102, 20), &m_parent, 2));
  plain.SetPos(30);
  plain.SetMarquee(TRUE, 30);
  EXPECT_FALSE(ui::test::FireTimer(plain.m_hWnd, CProgressCtrl::MARQUEE_TIMER));
  EXPECT_EQ(Filled(plain), 30);
}

}  // namespace
