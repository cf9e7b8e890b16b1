// The self-painted status bar: pane records and their defaults, painting
// in the enabled and disabled colours, the ticker timer and its steps,
// progress panes, mouse messages passed to the owner, hit tests, and
// saved pane settings.

#include <gtest/gtest.h>

#include "BmpFiles.h"
#include "gui/XStatusBar.h"
#include "platform/ui/Resources.h"
#include "testing/ui/TestHelper.h"

namespace {

// Colours that differ clearly from one another, so an exact pixel count belongs to just one of
// them.
constexpr COLORREF kRed = RGB(220, 0, 0), kBlue = RGB(0, 0, 160), kGreen = RGB(0, 150, 0), kYellow = RGB(240, 240, 0);

class Owner : public CWnd {
 public:
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> mouse;
  LRESULT OnMouse(WPARAM w, LPARAM l) {
    // A message handler receives only the two parameters, so the message number is fetched from
    // the message being handled.
    mouse.emplace_back(GetCurrentMessage()->message, w, l);
    return 0;
  }
  // The map is static because the caller receives a pointer to it, which must remain valid after
  // the return.
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map = MessageMapBuilder<Owner>(CWnd::GetMessageMap())
                                      .Message(WM_LBUTTONDOWN, &Owner::OnMouse)
                                      .Message(WM_RBUTTONUP, &Owner::OnMouse)
                                      .Message(WM_MOUSEMOVE, &Owner::OnMouse);
    return &map;
  }
};

class XStatusBarTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), u"o", WS_POPUP, CRect(0, 0, 400, 100), nullptr, 0));
    owner.ShowWindow(SW_SHOW);
    // Three panes: index 0 is the separator, 1 has the identifier 101 and 2 has 102. The tests
    // address panes by index.
    static const UINT ids[] = {ID_SEPARATOR, 101, 102};
    ASSERT_TRUE(bar.CreateStatusBar(&owner, ids, 3));
    bar.MoveWindow(0, 70, 400, 24);
    bar.SetPaneInfo(1, 101, SBPS_NORMAL, 80);
    bar.SetPaneInfo(2, 102, SBPS_NORMAL, 60);
  }
  void TearDown() override { owner.DestroyWindow(); }
  // Counts of a colour inside a pane, from a fresh render.
  int Count(int pane, COLORREF c) {
    // Forces a complete paint. Painting also starts or stops the ticker timer, moves its text by a
    // step and places progress controls, so some tests call Count for that effect alone and ignore
    // the number.
    bar.Invalidate(FALSE);
    ui::test::Image img = ui::test::Render(bar);
    CRect r;
    bar.GetItemRect(pane, &r);
    int n = 0;
    // Stops at the edges of the image, because a pane's rectangle may reach beyond what was
    // rendered.
    for (int y = r.top; y < r.bottom && y < img.height; ++y)
      for (int x = r.left; x < r.right && x < img.width; ++x) n += img.Pixel(x, y) == c;
    return n;
  }
  Owner owner;
  XStatusBar bar;
};

TEST_F(XStatusBarTest, PanesStartWithTheDefaults) {
  XPaneInfo& p = bar.Pane(1);
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(p.dwMode, 0x100000u);
  EXPECT_EQ(p.crText[1], GetSysColor(COLOR_MENUTEXT));
  // Index 1 holds the enabled state and index 0 the disabled one. Disabled text is the face colour
  // with each part halved, so a part of 240 becomes 120.
  EXPECT_EQ(p.crText[0], RGB(GetRValue(face) / 2, GetGValue(face) / 2, GetBValue(face) / 2));
  EXPECT_EQ(p.crBack[0], face);
  EXPECT_EQ(p.crBack[1], face);
  EXPECT_EQ(bar.GetPaneID(2), 102u);
  // The setters return the previous value: 60 comes from SetUp, and 70 is then read back.
  EXPECT_EQ(bar.SetPaneWidth(2, 70), 60);
  EXPECT_EQ(bar.GetPaneWidth(2), 70);
  EXPECT_EQ(bar.SetPaneStyleEx(2, SBPS_POPOUT), UINT(SBPS_NORMAL));
  EXPECT_EQ(bar.GetPaneStyleEx(2), UINT(SBPS_POPOUT));
  // The enabled value comes first in the arguments although it is stored at index 1.
  p.SetNumber(-42, 7);
  EXPECT_EQ(p.strText[1], u"-42");
  EXPECT_EQ(p.strText[0], u"7");
  // A colour of -1 asks for the default, so the disabled text returns to half the face colour
  // while the enabled one becomes red.
  p.SetFgColor(kRed, COLORREF(-1));
  EXPECT_EQ(p.crText[0], RGB(GetRValue(face) / 2, GetGValue(face) / 2, GetBValue(face) / 2));
}

TEST_F(XStatusBarTest, PaneIsPaintedInTheColoursOfItsState) {
  struct Row {
    UINT style;
    COLORREF back, text;
  };
  // The disabled row expects the second argument of SetBkColor and SetFgColor below, the normal
  // row the first.
  const Row rows[] = {{SBPS_NORMAL, kBlue, kYellow}, {SBPS_DISABLED, kGreen, kRed}};
  XPaneInfo& p = bar.Pane(1);
  p.SetText(u"WWWW", u"MMMM");
  p.SetBkColor(kBlue, kGreen);
  p.SetFgColor(kYellow, kRed);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.style);
    bar.SetPaneStyleEx(1, r.style);
    EXPECT_GT(Count(1, r.back), 200);
    EXPECT_GT(Count(1, r.text), 0) << "the text, in its colour";
    // Not one pixel of the other state's background may appear, so the pane is filled from a
    // single state.
    EXPECT_EQ(Count(1, r.back == kBlue ? kGreen : kBlue), 0);
  }
}

TEST_F(XStatusBarTest, SetTextFillsTheFirstPane) {
  // Only the enabled text of pane 0 is set; the disabled text stays empty.
  EXPECT_EQ(bar.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Ready")), TRUE);
  EXPECT_EQ(bar.Pane(0).strText[1], u"Ready");
  EXPECT_EQ(bar.Pane(0).strText[0], u"");
  // A null text is accepted with TRUE and leaves the earlier text in place.
  EXPECT_EQ(bar.SendMessage(WM_SETTEXT, 0, 0), TRUE);
  EXPECT_EQ(bar.Pane(0).strText[1], u"Ready");
}

TEST_F(XStatusBarTest, MouseMessagesReachTheOwnerInBarCoordinates) {
  bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 5));
  bar.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(300, 7));
  bar.SendMessage(WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(1, 2));
  using M = std::tuple<UINT, WPARAM, LPARAM>;
  // The bar lies 70 pixels down in its owner, yet the point (12, 5) arrives as (12, 5) and not as
  // (12, 75). An owner that needs its own coordinates has to convert them.
  EXPECT_EQ(owner.mouse, (std::vector<M>{M{WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 5)},
                                         M{WM_RBUTTONUP, 0, MAKELPARAM(300, 7)},
                                         M{WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(1, 2)}}));
}

TEST_F(XStatusBarTest, HitTestFindsThePaneUnderAPoint) {
  for (int i = 0; i < 3; ++i) {
    CRect r;
    bar.GetItemRect(i, &r);
    CPoint p = r.CenterPoint();
    EXPECT_EQ(bar.HitTest(p), i);
  }
  // The last pixel of the bar, which is 400 by 24, at its lower right corner; no pane covers it.
  CPoint outside(399, 23);
  EXPECT_EQ(bar.HitTest(outside), -1);
}

TEST_F(XStatusBarTest, SavedPaneSettingsComeBackOnce) {
  XPaneInfo& p = bar.Pane(2);
  p.SetText(u"first");
  bar.SavePaneInfo(2);
  p.SetText(u"second");
  bar.SavePaneInfo(2);  // the first save stays
  bar.RestorePaneInfo(2);
  EXPECT_EQ(p.strText[1], u"first");
  p.SetText(u"third");
  bar.RestorePaneInfo(2);  // nothing saved any more
  EXPECT_EQ(p.strText[1], u"third");
  // Only the indexes 0 to 2 exist. Saving and restoring throw for others, on either side of the
  // range.
  EXPECT_THROW(bar.SavePaneInfo(3), std::out_of_range);
  EXPECT_THROW(bar.RestorePaneInfo(-1), std::out_of_range);
}

TEST_F(XStatusBarTest, TickerRunsTheTimerAndStepsEachPaint) {
  XPaneInfo& p = bar.Pane(1);
  p.SetText(u"x");
  p.SetMode(XPaneInfo::kText | XPaneInfo::kScrollX | DT_SINGLELINE);
  // The first paint starts the timer and moves the offset from 0 to 1.
  Count(1, kRed);
  EXPECT_TRUE(bar.IsTimerRunning());
  EXPECT_EQ(p.nScrollX, 1);
  // Once the text has passed, it enters again from the right edge.
  for (int i = 0; i < 40 && p.nScrollX > 0; ++i) {
    ASSERT_TRUE(ui::test::FireTimer(bar, XStatusBar::kTimerId));
    Count(1, kRed);
  }
  CRect r;
  bar.GetItemRect(1, &r);
  // A negative offset puts the text at the right edge: for a rectangle 80 wide it is -78, the
  // width less 2.
  EXPECT_EQ(p.nScrollX, -(r.Width() - 2));
  p.SetMode(XPaneInfo::kText);
  // The mode change is followed by a paint before the timer is checked, since the timer is handled
  // while painting.
  Count(1, kRed);
  EXPECT_FALSE(bar.IsTimerRunning());
}

TEST_F(XStatusBarTest, ProgressPaneOwnsAControlPlacedOverIt) {
  XPaneInfo& p = bar.Pane(2);
  ASSERT_TRUE(p.SetMode(XPaneInfo::kProgress | XPaneInfo::kSmooth));
  ASSERT_TRUE(p.pProgress);
  EXPECT_EQ(p.pProgress->GetParent(), &bar);
  EXPECT_TRUE(p.pProgress->GetStyle() & PBS_SMOOTH);
  // Rendered once before the position is read, so the control has been laid over its pane.
  Count(2, kRed);
  CRect pane, control;
  bar.GetItemRect(2, &pane);
  p.pProgress->GetWindowRect(&control);
  bar.ScreenToClient(&control);
  EXPECT_EQ(control, pane);
  // The control belongs to one pane record only; a copy that shared it would leave two owners for
  // one window.
  XPaneInfo copy(p);
  EXPECT_FALSE(copy.pProgress) << "copies leave the control with its pane";
  // Leaving progress mode gives the control up, so a pointer taken from pProgress earlier must not
  // be used after this.
  p.SetMode(XPaneInfo::kText);
  EXPECT_FALSE(p.pProgress);
}

TEST_F(XStatusBarTest, BitmapPaneIsAlignedOrStretched) {
  bmptest::TempDir dir;
  // The picture is 10 by 6 and entirely green, so drawn once at its own size it gives exactly 60
  // green pixels.
  dir.Write("tile.bmp", bmptest::Picture24(10, 6, [](int, int) { return kGreen; }).Bytes());
  // Links the name IDB_TILE to the picture, so that it can be found once the folder is loaded as
  // resources.
  std::string rc = "IDB_TILE BITMAP \"tile.bmp\"\n";
  dir.Write("bar.rc", std::vector<uint8_t>(rc.begin(), rc.end()));
  ASSERT_TRUE(ui::LoadResourceFolder(dir.Path()));
  XPaneInfo& p = bar.Pane(1);
  // Both states get a blue background, so any green in the pane must come from the picture.
  p.SetBkColor(kBlue, kBlue);
  CRect inner;
  bar.GetItemRect(1, &inner);
  // The picture is placed inside a border one pixel wide, so the corners in the table are those of
  // the inner rectangle.
  inner.DeflateRect(1, 1);
  struct Row {
    const char* name;
    LPCWSTR bitmap;
    DWORD mode;
    CPoint green;  // a pixel that must be green, inside the pane
    int count;     // green pixels in the pane
  };
  // Right and bottom of a rectangle lie outside it, hence the -1 for the last pixel. An unknown
  // picture name is no error and leaves the pane without green; its point of (-1, -1) tells the
  // loop that there is no pixel to check.
  const Row rows[] = {
      {"top left", u"IDB_TILE", 0, inner.TopLeft(), 60},
      {"bottom right", u"IDB_TILE", DT_RIGHT | DT_BOTTOM, CPoint(inner.right - 1, inner.bottom - 1), 60},
      {"centred", u"IDB_TILE", DT_CENTER | DT_VCENTER, inner.CenterPoint(), 60},
      {"stretched", u"IDB_TILE", XPaneInfo::kStretch, CPoint(inner.right - 1, inner.top), inner.Width() * inner.Height()},
      {"missing picture", u"IDB_NONE", 0, CPoint(-1, -1), 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    p.SetBitmap(r.bitmap, r.bitmap);
    p.SetMode(XPaneInfo::kBitmap | r.mode);
    EXPECT_EQ(Count(1, kGreen), r.count);
    if (r.green.x >= 0) {
      EXPECT_EQ(ui::test::Render(bar).Pixel(r.green.x, r.green.y), kGreen);
    }
  }
}

}  // namespace
