// The first page of the add-command wizard: the moment chosen by its radio
// button is the number of that moment's text.
#include "sets/ExtCommandMomentsPage.h"

#include <gtest/gtest.h>

#include "testing/ui/TestHelper.h"

namespace {

TEST(ExtCommandMomentsPageTest, TheChosenMomentIsTheNumberOfItsText) {
  for (int index = 0; index <= IDC_MOMENT_LAST - IDC_MOMENT_FIRST; ++index) {
    SCOPED_TRACE(index);
    ui::EnsureApplication();
    CExtCommandMomentsPage page;
    CPropertyPage last(IDD_EXT_COMMAND_MOMENTS);
    CPropertySheet wizard(_T("Add command"));
    wizard.AddPage(&page);
    wizard.AddPage(&last);
    wizard.SetWizardMode();
    ASSERT_TRUE(wizard.Create());
    ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_MOMENT_FIRST + index));
    ASSERT_TRUE(wizard.PressButton(PSBTN_NEXT));
    EXPECT_EQ(page.m_nIndex, index);
    EXPECT_EQ(page.m_nMoment, 2760 + index);
    EXPECT_EQ(wizard.GetActiveIndex(), 1);
    wizard.DestroyWindow();
  }
}

}  // namespace
