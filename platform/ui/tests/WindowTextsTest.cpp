// The texts a window holds, as the picture run checks them: every kind of
// control's, shown or scrolled away, collapsed tree branches and hidden
// list columns included, and nothing of another window.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/Controls.h"
#include "platform/ui/HtmlView.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/TabCtrl.h"
#include "platform/ui/TreeCtrl.h"
#include "testing/ui/TestHelper.h"

namespace {

// Fills one window with many kinds of control, collects its texts with a single call to
// ui::test::WindowTexts and looks each expected text up in the result. Several texts are out of
// sight for different reasons, so a collector that read only what is painted would fail. A second
// top-level window holds a text that must not turn up.
TEST(WindowTextsTest, EveryControlsTextsAreFoundAndNoOtherWindows) {
  ui::EnsureApplication();
  CWnd parent, other;
  ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"The window", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0));
  ASSERT_TRUE(other.CreateEx(0, AfxRegisterWndClass(0), u"Another window", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  CStatic label;
  ASSERT_TRUE(label.Create(u"Static", u"A label", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 20), &parent, 1));
  CEdit edit;
  ASSERT_TRUE(edit.Create(u"Edit", u"", WS_CHILD | WS_VISIBLE, CRect(0, 20, 100, 40), &parent, 2));
  edit.SetWindowText(u"typed text");
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, CRect(0, 40, 100, 60), &parent, 3));
  list.InsertColumn(0, u"Name");
  list.InsertColumn(1, u"Folder", LVCFMT_LEFT, 0);  // a column too narrow to show
  // Fifty rows in a list 20 pixels high leave most of them scrolled away. The letters repeat after
  // 26, so row 49, which gets the hidden column's text, is "row X".
  for (int row = 0; row < 50; ++row) list.InsertItem(row, (u"row " + std::u16string(1, u'A' + row % 26)).c_str());
  list.SetItemText(49, 1, u"far below, in a hidden column");
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_VISIBLE, CRect(0, 60, 100, 80), &parent, 4));
  HTREEITEM root = tree.InsertItem(u"the root");
  // The inner call runs first and returns the branch that becomes the parent; nothing expands it.
  tree.InsertItem(u"a child of a closed branch", tree.InsertItem(u"closed", root));
  CListBox box;
  ASSERT_TRUE(box.Create(u"ListBox", u"", WS_CHILD | WS_VISIBLE, CRect(0, 80, 100, 100), &parent, 5));
  box.AddString(u"a list box line");
  CComboBox combo;
  ASSERT_TRUE(combo.Create(u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 100, 100, 120), &parent, 6));
  // Added but never selected, so it has to come from the combo box's list.
  combo.AddString(u"a choice not chosen");
  CTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_VISIBLE, CRect(0, 120, 100, 140), &parent, 7));
  tabs.InsertItem(0, u"a tab");
  CStatic hidden;
  // Lacks WS_VISIBLE and sits inside the label, so the search must go below direct children and
  // include hidden windows.
  ASSERT_TRUE(hidden.Create(u"Static", u"a hidden label", WS_CHILD, CRect(0, 0, 10, 10), &label, 8));
  CHtmlView web;
  ASSERT_TRUE(web.Create(WS_VISIBLE, CRect(100, 0, 300, 200), &parent, 9));
  web.LoadFromString(u"<html><body>a web page's words</body></html>");

  const std::vector<std::u16string> texts = ui::test::WindowTexts(parent.m_hWnd);
  auto has = [&](const std::u16string& text) {
    // Matches part of a text, so a control may return its words within a longer string.
    return std::any_of(texts.begin(), texts.end(), [&](const std::u16string& t) { return t.find(text) != std::u16string::npos; });
  };
  for (const char16_t* text :
       {u"The window", u"A label", u"typed text", u"Name", u"Folder", u"row A", u"far below, in a hidden column",
        u"the root", u"closed", u"a child of a closed branch", u"a list box line", u"a choice not chosen", u"a tab",
        u"a hidden label", u"a web page's words"}) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(text)));
    EXPECT_TRUE(has(text));
  }
  EXPECT_FALSE(has(u"Another window"));
  EXPECT_TRUE(ui::test::WindowTexts(nullptr).empty());
}

}  // namespace
