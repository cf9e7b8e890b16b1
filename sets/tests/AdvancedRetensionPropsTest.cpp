// How long a set keeps older versions: the page shows the way the set
// keeps them, enables the field of the chosen way, and on OK clears the
// other one so that the set never holds both limits.
#include "sets/AdvancedRetensionProps.h"

#include <gtest/gtest.h>

#include "engine/core/ReserveSet.h"
#include "sets/tests/PageHost.h"

namespace {

TEST(AdvancedRetensionPropsTest, TheChosenWayIsKeptAndTheOtherCleared) {
  struct Row {
    const char* what;
    int versions, days;  // the set before
    int click;           // radio button clicked, or 0
    const char16_t* versionsTyped;
    const char16_t* daysTyped;
    int versionsAfter, daysAfter;
  } rows[] = {
      {"versions stay versions", 5, 30, 0, nullptr, nullptr, 5, 0},
      {"no version limit shows days", 0, 30, 0, nullptr, nullptr, 0, 30},
      {"typed versions", 0, 30, IDC_ADVR_BY_VERSIONS, u"7", nullptr, 7, 0},
      {"switch to days", 3, 0, IDC_ADVR_BY_DAYS, nullptr, u"14", 0, 14},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CReserveSet set;
    set.m_nVersionsToKeep = row.versions;
    set.m_nDaysToKeep = row.days;
    CAdvancedRetensionProps page(&set);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    const bool byVersions = row.versions >= 1;
    EXPECT_EQ(page.GetDlgItem(IDC_ADVR_VERSIONS)->IsWindowEnabled() != FALSE, byVersions);
    EXPECT_EQ(page.GetDlgItem(IDC_ADVR_DAYS)->IsWindowEnabled() != FALSE, !byVersions);
    if (row.click) {
      ASSERT_TRUE(ui::test::Click(page.m_hWnd, row.click));
      const bool versionsChosen = row.click == IDC_ADVR_BY_VERSIONS;
      EXPECT_EQ(page.GetDlgItem(IDC_ADVR_VERSIONS)->IsWindowEnabled() != FALSE, versionsChosen);
      EXPECT_EQ(page.GetDlgItem(IDC_ADVR_DAYS)->IsWindowEnabled() != FALSE, !versionsChosen);
    }
    if (row.versionsTyped) {
      ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_ADVR_VERSIONS, row.versionsTyped));
    }
    if (row.daysTyped) {
      ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_ADVR_DAYS, row.daysTyped));
    }
    EXPECT_TRUE(host.PressOk());
    EXPECT_EQ(set.m_nVersionsToKeep, row.versionsAfter);
    EXPECT_EQ(set.m_nDaysToKeep, row.daysAfter);
  }
}

// The minimum of backups kept and the keeping of deleted files' versions
// are offered and reach the set.
TEST(AdvancedRetensionPropsTest, TheMinimumAndTheDeletedFilesFlagAreOffered) {
  CReserveSet set;
  set.m_nDaysToKeep = 30;
  set.m_nRetentionFlag = 1;
  CAdvancedRetensionProps page(&set);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  EXPECT_TRUE(page.GetDlgItem(IDC_ADVR_FLAG)->GetStyle() & WS_VISIBLE);
  EXPECT_TRUE(page.IsDlgButtonChecked(IDC_ADVR_FLAG));
  EXPECT_TRUE(page.GetDlgItem(IDC_ADVR_NUMBER)->GetStyle() & WS_VISIBLE);
  ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_ADVR_NUMBER, u"4"));
  ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_ADVR_FLAG));
  EXPECT_TRUE(host.PressOk());
  EXPECT_EQ(4, set.m_nRetentionNumber);
  EXPECT_EQ(30, set.m_nDaysToKeep);
  EXPECT_EQ(0, set.m_nRetentionFlag);
}

}  // namespace
