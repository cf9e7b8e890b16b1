// The key, mail and certificate windows drawn as a user sees them, with
// the shipped language file; each one shows its translated texts.
#include <gtest/gtest.h>

#include <functional>

#include "engine/base/ConfigurationInfo.h"
#include "gui/OEMInfo.h"
#include "gui/tests/ShellTestHome.h"
#include "sets/CertificatePropDlg.h"
#include "sets/GenerateKeyParam.h"
#include "sets/ImportKeyDumpDlg.h"
#include "sets/MailSettingsPage.h"
#include "sets/OnacSSLPage.h"
#include "sets/PrintKeyPage.h"
#include "sets/tests/PageHost.h"
#include "shell/AcceptAgreementPage.h"
#include "shell/DeInstallPage.h"
#include "testing/ui/TestHelper.h"

namespace {

// Opens setup pages and dialogs one after another and checks that each renders more than 100
// pixels wide. Pages are put into a PageHost, where a control's text can be read as well, while
// dialogs run modally and are drawn and cancelled from a hook. The picture names in the tables
// only label failures, as no file is written.
void ExpectDrawn(HWND window) { EXPECT_GT(ui::test::Render(window).width, 100); }

class SettingsPagesPicturesTest : public ov::test::ShellTestHome {
 protected:
  void TearDown() override {
    // The last hook set by a test would otherwise stay in place for the next one.
    ui::SetModalHook(nullptr);
    ov::test::ShellTestHome::TearDown();
  }
};

TEST_F(SettingsPagesPicturesTest, Pages) {
  // The mail page holds on to this by address, so it is declared before the page.
  CConfigurationInfo config;
  CMailSettingsPage mail(&config);
  CGenerateKeyParam generate;
  CPrintKeyPage print;
  COnacSSLPage tls;
  CAcceptAgreementPage agreement;
  CDeInstallPage removal;
  struct Case {
    CPropertyPage* page;
    const char* file;
    int translated;  // a control whose text comes from the language file
  } cases[] = {{&mail, "mail-page.png", IDC_MAIL_SENDER_LABEL},  {&generate, "key-wizard.png", IDC_KEY_NAME_LABEL},
               {&print, "key-print.png", IDC_PRINT_KEY_DESCRIPTION}, {&tls, "tls-page.png", IDC_SSL_GENERATE},
               {&agreement, "agreement.png", IDC_AGREEMENT_ACCEPT}, {&removal, "removal.png", IDC_DEINSTALL_SETS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new host for each page, gone at the end of the pass, so no two pages are open at once.
    PageHost host(c.page);
    ASSERT_TRUE(host.Open());
    CString text;
    c.page->GetDlgItemText(c.translated, text);
    // Only an empty text fails, so the wording in the language file may change freely.
    EXPECT_FALSE(text.IsEmpty());
    ExpectDrawn(host.Sheet().m_hWnd);
  }
}

TEST_F(SettingsPagesPicturesTest, Dialogs) {
  struct Case {
    // Each entry builds its own dialog type as a temporary that lives until DoModal returns.
    std::function<void()> open;
    const char* file;
  } cases[] = {{[] { CImportKeyDumpDlg(nullptr).DoModal(); }, "key-import.png"},
               {[] { CCertificatePropDlg(nullptr).DoModal(); }, "certificate.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ui::SetModalHook([&](HWND dialog) {
      ExpectDrawn(dialog);
      // Without this click c.open() would not return and the loop would hang.
      ui::test::Click(dialog, IDCANCEL);
    });
    c.open();
  }
}

}  // namespace
