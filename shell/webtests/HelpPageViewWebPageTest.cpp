// The help tab with the online manual: its pages come from a local HTTPS
// server of the test's own, trusted by its fingerprint, and show as they
// stand in a web view over the tab. A program link the user clicks there
// takes its way only when the manual that ships with the program has the
// same link on the same page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/HelpPages.h"
#include "gui/OEMInfo.h"
#include "gui/WebBrowserHelpers.h"
#include "gui/webpage/tests/WebTestSite.h"
#include "platform/ui/WinApp.h"
#include "shell/HelpPageView.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

using namespace ov::webtest;
using ov::test::FromUtf8;
using ov::test::ToUtf8;

// The main window: keeps the codes of the notifications it gets.
class CNotedMain : public CWnd {
 public:
  std::vector<UINT> codes;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_NOTIFY && lParam) codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
    return CWnd::WindowProc(msg, wParam, lParam);
  }
};

class HelpPageViewWebPageTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    g_pOEMInfo = &m_oem;
    ASSERT_TRUE(InstallManual());
    ASSERT_TRUE(MakeTrustedCertificate(m_work, m_key, m_certificate));
    ASSERT_TRUE(m_site.Start(m_certificate, m_key));
    m_oem.IS_ONLINE_MANUAL = 1;
    m_oem.MANUAL = FromUtf8(m_site.Address("manual/"));
    SetWebPageViewFactory(&CWebPageView::CreateOwned);
    SetUrlOpener([this](const CString& address) {
      m_opened.push_back(address);
      return TRUE;
    });
    ASSERT_TRUE(m_main.CreateEx(0, AfxRegisterWndClass(0), _T("main"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480),
                                nullptr, 0));
    m_main.ShowWindow(SW_SHOW);
    m_app.m_pMainWnd = &m_main;
  }
  void TearDown() override {
    m_app.m_pMainWnd = nullptr;
    if (m_main.GetSafeHwnd()) m_main.DestroyWindow();
    SetUrlOpener(nullptr);
    SetWebPageViewFactory(nullptr);
    CWebPageView::SetTrustedCertificate("");
    g_pOEMInfo = nullptr;
    ov::test::TestHome::TearDown();
  }

  COEMInfo m_oem;
  CWinApp m_app;
  CNotedMain m_main;
  ov::test::TempFolder m_work;
  std::string m_key, m_certificate;
  CSite m_site;
  std::vector<CString> m_opened;
};

TEST_F(HelpPageViewWebPageTest, OnlineManualShowsInAWebViewAndRunsOnlyTheShippedPagesLinks) {
  m_site.Write("contents.htm", "<html><head><title>loading</title></head><body>"
                               "<script>document.title = 'online ' + 'contents';</script></body></html>");
  // The shipped advice page has "#NOTIFY_5000", not "#NOTIFY_77".
  m_site.Write("advice.htm", "<html><head><title>loading</title><style>body{margin:0}a{display:block;height:60px}"
                             "</style></head><body><a href='#NOTIFY_77'>77</a><a href='#NOTIFY_5000'>next</a>"
                             "<script>document.title = 'online ' + 'advice';</script></body></html>");
  CHelpPageView view;
  ASSERT_TRUE(view.CreateWithToolBar(CRect(0, 0, 600, 400), &m_main, 1));
  ASSERT_TRUE(view.ShowContents());
  ASSERT_TRUE(view.IsShowingRemotePage());
  auto* web = dynamic_cast<CWebPageView*>(view.GetWebView());
  ASSERT_NE(web, nullptr);
  auto waitForTitle = [&](const char16_t* title) {
    const bool shown = WaitFor([&] { return web->GetLocationName() == title || web->HasPageProcessFailed(); });
    if (web->HasPageProcessFailed()) GTEST_SKIP() << "the web engine cannot start its page processes here";
    ASSERT_TRUE(shown) << ToUtf8(web->GetLocationURL().GetString());
  };
  waitForTitle(u"online contents");
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_TRUE(m_opened.empty());

  // A page of the online manual, as a link of the contents leads there.
  const std::string advice = m_site.Address("manual/stdwin/advice.htm");
  EXPECT_FALSE(view.Navigate2(FromUtf8(advice)));
  waitForTitle(u"online advice");
  if (HasFatalFailure() || IsSkipped()) return;
  // Not on the shipped page: only an anchor, however often it is clicked
  // (a click may be lost until the page took one).
  const CString location(FromUtf8(advice));
  ASSERT_TRUE(ClickUntil(web->GetSafeHwnd(), POINT{100, 30}, [&] { return web->GetLocationURL() == location + u"#NOTIFY_77"; }));
  EXPECT_TRUE(m_main.codes.empty());
  // On the shipped page: the notification reaches the main window.
  ui::test::ClickAt(web->GetSafeHwnd(), POINT{100, 90});
  ASSERT_TRUE(WaitFor([&] { return !m_main.codes.empty(); })) << ToUtf8(web->GetLocationURL().GetString());
  EXPECT_EQ(m_main.codes, std::vector<UINT>{5000});
  EXPECT_EQ(web->GetLocationURL(), location + u"#NOTIFY_77");
  EXPECT_TRUE(m_opened.empty());

  // A local page of the manual shows in the view itself again.
  const KString local = m_oem.GetManualFolder(nullptr) + _T("stdwin/options.htm");
  EXPECT_TRUE(view.Navigate2(local));
  EXPECT_FALSE(view.IsShowingRemotePage());
  view.DestroyWindow();
}

}  // namespace
