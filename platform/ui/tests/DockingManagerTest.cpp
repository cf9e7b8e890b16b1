// The docking manager of the Ex frames: docked panes by side, auto-hide
// strips, tabbed panes, and panes and frames dying in either order.

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/FrameWndEx.h"
#include "platform/ui/RibbonBar.h"
#include "platform/ui/StatusBar.h"
#include "testing/ui/TestHelper.h"

namespace {

// Docks three panes in a frame and checks where the docking manager puts them, the content, the
// splitters and the auto-hide strips. The fixture builds the frame, allows docking and auto-hiding
// on any side, and only then creates and docks the panes; each test starts from that layout.
// Rectangles are taken in the frame's client coordinates and compared as text, so that a failure
// prints all four edges. Mouse input goes to the frame, which owns splitters and tabs. The last
// test builds its own frame and panes, to destroy them in a chosen order.
std::string Show(const CRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}
// Expands to a bare EXPECT_EQ, so a message can still be streamed onto it.
#define EXPECT_RECT(a, b) EXPECT_EQ(Show(a), Show(b))

class TestFrame : public CFrameWndEx {
 public:
  std::vector<UINT> commands;
  BOOL OnCommand(WPARAM w, LPARAM l) override {
    commands.push_back(LOWORD(w));
    return CFrameWndEx::OnCommand(w, l);
  }
};

// The frame is declared before the panes and therefore destroyed after them. The widths 200 and
// 150 and the height 120 given in SetUp are the figures the tests calculate with.
struct FrameFixture : ::testing::Test {
  TestFrame frame;
  CDockablePane left, right, bottom;
  void SetUp() override {
    ASSERT_TRUE(frame.Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600)));
    frame.EnableDocking(CBRS_ALIGN_ANY);
    frame.EnableAutoHidePanes(CBRS_ALIGN_ANY);
    ASSERT_TRUE(left.Create(u"Sets", &frame, CRect(0, 0, 200, 200), TRUE, 101, WS_CHILD | CBRS_LEFT));
    ASSERT_TRUE(right.Create(u"Help", &frame, CRect(0, 0, 150, 200), TRUE, 102, WS_CHILD | CBRS_RIGHT));
    ASSERT_TRUE(bottom.Create(u"Log", &frame, CRect(0, 0, 300, 120), TRUE, 103, WS_CHILD | CBRS_BOTTOM));
    // The order of docking decides the layout: left and right come first and take the full height,
    // so the bottom pane gets only the width between them.
    for (CDockablePane* p : {&left, &right, &bottom}) frame.DockPane(p);
    frame.ShowWindow(SW_SHOW);
  }
  // Windows report themselves in screen coordinates; converting to the frame's client area makes
  // the result independent of where the frame stands.
  CRect RectIn(CWnd& w) {
    CRect r;
    w.GetWindowRect(&r);
    frame.ScreenToClient(&r);
    return r;
  }
};

TEST_F(FrameFixture, DockedPanesTakeTheirSidesAndTheContentGetsTheRest) {
  CRect client;
  frame.GetClientRect(&client);
  EXPECT_RECT(RectIn(left), CRect(0, 0, 200, client.bottom));
  EXPECT_RECT(RectIn(right), CRect(client.right - 150, 0, client.right, client.bottom));
  // Splitters lie between the resizable side panes and the rest.
  const int k = CDockingManager::kSplitter;
  // Edges on the right and bottom are counted from the client area, which the frame's borders may
  // make smaller than 800 by 600. The bottom pane has no splitter above it, so the content ends
  // exactly 120 above the client's bottom edge.
  EXPECT_RECT(RectIn(bottom), CRect(200 + k, client.bottom - 120, client.right - 150 - k, client.bottom));
  EXPECT_RECT(frame.GetContentRect(), CRect(200 + k, 0, client.right - 150 - k, client.bottom - 120));
  // The left splitter begins where the pane ends, at 200, so 202 lies within it; the right one
  // ends 150 from the edge, so 152 from the edge does too. 300 is plain content.
  EXPECT_EQ(frame.GetDockingManager()->SplitterAt(CPoint(202, 100)), &left);
  EXPECT_EQ(frame.GetDockingManager()->SplitterAt(CPoint(client.right - 152, 100)), &right);
  EXPECT_EQ(frame.GetDockingManager()->SplitterAt(CPoint(300, 100)), nullptr);
}

// Dragging a side pane's splitter resizes the pane, within a least width
// for it and for the content beside it.
TEST_F(FrameFixture, DraggingASplitterResizesItsPane) {
  CRect client;
  frame.GetClientRect(&client);
  const int k = CDockingManager::kSplitter;
  // The rows build on each other, each drag starting from the layout the last one left. 201 to 301
  // adds 100 to the width of 200; the splitter then starts at 300, so the press at 302 moved to
  // 152 takes off 150 and leaves 150. An expected width of 0 means that the content's least width
  // is checked instead.
  struct Row {
    const char* name;
    CDockablePane* pane;
    int from;  // x of the press, in the splitter
    int to;
    int expectedWidth;
  } rows[] = {
      {"left wider", &left, 201, 301, 300},
      {"left narrower", &left, 302, 152, 150},
      {"left at least its least width", &left, 152, 0, CDockingManager::kMinPaneThickness},
      {"right wider", &right, client.right - 152, client.right - 252, 250},
      {"left leaves the content its room", &left, CDockingManager::kMinPaneThickness + 1, client.right, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A height of 100 is well above the bottom pane, so the press meets the side pane's splitter.
    ASSERT_TRUE(ui::test::DragTo(frame, CPoint(row.from, 100), CPoint(row.to, 100)));
    if (row.expectedWidth) {
      EXPECT_EQ(RectIn(*row.pane).Width(), row.expectedWidth);
    } else {
      EXPECT_EQ(frame.GetContentRect().Width(), CDockingManager::kMinContent);
    }
    EXPECT_FALSE(frame.GetDockingManager()->IsDraggingSplitter()) << "the release ends the drag";
    // Whichever pane was dragged, the content must still start one splitter's width after the left
    // pane.
    EXPECT_EQ(frame.GetContentRect().left, RectIn(left).right + k);
  }
}

TEST_F(FrameFixture, BarsSitAboveAndBelowThePanes) {
  CMFCRibbonBar ribbon;
  CStatusBar status;
  ASSERT_TRUE(ribbon.Create(&frame));
  ASSERT_TRUE(status.Create(&frame));
  CRect client;
  frame.GetClientRect(&client);
  // The ribbon's height is asked for, not assumed, and the panes must begin right below it.
  int top = ribbon.CalcThickness(0);
  EXPECT_RECT(RectIn(ribbon), CRect(0, 0, client.right, top));
  EXPECT_RECT(RectIn(status), CRect(0, client.bottom - CStatusBar::kHeight, client.right, client.bottom));
  EXPECT_EQ(RectIn(left).top, top);
  EXPECT_EQ(RectIn(left).bottom, client.bottom - CStatusBar::kHeight);
  ribbon.DestroyWindow();
  status.DestroyWindow();
}

TEST_F(FrameFixture, AutoHiddenPaneFoldsToAStripAndSlidesInOnClick) {
  ASSERT_TRUE(left.SetAutoHideMode(TRUE, CBRS_ALIGN_LEFT));
  EXPECT_FALSE(left.IsWindowVisible());
  EXPECT_FALSE(frame.IsPaneDocked(&left));
  EXPECT_EQ(frame.GetContentRect().left, CDockingManager::kAutoHideStrip) << "the strip replaces the pane";
  CRect tab = frame.GetAutoHideTabRect(&left);
  // Stops here if the pane has no tab, as the click on its centre would then prove nothing.
  ASSERT_FALSE(tab.IsRectEmpty());
  ASSERT_TRUE(ui::test::ClickAt(frame, tab.CenterPoint()));
  EXPECT_TRUE(left.IsAutoHideShown());
  EXPECT_EQ(RectIn(left).left, CDockingManager::kAutoHideStrip) << "slides in over the content, beside the strip";
  EXPECT_EQ(frame.GetContentRect().left, CDockingManager::kAutoHideStrip) << "the content does not move";
  // A click on the content folds it away again.
  ASSERT_TRUE(ui::test::ClickAt(frame, CPoint(400, 100)));
  EXPECT_FALSE(left.IsWindowVisible());
  ASSERT_TRUE(left.SetAutoHideMode(FALSE, CBRS_ALIGN_LEFT));
  EXPECT_TRUE(frame.IsPaneDocked(&left));
  // Docked again, the pane has its former width of 200 back, and a splitter replaces the strip.
  EXPECT_EQ(frame.GetContentRect().left, 200 + CDockingManager::kSplitter);
}

TEST_F(FrameFixture, AutoHideIsRefusedWhereThePaneOrFrameDoesNotAllowIt) {
  CDockablePane fixed;
  // The final 0 is the control bar style, which leaves out the flag that allows auto-hiding, so
  // the pane itself refuses.
  ASSERT_TRUE(fixed.Create(u"Fixed", &frame, CRect(0, 0, 100, 100), TRUE, 104, WS_CHILD | CBRS_LEFT,
                           AFX_CBRS_REGULAR_TABS, 0));
  frame.DockPane(&fixed);
  EXPECT_FALSE(fixed.SetAutoHideMode(TRUE, CBRS_ALIGN_LEFT));
  // Narrows the frame's permission to the right side. The left pane, allowed until now, is
  // refused, while the right one still folds away.
  frame.EnableAutoHidePanes(CBRS_ALIGN_RIGHT);
  EXPECT_FALSE(left.SetAutoHideMode(TRUE, CBRS_ALIGN_LEFT));
  EXPECT_TRUE(right.SetAutoHideMode(TRUE, CBRS_ALIGN_RIGHT));
}

TEST_F(FrameFixture, AttachingToAPaneMakesOneTabbedPaneInItsPlace) {
  CDockablePane* tabbedBar = nullptr;
  // Joins the bottom pane to the left one and yields the tabbed pane that now holds both, as the
  // return value and through the last argument. The pane already there becomes tab 0; the newcomer
  // becomes tab 1 and is the active one.
  CDockablePane* result = bottom.AttachToTabWnd(&left, 0, TRUE, &tabbedBar);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result, tabbedBar);
  auto* tabbed = dynamic_cast<CTabbedPane*>(result);
  ASSERT_NE(tabbed, nullptr);
  EXPECT_EQ(tabbed->GetTabCount(), 2);
  EXPECT_EQ(tabbed->GetTab(0), &left);
  EXPECT_EQ(tabbed->GetTab(1), &bottom);
  EXPECT_EQ(tabbed->GetActiveTab(), 1);
  EXPECT_EQ(RectIn(*tabbed).right, 200) << "in the left pane's place and width";
  CRect client;
  frame.GetClientRect(&client);
  const int k = CDockingManager::kSplitter;
  // With the bottom pane gone from its side, the content reaches down to the client's bottom edge,
  // 120 more than before.
  EXPECT_RECT(frame.GetContentRect(), CRect(200 + k, 0, client.right - 150 - k, client.bottom)) << "bottom left its side";
  EXPECT_TRUE(bottom.IsWindowVisible());
  EXPECT_FALSE(left.IsWindowVisible());
  // Showing a tab makes it the active one.
  left.ShowPane(TRUE);
  EXPECT_EQ(tabbed->GetActiveTab(), 0);
  EXPECT_TRUE(left.IsWindowVisible());
  EXPECT_FALSE(bottom.IsWindowVisible());
}


// Panes and frames may die in either order without touching freed objects
// (the sanitizers catch any that do).
TEST(DockingManagerTest, PanesAndFrameMayDieInEitherOrder) {
  // Held by pointers so that each object can be destroyed at a chosen moment, not in the reverse
  // order of declaration.
  auto frame = std::make_unique<CFrameWndEx>();
  ASSERT_TRUE(frame->Create(nullptr, u"f", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300)));
  auto a = std::make_unique<CDockablePane>();
  auto b = std::make_unique<CDockablePane>();
  auto c = std::make_unique<CDockablePane>();
  ASSERT_TRUE(a->Create(u"a", frame.get(), CRect(0, 0, 100, 100), TRUE, 1, WS_CHILD | WS_VISIBLE | CBRS_LEFT));
  ASSERT_TRUE(b->Create(u"b", frame.get(), CRect(0, 0, 100, 100), TRUE, 2, WS_CHILD | WS_VISIBLE | CBRS_LEFT));
  ASSERT_TRUE(c->Create(u"c", frame.get(), CRect(0, 0, 100, 100), TRUE, 3, WS_CHILD | WS_VISIBLE | CBRS_RIGHT));
  for (CDockablePane* p : {a.get(), b.get(), c.get()}) frame->DockPane(p);
  auto* tabbed = dynamic_cast<CTabbedPane*>(b->AttachToTabWnd(a.get()));
  ASSERT_NE(tabbed, nullptr);
  a.reset();  // a tab dies first
  // The tabbed pane must have dropped the dead pane from its tabs, leaving only b.
  EXPECT_EQ(tabbed->GetTabCount(), 1);
  c.reset();  // a docked pane dies first
  // Laying out walks the docked panes, so a leftover pointer to c would be followed here, and
  // again when the frame is resized.
  frame->RecalcLayout();
  frame->MoveWindow(0, 0, 500, 400);
  frame.reset();  // the frame dies before pane b
  // b outlives its frame and the tabbed pane's place in it, so its destructor must not reach back
  // to either.
  b.reset();
}

}  // namespace
