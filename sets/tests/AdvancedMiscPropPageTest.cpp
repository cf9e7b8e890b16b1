// A set's further options: the zip-copy option only for sets that keep a zip
// copy, the disc option never (no disc storage here), the threshold only in
// patch mode; every option and the threshold come back on OK.
#include "sets/AdvancedMiscPropPage.h"

#include <gtest/gtest.h>

#include "engine/ReserveSet.h"
#include "sets/tests/PageHost.h"

namespace {

bool Shown(CWnd* page, int id) { return (page->GetDlgItem(id)->GetStyle() & WS_VISIBLE) != 0; }

TEST(AdvancedMiscPropPageTest, OptionsShownForTheSetAndKeptOnOk) {
  struct Row {
    const char* what;
    int storage;
    int patch;
    bool zipShown;
  } rows[] = {
      {"folder, whole files", CReserveSet::STORAGE_FOLDER, 0, false},
      {"folder, patch mode", CReserveSet::STORAGE_FOLDER, 1, false},
      {"zip copy, patch mode", CReserveSet::STORAGE_ZIP_COPY_FOLDER, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CReserveSet set;
    set.m_nStorageType = row.storage;
    set.m_nPatchMode = row.patch;
    set.m_nPatchThresholdKB = 64;
    set.m_nMiscOptionB = 1;
    CAdvancedMiscPropPage page(&set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    EXPECT_EQ(Shown(&page, IDC_ADVM_ZIP_COPY), row.zipShown);
    EXPECT_FALSE(Shown(&page, IDC_ADVM_CD_OPTION));
    EXPECT_EQ(page.GetDlgItem(IDC_ADVM_THRESHOLD)->IsWindowEnabled() != FALSE, row.patch == 1);
    if (row.patch) {
      ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_ADVM_THRESHOLD, u"512"));
    }
    ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_BSW_OPTION_14107));
    EXPECT_TRUE(host.PressOk());
    EXPECT_EQ(set.m_nPatchThresholdKB, row.patch ? 512 : 64);
    EXPECT_EQ(set.m_nMiscOptionA, 1);
    EXPECT_EQ(set.m_nMiscOptionB, 1);
    EXPECT_EQ(set.m_nPatchMode, row.patch);
  }
}

}  // namespace
