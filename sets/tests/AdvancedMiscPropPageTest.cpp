// A set's further options: the zip-copy option only for sets that keep a zip
// copy in a folder; patch mode and its threshold for every set, whatever its
// storage and the branding, the threshold enabled when the set was in patch
// mode as the page opened; the open-files option for every set too, its
// tip saying what it does on this system; the disc option not (no set here
// writes to a disc recorder). What the set held of the hidden ones comes
// back unchanged on OK with the options that are shown.
#include "sets/AdvancedMiscPropPage.h"

#include <gtest/gtest.h>

#include "engine/core/ReserveSet.h"
#include "gui/OEMInfo.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/ToolTipCtrl.h"
#include "sets/tests/PageHost.h"

namespace {

bool Shown(CWnd* page, int id) { return (page->GetDlgItem(id)->GetStyle() & WS_VISIBLE) != 0; }
bool Enabled(CWnd* page, int id) { return (page->GetDlgItem(id)->GetStyle() & WS_DISABLED) == 0; }

class AdvancedMiscPropPageTest : public ov::test::ShellTestHome {};

TEST_F(AdvancedMiscPropPageTest, OptionsShownForTheSetAndKeptOnOk) {
  struct Row {
    const char* what;
    int storage;
    int patch;
    int hidePatchMode;  // the branding's IS_HIDE_PATCH_MODE
    bool zipShown;
  } rows[] = {
      {"folder, whole files", CReserveSet::STORAGE_FOLDER, 0, 0, false},
      {"folder, patch mode", CReserveSet::STORAGE_FOLDER, 1, 0, false},
      {"FTP, patch mode", CReserveSet::STORAGE_FTP, 1, 0, false},
      {"folder, the branding hides patch mode", CReserveSet::STORAGE_FOLDER, 1, 1, false},
      {"zip copy in a folder, patch mode", CReserveSet::STORAGE_ZIP_COPY_FOLDER, 1, 0, true},
      {"zip copy on FTP, whole files", CReserveSet::STORAGE_ZIP_COPY_FTP, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    COEMInfo oem;
    oem.IS_HIDE_PATCH_MODE = row.hidePatchMode;
    g_pOEMInfo = &oem;
    CReserveSet set;
    set.m_nStorageType = row.storage;
    set.m_nPatchMode = row.patch;
    set.m_nPatchThresholdKB = 64;
    set.m_nMiscOptionB = row.patch;
    CAdvancedMiscPropPage page(&set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    EXPECT_EQ(Shown(&page, IDC_ADVM_ZIP_COPY), row.zipShown);
    for (int id : {IDC_ADVM_PATCH_MODE, IDC_ADVM_THRESHOLD, IDC_ADVM_THRESHOLD_LABEL, IDC_ADVM_THRESHOLD_UNIT,
                   IDC_ADVM_OPTION_14108}) {
      SCOPED_TRACE(id);
      EXPECT_TRUE(Shown(&page, id));
    }
    // Decided as the page opens: checking patch mode enables nothing yet.
    EXPECT_EQ(Enabled(&page, IDC_ADVM_THRESHOLD), row.patch == 1);
    EXPECT_FALSE(Shown(&page, IDC_ADVM_CD_OPTION));
    EXPECT_EQ(page.IsDlgButtonChecked(IDC_ADVM_OPTION_14108) == BST_CHECKED, row.patch == 1);
    EXPECT_TRUE(Shown(&page, IDC_BSW_OPTION_14107));
    ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_BSW_OPTION_14107));
    ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_ADVM_OPTION_14108));
    if (row.patch == 1) ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_ADVM_THRESHOLD, u"2048"));
    if (row.patch == 0) {
      ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_ADVM_PATCH_MODE));
      EXPECT_FALSE(Enabled(&page, IDC_ADVM_THRESHOLD));
    }
    EXPECT_TRUE(host.PressOk());
    EXPECT_EQ(set.m_nPatchThresholdKB, row.patch == 1 ? 2048 : 64);
    EXPECT_EQ(set.m_nMiscOptionA, 1);
    EXPECT_EQ(set.m_nMiscOptionB, row.patch == 1 ? 0 : 1) << "the open-files option as clicked";
    EXPECT_EQ(set.m_nPatchMode, 1);
    g_pOEMInfo = nullptr;
  }
}

// The open-files option keeps its caption; resting the mouse on it says
// that it changes nothing on this system.
TEST_F(AdvancedMiscPropPageTest, TheOpenFilesOptionSaysWhatItDoesHere) {
  CReserveSet set;
  set.m_nStorageType = CReserveSet::STORAGE_FOLDER;
  CAdvancedMiscPropPage page(&set);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  host.Sheet().ShowWindow(SW_SHOW);
  CString caption;
  page.GetDlgItemText(IDC_ADVM_OPTION_14108, caption);
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(caption)), u"Save files that are &open");
  CRect place;
  page.GetDlgItem(IDC_ADVM_OPTION_14108)->GetWindowRect(&place);
  page.ScreenToClient(&place);
  ASSERT_TRUE(ui::test::MoveMouse(page.m_hWnd, POINT{place.left + 5, place.top + 5}));
  CToolTipCtrl* tips = page.GetLangToolTip();
  ASSERT_TRUE(tips && tips->GetSafeHwnd());
  ui::test::FireTimer(tips->GetSafeHwnd(), CToolTipCtrl::kShowTimerId);
  std::u16string tip = ui::test::ShownToolTip();
  for (char16_t& ch : tip)
    if (ch == u'\n') ch = u' ';
  EXPECT_EQ(tip,
            u"A file that another program holds open is read like any other file on this system, so this option "
            u"changes nothing here.");
  ASSERT_TRUE(ui::test::MoveMouse(page.m_hWnd, POINT{0, 0}));
}

}  // namespace
