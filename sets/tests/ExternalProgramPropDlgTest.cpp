// The external-program page: the command line it builds, a program that
// must be given, and programs offered again with their last parameters.
#include "sets/ExternalProgramPropDlg.h"

#include <gtest/gtest.h>

#include "sets/tests/PageHost.h"
#include "sets/tests/WizardTestHome.h"

namespace {

using ExternalProgramPropDlgTest = WizardTestHome;

TEST_F(ExternalProgramPropDlgTest, CommandLineQuotesAProgramWithBlanks) {
  struct Row {
    const char16_t* program;
    const char16_t* parameters;
    const char16_t* line;
  };
  const Row rows[] = {
      {u"/usr/bin/rsync", u"-a %ARCHIVE% /mnt", u"/usr/bin/rsync -a %ARCHIVE% /mnt"},
      {u"/opt/My Tools/notify", u"done", u"\"/opt/My Tools/notify\" done"},
      {u"/bin/true", u"", u"/bin/true "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.program)));
    CExternalProgramPropDlg page(IDD_EXTERNAL_PROGRAM);
    page.m_strProgram = row.program;
    page.m_strParameters = row.parameters;
    EXPECT_EQ(page.BuildCommandLine(), KString(row.line));
  }
}

TEST_F(ExternalProgramPropDlgTest, ProgramIsRequiredAndRememberedWithItsParameters) {
  {
    CExternalProgramPropDlg page(IDD_EXTERNAL_PROGRAM);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    host.PressOk();
    // Refused: the page says why and stays.
    EXPECT_TRUE(::IsWindow(page.m_hWnd));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(CString(m_messages[0].c_str()), CString(m_lang.GetMessage(2913)));
    ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_EXTPROG_PROGRAM, u"/usr/bin/logger"));
    ASSERT_TRUE(ui::test::TypeText(page.m_hWnd, IDC_EXTPROG_PARAMS, u"backup finished"));
    EXPECT_TRUE(host.PressOk());
  }
  CExternalProgramPropDlg page(IDD_EXTERNAL_PROGRAM);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  auto* combo = dynamic_cast<CComboBox*>(page.GetDlgItem(IDC_EXTPROG_PROGRAM));
  ASSERT_NE(combo, nullptr);
  const int row = combo->FindStringExact(-1, u"/usr/bin/logger");
  ASSERT_GE(row, 0);
  combo->SetCurSel(row);
  page.OnProgramSelected();
  CString parameters;
  page.GetDlgItemText(IDC_EXTPROG_PARAMS, parameters);
  EXPECT_EQ(parameters, CString(u"backup finished"));
}

}  // namespace
