// The logo sheet: the band beside the buttons shows the engraved logo, the
// plain face colour or a progress bar, and the sheet can delete its pages.
#include "gui/LogoPropertySheet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "gui/PageTitles.h"
#include "platform/ui/Controls.h"
#include "platform/ui/HeadingStyle.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/tests/resources/layer_sample.h"

namespace {

// Shared by the whole test program and never reset by the page class, so a test that reads it has
// to set it to 0 first.
int g_deletedPages = 0;

class CountedPage : public CPropertyPage {
 public:
  explicit CountedPage(UINT id) : CPropertyPage(id) {}
  ~CountedPage() override { ++g_deletedPages; }
};

// SetUp adds the page but makes no window. Each test calls Create itself, which lets it set the
// logo or the progress before the window exists.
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
    // The band is in client coordinates and indexes the rendered image directly. A left edge below
    // 0 is clipped, so that no column before the image's first is read.
    CRect band = m_sheet.GetLogoRect();
    int n = 0;
    for (int y = band.top; y < band.bottom; ++y)
      for (int x = std::max(0, static_cast<int>(band.left)); x < band.right; ++x) n += image.Pixel(x, y) == colour;
    return n;
  }
  // The layer tells only whether something of the sheet awaits a repaint.
  bool BandInvalid() { return GetUpdateRect(m_sheet, nullptr, FALSE) != FALSE; }

  // Declared before the sheet so that it is destroyed after it: the sheet is given a pointer to
  // this page.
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
    // The limit is inclusive: 15 characters pass with a limit of 15, while 16 give an empty logo,
    // not a shortened one. A null text counts as empty.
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

  // A wizard has Back as its first button and shows no tabs, so the band ends 5 pixels before Back
  // and starts at the page's left edge.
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
  // The bar's window is not there until the sheet has been painted, so this render has to come
  // before the checks on it.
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

  // Clears whatever is still waiting for a repaint, so that an update region found afterwards
  // comes from SetProgressPos alone.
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

  // The sheet is still valid from the check above, so the pending repaint comes from this call:
  // position 0 ends the progress and hands the band back to the logo.
  m_sheet.SetProgressPos(0);
  EXPECT_TRUE(BandInvalid());
  EXPECT_FALSE(bar.IsWindowVisible()) << "an ended step's bar goes at once, before the band's next paint";
  ui::test::Render(m_sheet);
  EXPECT_FALSE(bar.IsWindowVisible());
  m_sheet.DestroyWindow();
}

TEST_F(LogoPropertySheetTest, ProgressSetBeforeTheFirstPaintIsShown) {
  // There is no bar yet at this point. The sheet has to keep the position and pass it on when the
  // first paint makes the bar.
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
  // The mask drops the top byte, so that only red, green and blue are compared with the image.
  EXPECT_GT(CountInBand(withLogo, GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF), 20) << "the text in the shadow colour";

  m_sheet.SetLogoText(_T("1234567890123456"), 15);
  ui::test::Image plain = ui::test::Render(m_sheet);
  CRect band = m_sheet.GetLogoRect();
  int area = band.Width() * band.Height();
  // 16 characters against a limit of 15 leave the band without text. The count must equal the
  // whole area, so a single pixel of another colour, such as a rest of the earlier logo, fails the
  // test.
  EXPECT_EQ(CountInBand(plain, GetSysColor(COLOR_BTNFACE) & 0xFFFFFF), area);
  m_sheet.DestroyWindow();
}

// The one frame of every wizard: each page headed with its title above it,
// the pages of one size, and a result page that Finish alone leaves.
class LogoWizardFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    SetPageTitle(&m_first, _T("Where to"));
    SetPageTitle(&m_third, _T("Ready"));
    for (CPropertyPage* page : {&m_first, &m_second, &m_third}) m_wizard.AddPage(page);
    m_wizard.SetWizardMode();
    m_wizard.ShowProgramLogo();
  }
  void TearDown() override {
    ui::SetModalHook(nullptr);
    // Tests here may end with the wizard still open, by design or at a failed ASSERT. Its window
    // goes now, while the page objects still exist.
    if (m_wizard.m_hWnd) m_wizard.DestroyWindow();
  }
  CRect PageRect(CPropertyPage& page) {
    CRect r;
    page.GetWindowRect(&r);
    m_wizard.ScreenToClient(&r);
    return r;
  }
  // These two take the raw window handle because the modal hook is given one.
  static bool Enabled(HWND sheet, int id) { return ::IsWindowEnabled(::GetDlgItem(sheet, id)) != FALSE; }
  static bool Shown(HWND sheet, int id) { return ::IsWindowVisible(::GetDlgItem(sheet, id)) != FALSE; }
  // Pixels of the heading's colour inside `rect`.
  static int HeadingPixels(const ui::test::Image& image, const CRect& rect) {
    const COLORREF heading = ui::GetHeadingStyle().colour & 0xFFFFFF;
    int n = 0;
    for (int y = std::max(0, static_cast<int>(rect.top)); y < rect.bottom && y < image.height; ++y)
      for (int x = std::max(0, static_cast<int>(rect.left)); x < rect.right && x < image.width; ++x)
        n += (image.Pixel(x, y) & 0xFFFFFF) == heading;
    return n;
  }

  // The second page is titled by its template's caption alone.
  CPropertyPage m_first{IDD_LAYER_PAGE1}, m_second{IDD_LAYER_PAGE2}, m_third{IDD_LAYER_PAGE3};
  // The empty caption is what makes the window title follow the heading of the current page.
  CLogoPropertySheet m_wizard{_T("")};
};

TEST_F(LogoWizardFrameTest, EveryPageIsHeadedWithItsTitleAboveIt) {
  ASSERT_TRUE(m_wizard.Create());
  // Measured on the first page and compared at each step, so a page laid out by its own template
  // size would be noticed.
  const CRect firstPage = PageRect(m_first);
  const struct {
    CPropertyPage* page;
    const char16_t* heading;
  } steps[] = {{&m_first, u"Where to"}, {&m_second, u"Options"}, {&m_third, u"Ready"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.heading, step.heading + std::char_traits<char16_t>::length(step.heading)));
    ASSERT_EQ(m_wizard.GetActivePage(), step.page);
    EXPECT_EQ(m_wizard.GetHeadingText(), CString(step.heading));
    CString caption;
    m_wizard.GetWindowText(caption);
    EXPECT_EQ(caption, CString(step.heading)) << "a wizard without a caption of its own is titled alike";
    const CRect page = PageRect(*step.page), heading = m_wizard.GetHeadingRect();
    EXPECT_EQ(page, firstPage) << "every page of the sheet has one place and size";
    // In line with the page's fields.
    CRect margin(0, 0, 7, 0);
    // The 7 is in dialog units, which MapDialogRect turns into pixels by the page's font. With an
    // average character width of 8 pixels, 7 units become 7 * 8 / 4 = 14, left in margin.right.
    step.page->MapDialogRect(&margin);
    EXPECT_EQ(heading.left, page.left + margin.right);
    EXPECT_EQ(heading.right, page.right - margin.right);
    EXPECT_LE(heading.bottom, page.top);
    EXPECT_GE(heading.Height(), 20);
    EXPECT_GT(HeadingPixels(ui::test::Render(m_wizard), heading), 30) << "the title is drawn in the heading's look";
    m_wizard.PressButton(PSBTN_NEXT);
  }
}

TEST_F(LogoWizardFrameTest, APageWithItsOwnHeadingTakesTheBand) {
  // The flag marks the page as one that heads itself. It is set before Create, so the sheet knows
  // of it when the window is made.
  m_second.m_psp.dwFlags |= PSP_HIDEHEADER;
  ASSERT_TRUE(m_wizard.Create());
  const CRect first = PageRect(m_first);
  m_wizard.PressButton(PSBTN_NEXT);
  ASSERT_EQ(m_wizard.GetActivePage(), &m_second);
  EXPECT_EQ(m_wizard.GetHeadingText(), CString());
  EXPECT_TRUE(m_wizard.GetHeadingRect().IsRectEmpty());
  const CRect second = PageRect(m_second);
  // The page grows upwards into the band: its top moves by the band's height, while its bottom and
  // width stay as they were.
  EXPECT_EQ(second.top, first.top - CLogoPropertySheet::kHeadingBandHeight);
  EXPECT_EQ(second.bottom, first.bottom);
  EXPECT_EQ(second.Width(), first.Width());
  m_wizard.PressButton(PSBTN_NEXT);
  EXPECT_EQ(m_wizard.GetHeadingText(), CString(u"Ready")) << "the next page is headed again";
}

// The band costs room only where a headed page needs it: a sheet whose
// tallest page heads itself is no taller than one without any heading.
TEST_F(LogoWizardFrameTest, TheBandTakesRoomOnlyWhereAHeadedPageNeedsIt) {
  // The sheet is as high as its neediest page. In the middle row the short page needs 90 units
  // plus the band, which still fits into the tall page's 120, so nothing is added. In the last row
  // the tall page needs 120 plus the band, and the sheet grows by exactly that.
  const struct {
    const char* name;
    DWORD shortPage, tallPage;  // flags of a 90 and a 120 units high page
    int taller;                 // than the sheet of pages that head themselves
  } rows[] = {
      {"both head themselves", PSP_HIDEHEADER, PSP_HIDEHEADER, 0},
      {"the tall one heads itself", 0, PSP_HIDEHEADER, 0},
      {"both are headed", 0, 0, CLogoPropertySheet::kHeadingBandHeight},
  };
  int plain = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CPropertyPage shortPage(IDD_LAYER_PAGE3), tallPage(IDD_LAYER_PAGE2);
    shortPage.m_psp.dwFlags |= row.shortPage;
    tallPage.m_psp.dwFlags |= row.tallPage;
    CLogoPropertySheet sheet(_T("Wizard"));
    sheet.AddPage(&shortPage);
    sheet.AddPage(&tallPage);
    sheet.SetWizardMode();
    ASSERT_TRUE(sheet.Create());
    CRect client;
    sheet.GetClientRect(&client);
    // The first row sets the height the others are measured against, so the row whose pages both
    // head themselves has to stay first. 0 means not measured yet.
    if (!plain) plain = client.Height();
    EXPECT_EQ(client.Height(), plain + row.taller);
    sheet.DestroyWindow();
  }
}

TEST_F(LogoWizardFrameTest, ATabbedSheetHasNoHeading) {
  CPropertyPage page(IDD_LAYER_PAGE1);
  SetPageTitle(&page, _T("General"));
  CLogoPropertySheet sheet(_T("Settings"));
  sheet.AddPage(&page);
  ASSERT_TRUE(sheet.Create());
  // The page does have a title, but SetWizardMode was not called, and a tabbed sheet leaves the
  // heading empty.
  EXPECT_EQ(sheet.GetHeadingText(), CString());
  EXPECT_TRUE(sheet.GetHeadingRect().IsRectEmpty());
  sheet.DestroyWindow();
}

// A last page that offers Finish alone still has Cancel, and Escape and
// closing the window cancel as on every page: the sheet has no way of its
// own to end.
TEST_F(LogoWizardFrameTest, OnALastPageFinishAndCancelEndTheWizard) {
  const struct {
    const char* how;
    std::function<void(HWND)> leave;
    INT_PTR result;
  } ways[] = {
      {"Cancel", [](HWND sheet) { ui::test::Click(sheet, IDCANCEL); }, IDCANCEL},
      {"Escape", [](HWND sheet) { ui::test::PressKey(sheet, VK_ESCAPE); }, IDCANCEL},
      {"closing the window", [](HWND sheet) { ::SendMessageW(sheet, WM_CLOSE, 0, 0); }, IDCANCEL},
      {"Finish", [](HWND sheet) { ui::test::Click(sheet, ID_WIZFINISH); }, ID_WIZFINISH},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    bool checked = false;
    ui::SetModalHook([&](HWND sheet) {
      // Two presses lead from the first of the three pages to the last.
      m_wizard.PressButton(PSBTN_NEXT);
      m_wizard.PressButton(PSBTN_NEXT);
      // Finish is the only button named here, which leaves Back disabled. Cancel has to stay
      // enabled all the same.
      m_wizard.SetWizardButtons(PSWIZB_FINISH);
      EXPECT_TRUE(Shown(sheet, ID_WIZFINISH) && Enabled(sheet, ID_WIZFINISH));
      EXPECT_FALSE(Enabled(sheet, ID_WIZBACK));
      EXPECT_TRUE(Enabled(sheet, IDCANCEL));
      checked = true;
      // This ends the sheet, so the checks on its buttons have to come before it.
      way.leave(sheet);
    });
    EXPECT_EQ(m_wizard.DoModal(), way.result);
    // Shows that the hook ran. Without it, a DoModal that returned IDCANCEL without showing the
    // sheet would pass for three of the four ways.
    EXPECT_TRUE(checked);
  }
}

// The logo reads on a light desktop and on a dark one: its ink stands off
// the face by a good step of lightness.
TEST_F(LogoPropertySheetTest, TheLogoStandsOffTheFaceLightAndDark) {
  for (const bool darkDesktop : {false, true}) {
    SCOPED_TRACE(darkDesktop ? "dark desktop" : "light desktop");
    // The optional lets the dark desktop exist in one pass only. It is set up before Create, so
    // the sheet is made and painted under it, and it goes at the end of the pass.
    std::optional<ui::test::DarkDesktop> dark;
    if (darkDesktop) dark.emplace();
    ASSERT_TRUE(m_sheet.Create());
    m_sheet.SetLogoText(_T("Ovindo"), 15);
    const ui::test::Image image = ui::test::Render(m_sheet);
    // Read anew in each pass, because the face colour belongs to the desktop in force.
    const int face = ui::test::Lightness(GetSysColor(COLOR_BTNFACE));
    const CRect band = m_sheet.GetLogoRect();
    // Counts pixels at least 40 steps lighter or darker than the face, so the ink may differ in
    // either direction. With a face of 200, a pixel of 160 counts and one of 170 does not.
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
  // The pages come from new because DeleteAllPages deletes the objects themselves; pages on the
  // stack, as in the other tests, must not be given to it.
  for (UINT id : {IDD_LAYER_PAGE1, IDD_LAYER_PAGE2, IDD_LAYER_PAGE3}) sheet.AddPage(new CountedPage(id));
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(sheet.DeleteAllPages(), 0);
  EXPECT_EQ(sheet.GetPageCount(), 0);
  // The sheet's count of 0 would also hold if the pages were merely removed; the three destructor
  // calls show that the objects are gone.
  EXPECT_EQ(g_deletedPages, 3);
  sheet.DestroyWindow();
}

}  // namespace
