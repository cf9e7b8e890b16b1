// The shared window class and the tour's push button: registration, the
// click reported to the parent, a press taken back, and the drawing.

#include <gtest/gtest.h>

#include "gui/TourButton.h"
#include "gui/TourWndClass.h"
#include "testing/ui/TestHelper.h"

namespace {

// Drives the tour's push button with mouse messages and examines its drawing. CommandParent stands
// in for the window around it and records each command it receives, which is how the tests see a
// click. The fixture creates the parent first, since the button is its child, and shows both. The
// drawing tests render the button to an image and check single pixels or count those of the text.
class CommandParent : public CWnd {
 public:
  std::vector<std::pair<WPARAM, LPARAM>> commands;
  BOOL OnCommand(WPARAM w, LPARAM l) override {
    commands.emplace_back(w, l);
    return TRUE;
  }
};

class TourButtonTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"p", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0));
    parent.ShowWindow(SW_SHOW);
    // The button is 100 by 30 pixels. Mouse positions and image pixels below are relative to its
    // own corner, so (50, 15) is its middle.
    ASSERT_TRUE(button.Create(nullptr, u"Next", WS_VISIBLE, CRect(10, 10, 110, 40), &parent, 42));
  }
  // Destroying a window destroys its children too, so the button goes with it.
  void TearDown() override { parent.DestroyWindow(); }
  CommandParent parent;
  CTourButtonWnd button;
};

TEST(TourWndClassTest, RegistersOnceWithItsLook) {
  ui::EnsureApplication();
  EXPECT_TRUE(RegisterTourWndClass());
  EXPECT_TRUE(RegisterTourWndClass()) << "already there";
  WNDCLASSW wc{};
  ASSERT_TRUE(GetClassInfoW(AfxGetInstanceHandle(), u"VorlishTourWnd", &wc));
  EXPECT_EQ(wc.style & (CS_HREDRAW | CS_VREDRAW), UINT(CS_HREDRAW | CS_VREDRAW));
  // A window class takes a system colour as its index plus one, cast to a brush.
  EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1)));
  EXPECT_EQ(wc.cbWndExtra, 0);
  // Registering the name a second time directly is refused: there is one.
  WNDCLASSW again = wc;
  again.lpszClassName = u"VorlishTourWnd";
  EXPECT_EQ(RegisterClassW(&again), 0);
}

TEST_F(TourButtonTest, ClickInsideReportsTheIdAndHandle) {
  WCHAR cls[64] = {};
  GetClassNameW(button, cls, 64);
  EXPECT_EQ(std::u16string(cls), u"VorlishTourWnd");
  button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 15));
  EXPECT_TRUE(button.IsPressed());
  // With the mouse captured, the button also gets a release that happens outside it.
  EXPECT_EQ(CWnd::GetCapture(), &button);
  button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(50, 15));
  ASSERT_EQ(parent.commands.size(), 1u);
  // The low word of WPARAM is the control's id, the high word the notification code, where 0 is a
  // click; LPARAM is the button's handle.
  EXPECT_EQ(LOWORD(parent.commands[0].first), 42);
  EXPECT_EQ(HIWORD(parent.commands[0].first), 0);
  EXPECT_EQ(parent.commands[0].second, reinterpret_cast<LPARAM>(button.m_hWnd));
  EXPECT_FALSE(button.IsPressed());
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(TourButtonTest, ReleaseOutsideSendsNothing) {
  button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 15));
  // Valid positions run from 0 to 99 across and 0 to 29 down, so (50, 30) and (100, 0) are the
  // first ones past the edges.
  const POINT outside[] = {{150, 15}, {-3, 15}, {50, 30}, {100, 0}};  // right and bottom edges are outside
  for (POINT p : outside) {
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 15));
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    EXPECT_FALSE(button.IsPressed());
  }
  EXPECT_TRUE(parent.commands.empty());
}

TEST_F(TourButtonTest, DrawsAWhiteRoundedButtonWithAGreyFrame) {
  const COLORREF grey = RGB(191, 191, 191), white = RGB(255, 255, 255);
  ui::test::Image up = ui::test::Render(button);
  EXPECT_EQ(up.Pixel(0, 15), grey);
  EXPECT_EQ(up.Pixel(1, 15), white) << "one pixel of frame";
  EXPECT_EQ(up.Pixel(99, 15), grey);
  EXPECT_EQ(up.Pixel(5, 15), white);
  EXPECT_NE(up.Pixel(0, 0), white) << "rounded corner";
  // Counts dark pixels in the middle, clear of the frame. The low bar of 5 keeps the test
  // independent of the font's exact shapes.
  int dark = 0;
  for (int x = 30; x < 70; ++x)
    for (int y = 5; y < 25; ++y) dark += GetRValue(up.Pixel(x, y)) < 100;
  EXPECT_GT(dark, 5) << "the text";

  button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 15));
  ui::test::Image down = ui::test::Render(button);
  // The same pixel was white in the button at rest.
  EXPECT_EQ(down.Pixel(1, 15), grey) << "two pixels while pressed";
  // Released outside, which ends the press without a command.
  button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(500, 15));
}

TEST_F(TourButtonTest, OnADarkDesktopTheButtonIsDarkWithLightText) {
  ui::test::DarkDesktop dark;
  button.Invalidate();
  const ui::test::Image up = ui::test::Render(button);
  // Only lightness is compared on a dark desktop, not exact colours.
  const COLORREF face = up.Pixel(5, 15), frame = up.Pixel(0, 15);
  EXPECT_LT(ui::test::Lightness(face), 110);
  EXPECT_GT(ui::test::Lightness(frame), ui::test::Lightness(face)) << "the frame shows";
  // The bar of 150 lies well above the 110 allowed for the face, so the background cannot be
  // counted as text.
  int light = 0;
  for (int x = 30; x < 70; ++x)
    for (int y = 5; y < 25; ++y) light += ui::test::Lightness(up.Pixel(x, y)) > 150;
  EXPECT_GT(light, 5) << "the text";
}

}  // namespace
