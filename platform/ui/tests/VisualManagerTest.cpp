// The application look: the active visual manager colours frames, panes
// and bars; a look of its own gives the application its palette (so the
// system colours follow it) and every window repaints.

#include "platform/ui/VisualManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QStyle>

#include "platform/ui/FrameWndEx.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/WinApi.h"

namespace {

COLORREF Ref(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

struct LookTest : ::testing::Test {
  void TearDown() override {
    CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_LunaBlue);
    CMFCVisualManager::SetDefaultManager(nullptr);
  }
};

TEST_F(LookTest, ThePlainLookIsTheSystemsColours) {
  ui::EnsureApplication();
  CMFCVisualManager* look = CMFCVisualManager::GetInstance();
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(look->GetColor(LookColor::FrameBack), GetSysColor(COLOR_APPWORKSPACE));
  EXPECT_EQ(look->GetColor(LookColor::BarBack), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(look->GetColor(LookColor::PaneCaptionText), GetSysColor(COLOR_BTNTEXT));
}

TEST_F(LookTest, EachLookHasItsColoursAndItsPalette) {
  ui::EnsureApplication();
  const QColor styleButton = QApplication::style()->standardPalette().color(QPalette::Active, QPalette::Button);
  const struct {
    const char* what;
    const CRuntimeClass* cls;
    CMFCVisualManagerOffice2007::Style style;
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
    EXPECT_TRUE(look->IsKindOf(r.cls));
    CMFCVisualManager::Tints t = look->GetTints();
    if (r.ownPalette) {
      EXPECT_EQ(GetSysColor(COLOR_BTNFACE), t.face) << "the system colours follow the look";
      EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), t.accent);
      frames.push_back(t.frame);
    } else {
      EXPECT_EQ(GetSysColor(COLOR_BTNFACE), Ref(styleButton)) << "the style's own palette";
    }
    EXPECT_EQ(look->GetColor(LookColor::FrameBack), t.frame);
    EXPECT_EQ(look->GetColor(LookColor::TabActive), t.light);
  }
  std::sort(frames.begin(), frames.end());
  EXPECT_EQ(std::unique(frames.begin(), frames.end()), frames.end()) << "each own look looks different";
}

// A top-level window that counts the system colour changes it hears of.
struct Listener : CWnd {
  int changes = 0;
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
  ASSERT_TRUE(listener.CreateEx(0, AfxRegisterWndClass(0), u"l", WS_POPUP, CRect(0, 0, 5, 5), nullptr, 0));
  CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_Silver);
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
  EXPECT_GE(listener.changes, 1);
  COLORREF silver = CMFCVisualManager::GetInstance()->GetColor(LookColor::FrameBack);
  EXPECT_EQ(ui::test::Render(frame).Pixel(150, 100), silver);
  // A new style of the active look shows on the next paint.
  CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_ObsidianBlack);
  COLORREF black = CMFCVisualManager::GetInstance()->GetColor(LookColor::FrameBack);
  EXPECT_NE(black, silver);
  frame.Invalidate();
  EXPECT_EQ(ui::test::Render(frame).Pixel(150, 100), black);
  // A plain frame keeps the system's workspace colour.
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
  CFrameWnd plain;
  ASSERT_TRUE(plain.Create(nullptr, u"p", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 100, 100)));
  EXPECT_EQ(ui::test::Render(plain).Pixel(50, 50), GetSysColor(COLOR_APPWORKSPACE));
  listener.DestroyWindow();
}

TEST_F(LookTest, WhatIsNoLookChangesNothing) {
  ui::EnsureApplication();
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerVS2005));
  struct NotALook : CObject {};
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(NotALook));
  EXPECT_TRUE(CMFCVisualManager::GetInstance()->IsKindOf(RUNTIME_CLASS(CMFCVisualManagerVS2005)));
  EXPECT_FALSE(CMFCVisualManagerOffice2007::SetStyle(static_cast<CMFCVisualManagerOffice2007::Style>(7)));
  CMFCVisualManager::SetDefaultManager(nullptr);
  EXPECT_FALSE(CMFCVisualManager::GetInstance()->IsKindOf(RUNTIME_CLASS(CMFCVisualManagerOfficeXP)));
}

}  // namespace
