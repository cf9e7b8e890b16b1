// Renders the shared windows as a user sees them: the HTML message box, the
// adviser with an advice, the About page and the tree-style settings sheet,
// with the shipped language file, manual and pictures. With
// OV_SCREENSHOT_DIR set the pictures are written there (the ones in docs/
// come from here).
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/ConfigurationInfo.h"
#include "gui/AdviserSettigsPage.h"
#include "gui/AdviserWnd.h"
#include "gui/HTMLMessageBox.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "gui/PagesSheet.h"
#include "platform/ui/WinApi.h"
#include "shell/AboutPage.h"
#include "shell/ConnectionSettings.h"
#include "shell/HelpPages.h"
#include "shell/OEMInfo.h"
#include "shell/TreePropertySheet.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"

namespace {

void Save(const ui::test::Image& image, const char* name) {
  const char* dir = std::getenv("OV_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  const std::filesystem::path p = std::filesystem::path(dir) / name;
  EXPECT_TRUE(image.SavePng(p.u16string())) << p;
}

// The share of pixels that differ from the most common colour: a window that
// shows something has a fair share of them.
double Busy(const ui::test::Image& image) {
  std::map<COLORREF, int> counts;
  for (COLORREF c : image.pixels) ++counts[c];
  int most = 0;
  for (const auto& [c, n] : counts) most = std::max(most, n);
  return 1.0 - static_cast<double>(most) / static_cast<double>(image.pixels.size());
}

class ScreenshotsTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    // The packed file the programs ship, read as they read it.
    g_pfnLangFilePreprocess = UnpackLanguageFile;
    const BOOL loaded = m_lang.Load(GetProgramFolderFileName(_T("ENGLISH.lng")));
    g_pfnLangFilePreprocess = nullptr;
    ASSERT_TRUE(loaded);
    m_lang.SetLanguageName(_T("English"));
    g_pLangManager = &m_lang;
    g_pOEMInfo = &m_oem;
    ASSERT_TRUE(InstallManual());
    InstallHelpHandlers();
  }
  void TearDown() override {
    ui::SetModalHook(nullptr);
    g_pLangManager = nullptr;
    g_pOEMInfo = nullptr;
    g_pfnAdviceFolder = nullptr;
    ov::test::TestHome::TearDown();
  }
  CLangManager m_lang;
  COEMInfo m_oem;
};

TEST_F(ScreenshotsTest, HtmlMessageBox) {
  CHTMLMessageBox box(_T("<b>The backup set could not be saved.</b><br>The storage folder "
                         "<i>/media/backup/documents</i> is not mounted.<ul><li>Connect the disk and try again, or</li>"
                         "<li>choose another storage on the set's <b>Storage</b> page.</li></ul>"
                         "<a href=\"#MANUAL_stdwin\\bs_props.htm\">Read about storages</a>"),
                      MB_YESNO | MB_ICONQUESTION);
  ui::SetModalHook([&](HWND hwnd) {
    const ui::test::Image image = ui::test::Render(hwnd);
    EXPECT_GT(Busy(image), 0.02);
    Save(image, "html-message-box.png");
    ui::test::Click(hwnd, IDNO);
  });
  EXPECT_EQ(box.DoModal(), IDNO);
}

TEST_F(ScreenshotsTest, AdviserWithAnAdvice) {
  CWnd owner;
  owner.CreateEx(0, AfxRegisterWndClass(0), _T("owner"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0);
  CAdviserWnd adviser(&owner);
  ASSERT_TRUE(adviser.GetSafeHwnd());
  CAdviserWnd::LoadAdviceFolder(&adviser);
  CAdviserWnd::Enable(&adviser, TRUE);
  ASSERT_TRUE(CAdviserWnd::ShowAdviceWithNext(&adviser, 5101));
  ui::test::Image image = ui::test::Render(adviser);
  // The screen shows only the window's shape; the rest is the desktop.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (!adviser.GetWindowRegion().PtInRegion(x, y)) image.pixels[static_cast<size_t>(y) * image.width + x] = RGB(58, 110, 165);
  EXPECT_GT(Busy(image), 0.1);
  Save(image, "adviser.png");
  owner.DestroyWindow();
}

TEST_F(ScreenshotsTest, AboutPage) {
  CAboutPage page;
  CPagesSheet sheet(CString(static_cast<const TCHAR*>(m_lang.GetMessage(2170))));
  sheet.AddPage(&page);
  ui::SetModalHook([&](HWND hwnd) {
    const ui::test::Image image = ui::test::Render(hwnd);
    EXPECT_GT(Busy(image), 0.02);
    Save(image, "about-page.png");
    ui::test::PressKey(hwnd, VK_ESCAPE);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
}

TEST_F(ScreenshotsTest, TreeStyleSettingsSheet) {
  CConfigurationInfo config;
  config.m_strProxyServer = _T("proxy.example.org");
  config.m_nProxyPort = 3128;
  CConnectionSettings connection(&config);
  CAdviserSettigsPage adviser;
  CTreePropertySheet<IDD_TREE_PROPERTY_SHEET, IDC_TREESHEET_TREE, IDC_TREESHEET_CAPTION, IDC_TREESHEET_FRAME, CDialog>
      sheet;
  sheet.AddPage(&connection);
  sheet.AddPage(&adviser);
  ui::SetModalHook([&](HWND hwnd) {
    const ui::test::Image image = ui::test::Render(hwnd);
    EXPECT_GT(Busy(image), 0.05);
    Save(image, "settings-sheet.png");
    ui::test::Click(hwnd, IDCANCEL);
  });
  sheet.DoModal();
}

}  // namespace
