// The HTML main window in the web engine: the service is a local HTTPS
// server of the test's own, trusted by its certificate for the page
// downloads and by its fingerprint for the web view. The stored pages show
// in the web view, their scripts run and their login form logs on; they
// reach no local file and no other site. A command link the user clicks
// runs only when the stored copy of exactly the page shown has it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/ReserveState.h"
#include "gui/HelpPages.h"
#include "gui/InputDialog.h"
#include "gui/OEMInfo.h"
#include "gui/WebBrowserHelpers.h"
#include "gui/tests/ShellTestHome.h"
#include "gui/webpage/tests/WebTestSite.h"
#include "shell/HtmlDialog.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

using namespace ov::webtest;
using ov::test::FromUtf8;
using ov::test::ToUtf8;

// The service writes the pages the window stores in UTF-16; its mark lets
// a browser read the same page as it stands.
std::string Utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Each link a block of its own, one below the other, 60 pixels high.
constexpr char kBlocks[] = "<style>body{margin:0}a,button{display:block;height:60px;width:300px}"
                           "input{display:block;height:20px}</style>";
POINT Row(int row) { return POINT{100, 30 + 60 * row}; }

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
    m_svc = m_site.Address("svc/");
    m_config.nClientWidth = 400;
    m_config.nClientHeight = 400;
    m_config.strLoginPage = FromUtf8(m_svc + "login.php?");
    m_config.strMainPage = FromUtf8(m_svc + "main.php?");
    m_config.strRemindPage = FromUtf8(m_svc + "remind.php?");
    m_site.Write("remind.php", Utf16("<html><head><title>Remind</title></head><body>Remind page</body></html>"));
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

  // Runs the window; message boxes are recorded and answered No, and every
  // other window that opens is noted and closed.
  void Run(const std::function<void(CHtmlDialog&, CWebPageView&)>& drive) {
    CHtmlDialog dialog;
    dialog.SetPageConfig(m_config);
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_shown.push_back(text);
      return IDNO;
    });
    bool driven = false;
    std::function<void(HWND)> hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      CWnd* window = CWnd::FromHandlePermanent(hwnd);
      if (window != &dialog) {
        m_windows.push_back(window && dynamic_cast<CInputDialog*>(window) ? "input" : "other");
        ::EndDialog(hwnd, IDCANCEL);
        return;
      }
      if (driven) return;
      driven = true;
      auto* web = dynamic_cast<CWebPageView*>(dialog.GetWebView());
      ASSERT_NE(web, nullptr) << "the stored pages show in the web engine";
      EXPECT_EQ(dialog.GetBrowser(), nullptr);
      // Only the service's origin.
      EXPECT_EQ(web->GetAllowedAddresses().GetSize(), 3);
      drive(dialog, *web);
      if (::IsWindow(hwnd)) dialog.EndDialog(IDCANCEL);
    };
    ui::SetModalHook(hook);
    dialog.DoModal();
  }

  // Waits for the page at `address` (or with that title); skips where the
  // engine cannot start its page processes.
  static bool WaitForPage(CWebPageView& web, const std::function<bool()>& shown) {
    const bool done = WaitFor([&] { return shown() || web.HasPageProcessFailed(); });
    return done && !web.HasPageProcessFailed();
  }
  static bool Located(CWebPageView& web, const std::string& address) {
    return web.GetLocationURL() == CString(Wide(address).c_str());
  }
  size_t Count(const std::string& requests, const std::string& what) const {
    size_t count = 0;
    for (size_t at = requests.find(what); at != std::string::npos; at = requests.find(what, at + 1)) ++count;
    return count;
  }

  ov::test::TempFolder m_work;
  std::string m_key, m_certificate, m_svc;
  CSite m_site, m_other;
  CHtmlDialog::CPageConfig m_config;
  std::vector<std::u16string> m_shown;
  std::vector<std::string> m_windows;
  std::vector<CString> m_opened;
};

TEST_F(HtmlDialogWebPageTest, TheStoredLoginPageRunsItsScriptAndItsFormLogsOn) {
  // The page's script computes its title from a figure the window filled
  // in; its form carries the account, filled in as the user would.
  m_site.Write("login.php",
               Utf16(std::string("<html><head><title>loading</title>") + kBlocks + "</head><body>"
                     "<form action='#LOGIN' method='post'><input type='hidden' name='server' value='TestService'>"
                     "<input name='username' value='anna'><input type='password' name='password' value='s3cret'>"
                     "<input name='tp' value='30'><button type='submit'>Log in</button></form>"
                     "<script>document.title = 'login ' + ($(TIMER_PERIOD) * 2);</script></body></html>"));
  Run([&](CHtmlDialog& dialog, CWebPageView& web) {
    const bool shown = WaitForPage(web, [&] { return web.GetLocationName() == u"login 120"; });
    if (web.HasPageProcessFailed()) GTEST_SKIP() << "the web engine cannot start its page processes here";
    ASSERT_TRUE(shown) << ToUtf8(web.GetLocationName().GetString());
    EXPECT_TRUE(Located(web, "ovpage://stored/login.htm")) << ToUtf8(web.GetLocationURL().GetString());
    // The window's caption follows the page's title.
    CString caption;
    dialog.GetWindowText(caption);
    EXPECT_EQ(caption.Right(9), CString(u"login 120"));

    // The button below the three fields sends the form: the account comes
    // from it, no window of ours asks for it.
    ASSERT_TRUE(ClickUntil(web.GetSafeHwnd(), POINT{100, 100}, [&] { return !m_shown.empty(); }));
    EXPECT_EQ(CReserveState::confInfo.m_strUserName, KString(_T("anna")));
    EXPECT_EQ(CReserveState::confInfo.m_strPassword, KString(_T("s3cret")));
    EXPECT_EQ(dialog.GetReminderPeriod(), 30);
    EXPECT_TRUE(m_windows.empty());
    // The account is complete but no storage of the service is set up here.
    EXPECT_EQ(m_shown.size(), 1u);
    EXPECT_FALSE(dialog.IsLoggedIn());
  });
}

TEST_F(HtmlDialogWebPageTest, AStoredPageReachesNoLocalFileAndNoOtherSite) {
  const std::string secret = m_work.Write("secret.txt", "top secret");
  m_other.Write("data.txt", "other");
  m_site.Write("data.txt", "service");
  m_site.Write("login.php",
               Utf16("<html><head><title>loading</title></head><body><img src='" + m_other.Address("pixel.png") + "'>"
                     "<script>var results = [];"
                     "function end(t) { results.push(t); if (results.length == 3) document.title = results.sort().join(' '); }"
                     "fetch('file://" + secret + "').then(r => r.text()).then(t => end('file-read'), e => end('file-refused'));"
                     "fetch('" + m_other.Address("data.txt") + "').then(r => end('other-read'), e => end('other-refused'));"
                     "fetch('" + m_svc + "data.txt').then(r => end('service-read'), e => end('service-asked'));"
                     "</script></body></html>"));
  Run([&](CHtmlDialog&, CWebPageView& web) {
    const bool shown = WaitForPage(web, [&] { return web.GetLocationName().Find(u"file-") >= 0; });
    if (web.HasPageProcessFailed()) GTEST_SKIP() << "the web engine cannot start its page processes here";
    ASSERT_TRUE(shown) << ToUtf8(web.GetLocationName().GetString());
    // The service's answer is its own (the page's origin is none of its),
    // but the request went to it; nothing went to another site, and no
    // local file was read.
    EXPECT_EQ(web.GetLocationName(), u"file-refused other-refused service-asked");
    EXPECT_TRUE(WaitFor([&] { return m_site.Requests().find("/svc/data.txt") != std::string::npos; }))
        << m_site.Requests();
    EXPECT_EQ(m_other.Requests(), "");
  });
}

TEST_F(HtmlDialogWebPageTest, ACommandLinkRunsOnlyFromThePageItsStoredCopyStandsFor) {
  const std::string page = m_svc + "main.php";
  const std::string other = m_svc + "other/main.php";
  const std::string away = m_other.Address("away.html");
  // One page, stored by the window and shown as it stands at two
  // addresses of the service (the server serves it by its name).
  m_site.Write("main.php", Utf16(std::string("<html><head><title>main</title>") + kBlocks + "</head><body>"
                                 "<a href='" + other + "'>other</a><a href='#REMIND'>remind</a>"
                                 "<a href='" + page + "'>page</a><a href='" + away + "'>away</a></body></html>"));
  m_site.Write("login.php", Utf16("<html><head><title>login</title></head><body>login</body></html>"));
  m_other.Write("away.html", "<html><head><title>away</title></head><body>away</body></html>");
  Run([&](CHtmlDialog& dialog, CWebPageView& web) {
    auto remindRequests = [&] { return Count(m_site.Requests(), "/svc/remind.php"); };
    ASSERT_TRUE(dialog.ShowPage(m_config.strMainPage));
    const bool shown = WaitForPage(web, [&] { return Located(web, "ovpage://stored/main.htm") && web.GetLocationName() == u"main"; });
    if (web.HasPageProcessFailed()) GTEST_SKIP() << "the web engine cannot start its page processes here";
    ASSERT_TRUE(shown);

    // The stored page's own command link runs.
    ASSERT_TRUE(ClickUntil(web.GetSafeHwnd(), Row(1), [&] { return remindRequests() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return Located(web, "ovpage://stored/remind.htm"); }));

    // The service's page at another address: its "#REMIND" is only an
    // anchor there, however it is named.
    ASSERT_TRUE(dialog.ShowPage(m_config.strMainPage));
    ASSERT_TRUE(WaitFor([&] { return Located(web, "ovpage://stored/main.htm") && web.GetLocationName() == u"main"; }));
    ASSERT_TRUE(ClickUntil(web.GetSafeHwnd(), Row(0), [&] { return Located(web, other); }));
    ASSERT_TRUE(WaitFor([&] { return web.GetLocationName() == u"main"; }));
    ASSERT_TRUE(ClickUntil(web.GetSafeHwnd(), Row(1), [&] { return Located(web, other + "#REMIND"); }));
    EXPECT_EQ(remindRequests(), 1u);
    EXPECT_TRUE(m_shown.empty());
    // A link to another site loads nothing of it; the user's click hands it
    // to the desktop.
    ui::test::ClickAt(web.GetSafeHwnd(), Row(3));
    ASSERT_TRUE(WaitFor([&] { return !m_opened.empty(); }));
    EXPECT_EQ(m_opened, std::vector<CString>{CString(FromUtf8(away))});
    EXPECT_EQ(m_other.Requests(), "");

    // At exactly the address the copy came from, the command runs.
    ASSERT_TRUE(ClickUntil(web.GetSafeHwnd(), Row(2), [&] { return Located(web, page); }));
    ASSERT_TRUE(WaitFor([&] { return web.GetLocationName() == u"main"; }));
    ASSERT_TRUE(ClickUntil(web.GetSafeHwnd(), Row(1), [&] { return remindRequests() == 2; }));
    EXPECT_TRUE(WaitFor([&] { return Located(web, "ovpage://stored/remind.htm"); }));
    EXPECT_TRUE(m_shown.empty());
  });
}

}  // namespace
