// The set tree: groups from the database and from the sets, compared
// matching case; sorting; the start panel; clicks, double-clicks
// and the group menu; dragging sets between groups, refused while a set
// runs; a save that fails is reported and the tree shows the database.
#include "shell/FoldersView.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "engine/core/BackupSetGroupArray.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "gui/OEMInfo.h"
#include "gui/RegisteredMessages.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApp.h"
#include "resources/sets.h"
#include "resources/shell.h"
#include "sets/BackupCalendarDlg.h"
#include "shell/FoldersPane.h"
#include "testing/CronStandIn.h"
#include "testing/ui/TestHelper.h"

namespace {

// The owner of the pane: it keeps what the tree tells it.
class Owner : public CWnd {
 public:
  // The two parameters of one CFoldersViewCHANGE_BS message, kept raw. The cases compare `set`
  // with a tree item's data, which is the pointer to the set, and `activate` with 1 after a left
  // click or 0 after a right click.
  struct Change {
    WPARAM set;
    LPARAM activate;
  };
  std::vector<Change> changes;
  std::vector<UINT> commands;
  int memoryUpdates = 0;
  // The two view messages are compared together with a test against 0, because an id of 0 would
  // equal WM_NULL and make this window count messages that mean nothing.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == CFoldersViewUPDATE_MEMORY_BACKUP_SET && msg != 0) {
      ++memoryUpdates;
      return 0;
    }
    // The command is recorded and ends here without reaching the base class, so a double-click in
    // a case opens no editor. The low word holds the command id; the high word may carry a
    // notification code and is dropped.
    if (msg == WM_COMMAND) {
      commands.push_back(LOWORD(wParam));
      return 1;
    }
    if (msg == CFoldersViewCHANGE_BS && msg != 0) {
      changes.push_back({wParam, lParam});
      return 0;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }
};

std::u16string Text(const CString& s) { return std::u16string(static_cast<const WCHAR*>(s)); }

// Each case gets a fresh owner window with the view as its child. Sets and groups go into the
// database through the static helpers, and the tree shows them after the next Reload(), so a case
// that adds data must reload before it looks at items.
class FoldersViewTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    // The view's calendars take "now" from here, read once, as the cases do.
    s_now = static_cast<int64_t>(std::time(nullptr));
    // The clock is a plain function pointer, so it can carry no fixture object; that is why Now()
    // and s_now are static. One fixed value also keeps a case from seeing two different days when
    // it runs across midnight.
    CBackupCalendarDlg::SetClock(&Now);
    ASSERT_TRUE(m_owner.CreateEx(0, AfxRegisterWndClass(0), _T("owner"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 500),
                                 nullptr, 0));
    ASSERT_TRUE(m_view.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 380, 460), &m_owner, 2));
    m_view.SetNotifyWindow(&m_owner);
    m_owner.ShowWindow(SW_SHOW);
    // Message boxes end here instead of waiting for a user: the text is kept for the case to check
    // and m_answer is given as the pressed button. The lambda holds `this`, so TearDown() has to
    // take it out again.
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_boxes.push_back(text);
      return m_answer;
    });
  }
  void TearDown() override {
    // The hooks go first, because they refer to the fixture or to locals of a case that has
    // already returned. The child window is destroyed before its owner, and the clock is reset
    // after the view that uses it.
    ui::SetMessageBoxHook(nullptr);
    ui::SetPopupMenuHook(nullptr);
    m_view.DestroyWindow();
    m_owner.DestroyWindow();
    CBackupCalendarDlg::SetClock(nullptr);
    ov::test::ShellTestHome::TearDown();
  }
  static int64_t Now() { return s_now; }
  static inline int64_t s_now = 0;
  // The set is written by a temporary object, so the view does not know it until it reloads. A
  // failed ASSERT in a helper leaves the helper but not the calling case.
  static void AddSet(const TCHAR* description, const TCHAR* group) {
    CDirInfo set;
    set.m_strDescription = description;
    set.m_strGroupName = group;
    ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK) << ov::test::ToUtf8(description);
  }
  // Rows are added as given, repeated names included, because some cases need duplicates in the
  // table. The name belongs in column 0, and a row must be as wide as the array expects before it
  // is added.
  static void AddGroupRows(std::initializer_list<const TCHAR*> names) {
    CBackupSetGroupArray groups;
    for (const TCHAR* name : names) {
      KStringArray row;
      row.SetSize(groups.GetItemWidth());
      row[0] = name;
      groups.Add(row);
    }
    ASSERT_TRUE(groups.Save());
  }
  // A new array is read on every call, so the result is what was stored and not what the view
  // holds in memory.
  static std::vector<std::u16string> GroupRows() {
    CBackupSetGroupArray groups;
    std::vector<std::u16string> rows;
    for (int i = 0; i < groups.GetSize(); ++i) rows.emplace_back(static_cast<const TCHAR*>(groups.GetAt(i)->GetAt(0)));
    return rows;
  }
  // The tree as "group[set,set]" lines below the root, in tree order; set
  // items by their sets' descriptions.
  std::vector<std::u16string> Shape() {
    std::vector<std::u16string> lines;
    CTreeCtrl& tree = m_view.GetTreeCtrl();
    HTREEITEM root = tree.GetRootItem();
    for (HTREEITEM item = tree.GetChildItem(root); item; item = tree.GetNextSiblingItem(item)) {
      // A set directly below the root becomes a bare description, while a group keeps its brackets
      // even when empty: "Empty[]" is a group and "Budget" is a set.
      if (m_view.IsSetItem(item)) {
        lines.push_back(SetOf(item));
        continue;
      }
      std::u16string line = Text(tree.GetItemText(item)) + u"[";
      for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
        line += SetOf(child) + (tree.GetNextSiblingItem(child) ? u"," : u"");
      lines.push_back(line + u"]");
    }
    return lines;
  }
  // The name is taken from the set behind the item, because the label carries more text, as in
  // "Fresh (last backup never)". The item must be a set's: its data is used as a CDirInfo pointer
  // without a check.
  std::u16string SetOf(HTREEITEM item) {
    auto* set = reinterpret_cast<CDirInfo*>(m_view.GetTreeCtrl().GetItemData(item));
    return static_cast<const TCHAR*>(set->m_strDescription);
  }
  // The set is found by its description and then its item by the pointer in the item data. The
  // walk follows visible items, so a set inside a folded group is not found and the result is
  // null, as it is for an unknown description.
  HTREEITEM ItemOfSet(const TCHAR* description) {
    for (CDirInfo* set = m_view.GetFirstSetEntry(); set; set = m_view.GetNextSetEntry())
      if (set->m_strDescription == description)
        for (HTREEITEM item = m_view.GetTreeCtrl().GetRootItem(); item;
             item = m_view.GetTreeCtrl().GetNextItem(item, TVGN_NEXTVISIBLE))
          if (m_view.GetTreeCtrl().GetItemData(item) == reinterpret_cast<DWORD_PTR>(set)) return item;
    return nullptr;
  }
  // TRUE asks for the rectangle of the text alone, so the centre lies on the label and not on the
  // empty part of the row.
  CPoint PointOf(HTREEITEM item) {
    CRect r;
    EXPECT_TRUE(m_view.GetTreeCtrl().GetItemRect(item, &r, TRUE));
    return r.CenterPoint();
  }
  // Finishes a drag that BeginDrag() has started: one move to bring the drag over the target, then
  // the release. No button press is sent, so without a drag under way this does not stand for a
  // whole mouse gesture.
  void DropOn(HTREEITEM target) {
    const CPoint p = PointOf(target);
    m_view.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    m_view.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  }
  // Reads the database afresh and so proves what was saved, whatever the tree shows. "<missing>"
  // tells a set that is not there from one with an empty group, which means the root. The loop
  // runs to the end because each set handed out by GetNext() has to be released.
  static KString GroupInDatabase(const TCHAR* description) {
    CDirInfoDatabase database(0);
    KString group = _T("<missing>");
    while (CDirInfo* set = database.GetNext()) {
      if (set->m_strDescription == description) group = set->m_strGroupName;
      CDirInfoDatabase::Delete(set);
    }
    return group;
  }

  // The owner is declared before the view, so the view's object is destructed first, in the same
  // order as the windows.
  Owner m_owner;
  CFoldersView m_view;
  std::vector<std::u16string> m_boxes;
  // The button that the message box hook presses; a case that wants a refusal sets IDNO before it
  // opens the menu.
  int m_answer = IDYES;
};

TEST_F(FoldersViewTest, GroupsComeFromTheDatabaseAndTheSetsMatchingCase) {
  // Five rows go in, with "Weekly" twice, and the sets name three groups that no row has: "daily",
  // "Travel" and "TRAVEL". That makes eight rows after the first load. The second pass has to find
  // the same eight, or every reload would make the table grow.
  AddGroupRows({_T("Weekly"), _T("Daily"), _T("DAILY"), _T("Empty"), _T("Weekly")});
  AddSet(_T("Mail"), _T("daily"));
  AddSet(_T("photos"), _T("Weekly"));
  AddSet(_T("Archive"), _T("Weekly"));
  AddSet(_T("Music"), _T("Travel"));
  AddSet(_T("Notes"), _T("TRAVEL"));
  AddSet(_T("Budget"), _T(""));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first load" : "reload");
    m_view.Reload();
    // A name that differs in case is a group of its own; one repeated
    // exactly is one group.
    EXPECT_EQ(Shape(), (std::vector<std::u16string>{u"Daily[]", u"DAILY[]", u"daily[Mail]", u"Empty[]",
                                                    u"Travel[Music]", u"TRAVEL[Notes]", u"Weekly[Archive,photos]",
                                                    u"Budget"}));
    // The groups only sets named joined the database once each.
    EXPECT_EQ(GroupRows(), (std::vector<std::u16string>{u"Weekly", u"Daily", u"DAILY", u"Empty", u"Weekly", u"daily",
                                                        u"Travel", u"TRAVEL"}));
  }
  EXPECT_NE(m_view.FindGroupItem(_T("TRAVEL")), m_view.FindGroupItem(_T("Travel")));
  EXPECT_EQ(m_view.FindGroupItem(_T("travel")), nullptr);
  // Six sets were added; groups are not counted, although they have items in the tree too.
  EXPECT_EQ(m_view.GetSetCount(), 6);
  EXPECT_FALSE(m_view.IsStartPanelShown());
  EXPECT_FALSE(m_view.GetStartPanel().IsWindowVisible());
  EXPECT_EQ(m_view.GetTreeCtrl().GetSelectedItem(), m_view.GetRootItem());
  EXPECT_TRUE(m_owner.changes.empty()) << "a reload tells nobody";
}

TEST_F(FoldersViewTest, SortingIgnoresCaseAndPutsGroupsFirst) {
  struct Row {
    int64_t left, right;  // indexes into the objects below; -1 no data
    // The expected sign. Row {2, 0} puts the group "work" before the set "alpha" against the
    // alphabet, {3, 2} puts "Home" before "work", {-1, 3} puts an item without data first, and {0,
    // 4} finds "alpha" and "ALPHA" equal.
    int sign;
  } rows[] = {{0, 1, -1}, {1, 0, 1}, {2, 0, -1}, {3, 2, -1}, {-1, 3, -1}, {4, 4, 0}, {0, 4, 0}};
  CDirInfo objects[5];
  objects[0].m_strDescription = _T("alpha");
  objects[1].m_strDescription = _T("Beta");
  objects[2].m_strGroupName = _T("work");  // a group's placeholder
  objects[3].m_strGroupName = _T("Home");
  objects[4].m_strDescription = _T("ALPHA");
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.left << " vs " << row.right);
    auto data = [&](int64_t i) { return i < 0 ? LPARAM(0) : reinterpret_cast<LPARAM>(&objects[i]); };
    const int result = CFoldersView::CompareItems(data(row.left), data(row.right), 0);
    // A comparison function promises a sign and no particular value, so the result is reduced to
    // -1, 0 or 1 before it is compared.
    EXPECT_EQ(result < 0 ? -1 : result > 0 ? 1 : 0, row.sign);
  }
}

TEST_F(FoldersViewTest, StartPanelCoversTheTreeUntilASetExists) {
  m_view.Reload();
  EXPECT_TRUE(m_view.IsStartPanelShown());
  // Without a set the tree is empty and has not even a root item. Once one set exists there are
  // two items, the root and the set, as checked at the end of this case.
  EXPECT_EQ(m_view.GetTreeCtrl().GetCount(), 0u);
  EXPECT_TRUE(m_view.GetStartPanel().IsWindowVisible());
  KStringArray templates;
  templates.Add(_T("/opt/ov/Documents.ovt"));
  // The angle brackets in this file name must come out as &#60; and &#62;, or the name would be
  // read as markup of the page. The folder and the extension are left out of the link's text, and
  // the links are numbered in array order, the second one higher than the first.
  templates.Add(_T("/opt/ov/Mail <b>box.ovt"));
  const std::u16string page = Text(CFoldersView::BuildStartPanelText(templates));
  EXPECT_NE(page.find(u"No backup sets yet"), std::u16string::npos);
  EXPECT_NE(page.find(u"<LI><A HREF=\"#TEMPLATE_33010\">Documents</A></LI>"), std::u16string::npos);
  EXPECT_NE(page.find(u"#TEMPLATE_33011\">Mail &#60;b&#62;box</A>"), std::u16string::npos)
      << "a file name adds no markup";
  EXPECT_EQ(page.find(u"$(template)"), std::u16string::npos);

  AddSet(_T("Documents"), _T(""));
  m_view.Reload();
  EXPECT_FALSE(m_view.IsStartPanelShown());
  EXPECT_FALSE(m_view.GetStartPanel().IsWindowVisible());
  EXPECT_EQ(m_view.GetTreeCtrl().GetCount(), 2u);
}

// A switch of the look while the start panel shows (the main frame passes
// it on): the panel takes the tree's new colours, its text and its links
// readable on them, instead of staying in the colours it was made in.
TEST_F(FoldersViewTest, TheStartPanelTakesTheColoursOfALookSwitchedWhileItShows) {
  m_view.Reload();
  ASSERT_TRUE(m_view.IsStartPanelShown());
  // The dark colours must be in place before the message is sent, since the view picks up the
  // current colours while it handles WM_SYSCOLORCHANGE.
  ui::test::DarkDesktop dark;
  m_view.SendMessage(WM_SYSCOLORCHANGE);
  CHTMLCtrl& panel = m_view.GetStartPanel();
  // The limits leave a gap, not just an order: text is more than 60 steps lighter than its
  // background and a link more than 28, so colours that are merely different do not pass.
  EXPECT_LT(ui::test::Lightness(panel.GetBackgroundColor()), 100);
  EXPECT_GT(ui::test::Lightness(panel.GetTextColor()), 160);
  EXPECT_GT(ui::test::Lightness(panel.GetLinkColor()), 128);
}

TEST_F(FoldersViewTest, ClicksSelectAndDoubleClicksOpenWithoutFolding) {
  AddSet(_T("Mail"), _T("Daily"));
  m_view.Reload();
  HTREEITEM set = ItemOfSet(_T("Mail"));
  HTREEITEM group = m_view.FindGroupItem(_T("Daily"));
  ASSERT_TRUE(set && group);

  ASSERT_TRUE(ui::test::ClickAt(m_view, PointOf(set)));
  ASSERT_EQ(m_owner.changes.size(), 1u);
  // The owner is told the set by its address, the same value that the tree keeps as item data.
  EXPECT_EQ(m_owner.changes[0].set, m_view.GetTreeCtrl().GetItemData(set));
  EXPECT_EQ(m_owner.changes[0].activate, 1);
  EXPECT_EQ(m_view.GetCurrentSet(), reinterpret_cast<CDirInfo*>(m_view.GetTreeCtrl().GetItemData(set)));

  int menus = 0;
  // The comma expression counts the menu and then returns 0, which stands for a menu closed
  // without a choice, so no command runs.
  ui::SetPopupMenuHook([&menus](HMENU) { return ++menus, 0u; });
  ASSERT_TRUE(ui::test::ClickAt(m_view, PointOf(group), true));
  // The right button's own context-menu message shows no second menu; the
  // menu key's shows one.
  m_view.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_view.GetSafeHwnd()), MAKELPARAM(40, 40));
  EXPECT_EQ(menus, 1);
  // An lParam of -1 is how Windows marks a context menu asked for by keyboard; there is no mouse
  // position to use.
  m_view.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_view.GetSafeHwnd()), static_cast<LPARAM>(-1));
  EXPECT_EQ(menus, 2);
  ASSERT_EQ(m_owner.changes.size(), 2u);
  EXPECT_EQ(m_owner.changes[1].activate, 0) << "a right click selects without sliding the pane in";
  EXPECT_EQ(m_view.GetCurrentSet(), nullptr);
  EXPECT_EQ(Text(m_view.GetSelectedGroupName()), u"Daily");

  // The state is noted before the double-clicks and compared afterwards. The group is clicked
  // first: had it folded, the set below it would have no place left to click.
  const UINT expanded = m_view.GetTreeCtrl().GetItemState(group, TVIS_EXPANDED) & TVIS_EXPANDED;
  ASSERT_TRUE(ui::test::ClickAt(m_view, PointOf(group), false, true));
  ASSERT_TRUE(ui::test::ClickAt(m_view, PointOf(set), false, true));
  // A double-click means "new set" on a group and "edit" on a set, in the order of the two clicks.
  EXPECT_EQ(m_owner.commands, (std::vector<UINT>{ID_NEW_SET, ID_EDIT_SET}));
  EXPECT_EQ(m_view.GetTreeCtrl().GetItemState(group, TVIS_EXPANDED) & TVIS_EXPANDED, expanded)
      << "a double-click never folds the group";
}

TEST_F(FoldersViewTest, DraggingMovesSetsBetweenGroupsAndTheRoot) {
  AddGroupRows({_T("Daily"), _T("Weekly")});
  AddSet(_T("Mail"), _T("Daily"));
  AddSet(_T("Photos"), _T(""));
  m_view.Reload();
  // The rows build on each other: Mail goes to Weekly, Photos follows, Mail moves on to the root,
  // and Photos is then dropped on Mail and has to stay in Weekly. Changing their order changes the
  // groups expected.
  struct Row {
    const TCHAR* set;
    const TCHAR* target;  // a group, "" for the root, or a set's description
    bool onSet;
    const TCHAR* group;   // in the database afterwards
  } rows[] = {
      {_T("Mail"), _T("Weekly"), false, _T("Weekly")},
      {_T("Photos"), _T("Weekly"), false, _T("Weekly")},
      {_T("Mail"), _T(""), false, _T("")},
      {_T("Photos"), _T("Mail"), true, _T("Weekly")},  // onto a set: nothing moves
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.set) + " onto '" + ov::test::ToUtf8(row.target) + "'");
    // The items are looked up again for every row. A tree control has no call to move an item to
    // another parent, so a moved set gets a new item and an old handle is no longer valid.
    HTREEITEM dragged = ItemOfSet(row.set);
    ASSERT_TRUE(m_view.BeginDrag(dragged));
    HTREEITEM target = row.onSet ? ItemOfSet(row.target)
                                 : (*row.target ? m_view.FindGroupItem(row.target) : m_view.GetRootItem());
    ASSERT_TRUE(target);
    DropOn(target);
    // The release ends the drag in every row, also in the last one, where nothing moves.
    EXPECT_EQ(m_view.GetDraggedItem(), nullptr);
    EXPECT_EQ(GroupInDatabase(row.set), KString(row.group));
  }
  EXPECT_EQ(Shape(), (std::vector<std::u16string>{u"Daily[]", u"Weekly[Photos]", u"Mail"}));
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_FALSE(m_view.BeginDrag(m_view.FindGroupItem(_T("Daily")))) << "a group is not dragged";
}

TEST_F(FoldersViewTest, TheMouseDragsASetOntoAGroup) {
  AddGroupRows({_T("Daily"), _T("Weekly")});
  AddSet(_T("Mail"), _T("Daily"));
  m_view.Reload();
  // This goes through the whole mouse gesture, so it also covers how the view recognises a drag,
  // which the cases that call BeginDrag() themselves pass over.
  ASSERT_TRUE(ui::test::DragTo(m_view, PointOf(ItemOfSet(_T("Mail"))), PointOf(m_view.FindGroupItem(_T("Weekly")))));
  EXPECT_EQ(GroupInDatabase(_T("Mail")), KString(_T("Weekly")));
  EXPECT_EQ(Shape(), (std::vector<std::u16string>{u"Daily[]", u"Weekly[Mail]"}));
  EXPECT_EQ(m_view.GetDraggedItem(), nullptr);
  // A group does not move.
  ASSERT_TRUE(ui::test::DragTo(m_view, PointOf(m_view.FindGroupItem(_T("Daily"))), PointOf(m_view.GetRootItem())));
  // DragTo() succeeds because the mouse was moved; that the group stayed in place shows in the
  // unchanged tree.
  EXPECT_EQ(Shape(), (std::vector<std::u16string>{u"Daily[]", u"Weekly[Mail]"}));
}

TEST_F(FoldersViewTest, NoDragWhileASetOfTheTreeRuns) {
  AddSet(_T("Mail"), _T(""));
  AddSet(_T("Photos"), _T(""));
  m_view.Reload();
  CDirInfo run;
  // A copy takes the lock, as a run started elsewhere would, so the view has to notice the run
  // although its own object did not start it. Photos runs, yet Mail may not be dragged either: one
  // running set stops dragging in the whole tree.
  run.Copy(m_view.FindSet(_T("Photos")));
  ASSERT_TRUE(run.LockProcess(nullptr));
  EXPECT_EQ(m_view.GetRunningSetCount(), 1);
  EXPECT_FALSE(m_view.BeginDrag(ItemOfSet(_T("Mail"))));
  run.UnLockProcess();
  EXPECT_EQ(m_view.GetRunningSetCount(), 0);
  EXPECT_TRUE(m_view.BeginDrag(ItemOfSet(_T("Mail"))));
  // Mail is already at the root; the drop is there to end the drag before the windows are
  // destroyed.
  DropOn(m_view.GetRootItem());
}

TEST_F(FoldersViewTest, AFailedSaveIsReportedAndTheTreeShowsTheDatabase) {
  AddGroupRows({_T("Daily"), _T("Weekly")});
  AddSet(_T("Mail"), _T("Daily"));
  m_view.Reload();
  // The set in memory can no longer be stored (its description is not a
  // correct one), so the move cannot be saved.
  m_view.FindSet(_T("Mail"))->m_strDescription = _T("Mail/broken");
  // The item is found under the new name because ItemOfSet() asks the set in memory. The database
  // still holds "Mail", which is what the reload after the failed save brings back.
  ASSERT_TRUE(m_view.BeginDrag(ItemOfSet(_T("Mail/broken"))));
  DropOn(m_view.FindGroupItem(_T("Weekly")));
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find(u"could not be saved"), std::u16string::npos);
  EXPECT_EQ(Shape(), (std::vector<std::u16string>{u"Daily[Mail]", u"Weekly[]"}))
      << "the tree was reloaded: the move that was not stored is not shown";
  EXPECT_EQ(GroupInDatabase(_T("Mail")), KString(_T("Daily")));
}

TEST_F(FoldersViewTest, RemovingAGroupAsksThenMovesItsSetsToTheRoot) {
  // The four rows and the group "DAILY", which only a set names, make five after the reload.
  // Saying yes removes both "Daily" rows and leaves three; the names that differ in case stay.
  AddGroupRows({_T("Daily"), _T("daily"), _T("Weekly"), _T("Daily")});
  AddSet(_T("Mail"), _T("Daily"));
  AddSet(_T("Notes"), _T("DAILY"));
  AddSet(_T("Photos"), _T("Weekly"));
  m_view.Reload();
  // "No" comes first, because it must leave everything as it was for the second row to start from.
  struct Row {
    int answer;
    std::vector<std::u16string> shape;
    std::vector<std::u16string> rows;
  } rows[] = {
      {IDNO, {u"Daily[Mail]", u"daily[]", u"DAILY[Notes]", u"Weekly[Photos]"}, {u"Daily", u"daily", u"Weekly", u"Daily", u"DAILY"}},
      {IDYES, {u"daily[]", u"DAILY[Notes]", u"Weekly[Photos]", u"Mail"}, {u"daily", u"Weekly", u"DAILY"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer == IDYES ? "yes" : "no");
    m_answer = row.answer;
    HTREEITEM group = m_view.FindGroupItem(_T("Daily"));
    ASSERT_TRUE(group);
    m_view.SelectItem(group, FALSE);
    // The hook answers as a user who picks "delete" from the menu. With a group selected, the
    // command means removing the group, and the message box then asks for confirmation.
    ui::SetPopupMenuHook([](HMENU) { return static_cast<UINT>(ID_DELETE_SET); });
    m_view.ShowContextMenu(CPoint(10, 10));
    EXPECT_EQ(Shape(), row.shape);
    EXPECT_EQ(GroupRows(), row.rows) << "every row of exactly that name goes";
  }
  EXPECT_EQ(GroupInDatabase(_T("Mail")), KString());
  EXPECT_EQ(GroupInDatabase(_T("Notes")), KString(_T("DAILY")));
}

TEST_F(FoldersViewTest, AReloadShowsChangedDeletedAndNewSets) {
  AddSet(_T("Mail"), _T(""));
  AddSet(_T("Photos"), _T(""));
  AddSet(_T("Music"), _T(""));
  m_view.Reload();
  // The address is kept to compare it after the reload. The owner is given sets by address, so an
  // unchanged set must not be replaced by a new object.
  CDirInfo* mail = m_view.FindSet(_T("Mail"));
  // Another window changes one set, deletes one and adds one.
  CDirInfo changed;
  // Copying the view's set and saving the copy changes the stored set instead of adding a second
  // one: the tree shows Photos once afterwards, in its new group.
  changed.Copy(m_view.FindSet(_T("Photos")));
  changed.m_strGroupName = _T("Holidays");
  ASSERT_EQ(changed.Save(), CDirInfo::SAVE_OK);
  CDirInfo gone;
  gone.Copy(m_view.FindSet(_T("Music")));
  ASSERT_TRUE(gone.DeleteFromDiskDatabase());
  AddSet(_T("Notes"), _T(""));
  m_view.Reload();
  EXPECT_EQ(Shape(), (std::vector<std::u16string>{u"Holidays[Photos]", u"Mail", u"Notes"}));
  EXPECT_EQ(m_view.FindSet(_T("Mail")), mail) << "an unchanged set keeps its object";
  EXPECT_EQ(m_view.FindSet(_T("Photos"))->m_strGroupName, KString(_T("Holidays")));
  EXPECT_EQ(m_view.FindSet(_T("Music")), nullptr);
}

TEST_F(FoldersViewTest, ASetNeverBackedUpSaysNeverUnderTheWarningPicture) {
  AddSet(_T("Fresh"), _T(""));
  m_view.Reload();
  HTREEITEM item = ItemOfSet(_T("Fresh"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Text(m_view.GetTreeCtrl().GetItemText(item)), u"Fresh (last backup never)");
  // Both start at -1, so a failed GetItemImage() cannot pass for the expected picture.
  int image = -1, selected = -1;
  m_view.GetTreeCtrl().GetItemImage(item, image, selected);
  EXPECT_EQ(image, CFoldersView::IMAGE_OLD_SET);
}

TEST_F(FoldersViewTest, TheSetMenuOffersItsSingleRunsForDeletion) {
  AddSet(_T("Mail"), _T(""));
  AddSet(_T("Mail archive"), _T(""));
  m_view.Reload();
  CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
  SYSTEMTIME when{};
  when.wYear = 2031;
  when.wMonth = 5;
  when.wDay = 4;
  when.wHour = 13;
  when.wMinute = 30;
  ASSERT_TRUE(scheduler.CreateNewTask(m_view.FindSet(_T("Mail")), CDirInfoScheduleManagerAPI::RUN_REGULAR, &when));
  // Another set whose name begins with this one's: its run is not offered.
  ASSERT_TRUE(
      scheduler.CreateNewTask(m_view.FindSet(_T("Mail archive")), CDirInfoScheduleManagerAPI::RUN_FULL, &when));
  // The callback is a plain function, so the counter travels through the context pointer. It
  // returns TRUE to go on to the next task.
  auto tasks = [&scheduler] {
    int count = 0;
    scheduler.Enumerate([](CWindowsScheduleDirectAPI*, const TCHAR*, void* c) -> BOOL { return ++*static_cast<int*>(c), TRUE; },
                        &count);
    return count;
  };
  ASSERT_EQ(tasks(), 2);
  std::vector<std::u16string> offered;
  // Looks for the first entry with a submenu, notes the text of each of its items, and returns the
  // id of the first one as the user's choice. Returning 0 when there is no submenu chooses
  // nothing, and the checks below then fail instead of deleting something else.
  ui::SetPopupMenuHook([&offered](HMENU menu) -> UINT {
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
      HMENU runs = ::GetSubMenu(menu, i);
      if (!runs) continue;
      for (int j = 0; j < ::GetMenuItemCount(runs); ++j) {
        WCHAR text[256] = {};
        ::GetMenuStringW(runs, static_cast<UINT>(j), text, 256, MF_BYPOSITION);
        offered.emplace_back(text);
      }
      return ::GetMenuItemID(runs, 0);
    }
    return 0u;
  });
  m_view.SelectItem(ItemOfSet(_T("Mail")), FALSE);
  m_view.ShowContextMenu(CPoint(5, 5));
  // The date reads day, month, year: wDay 4 and wMonth 5 give 04.05. The list is compared as a
  // whole, so an offered run of "Mail archive" would fail here.
  EXPECT_EQ(offered, std::vector<std::u16string>{u"Delete the run of 04.05.2031 13:30"});
  EXPECT_EQ(tasks(), 1) << "the chosen run was deleted, the other set's stays";
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(FoldersViewTest, TheGroupMenuSchedulesTheGroupAndTellsTheOwner) {
  AddSet(_T("Mail"), _T("Daily"));
  m_view.Reload();
  // Both rows fill in the same values and differ in the button, so the first shows that a
  // cancelled dialog writes no task and sends the owner no message.
  const struct {
    const char* name;
    UINT button;
    int updates;
    bool task;
  } rows[] = {{"cancelled", IDCANCEL, 0, false}, {"daily at 04:10", IDOK, 1, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_owner.memoryUpdates = 0;
    HTREEITEM group = m_view.FindGroupItem(_T("Daily"));
    ASSERT_TRUE(group);
    m_view.SelectItem(group, FALSE);
    ui::SetPopupMenuHook([](HMENU) { return static_cast<UINT>(ID_GROUP_SCHEDULE); });
    bool opened = false;
    ui::SetModalHook([&](HWND dialog) {
      HWND kinds = ::GetDlgItem(dialog, IDC_SCHED_KIND);
      // The hook is called for any modal dialog; one without this field is not the schedule dialog
      // and is left alone.
      if (!kinds) return;
      opened = true;
      auto* combo = dynamic_cast<CComboBox*>(CWnd::FromHandle(kinds));
      // SetCurSel() does not send CBN_SELCHANGE, so the message is sent by hand below; otherwise
      // the dialog would not learn of the new choice.
      combo->SetCurSel(1);  // every day
      ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SCHED_KIND, CBN_SELCHANGE), reinterpret_cast<LPARAM>(kinds));
      ui::test::TypeText(dialog, IDC_SCHED_HOUR, u"04");
      ui::test::TypeText(dialog, IDC_SCHED_MINUTE, u"10");
      ui::test::Click(dialog, row.button);
    });
    m_view.ShowContextMenu(CPoint(10, 10));
    ui::SetModalHook(nullptr);
    EXPECT_TRUE(opened);
    EXPECT_EQ(m_owner.memoryUpdates, row.updates);
    // There may be no table yet when nothing was ever scheduled; that counts as an empty one.
    const std::string table = HomeFolder().Exists("crontab") ? HomeFolder().Read("crontab") : std::string();
    EXPECT_EQ(table.find("/GS:GROUP:Daily") != std::string::npos, row.task) << table;
    // A cron line begins with the minute and then the hour, so 04:10 every day is "10 4 * * *".
    EXPECT_EQ(table.find("10 4 * * *") != std::string::npos, row.task) << table;
  }
  // The root and the sets are no groups: nothing opens for them.
  bool opened = false;
  ui::SetModalHook([&](HWND) { opened = true; });
  m_view.DoGroupCommand(m_view.GetTreeCtrl().GetRootItem(), ID_GROUP_SCHEDULE);
  m_view.DoGroupCommand(ItemOfSet(_T("Mail")), ID_GROUP_SCHEDULE);
  ui::SetModalHook(nullptr);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(FoldersViewTest, ASingleRunIsScheduledOnlyWhenTheSchedulerRuns) {
  AddSet(_T("Mail"), _T(""));
  m_view.Reload();
  ui::SetPopupMenuHook([](HMENU) { return static_cast<UINT>(ID_SCHEDULE_ONE_RUN); });
  // Without the cron daemon the run could never start, so none is written
  // and the user is told; with it, the run is in the table.
  for (const bool daemon : {false, true}) {
    // The row without the daemon has to come first: a run written by the other row would still be
    // in the table and be taken for one written without cron.
    SCOPED_TRACE(daemon ? "cron runs" : "no cron");
    ov::test::CFixedCronAnswer cron(daemon);
    m_boxes.clear();
    m_view.SelectItem(ItemOfSet(_T("Mail")), FALSE);
    bool picked = false;
    ui::SetModalHook([&](HWND dialog) {
      if (!::GetDlgItem(dialog, IDC_CAL_RUN_KIND)) return;
      picked = true;
      auto* picker = dynamic_cast<CBackupCalendarDlg*>(CWnd::FromHandle(dialog));
      ASSERT_NE(picker, nullptr);
      // Tomorrow at 23:59 is in the future at whatever time of day the test runs.
      picker->GetGrid().SelectCell(picker->GetGrid().GetSelectedCell() + 1);  // tomorrow
      ui::test::TypeText(dialog, IDC_CAL_HOUR, u"23");
      ui::test::TypeText(dialog, IDC_CAL_MINUTE, u"59");
      ui::test::Click(dialog, IDOK);
      // If OK did not close the dialog, it is cancelled here, because ShowContextMenu() cannot
      // return while the dialog is still open.
      if (::IsWindowVisible(dialog)) ui::test::Click(dialog, IDCANCEL);
    });
    m_view.ShowContextMenu(CPoint(5, 5));
    ui::SetModalHook(nullptr);
    ASSERT_TRUE(picked);
    const std::string table = HomeFolder().Exists("crontab") ? HomeFolder().Read("crontab") : std::string();
    EXPECT_EQ(table.find("59 23 ") != std::string::npos, daemon) << table;
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], daemon ? u"The run is scheduled." : u"The run could not be scheduled. Check that the scheduler works and try again.");
  }
  ui::SetPopupMenuHook(nullptr);
}

TEST_F(FoldersViewTest, TheCalendarWaitsHiddenUntilShown) {
  AddSet(_T("Mail"), _T(""));
  m_view.Reload();
  // The calendar exists before anyone asks to see it, and closing it hides the window without
  // destroying it, so this pointer holds for the rest of the case.
  CBackupCalendarDlg* calendar = m_view.GetCalendar();
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(calendar->GetMode(), CBackupCalendarDlg::MODE_CALENDAR);
  EXPECT_FALSE(calendar->IsWindowVisible());
  m_view.ShowCalendar();
  EXPECT_TRUE(calendar->IsWindowVisible());
  ASSERT_TRUE(ui::test::Click(calendar->m_hWnd, IDCANCEL));
  EXPECT_FALSE(calendar->IsWindowVisible()) << "closing hides it for the next time";
  m_view.ShowCalendar();
  EXPECT_TRUE(calendar->IsWindowVisible());

  // A reload brings a shown calendar up to date: a run put in meanwhile
  // shows on its day.
  const std::time_t now = static_cast<std::time_t>(s_now);
  std::tm tomorrow{};  // always within the six weeks shown
  localtime_r(&now, &tomorrow);
  // The day may run past the end of the month; mktime() puts it right, turning 32 January into 1
  // February. Noon keeps a change to or from summer time from shifting the date, and -1 lets
  // mktime() find out whether summer time applies.
  tomorrow.tm_mday += 1;
  tomorrow.tm_hour = 12;
  tomorrow.tm_isdst = -1;
  std::mktime(&tomorrow);
  SYSTEMTIME when{};
  // tm counts years from 1900 and months from 0, SYSTEMTIME uses the full year and months from 1.
  // FindCell() below takes the tm values as they are.
  when.wYear = static_cast<WORD>(tomorrow.tm_year + 1900);
  when.wMonth = static_cast<WORD>(tomorrow.tm_mon + 1);
  when.wDay = static_cast<WORD>(tomorrow.tm_mday);
  when.wHour = 23;
  when.wMinute = 59;
  CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
  ASSERT_TRUE(scheduler.CreateNewTask(m_view.FindSet(_T("Mail")), CDirInfoScheduleManagerAPI::RUN_REGULAR, &when));
  const CCalendarList& grid = calendar->GetGrid();
  const int day = grid.FindCell(tomorrow.tm_mday, tomorrow.tm_mon, tomorrow.tm_year);
  ASSERT_GE(day, 0);
  // The day is still empty although the task exists: the calendar learns of it with the reload,
  // which makes the one line checked next the work of Reload().
  EXPECT_EQ(grid.GetCell(day).lines.GetSize(), 0);
  m_view.Reload();
  ASSERT_EQ(grid.GetCell(day).lines.GetSize(), 1);
  EXPECT_EQ(grid.GetCell(day).lines[0],
            KString(_T("23-59:  ")) + CDirInfoScheduleManagerAPI::GetSetPart(m_view.FindSet(_T("Mail"))));
}

TEST_F(FoldersViewTest, ThePaneHoldsTheViewAndTellsItsOwner) {
  AddSet(_T("Mail"), _T(""));
  CFoldersPane pane(&m_owner);
  ASSERT_TRUE(pane.Create(_T("Sets"), &m_owner, CRect(0, 0, 250, 400), TRUE, IDC_FOLDERS_PANE,
                          WS_CHILD | WS_VISIBLE | CBRS_LEFT));
  CFoldersView& view = pane.GetFoldersView();
  EXPECT_EQ(view.GetNotifyWindow(), &m_owner);
  view.Reload();
  CRect content, tree;
  pane.GetContentRect(&content);
  view.GetWindowRect(&tree);
  // GetWindowRect() gives screen coordinates and GetContentRect() the pane's own, so one has to be
  // converted before they can be compared.
  pane.ScreenToClient(&tree);
  EXPECT_EQ(tree, content);
  EXPECT_EQ(view.GetSetCount(), 1);
}

// A set name the pane cuts leaves the pane as wide as it was made: the
// label is cut at the tree's edge, and the pane keeps its width through a
// reload.
TEST_F(FoldersViewTest, APaneKeepsItsWidthWhenANameIsCut) {
  AddSet(_T("Documents of the whole family and of the club"), _T(""));
  CFoldersPane pane(&m_owner);
  ASSERT_TRUE(pane.Create(_T("Sets"), &m_owner, CRect(0, 0, 250, 400), TRUE, IDC_FOLDERS_PANE,
                          WS_CHILD | WS_VISIBLE | CBRS_LEFT));
  CFoldersView& view = pane.GetFoldersView();
  view.Reload();
  CTreeCtrl& tree = view.GetTreeCtrl();
  HTREEITEM item = nullptr;
  for (HTREEITEM i = tree.GetRootItem(); i && !item; i = tree.GetNextVisibleItem(i))
    if (view.IsSetItem(i)) item = i;
  ASSERT_NE(item, nullptr);
  // Gives the pane a width and returns the label's rectangle at that width, checking on the way
  // that the label ends inside the tree.
  auto labelAt = [&](int width) {
    pane.SetWindowPos(nullptr, 0, 0, width, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    CRect label, client;
    EXPECT_TRUE(tree.GetItemRect(item, &label, TRUE));
    tree.GetClientRect(&client);
    EXPECT_LE(label.right, client.right);
    return label;
  };
  // The wide pane is measured first for the uncut name. The call with 250 must come last, since it
  // leaves the pane at the width that is checked after the reload.
  const CRect whole = labelAt(2000);
  EXPECT_LT(labelAt(250).Width(), whole.Width()) << "the fixture's name is cut";
  view.Reload();
  EXPECT_EQ(pane.CalcThickness(0), 250);
}

// The function is static and needs no window, so this is a plain TEST. It has a suite name of its
// own because googletest does not allow TEST and TEST_F in one suite.
TEST(FoldersViewTimeText, LastEightCharactersAreATime) {
  struct Row {
    const char16_t* text;
    // 12:00:01 is 12 * 3600 + 1 = 43201, and 01:02:03 is 3600 + 120 + 3 = 3723, whatever stands
    // before it. "1:02:03" has seven characters, one too few, and gives 0 like an empty text.
    int seconds;
  } rows[] = {{u"12:00:01", 43201}, {u"took 01:02:03", 3723}, {u"1:02:03", 0}, {u"", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.text));
    EXPECT_EQ(CFoldersView::TimeTextToSeconds(row.text), row.seconds);
  }
}

}  // namespace

// A set's menu shows its pictures beside "delete" and "shortcut", with the
// pictures' light grey turned into the menu's colour; a group's menu, which
// has neither command, gets none.
TEST_F(FoldersViewTest, TheSetMenuShowsPicturesBesideDeleteAndShortcut) {
  AddSet(_T("Mail"), _T("Daily"));
  m_view.Reload();
  struct Seen {
    bool hasDelete = false, hasShortcut = false;
    HBITMAP deletePicture = nullptr, shortcutPicture = nullptr;
  };
  // Builds a hook that notes what it needs while the menu is open and returns 0, so that the
  // delete command is seen but not carried out. The Seen object must outlive the showing of the
  // menu, as the hook writes through its address.
  auto look = [](Seen* seen) {
    return [seen](HMENU menu) -> UINT {
      seen->hasDelete = ui::MenuHasCommand(menu, ID_DELETE_SET, nullptr);
      seen->hasShortcut = ui::MenuHasCommand(menu, ID_SET_SHORTCUT, nullptr);
      seen->deletePicture = ui::MenuItemBitmap(menu, ID_DELETE_SET, MF_BYCOMMAND, false);
      seen->shortcutPicture = ui::MenuItemBitmap(menu, ID_SET_SHORTCUT, MF_BYCOMMAND, false);
      return 0u;
    };
  };
  Seen set;
  ui::SetPopupMenuHook(look(&set));
  m_view.SelectItem(ItemOfSet(_T("Mail")), FALSE);
  m_view.ShowContextMenu(CPoint(5, 5));
  ASSERT_TRUE(set.hasDelete);
  ASSERT_TRUE(set.hasShortcut);
  const COLORREF menuColour = GetSysColor(COLOR_MENU);
  for (HBITMAP picture : {set.deletePicture, set.shortcutPicture}) {
    ASSERT_NE(picture, nullptr);
    BITMAP info{};
    ASSERT_TRUE(::GetObject(picture, sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 16);
    EXPECT_EQ(info.bmHeight, 16);
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    // The picture is taken out of the device context again after the count, because a bitmap can
    // be selected into one context at a time and the menu's picture is still in use.
    HGDIOBJ old = ::SelectObject(dc.GetSafeHdc(), picture);
    int grey = 0, background = 0, drawn = 0;
    for (int y = 0; y < info.bmHeight; ++y)
      for (int x = 0; x < info.bmWidth; ++x) {
        const COLORREF pixel = dc.GetPixel(x, y);
        // If the menu colour is itself this light grey, a replaced pixel cannot be told from one
        // left over, so such pixels count as background and the check for grey passes.
        if (pixel == RGB(192, 192, 192) && menuColour != RGB(192, 192, 192)) ++grey;
        else if (pixel == menuColour) ++background;
        else ++drawn;
      }
    ::SelectObject(dc.GetSafeHdc(), old);
    EXPECT_EQ(grey, 0) << "the key colour is replaced";
    EXPECT_GT(background, 0);
    // The picture has 16 * 16 = 256 pixels; more than 16 must differ from the background, so a
    // blank picture fails.
    EXPECT_GT(drawn, 16) << "the picture shows something";
  }
  // The second menu reuses the loaded pictures.
  Seen again;
  ui::SetPopupMenuHook(look(&again));
  m_view.ShowContextMenu(CPoint(5, 5));
  // Equal handles show that the same bitmap was used twice; a picture loaded anew for each menu
  // would have another handle while the first still exists.
  EXPECT_EQ(again.deletePicture, set.deletePicture);

  Seen group;
  ui::SetPopupMenuHook(look(&group));
  m_view.SelectItem(m_view.FindGroupItem(_T("Daily")), FALSE);
  m_view.ShowContextMenu(CPoint(5, 5));
  EXPECT_EQ(group.deletePicture, nullptr);
  EXPECT_EQ(group.shortcutPicture, nullptr);
}
