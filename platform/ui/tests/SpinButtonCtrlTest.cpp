// The spin button: range, position, the buddy field that shows it, and the
// arrows that step it with UDN_DELTAPOS and a scroll message.

#include <gtest/gtest.h>

#include "ControlParent.h"
#include "platform/ui/SpinButtonCtrl.h"
#include "testing/ui/TestHelper.h"

namespace {

// Creates a field and a spin button side by side in one parent, but does not join them: each test
// calls SetBuddy itself. Destroying the parent in TearDown takes both child windows with it.
class SpinButtonCtrlTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent.Make());
    ASSERT_TRUE(edit.CreateEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 80, 30), &parent, 20));
    ASSERT_TRUE(spin.Create(WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, CRect(0, 0, 16, 20), &parent, 21));
  }
  void TearDown() override { parent.DestroyWindow(); }
  void PressArrow(bool up) {
    CRect r;
    spin.GetClientRect(&r);
    // Clicks on the middle column close to the top or bottom edge, so the point falls in the
    // wanted arrow.
    ui::test::ClickAt(spin, CPoint(r.Width() / 2, up ? 2 : r.Height() - 3));
  }
  ControlParent parent;
  CWnd edit;
  CSpinButtonCtrl spin;
};

TEST_F(SpinButtonCtrlTest, PositionShowsInTheBuddyAndStaysInRange) {
  spin.SetBuddy(&edit);
  EXPECT_EQ(spin.GetBuddy()->m_hWnd, edit.m_hWnd);
  CRect e, s;
  edit.GetWindowRect(&e);
  // Read after SetBuddy, since joining the two moves the button away from the corner where it was
  // created.
  spin.GetWindowRect(&s);
  EXPECT_EQ(s.left, e.right) << "aligned to the right of its field";
  spin.SetRange32(1, 10);
  spin.SetPos(5);
  CString text;
  edit.GetWindowText(text);
  EXPECT_EQ(text, u"5");
  spin.SetPos(50);
  EXPECT_EQ(spin.GetPos(), 10);
  edit.SetWindowText(u"7");
  // The position is taken from the field's text, so 7 replaces the 10 held before.
  EXPECT_EQ(spin.GetPos(), 7) << "a typed number is the position";
}

TEST_F(SpinButtonCtrlTest, ArrowsStepWithNotifications) {
  spin.SetBuddy(&edit);
  spin.SetRange32(0, 3);
  spin.SetPos(2);
  PressArrow(true);
  EXPECT_EQ(spin.GetPos(), 3);
  EXPECT_EQ(parent.lastDelta, 1);
  ASSERT_EQ(parent.scrolls.size(), 1u);
  EXPECT_EQ(parent.scrolls[0], 3u);
  PressArrow(true);
  EXPECT_EQ(spin.GetPos(), 3) << "no wrap without UDS_WRAP";
  PressArrow(false);
  EXPECT_EQ(spin.GetPos(), 2);
  // A nonzero answer to UDN_DELTAPOS cancels the step, so the position stays at 2.
  parent.answer = TRUE;
  PressArrow(false);
  EXPECT_EQ(spin.GetPos(), 2) << "the parent refused the step";
}

}  // namespace
