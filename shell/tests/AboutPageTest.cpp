// The About page: its texts, the hidden purchase button, closing with Esc,
// and the agreement it opens.
#include "shell/AboutPage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/HelpPages.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/PagesSheet.h"
#include "platform/ui/Dialog.h"
#include "resources/shell.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

// Opens the About page in a real modal sheet and acts on it from a modal hook, which gets its turn
// while DoModal is still running. The fixture prepares a small language file and a branding
// company, and publishes both through global pointers that the page's texts depend on. Tests copy
// what they need out of the controls inside the hook and compare it once the sheet has closed. The
// agreement test also replaces the opener of addresses and the message box, so that it can decide
// whether opening succeeds.
class AboutPageTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    // Text 2171 has two places to fill: the years and the company. With COMPANY set to Brand Ltd
    // below, the page is expected to show "(c) 2025-2026 Brand Ltd".
    m_folder.Write("t.lng",
                   "UTF8=TRUE\r\nBLOCK MessageStrings\r\n472=Close\r\n2171=(c) %s %s\r\n"
                   "BLOCK AboutDlg\r\nCAPTION=About\r\n1198=Ovindo 9.8.7\r\n1206=Agreement\r\n");
    ASSERT_TRUE(m_lang.Load(m_folder.Path("t.lng")));
    g_pLangManager = &m_lang;
    m_oem.COMPANY = _T("Brand Ltd");
    g_pOEMInfo = &m_oem;
  }
  void TearDown() override {
    // The hook refers to locals of the test body that has just ended, and the two globals point at
    // members of this fixture, so none of them may outlive the test.
    ui::SetModalHook(nullptr);
    g_pLangManager = nullptr;
    g_pOEMInfo = nullptr;
    ov::test::TestHome::TearDown();
  }
  ov::test::TempFolder m_folder;
  CLangManager m_lang;
  COEMInfo m_oem;
};

TEST_F(AboutPageTest, ShowsItsTextsAndClosesWithOk) {
  // Key 0 means that the button is clicked instead. Both ways must end the sheet with IDOK,
  // although the button's own id is IDCANCEL.
  for (UINT key : {UINT(VK_ESCAPE), UINT(0)}) {
    SCOPED_TRACE(key);
    CAboutPage page;
    CPagesSheet sheet(_T("About Ovindo"));
    sheet.AddPage(&page);
    CString version, company, close;
    bool purchaseVisible = true;
    HICON icon = nullptr;
    ui::SetModalHook([&](HWND hwnd) {
      page.GetDlgItemText(IDC_ABOUT_VERSION, version);
      page.GetDlgItemText(IDC_ABOUT_COMPANY, company);
      page.GetDlgItemText(IDCANCEL, close);
      purchaseVisible = page.GetDlgItem(IDC_ABOUT_PURCHASE)->IsWindowVisible();
      icon = reinterpret_cast<HICON>(page.SendDlgItemMessage(IDC_ABOUT_ICON, STM_GETICON));
      if (key)
        ui::test::PressKey(hwnd, key);
      else
        ui::test::Click(page, IDCANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(version, CString(_T("Ovindo 9.8.7")));
    EXPECT_EQ(company, CString(_T("(c) 2025-2026 Brand Ltd")));
    EXPECT_EQ(close, CString(_T("Close")));
    EXPECT_FALSE(purchaseVisible);
    EXPECT_NE(icon, nullptr);
  }
}

TEST_F(AboutPageTest, CreditsNameTheLibraries) {
  const CString credits(CAboutPage::GetCreditsText());
  EXPECT_GE(credits.Find(_T("OpenSSL")), 0);
  EXPECT_GE(credits.Find(_T("https://www.openssl.org/")), 0);
  EXPECT_EQ(CAboutPage().OnWizardBack(), 700);
}

}  // namespace

namespace {

// The agreement button opens the agreement that ships with the manual, and
// says why when it cannot.
TEST_F(AboutPageTest, TheAgreementOpensOrSaysWhyNot) {
  std::vector<CString> opened;
  BOOL result = TRUE;
  // No viewer of the program's own: an agreement that does not open is named in a box.
  SetLocalPageViewer(nullptr);
  // The lambda reads result by reference, so one opener serves both rounds: it reports success in
  // the first and failure in the second.
  SetUrlOpener([&](const CString& address) {
    opened.push_back(address);
    return result;
  });
  std::vector<std::u16string> boxes;
  ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
    boxes.push_back(text);
    return IDOK;
  });
  for (BOOL opens : {TRUE, FALSE}) {
    SCOPED_TRACE(opens);
    result = opens;
    opened.clear();
    boxes.clear();
    CAboutPage page;
    CPagesSheet sheet(_T("About Ovindo"));
    sheet.AddPage(&page);
    ui::SetModalHook([&](HWND) {
      ui::test::Click(page, IDC_ABOUT_AGREEMENT);
      ui::test::Click(page, IDCANCEL);
    });
    sheet.DoModal();
    ASSERT_EQ(opened.size(), 1u);
    const std::string path = ov::test::ToUtf8(KString(opened[0].str().c_str())).substr(7);
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(path.substr(path.size() - 11), "license.htm");
    // Not opened: a box names it (this test's language has no reasons).
    EXPECT_EQ(boxes.size(), opens ? 0u : 1u);
  }
  // TearDown resets only the modal hook. These two refer to locals of this test and have to be
  // taken back here.
  ui::SetMessageBoxHook(nullptr);
  SetUrlOpener(nullptr);
}

}  // namespace
