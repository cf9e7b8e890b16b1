// The hyperlink static, driven headless: the colour and cursor follow the
// pointer through the hover timer, a click opens the target once, and
// pictures keep their look while still acting as links.
#include "gui/LinkCtrl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "testing/ui/TestHelper.h"
#include "testing/TempFolder.h"

namespace {

// Puts a KLinkCtrl on a popup parent and plays the parts of the system: colour requests, pointer
// moves, timer ticks and clicks. The first colour request picks the colour for the pointer's place
// and starts the hover timer; each later tick compares the pointer with the control and switches
// colour and cursor. A click reaches the parent as WM_COMMAND and ends in the open handler, which
// here only records the target. Tests that fire the timer must therefore request the colours or
// render first. The last test needs no window and checks which targets may be opened.
constexpr COLORREF kHover = RGB(255, 0, 0);
constexpr COLORREF kNormal = RGB(0, 0, 255);
constexpr int kLinkId = 1200;

class KLinkCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(m_parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 300, 120), nullptr, 0));
    m_parent.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp, when the window may not exist.
    if (m_parent.m_hWnd) m_parent.DestroyWindow();
  }
  // Makes the link with the given style and records what it opens.
  void Make(KLinkCtrl& link, LPCTSTR text, DWORD style = SS_LEFT) {
    ASSERT_TRUE(link.Create(_T("Static"), text, WS_CHILD | WS_VISIBLE | style, CRect(20, 20, 220, 40), &m_parent, kLinkId));
    // The handler takes the place of the real opening, so no browser starts. It captures the
    // fixture, which must outlive the link.
    link.SetOpenHandler([this](const CString& target) { m_opened.push_back(target); });
  }
  // What the parent answers when the control asks for its colours.
  LRESULT AskColours(KLinkCtrl& link, CDC& dc) {
    // Sends the request that a static sends when it paints, so the answer can be checked without
    // painting.
    return m_parent.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                                reinterpret_cast<LPARAM>(link.m_hWnd));
  }
  void PointAt(KLinkCtrl& link, bool inside) {
    // The link is 200 x 20 in its own coordinates: (100, 10) lies on it and (100, 60) lies 40
    // below its lower edge. SetCursorPos wants screen coordinates, hence the conversion.
    POINT p = inside ? POINT{100, 10} : POINT{100, 60};
    link.ClientToScreen(&p);
    SetCursorPos(p.x, p.y);
  }
  void Click(KLinkCtrl& link) {
    // The id must be the one given to Create, as the notification names its sender by id and
    // handle.
    m_parent.SendMessage(WM_COMMAND, MAKEWPARAM(kLinkId, STN_CLICKED), reinterpret_cast<LPARAM>(link.m_hWnd));
  }

  CWnd m_parent;
  std::vector<CString> m_opened;
};

TEST_F(KLinkCtrlTest, FirstPaintAlreadyUsesThePointersColour) {
  const struct {
    bool inside;
    COLORREF expected;
  } cases[] = {{false, kNormal}, {true, kHover}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inside ? "pointer on the link" : "pointer elsewhere");
    KLinkCtrl link(_T("https://example.org/"), kHover, kNormal);
    Make(link, _T("Home page"));
    PointAt(link, c.inside);
    EXPECT_EQ(link.GetCurrentColor(), 0u) << "no colour before the first paint";
    CClientDC dc(&link);
    LRESULT brush = AskColours(link, dc);
    // The hollow brush paints nothing, so the parent's background stays visible behind the text.
    EXPECT_EQ(brush, reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)));
    EXPECT_EQ(dc.GetTextColor(), c.expected);
    EXPECT_EQ(dc.GetBkMode(), TRANSPARENT);
    EXPECT_TRUE(link.IsTimerStarted());
    EXPECT_TRUE(link.GetStyle() & SS_NOTIFY) << "clicks must come back to the control";
    LOGFONTW lf{};
    ASSERT_NE(dc.GetCurrentFont(), nullptr);
    dc.GetCurrentFont()->GetLogFont(&lf);
    // The link puts its own underlined font into the DC along with the colours.
    EXPECT_TRUE(lf.lfUnderline);
    link.DestroyWindow();
  }
}

TEST_F(KLinkCtrlTest, HoverTimerSwitchesColourAndCursorOnlyOnChange) {
  KLinkCtrl link(_T("https://example.org/"), kHover, kNormal);
  Make(link, _T("Home page"));
  PointAt(link, false);
  CClientDC dc(&link);
  // Needed before the first tick: this request sets the starting colour and starts the timer.
  AskColours(link, dc);
  EXPECT_EQ(link.GetCurrentColor(), kNormal);
  EXPECT_EQ(link.GetLinkCursor(), KLinkCtrl::ArrowCursor());

  PointAt(link, true);
  ASSERT_TRUE(ui::test::FireTimer(link, KLinkCtrl::kHoverTimer));
  EXPECT_EQ(link.GetCurrentColor(), kHover);
  EXPECT_EQ(link.GetLinkCursor(), KLinkCtrl::HandCursor());

  // Staying on the link leaves nothing to repaint.
  link.ValidateRect(nullptr);
  ASSERT_TRUE(ui::test::FireTimer(link, KLinkCtrl::kHoverTimer));
  CRect update;
  EXPECT_FALSE(GetUpdateRect(link, &update, FALSE));

  PointAt(link, false);
  ASSERT_TRUE(ui::test::FireTimer(link, KLinkCtrl::kHoverTimer));
  EXPECT_EQ(link.GetCurrentColor(), kNormal);
  EXPECT_EQ(link.GetLinkCursor(), KLinkCtrl::ArrowCursor());
  EXPECT_TRUE(GetUpdateRect(link, &update, FALSE)) << "leaving repaints the text";
}

TEST_F(KLinkCtrlTest, EqualColoursAlwaysShowTheHandAndNeverRepaint) {
  // With both colours equal the pointer's place cannot show in the text, so the link shows the
  // hand everywhere, as the loop confirms with the pointer off the link too.
  KLinkCtrl link(_T("https://example.org/"), kNormal, kNormal);
  Make(link, _T("Home page"));
  PointAt(link, false);
  CClientDC dc(&link);
  AskColours(link, dc);
  // The loop expects no update region after any tick, so whatever is pending from creation must be
  // cleared first.
  link.ValidateRect(nullptr);
  for (bool inside : {true, false, true}) {
    PointAt(link, inside);
    ASSERT_TRUE(ui::test::FireTimer(link, KLinkCtrl::kHoverTimer));
    EXPECT_EQ(link.GetLinkCursor(), KLinkCtrl::HandCursor());
    CRect update;
    EXPECT_FALSE(GetUpdateRect(link, &update, FALSE));
  }
}

TEST_F(KLinkCtrlTest, WithoutTargetTheCaptionIsOpenedAndKept) {
  KLinkCtrl link(nullptr, kHover, kNormal);
  Make(link, _T("https://example.org/start"));
  Click(link);
  // If the caption were read at each click, the second click would open this new text.
  link.SetWindowText(_T("changed caption"));
  Click(link);
  ASSERT_EQ(m_opened.size(), 2u);
  EXPECT_TRUE(m_opened[0] == _T("https://example.org/start"));
  EXPECT_TRUE(m_opened[1] == _T("https://example.org/start")) << "the caption became the target";
  EXPECT_TRUE(link.GetURL() == _T("https://example.org/start"));
}

TEST_F(KLinkCtrlTest, PictureKeepsItsLookButSwitchesCursorAndOpens) {
  KLinkCtrl link(_T("https://example.org/pic"), kHover, kNormal);
  // SS_ICON makes the static a picture. Text colour and font mean nothing there, so the link
  // leaves the colours to the parent and only handles cursor and click.
  Make(link, _T(""), SS_ICON);
  PointAt(link, true);
  CClientDC dc(&link);
  EXPECT_EQ(AskColours(link, dc), 0) << "no brush: the parent's defaults";
  EXPECT_EQ(link.GetLinkCursor(), KLinkCtrl::HandCursor());
  Click(link);
  ASSERT_EQ(m_opened.size(), 1u);
  EXPECT_TRUE(m_opened[0] == _T("https://example.org/pic"));
}

TEST_F(KLinkCtrlTest, TextWithoutPrefixProcessingStaysALink) {
  KLinkCtrl link(_T("https://example.org/"), kHover, kNormal);
  // SS_NOPREFIX is a flag outside the type bits of a static's style. The control is still a text
  // link, which a comparison with the whole style value would miss.
  Make(link, _T("A & B"), SS_LEFT | SS_NOPREFIX);
  PointAt(link, false);
  CClientDC dc(&link);
  EXPECT_EQ(AskColours(link, dc), reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)));
  EXPECT_EQ(dc.GetTextColor(), kNormal);
}

TEST_F(KLinkCtrlTest, TextIsDrawnInTheColourOfTheHoverState) {
  KLinkCtrl link(_T("https://example.org/"), kHover, kNormal);
  Make(link, _T("Home page"));
  // Counts exact matches only. The tests ask for more than 10 of them, since the exact number
  // depends on the font.
  auto count = [](const ui::test::Image& image, COLORREF colour) {
    int n = 0;
    for (COLORREF p : image.pixels) n += p == colour;
    return n;
  };
  PointAt(link, false);
  // No separate colour request is made in this test: rendering brings it about, and so the timer
  // fired below is already running.
  ui::test::Image normal = ui::test::Render(link);
  EXPECT_GT(count(normal, kNormal), 10);
  EXPECT_EQ(count(normal, kHover), 0);

  PointAt(link, true);
  ASSERT_TRUE(ui::test::FireTimer(link, KLinkCtrl::kHoverTimer));
  ui::test::Image hover = ui::test::Render(link);
  EXPECT_GT(count(hover, kHover), 10);
  EXPECT_EQ(count(hover, kNormal), 0);
}

TEST(KLinkCtrlTargetTest, OnlyAddressesAndExistingDocumentsAreOpened) {
  ov::test::TempFolder folder;
  folder.Write("notes.txt", "x");
  folder.Write("tool.sh", "#!/bin/sh\n");
  // The execute bit is what sets tool.sh apart from notes.txt. Both files exist, but only the one
  // that cannot be run may be opened.
  std::filesystem::permissions(folder.Native("tool.sh"), std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  CString file(static_cast<const TCHAR*>(folder.Path("notes.txt")));
  CString program(static_cast<const TCHAR*>(folder.Path("tool.sh")));
  CString folderPath(static_cast<const TCHAR*>(folder.Path()));
  const struct {
    CString target;
    bool openable;
  } cases[] = {
      {_T("https://example.org/a?b=c"), true},
      {_T("HTTP://example.org/"), true},
      {_T("ftp://files.example.org/x"), true},
      {_T("mailto:support@example.org"), true},
      {file, true},
      {_T("/no/such/file/anywhere"), false},
      {_T("notes.txt"), false},
      {_T("--help"), false},
      {_T("javascript:alert(1)"), false},
      {CString(_T("file://")) + file, true},
      {CString(_T("file://")) + file + _T("#ADVISE_5"), true},
      {CString(_T("file://")) + file + _T("?language=german#top"), true},
      {folderPath, true},
      {program, false},  // a link never starts a program
      {CString(_T("file://")) + program, false},
      {_T("file:///no/such/page.htm#x"), false},
      {_T("file://notes.txt"), false},
      {_T("https://"), false},
      {_T("https://example.org/a b"), false},
      {CString(_T("https://example.org/\nx")), false},
      {_T(""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target.str().begin(), c.target.str().end()));
    EXPECT_EQ(KLinkCtrl::IsOpenableTarget(c.target), c.openable);
  }
  // Opening applies the check itself, so a caller that did not ask beforehand gets FALSE.
  EXPECT_FALSE(KLinkCtrl::OpenLinkTarget(_T("javascript:alert(1)")));
}

}  // namespace
