// The key import window: its text box takes the whole window above the
// buttons, and resting the mouse on the box says what to paste there.
#include "sets/ImportKeyDumpDlg.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/tests/ShellTestHome.h"
#include "platform/ui/ToolTipCtrl.h"
#include "testing/ui/TestHelper.h"

namespace {

class ImportKeyDumpDlgTest : public ov::test::ShellTestHome {};

TEST_F(ImportKeyDumpDlgTest, TheTextBoxFillsTheWindowAndItsTipSaysWhatToPaste) {
  CImportKeyDumpDlg dialog(nullptr);
  std::u16string tip = u"(not shown)";
  CRect box, file;
  ui::SetModalHook([&](HWND hwnd) {
    CWnd* text = dialog.GetDlgItem(IDC_KEY_DUMP_TEXT);
    ASSERT_NE(nullptr, text);
    text->GetWindowRect(&box);
    dialog.ScreenToClient(&box);
    dialog.GetDlgItem(IDC_KEY_DUMP_FROM_FILE)->GetWindowRect(&file);
    dialog.ScreenToClient(&file);
    ASSERT_TRUE(ui::test::MoveMouse(hwnd, POINT{box.left + 20, box.top + 20}));
    if (CToolTipCtrl* tips = dialog.GetLangToolTip()) ui::test::FireTimer(tips->GetSafeHwnd(), CToolTipCtrl::kShowTimerId);
    // The tip wraps its long text at its width.
    tip = ui::test::ShownToolTip();
    for (char16_t& ch : tip)
      if (ch == u'\n') ch = u' ';
    ui::test::MoveMouse(hwnd, POINT{0, 0});
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  ui::SetModalHook(nullptr);
  // Nothing stands above the box: it starts at the window's margin, as the
  // button below it does at the left (dialog units rounded to pixels).
  EXPECT_NEAR(box.top, file.left, 1);
  EXPECT_EQ(u"Paste the whole text of the key here, from its first line to its last, or read it from the file it "
            u"was saved in.",
            tip);
}

}  // namespace
