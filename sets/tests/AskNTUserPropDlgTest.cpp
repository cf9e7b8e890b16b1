// The account question of scheduled runs: OK checks the account and the
// password's confirmation and stays open on a fault; Cancel leaves with
// nothing checked or changed.
#include "sets/AskNTUserPropDlg.h"

#include <gtest/gtest.h>

#include "sets/tests/WizardTestHome.h"

namespace {

using AskNTUserPropDlgTest = WizardTestHome;

TEST_F(AskNTUserPropDlgTest, OkChecksAndCancelLeavesUntouched) {
  struct Row {
    const char* what;
    const char16_t* account;
    const char16_t* password;
    const char16_t* confirm;
    int button;
    int message;  // the language text shown, 0 for none
    INT_PTR result;
  };
  const Row rows[] = {
      {"no account", u"", u"pw", u"pw", IDOK, 930, IDCANCEL},
      {"confirmation differs", u"backup", u"pw", u"px", IDOK, 931, IDCANCEL},
      {"cancel after typing", u"other", u"pw", u"px", IDCANCEL, 0, IDCANCEL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_messages.clear();
    CAskNTUserPropDlg dialog(nullptr, 2960);
    dialog.m_strAccount = u"before";
    ui::SetModalHook([&](HWND h) {
      ASSERT_TRUE(ui::test::TypeText(h, IDC_ASKNT_ACCOUNT, row.account));
      ASSERT_TRUE(ui::test::TypeText(h, IDC_ASKNT_PASSWORD, row.password));
      ASSERT_TRUE(ui::test::TypeText(h, IDC_ASKNT_CONFIRM, row.confirm));
      ASSERT_TRUE(ui::test::Click(h, row.button));
      // A refused OK keeps the dialog: leave it as a person gives up.
      if (::IsWindow(h) && ::IsWindowVisible(h)) {
        ASSERT_TRUE(ui::test::Click(h, IDCANCEL));
      }
    });
    EXPECT_EQ(dialog.DoModal(), row.result);
    if (row.message) {
      ASSERT_EQ(m_messages.size(), 1u);
      EXPECT_EQ(CString(m_messages[0].c_str()), CString(m_lang.GetMessage(row.message)));
    } else {
      EXPECT_TRUE(m_messages.empty());
    }
    if (row.button == IDCANCEL) {
      EXPECT_EQ(dialog.m_strAccount, CString(u"before"));
    }
  }
}

}  // namespace
