// The tab control: items, the current tab, and the change notifications a
// click sends, one of which may keep the old tab.

#include <gtest/gtest.h>

#include "ControlParent.h"
#include "platform/ui/TabCtrl.h"
#include "testing/ui/TestHelper.h"

namespace {

// Drives a tab control through its program interface and then through mouse clicks, with a parent
// window that records notifications. Changes made by the program stay silent, while a click first
// asks the parent and switches only if it does not object.
TEST(TabCtrlTest, ItemsAndTheCurrentTab) {
  ControlParent parent;
  ASSERT_TRUE(parent.Make());
  CTabCtrl tab;
  ASSERT_TRUE(tab.Create(WS_VISIBLE, CRect(0, 0, 300, 200), &parent, 10));
  EXPECT_EQ(tab.GetCurSel(), -1);
  tab.InsertItem(0, u"General");
  tab.InsertItem(1, u"Schedule");
  // Inserting at 1 moves Schedule to 2, so the order becomes General, Files, Schedule.
  tab.InsertItem(1, u"Files");
  EXPECT_EQ(tab.GetItemCount(), 3);
  WCHAR text[32];
  TCITEMW item{};
  item.mask = TCIF_TEXT | TCIF_PARAM;
  item.pszText = text;
  item.cchTextMax = 32;
  ASSERT_TRUE(tab.GetItem(1, &item));
  EXPECT_EQ(std::u16string(text), u"Files");
  // SetCurSel returns the previous tab. That is 0, not -1, because the first insertion already
  // made a tab current.
  EXPECT_EQ(tab.SetCurSel(2), 0);
  EXPECT_EQ(tab.GetCurSel(), 2);
  EXPECT_TRUE(parent.notifies.empty()) << "a change by the program is not notified";
  EXPECT_EQ(tab.SetCurSel(7), -1);
  CRect display(0, 0, 300, 200);
  tab.AdjustRect(FALSE, &display);
  EXPECT_GT(display.top, 10) << "the tabs take the top";
  EXPECT_LT(display.Width(), 300);
  // TRUE goes the other way, from display area to window rectangle, and must exactly undo the
  // FALSE call.
  tab.AdjustRect(TRUE, &display);
  EXPECT_EQ(display, CRect(0, 0, 300, 200));
  EXPECT_TRUE(tab.DeleteItem(0));
  EXPECT_EQ(tab.GetItemCount(), 2);
  parent.DestroyWindow();
}

TEST(TabCtrlTest, ClickNotifiesAndMayBeRefused) {
  ControlParent parent;
  ASSERT_TRUE(parent.Make());
  CTabCtrl tab;
  ASSERT_TRUE(tab.Create(WS_VISIBLE, CRect(0, 0, 300, 200), &parent, 10));
  tab.InsertItem(0, u"One");
  tab.InsertItem(1, u"Two");
  tab.SetCurSel(0);
  CRect second;
  ASSERT_TRUE(tab.GetItemRect(1, &second));
  // A nonzero answer to TCN_SELCHANGING keeps the old tab, so TCN_SELCHANGE must not follow.
  parent.answer = TRUE;  // refuse
  ui::test::ClickAt(tab, second.CenterPoint());
  EXPECT_EQ(tab.GetCurSel(), 0);
  EXPECT_EQ(parent.Count(TCN_SELCHANGING), 1);
  EXPECT_EQ(parent.Count(TCN_SELCHANGE), 0);
  parent.answer = FALSE;
  ui::test::ClickAt(tab, second.CenterPoint());
  EXPECT_EQ(tab.GetCurSel(), 1);
  EXPECT_EQ(parent.Count(TCN_SELCHANGE), 1);
  parent.DestroyWindow();
}

}  // namespace
