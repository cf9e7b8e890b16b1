// A tabbed pane outside a frame (as a view holds its tabs): tabs added,
// switched by a click on the tab row, the owner told of each change, tabs
// removed with the active one kept sensible.

#include <gtest/gtest.h>

#include "platform/ui/DockablePane.h"
#include "testing/ui/TestHelper.h"

namespace {

// Records the active-tab messages a tabbed pane sends to its owner, so the tests can check both
// which tab is active and what was announced. The fixture puts three windows into the pane and
// activates the first; the tests then click, select and remove tabs and compare indexes,
// visibility and the recorded list.
class Owner : public CWnd {
 public:
  std::vector<WPARAM> changes;
  LRESULT OnChange(WPARAM w, LPARAM) { return changes.push_back(w), 0; }
  const MessageMap* GetMessageMap() const override {
    static const UINT msg = AFX_WM_ONCHANGE_ACTIVE_TAB;
    static const MessageMap map = MessageMapBuilder<Owner>(CWnd::GetMessageMap()).Registered(msg, &Owner::OnChange);
    return &map;
  }
};

struct TabbedFixture : ::testing::Test {
  Owner owner;
  CTabbedPane holder;
  CWnd tabs[3];
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), u"o", WS_POPUP, CRect(0, 0, 500, 300), nullptr, 0));
    ASSERT_TRUE(holder.Create(u"", &owner, CRect(0, 0, 500, 300), FALSE, static_cast<UINT>(-1),
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, AFX_CBRS_REGULAR_TABS, 0));
    const char16_t* names[] = {u"Status", u"Log", u"Saved files"};
    for (int i = 0; i < 3; ++i) {
      // The tabs start hidden, one pixel in size and as children of the owner, not of the pane;
      // showing and sizing them is left to the pane. The window text serves as the tab's label.
      ASSERT_TRUE(tabs[i].CreateEx(0, AfxRegisterWndClass(0), names[i], WS_CHILD, CRect(0, 0, 1, 1), &owner, 10 + i));
      ASSERT_TRUE(holder.AddTab(&tabs[i], TRUE, i == 0));
    }
    owner.ShowWindow(SW_SHOW);
  }
};

TEST_F(TabbedFixture, ClickingATabShowsItAndTellsTheOwner) {
  ASSERT_EQ(holder.GetTabCount(), 3);
  EXPECT_EQ(holder.GetActiveTab(), 0);
  // The single entry comes from the setup, where only tab 0 was added as active; adding the other
  // two announced nothing.
  EXPECT_EQ(owner.changes, (std::vector<WPARAM>{0}));
  EXPECT_FALSE(holder.AddTab(&tabs[1])) << "already a tab";
  CRect logTab = holder.GetTabRect(1);
  ASSERT_FALSE(logTab.IsRectEmpty());
  ASSERT_TRUE(ui::test::ClickAt(holder, logTab.CenterPoint()));
  EXPECT_EQ(holder.GetActiveTab(), 1);
  EXPECT_TRUE(tabs[1].IsWindowVisible());
  EXPECT_FALSE(tabs[0].IsWindowVisible());
  ASSERT_TRUE(ui::test::ClickAt(holder, logTab.CenterPoint()));  // no change, no message
  EXPECT_EQ(owner.changes, (std::vector<WPARAM>{0, 1}));
  // The tab fills the pane above the tab row.
  CRect r, client;
  tabs[1].GetWindowRect(&r);
  // GetWindowRect gives screen coordinates, which must be converted before they can be compared
  // with the pane's client area.
  holder.ScreenToClient(&r);
  holder.GetClientRect(&client);
  EXPECT_EQ(r.bottom, client.bottom - 1 - CTabbedPane::kTabHeight);
  EXPECT_EQ(holder.GetTabLabel(2), CString(u"Saved files"));
  EXPECT_TRUE(holder.GetTabLabel(3).IsEmpty());
}

TEST_F(TabbedFixture, RemovingTabsKeepsAValidActiveTab) {
  ASSERT_TRUE(holder.SetActiveTab(2));
  EXPECT_FALSE(holder.SetActiveTab(3));
  EXPECT_FALSE(holder.SetActiveTab(-1));
  // Removing the active last tab, index 2, makes the new last one active, index 1.
  ASSERT_TRUE(holder.RemoveTab(&tabs[2]));
  EXPECT_EQ(holder.GetActiveTab(), 1);
  // Removing a tab before the active one shifts it down: tabs[1] stays active, but its index goes
  // from 1 to 0.
  ASSERT_TRUE(holder.RemoveTab(&tabs[0]));
  EXPECT_EQ(holder.GetActiveTab(), 0);
  EXPECT_EQ(holder.GetTab(0), &tabs[1]);
  EXPECT_FALSE(holder.RemoveTab(&tabs[0]));
  ASSERT_TRUE(holder.RemoveTab(&tabs[1]));
  EXPECT_EQ(holder.GetActiveTab(), -1);
  EXPECT_EQ(holder.GetTab(0), nullptr);
}

}  // namespace
