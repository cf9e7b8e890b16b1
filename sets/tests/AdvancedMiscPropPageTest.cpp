// A set's further options: the zip-copy option only for sets that keep a zip
// copy; the disc option, patch mode with its threshold and the open-files
// option never (the engine has nothing they would change), and what the set
// held of them comes back unchanged on OK with the options that are shown.
#include "sets/AdvancedMiscPropPage.h"

#include <gtest/gtest.h>

#include "engine/core/ReserveSet.h"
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
    for (int id : {IDC_ADVM_CD_OPTION, IDC_ADVM_PATCH_MODE, IDC_ADVM_THRESHOLD, IDC_ADVM_THRESHOLD_LABEL,
                   IDC_ADVM_THRESHOLD_UNIT, IDC_ADVM_OPTION_14108}) {
      SCOPED_TRACE(id);
      EXPECT_FALSE(Shown(&page, id));
    }
    EXPECT_TRUE(Shown(&page, IDC_BSW_OPTION_14107));
    ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_BSW_OPTION_14107));
    EXPECT_TRUE(host.PressOk());
    EXPECT_EQ(set.m_nPatchThresholdKB, 64);
    EXPECT_EQ(set.m_nMiscOptionA, 1);
    EXPECT_EQ(set.m_nMiscOptionB, 1);
    EXPECT_EQ(set.m_nPatchMode, row.patch);
  }
}

}  // namespace
