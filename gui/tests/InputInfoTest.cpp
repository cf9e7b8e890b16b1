// Check boxes in markup: when they get a window, their identifiers, and the
// reports of everything sent to them through the live control list.

#include "gui/InputInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "HtmlHost.h"
#include "testing/ui/TestHelper.h"

namespace {

// Sets markup on a live renderer whose parent is a host window that records each report in
// host.events. Check boxes in the markup get a child window, a control id and a message hook, and
// are entered in the global list g_HTMLControlItems. The tests send messages or clicks to these
// windows and count the recorded events by name and message. The list and its id counter are
// shared by the whole process, so identifiers are compared with a value read beforehand, not with
// fixed numbers.
class InputInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Make());
    // The host must exist before this, since it is the parent of the renderer.
    ASSERT_TRUE(renderer.Create(CRect(0, 0, 300, 100), &host, 9, WS_VISIBLE));
  }
  void TearDown() override {
    // The child goes first: destroying the host would already take the renderer's window with it.
    renderer.DestroyWindow();
    host.DestroyWindow();
  }
  // Looks only in the first column of the first layer, and the cast drops whatever is not an
  // input. Fetch the list again after SetHTMLText, which replaces the items.
  std::vector<CInputInfo*> Inputs() {
    std::vector<CInputInfo*> out;
    auto& items = renderer.GetLayer(0)->GetColumn(0)->m_items;
    for (INT_PTR i = 0; i < items.GetSize(); ++i)
      if (auto* input = dynamic_cast<CInputInfo*>(items[i])) out.push_back(input);
    return out;
  }
  int Reports(const std::string& name, UINT message) {
    return static_cast<int>(std::count_if(host.events.begin(), host.events.end(), [&](const htmltest::Host::Event& e) {
      return e.name == name && e.message == message;
    }));
  }
  htmltest::Host host;
  CFormatTextOutCtrl renderer{RGB(255, 255, 255), 0};
};

TEST_F(InputInfoTest, OnlyCheckBoxesGetWindowsTickedWhenCheckedIsNotEmpty) {
  // 23400 in a fresh process; tests that ran before in this one took some.
  const int first = g_HTMLControlItems.m_nNextControlId;
  EXPECT_GE(first, CHTMLControlItemList::kFirstControlId);
  // The first two differ in how CHECKED is written: with a value the box is ticked, without one it
  // is not. The second also spells its type in mixed case, which must make no difference.
  renderer.SetHTMLText(
      u"<INPUT TYPE=checkbox NAME=first CHECKED=yes WIDTH=20 HEIGHT=15>"
      u"<INPUT TYPE=CheckBox NAME=second CHECKED WIDTH=20 HEIGHT=15>"
      u"<INPUT TYPE=TEXT NAME=third WIDTH=20 HEIGHT=25>");
  auto inputs = Inputs();
  ASSERT_EQ(inputs.size(), 3u);
  ASSERT_TRUE(inputs[0]->GetWindow());
  ASSERT_TRUE(inputs[1]->GetWindow());
  EXPECT_FALSE(inputs[2]->GetWindow()) << "other types make no window";
  EXPECT_EQ(inputs[0]->GetButton().GetCheck(), BST_CHECKED);
  EXPECT_EQ(inputs[1]->GetButton().GetCheck(), BST_UNCHECKED) << "an empty CHECKED";
  EXPECT_EQ(inputs[0]->GetButton().GetDlgCtrlID(), first);
  EXPECT_EQ(inputs[1]->GetButton().GetDlgCtrlID(), first + 1);
  EXPECT_EQ(::GetParent(inputs[0]->GetWindow()), renderer.GetSafeHwnd());
  // Both boxes start at x = 0: the 20 pixels of the first do not push the second to the right.
  CRect r;
  inputs[1]->GetButton().GetWindowRect(&r);
  renderer.ScreenToClient(&r);
  EXPECT_EQ(r, CRect(0, 0, 20, 15)) << "inputs take no width in the line";
  EXPECT_EQ(renderer.GetContentHeight(), 25) << "the text input still takes its height";
  // Three inputs were laid out, but only the two with a window are listed.
  EXPECT_EQ(g_HTMLControlItems.m_items.GetSize(), 2);
  EXPECT_TRUE(inputs[0]->GetHook());
  EXPECT_FALSE(inputs[2]->GetHook());
}

TEST_F(InputInfoTest, EveryLiveBoxReportsWhatIsSentToAnyBox) {
  renderer.SetHTMLText(u"<INPUT TYPE=CHECKBOX NAME=one WIDTH=20 HEIGHT=15><INPUT TYPE=CHECKBOX NAME=two WIDTH=20 HEIGHT=15>");
  auto inputs = Inputs();
  ASSERT_EQ(inputs.size(), 2u);
  // Drops whatever was reported while the boxes were being made, so that the counts below cover
  // one message only.
  host.events.clear();
  inputs[0]->GetButton().SendMessage(BM_SETCHECK, BST_CHECKED);
  // Two live boxes mean two hooks, and each reports the one message. Both reports carry the name
  // of the box that received it, so "two" counts none.
  EXPECT_EQ(Reports("one", BM_SETCHECK), 2) << "one hook per live box";
  EXPECT_EQ(Reports("two", BM_SETCHECK), 0);
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events[0].window, inputs[0]->GetWindow());

  // Messages of other windows are only looked up.
  host.events.clear();
  renderer.SendMessage(WM_NULL);
  EXPECT_TRUE(host.events.empty());
}

TEST_F(InputInfoTest, AHostThatAsksTheBoxInsideAReportIsNotReportedAgain) {
  renderer.SetHTMLText(u"<INPUT TYPE=CHECKBOX NAME=box WIDTH=20 HEIGHT=15>");
  auto inputs = Inputs();
  ASSERT_EQ(inputs.size(), 1u);
  // From here on the host queries the box while it handles a report. The query is itself a message
  // to a hooked box and would be reported in turn if nothing stopped it.
  host.queryInReport = true;
  host.events.clear();
  inputs[0]->GetButton().SendMessage(BM_SETCHECK, BST_CHECKED);
  EXPECT_EQ(Reports("box", BM_SETCHECK), 1);
  EXPECT_EQ(Reports("box", BM_GETCHECK), 0);
}

TEST_F(InputInfoTest, ANewDocumentUnlistsAndUnhooksTheOldBoxes) {
  renderer.SetHTMLText(u"<INPUT TYPE=CHECKBOX NAME=box WIDTH=20 HEIGHT=15>");
  // Handle and id are copied as plain values, because the item they come from does not survive the
  // next SetHTMLText.
  HWND box = Inputs()[0]->GetWindow();
  const int id = Inputs()[0]->GetButton().GetDlgCtrlID();
  EXPECT_TRUE(ui::detail::HasHooks(WH_CALLWNDPROC));
  renderer.SetHTMLText(u"no boxes");
  EXPECT_EQ(g_HTMLControlItems.m_items.GetSize(), 0);
  // With the last box gone no hook of this type is left in the process.
  EXPECT_FALSE(ui::detail::HasHooks(WH_CALLWNDPROC));
  EXPECT_FALSE(::IsWindow(box));
  // Identifiers are never reused.
  renderer.SetHTMLText(u"<INPUT TYPE=CHECKBOX NAME=box WIDTH=20 HEIGHT=15>");
  EXPECT_EQ(Inputs()[0]->GetButton().GetDlgCtrlID(), id + 1);
}

TEST_F(InputInfoTest, LiveCheckBoxesAreBounded) {
  std::u16string markup;
  for (int i = 0; i < CHTMLControlItemList::kMaxLiveCheckBoxes + 20; ++i) markup += u"<INPUT TYPE=CHECKBOX WIDTH=5 HEIGHT=5>";
  renderer.SetHTMLText(markup.c_str());
  auto inputs = Inputs();
  // Boxes beyond the limit remain items of the document; they only lack a window and a list entry.
  // The limit goes by order, so the first box has a window and the last has none.
  ASSERT_EQ(inputs.size(), static_cast<size_t>(CHTMLControlItemList::kMaxLiveCheckBoxes + 20));
  EXPECT_EQ(g_HTMLControlItems.m_items.GetSize(), CHTMLControlItemList::kMaxLiveCheckBoxes);
  EXPECT_TRUE(inputs.front()->GetWindow());
  EXPECT_FALSE(inputs.back()->GetWindow());
}

TEST_F(InputInfoTest, AClickOnTheBoxIsReportedWithItsName) {
  renderer.SetHTMLText(u"<INPUT TYPE=CHECKBOX NAME=agree WIDTH=20 HEIGHT=15>");
  CInputInfo* input = Inputs()[0];
  host.events.clear();
  // The point (5, 5) lies inside the 20 x 15 box.
  ASSERT_TRUE(ui::test::ClickAt(input->GetWindow(), {5, 5}));
  EXPECT_EQ(input->GetButton().GetCheck(), BST_CHECKED);
  EXPECT_EQ(Reports("agree", BM_SETCHECK), 1) << "the toggle, as a box of the system reports it";
  EXPECT_EQ(input->GetButton().GetCheck(), BST_CHECKED);
  ASSERT_TRUE(ui::test::ClickAt(input->GetWindow(), {5, 5}));
  EXPECT_EQ(input->GetButton().GetCheck(), BST_UNCHECKED);
  // The events were not cleared between the clicks, so this is the total of both toggles.
  EXPECT_EQ(Reports("agree", BM_SETCHECK), 2);
}

}  // namespace
