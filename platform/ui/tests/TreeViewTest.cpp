// The tree view: a view whose window is a tree control. Its notifications
// come back to it reflected by its parent (a docking pane or a frame), its
// mouse messages reach its map before the control, and GetTreeCtrl drives
// the control.

#include "platform/ui/TreeView.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/FrameWndEx.h"
#include "testing/ui/TestHelper.h"

namespace {

// SetPane::OnCommand keeps only LOWORD(w), so the value has to fit in 16 bits for the double-click
// test to find it unchanged.
constexpr UINT kOpenSet = 32799;

// A set tree: it keeps the notifications it gets, opens a set on a
// double-click instead of letting the tree expand, and tells its owner.
class SetTree : public CTreeView {
 public:
  // Codes are kept in order of arrival. The click test compares the whole list, so an extra or
  // swapped notification fails it.
  std::vector<UINT> reflected;
  HTREEITEM clicked = nullptr;
  int doubleClicks = 0;
  void OnClick(NMHDR* hdr, LRESULT* result) {
    reflected.push_back(hdr->code);
    // The lookup has to happen inside the handler, because GetMessagePos reports the position of
    // the last message the thread retrieved and later input would move it.
    clicked = HitAtMessage();
    *result = 1;
  }
  void OnSelChanged(NMHDR* hdr, LRESULT*) { reflected.push_back(hdr->code); }
  // The message is not handed on to the base class or the control, which is what keeps a
  // double-click from expanding the item.
  void OnLButtonDblClk(UINT, CPoint point) {
    ++doubleClicks;
    UINT flags = 0;
    // Only the returned item decides, the flags are not looked at. A double-click that hits no
    // item is counted but sends no command. SendMessage returns after the pane has handled the
    // command, so a test can check it at once.
    if (GetTreeCtrl().HitTest(point, &flags)) GetParent()->SendMessage(WM_COMMAND, kOpenSet, 0);
  }
  // The item under the mouse when the notification's input came.
  HTREEITEM HitAtMessage() const {
    DWORD pos = ::GetMessagePos();
    // The position is in screen coordinates, x in the low word and y in the high word, both
    // signed: 0xFFF60014 gives x = 20 and y = -10. The macros keep the sign, which LOWORD and
    // HIWORD would lose on a monitor left of or above the primary one.
    CPoint p(GET_X_LPARAM(pos), GET_Y_LPARAM(pos));
    ScreenToClient(&p);
    return GetTreeCtrl().HitTest(p);
  }
  const MessageMap* GetMessageMap() const override {
    // Built on the first call and then shared by every SetTree, so it must hold nothing that
    // belongs to one object.
    static const MessageMap map = MessageMapBuilder<SetTree>(CTreeView::GetMessageMap())
                                      .NotifyReflect(NM_CLICK, &SetTree::OnClick)
                                      .NotifyReflect(TVN_SELCHANGEDW, &SetTree::OnSelChanged)
                                      .On(WM_LBUTTONDBLCLK, &SetTree::OnLButtonDblClk);
    return &map;
  }
};

// The pane that holds the tree, as the main window's set pane does; it
// sees what the tree does not take.
class SetPane : public CDockablePane {
 public:
  SetTree tree;
  std::vector<UINT> notifies;
  std::vector<UINT> commands;
  int OnCreate(LPCREATESTRUCT cs) {
    // The base goes first. A result of -1, here or from the tree, makes the creation of the pane's
    // window fail, which SetUp then reports.
    if (CDockablePane::OnCreate(cs) == -1) return -1;
    return tree.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
                       CRect(), this, 2)
               ? 0
               : -1;
  }
  BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* result) override {
    // What the base reports as handled, such as a notification the tree took by reflection,
    // returns here and is not recorded.
    if (CDockablePane::OnNotify(w, l, result)) return TRUE;
    notifies.push_back(reinterpret_cast<NMHDR*>(l)->code);
    return FALSE;
  }
  BOOL OnCommand(WPARAM w, LPARAM) override {
    commands.push_back(LOWORD(w));
    // TRUE marks the command as handled, and the base class does not see it.
    return TRUE;
  }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<SetPane>(CDockablePane::GetMessageMap()).On(WM_CREATE, &SetPane::OnCreate);
    return &map;
  }
};

struct TreeViewTest : ::testing::Test {
  CFrameWndEx frame;
  // Declared after the frame and therefore destroyed before it.
  SetPane pane;
  HTREEITEM root{}, daily{}, weekly{};
  void SetUp() override {
    ASSERT_TRUE(frame.Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, 600, 400)));
    frame.EnableDocking(CBRS_ALIGN_ANY);
    ASSERT_TRUE(pane.Create(u"Sets", &frame, CRect(0, 0, 250, 300), TRUE, 100, WS_CHILD | WS_VISIBLE | CBRS_LEFT));
    frame.DockPane(&pane);
    frame.ShowWindow(SW_SHOW);
    CTreeCtrl& tree = pane.tree.GetTreeCtrl();
    root = tree.InsertItem(u"All sets");
    daily = tree.InsertItem(u"Daily", root);
    weekly = tree.InsertItem(u"Weekly", root);
    // Daily and Weekly need an open parent: a tree control gives no rectangle for an item hidden
    // under a collapsed one, and TextOf would fail.
    tree.Expand(root, TVE_EXPAND);
  }
  CPoint TextOf(HTREEITEM item) {
    // TRUE asks for the label's rectangle alone, so its centre lies on the text and not on the
    // button or the indent. The check is an EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    CRect r;
    EXPECT_TRUE(pane.tree.GetTreeCtrl().GetItemRect(item, &r, TRUE));
    return r.CenterPoint();
  }
};

TEST_F(TreeViewTest, TheViewIsTheTreeAndFillsItsPane) {
  SetTree& view = pane.tree;
  EXPECT_EQ(view.GetTreeCtrl().m_hWnd, view.m_hWnd);
  EXPECT_EQ(view.GetTreeCtrl().GetCount(), 3u);
  WCHAR cls[32] = {};
  ::GetClassNameW(view, cls, 32);
  EXPECT_EQ(std::u16string(cls), u"SysTreeView32");
  EXPECT_TRUE(view.GetStyle() & TVS_HASLINES);
  EXPECT_TRUE(view.GetExStyle() & WS_EX_CLIENTEDGE);
  CRect content, tree;
  pane.GetContentRect(&content);
  view.GetWindowRect(&tree);
  pane.ScreenToClient(&tree);
  // A content width of 240, for example, calls for a tree 238 wide.
  EXPECT_EQ(tree.Width(), content.Width() - 2) << "the pane's single child fills it";
}

TEST_F(TreeViewTest, NotificationsComeBackToTheView) {
  ASSERT_TRUE(ui::test::ClickAt(pane.tree, TextOf(weekly)));
  EXPECT_EQ(pane.tree.GetTreeCtrl().GetSelectedItem(), weekly);
  // The selection changes before the click is reported. The list covers the tree's whole life, so
  // this also shows that filling it in SetUp sent neither code.
  EXPECT_EQ(pane.tree.reflected, (std::vector<UINT>{TVN_SELCHANGEDW, static_cast<UINT>(NM_CLICK)}));
  EXPECT_EQ(pane.tree.clicked, weekly) << "the click's own position finds the item";
  EXPECT_TRUE(pane.notifies.empty() || std::find(pane.notifies.begin(), pane.notifies.end(),
                                                 static_cast<UINT>(NM_CLICK)) == pane.notifies.end())
      << "what the view took does not reach the pane";
}

TEST_F(TreeViewTest, ADoubleClickTheViewTakesNeverReachesTheTree) {
  // SetUp left the root open. It is closed first so that the expanded state at the end could only
  // come from the double-click.
  pane.tree.GetTreeCtrl().Expand(root, TVE_COLLAPSE);
  ASSERT_TRUE(ui::test::ClickAt(pane.tree, TextOf(root), false, true));
  EXPECT_EQ(pane.tree.doubleClicks, 1);
  EXPECT_EQ(pane.commands, std::vector<UINT>{kOpenSet});
  EXPECT_FALSE(pane.tree.GetTreeCtrl().GetItemState(root, TVIS_EXPANDED) & TVIS_EXPANDED)
      << "the tree never expanded it";
}

TEST(TreeViewFrameTest, AFrameMakesATreeViewAsItsContent) {
  CCreateContext context;
  context.m_pNewViewClass = RUNTIME_CLASS(CTreeView);
  CFrameWnd frame;
  ASSERT_TRUE(frame.Create(nullptr, u"f", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, nullptr, 0, &context));
  // The cast gives null both for a missing child and for one of another class, so the next check
  // covers both.
  auto* view = dynamic_cast<CTreeView*>(frame.GetDlgItem(AFX_IDW_PANE_FIRST));
  ASSERT_NE(view, nullptr);
  // In MFC this call makes the first pane's view active when the frame has no active view yet, so
  // the active view is checked after it.
  frame.InitialUpdateFrame();
  EXPECT_EQ(frame.GetActiveView(), view);
  HTREEITEM item = view->GetTreeCtrl().InsertItem(u"one");
  EXPECT_TRUE(view->GetTreeCtrl().SelectItem(item));
  EXPECT_EQ(view->GetTreeCtrl().GetSelectedItem(), item);
}

}  // namespace
