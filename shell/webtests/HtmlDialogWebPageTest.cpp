// The HTML main window with a page of the service shown as it stands in the
// web view: the service is a local HTTPS server of the test's own, trusted
// by its certificate for the page downloads and by its fingerprint for the
// web view. A command link the user clicks in the remote page runs only when
// the stored copy of that page has it; a link to another origin loads
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/ReserveState.h"
#include "gui/HelpPages.h"
#include "gui/OEMInfo.h"
#include "gui/WebBrowserHelpers.h"
#include "gui/tests/ShellTestHome.h"
#include "gui/webpage/tests/WebTestSite.h"
#include "platform/ui/HtmlView.h"
#include "shell/HtmlDialog.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

using namespace ov::webtest;
using ov::test::FromUtf8;
using ov::test::ToUtf8;

// The service writes the pages the window stores in UTF-16.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

class HtmlDialogWebPageTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ShellTestHome::SetUp();
    ui::EnsureApplication();
    CReserveState::confInfo = CConfigurationInfo();
    ASSERT_TRUE(MakeTrustedCertificate(m_work, m_key, m_certificate));
    CHtmlDialog::SetTrustFile(FromUtf8(m_certificate));
    ASSERT_TRUE(m_site.Start(m_certificate, m_key));
    ASSERT_TRUE(m_other.Start(m_certificate, m_key));
    SetWebPageViewFactory(&CWebPageView::CreateOwned);
    SetUrlOpener([this](const CString& address) {
      m_opened.push_back(address);
      return TRUE;
    });
  }
  void TearDown() override {
    SetUrlOpener(nullptr);
    ui::SetModalHook(nullptr);
    ui::SetMessageBoxHook(nullptr);
    SetWebPageViewFactory(nullptr);
    CWebPageView::SetTrustedCertificate("");
    CHtmlDialog::SetTrustFile(nullptr);
    CReserveState::confInfo = CConfigurationInfo();
    ShellTestHome::TearDown();
  }

  // Runs the window; message boxes are recorded and answered No.
  void Run(const std::function<void(CHtmlDialog&)>& drive) {
    CHtmlDialog dialog;
    dialog.SetPageConfig(m_config);
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_shown.push_back(text);
      return IDNO;
    });
    bool driven = false;
    ui::SetModalHook([&](HWND hwnd) {
      if (driven || CWnd::FromHandlePermanent(hwnd) != &dialog) return;
      driven = true;
      drive(dialog);
      if (::IsWindow(hwnd)) dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
  }

  static bool Shows(CHtmlDialog& dialog, const TCHAR* text) { return dialog.GetBrowser()->GetPageText().Find(text) >= 0; }

  ov::test::TempFolder m_work;
  std::string m_key, m_certificate;
  CSite m_site, m_other;
  CHtmlDialog::CPageConfig m_config;
  std::vector<std::u16string> m_shown;
  std::vector<CString> m_opened;
};

TEST_F(HtmlDialogWebPageTest, ARemotePageRunsOnlyTheCommandLinksOfItsStoredCopy) {
  const std::string base = m_site.Address("svc/");
  const std::string remote = base + "login.html";
  const std::string away = m_other.Address("away.html");
  // The page the window stores and shows itself (its copy is "login.htm"),
  // and the same page of the service as it stands, whose script ran.
  m_site.Write("login.php", Utf16("<html><head><title>Log in</title></head><body>"
                                  "<p><a href='" + remote + "'>The service's page</a></p>"
                                  "<p><a href='#REMIND'>Remind me</a></p></body></html>"));
  m_site.Write("remind.php", Utf16("<html><head><title>Remind</title></head><body><p>Remind page</p></body></html>"));
  m_site.Write("login.html",
               "<html><head><title>loading</title><style>body{margin:0}a{display:block;height:60px}</style></head>"
               "<body><a href='#REMIND'>remind</a><a href='#QUIT'>quit</a><a href='" + away + "'>away</a>"
               "<script>document.title = 'service ' + 'login';</script></body></html>");
  m_other.Write("away.html", "<html><head><title>away</title></head><body>away</body></html>");
  m_config.nClientWidth = 400;
  m_config.nClientHeight = 300;
  m_config.strLoginPage = FromUtf8(base + "login.php?");
  m_config.strMainPage = FromUtf8(base + "main.php?");
  m_config.strRemindPage = FromUtf8(base + "remind.php?");

  Run([&](CHtmlDialog& dialog) {
    ASSERT_TRUE(Shows(dialog, _T("Remind me")));
    // The engine is not started before a remote page shows.
    ASSERT_EQ(dialog.GetWebView(), nullptr);
    CWebPageView* web = nullptr;
    auto showRemote = [&] {
      dialog.GetBrowser()->Navigate2(FromUtf8(remote));
      ASSERT_TRUE(dialog.IsShowingRemotePage());
      web = dynamic_cast<CWebPageView*>(dialog.GetWebView());
      ASSERT_NE(web, nullptr);
      // Only the service's origin.
      ASSERT_EQ(web->GetAllowedAddresses().GetSize(), 3);
      const bool shown = WaitFor([&] { return web->GetLocationName() == u"service login" || web->HasPageProcessFailed(); });
      if (web->HasPageProcessFailed()) GTEST_SKIP() << "the web engine cannot start its page processes here";
      ASSERT_TRUE(shown);
    };
    auto point = [](int row) { return POINT{100, 30 + 60 * row}; };
    // One click on the link of row `row`, then waits for `done`.
    auto clickOnce = [&](int row, const std::function<bool()>& done) {
      ui::test::ClickAt(web->GetSafeHwnd(), point(row));
      return WaitFor(done);
    };
    const CString location = CString(FromUtf8(remote));

    showRemote();
    if (HasFatalFailure() || IsSkipped()) return;
    // "#QUIT" is not in the stored copy: only an anchor, no question asked.
    // A click may be lost until the page took one: this link only goes to
    // its anchor however often it is clicked.
    ASSERT_TRUE(ClickUntil(web->GetSafeHwnd(), point(1), [&] { return web->GetLocationURL() == location + u"#QUIT"; }));
    EXPECT_TRUE(m_shown.empty());
    EXPECT_TRUE(dialog.IsShowingRemotePage());

    // A link to another origin: nothing of it loads; the user's click hands
    // it to the desktop.
    ASSERT_TRUE(clickOnce(2, [&] { return !m_opened.empty(); }));
    EXPECT_EQ(m_opened, std::vector<CString>{CString(FromUtf8(away))});
    EXPECT_EQ(web->GetLocationName(), u"service login");
    EXPECT_EQ(m_other.Requests(), "");

    // "#REMIND" is: the window shows its remind page.
    ASSERT_TRUE(clickOnce(0, [&] { return Shows(dialog, _T("Remind page")); }))
        << ToUtf8(static_cast<const TCHAR*>(dialog.GetBrowser()->GetPageText()));
    EXPECT_FALSE(dialog.IsShowingRemotePage());
    EXPECT_NE(m_site.Requests().find("/svc/remind.php?u="), std::string::npos) << m_site.Requests();
    EXPECT_TRUE(m_shown.empty());
  });
}

}  // namespace
