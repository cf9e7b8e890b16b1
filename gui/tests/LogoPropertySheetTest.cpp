// The logo sheet: the band beside the buttons shows the engraved logo, the
// plain face colour or a progress bar, and the sheet can delete its pages.
#include "gui/LogoPropertySheet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/ui/Controls.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/tests/resources/layer_sample.h"

namespace {

int g_deletedPages = 0;

class CountedPage : public CPropertyPage {
 public:
  explicit CountedPage(UINT id) : CPropertyPage(id) {}
  ~CountedPage() override { ++g_deletedPages; }
};

class LogoPropertySheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    m_sheet.AddPage(&m_page);
  }
  CRect ItemRect(int id) {
    CRect r;
    m_sheet.GetDlgItem(id)->GetWindowRect(&r);
    m_sheet.ScreenToClient(&r);
    return r;
  }
  // Counts the pixels of the band in `colour`.
  int CountInBand(const ui::test::Image& image, COLORREF colour) {
    CRect band = m_sheet.GetLogoRect();
    int n = 0;
    for (int y = band.top; y < band.bottom; ++y)
      for (int x = std::max(0, static_cast<int>(band.left)); x < band.right; ++x) n += image.Pixel(x, y) == colour;
    return n;
  }
  // The layer tells only whether something of the sheet awaits a repaint.
  bool BandInvalid() { return GetUpdateRect(m_sheet, nullptr, FALSE) != FALSE; }

  CPropertyPage m_page{IDD_LAYER_PAGE1};
  CLogoPropertySheet m_sheet{_T("Sheet")};
};

TEST_F(LogoPropertySheetTest, LogoTextLongerThanTheLimitIsNotShown) {
  const struct {
    LPCTSTR text;
    int max;
    LPCTSTR shown;
  } cases[] = {
      {_T("Ovindo"), 15, _T("Ovindo")},
      {_T("123456789012345"), 15, _T("123456789012345")},
      {_T("1234567890123456"), 15, _T("")},
      {nullptr, 15, _T("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) : "null");
    m_sheet.SetLogoText(c.text, c.max);
    EXPECT_TRUE(m_sheet.GetLogoText() == c.shown);
  }
}

TEST_F(LogoPropertySheetTest, BandLiesLeftOfTheFirstButton) {
  ASSERT_TRUE(m_sheet.Create());
  CRect band = m_sheet.GetLogoRect(), ok = ItemRect(IDOK), tab;
  m_sheet.GetTabControl()->GetWindowRect(&tab);
  m_sheet.ScreenToClient(&tab);
  EXPECT_EQ(band.left, tab.left);
  EXPECT_EQ(band.right, ok.left - 5) << "a sheet without Back aligns with OK";
  EXPECT_EQ(band.top, ok.top);
  EXPECT_EQ(band.bottom, ok.bottom);
  m_sheet.DestroyWindow();

  CPropertyPage page(IDD_LAYER_PAGE1);
  CLogoPropertySheet wizard(_T("Wizard"));
  wizard.AddPage(&page);
  wizard.SetWizardMode();
  ASSERT_TRUE(wizard.Create());
  CRect back, pageRect;
  wizard.GetDlgItem(ID_WIZBACK)->GetWindowRect(&back);
  wizard.ScreenToClient(&back);
  page.GetWindowRect(&pageRect);
  wizard.ScreenToClient(&pageRect);
  band = wizard.GetLogoRect();
  EXPECT_EQ(band.right, back.left - 5);
  EXPECT_EQ(band.top, back.top);
  EXPECT_EQ(band.left, pageRect.left);
  wizard.DestroyWindow();
}

TEST_F(LogoPropertySheetTest, ProgressReplacesTheLogoAndGivesItBack) {
  m_sheet.SetLogoText(_T("Ovindo"), 15);
  ASSERT_TRUE(m_sheet.Create());
  ui::test::Render(m_sheet);
  CGradientProgressCtrl& bar = m_sheet.GetProgressCtrl();
  ASSERT_NE(bar.m_hWnd, nullptr) << "made at the first paint";
  EXPECT_EQ(bar.GetDlgCtrlID(), static_cast<int>(CLogoPropertySheet::kProgressId));
  EXPECT_FALSE(bar.IsWindowVisible());
  EXPECT_TRUE(bar.m_bShowPercent);
  int low = -1, high = -1;
  bar.GetRange(low, high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 100);

  m_sheet.ValidateRect(nullptr);
  m_sheet.SetProgressPos(50);
  EXPECT_TRUE(BandInvalid()) << "0 to 50 switches the band to the bar";
  ui::test::Render(m_sheet);
  EXPECT_TRUE(bar.IsWindowVisible());
  EXPECT_EQ(bar.GetPos(), 50);

  m_sheet.ValidateRect(nullptr);
  m_sheet.SetProgressPos(60);
  EXPECT_FALSE(BandInvalid()) << "a moving bar repaints only itself";
  EXPECT_EQ(bar.GetPos(), 60);

  m_sheet.SetProgressPos(0);
  EXPECT_TRUE(BandInvalid());
  ui::test::Render(m_sheet);
  EXPECT_FALSE(bar.IsWindowVisible());
  m_sheet.DestroyWindow();
}

TEST_F(LogoPropertySheetTest, ProgressSetBeforeTheFirstPaintIsShown) {
  m_sheet.SetProgressPos(30);
  ASSERT_TRUE(m_sheet.Create());
  ui::test::Render(m_sheet);
  EXPECT_TRUE(m_sheet.GetProgressCtrl().IsWindowVisible());
  EXPECT_EQ(m_sheet.GetProgressCtrl().GetPos(), 30);
  m_sheet.DestroyWindow();
}

TEST_F(LogoPropertySheetTest, BandShowsTheEngravedLogoOrThePlainFace) {
  ASSERT_TRUE(m_sheet.Create());
  m_sheet.SetLogoText(_T("Ovindo"), 15);
  ui::test::Image withLogo = ui::test::Render(m_sheet);
  EXPECT_GT(CountInBand(withLogo, GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF), 20) << "the text in the shadow colour";

  m_sheet.SetLogoText(_T("1234567890123456"), 15);
  ui::test::Image plain = ui::test::Render(m_sheet);
  CRect band = m_sheet.GetLogoRect();
  int area = band.Width() * band.Height();
  EXPECT_EQ(CountInBand(plain, GetSysColor(COLOR_BTNFACE) & 0xFFFFFF), area);
  m_sheet.DestroyWindow();
}

// The logo reads on a light desktop and on a dark one: its ink stands off
// the face by a good step of lightness.
TEST_F(LogoPropertySheetTest, TheLogoStandsOffTheFaceLightAndDark) {
  for (const bool darkDesktop : {false, true}) {
    SCOPED_TRACE(darkDesktop ? "dark desktop" : "light desktop");
    std::optional<ui::test::DarkDesktop> dark;
    if (darkDesktop) dark.emplace();
    ASSERT_TRUE(m_sheet.Create());
    m_sheet.SetLogoText(_T("Ovindo"), 15);
    const ui::test::Image image = ui::test::Render(m_sheet);
    const int face = ui::test::Lightness(GetSysColor(COLOR_BTNFACE));
    const CRect band = m_sheet.GetLogoRect();
    int standingOff = 0;
    for (int y = band.top; y < band.bottom; ++y)
      for (int x = std::max(0, static_cast<int>(band.left)); x < band.right; ++x)
        standingOff += std::abs(ui::test::Lightness(image.Pixel(x, y)) - face) >= 40;
    EXPECT_GT(standingOff, 40);
    m_sheet.DestroyWindow();
  }
}

TEST(LogoPropertySheetPagesTest, DeleteAllPagesDeletesEveryPageObject) {
  ui::EnsureApplication();
  g_deletedPages = 0;
  CLogoPropertySheet sheet(_T("Sheet"));
  for (UINT id : {IDD_LAYER_PAGE1, IDD_LAYER_PAGE2, IDD_LAYER_PAGE3}) sheet.AddPage(new CountedPage(id));
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(sheet.DeleteAllPages(), 0);
  EXPECT_EQ(sheet.GetPageCount(), 0);
  EXPECT_EQ(g_deletedPages, 3);
  sheet.DestroyWindow();
}

}  // namespace
