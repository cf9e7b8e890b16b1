// The tree-style sheet: pages listed in the tree, made when first chosen,
// switched by the tree and by Ctrl+Tab, applied on OK only when made, and
// pages that refuse to show or to apply.
#include "shell/TreePropertySheet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/VisualManager.h"
#include "resources/gui.h"
#include "resources/shell.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

using CSheet = CTreePropertySheet<IDD_TREE_PROPERTY_SHEET, IDC_TREESHEET_TREE, IDC_TREESHEET_CAPTION,
                                  IDC_TREESHEET_FRAME, CDialog>;

// A page that records what the sheet asks of it.
class Page : public CPropertyPage {
 public:
  // The title is kept in the page's own string before the sheet gets a pointer to it, so pszTitle
  // stays valid for as long as the page lives. Changing m_title later could leave that pointer
  // stale. PSP_USETITLE makes the sheet take this title instead of the template's caption.
  Page(const TCHAR* title, UINT templateId = IDD_ADVISER_SETTINGS) : CPropertyPage(templateId) {
    m_psp.dwFlags |= PSP_USETITLE;
    m_title = title;
    m_psp.pszTitle = m_title;
  }
  // Counts the request before answering, so a refused showing is counted too.
  BOOL OnSetActive() override {
    ++activated;
    return agreeShow;
  }
  BOOL OnKillActive() override {
    ++deactivated;
    return TRUE;
  }
  // A refused apply counts as well, which lets a test tell "asked and refused" from "not asked".
  BOOL OnApply() override {
    ++applied;
    return agreeApply;
  }
  CString m_title;
  int activated = 0, deactivated = 0, applied = 0;
  BOOL agreeShow = TRUE, agreeApply = TRUE;
};

class TreePropertySheetTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    for (Page* p : {&general, &connection, &adviser}) sheet.AddPage(p);
  }
  void TearDown() override {
    ui::SetModalHook(nullptr);
    ov::test::TestHome::TearDown();
  }
  // Walks only the top level of the tree, in display order; child items would not appear in the
  // result.
  std::vector<std::u16string> TreeTexts() {
    std::vector<std::u16string> out;
    for (HTREEITEM i = sheet.GetTree().GetRootItem(); i; i = sheet.GetTree().GetNextSiblingItem(i))
      out.push_back(sheet.GetTree().GetItemText(i).str());
    return out;
  }
  // The caption band's place in the sheet's client area.
  static CRect CaptionBand(HWND hwnd) {
    // The rectangle comes back in screen coordinates. Its two corners are converted as two points,
    // so that the band can index the pixels of a picture of the client area.
    CRect band;
    ::GetWindowRect(::GetDlgItem(hwnd, IDC_TREESHEET_CAPTION), &band);
    ::ScreenToClient(hwnd, reinterpret_cast<POINT*>(&band.left));
    ::ScreenToClient(hwnd, reinterpret_cast<POINT*>(&band.right));
    return band;
  }
  // Steps from the first item, so Item(2) moves on twice and gives the third. An index past the
  // end gives null.
  HTREEITEM Item(int index) {
    HTREEITEM item = sheet.GetTree().GetRootItem();
    while (item && index-- > 0) item = sheet.GetTree().GetNextSiblingItem(item);
    return item;
  }

  // The sheet gets pointers to these pages. They are declared before it, and so are destroyed
  // after it.
  Page general{_T("General")};
  Page connection{_T("Connection"), IDD_CONNECTION_SETTINGS};
  Page adviser{_T("Adviser")};
  CSheet sheet;
};

TEST_F(TreePropertySheetTest, TreeListsThePagesAndOnlyTheFirstIsMade) {
  // The hook runs while DoModal is under way, so it must be set first, and it must close the sheet
  // or DoModal would not return.
  ui::SetModalHook([&](HWND hwnd) {
    EXPECT_EQ(TreeTexts(), (std::vector<std::u16string>{u"General", u"Connection", u"Adviser"}));
    EXPECT_EQ(sheet.GetCurrentPage(), &general);
    EXPECT_TRUE(general.IsWindowVisible());
    EXPECT_EQ(sheet.GetCaptionText(), KString(_T("General")));
    EXPECT_EQ(connection.GetSafeHwnd(), nullptr);
    EXPECT_EQ(adviser.GetSafeHwnd(), nullptr);
    // The page sits in the frame's place.
    CRect frame, page;
    sheet.GetDlgItem(IDC_TREESHEET_FRAME)->GetWindowRect(&frame);
    general.GetWindowRect(&page);
    EXPECT_EQ(page.TopLeft(), frame.TopLeft());
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(general.applied, 0);
}

TEST_F(TreePropertySheetTest, TreeSelectionAndCtrlTabSwitchPages) {
  ui::SetModalHook([&](HWND hwnd) {
    sheet.GetTree().SelectItem(Item(2));
    EXPECT_EQ(sheet.GetCurrentPage(), &adviser);
    EXPECT_FALSE(general.IsWindowVisible());
    EXPECT_TRUE(adviser.IsWindowVisible());
    EXPECT_EQ(general.deactivated, 1);
    EXPECT_EQ(sheet.GetCaptionText(), KString(_T("Adviser")));

    // The walk starts at Adviser, the last page, so the very first key press already has to wrap.
    // Each step checks the tree's selection along with the page, since the two must move together.
    struct Step {
      Page* expected;
      int item;
    } steps[] = {{&general, 0}, {&connection, 1}, {&adviser, 2}, {&general, 0}};  // Ctrl+Tab wraps to the first
    for (const Step& step : steps) {
      SCOPED_TRACE(step.item);
      sheet.GetTree().SetFocus();
      ui::test::PressKey(hwnd, VK_TAB, true);
      EXPECT_EQ(sheet.GetCurrentPage(), step.expected);
      EXPECT_EQ(sheet.GetTree().GetSelectedItem(), Item(step.item));
    }
    ui::test::Click(hwnd, IDCANCEL);
  });
  sheet.DoModal();
  // Once on opening, then at the first and the last Ctrl+Tab step.
  EXPECT_EQ(general.activated, 3);
}

TEST_F(TreePropertySheetTest, OkAppliesMadePagesAndARefusalKeepsTheSheetOpen) {
  ui::SetModalHook([&](HWND hwnd) {
    // Choosing the item makes the second page, so that OK has two pages to apply.
    sheet.GetTree().SelectItem(Item(1));
    connection.agreeApply = FALSE;
    ui::test::Click(hwnd, IDOK);
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    connection.agreeApply = TRUE;
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  // The first OK applies General and then meets Connection's refusal; the second asks both again.
  // So a page that had already agreed is applied once more, and each count is 2.
  EXPECT_EQ(general.applied, 2);
  EXPECT_EQ(connection.applied, 2);
  EXPECT_EQ(adviser.applied, 0);  // never made
}

TEST_F(TreePropertySheetTest, APageThatRefusesToShowLeavesNoCurrentPage) {
  connection.agreeShow = FALSE;
  // Opens on Adviser, so the page being left is not simply the first one.
  sheet.SetInitialPage(2);
  ui::SetModalHook([&](HWND hwnd) {
    EXPECT_EQ(sheet.GetCurrentPage(), &adviser);
    sheet.GetTree().SelectItem(Item(1));
    // Adviser has already been left when Connection refuses, and the sheet does not go back to it.
    EXPECT_EQ(sheet.GetCurrentPage(), nullptr);
    EXPECT_FALSE(connection.IsWindowVisible());
    EXPECT_FALSE(adviser.IsWindowVisible());
    ui::test::Click(hwnd, IDCANCEL);
  });
  sheet.DoModal();
}

TEST_F(TreePropertySheetTest, HelpButtonAsksTheCurrentPage) {
  struct HelpPage : Page {
    using Page::Page;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
      // The low word of wParam carries the command's id; the high word can hold a notification
      // code, so it is cut off before comparing.
      if (LOWORD(wParam) == kPageHelpCommand) ++help;
      return Page::OnCommand(wParam, lParam);
    }
    int help = 0;
  } helpPage(_T("Help"));
  // A sheet of its own, because the fixture's already holds three pages.
  CSheet own;
  own.AddPage(&helpPage);
  ui::SetModalHook([&](HWND hwnd) {
    ui::test::Click(hwnd, IDC_TREESHEET_HELP);
    ui::test::Click(hwnd, IDCANCEL);
  });
  own.DoModal();
  EXPECT_EQ(helpPage.help, 1);
}

// The caption band: a grey gradient from 0x808080 at the left towards
// 0xC0C0C0 at the right, under the page's title in a large bold italic
// font, blue over a white shadow; the same on a light desktop, on a dark
// one and under a look of the program's own.
TEST_F(TreePropertySheetTest, TheCaptionBandIsAGreyGradientUnderABlueTitle) {
  EXPECT_EQ(ui::test::DescribeFont(sheet.GetCaptionFont()), "Arial 20 700 italic");
  enum Desktop { kLight, kDark, kLook };
  for (const Desktop desktop : {kLight, kDark, kLook}) {
    SCOPED_TRACE(desktop == kLight ? "light desktop" : desktop == kDark ? "dark desktop" : "a look");
    std::optional<ui::test::DarkDesktop> dark;
    // Filled only in the dark pass and destroyed at the end of that pass, after the page and the
    // sheet declared below it.
    if (desktop == kDark) dark.emplace();
    if (desktop == kLook) {
      CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_LunaBlue);
      CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
    }
    Page page{_T("General")};
    CSheet shown;
    shown.AddPage(&page);
    COLORREF left = 0, right = 0;
    int blue = 0, white = 0;
    ui::SetModalHook([&](HWND hwnd) {
      const CRect band = CaptionBand(hwnd);
      const ui::test::Image image = ui::test::Render(hwnd);
      // A rectangle's right and bottom edges lie just outside it, hence the minus one for the last
      // row and column.
      left = image.Pixel(band.left, band.bottom - 1);
      // Ninety-nine hundredths of the way from 0x80 to 0xC0 is 128 + 63.36, cut to 191 or 0xBF.
      right = image.Pixel(band.right - 1, band.bottom - 1);
      for (int y = band.top; y < band.bottom; ++y)
        for (int x = band.left; x < band.right; ++x) {
          // Each comparison adds 0 or 1. Only exact colours count, so blended pixels at the edges
          // of the letters are left out.
          blue += image.Pixel(x, y) == RGB(0, 0, 255);
          white += image.Pixel(x, y) == RGB(255, 255, 255);
        }
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(shown.DoModal(), IDCANCEL);
    // The manager is shared by the whole program, so the plain one is put back before later tests
    // draw.
    if (desktop == kLook) CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManager));
    EXPECT_EQ(left, RGB(0x80, 0x80, 0x80));
    // The last of the hundred bands: the end colour itself is never painted.
    EXPECT_EQ(right, RGB(0xBF, 0xBF, 0xBF));
    EXPECT_GT(blue, 10) << "the title";
    EXPECT_GT(white, 10) << "its shadow";
  }
}

// This test has no fixture, so it prepares the application and clears the hook itself.
TEST(TreePropertySheetEmptyTest, NoPagesShowsAnEmptyCaption) {
  ui::EnsureApplication();
  CSheet sheet;
  ui::SetModalHook([&](HWND hwnd) {
    EXPECT_EQ(sheet.GetCurrentPage(), nullptr);
    EXPECT_TRUE(sheet.GetCaptionText().IsEmpty());
    EXPECT_EQ(sheet.GetTree().GetCount(), 0u);
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  ui::SetModalHook(nullptr);
}

}  // namespace
