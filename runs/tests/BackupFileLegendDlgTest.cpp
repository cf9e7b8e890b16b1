// The legend of the tree of sources: each of the four check pictures beside
// the line that explains it.
#include "runs/BackupFileLegendDlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gui/LangManager.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

// Creates the legend without a modal loop, on texts from a temporary language file, and reads the
// text and icon of states 0 to 3. Both are found by adding the state to a first control id, so
// each id range must stay consecutive and in state order.
TEST(BackupFileLegendDlgTest, EveryStateHasItsPictureAndText) {
  ui::EnsureApplication();
  ov::test::TempFolder folder;
  folder.Write("t.lng",
               "UTF8=TRUE\r\nBLOCK MessageStrings\r\n472=Close\r\nBLOCK BackupFileLegendDlg\r\nCAPTION=Legend\r\n"
               "1756=state 0\r\n1757=state 1\r\n1758=state 2\r\n1759=state 3\r\n");
  CLangManager lang;
  ASSERT_TRUE(lang.Load(folder.Path("t.lng")));
  g_pLangManager = &lang;
  CBackupFileLegendDlg dialog(nullptr);
  ASSERT_TRUE(dialog.Create(CBackupFileLegendDlg::IDD, nullptr));
  HICON previous = nullptr;
  for (int state = 0; state < 4; ++state) {
    SCOPED_TRACE(state);
    CString text;
    dialog.GetDlgItemText(IDC_LEGEND_TEXT_FIRST + state, text);
    EXPECT_EQ(text, CString(u"state ") + CString(std::u16string(1, char16_t(u'0' + state)).c_str()));
    const auto icon = reinterpret_cast<HICON>(dialog.GetDlgItem(IDC_LEGEND_ICON_FIRST + state)->SendMessage(STM_GETICON, 0, 0));
    EXPECT_NE(icon, nullptr);
    // Each picture is compared with the one just before it, the first with null.
    EXPECT_NE(icon, previous) << "a picture of its own";
    previous = icon;
  }
  dialog.DestroyWindow();
  // The manager is a local, so the global must not outlive it.
  g_pLangManager = nullptr;
}

}  // namespace
