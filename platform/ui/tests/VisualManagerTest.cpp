// The application look: the active visual manager colours frames, panes
// and bars; a look of its own gives the application its palette (so the
// system colours follow it) and every window repaints.

#include "platform/ui/VisualManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/FrameWndEx.h"
#include "platform/ui/tests/resources/layer_sample.h"
#include "testing/ui/ControlEdges.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/CodePage.h"

namespace {

// Lets a Qt colour be compared with GetSysColor. The alpha value is dropped, as a COLORREF made by
// RGB has no place for it.
COLORREF Ref(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }
using ui::test::Lightness;

// The active look, its style and the application palette are shared by the whole process. TearDown
// therefore resets the style and the manager after every test, even a failed one; otherwise the
// next SetUp would store a look's palette as the desktop's.
struct LookTest : ::testing::Test {
  void SetUp() override {
    ui::EnsureApplication();
    // Read before the test picks a look, since a look with its own palette replaces what
    // QApplication::palette() returns.
    m_desktop = QApplication::palette();
  }
  // The desktop's palette, kept by the looks.
  void TearDown() override {
    CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_LunaBlue);
    CMFCVisualManager::SetDefaultManager(nullptr);
  }
  QPalette m_desktop;
};

struct LookRow {
  const char* what;
  const CRuntimeClass* cls;
  // Matters to the Office2007 rows. The others carry luna blue, so that each pass through the
  // table starts from a known style and not from the one an earlier row left.
  CMFCVisualManagerOffice2007::Style style;
};
// The last four rows share one class and differ in style alone, so a test has to call both
// SetStyle and SetDefaultManager for each row.
const LookRow kLooks[] = {
    {"plain", RUNTIME_CLASS(CMFCVisualManager), CMFCVisualManagerOffice2007::Office2007_LunaBlue},
    {"flat", RUNTIME_CLASS(CMFCVisualManagerOfficeXP), CMFCVisualManagerOffice2007::Office2007_LunaBlue},
    {"platform", RUNTIME_CLASS(CMFCVisualManagerWindows), CMFCVisualManagerOffice2007::Office2007_LunaBlue},
    {"blue bars", RUNTIME_CLASS(CMFCVisualManagerOffice2003), CMFCVisualManagerOffice2007::Office2007_LunaBlue},
    {"warm grey", RUNTIME_CLASS(CMFCVisualManagerVS2005), CMFCVisualManagerOffice2007::Office2007_LunaBlue},
    {"luna blue", RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_LunaBlue},
    {"obsidian", RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_ObsidianBlack},
    {"aqua", RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_Aqua},
    {"silver", RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_Silver},
};

TEST_F(LookTest, OnADarkDesktopEveryLookIsDarkWithLightText) {
  // Lives until the end of the test body, so the desktop is light again before TearDown resets the
  // look.
  ui::test::DarkDesktop dark;
  ASSERT_TRUE(CMFCVisualManager::IsDesktopDark());
  std::vector<COLORREF> panels;
  for (const LookRow& r : kLooks) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(CMFCVisualManagerOffice2007::SetStyle(r.style));
    CMFCVisualManager::SetDefaultManager(r.cls);
    const CMFCVisualManager* look = CMFCVisualManager::GetInstance();
    // Backgrounds must stay below 110 and the texts below above 150, which leaves more than 40
    // steps of lightness between any text and any background checked here.
    for (LookColor part : {LookColor::FrameBack, LookColor::BarBack, LookColor::RibbonPanel, LookColor::PaneCaption,
                           LookColor::TabActive})
      EXPECT_LT(Lightness(look->GetColor(part)), 110) << "part " << static_cast<int>(part);
    for (LookColor part : {LookColor::RibbonText, LookColor::PaneCaptionText, LookColor::TabText})
      EXPECT_GT(Lightness(look->GetColor(part)), 150) << "part " << static_cast<int>(part);
    // Dialogs, trees and the system colours are dark too.
    EXPECT_LT(Lightness(GetSysColor(COLOR_BTNFACE)), 110);
    EXPECT_LT(Lightness(GetSysColor(COLOR_WINDOW)), 110);
    EXPECT_GT(Lightness(GetSysColor(COLOR_WINDOWTEXT)), 150);
    // Looks without a palette of their own are left out, because they take the desktop's colours
    // and could rightly share a shade.
    if (look->HasOwnPalette()) panels.push_back(look->GetColor(LookColor::RibbonPanel));
  }
  std::sort(panels.begin(), panels.end());
  // Sorting puts equal shades side by side, and unique returns the end only if it removed none.
  // With 3, 1, 3 the sorted list is 1, 3, 3 and unique stops one short of the end.
  EXPECT_EQ(std::unique(panels.begin(), panels.end()), panels.end()) << "each own look keeps a shade of its own";
}

// On a light desktop the black scheme darkens what it draws itself, the
// frame with the ribbon's tab row and its light tab texts; its bars, panels,
// dialogs and the system colours stay light with dark text.
TEST_F(LookTest, TheBlackLookDarkensItsFrameAloneOnALightDesktop) {
  // The limits below hold for a light desktop only, so a test run that starts on a dark one stops
  // here with a clear cause.
  ASSERT_FALSE(CMFCVisualManager::IsDesktopDark());
  ASSERT_TRUE(CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_ObsidianBlack));
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
  const CMFCVisualManager* look = CMFCVisualManager::GetInstance();
  EXPECT_LT(Lightness(look->GetColor(LookColor::FrameBack)), 110);
  // The tab texts lie on the dark frame and must be light, while RibbonText, checked further down,
  // lies on the light panels and must be dark. That is why the two are separate parts.
  EXPECT_GT(Lightness(look->GetColor(LookColor::RibbonTabText)), 150);
  for (LookColor part : {LookColor::BarBack, LookColor::RibbonPanel, LookColor::TabActive})
    EXPECT_GT(Lightness(look->GetColor(part)), 180) << "part " << static_cast<int>(part);
  EXPECT_LT(Lightness(look->GetColor(LookColor::RibbonText)), 100);
  for (int colour : {COLOR_BTNFACE, COLOR_WINDOW})
    EXPECT_GT(Lightness(GetSysColor(colour)), 180) << "system colour " << colour;
  for (int colour : {COLOR_BTNTEXT, COLOR_WINDOWTEXT})
    EXPECT_LT(Lightness(GetSysColor(colour)), 100) << "system colour " << colour;
}

TEST_F(LookTest, ALookFollowsTheDesktopWhenItTurnsDarkAndLightAgain) {
  CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_Aqua);
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
  // Kept for the last line, which asks for exactly this colour once the desktop is light again.
  const COLORREF lightFace = GetSysColor(COLOR_BTNFACE);
  ASSERT_GT(Lightness(lightFace), 180);
  {
    // The desktop switches its theme while the look is active.
    ui::test::DarkDesktop dark;
    // The desktop's own dark face, the counterpart to the look's shade: the look must not show it,
    // and the platform look must.
    const COLORREF desktopFace = ui::test::DarkDesktop::Face();
    EXPECT_TRUE(CMFCVisualManager::IsDesktopDark());
    const COLORREF darkFace = GetSysColor(COLOR_BTNFACE);
    EXPECT_LT(Lightness(darkFace), 110);
    EXPECT_EQ(darkFace, CMFCVisualManager::GetInstance()->GetColor(LookColor::BarBack))
        << "the look's shade, not the desktop's";
    // A look without a palette of its own gives back the desktop's.
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
    // This holds only if the desktop's present dark palette is given back. The light one from
    // before the switch would fail.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), desktopFace);
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
    // Leaving the look and coming back has to give the very same shade, so darkening must start
    // from the look's own colours and not from an already darkened result.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), darkFace);
  }
  // The end of the block destroyed the DarkDesktop while the look was still active. No look is set
  // again, so the light face below has to come from the look following the desktop by itself.
  EXPECT_FALSE(CMFCVisualManager::IsDesktopDark());
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), lightFace);
}

TEST_F(LookTest, ThePlainLookIsTheSystemsColours) {
  ui::EnsureApplication();
  // No manager is set here, so this is the one GetInstance supplies by default, and it must not be
  // null.
  CMFCVisualManager* look = CMFCVisualManager::GetInstance();
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(look->GetColor(LookColor::FrameBack), GetSysColor(COLOR_APPWORKSPACE));
  EXPECT_EQ(look->GetColor(LookColor::BarBack), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(look->GetColor(LookColor::PaneCaptionText), GetSysColor(COLOR_BTNTEXT));
}

TEST_F(LookTest, EachLookHasItsColoursAndItsPalette) {
  ui::EnsureApplication();
  // Taken from the stored palette, because the application's current one belongs to the look as
  // soon as a row with its own palette is active.
  const QColor desktopButton = m_desktop.color(QPalette::Active, QPalette::Button);
  const struct {
    const char* what;
    const CRuntimeClass* cls;
    CMFCVisualManagerOffice2007::Style style;
    // Written out by hand and not asked of HasOwnPalette, so the expectation does not depend on
    // the code under test.
    bool ownPalette;
  } rows[] = {
      {"plain", RUNTIME_CLASS(CMFCVisualManager), CMFCVisualManagerOffice2007::Office2007_LunaBlue, false},
      {"flat", RUNTIME_CLASS(CMFCVisualManagerOfficeXP), CMFCVisualManagerOffice2007::Office2007_LunaBlue, false},
      {"platform", RUNTIME_CLASS(CMFCVisualManagerWindows), CMFCVisualManagerOffice2007::Office2007_LunaBlue, false},
      {"blue bars", RUNTIME_CLASS(CMFCVisualManagerOffice2003), CMFCVisualManagerOffice2007::Office2007_LunaBlue,
       true},
      {"warm grey", RUNTIME_CLASS(CMFCVisualManagerVS2005), CMFCVisualManagerOffice2007::Office2007_LunaBlue, true},
      {"luna blue", RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_LunaBlue,
       true},
      {"obsidian", RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_ObsidianBlack,
       true},
      {"aqua", RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_Aqua, true},
      {"silver", RUNTIME_CLASS(CMFCVisualManagerOffice2007), CMFCVisualManagerOffice2007::Office2007_Silver, true},
  };
  std::vector<COLORREF> frames;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(CMFCVisualManagerOffice2007::SetStyle(r.style));
    CMFCVisualManager::SetDefaultManager(r.cls);
    CMFCVisualManager* look = CMFCVisualManager::GetInstance();
    // Confirms that the switch took effect. Without it, a manager that stayed the same could go on
    // to be measured under the wrong row's name.
    EXPECT_TRUE(look->IsKindOf(r.cls));
    CMFCVisualManager::Tints t = look->GetTints();
    if (r.ownPalette) {
      EXPECT_EQ(GetSysColor(COLOR_BTNFACE), t.face) << "the system colours follow the look";
      EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), t.accent);
      // Only looks with their own palette are collected, since the others may share a frame
      // colour.
      frames.push_back(t.frame);
    } else {
      EXPECT_EQ(GetSysColor(COLOR_BTNFACE), Ref(desktopButton)) << "the desktop's own palette";
    }
    // These two hold for every row, with or without its own palette: the parts are drawn from the
    // tints of the look.
    EXPECT_EQ(look->GetColor(LookColor::FrameBack), t.frame);
    EXPECT_EQ(look->GetColor(LookColor::TabActive), t.light);
  }
  std::sort(frames.begin(), frames.end());
  // The list is sorted, so any two looks with the same frame colour are neighbours and unique
  // would shorten the range.
  EXPECT_EQ(std::unique(frames.begin(), frames.end()), frames.end()) << "each own look looks different";
}

// A top-level window that counts the system colour changes it hears of.
struct Listener : CWnd {
  int changes = 0;
  // Counts the messages only; which colour changed is read from the manager by the test.
  void OnSysColorChange() { ++changes; }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<Listener>(CWnd::GetMessageMap()).On(WM_SYSCOLORCHANGE, &Listener::OnSysColorChange);
    return &map;
  }
};

TEST_F(LookTest, SwitchingLooksRepaintsTheFramesInTheNewColours) {
  CFrameWndEx frame;
  ASSERT_TRUE(frame.Create(nullptr, u"f", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
  Listener listener;
  // A popup without a parent is a top-level window, the kind to which a system colour change is
  // announced. It has to exist before the look is switched, or it would miss the message.
  ASSERT_TRUE(listener.CreateEx(0, AfxRegisterWndClass(0), u"l", WS_POPUP, CRect(0, 0, 5, 5), nullptr, 0));
  CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_Silver);
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
  // At least one and not exactly one, because setting the style and setting the manager may each
  // announce a change.
  EXPECT_GE(listener.changes, 1);
  COLORREF silver = CMFCVisualManager::GetInstance()->GetColor(LookColor::FrameBack);
  // The middle of the 300 by 200 frame. It has no view or pane that could cover the spot, so the
  // frame's own background shows.
  EXPECT_EQ(ui::test::Render(frame).Pixel(150, 100), silver);
  // A new style of the active look shows on the next paint.
  CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_ObsidianBlack);
  COLORREF black = CMFCVisualManager::GetInstance()->GetColor(LookColor::FrameBack);
  // Without this check the next pixel comparison could pass on a frame that still shows the old
  // colour.
  EXPECT_NE(black, silver);
  frame.Invalidate();
  EXPECT_EQ(ui::test::Render(frame).Pixel(150, 100), black);
  // A plain frame keeps the system's workspace colour.
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
  // A CFrameWnd and not a CFrameWndEx: its background must come from the system colour, again read
  // at the centre, 50, 50 of 100 by 100.
  CFrameWnd plain;
  ASSERT_TRUE(plain.Create(nullptr, u"p", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 100, 100)));
  EXPECT_EQ(ui::test::Render(plain).Pixel(50, 50), GetSysColor(COLOR_APPWORKSPACE));
  // Destroyed while the object is still whole. During the base class destructor a message would no
  // longer reach Listener's own GetMessageMap.
  listener.DestroyWindow();
}

TEST_F(LookTest, WhatIsNoLookChangesNothing) {
  ui::EnsureApplication();
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerVS2005));
  // Derives straight from CObject, so it is a class but not a visual manager.
  struct NotALook : CObject {};
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(NotALook));
  // The refused class must leave the earlier look active and not fall back to the default one.
  EXPECT_TRUE(CMFCVisualManager::GetInstance()->IsKindOf(RUNTIME_CLASS(CMFCVisualManagerVS2005)));
  // The cast makes a style value that SetStyle has to turn down by returning false. The other
  // tests rely on that result when they assert it for their rows.
  EXPECT_FALSE(CMFCVisualManagerOffice2007::SetStyle(static_cast<CMFCVisualManagerOffice2007::Style>(7)));
  CMFCVisualManager::SetDefaultManager(nullptr);
  // In MFC the VS2005 look descends from the OfficeXP one, so this also shows that null has
  // dropped the look set above.
  EXPECT_FALSE(CMFCVisualManager::GetInstance()->IsKindOf(RUNTIME_CLASS(CMFCVisualManagerOfficeXP)));
}

// Fields, check boxes, radio buttons, the combo box, the list and the
// buttons of a dialog keep an edge of at least 3:1 against the face around
// them in every look, on a light desktop and on a dark one.
TEST_F(LookTest, EveryControlStandsOutFromItsFaceInEveryLook) {
  for (bool darkDesktop : {false, true}) {
    // Declared inside the loop, so the dark desktop ends with its pass. It stays null in the first
    // pass, which runs on the light desktop.
    std::unique_ptr<ui::test::DarkDesktop> dark;
    if (darkDesktop) dark = std::make_unique<ui::test::DarkDesktop>();
    for (const LookRow& r : kLooks) {
      SCOPED_TRACE(std::string(r.what) + (darkDesktop ? " on a dark desktop" : " on a light desktop"));
      ASSERT_TRUE(CMFCVisualManagerOffice2007::SetStyle(r.style));
      CMFCVisualManager::SetDefaultManager(r.cls);
      // A new dialog for every look, created after the look is set, so its controls are not
      // carried over from the last one. Two desktops with nine looks make 18 dialogs.
      CDialog dialog(IDD_LAYER_SAMPLE);
      ASSERT_TRUE(dialog.Create(IDD_LAYER_SAMPLE));
      dialog.ShowWindow(SW_SHOW);
      const std::vector<ui::test::ControlEdge> edges = ui::test::ControlEdges(dialog.m_hWnd);
      // Two fields, a check box, two radio buttons, the combo box, the list
      // and three buttons.
      EXPECT_GE(edges.size(), 10u);
      // Each edge is checked with EXPECT, so one weak control does not hide the others, and its
      // name goes into the message.
      for (const ui::test::ControlEdge& edge : edges)
        EXPECT_GE(edge.contrast, 3.0) << Utf16ToUtf8(edge.what);
      // Closed before the next look is set, so the switch does not have to repaint an old dialog.
      dialog.DestroyWindow();
    }
    // The look is reset while the desktop is still in this pass's state, so the next pass starts
    // without a look of the last one.
    CMFCVisualManager::SetDefaultManager(nullptr);
  }
}

// On a dark desktop a look's fields and lists take the dark shade of the
// look's own field colour (a white field a neutral dark grey), below its
// faces; notes and status pages keep the desktop's note colour.
TEST_F(LookTest, OnADarkDesktopALooksFieldsAreTheDarkShadeOfItsFieldColour) {
  ui::test::DarkDesktop dark;
  // The desktop's palette and not the application's, since the latter changes with each look in
  // the loop.
  const QColor desktopNotes = ui::detail::DesktopPalette().color(QPalette::Active, QPalette::ToolTipBase);
  for (const LookRow& r : kLooks) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(CMFCVisualManagerOffice2007::SetStyle(r.style));
    CMFCVisualManager::SetDefaultManager(r.cls);
    // Such a look uses the desktop's palette as it is, so it has no field colour of its own to
    // darken.
    if (!CMFCVisualManager::GetInstance()->HasOwnPalette()) continue;
    const QPalette p = QApplication::palette();
    const QColor face = p.color(QPalette::Active, QPalette::Window).toHsl();
    const QColor field = p.color(QPalette::Active, QPalette::Base).toHsl();
    // Compared with the look's own face and not with a fixed limit, because each look has a
    // different shade.
    EXPECT_LT(field.lightness(), face.lightness());
    EXPECT_EQ(p.color(QPalette::Active, QPalette::ToolTipBase), desktopNotes);
  }
  // Luna blue's fields are white: dark, they are a grey without its blue.
  ASSERT_TRUE(CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_LunaBlue));
  // The loop ended on the silver row, so luna blue has to be made active again before its palette
  // is read.
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
  const QPalette p = QApplication::palette();
  EXPECT_GT(p.color(QPalette::Active, QPalette::Window).toHsl().hslSaturation(), 10);
  // Qt counts saturation from 0 to 255. The face above must keep a visible tint with more than 10,
  // while 2 or less here is a grey with a little room for rounding.
  EXPECT_LE(p.color(QPalette::Active, QPalette::Base).toHsl().hslSaturation(), 2);
}

}  // namespace
