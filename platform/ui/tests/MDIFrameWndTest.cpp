// The MDI frame: its client fills the content area, child frames made
// through it with their views, the active child taking the commands first,
// activation by call, click and closing, and maximising, restoring,
// tiling and cascading.

#include "platform/ui/MDIFrameWnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestViews.h"
#include "platform/ui/MDIChildWnd.h"
#include "testing/ui/TestHelper.h"

namespace {

// A child frame that keeps what WM_MDIACTIVATE told it: +1 gained, -1 lost.
class ChildFrame : public CMDIChildWnd {
 public:
  // The tests compare the whole history, oldest first, so an extra or missing notification fails
  // them as well. A child made first and then displaced by a newer one holds {1, -1}.
  std::vector<int> activations;
  // Overwritten by each notification, and null when the message names no other window.
  HWND lastOther = nullptr;
  void OnMDIActivate(BOOL activate, CWnd* activateWnd, CWnd* deactivateWnd) override {
    activations.push_back(activate ? 1 : -1);
    // The window of interest is the opposite one: the loser when this child gains activation, the
    // gainer when it loses it.
    CWnd* other = activate ? deactivateWnd : activateWnd;
    lastOther = other ? other->m_hWnd : nullptr;
    CMDIChildWnd::OnMDIActivate(activate, activateWnd, deactivateWnd);
  }
};

// GetWindowRect answers in screen coordinates. Converting to the container's client coordinates
// makes the result comparable with GetClientRect and with the rectangles given to Create, wherever
// the frame stands on the screen.
CRect RectIn(CWnd& container, CWnd& w) {
  CRect r;
  w.GetWindowRect(&r);
  container.ScreenToClient(&r);
  return r;
}

// SetUp makes the frame alone, because one test first checks a frame without children; tests that
// need children call MakeBoth. TearDown destroys the frame's window while the child objects still
// exist, as they are members too.
struct MDIFrameTest : ::testing::Test {
  CommandFrame<CMDIFrameWnd> frame;
  CCreateContext context;
  ChildFrame one, two;
  void SetUp() override {
    // Must be set before a child is created: Create gets the context and makes the child's view
    // from this class.
    context.m_pNewViewClass = RUNTIME_CLASS(ColourView);
    ASSERT_TRUE(frame.Create(nullptr, u"main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480)));
    frame.ShowWindow(SW_SHOW);
    // A fatal failure in SetUp keeps the test body from running, so the tests use the client's
    // handle without checking it again.
    ASSERT_TRUE(frame.m_hWndMDIClient);
  }
  void TearDown() override { frame.DestroyWindow(); }
  // Looks the view up afresh on each call. The result is null if the child has no window under
  // that id or one of another class.
  ColourView* ViewOf(CFrameWnd& child) { return dynamic_cast<ColourView*>(child.GetDlgItem(AFX_IDW_PANE_FIRST)); }
  // Leaves "two" active, as it is made last. Its corner at (40, 40) leaves a strip of "one"
  // uncovered at the top and left, which the click test relies on.
  void MakeBoth() {
    ASSERT_TRUE(one.Create(nullptr, u"one", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 150), &frame,
                           &context));
    // Comes after Create, since the view must exist to get its initial update.
    one.InitialUpdateFrame();
    ASSERT_TRUE(two.Create(nullptr, u"two", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, CRect(40, 40, 300, 250),
                           &frame, &context));
    two.InitialUpdateFrame();
  }
};

TEST_F(MDIFrameTest, TheClientFillsTheContentAndChildrenHaveTheirViews) {
  CWnd* client = CWnd::FromHandle(frame.m_hWndMDIClient);
  CRect area;
  frame.GetClientRect(&area);
  // Both rectangles are in the frame's client coordinates, so equality means that no strip is left
  // around the client.
  EXPECT_EQ(RectIn(frame, *client), area);
  EXPECT_EQ(frame.GetContentWindow()->m_hWnd, frame.m_hWndMDIClient);
  // Without children the two questions differ: there is no active child, but the active frame
  // falls back to the main frame itself.
  EXPECT_EQ(frame.MDIGetActive(), nullptr);
  EXPECT_EQ(frame.GetActiveFrame(), &frame);
  MakeBoth();
  EXPECT_EQ(one.GetMDIFrame(), &frame);
  EXPECT_TRUE(one.GetExStyle() & WS_EX_MDICHILD);
  EXPECT_GE(one.GetDlgCtrlID(), static_cast<int>(AFX_IDM_FIRST_MDICHILD));
  EXPECT_NE(one.GetDlgCtrlID(), two.GetDlgCtrlID());
  EXPECT_EQ(RectIn(*client, one), CRect(0, 0, 200, 150));
  ASSERT_NE(ViewOf(one), nullptr);
  CRect inner;
  one.GetClientRect(&inner);
  EXPECT_EQ(RectIn(one, *ViewOf(one)), inner) << "the child lays its view out";
  EXPECT_EQ(ViewOf(one)->initialUpdates, 1);
  EXPECT_EQ(frame.MDIGetActive(), &two) << "the newest child is active";
  EXPECT_EQ(frame.GetActiveFrame(), &two);
  // "one" gained activation when it was made and lost it to "two", so its last notification names
  // "two".
  EXPECT_EQ(one.activations, (std::vector<int>{1, -1}));
  EXPECT_EQ(one.lastOther, two.m_hWnd);
  EXPECT_EQ(two.activations, std::vector<int>{1});
  EXPECT_EQ(two.lastOther, one.m_hWnd);
}

TEST_F(MDIFrameTest, CommandsGoToTheActiveChildsViewFirst) {
  MakeBoth();
  frame.SendMessage(WM_COMMAND, kViewCommand, 0);
  EXPECT_EQ(ViewOf(two)->commands, std::vector<UINT>{kViewCommand});
  EXPECT_TRUE(ViewOf(one)->commands.empty());
  frame.SendMessage(WM_COMMAND, kBothCommand, 0);
  // Still empty after two commands: neither kViewCommand nor kBothCommand went past the view.
  EXPECT_TRUE(frame.commands.empty()) << "the view took it first";
  frame.SendMessage(WM_COMMAND, kFrameCommand, 0);
  // The view does not take this one, so it falls through to the frame.
  EXPECT_EQ(frame.commands, std::vector<UINT>{kFrameCommand});
  frame.MDIActivate(&one);
  frame.SendMessage(WM_COMMAND, kViewCommand, 0);
  EXPECT_EQ(ViewOf(one)->commands, std::vector<UINT>{kViewCommand});
  EXPECT_EQ(ViewOf(one)->activations.back(), TRUE) << "the child's view comes with it";
  EXPECT_EQ(ViewOf(two)->activations.back(), FALSE);
}

TEST_F(MDIFrameTest, AClickInAChildActivatesIt) {
  MakeBoth();
  // The part of "one" that "two" does not cover.
  ASSERT_TRUE(ui::test::ClickAt(*ViewOf(one), CPoint(10, 10)));
  EXPECT_EQ(frame.MDIGetActive(), &one);
  // The click makes the view active inside its frame as well as the frame inside the client; the
  // command sent next depends on both.
  EXPECT_EQ(one.GetActiveView(), ViewOf(one));
  frame.SendMessage(WM_COMMAND, kViewCommand, 0);
  EXPECT_EQ(ViewOf(one)->commands, std::vector<UINT>{kViewCommand});
}

TEST_F(MDIFrameTest, NextPreviousAndClosingPassActivationOn) {
  MakeBoth();
  ChildFrame three;
  ASSERT_TRUE(three.Create(nullptr, u"three", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, CFrameWnd::rectDefault,
                           &frame, &context));
  // Activation order now: three, two, one. Next sends the active child to
  // the back; previous brings the backmost forward.
  frame.MDINext();
  // "three" went to the back, which makes the order two, one, three.
  EXPECT_EQ(frame.MDIGetActive(), &two);
  frame.MDINext();
  // Now "two" went to the back: one, three, two. MDIPrev then fetches "two" from there.
  EXPECT_EQ(frame.MDIGetActive(), &one);
  frame.MDIPrev();
  EXPECT_EQ(frame.MDIGetActive(), &two) << "previous undoes next";
  // Order: two, one, three. Closing the active child activates the next.
  one.activations.clear();
  two.MDIDestroy();
  // Only the window is gone. The object belongs to the fixture and can still be read.
  EXPECT_EQ(two.m_hWnd, nullptr);
  EXPECT_EQ(frame.MDIGetActive(), &one);
  // The history was cleared before the close, so this is exactly one gain and no stray loss.
  EXPECT_EQ(one.activations, std::vector<int>{1});
  // Closing a child the way its system menu would.
  one.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(one.m_hWnd, nullptr);
  EXPECT_EQ(frame.MDIGetActive(), &three);
  // "three" is local, so its window is closed before the object goes out of scope.
  three.DestroyWindow();
  EXPECT_EQ(frame.MDIGetActive(), nullptr) << "none is left";
}

TEST_F(MDIFrameTest, MaximiseRestoreTileAndCascadePlaceTheChildren) {
  MakeBoth();
  CWnd* client = CWnd::FromHandle(frame.m_hWndMDIClient);
  CRect area;
  client->GetClientRect(&area);
  BOOL maximized = FALSE;
  // "two" is active at this point, so maximising "one" must also activate it.
  frame.MDIMaximize(&one);
  EXPECT_EQ(frame.MDIGetActive(&maximized), &one);
  EXPECT_TRUE(maximized);
  EXPECT_EQ(RectIn(*client, one), area);
  EXPECT_EQ(RectIn(*client, two), area) << "every child fills the client";
  // The frame grows: the maximised children follow.
  frame.MoveWindow(0, 0, 700, 520);
  // Read again, because the client's size changed with the frame.
  client->GetClientRect(&area);
  EXPECT_EQ(RectIn(*client, one), area);
  // A new child opens maximised too.
  ChildFrame three;
  ASSERT_TRUE(three.Create(nullptr, u"three", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, CRect(5, 5, 50, 50),
                           &frame, &context));
  // The rectangle asked for, (5, 5, 50, 50), gives way to the maximised state.
  EXPECT_EQ(RectIn(*client, three), area);
  // Leaves just two children, which the tiling and cascading checks below count on.
  three.DestroyWindow();
  frame.MDIRestore(&one);
  // The places from before maximising survive both the frame's growth and the third child.
  EXPECT_EQ(RectIn(*client, one), CRect(0, 0, 200, 150)) << "back where it was";
  EXPECT_EQ(RectIn(*client, two), CRect(40, 40, 300, 250));
  frame.MDIGetActive(&maximized);
  EXPECT_FALSE(maximized);

  const struct {
    const char* what;
    int how;
  } tiles[] = {{"side by side", MDITILE_VERTICAL}, {"one above the other", MDITILE_HORIZONTAL}};
  for (const auto& t : tiles) {
    SCOPED_TRACE(t.what);
    frame.MDITile(t.how);
    CRect a = RectIn(*client, one), b = RectIn(*client, two);
    CRect both;
    // UnionRect gives the bounding box, which alone would also accept overlapping children; the
    // intersection check below rules that out.
    both.UnionRect(&a, &b);
    EXPECT_EQ(both, area) << "together they cover the client";
    CRect overlap;
    EXPECT_FALSE(overlap.IntersectRect(&a, &b)) << "without overlapping";
    // Tiling divides one dimension only. Side by side, each child keeps the client's full height;
    // one above the other, its full width.
    if (t.how == MDITILE_VERTICAL) EXPECT_EQ(a.Height(), area.Height());
    else EXPECT_EQ(a.Width(), area.Width());
  }
  frame.MDICascade();
  CRect a = RectIn(*client, one), b = RectIn(*client, two);
  EXPECT_EQ(a.Size(), b.Size());
  // "one" is still active since MDIMaximize, so it is placed last: one caption height down and
  // right of "two".
  EXPECT_EQ(a.top - b.top, GetSystemMetrics(SM_CYCAPTION)) << "the active one in front, a step lower";
  EXPECT_EQ(a.left - b.left, GetSystemMetrics(SM_CYCAPTION));
}

// With no parent there is no client to hold the child, so Create must fail and leave no handle
// behind.
TEST(MDIChildWndTest, AChildNeedsAnMDIFrame) {
  ChildFrame orphan;
  EXPECT_FALSE(orphan.Create(nullptr, u"x", WS_CHILD | WS_VISIBLE, CFrameWnd::rectDefault, nullptr, nullptr));
  EXPECT_EQ(orphan.m_hWnd, nullptr);
}

}  // namespace
