// The key import window: its text box takes the whole window above OK and
// Cancel, which are its only buttons, and resting the mouse on the box says
// what to paste there.
#include "sets/ImportKeyDumpDlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/tests/ShellTestHome.h"
#include "platform/ui/ToolTipCtrl.h"
#include "testing/ui/TestHelper.h"

namespace {

class ImportKeyDumpDlgTest : public ov::test::ShellTestHome {};

TEST_F(ImportKeyDumpDlgTest, TheTextBoxAndItsTwoButtonsAndATipThatSaysWhatToPaste) {
  CImportKeyDumpDlg dialog(nullptr);
  std::u16string tip = u"(not shown)";
  std::vector<int> buttons;
  CRect box, ok;
  ui::SetModalHook([&](HWND hwnd) {
    CWnd* text = dialog.GetDlgItem(IDC_KEY_DUMP_TEXT);
    ASSERT_NE(nullptr, text);
    text->GetWindowRect(&box);
    dialog.ScreenToClient(&box);
    dialog.GetDlgItem(IDOK)->GetWindowRect(&ok);
    dialog.ScreenToClient(&ok);
    for (CWnd* child = dialog.GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
      WCHAR kind[32] = {};
      ::GetClassNameW(child->m_hWnd, kind, 32);
      if (std::u16string(kind) == u"Button") buttons.push_back(child->GetDlgCtrlID());
    }
    ASSERT_TRUE(ui::test::MoveMouse(hwnd, POINT{box.left + 20, box.top + 20}));
    ui::test::FireTimer(dialog.GetLangToolTip()->GetSafeHwnd(), CToolTipCtrl::kShowTimerId);
    // The tip wraps its long text at its width.
    tip = ui::test::ShownToolTip();
    for (char16_t& ch : tip)
      if (ch == u'\n') ch = u' ';
    ui::test::MoveMouse(hwnd, POINT{0, 0});
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  ui::SetModalHook(nullptr);
  EXPECT_EQ((std::vector<int>{IDOK, IDCANCEL}), buttons);
  // Nothing stands above the box, and it reaches down to the buttons.
  EXPECT_NEAR(box.top, box.left, 1);
  EXPECT_LT(box.bottom, ok.top);
  EXPECT_EQ(u"Paste the whole text of the key here, from its first line to its last. A key saved to a file: open the "
            u"file in a text editor and copy all of its text.",
            tip);
}

}  // namespace
