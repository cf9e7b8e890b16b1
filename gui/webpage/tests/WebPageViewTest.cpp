// The web view against a local HTTPS server of the test's own, trusted by
// its certificate's fingerprint: a page of the allowed origin loads and its
// script runs, every other address is refused before anything is fetched,
// a page cannot lead the view elsewhere, and its "#" links carry out no
// command by themselves: only the user's clicks on them reach the owner's
// check. CreateBrowserControl makes a web view only for a branding
// address, and only when a program enabled them.
#include "gui/webpage/WebPageView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QOpenGLContext>

#include <string>
#include <vector>

#include "gui/OEMInfo.h"
#include "gui/webpage/tests/WebTestSite.h"
#include "gui/WebBrowserHelpers.h"
#include "platform/ui/HtmlView.h"
#include "platform/ui/WinApi.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

#ifdef OV_ADDRESS_SANITIZER
// The web engine runs its browser side in this process, and its own code
// frees some objects by another type's size than it made them with.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

namespace {

using namespace ov::webtest;

// Keeps every command and notification a child sends.
class CRecordingParent : public CWnd {
 public:
  std::vector<UINT> messages;
  BOOL Make() {
    if (!CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 640, 480), nullptr, 0)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
  }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_COMMAND || msg == WM_NOTIFY) messages.push_back(msg);
    return CWnd::WindowProc(msg, wParam, lParam);
  }
};

class WebPageViewTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(MakeTrustedCertificate(m_work, m_key, m_certificate));
    ASSERT_TRUE(m_site.Start(m_certificate, m_key));
    ASSERT_TRUE(m_parent.Make());
    g_pOEMInfo = &m_oem;
  }
  void TearDown() override {
    SetWebPageViewFactory(nullptr);
    g_pOEMInfo = nullptr;
    if (m_parent.GetSafeHwnd()) m_parent.DestroyWindow();
    CWebPageView::SetTrustedCertificate("");
  }

  KStringArray Allowed() const {
    KStringArray allowed;
    allowed.Add(Wide(m_site.Address("script.html?")).c_str());
    return allowed;
  }

  // Waits for the page's title; skips the test where the engine cannot run
  // its page processes at all.
  void WaitForTitle(CWebPageView& view, const CString& title) {
    const bool shown = WaitFor([&] { return view.GetLocationName() == title || view.HasPageProcessFailed(); });
    if (view.HasPageProcessFailed()) GTEST_SKIP() << "the web engine cannot start its page processes here";
    ASSERT_TRUE(shown) << "title " << ov::test::ToUtf8(view.GetLocationName().GetString()) << " at "
                      << ov::test::ToUtf8(view.GetLocationURL().GetString());
  }

  ov::test::TempFolder m_work;
  std::string m_key, m_certificate;
  CSite m_site;
  CRecordingParent m_parent;
  COEMInfo m_oem;
};

const char kScriptPage[] =
    "<html><head><title>loading</title></head><body><p>Remote page</p>"
    "<script>document.title = 'script ' + 'ran';</script></body></html>";
const char kDonePage[] = "<html><head><title>done</title></head><body>done</body></html>";

TEST_F(WebPageViewTest, PageOfAnAllowedOriginLoadsAndItsScriptRuns) {
  m_site.Write("script.html", kScriptPage);
  CWebPageView view(Allowed());
  ASSERT_TRUE(view.Create(WS_VISIBLE, CRect(0, 0, 400, 300), &m_parent, 1));
  // The drawing context the engine's contexts share is made with the first
  // view, not at the program's start (nothing asked for it before the
  // application here), and is there before the engine loads.
  EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
  // Another page of the same origin than the one the branding names.
  const std::u16string address = Wide(m_site.Address("script.html?user=a%20b"));
  ASSERT_TRUE(view.Navigate2(address.c_str()));
  WaitForTitle(view, u"script ran");
  EXPECT_EQ(view.GetLocationURL(), CString(address.c_str()));
  EXPECT_NE(m_site.Requests().find("/script.html?user=a%20b"), std::string::npos);
  view.DestroyWindow();
}

TEST_F(WebPageViewTest, AddressesOutsideTheAllowedOriginsAreRefusedUnfetched) {
  CSite other;
  ASSERT_TRUE(other.Start(m_certificate, m_key));
  m_site.Write("done.html", kDonePage);
  m_site.Write("refused.html", kScriptPage);
  other.Write("refused.html", kScriptPage);
  const std::string port = std::to_string(m_site.Port());
  const std::vector<std::string> refused = {
      "http://127.0.0.1:" + port + "/refused.html",          // not secure
      other.Address("refused.html"),                          // another port
      "https://localhost:" + port + "/refused.html",          // another host name for the same server
      "https://127.0.0.1:" + port + "@127.0.0.1:" + std::to_string(other.Port()) + "/refused.html",
      "https://127.0.0.1:" + port + "\t/refused.html",
      "file:///etc/hostname",
      "javascript:document.title='refused'",
      "data:text/html,<title>refused</title>",
      "",
  };
  CWebPageView view(Allowed());
  ASSERT_TRUE(view.Create(WS_VISIBLE, CRect(0, 0, 400, 300), &m_parent, 1));
  for (const std::string& address : refused) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(view.Navigate2(Wide(address).c_str()));
  }
  // The allowed page after them: once it shows, anything a refused address
  // had started would have reached the servers.
  ASSERT_TRUE(view.Navigate2(Wide(m_site.Address("done.html")).c_str()));
  WaitForTitle(view, u"done");
  EXPECT_EQ(m_site.Requests().find("refused"), std::string::npos) << m_site.Requests();
  EXPECT_EQ(other.Requests(), "");
  view.DestroyWindow();
}

// Notes the navigations it refused.
class CNotingView : public CWebPageView {
 public:
  using CWebPageView::CWebPageView;
  std::vector<CString> refused;
  int completed = 0;
  void OnNavigationRefused(LPCTSTR url) override { refused.push_back(url); }
  void OnNavigateComplete2(LPCTSTR) override { ++completed; }
  bool Refused(const std::string& prefix) const {
    for (const CString& url : refused)
      if (CString(Wide(prefix).c_str()) == url.Left(static_cast<int>(prefix.size()))) return true;
    return false;
  }
};

TEST_F(WebPageViewTest, APageCannotLeadTheViewToAnotherOrigin) {
  CSite other;
  ASSERT_TRUE(other.Start(m_certificate, m_key));
  other.Write("away.html", kScriptPage);
  const std::string away = other.Address("away.html");
  const std::string plain = "http://127.0.0.1:" + std::to_string(m_site.Port()) + "/away.html";
  m_site.Write("redirect.html.redirect", away);
  struct Row {
    const char* name;
    std::string body;  // of the allowed page that tries
    std::string target;
  } rows[] = {
      {"a followed link", "<a id=a href='" + away + "'>away</a><script>document.getElementById('a').click()</script>",
       away},
      {"a form", "<form id=f method=post action='" + away + "'><input name=x value=1></form>"
                 "<script>document.getElementById('f').submit()</script>", away},
      {"a script", "<script>location.href = '" + away + "'</script>", away},
      {"a refresh", "<meta http-equiv=refresh content='0; url=" + away + "'>", away},
      {"a frame", "<iframe src='" + away + "'></iframe>", away},
      {"a plain address", "<script>location.href = '" + plain + "'</script>", plain},
      {"a redirect", "<script>location.href = 'redirect.html'</script>", away},
  };
  CNotingView view(Allowed());
  std::vector<CString> opened;
  view.SetOpenHandler([&](const CString& target) { opened.push_back(target); });
  ASSERT_TRUE(view.Create(WS_VISIBLE, CRect(0, 0, 400, 300), &m_parent, 1));
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string page = "try" + std::to_string(index++) + ".html";
    m_site.Write(page, "<html><head><title>trying</title></head><body>" + row.body + "</body></html>");
    view.refused.clear();
    ASSERT_TRUE(view.Navigate2(Wide(m_site.Address(page)).c_str()));
    // Refused, or (a fault) shown.
    const bool decided = WaitFor([&] {
      return view.Refused(row.target) || view.GetLocationName() == u"script ran" || view.HasPageProcessFailed();
    });
    if (view.HasPageProcessFailed()) GTEST_SKIP() << "the web engine cannot start its page processes here";
    ASSERT_TRUE(decided);
    EXPECT_TRUE(view.Refused(row.target));
    EXPECT_NE(view.GetLocationName(), u"script ran");
  }
  EXPECT_EQ(other.Requests(), "");
  // Nothing the page did by itself reaches the desktop's browser.
  EXPECT_TRUE(opened.empty());
  view.DestroyWindow();
}

TEST_F(WebPageViewTest, ALinkTheUserFollowsOutOfTheOriginsGoesToTheDesktop) {
  CSite other;
  ASSERT_TRUE(other.Start(m_certificate, m_key));
  other.Write("away.html", kScriptPage);
  const std::string away = other.Address("away.html");
  m_site.Write("link.html", "<html><head><title>ready</title><style>body{margin:0}</style></head><body>"
                            "<a href='" + away + "' style='display:block;width:100%;height:300px'>away</a>"
                            "</body></html>");
  CNotingView view(Allowed());
  std::vector<CString> opened;
  view.SetOpenHandler([&](const CString& target) { opened.push_back(target); });
  ASSERT_TRUE(view.Create(WS_VISIBLE, CRect(0, 0, 400, 300), &m_parent, 1));
  ASSERT_TRUE(view.Navigate2(Wide(m_site.Address("link.html")).c_str()));
  WaitForTitle(view, u"ready");
  // The engine lays the page out after its title: wait for the page to
  // be done before clicking into it.
  ASSERT_TRUE(WaitFor([&] { return view.completed > 0; }));
  // A click the engine took before the page could take it is lost: click
  // again until the link is followed.
  for (int attempt = 0; attempt < 60 && !view.Refused(away); ++attempt) {
    ui::test::ClickAt(view.GetSafeHwnd(), POINT{100, 100});
    WaitFor([&] { return view.Refused(away); }, std::chrono::seconds(1));
  }
  ASSERT_TRUE(view.Refused(away));
  ASSERT_FALSE(opened.empty());
  for (const CString& target : opened) EXPECT_EQ(target, CString(Wide(away).c_str()));
  EXPECT_EQ(view.GetLocationName(), u"ready");
  EXPECT_EQ(other.Requests(), "");
  view.DestroyWindow();
}

TEST_F(WebPageViewTest, AServerCertificateNeitherTrustedNorNamedIsRefused) {
  m_site.Write("script.html", kScriptPage);
  CWebPageView::SetTrustedCertificate(std::string(64, '0'));
  CNotingView view(Allowed());
  ASSERT_TRUE(view.Create(WS_VISIBLE, CRect(0, 0, 400, 300), &m_parent, 1));
  ASSERT_TRUE(view.Navigate2(Wide(m_site.Address("script.html")).c_str()));
  ASSERT_TRUE(WaitFor([&] { return view.completed > 0 || view.HasPageProcessFailed(); }));
  if (view.HasPageProcessFailed()) GTEST_SKIP() << "the web engine cannot start its page processes here";
  EXPECT_NE(view.GetLocationName(), u"script ran");
  EXPECT_EQ(m_site.Requests(), "");
  view.DestroyWindow();
}

TEST_F(WebPageViewTest, CommandLinksOfARemotePageDoNothing) {
  m_site.Write("done.html", kDonePage);
  // The program's command links, followed by the page; then the page goes
  // on to a page of its own origin.
  m_site.Write("commands.html",
               "<html><head><title>commands</title></head><body>"
               "<a id=c1 href='#COMMAND_32860'>c</a><a id=c2 href='#NOTIFY_5'>n</a>"
               "<a id=c3 href='#MANUAL_index'>m</a><a id=c4 href='commands.html?tp=1#INCBACKUP'>b</a>"
               "<a id=c5 href='#QUIT'>q</a><a id=c6 href='#TEMPLATE_7'>t</a>"
               "<script>"
               "for (const id of ['c1', 'c2', 'c3', 'c5', 'c6']) document.getElementById(id).click();"
               "if (location.search == '') document.getElementById('c4').click();"
               "else setTimeout(function() { location.href = 'done.html'; }, 0);"
               "</script></body></html>");
  CWebPageView view(Allowed());
  std::vector<CString> opened;
  view.SetOpenHandler([&](const CString& target) { opened.push_back(target); });
  ASSERT_TRUE(view.Create(WS_VISIBLE, CRect(0, 0, 400, 300), &m_parent, 1));
  ASSERT_TRUE(view.Navigate2(Wide(m_site.Address("commands.html")).c_str()));
  WaitForTitle(view, u"done");
  EXPECT_EQ(view.GetLocationURL(), CString(Wide(m_site.Address("done.html")).c_str()));
  EXPECT_TRUE(m_parent.messages.empty()) << m_parent.messages.size() << " commands or notifications";
  EXPECT_TRUE(opened.empty());
  // The page with the command's values loaded as a page, nothing more.
  EXPECT_NE(m_site.Requests().find("/commands.html?tp=1\n"), std::string::npos) << m_site.Requests();
  view.DestroyWindow();
}

TEST_F(WebPageViewTest, BrowserControlsShowBrandingPagesInAWebViewOnceEnabled) {
  m_site.Write("script.html", kScriptPage);
  m_oem.m_AdviserUrls.RemoveAll();
  m_oem.m_AdviserUrls.Add(Wide(m_site.Address("script.html?")).c_str());
  m_oem.m_AdviserUrls.Add(Wide(m_work.Native("local.html")).c_str());
  m_work.Write("local.html", "<html><body><p>Local advice</p></body></html>");

  // Without the web view: the web address shows as a link.
  CWnd* plain = CreateBrowserControl(&m_parent, 0, 0);
  ASSERT_NE(dynamic_cast<CHtmlView*>(plain), nullptr);
  OpenConfiguredWebPage(plain, 0);
  EXPECT_NE(dynamic_cast<CHtmlView*>(plain)->GetPageText().Find(u"https://127.0.0.1:"), -1);
  plain->DestroyWindow();

  SetWebPageViewFactory(&CWebPageView::CreateOwned);
  // A local page of the branding stays in the HTML view.
  CWnd* local = CreateBrowserControl(&m_parent, 0, 1);
  ASSERT_NE(dynamic_cast<CHtmlView*>(local), nullptr);
  OpenConfiguredWebPage(local, 1);
  EXPECT_NE(dynamic_cast<CHtmlView*>(local)->GetPageText().Find(u"Local advice"), -1);
  local->DestroyWindow();

  CWnd* web = CreateBrowserControl(&m_parent, 0, 0);
  auto* view = dynamic_cast<CWebPageView*>(web);
  ASSERT_NE(view, nullptr);
  // It knows the branding's secure addresses only.
  ASSERT_EQ(view->GetAllowedAddresses().GetSize(), 1);
  OpenConfiguredWebPage(web, 0);
  WaitForTitle(*view, u"script ran");
  // The configured address gets the user's name as its last value.
  EXPECT_NE(m_site.Requests().find("/script.html?user="), std::string::npos) << m_site.Requests();
  web->DestroyWindow();  // the view goes with its window
}

}  // namespace

namespace {

// Each link a block of its own, one below the other.
std::string LinkBlocks(const std::vector<std::string>& targets) {
  std::string page = "<html><head><title>links</title><style>body{margin:0}a{display:block;height:50px}</style>"
                     "</head><body>";
  for (const std::string& target : targets) page += "<a href='" + target + "'>" + target + "</a>";
  return page + "<a id=s href='#BYSCRIPT'>s</a><script>document.getElementById('s').click()</script></body></html>";
}

bool EndsWith(const CString& text, const std::string& end) {
  const CString tail(Wide(end).c_str());
  return text.GetLength() >= tail.GetLength() && text.Right(tail.GetLength()) == tail;
}

TEST_F(WebPageViewTest, CommandLinksTheUserClicksGoToTheOwnersCheck) {
  m_site.Write("other.html", "<html><head><title>other</title></head><body>other</body></html>");
  const std::vector<std::string> targets = {"#TAKEN", "#DECLINED", "other.html?x=1#NEXT", "other.html#PLAIN"};
  m_site.Write("links.html", LinkBlocks(targets));
  CNotingView view(Allowed());
  std::vector<CString> asked, ran, pages;
  view.SetCommandLinks(
      [&](const IWebPageView::CCommandLink& link) {
        asked.push_back(link.Url);
        pages.push_back(link.Page);
        return link.Url.Find(u"#TAKEN") >= 0 || link.Url.Find(u"#NEXT") >= 0;
      },
      [&](const IWebPageView::CCommandLink& link) { ran.push_back(link.Url); });
  ASSERT_TRUE(view.Create(WS_VISIBLE, CRect(0, 0, 400, 300), &m_parent, 1));
  ASSERT_TRUE(view.Navigate2(Wide(m_site.Address("links.html")).c_str()));
  WaitForTitle(view, u"links");
  ASSERT_TRUE(WaitFor([&] { return view.completed > 0; }));
  // The page's own script followed its anchor: an anchor, never offered.
  ASSERT_TRUE(WaitFor([&] { return EndsWith(view.GetLocationURL(), "#BYSCRIPT"); }));

  struct Row {
    size_t index;  // in targets
    bool taken;
  } rows[] = {{1, false}, {0, true}, {2, true}, {3, false}};
  bool ready = false;
  for (const Row& row : rows) {
    const std::string& target = targets[row.index];
    SCOPED_TRACE(target);
    const std::string address = target[0] == '#' ? m_site.Address("links.html") + target : m_site.Address(target);
    auto offered = [&] {
      for (const CString& url : asked)
        if (url == CString(Wide(address).c_str())) return true;
      return false;
    };
    const POINT point{100, static_cast<LONG>(25 + 50 * row.index)};
    // Until the page took a click, one may be lost: the first link, which
    // only goes to its anchor, is clicked until it is offered; after it
    // each click is one (a second press could run a command twice).
    if (ready) {
      ui::test::ClickAt(view.GetSafeHwnd(), point);
      WaitFor(offered);
    } else {
      ClickUntil(view.GetSafeHwnd(), point, offered);
    }
    ASSERT_TRUE(offered());
    ready = true;
    if (row.taken) {
      // Run once, a moment later, and the page stays where it was.
      ASSERT_TRUE(WaitFor([&] { return !ran.empty(); }));
      EXPECT_EQ(ran, std::vector<CString>{CString(Wide(address).c_str())});
      EXPECT_EQ(view.GetLocationName(), u"links");
      ran.clear();
    } else {
      // Only a link: the page goes there.
      EXPECT_TRUE(WaitFor([&] { return view.GetLocationURL() == CString(Wide(address).c_str()); }))
          << ov::test::ToUtf8(view.GetLocationURL().GetString());
      EXPECT_TRUE(ran.empty());
    }
  }
  for (const CString& url : asked) EXPECT_EQ(url.Find(u"BYSCRIPT"), -1);
  // Each with the page shown when it was clicked, whatever page it names.
  for (const CString& page : pages) EXPECT_EQ(page.Left(page.Find(u'#') < 0 ? page.GetLength() : page.Find(u'#')),
                                              CString(Wide(m_site.Address("links.html")).c_str()));
  // The command's page was never fetched; the plain link's was.
  EXPECT_EQ(m_site.Requests().find("/other.html?x=1"), std::string::npos) << m_site.Requests();
  EXPECT_NE(m_site.Requests().find("/other.html\n"), std::string::npos) << m_site.Requests();
  view.DestroyWindow();
}

}  // namespace
