// The pane toolbar: buttons, captions and widths from the resource and the
// text table, a picture file that replaces the resource's, the manual-page
// toolbar, and customisation through the dialog with its saved state.
#include "gui/ListToolBar.h"

#include <gtest/gtest.h>

#include <vector>

#include "BmpFiles.h"
#include "gui/HelpPages.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/RegistryKey.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/VisualManager.h"
#include "platform/ui/WinApi.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"

namespace {

class ListToolBarTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    m_folder.Write("t.lng",
                   "UTF8=TRUE\r\nBLOCK MessageStrings\r\n10=Refresh (F5)\r\n11=Find\r\n12=Print\r\n13=Mail\r\n"
                   "14=Columns\r\n15=Close\r\n2177=(no caption)\r\n"
                   "BLOCK MainMenu\r\n4_0=&Contents\r\n4_1=&Index\r\n4_9=Web site\r\n4_10=Support\r\n");
    ASSERT_TRUE(m_lang.Load(m_folder.Path("t.lng")));
    g_pLangManager = &m_lang;
    g_pOEMInfo = &m_oem;
    m_parent.CreateEx(0, AfxRegisterWndClass(0), _T("pane"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300), nullptr, 0);
    CRect client;
    m_parent.GetClientRect(&client);
    m_parent.MoveWindow(0, 0, 400 + (400 - client.Width()), 300);
    SetUrlOpener([this](const CString& address) {
      m_opened.push_back(address);
      return TRUE;
    });
  }
  void TearDown() override {
    ui::SetModalHook(nullptr);
    SetUrlOpener(nullptr);
    m_parent.DestroyWindow();
    g_pLangManager = nullptr;
    g_pOEMInfo = nullptr;
    ov::test::TestHome::TearDown();
  }
  int CommandCount(CListToolBar& bar) {
    int count = 0;
    for (int i = 0; i < bar.GetCount(); ++i) count += bar.GetItemID(i) != 0;
    return count;
  }
  std::vector<UINT> Ids(CListToolBar& bar) {
    std::vector<UINT> ids;
    for (int i = 0; i < bar.GetCount(); ++i) ids.push_back(bar.GetItemID(i));
    return ids;
  }
  // The picture file the program's folder holds for LOG_TOOLBAR, beside a
  // program of the test's own (the caller puts back the name returned):
  // six 21 x 20 images of light grey, the pictures' background colour, with
  // a red square in the middle of the first.
  KString PlantToolBarPicture() {
    const KString program = GetCurrentModuleFileName();
    m_folder.Write("OVShell", "");
    EXPECT_TRUE(SetCurrentModuleFileName(m_folder.Path("OVShell")));
    bmptest::Bmp bmp;
    bmp.width = 126;
    bmp.height = 20;
    const int stride = (126 * 3 + 3) / 4 * 4;
    bmp.pixels.assign(static_cast<size_t>(stride) * 20, 192);
    for (int y = 5; y < 15; ++y)
      for (int x = 5; x < 15; ++x) {
        uint8_t* p = &bmp.pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3];
        p[0] = 0, p[1] = 0, p[2] = 255;
      }
    m_folder.Write("LOG_TOOLBAR.bmp", bmp.Bytes());
    return program;
  }
  static constexpr CListToolBar::CButtonText kTexts[] = {{10, 0}, {0, 0}, {11, 0}, {0, 0}, {12, 0}, {0, 0},
                                                         {13, 0}, {0, 0}, {14, 0}, {0, 0}, {15, 4711}};

  ov::test::TempFolder m_folder;
  CLangManager m_lang;
  COEMInfo m_oem;
  CWnd m_parent;
  std::vector<CString> m_opened;
};

TEST_F(ListToolBarTest, ButtonsShareTheParentsWidthAndLoseKeyNames) {
  struct Row {
    int keep;
    int commands;
    int width;
  } rows[] = {{9, 5, 400 / 5 - 2}, {11, 6, 400 / 6 - 2}, {3, 2, 400 / 2 - 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keep);
    CListToolBar bar;
    bar.CreateToolBar(&m_parent, _T("LOG_TOOLBAR"), kTexts, 0, row.keep, 0x2000);
    ASSERT_TRUE(bar.GetSafeHwnd());
    EXPECT_EQ(CommandCount(bar), row.commands);
    CRect button;
    bar.GetItemRect(0, &button);
    EXPECT_EQ(button.Width(), row.width);
    EXPECT_EQ(bar.GetButtonText(0), CString(_T("Refresh ")));
    EXPECT_EQ(bar.GetButtonText(2), CString(_T("Find")));
    if (row.keep == 11) {
      EXPECT_EQ(bar.GetItemID(10), 4711u);
    }
    bar.DestroyWindow();
  }
}

TEST_F(ListToolBarTest, APictureFileReplacesTheResourcePicture) {
  const KString program = PlantToolBarPicture();
  CListToolBar bar;
  bar.CreateToolBar(&m_parent, _T("LOG_TOOLBAR"), kTexts, 0, 11, 0x2000);
  SetCurrentModuleFileName(program);
  const ui::test::Image image = ui::test::Render(bar);
  int red = 0, grey = 0;
  for (COLORREF c : image.pixels) red += c == RGB(255, 0, 0), grey += c == RGB(192, 192, 192);
  EXPECT_EQ(red, 100);  // the file's picture, not the theme's
  EXPECT_EQ(grey, 0);   // light grey is where the bar shows through
}

// Around its icons the bar shows its own background, in the look it was
// made in and in one chosen after: no tile of another colour.
TEST_F(ListToolBarTest, TheIconsStandOnTheBarsOwnBackgroundInEveryLook) {
  const KString program = PlantToolBarPicture();
  struct Row {
    const char* name;
    bool madeInBlack;
    bool shownInBlack;
  } rows[] = {{"plain", false, false}, {"black", true, true}, {"black chosen later", false, true}};
  auto setLook = [](bool black) {
    CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_ObsidianBlack);
    CMFCVisualManager::SetDefaultManager(black ? RUNTIME_CLASS(CMFCVisualManagerOffice2007) : nullptr);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    setLook(row.madeInBlack);
    CListToolBar bar;
    bar.CreateToolBar(&m_parent, _T("LOG_TOOLBAR"), kTexts, 0, 11, 0x2000);
    setLook(row.shownInBlack);
    const COLORREF back = CMFCVisualManager::GetInstance()->GetColor(LookColor::BarBack);
    const ui::test::Image image = ui::test::Render(bar);
    CRect button;
    bar.GetItemRect(0, &button);
    // The first icon's corners, where its picture is background alone.
    const int left = button.CenterPoint().x - 21 / 2, top = button.top + 3;
    for (const CPoint at : {CPoint(left + 1, top + 1), CPoint(left + 19, top + 18)})
      EXPECT_EQ(image.Pixel(at.x, at.y), back) << at.x << "," << at.y;
    bar.DestroyWindow();
  }
  setLook(false);
  SetCurrentModuleFileName(program);
}

TEST_F(ListToolBarTest, ManualPageToolbarLeavesTheLocalContentsOutOnline) {
  for (int online : {0, 1}) {
    SCOPED_TRACE(online);
    m_oem.IS_ONLINE_MANUAL = online;
    CListToolBar bar;
    bar.CreateManualPageToolBar(&m_parent);
    EXPECT_EQ(CommandCount(bar), online ? 3 : 4);
    EXPECT_EQ(bar.GetItemID(0), online ? 32822u : 32821u);
    if (!online) {
      EXPECT_EQ(bar.GetButtonText(0), CString(_T("&Contents")));
    }
    EXPECT_EQ(bar.GetButtonText(online ? 4 : 6), CString(_T("Support")));
    bar.DestroyWindow();
  }
}

TEST_F(ListToolBarTest, CustomisationAddsRemovesSavesAndResets) {
  static const CListToolBar::CButtonInfo kTable[] = {
      {32782, 0, BTNS_BUTTON}, {32771, 1, BTNS_BUTTON}, {32772, 2, BTNS_BUTTON},
      {32773, 3, BTNS_BUTTON}, {32774, 4, BTNS_BUTTON}, {2, 5, BTNS_BUTTON}};
  CListToolBar bar;
  bar.SetButtonTable(kTable, 6);
  bar.CreateToolBar(&m_parent, _T("LOG_TOOLBAR"), kTexts, 0, 3, 0x2000);
  ASSERT_EQ(Ids(bar), (std::vector<UINT>{32782, 0, 32771}));

  std::vector<CString> offered;
  ui::SetModalHook([&](HWND dialog) {
    CWnd* dlg = CWnd::FromHandle(dialog);
    auto* available = static_cast<CListBox*>(dlg->GetDlgItem(CToolBarCustomizeDlg::kAvailableList));
    auto* current = static_cast<CListBox*>(dlg->GetDlgItem(CToolBarCustomizeDlg::kCurrentList));
    for (int i = 0; i < available->GetCount(); ++i) {
      CString text;
      available->GetText(i, text);
      offered.push_back(text);
    }
    // Add 32772 (the first offered after the separator) at the end, then
    // take the separator away.
    available->SetCurSel(1);
    current->SetCurSel(3);
    ui::test::Click(dialog, CToolBarCustomizeDlg::kAddButton);
    current->SetCurSel(1);
    ui::test::Click(dialog, CToolBarCustomizeDlg::kRemoveButton);
    ui::test::Click(dialog, CToolBarCustomizeDlg::kHelpButton);
    ui::test::Click(dialog, CToolBarCustomizeDlg::kCloseButton);
  });
  bar.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
  // The offered list holds a separator and the buttons not on the toolbar,
  // captions from the toolbar or, for those it lacks, text 2177.
  EXPECT_EQ(offered, (std::vector<CString>{_T("Separator"), _T("(no caption)"), _T("(no caption)"),
                                           _T("(no caption)"), _T("(no caption)")}));
  EXPECT_EQ(Ids(bar), (std::vector<UINT>{32782, 32771, 32772}));
  ASSERT_EQ(m_opened.size(), 1u);
  const CString page = _T("/stdwin/customize_toolbar.htm");
  EXPECT_EQ(m_opened[0].Right(page.GetLength()), page);

  // The saved state comes back on the next toolbar of that name.
  {
    CListToolBar again;
    again.SetButtonTable(kTable, 6);
    again.CreateToolBar(&m_parent, _T("LOG_TOOLBAR"), kTexts, 0, 3, 0x2000);
    EXPECT_EQ(Ids(again), (std::vector<UINT>{32782, 32771, 32772}));
    again.DestroyWindow();
  }

  // Reset brings the first layout back and forgets the saved one.
  ui::SetModalHook([&](HWND dialog) {
    ui::test::Click(dialog, CToolBarCustomizeDlg::kResetButton);
    ui::test::Click(dialog, CToolBarCustomizeDlg::kCloseButton);
  });
  bar.Customize();
  EXPECT_EQ(Ids(bar), (std::vector<UINT>{32782, 0, 32771}));
  CRegistryKey key;
  key.SetRoot(HKEY_CURRENT_USER);
  ASSERT_TRUE(key.OpenPath(bar.GetRegistryPath(), FALSE, KEY_QUERY_VALUE));
  DWORD type = 0, size = 0;
  // Closing saved the reset layout again: three ids.
  ASSERT_EQ(RegQueryValueExW(key.GetHandle(), u"LOG_TOOLBAR", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(bar.GetRegistryPath(), CString(_T("Software\\Vorlish\\OVShell\\ToolBars")));
}

TEST_F(ListToolBarTest, FindMenuStringSearchesSubmenus) {
  CMenu menu, sub;
  menu.CreateMenu();
  sub.CreatePopupMenu();
  sub.AppendMenu(MF_STRING, 32800, _T("&Delete set\tDel"));
  menu.AppendMenu(MF_STRING, 32797, _T("&New set"));
  menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), _T("Set"));
  EXPECT_EQ(CListToolBar::FindMenuString(32797, &menu), CString(_T("&New set")));
  EXPECT_EQ(CListToolBar::FindMenuString(32800, &menu), CString(_T("&Delete set\tDel")));
  EXPECT_EQ(CListToolBar::FindMenuString(1, &menu), CString());
}

}  // namespace
