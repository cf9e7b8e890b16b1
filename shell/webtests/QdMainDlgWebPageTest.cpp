// The simplified main window with the branding's web page in its first
// pane: the page comes from a local HTTPS server of the test's own, shows in
// a web view with its script run, and is part of the window's picture.
// The second pane's local page stays in the HTML view.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/DirInfo.h"
#include "gui/AdviserWnd.h"
#include "gui/OEMInfo.h"
#include "gui/WebBrowserHelpers.h"
#include "gui/tests/ShellTestHome.h"
#include "gui/webpage/tests/WebTestSite.h"
#include "platform/ui/HtmlView.h"
#include "shell/QdMainDlg.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"
#include "util/ThreadManager.h"

namespace {

using namespace ov::webtest;
using ov::test::FromUtf8;

class QdMainDlgWebPageTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ShellTestHome::SetUp();
    m_strProgram = GetCurrentModuleFileName();
    // The templates are read from the program folder: the test's own.
    m_program.Write("OVShell", "");
    ASSERT_TRUE(SetCurrentModuleFileName(FromUtf8(m_program.Native("OVShell"))));
    m_data.Write("a.txt", "12345");
    ASSERT_TRUE(MakeTrustedCertificate(m_work, m_key, m_certificate));
    ASSERT_TRUE(m_site.Start(m_certificate, m_key));
    SetWebPageViewFactory(&CWebPageView::CreateOwned);
  }
  void TearDown() override {
    SetWebPageViewFactory(nullptr);
    CWebPageView::SetTrustedCertificate("");
    SetCurrentModuleFileName(m_strProgram);
    ShellTestHome::TearDown();
  }

  // A template set of the data folder, sent to an FTP server that does not
  // answer (nothing listens on the port).
  void WriteTemplate(const char* setName, int hour) {
    CDirInfo templ;
    templ.m_IncludeList.Add(TRUE, m_data.Path("") + _T("/"), _T(""), _T(""));
    templ.m_Trigger.m_nHour = hour;
    templ.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    templ.m_FTPLogon.m_strServer = _T("127.0.0.1");
    templ.m_FTPLogon.m_nPort = 1;
    KStringArray extra;
    ASSERT_TRUE(templ.SaveToFile(FromUtf8(m_program.Native(std::string(setName) + "_data.dat")), extra));
  }

  KString m_strProgram;
  ov::test::TempFolder m_program, m_data, m_work;
  std::string m_key, m_certificate;
  CSite m_site;
};

TEST_F(QdMainDlgWebPageTest, BrandingPageShowsInAWebViewWithItsScriptRun) {
  WriteTemplate("Documents", 7);
  WriteTemplate("Other files", 8);
  // The service's page draws itself with its script: a blue band with the
  // account's message, and the title it ran.
  m_site.Write("news.html",
               "<html><head><title>loading</title><style>body{margin:0;font:14px sans-serif}"
               "#band{background:#1c64b4;color:white;padding:12px;height:100vh;box-sizing:border-box}</style></head>"
               "<body><div id=band></div><script>"
               "document.getElementById('band').innerHTML = '<b>Your online backup</b><p>3 of 10 GB used. "
               "Backups ran every day this week.</p>';"
               "document.title = 'news shown';</script></body></html>");
  m_program.Write("local.htm", "<html><body><p>Back up every day.</p></body></html>");
  m_oem.m_AdviserUrls.RemoveAll();
  m_oem.m_AdviserUrls.Add(FromUtf8(m_site.Address("news.html?")));
  m_oem.m_AdviserUrls.Add(m_program.Path("local.htm"));

  CQdMainDlg dialog;
  ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDOK; });
  bool driven = false;
  ui::SetModalHook([&](HWND hwnd) {
    if (driven || CWnd::FromHandlePermanent(hwnd) != &dialog) return;
    driven = true;
    auto* web = dynamic_cast<CWebPageView*>(dialog.GetWebPane(0));
    EXPECT_NE(web, nullptr);
    auto* local = dynamic_cast<CHtmlView*>(dialog.GetWebPane(1));
    EXPECT_NE(local, nullptr);
    if (local) EXPECT_NE(local->GetPageText().Find(_T("Back up every day.")), -1);
    if (web) {
      const bool shown = WaitFor([&] { return web->GetLocationName() == u"news shown" || web->HasPageProcessFailed(); });
      if (web->HasPageProcessFailed()) {
        ui::test::Click(hwnd, IDCANCEL);
        GTEST_SKIP() << "the web engine cannot start its page processes here";
      }
      EXPECT_TRUE(shown);
      // The page is in the window's picture: the band's blue inside the
      // pane (the engine draws a moment after the page ran: wait for it).
      CRect pane;
      web->GetWindowRect(&pane);
      dialog.ScreenToClient(&pane);
      ui::test::Image image;
      const COLORREF blue = RGB(0x1c, 0x64, 0xb4);
      const bool drawn = WaitFor([&] {
        image = ui::test::Render(hwnd);
        return image.width > pane.right && image.Pixel(pane.left + 4, pane.bottom - 4) == blue;
      });
      EXPECT_TRUE(drawn) << "the page is not in the window's picture";
      EXPECT_NE(m_site.Requests().find("/news.html?user="), std::string::npos);
    }
    for (CQdMainDlg::CSetInfo* info : {&dialog.GetFirstSet(), &dialog.GetSecondSet()})
      for (HANDLE thread : {info->m_hCounterThread, info->m_hStorageThread}) CThreadManager::WaitForThread(thread);
    ui::test::Click(hwnd, IDCANCEL);
  });
  dialog.DoModal();
}

}  // namespace
