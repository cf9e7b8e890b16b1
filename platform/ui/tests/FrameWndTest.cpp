// The frame: its content view made from the creation context, the initial
// update, painting through OnDraw, bars and content laid out on every size,
// commands through the active view, and activation between views.

#include "platform/ui/FrameWnd.h"

#include <gtest/gtest.h>

#include <memory>

#include "TestViews.h"
#include "platform/ui/StatusBar.h"
#include "testing/ui/TestHelper.h"

namespace {

// Checks how a frame builds, lays out and talks to its content view. Create makes the view from
// the runtime class in a CCreateContext; InitialUpdateFrame then shows the frame, updates the view
// and makes it active, and from there commands sent to the frame try the active view first. The
// fixture stops after Create, so its tests call InitialUpdateFrame themselves. The views record
// their updates, draws, activations and commands, which the tests compare. Positions are taken in
// the frame's client coordinates, so its place on the screen does not matter.
CRect RectIn(CWnd& frame, CWnd& w) {
  CRect r;
  w.GetWindowRect(&r);
  frame.ScreenToClient(&r);
  return r;
}

struct FrameWithView : ::testing::Test {
  CommandFrame<CFrameWnd> frame;
  // Kept in the fixture because Create writes its results into it (m_pLastView, m_pCurrentFrame),
  // and because a test uses it again to make a second view.
  CCreateContext context;
  // Not owned here: the frame made the view, which deletes itself when its window is destroyed, so
  // the pointer is dead after that.
  ColourView* view = nullptr;
  void SetUp() override {
    context.m_pNewViewClass = RUNTIME_CLASS(ColourView);
    ASSERT_TRUE(frame.Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300), nullptr, nullptr, 0,
                             &context));
    view = dynamic_cast<ColourView*>(frame.GetDlgItem(AFX_IDW_PANE_FIRST));
    ASSERT_NE(view, nullptr);
  }
};

TEST_F(FrameWithView, TheFrameMakesItsViewAndUpdatesItOnce) {
  EXPECT_EQ(context.m_pLastView, view);
  EXPECT_EQ(context.m_pCurrentFrame, &frame);
  EXPECT_EQ(view->GetParentFrame(), &frame);
  EXPECT_EQ(view->initialUpdates, 0) << "not before the frame is built";
  EXPECT_EQ(frame.GetActiveView(), nullptr);
  frame.InitialUpdateFrame();
  EXPECT_EQ(view->initialUpdates, 1);
  EXPECT_EQ(frame.GetActiveView(), view);
  EXPECT_TRUE(frame.IsWindowVisible());
  EXPECT_EQ(view->activations, std::vector<BOOL>{TRUE});
  EXPECT_TRUE(view->GetExStyle() & WS_EX_CLIENTEDGE) << "a view's border is a client edge";
  EXPECT_FALSE(view->GetStyle() & WS_BORDER);
}

TEST_F(FrameWithView, TheViewPaintsThroughOnDrawAndFillsTheContentOnEverySize) {
  frame.InitialUpdateFrame();
  CRect client;
  frame.GetClientRect(&client);
  EXPECT_EQ(RectIn(frame, *view), client);
  ui::test::Image image = ui::test::Render(frame);
  EXPECT_GT(view->draws, 0);
  EXPECT_EQ(image.Pixel(client.Width() / 2, client.Height() / 2), view->colour);

  CStatusBar status;
  ASSERT_TRUE(status.Create(&frame));
  // The new size alone has to bring the layout about, as the test asks for none. The bar then
  // takes its thickness off the bottom, and the view gets the rest at full width.
  frame.MoveWindow(0, 0, 520, 360);
  frame.GetClientRect(&client);
  EXPECT_EQ(RectIn(frame, *view), CRect(0, 0, client.right, client.bottom - status.CalcThickness(0)))
      << "WM_SIZE lays the bar and the view out again";
  EXPECT_EQ(frame.GetContentRect(), RectIn(frame, *view));
  // The bar is a local while the frame lives on in the fixture, so its window is taken away first.
  status.DestroyWindow();
}

TEST_F(FrameWithView, CommandsGoToTheActiveViewThenTheFrame) {
  frame.InitialUpdateFrame();
  const struct {
    UINT id;
    // How many handlers must run on each side. The search ends at the first one found, so
    // kBothCommand counts 1 for the view and 0 for the frame, while 9999 has no handler and counts
    // 0 for both.
    size_t toView, toFrame;
  } rows[] = {{kViewCommand, 1, 0}, {kFrameCommand, 0, 1}, {kBothCommand, 1, 0}, {9999, 0, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    view->commands.clear();
    frame.commands.clear();
    frame.SendMessage(WM_COMMAND, r.id, 0);
    EXPECT_EQ(view->commands.size(), r.toView);
    EXPECT_EQ(frame.commands.size(), r.toFrame);
  }
  // Command states are asked the same way.
  CCmdUI ui;
  ui.m_nID = kViewCommand;
  ui.DoUpdate(&frame, TRUE);
  EXPECT_EQ(ui.m_nCheck, 1);
  // Without an active view the frame takes what both handle.
  frame.SetActiveView(nullptr);
  view->commands.clear();
  frame.SendMessage(WM_COMMAND, kBothCommand, 0);
  EXPECT_TRUE(view->commands.empty());
  // The last row above cleared the frame's list and added nothing to it, so the single entry comes
  // from this command.
  EXPECT_EQ(frame.commands, std::vector<UINT>{kBothCommand});
}

TEST_F(FrameWithView, ActivationMovesBetweenViewsAndFollowsAClick) {
  frame.InitialUpdateFrame();
  auto* second = dynamic_cast<ColourView*>(frame.CreateView(&context, AFX_IDW_PANE_FIRST + 1));
  ASSERT_NE(second, nullptr);
  // Kept small and in the top left corner, so that the click near the first view's bottom right
  // corner does not land on this one.
  second->MoveWindow(0, 0, 50, 50);
  // Drops the TRUE recorded by InitialUpdateFrame, leaving only what the switch of views adds.
  view->activations.clear();
  frame.SetActiveView(second);
  EXPECT_EQ(view->activations, std::vector<BOOL>{FALSE});
  EXPECT_EQ(second->activations, std::vector<BOOL>{TRUE});
  frame.SendMessage(WM_COMMAND, kViewCommand, 0);
  EXPECT_EQ(second->commands, std::vector<UINT>{kViewCommand});
  // A click in the first view makes it the active one again.
  CRect r;
  view->GetClientRect(&r);
  ASSERT_TRUE(ui::test::ClickAt(*view, CPoint(r.right - 5, r.bottom - 5)));
  EXPECT_EQ(frame.GetActiveView(), view);
  EXPECT_EQ(second->activations, (std::vector<BOOL>{TRUE, FALSE}));
}

TEST_F(FrameWithView, AViewThatGoesLeavesNoActiveViewBehind) {
  frame.InitialUpdateFrame();
  int before = ColourView::alive;
  view->DestroyWindow();
  EXPECT_EQ(frame.GetActiveView(), nullptr);
  EXPECT_EQ(ColourView::alive, before - 1) << "a view the frame made deletes itself";
  // A view that is a member of something else stays, and its object may go
  // before the frame.
  {
    ColourView member;
    ASSERT_TRUE(member.Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, CRect(0, 0, 10, 10), &frame, 5));
    frame.SetActiveView(&member);
    member.DestroyWindow();
    // The frame's own view is gone, which left before - 1, and member brings the count back to
    // before. It stays there as long as the object outlives its window.
    EXPECT_EQ(ColourView::alive, before) << "a member view does not delete itself";
    // Made again so that this time the destructor, not DestroyWindow, has to take the view away
    // from the frame.
    ASSERT_TRUE(member.Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, CRect(0, 0, 10, 10), &frame, 5));
    frame.SetActiveView(&member);
  }
  EXPECT_EQ(frame.GetActiveView(), nullptr) << "the object went with its window still there";
  // No view is left to take this: a frame that still held the old pointer would call into a
  // destroyed object here.
  frame.SendMessage(WM_COMMAND, kViewCommand, 0);
}

TEST(FrameWndTest, AFrameWhoseViewCannotBeMadeIsNotMade) {
  // A CObject but not a CWnd, so it cannot serve as a view. Create must then fail as a whole and
  // leave no window behind.
  struct NotAWindow : CObject {};
  CCreateContext context;
  context.m_pNewViewClass = RUNTIME_CLASS(NotAWindow);
  CFrameWnd frame;
  EXPECT_FALSE(frame.Create(nullptr, u"f", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 100), nullptr, nullptr, 0, &context));
  EXPECT_EQ(frame.m_hWnd, nullptr);
}

TEST(FrameWndTest, APlainFrameHasBarsButNoDocking) {
  CFrameWnd frame;
  ASSERT_TRUE(frame.Create(nullptr, u"f", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300)));
  CDockablePane pane;
  ASSERT_TRUE(pane.Create(u"p", &frame, CRect(0, 0, 100, 100), TRUE, 1, WS_CHILD | WS_VISIBLE | CBRS_LEFT));
  // Without a docking manager the docking calls below must have no effect: the pane stays undocked
  // and the content keeps the whole client area.
  EXPECT_EQ(frame.GetDockingManager(), nullptr);
  frame.EnableDocking(CBRS_ALIGN_ANY);
  EXPECT_FALSE(frame.EnableAutoHidePanes(CBRS_ALIGN_ANY));
  frame.DockPane(&pane);
  EXPECT_FALSE(frame.IsPaneDocked(&pane));
  EXPECT_TRUE(frame.PanesOn(CBRS_ALIGN_ANY).empty());
  CRect client;
  frame.GetClientRect(&client);
  EXPECT_EQ(frame.GetContentRect(), client) << "the pane takes no room";
}

TEST(FrameWndTest, MessageTextGoesToTheStatusBarsFirstPane) {
  CFrameWnd frame;
  ASSERT_TRUE(frame.Create(nullptr, u"f", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300)));
  frame.SetMessageText(u"nothing yet");  // no status bar: nothing happens
  CStatusBar status;
  ASSERT_TRUE(status.Create(&frame));
  // The separator comes first because message text goes to pane 0.
  static const UINT ids[] = {ID_SEPARATOR, 4001};
  ASSERT_TRUE(status.SetIndicators(ids, 2));
  frame.SetMessageText(u"Ready");
  EXPECT_EQ(status.GetPaneText(0), CString(u"Ready"));
  EXPECT_EQ(frame.GetMessageBar(), &status);
}

}  // namespace
