// The program's kind of main frame: an MDI frame with a docking manager,
// ribbon, status bar, a docked pane holding a tree view, a child frame
// with its view, and a tabbed pane docked where the content goes. Laid out
// on every size and drawn in the look.

#include "platform/ui/MDIFrameWndEx.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "TestViews.h"
#include "platform/ui/DockingManager.h"
#include "platform/ui/MDIChildWndEx.h"
#include "platform/ui/RibbonBar.h"
#include "platform/ui/RibbonStatusBar.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/TreeView.h"
#include "platform/ui/VisualManager.h"

namespace {

// Builds a complete main frame for each test and checks where its parts lie, how commands travel
// and which colours appear. SetUp creates the frame first, then the bars, the docked pane and the
// child with its view, since each needs the frame as parent, and has it laid out at the end.
// RectIn turns a window's screen rectangle into a container's client coordinates, so windows at
// different depths can be compared with the rectangles that Check works out from the frame's
// present size.
CRect RectIn(CWnd& container, CWnd& w) {
  CRect r;
  w.GetWindowRect(&r);
  container.ScreenToClient(&r);
  return r;
}

// The docked pane with the set tree, as the main window's is built.
class SetsPane : public CDockablePane {
 public:
  CTreeView tree;
  // The base class goes first, so that the pane is set up before the tree becomes its child.
  // Returning -1 from WM_CREATE makes the creation of the whole pane fail.
  int OnCreate(LPCREATESTRUCT cs) {
    if (CDockablePane::OnCreate(cs) == -1) return -1;
    if (!tree.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
                     CRect(), this, 2))
      return -1;
    CTreeCtrl& t = tree.GetTreeCtrl();
    HTREEITEM root = t.InsertItem(u"All backup sets");
    HTREEITEM office = t.InsertItem(u"Office", root);
    for (const char16_t* s : {u"Documents (today)", u"Mail (yesterday)"}) t.InsertItem(s, office);
    t.InsertItem(u"Photos (3 days ago)", root);
    // Expanded only once the children are in, since an item without children has nothing to open.
    t.Expand(root, TVE_EXPAND);
    t.Expand(office, TVE_EXPAND);
    return 0;
  }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<SetsPane>(CDockablePane::GetMessageMap()).On(WM_CREATE, &SetsPane::OnCreate);
    return &map;
  }
};

struct MainFrameTest : ::testing::Test {
  CMDIFrameWndEx frame;
  CMFCRibbonBar ribbon;
  CMFCRibbonStatusBar status;
  SetsPane sets;
  CMDIChildWndEx child;
  CCreateContext context;
  void SetUp() override {
    // The style, the visual manager and the docking mode belong to the program, not to this frame.
    // They are set before any window exists, and TearDown puts the manager and the mode back for
    // other tests.
    CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_LunaBlue);
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
    CDockingManager::SetDockingMode(DT_SMART);
    ASSERT_TRUE(frame.Create(nullptr, u"Ovindo", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 600)));
    ASSERT_TRUE(ribbon.Create(&frame));
    CMFCRibbonCategory* backup = ribbon.AddCategory(u"Backup", nullptr, nullptr);
    CMFCRibbonPanel* panel = backup->AddPanel(u"Backup sets");
    panel->Add(new CMFCRibbonButton(32797, u"New set"));
    panel->Add(new CMFCRibbonButton(32804, u"Run"));
    ribbon.AddCategory(u"Tools", nullptr, nullptr)->AddPanel(u"Tools");
    ASSERT_TRUE(status.Create(&frame));
    status.AddElement(new CMFCRibbonStatusBarPane(200, u"Ready"), u"");
    auto* progress = new CMFCRibbonProgressBar(300, 250, 22);
    status.AddExtendedElement(progress, u"");
    progress->SetPos(40);
    // The frame has to allow docking before DockPane can place a pane at its side.
    frame.EnableDocking(CBRS_ALIGN_ANY);
    frame.EnableAutoHidePanes(CBRS_ALIGN_ANY);
    // The width of 260 is the one Check expects. The height of 300 does not last: once docked, the
    // pane reaches from the ribbon to the status bar.
    ASSERT_TRUE(sets.Create(u"Backup sets", &frame, CRect(0, 0, 260, 300), TRUE, 100,
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBRS_LEFT | CBRS_FLOAT_MULTI,
                            AFX_CBRS_REGULAR_TABS, AFX_CBRS_AUTOHIDE | AFX_CBRS_RESIZE));
    frame.DockPane(&sets);
    context.m_pNewViewClass = RUNTIME_CLASS(ColourView);
    // WS_MAXIMIZE is why Check expects the child to fill the MDI client; the context tells it
    // which view class to create.
    ASSERT_TRUE(child.Create(nullptr, u"Documents", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW | WS_MAXIMIZE,
                             CFrameWnd::rectDefault, &frame, &context));
    child.InitialUpdateFrame();
    frame.ShowWindow(SW_SHOW);
    frame.RecalcLayout();
  }
  void TearDown() override {
    // The windows go while the members behind them still exist and before the look they were drawn
    // with is reset.
    frame.DestroyWindow();
    CMFCVisualManager::SetDefaultManager(nullptr);
    CDockingManager::SetDockingMode(DT_STANDARD);
  }
  // Takes the bars' heights from the bars themselves and the rest from the client area, so it
  // holds at any frame size. From left to right come the pane, the splitter and the content, which
  // the MDI client, the maximised child and its view each fill in turn.
  void Check() {
    CRect client;
    frame.GetClientRect(&client);
    int top = ribbon.CalcThickness(client.Width()), bottom = client.bottom - status.CalcThickness(client.Width());
    EXPECT_EQ(RectIn(frame, ribbon), CRect(0, 0, client.right, top));
    EXPECT_EQ(RectIn(frame, status), CRect(0, bottom, client.right, client.bottom));
    EXPECT_EQ(RectIn(frame, sets), CRect(0, top, 260, bottom));
    CRect content(260 + CDockingManager::kSplitter, top, client.right, bottom);
    EXPECT_EQ(frame.GetContentRect(), content);
    CWnd* mdiClient = CWnd::FromHandle(frame.m_hWndMDIClient);
    EXPECT_EQ(RectIn(frame, *mdiClient), content);
    EXPECT_EQ(RectIn(*mdiClient, child), CRect(0, 0, content.Width(), content.Height())) << "maximised";
    auto* view = child.GetActiveView();
    ASSERT_NE(view, nullptr);
    CRect inner;
    child.GetClientRect(&inner);
    EXPECT_EQ(RectIn(child, *view), inner);
  }
};

TEST_F(MainFrameTest, BarsPanesClientChildAndViewShareTheFrame) {
  Check();
  BOOL maximized = FALSE;
  EXPECT_EQ(frame.MDIGetActive(&maximized), &child);
  EXPECT_TRUE(maximized);
  EXPECT_EQ(CDockingManager::GetDockingMode(), DT_SMART);
  // A new size lays everything out again.
  frame.MoveWindow(0, 0, 1000, 700);
  Check();
  // The pane folds to its strip and the content takes the room.
  ASSERT_TRUE(sets.SetAutoHideMode(TRUE, CBRS_ALIGN_LEFT));
  // Folded, the pane leaves only its strip, so the content's left edge moves in from 260 plus the
  // splitter; unfolding must bring the first layout back exactly.
  EXPECT_EQ(frame.GetContentRect().left, CDockingManager::kAutoHideStrip);
  ASSERT_TRUE(sets.SetAutoHideMode(FALSE, CBRS_ALIGN_LEFT));
  Check();
}

TEST_F(MainFrameTest, CommandsReachTheChildsViewThroughTheFrame) {
  auto* view = dynamic_cast<ColourView*>(child.GetActiveView());
  ASSERT_NE(view, nullptr);
  // Sent to the frame, not to the view: the frame passes it to the active child, and that to its
  // view. SendMessage returns after the handler has run, so the result can be read at once.
  frame.SendMessage(WM_COMMAND, kViewCommand, 0);
  EXPECT_EQ(view->commands, std::vector<UINT>{kViewCommand});
  CCmdUI ui;
  ui.m_nID = kViewCommand;
  // The state query takes the same route as the command; TRUE would disable the item if nobody
  // handled it.
  ui.DoUpdate(&frame, TRUE);
  EXPECT_EQ(ui.m_nCheck, 1) << "the ribbon asks the same way";
}

TEST_F(MainFrameTest, ATabbedPanePlacedInTheContentAndDockedStaysThere) {
  // As the set views dock their tab holder: made empty, moved into the
  // content rectangle, then docked.
  CTabbedPane holder;
  // Made with an empty rectangle and hidden, so the size checked later can come only from the move
  // and the docking.
  ASSERT_TRUE(holder.Create(u"", &frame, CRect(), FALSE, static_cast<UINT>(-1),
                            WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, AFX_CBRS_REGULAR_TABS, 0));
  CRect content = frame.GetContentRect();
  holder.ShowWindow(SW_SHOW);
  holder.MoveWindow(&content, FALSE);
  frame.DockPane(&holder);
  EXPECT_EQ(RectIn(frame, holder), content);
  frame.MoveWindow(0, 0, 950, 650);
  CRect client;
  frame.GetClientRect(&client);
  // Nothing moves the holder after the frame's new size, so the layout alone must have given it
  // the content's new width.
  EXPECT_EQ(RectIn(frame, holder).Width(), client.right - 260 - CDockingManager::kSplitter)
      << "it keeps the content's place";
  // The holder is local and ends with this test, before TearDown destroys the frame, so its window
  // is destroyed here.
  holder.DestroyWindow();
}

TEST_F(MainFrameTest, TheMainFrameAsAPersonSeesIt) {
  frame.MoveWindow(0, 0, 900, 600);
  ui::test::Image image = ui::test::Render(frame);
  ASSERT_EQ(image.width, 900);
  const CMFCVisualManager* look = CMFCVisualManager::GetInstance();
  auto view = dynamic_cast<ColourView*>(child.GetActiveView());
  ASSERT_NE(view, nullptr);
  CRect v = RectIn(frame, *view);
  // The centre is taken because it is furthest from the view's edges and any neighbour's drawing.
  EXPECT_EQ(image.Pixel(v.CenterPoint().x, v.CenterPoint().y), view->colour) << "the child's view shows";
  CRect s = RectIn(frame, sets);
  EXPECT_EQ(image.Pixel(s.left + 40, s.top + 5), look->GetColor(LookColor::PaneCaption)) << "the pane's caption";
  CRect st = RectIn(frame, status);
  // The middle of the bar lies between the text at its start and the progress bar at its far end,
  // so the plain background shows.
  EXPECT_EQ(image.Pixel(st.CenterPoint().x, st.CenterPoint().y), look->GetColor(LookColor::BarBack));
}

}  // namespace
