// The combo box that chooses several weekdays: its summary line, the check
// list it drops below itself, clicks on the list's rows, and the checks
// copied back when the list closes.
#include "sets/SchedulerMomentCtrl.h"

#include <gtest/gtest.h>

#include "testing/ui/TestHelper.h"

namespace {

constexpr int kComboId = 300;

class SchedulerMomentCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(m_parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 300), nullptr, 0));
    ASSERT_TRUE(m_combo.Create(u"COMBOBOX", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 200, 200), &m_parent, kComboId));
    const CString days[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
    const int checks[] = {1, 0, 1, 0, 0, 0, 0};
    m_combo.SetChoices(days, checks, 7);
    m_combo.UpdateSummary();
  }
  void TearDown() override { m_parent.DestroyWindow(); }
  CString Summary() {
    CString text;
    m_combo.GetLBText(0, text);
    return text;
  }
  // A point of the combo box's client area on row `row` of the drop-down.
  CPoint RowPoint(int row) {
    CRect combo;
    m_combo.GetClientRect(&combo);
    const int itemHeight = m_combo.GetRowHeight();
    return CPoint(5, combo.Height() + itemHeight * row + itemHeight / 2);
  }

  CWnd m_parent;
  CSchedulerMomentCtrl m_combo;
};

TEST_F(SchedulerMomentCtrlTest, SummaryJoinsTheChosenMoments) {
  EXPECT_EQ(Summary(), CString(u"Mon,Wed"));
  EXPECT_EQ(m_combo.GetCurSel(), 0);
  EXPECT_EQ(m_combo.GetCount(), 8);
  m_combo.SetChoice(1, 0);
  m_combo.SetChoice(3, 0);
  m_combo.UpdateSummary();
  EXPECT_EQ(Summary(), CString(u""));
  EXPECT_EQ(m_combo.GetCount(), 8) << "the summary is replaced, not added";
  m_combo.SetChoice(7, 5);
  EXPECT_EQ(m_combo.GetChoice(7), 1);
  m_combo.UpdateSummary();
  EXPECT_EQ(Summary(), CString(u"Sun"));
}

TEST_F(SchedulerMomentCtrlTest, RowsClickedInTheDropDownAreChosenWhenItCloses) {
  ASSERT_TRUE(ui::test::ClickAt(m_combo.m_hWnd, CPoint(5, 5)));
  ASSERT_NE(m_combo.GetList(), nullptr);
  ASSERT_TRUE(m_combo.IsListShown());
  CSchedulerListBox* list = m_combo.GetList();
  EXPECT_EQ(list->GetOwnerCtrl(), &m_combo);
  ASSERT_EQ(list->GetCount(), 7);
  EXPECT_EQ(list->GetCheck(0), 1);
  EXPECT_EQ(list->GetCheck(1), 0);
  CRect listArea;
  list->GetClientRect(&listArea);
  EXPECT_GE(listArea.Height(), 7 * m_combo.GetRowHeight()) << "room for every weekday";

  // While the list is open the combo box holds the mouse, so clicks on the
  // list's rows come to it: Tuesday on, Monday off; the summary waits for
  // the list to close.
  ASSERT_TRUE(m_combo.ToggleList(RowPoint(1)));
  ASSERT_TRUE(m_combo.ToggleList(RowPoint(0)));
  EXPECT_EQ(list->GetCheck(1), 1);
  EXPECT_EQ(list->GetCheck(0), 0);
  EXPECT_EQ(Summary(), CString(u"Mon,Wed"));

  ASSERT_TRUE(m_combo.ToggleList(CPoint(5, 5)));
  EXPECT_FALSE(m_combo.IsListShown());
  EXPECT_EQ(Summary(), CString(u"Tue,Wed"));
  EXPECT_EQ(m_combo.GetChoice(1), 0);
  EXPECT_EQ(m_combo.GetChoice(2), 1);

  // Opened again, the list shows the same checks.
  ASSERT_TRUE(ui::test::PressKey(m_combo.m_hWnd, VK_DOWN));
  EXPECT_TRUE(m_combo.IsListShown());
  EXPECT_EQ(m_combo.GetList()->GetCheck(1), 1);
}

}  // namespace
