// Windows inside a static that lets clicks through: the children are hit by
// the mouse, the static's own face still passes clicks to the window below.

#include <gtest/gtest.h>

#include <vector>

#include "ControlParent.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/WinApi.h"

namespace {

// Counts left-button presses in two windows, a child placed inside a static and the parent holding
// that static, so one click shows which of them received it. Each counter adds its WM_LBUTTONDOWN
// handler to a message map chained to its base class's map.
class ClickCounter : public CWnd {
 public:
  int downs = 0;
  void OnLButtonDown(UINT, CPoint) { ++downs; }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<ClickCounter>(CWnd::GetMessageMap()).On(WM_LBUTTONDOWN, &ClickCounter::OnLButtonDown);
    return &map;
  }
};

class ClickParent : public ControlParent {
 public:
  int downs = 0;
  void OnLButtonDown(UINT, CPoint) { ++downs; }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<ClickParent>(ControlParent::GetMessageMap()).On(WM_LBUTTONDOWN, &ClickParent::OnLButtonDown);
    return &map;
  }
};

TEST(StaticChildTest, ChildrenOfAPlainStaticGetTheirClicks) {
  ClickParent parent;
  ASSERT_TRUE(parent.Make());
  HWND label = CreateWindowExW(0, u"Static", u"text", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 100, 40, parent,
                               reinterpret_cast<HMENU>(5), nullptr, nullptr);
  ASSERT_TRUE(label);
  ClickCounter child;
  ASSERT_TRUE(child.Create(nullptr, u"", WS_VISIBLE, CRect(0, 0, 50, 40), CWnd::FromHandle(label), 6));
  // Parent point (20, 20) is (10, 10) within the static, whose corner lies at (10, 10); that falls
  // in the child's 50 by 40 area.
  ASSERT_TRUE(ui::test::ClickAt(parent, {20, 20}));
  EXPECT_EQ(child.downs, 1);
  EXPECT_EQ(parent.downs, 0);
  // x = 90 is 80 within the static: past the child's right edge at 50, short of the static's at
  // 100.
  ASSERT_TRUE(ui::test::ClickAt(parent, {90, 20}));
  EXPECT_EQ(child.downs, 1);
  EXPECT_EQ(parent.downs, 1) << "the static's face passes the click on";
  child.DestroyWindow();
  parent.DestroyWindow();
}

}  // namespace
