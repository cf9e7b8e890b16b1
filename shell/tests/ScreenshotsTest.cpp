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

#include "engine/core/BackupSetGroupArray.h"
#include "engine/base/ConfigurationInfo.h"
#include "engine/core/DirInfo.h"
#include "gui/AdviserSettigsPage.h"
#include "gui/AdviserWnd.h"
#include "gui/HelpPages.h"
#include "gui/HTMLMessageBox.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/PagesSheet.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/FrameWndEx.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "shell/AboutPage.h"
#include "shell/BackupSetStatusPage.h"
#include "shell/ChildFrame.h"
#include "shell/ConnectionSettings.h"
#include "shell/FoldersPane.h"
#include "shell/TreePropertySheet.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"

namespace {

// Draws windows off the test home into images, checks that they are not blank and, when asked,
// writes them out as PNG files. Modal windows are drawn from a hook set before DoModal, which also
// closes them, while the others are rendered directly. The set tests build on the base fixture:
// sets and their logs are saved first, then the frame, the docked pane and the tree are made, so
// that the reload finds the sets. Save does nothing without a target folder, so the checks run the
// same either way.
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
  // With 95 of 100 pixels in one colour the result is 0.05. An image without pixels gives 0/0,
  // which is not a number and fails each EXPECT_GT on it.
  return 1.0 - static_cast<double>(most) / static_cast<double>(image.pixels.size());
}

class ScreenshotsTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    // A manual that cannot be installed stops the setup here, before the help handlers are put in
    // place.
    ASSERT_TRUE(InstallManual());
    InstallHelpHandlers();
  }
  void TearDown() override {
    // The pointer is global and would outlive the test, so it is cleared before the base fixture
    // takes its home down.
    g_pfnAdviceFolder = nullptr;
    ov::test::ShellTestHome::TearDown();
  }
};

TEST_F(ScreenshotsTest, HtmlMessageBox) {
  CHTMLMessageBox box(_T("<b>The backup set could not be saved.</b><br>The storage folder "
                         "<i>/media/backup/documents</i> is not mounted.<ul><li>Connect the disk and try again, or</li>"
                         "<li>choose another storage on the set's <b>Storage</b> page.</li></ul>"
                         "<a href=\"#MANUAL_stdwin\\bs_props.htm\">Read about storages</a>"),
                      MB_YESNO | MB_ICONQUESTION);
  // The hook has to be in place before DoModal, which returns only once the box is closed.
  ui::SetModalHook([&](HWND hwnd) {
    const ui::test::Image image = ui::test::Render(hwnd);
    EXPECT_GT(Busy(image), 0.02);
    Save(image, "html-message-box.png");
    ui::test::Click(hwnd, IDNO);
  });
  // Getting IDNO back shows that the hook's click ended the box.
  EXPECT_EQ(box.DoModal(), IDNO);
}

TEST_F(ScreenshotsTest, AdviserWithAnAdvice) {
  CWnd owner;
  owner.CreateEx(0, AfxRegisterWndClass(0), _T("owner"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0);
  CAdviserWnd adviser(&owner);
  ASSERT_TRUE(adviser.GetSafeHwnd());
  CAdviserWnd::LoadAdviceFolder(&adviser);
  CAdviserWnd::Enable(&adviser, TRUE);
  // The advice is asked for only after the folder is loaded and the adviser enabled. A failure
  // stops the test, as the picture would have no advice in it.
  ASSERT_TRUE(CAdviserWnd::ShowAdviceWithNext(&adviser, 5101));
  ui::test::Image image = ui::test::Render(adviser);
  // The screen shows only the window's shape; the rest is the desktop.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (!adviser.GetWindowRegion().PtInRegion(x, y)) image.pixels[static_cast<size_t>(y) * image.width + x] = RGB(58, 110, 165);
  // The painted desktop colour counts as well, so a shape that is tiny or filled with a single
  // colour stays under the limit.
  EXPECT_GT(Busy(image), 0.1);
  Save(image, "adviser.png");
  owner.DestroyWindow();
}

TEST_F(ScreenshotsTest, AboutPage) {
  CAboutPage page;
  CPagesSheet sheet(CString(static_cast<const TCHAR*>(m_lang.GetMessage(2170))));
  // The sheet is given the page's address, so the page is declared first and is destroyed after
  // the sheet.
  sheet.AddPage(&page);
  ui::SetModalHook([&](HWND hwnd) {
    const ui::test::Image image = ui::test::Render(hwnd);
    EXPECT_GT(Busy(image), 0.02);
    Save(image, "about-page.png");
    ui::test::PressKey(hwnd, VK_ESCAPE);
  });
  // Although the hook closes the sheet with Escape, this sheet is expected to answer IDOK and not
  // IDCANCEL.
  EXPECT_EQ(sheet.DoModal(), IDOK);
}

TEST_F(ScreenshotsTest, TreeStyleSettingsSheet) {
  CConfigurationInfo config;
  // The proxy values are set before the page gets the configuration, so that the picture has
  // filled fields.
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
    Save(image, "tree-property-sheet.png");
    // Cancel lets DoModal below return; its result is not checked, since only the picture matters
    // here.
    ui::test::Click(hwnd, IDCANCEL);
  });
  sheet.DoModal();
}

// Sets in groups, each with a log of one good session, for the pictures of
// the set tree and the set views.
class SetScreenshotsTest : public ScreenshotsTest {
 protected:
  void SetUp() override {
    ScreenshotsTest::SetUp();
    CBackupSetGroupArray groups;
    groups.AddGroup(_T("Daily"));
    groups.AddGroup(_T("Weekly"));
    // Two rows are special on purpose of coverage: Mail names its group in lower case while the
    // group was added as "Daily", and Projects has no group at all.
    struct Row {
      const TCHAR* description;
      const TCHAR* group;
      int storage;
    } rows[] = {{_T("Documents"), _T("Daily"), CBackupStorageInfo::STORAGE_FTP},
                {_T("Mail"), _T("daily"), CBackupStorageInfo::STORAGE_FOLDER},
                {_T("Photos"), _T("Weekly"), CBackupStorageInfo::STORAGE_REMOVABLE},
                {_T("Projects"), _T(""), CBackupStorageInfo::STORAGE_FOLDER}};
    for (const Row& row : rows) {
      CDirInfo set;
      set.m_strDescription = row.description;
      set.m_strGroupName = row.group;
      set.m_nStorageType = row.storage;
      set.m_FTPLogon.m_strServer = _T("backup.example.org");
      set.m_strStoragePath = _T("/media/backup");
      // One hour ago, in seconds since the epoch. The same number goes into the log's TIME field
      // below, so the set and its log agree on the session.
      set.m_nLastBackupTime = static_cast<int64_t>(time(nullptr)) - 3600;
      // The set is saved before its log is written, and a failed save ends the setup, because the
      // tree is filled from saved sets.
      ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
      // Fields are separated by tabs and records by line feeds. The byte total 73400320 is 70 *
      // 1024 * 1024, so a size in megabytes comes out round.
      const std::string log = "BEGIN\tBackup\nSESSION\tTYPE=Regular\nSESSION\tSTORAGE=s\nSESSION\tTIME=" +
                              std::to_string(set.m_nLastBackupTime) +
                              "\nSESSION\tDURATION=75\nSESSION\tTOTAL_FILES=1284\nSESSION\tTOTAL_BYTES=73400320\nRESULT\tdone 2906\n";
      const std::filesystem::path path(ov::test::ToUtf8(set.GetLogFileName()));
      // Succeeds also when the folder exists already, as it may from the second set on.
      std::filesystem::create_directories(path.parent_path());
      // Binary mode keeps the line feeds as they are written.
      FILE* f = fopen(path.c_str(), "wb");
      ASSERT_TRUE(f);
      fwrite(log.data(), 1, log.size(), f);
      fclose(f);
    }
    ASSERT_TRUE(m_frame.Create(nullptr, u"Ovindo", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1000, 620)));
    m_frame.EnableDocking(CBRS_ALIGN_ANY);
    m_app.m_pMainWnd = &m_frame;
    // The pane is 290 wide, a number the set view test subtracts again to place its view; change
    // both together.
    ASSERT_TRUE(m_pane.Create(static_cast<const TCHAR*>(m_lang.GetMessage(1000)), &m_frame, CRect(0, 0, 290, 300), TRUE,
                              IDC_FOLDERS_PANE, WS_CHILD | WS_VISIBLE | CBRS_LEFT));
    m_frame.DockPane(&m_pane);
    m_frame.ShowWindow(SW_SHOW);
    // The reload comes last, when the sets, their logs and the pane's window all exist.
    m_pane.GetFoldersView().Reload();
  }
  void TearDown() override {
    // Children go first: the set view is released, then the application forgets the main window,
    // and only then is the frame destroyed.
    m_content.reset();
    m_app.m_pMainWnd = nullptr;
    m_frame.DestroyWindow();
    ScreenshotsTest::TearDown();
  }
  CWinApp m_app;
  CFrameWndEx m_frame;
  // Takes the frame's address, so it has to stay declared after m_frame; members are built in this
  // order and destroyed in reverse.
  CFoldersPane m_pane{&m_frame};
  std::unique_ptr<CChildFrame> m_content;
};

TEST_F(SetScreenshotsTest, SetTreeWithGroups) {
  const ui::test::Image image = ui::test::Render(m_pane);
  EXPECT_GT(Busy(image), 0.03);
  Save(image, "set-tree.png");
}

TEST_F(SetScreenshotsTest, SetViewWithItsStatusPage) {
  CFoldersView& tree = m_pane.GetFoldersView();
  CDirInfo* set = tree.FindSet(_T("Documents"));
  ASSERT_NE(set, nullptr);
  m_content = std::make_unique<CChildFrame>(&m_frame);
  CRect client;
  m_frame.GetClientRect(&client);
  // The view gets what the pane leaves free: a client area 1000 wide would give it 710.
  m_content->ShowBackupSet(set, CRect(0, 0, client.Width() - 290, client.Height()), -1);
  // The cast yields null when the tab is missing or is another kind of window, and the check below
  // stops the test before the page is used.
  auto* page = dynamic_cast<CBackupSetStatusPage*>(
      m_content->GetCurrentView()->FindTabWindow(CBackupSetView::TAB_STATUS));
  ASSERT_NE(page, nullptr);
  // The share of busy pixels cannot tell what a page says, so the outcome of the session is looked
  // for in its text.
  EXPECT_NE(std::u16string(static_cast<const TCHAR*>(page->GetPageText())).find(u"ended well"), std::u16string::npos);
  // The whole frame is drawn, so the tree and the set view appear in one picture.
  const ui::test::Image image = ui::test::Render(m_frame);
  EXPECT_GT(Busy(image), 0.05);
  Save(image, "set-view-status-page.png");
}

}  // namespace
