// The tree-style sheet: pages listed in the tree, made when first chosen,
// switched by the tree and by Ctrl+Tab, applied on OK only when made, and
// pages that refuse to show or to apply.
#include "shell/TreePropertySheet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/HeadingStyle.h"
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
  Page(const TCHAR* title, UINT templateId = IDD_ADVISER_SETTINGS) : CPropertyPage(templateId) {
    m_psp.dwFlags |= PSP_USETITLE;
    m_title = title;
    m_psp.pszTitle = m_title;
  }
  BOOL OnSetActive() override {
    ++activated;
    return agreeShow;
  }
  BOOL OnKillActive() override {
    ++deactivated;
    return TRUE;
  }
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
  std::vector<std::u16string> TreeTexts() {
    std::vector<std::u16string> out;
    for (HTREEITEM i = sheet.GetTree().GetRootItem(); i; i = sheet.GetTree().GetNextSiblingItem(i))
      out.push_back(sheet.GetTree().GetItemText(i).str());
    return out;
  }
  // The caption band's place in the sheet's client area.
  static CRect CaptionBand(HWND hwnd) {
    CRect band;
    ::GetWindowRect(::GetDlgItem(hwnd, IDC_TREESHEET_CAPTION), &band);
    ::ScreenToClient(hwnd, reinterpret_cast<POINT*>(&band.left));
    ::ScreenToClient(hwnd, reinterpret_cast<POINT*>(&band.right));
    return band;
  }
  HTREEITEM Item(int index) {
    HTREEITEM item = sheet.GetTree().GetRootItem();
    while (item && index-- > 0) item = sheet.GetTree().GetNextSiblingItem(item);
    return item;
  }

  Page general{_T("General")};
  Page connection{_T("Connection"), IDD_CONNECTION_SETTINGS};
  Page adviser{_T("Adviser")};
  CSheet sheet;
};

TEST_F(TreePropertySheetTest, TreeListsThePagesAndOnlyTheFirstIsMade) {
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
  EXPECT_EQ(general.activated, 3);
}

TEST_F(TreePropertySheetTest, OkAppliesMadePagesAndARefusalKeepsTheSheetOpen) {
  ui::SetModalHook([&](HWND hwnd) {
    sheet.GetTree().SelectItem(Item(1));
    connection.agreeApply = FALSE;
    ui::test::Click(hwnd, IDOK);
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    connection.agreeApply = TRUE;
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(general.applied, 2);
  EXPECT_EQ(connection.applied, 2);
  EXPECT_EQ(adviser.applied, 0);  // never made
}

TEST_F(TreePropertySheetTest, APageThatRefusesToShowLeavesNoCurrentPage) {
  connection.agreeShow = FALSE;
  sheet.SetInitialPage(2);
  ui::SetModalHook([&](HWND hwnd) {
    EXPECT_EQ(sheet.GetCurrentPage(), &adviser);
    sheet.GetTree().SelectItem(Item(1));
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
      if (LOWORD(wParam) == kPageHelpCommand) ++help;
      return Page::OnCommand(wParam, lParam);
    }
    int help = 0;
  } helpPage(_T("Help"));
  CSheet own;
  own.AddPage(&helpPage);
  ui::SetModalHook([&](HWND hwnd) {
    ui::test::Click(hwnd, IDC_TREESHEET_HELP);
    ui::test::Click(hwnd, IDCANCEL);
  });
  own.DoModal();
  EXPECT_EQ(helpPage.help, 1);
}

// The caption band: grey on a light desktop, dark on a dark one, under the
// page's title in the one heading style (its font and the desktop's text
// colour, which reads on both).
TEST_F(TreePropertySheetTest, TheCaptionBandFollowsTheDesktop) {
  for (const bool darkDesktop : {false, true}) {
    SCOPED_TRACE(darkDesktop ? "dark desktop" : "light desktop");
    std::optional<ui::test::DarkDesktop> dark;
    if (darkDesktop) dark.emplace();
    Page page{_T("General")};
    CSheet shown;
    shown.AddPage(&page);
    LOGFONTW lf{};
    ASSERT_NE(shown.GetCaptionFont().GetLogFont(&lf), 0);
    EXPECT_TRUE(ui::IsHeadingFont(lf)) << "height " << lf.lfHeight << ", italic " << int(lf.lfItalic);
    const COLORREF heading = ui::GetHeadingStyle().colour;
    int title = 0, blue = 0, bandLightness = 0;
    ui::SetModalHook([&](HWND hwnd) {
      const CRect band = CaptionBand(hwnd);
      const ui::test::Image image = ui::test::Render(hwnd);
      bandLightness = ui::test::Lightness(image.Pixel(band.right - 3, band.top + 2));
      for (int y = band.top; y < band.bottom; ++y)
        for (int x = band.left; x < band.right; ++x) {
          const COLORREF c = image.Pixel(x, y);
          title += c == heading;
          blue += GetBValue(c) > GetRValue(c) + 40;
        }
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(shown.DoModal(), IDCANCEL);
    EXPECT_GT(title, 10) << "the title in the heading colour";
    EXPECT_EQ(blue, 0) << "no title of a colour of its own";
    if (darkDesktop) {
      EXPECT_LT(bandLightness, 140);
      EXPECT_GT(ui::test::Lightness(heading), 150) << "the title reads on the dark band";
    } else {
      EXPECT_GE(bandLightness, 180);
    }
  }
}

// Under a look of its own the band takes the look's tint: its left end is
// the palette's shadow, not a grey of its own beside the look's faces.
TEST_F(TreePropertySheetTest, TheCaptionBandTakesTheLooksColours) {
  CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_LunaBlue);
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), face = GetSysColor(COLOR_BTNFACE);
  ASSERT_GT(GetBValue(face), GetRValue(face)) << "the look tints the faces";
  Page page{_T("General")};
  CSheet shown;
  shown.AddPage(&page);
  COLORREF left = 0, right = 0;
  ui::SetModalHook([&](HWND hwnd) {
    const CRect band = CaptionBand(hwnd);
    const ui::test::Image image = ui::test::Render(hwnd);
    left = image.Pixel(band.left, band.bottom - 2);
    right = image.Pixel(band.right - 1, band.bottom - 2);
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(shown.DoModal(), IDCANCEL);
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManager));
  EXPECT_EQ(left, shadow);
  EXPECT_GT(GetBValue(right), GetRValue(right)) << "the band's light end is of the look's tint too";
}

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
