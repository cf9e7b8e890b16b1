// The title band, painted headless: parent background, the round picture
// with its key colour left out, the number over it and the title beside it.
#include "gui/ImageTitleCtrl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"
#include "testing/TempFolder.h"

namespace {

constexpr COLORREF kBackground = RGB(0, 128, 0);
constexpr COLORREF kDisc = RGB(200, 0, 0);
constexpr COLORREF kNumber = RGB(0, 0, 0);
constexpr int kPicture = 20;

// A parent that gives its statics a green background.
class GreenParent : public CWnd {
 public:
  HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return m_brush; }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<GreenParent>(CWnd::GetMessageMap()).On(WM_CTLCOLORSTATIC, &GreenParent::OnCtlColor);
    return &map;
  }
  CBrush m_brush{kBackground};
};

// A 20 x 20 picture, magenta but for a red square at (5..14, 5..14).
std::string RoundButtonBmp() {
  auto le = [](std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const uint32_t rowBytes = kPicture * 3, pixels = rowBytes * kPicture;
  std::string s = "BM";
  le(s, 54 + pixels, 4), le(s, 0, 4), le(s, 54, 4);
  le(s, 40, 4), le(s, kPicture, 4), le(s, kPicture, 4), le(s, 1, 2), le(s, 24, 2);
  le(s, 0, 4), le(s, pixels, 4), le(s, 2835, 4), le(s, 2835, 4), le(s, 0, 4), le(s, 0, 4);
  for (int y = kPicture - 1; y >= 0; --y)
    for (int x = 0; x < kPicture; ++x) {
      bool disc = x >= 5 && x < 15 && y >= 5 && y < 15;
      COLORREF c = disc ? kDisc : CImageTitleCtrl::kKeyColour;
      s += static_cast<char>(GetBValue(c)), s += static_cast<char>(GetGValue(c)), s += static_cast<char>(GetRValue(c));
    }
  return s;
}

class ImageTitleCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    // The program folder is the scratch folder, so that each test decides
    // whether a picture is installed.
    m_program = GetCurrentModuleFileName();
    m_folder.Write("ovshell", "");
    ASSERT_EQ(SetCurrentModuleFileName(m_folder.Path("ovshell")), 1);
    ASSERT_TRUE(m_parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 400, 100), nullptr, 0));
    m_parent.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    m_parent.DestroyWindow();
    SetCurrentModuleFileName(m_program);
  }
  void Make(int height) {
    ASSERT_TRUE(m_title.Create(_T("Static"), _T(""), WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, height), &m_parent, 1300));
  }
  // The title's colour: blue.
  static COLORREF Title() { return RGB(0, 0, 255); }
  // The leftmost column where the band with the title differs from the
  // band without it: where the title starts.
  int TitleStart() {
    const ui::test::Image with = ui::test::Render(m_title);
    const int number = m_title.GetNumber();
    m_title.SetTitle(number, nullptr);
    const ui::test::Image without = ui::test::Render(m_title);
    for (int x = 0; x < with.width; ++x)
      for (int y = 0; y < with.height; ++y)
        if (with.Pixel(x, y) != without.Pixel(x, y)) return x;
    return -1;
  }
  // Columns [from, to) that hold a pixel of `colour`.
  static int Count(const ui::test::Image& image, COLORREF colour, int from, int to) {
    int n = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = from; x < std::min(to, image.width); ++x) n += image.Pixel(x, y) == colour;
    return n;
  }

  KString m_program;
  ov::test::TempFolder m_folder;
  GreenParent m_parent;
  CImageTitleCtrl m_title;
};

// Without a picture installed in the program folder the program's own round
// picture is drawn, with the number over it and the title beside it.
TEST_F(ImageTitleCtrlTest, WithoutAnInstalledPictureTheBuiltInOneCarriesTheNumber) {
  Make(40);
  m_title.SetTitle(3, _T("Logs"));
  ui::test::Image image = ui::test::Render(m_title);
  ASSERT_EQ(image.height, 40);
  EXPECT_TRUE(m_title.HasPicture());
  const int margin = (40 - kPicture) / 2;
  EXPECT_EQ(image.Pixel(1, 1), kBackground);
  EXPECT_GT(Count(image, kNumber, margin, margin + kPicture + 10), 3) << "the number over the picture";
  EXPECT_GT(Count(image, Title(), margin + 10, 300), 10);
  EXPECT_EQ(Count(image, CImageTitleCtrl::kKeyColour, 0, 300), 0);
  EXPECT_GE(TitleStart(), margin + 10) << "the title beside the picture";
}

TEST_F(ImageTitleCtrlTest, PictureLeavesOutItsKeyColourAndCarriesTheNumber) {
  m_folder.Write("round_button.bmp", RoundButtonBmp());
  Make(40);
  m_title.SetTitle(3, _T("Logs"));
  ui::test::Image image = ui::test::Render(m_title);
  ASSERT_TRUE(m_title.HasPicture());
  const int margin = (40 - kPicture) / 2;
  EXPECT_EQ(image.Pixel(1, margin + 1), kBackground) << "magenta shows the parent's background";
  EXPECT_EQ(image.Pixel(7, margin + 7), kDisc);
  EXPECT_GT(Count(image, kNumber, margin + 10, margin + kPicture + 10), 3) << "the number over the picture";
  EXPECT_GT(Count(image, Title(), margin + kPicture + 10, 300), 10);
  EXPECT_EQ(Count(image, CImageTitleCtrl::kKeyColour, 0, 300), 0);
  EXPECT_GE(TitleStart(), margin + kPicture + 10) << "the title beside the picture";
}

// The title is large, bold and italic, in blue over a white shadow, the
// same on a light desktop as on a dark one.
TEST_F(ImageTitleCtrlTest, TheTitleIsBlueBoldItalicArialOverAWhiteShadow) {
  EXPECT_EQ(ui::test::DescribeFont(m_title.GetTitleFont()), "Arial 20 700 italic");
  for (const bool darkDesktop : {false, true}) {
    SCOPED_TRACE(darkDesktop ? "dark desktop" : "light desktop");
    std::optional<ui::test::DarkDesktop> dark;
    if (darkDesktop) dark.emplace();
    CImageTitleCtrl title;
    ASSERT_TRUE(title.Create(_T("Static"), _T(""), WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 40), &m_parent, 1301));
    title.SetTitle(-1, _T("Logs"));
    const ui::test::Image image = ui::test::Render(title);
    EXPECT_GT(Count(image, Title(), 0, 300), 10);
    EXPECT_GT(Count(image, RGB(255, 255, 255), 0, 300), 10) << "the white shadow";
    title.DestroyWindow();
  }
}

TEST_F(ImageTitleCtrlTest, ControlLowerThanThePictureShowsOnlyItsBackground) {
  m_folder.Write("round_button.bmp", RoundButtonBmp());
  Make(kPicture - 2);
  m_title.SetTitle(3, _T("Logs"));
  ui::test::Image image = ui::test::Render(m_title);
  EXPECT_EQ(Count(image, kBackground, 0, image.width), image.width * image.height);
}

TEST_F(ImageTitleCtrlTest, SetTitleClearsNumberAndText) {
  Make(40);
  m_title.SetTitle(2, _T("Files"));
  m_title.ValidateRect(nullptr);
  m_title.SetTitle(-1, nullptr);
  EXPECT_EQ(m_title.GetNumber(), -1);
  EXPECT_TRUE(m_title.GetTitle().IsEmpty());
  CRect update;
  EXPECT_TRUE(GetUpdateRect(m_title, &update, FALSE));
  ui::test::Image image = ui::test::Render(m_title);
  EXPECT_EQ(Count(image, Title(), 0, image.width), 0);
}

}  // namespace
