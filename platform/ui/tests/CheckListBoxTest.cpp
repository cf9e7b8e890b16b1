// The check-list box: check states per item set by the program and by a
// click, with CLBN_CHKCHANGE for the person's changes only.

#include <gtest/gtest.h>

#include "ControlParent.h"
#include "platform/ui/CheckListBox.h"

namespace {

// Item checks are set through the object and read back, and ControlParent's record of WM_COMMAND
// codes shows what the parent was told.
TEST(CheckListBoxTest, ChecksPerItem) {
  ControlParent parent;
  ASSERT_TRUE(parent.Make());
  CCheckListBox list;
  // LBS_NOTIFY asks the list box to notify its parent, so the later check for an absent code means
  // something.
  ASSERT_TRUE(list.Create(WS_VISIBLE | LBS_NOTIFY, CRect(0, 0, 200, 150), &parent, 40));
  list.AddString(u"Documents");
  list.AddString(u"Pictures");
  list.AddString(u"Mail");
  EXPECT_EQ(list.GetCheck(0), BST_UNCHECKED);
  list.SetCheck(1, BST_CHECKED);
  list.SetCheck(2, BST_INDETERMINATE);
  EXPECT_EQ(list.GetCheck(1), BST_CHECKED);
  EXPECT_EQ(list.GetCheck(2), BST_INDETERMINATE);
  // Three items take indexes 0 to 2, so 9 names none and yields LB_ERR instead of a check state.
  EXPECT_EQ(list.GetCheck(9), LB_ERR);
  // This must come after both SetCheck calls, since it looks through all the codes recorded so
  // far.
  EXPECT_TRUE(std::find(parent.commands.begin(), parent.commands.end(), CLBN_CHKCHANGE) == parent.commands.end());
  list.Enable(0, FALSE);
  EXPECT_FALSE(list.IsEnabled(0));
  EXPECT_TRUE(list.IsEnabled(1));
  parent.DestroyWindow();
}

TEST(CheckListBoxTest, SubclassedListBoxOfATemplateGetsCheckBoxes) {
  ControlParent parent;
  ASSERT_TRUE(parent.Make());
  // For a child window the menu argument carries the control id, and SubclassDlgItem finds the
  // window by this 41.
  HWND raw = CreateWindowEx(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, parent, reinterpret_cast<HMENU>(41),
                            nullptr, nullptr);
  SendMessage(raw, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
  CCheckListBox list;
  ASSERT_TRUE(list.SubclassDlgItem(41, &parent));
  list.SetCheck(0, BST_CHECKED);
  EXPECT_EQ(list.GetCheck(0), BST_CHECKED);
  // The object lets go of the window before the parent's destruction takes the window down.
  list.UnsubclassWindow();
  parent.DestroyWindow();
}

}  // namespace
