// The adviser: its layout and the shape it computes, the balloon's life
// (minimum time, collapse, pictures), show limits, links and notifications,
// dragging, the functions that take a null adviser, the kind of window it is
// and where it stands, and the one advice it shows whichever window gave it.
#include "gui/AdviserWnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BmpFiles.h"
#include "gui/AdviseCountArray.h"
#include "gui/Globals.h"
#include "gui/HTMLCtrl.h"
#include "gui/LangManager.h"
#include "gui/RegisteredMessages.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/tests/resources/layer_sample.h"
#include "platform/ui/WinApp.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"

namespace {

int64_t g_now = 1000;
int64_t TestNow() { return g_now; }

KString g_adviceFolder;
KString AdviceFolder() { return g_adviceFolder; }

// A 100 x 90 picture: an opaque block from (20, 10) to (80, 90), magenta
// around it.
std::vector<uint8_t> Picture(uint8_t shade) {
  bmptest::Bmp bmp;
  bmp.width = 100;
  bmp.height = 90;
  const int stride = 300;
  bmp.pixels.assign(static_cast<size_t>(stride) * 90, 0);
  for (int row = 0; row < 90; ++row) {
    const int y = 89 - row;  // bottom-up rows
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = &bmp.pixels[static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 3];
      const bool opaque = x >= 20 && x < 80 && y >= 10;
      p[0] = opaque ? shade : 255;  // blue
      p[1] = opaque ? shade : 0;    // green
      p[2] = opaque ? shade : 255;  // red
    }
  }
  return bmp.Bytes();
}

// The main window and the adviser's owner: both keep what reaches them.
class Recorder : public CWnd {
 public:
  std::vector<UINT> notifyCodes;
  std::vector<std::string> links;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_NOTIFY) notifyCodes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
    if (msg == FormatTextOutCtrl_LINK_WAS_CLICKED)
      links.push_back(ov::test::ToUtf8(KString(reinterpret_cast<const TCHAR*>(wParam))));
    return CWnd::WindowProc(msg, wParam, lParam);
  }
};

// A dialog that gives its advice as it opens and, as many windows of the
// program do, asks for the default advice as it closes.
class AdvisingDialog : public CDialog {
 public:
  AdvisingDialog(CWnd* owner, CAdviserWnd* adviser, int advice)
      : CDialog(IDD_LAYER_SAMPLE, owner), m_pAdviser(adviser), m_nAdvice(advice) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (m_nAdvice >= 0) CAdviserWnd::ShowAdvice(m_pAdviser, m_nAdvice, FALSE);
    return TRUE;
  }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_DESTROY) CAdviserWnd::ShowDefaultAdvice(m_pAdviser);
    return CDialog::WindowProc(msg, wParam, lParam);
  }
  // Runs the dialog modally; `inside` sees it open, then Cancel closes it.
  void Run(const std::function<void(HWND)>& inside) {
    ui::SetModalHook([inside](HWND hwnd) {
      inside(hwnd);
      if (IsWindow(hwnd)) ui::test::Click(hwnd, IDCANCEL);
    });
    DoModal();
  }

 private:
  CAdviserWnd* m_pAdviser;
  int m_nAdvice;
};

class AdviserWndTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    m_program = GetCurrentModuleFileName();
    m_folder.Write("OVShell", "");
    ASSERT_TRUE(SetCurrentModuleFileName(m_folder.Path("OVShell")));
    m_folder.Write("think_adviser.bmp", Picture(90));
    m_folder.Write("sad_adviser.bmp", Picture(30));
    m_folder.Write("question_adviser.bmp", Picture(150));
    m_folder.Write("manual/stdwin/tips.htm",
                   "<html><!--ADVISE 5008-->Welcome.<!-- -->"
                   "<A NAME=\"ADVISE_7\"></A>Seven has a page.<!-- -->"
                   "<!--ADVISE 8-->See <a href=\"other.htm\">other</a>.<!-- -->"
                   "<!--ADVISE 5025-->You clicked me.<!-- -->"
                   "<!--ADVISE 9-->" + std::string(40, 'x') + " " + std::string(400, 'y') + "<!-- end -->");
    g_adviceFolder = m_folder.Path("manual");
    g_pfnAdviceFolder = &AdviceFolder;
    g_now = 1000;
    CAdviserWnd::SetClock(&TestNow);
    g_AdviseCounts.RemoveAll();
    m_main.CreateEx(0, AfxRegisterWndClass(0), _T("main"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0);
    m_app.m_pMainWnd = &m_main;
    m_owner.CreateEx(0, AfxRegisterWndClass(0), _T("owner"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0);
    m_adviser = std::make_unique<CAdviserWnd>(&m_owner);
    ASSERT_TRUE(m_adviser->GetSafeHwnd());
    CAdviserWnd::LoadAdviceFolder(m_adviser.get());
    CAdviserWnd::Enable(m_adviser.get(), TRUE);
  }
  void TearDown() override {
    ui::SetModalHook(nullptr);
    m_adviser.reset();
    m_app.m_pMainWnd = nullptr;
    m_main.DestroyWindow();
    m_owner.DestroyWindow();
    g_pfnAdviceFolder = nullptr;
    CAdviserWnd::SetClock(nullptr);
    g_AdviseCounts.RemoveAll();
    g_AdviseCounts.SetLimit(0);
    SetCurrentModuleFileName(m_program);
    ov::test::TestHome::TearDown();
  }
  CAdviserWnd& Adviser() { return *m_adviser; }
  int Current() { return CAdviserWnd::GetCurrentAdviceId(&Adviser()); }
  // The owner on the screen, as the main window is while the user works.
  void ShowOwner() {
    m_owner.ShowWindow(SW_SHOW);
    CAdviserWnd::Enable(&Adviser(), TRUE);
  }
  std::u16string Html() { return std::u16string(static_cast<const TCHAR*>(Adviser().GetShownHTML())); }

  KString m_program;
  ov::test::TempFolder m_folder;
  CWinApp m_app;
  Recorder m_main, m_owner;
  std::unique_ptr<CAdviserWnd> m_adviser;
};

TEST_F(AdviserWndTest, LayoutOfTheFullSizeWindow) {
  CAdviserWnd::SetFitToText(&Adviser(), FALSE);
  Adviser().ComputeLayout(CRect(0, 0, CAdviserWnd::kWidth, CAdviserWnd::kHeight));
  EXPECT_EQ(Adviser().GetBalloonRect(), CRect(0, 0, 266, 250));
  EXPECT_EQ(Adviser().GetPictureRect(), CRect(158, 254, 261, 344));
  const POINT* tail = Adviser().GetTail();
  EXPECT_EQ(CPoint(tail[0]), CPoint(20, 249));
  EXPECT_EQ(CPoint(tail[1]), CPoint(108, 249));
  EXPECT_EQ(CPoint(tail[2]), CPoint(153, 299));
  CRect window;
  Adviser().GetWindowRect(&window);
  EXPECT_EQ(window.Size(), CSize(266, 350));
  EXPECT_EQ(window.right, GetSystemMetrics(SM_CXSCREEN) - 10);
  EXPECT_EQ(window.bottom, GetSystemMetrics(SM_CYSCREEN) - 30);
}

TEST_F(AdviserWndTest, ShapeFollowsTheState) {
  // Collapsed and no picture yet: nothing of the window shows.
  CRect box;
  EXPECT_EQ(Adviser().GetWindowRegion().GetSafeHandle() ? Adviser().GetWindowRegion().GetRgnBox(&box) : NULLREGION,
            NULLREGION);

  ASSERT_TRUE(CAdviserWnd::ShowAdvice(&Adviser(), 5008, FALSE));
  EXPECT_FALSE(Adviser().IsCollapsed());
  CRgn& shape = Adviser().GetWindowRegion();
  const CRect picture = Adviser().GetPictureRect();
  const CRect balloon = Adviser().GetBalloonRect();
  const POINT* tail = Adviser().GetTail();
  // Fit to text: the balloon shrinks to the short text, its bottom stays.
  EXPECT_EQ(balloon.bottom, 250);
  EXPECT_GT(balloon.top, 100);
  struct Probe {
    const char* what;
    CPoint point;
    bool inside;
  } probes[] = {
      {"balloon", balloon.CenterPoint(), true},
      {"tail", CPoint((tail[0].x + tail[1].x + tail[2].x) / 3, (tail[0].y + tail[1].y + tail[2].y) / 3), true},
      {"opaque picture", CPoint(picture.left + 50, picture.top + 50), true},
      {"magenta of the picture", CPoint(picture.left + 5, picture.top + 50), false},
      {"above the shrunk balloon", CPoint(balloon.left + 20, balloon.top - 20), false},
      {"left of the picture", CPoint(20, 320), false},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(shape.PtInRegion(p.point) != 0, p.inside);
  }

  // Collapsed: the picture alone.
  g_now += 10;
  CAdviserWnd::ShowThinking(&Adviser());
  EXPECT_TRUE(Adviser().IsCollapsed());
  EXPECT_FALSE(Adviser().GetWindowRegion().PtInRegion(balloon.CenterPoint()));
  EXPECT_TRUE(Adviser().GetWindowRegion().PtInRegion(CPoint(picture.left + 50, picture.top + 50)));
  EXPECT_TRUE(Adviser().GetWindowRegion().EqualRgn(&Adviser().GetPictureRegion()));
}

TEST_F(AdviserWndTest, TextStaysUpForTheMinimumTimeThenFolds) {
  ASSERT_TRUE(CAdviserWnd::ShowAdvice(&Adviser(), 5008, FALSE));
  g_now += 1;
  CAdviserWnd::ShowThinking(&Adviser());
  EXPECT_FALSE(Adviser().IsCollapsed());
  EXPECT_TRUE(Adviser().IsCollapsePending());
  struct Tick {
    int64_t at;  // seconds after the text went up
    bool collapsed;
  } ticks[] = {{2, false}, {3, false}, {4, true}};
  for (const Tick& t : ticks) {
    SCOPED_TRACE(t.at);
    g_now = 1000 + t.at;
    ASSERT_TRUE(ui::test::FireTimer(Adviser(), CAdviserWnd::kTimerId));
    EXPECT_EQ(Adviser().IsCollapsed() != 0, t.collapsed);
  }
  EXPECT_EQ(Adviser().GetPictureName(), CString(_T("IDB_THINK_ADVISER")));
  EXPECT_EQ(CAdviserWnd::GetCurrentAdviceId(&Adviser()), -1);
}

TEST_F(AdviserWndTest, SameAdviceAndPictureChanges) {
  ASSERT_TRUE(CAdviserWnd::ShowAdvice(&Adviser(), 8, FALSE));
  const std::u16string first = Html();
  ASSERT_TRUE(CAdviserWnd::ShowAdvice(&Adviser(), 8, FALSE));  // nothing to redo
  EXPECT_EQ(Html(), first);
  ASSERT_TRUE(CAdviserWnd::ShowSadAdvice(&Adviser(), 8));
  EXPECT_EQ(Adviser().GetPictureName(), CString(_T("IDB_SAD_ADVISER")));
  ASSERT_TRUE(CAdviserWnd::ShowQuestionAdvice(&Adviser(), 8));
  EXPECT_EQ(Adviser().GetPictureName(), CString(_T("IDB_QUESTION_ADVISER")));
  // An advice that has no text folds the balloon at once.
  EXPECT_FALSE(CAdviserWnd::ShowAdvice(&Adviser(), 12345, FALSE));
  EXPECT_TRUE(Adviser().IsCollapsed());
}

TEST_F(AdviserWndTest, ShowLimitSwitchesToAdviceZeroAndStillCounts) {
  g_AdviseCounts.SetLimit(3);
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    g_now += 10;
    EXPECT_TRUE(CAdviserWnd::ShowAdvice(&Adviser(), 5008, TRUE));
    CAdviserWnd::ShowThinking(&Adviser());
    EXPECT_EQ(g_AdviseCounts.Find(5008)->m_nCount, i);
  }
  // The fourth time asked for advice 0, which has no text: picture only.
  EXPECT_TRUE(Adviser().IsCollapsed());
}

TEST_F(AdviserWndTest, HtmlCarriesMoreNextAndCloseLinks) {
  CAdviserWnd::ShowAdviceWithNext(&Adviser(), 7);
  const std::u16string html = Html();
  EXPECT_NE(html.find(u"Seven has a page. <A HREF=\"tips.htm#ADVISE_7\">more...</A>"), std::u16string::npos);
  EXPECT_NE(html.find(u"<A HREF=\"#NOTIFY_5000\">Next</A>"), std::u16string::npos);
  EXPECT_NE(html.find(u"<IMG SRC=\"IDB_ADV_CLOSE\">"), std::u16string::npos);
  // The "Next" link is for one showing only.
  CAdviserWnd::ShowAdvice(&Adviser(), 8, FALSE);
  EXPECT_EQ(Html().find(u"NOTIFY_5000"), std::u16string::npos);
}

TEST_F(AdviserWndTest, LinksFromTheBalloon) {
  CAdviserWnd::ShowAdvice(&Adviser(), 8, FALSE);
  const std::string folder = ov::test::ToUtf8(m_folder.Path("manual/stdwin"));
  struct Row {
    const TCHAR* link;
    std::vector<std::string> toMain;
    std::vector<UINT> toOwner;
    int adviceAfter;
  } rows[] = {
      {_T("#NOTIFY_5000"), {}, {5000}, 8},
      {_T("#NOTIFY_1"), {}, {1}, 8},
      {_T("other.htm"), {"file://" + folder + "/other.htm"}, {}, 8},
      {_T("tips.htm#ADVISE_7"), {"file://" + folder + "/tips.htm#ADVISE_7"}, {}, 8},
      {_T("https://example.org/x"), {"https://example.org/x"}, {}, 8},
      {_T("#ADVISE_5025"), {}, {}, 5025},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.link)));
    m_main.links.clear();
    m_main.notifyCodes.clear();
    m_owner.notifyCodes.clear();
    Adviser().SendMessage(FormatTextOutCtrl_LINK_WAS_CLICKED, reinterpret_cast<WPARAM>(row.link), 0);
    EXPECT_EQ(m_main.links, row.toMain);
    EXPECT_EQ(m_owner.notifyCodes, row.toOwner);
    EXPECT_TRUE(m_main.notifyCodes.empty());
    EXPECT_EQ(CAdviserWnd::GetCurrentAdviceId(&Adviser()), row.adviceAfter);
  }
}

TEST_F(AdviserWndTest, ClickOutsideLinksClosesTheBalloonAtOnce) {
  CAdviserWnd::ShowAdvice(&Adviser(), 8, FALSE);
  Adviser().SendMessage(WM_COMMAND, MAKEWPARAM(CAdviserWnd::kTextId, 0),
                        reinterpret_cast<LPARAM>(Adviser().GetTextCtrl().GetSafeHwnd()));
  EXPECT_TRUE(Adviser().IsCollapsed());
}

TEST_F(AdviserWndTest, DraggingMovesTheWindowAndAClickShowsThePicturesAdvice) {
  CAdviserWnd::ShowAdvice(&Adviser(), 8, FALSE);
  const CPoint inPicture = Adviser().GetPictureRect().CenterPoint();
  CRect before;
  Adviser().GetWindowRect(&before);
  Adviser().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inPicture.x, inPicture.y));
  EXPECT_TRUE(Adviser().GetWindowRegion().EqualRgn(&Adviser().GetPictureRegion()));  // balloon gone while dragging
  Adviser().SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(inPicture.x - 30, inPicture.y - 20));
  Adviser().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(inPicture.x, inPicture.y));
  CRect after;
  Adviser().GetWindowRect(&after);
  EXPECT_EQ(after.TopLeft(), before.TopLeft() + CSize(-30, -20));
  EXPECT_FALSE(Adviser().IsCollapsed());
  EXPECT_EQ(CAdviserWnd::GetCurrentAdviceId(&Adviser()), 8);

  Adviser().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inPicture.x, inPicture.y));
  Adviser().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(inPicture.x, inPicture.y));
  EXPECT_EQ(CAdviserWnd::GetCurrentAdviceId(&Adviser()), 5025);
}

TEST_F(AdviserWndTest, FunctionsTakeANullOrDisabledAdviser) {
  EXPECT_FALSE(CAdviserWnd::IsActive(nullptr));
  EXPECT_EQ(CAdviserWnd::GetCurrentAdviceId(nullptr), -1);
  EXPECT_TRUE(CAdviserWnd::ShowAdvice(nullptr, 5008, TRUE));
  EXPECT_TRUE(CAdviserWnd::ShowSadAdvice(nullptr, 5008));
  EXPECT_EQ(CAdviserWnd::GetAdviseDatabase(nullptr), nullptr);
  EXPECT_FALSE(CAdviserWnd::ShowDefaultAdvice(nullptr));
  CAdviserWnd::ShowThinking(nullptr);
  CAdviserWnd::Enable(nullptr, TRUE);
  EXPECT_EQ(g_AdviseCounts.GetSize(), 0);

  CAdviserWnd::Enable(&Adviser(), FALSE);
  EXPECT_FALSE(Adviser().IsWindowVisible());
  EXPECT_TRUE(CAdviserWnd::ShowAdvice(&Adviser(), 5008, TRUE));  // not active: nothing shown or counted
  EXPECT_EQ(CAdviserWnd::GetCurrentAdviceId(&Adviser()), -1);
  EXPECT_EQ(g_AdviseCounts.GetSize(), 0);
}

TEST_F(AdviserWndTest, CreationTakesTextsAndTheStoredLimit) {
  EXPECT_EQ(g_AdviseCounts.GetLimit(), 3);  // nothing stored
  EXPECT_NE(CAdviserWnd::GetAdviseDatabase(&Adviser()), nullptr);
  EXPECT_EQ(CAdviserWnd::GetAdviseDatabase(&Adviser())->GetFolder(), m_folder.Path("manual"));
  Adviser().SendMessage(WM_CLOSE);
  EXPECT_TRUE(::IsWindow(Adviser().GetSafeHwnd()));  // not closable
}

// A top-level window owned by the owner, without a frame (its region is its
// shape) and without a task-bar entry of its own; the owner's going takes it
// along.
TEST_F(AdviserWndTest, AnOwnedWindowWithoutAFrame) {
  const HWND adviser = Adviser().GetSafeHwnd();
  EXPECT_EQ(::GetWindow(adviser, GW_OWNER), m_owner.GetSafeHwnd());
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtr(adviser, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtr(adviser, GWL_EXSTYLE));
  EXPECT_EQ(style & WS_CAPTION, 0u) << "no frame";
  EXPECT_EQ(style & WS_CHILD, 0u);
  EXPECT_EQ(exStyle & ~static_cast<DWORD>(WS_EX_TOOLWINDOW), 0u) << "no task-bar entry, nothing else";
  CAdviserWnd::Enable(&Adviser(), TRUE);
  m_owner.DestroyWindow();
  EXPECT_FALSE(::IsWindow(adviser));
}

// The adviser stands near the screen's bottom-right corner, 266 x 350,
// shown when enabled whatever its owner does; the owner moving or changing
// size leaves it where it is, and only a drag of its picture moves it.
TEST_F(AdviserWndTest, StandsNearTheScreensCornerWhereverTheOwnerIs) {
  const CSize screen(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  const CRect corner(screen.cx - 276, screen.cy - 380, screen.cx - 10, screen.cy - 30);
  CAdviserWnd::Enable(&Adviser(), TRUE);
  EXPECT_TRUE(Adviser().IsWindowVisible()) << "shown while its owner is hidden too";
  CRect adviser;
  Adviser().GetWindowRect(&adviser);
  EXPECT_EQ(adviser, corner);
  ShowOwner();
  for (const CRect& owner : {CRect(20, 15, 620, 475), CRect(5, 10, 505, 430), CRect(0, 0, 200, 150)}) {
    m_owner.MoveWindow(&owner);
    Adviser().GetWindowRect(&adviser);
    EXPECT_EQ(adviser, corner);
  }
  CAdviserWnd::ShowAdvice(&Adviser(), 8, FALSE);
  const CPoint inPicture = Adviser().GetPictureRect().CenterPoint();
  Adviser().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inPicture.x, inPicture.y));
  Adviser().SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(inPicture.x - 40, inPicture.y - 25));
  Adviser().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(inPicture.x, inPicture.y));
  m_owner.MoveWindow(100, 100, 400, 300);
  Adviser().GetWindowRect(&adviser);
  EXPECT_EQ(adviser.TopLeft(), corner.TopLeft() - CSize(40, 25)) << "where it was dragged to";
  CAdviserWnd::Enable(&Adviser(), FALSE);
  EXPECT_FALSE(Adviser().IsWindowVisible());
}

// One advice is shown at a time: a dialog's replaces the owner's, a dialog
// opened from it replaces that, and a dialog that asks for the default
// advice as it closes folds the adviser to its picture; nothing comes back
// of what was shown before.
TEST_F(AdviserWndTest, OneAdviceIsShownWhicheverWindowGaveIt) {
  ShowOwner();
  ASSERT_TRUE(CAdviserWnd::ShowAdvice(&Adviser(), 5008, FALSE));
  AdvisingDialog outer(&m_owner, &Adviser(), 7);
  std::vector<int> seen;
  outer.Run([&](HWND) {
    seen.push_back(Current());
    AdvisingDialog inner(&outer, &Adviser(), 8);
    inner.Run([&](HWND) { seen.push_back(Current()); });
    seen.push_back(Current());
    // The owner's window asks for advice under the dialog: it shows.
    g_now += 10;
    CAdviserWnd::ShowAdvice(&Adviser(), 9, FALSE);
    seen.push_back(Current());
  });
  seen.push_back(Current());
  EXPECT_EQ(seen, (std::vector<int>{7, 8, -1, 9, -1}));
  EXPECT_TRUE(Adviser().IsCollapsed());
}

// A modeless window's advice stays up while it hides and shows; it goes
// only when the window asks for the default advice as it closes.
TEST_F(AdviserWndTest, AModelessWindowsAdviceStaysUntilItAsksForTheDefault) {
  ShowOwner();
  CAdviserWnd::ShowAdvice(&Adviser(), 5008, FALSE);
  AdvisingDialog window(&m_owner, &Adviser(), 9);
  ASSERT_TRUE(window.Create(IDD_LAYER_SAMPLE, &m_owner));
  window.ShowWindow(SW_SHOW);
  ui::test::Flush();
  EXPECT_EQ(Current(), 9);
  window.ShowWindow(SW_HIDE);
  EXPECT_EQ(Current(), 9);
  window.ShowWindow(SW_SHOW);
  EXPECT_EQ(Current(), 9);
  window.DestroyWindow();
  EXPECT_EQ(Current(), -1);
}

// Other windows coming and going change nothing of what is shown.
TEST_F(AdviserWndTest, OtherWindowsChangeNothing) {
  ShowOwner();
  CAdviserWnd::ShowAdvice(&Adviser(), 5008, FALSE);
  struct Row {
    const char* what;
    DWORD style;
    CWnd* owner;
  } rows[] = {
      {"a framed window of another owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, &m_main},
      {"a framed window of the owner's", WS_OVERLAPPEDWINDOW | WS_VISIBLE, &m_owner},
      {"a bare pop-up of the owner's", WS_POPUP | WS_VISIBLE, &m_owner},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CWnd other;
    ASSERT_TRUE(other.CreateEx(0, AfxRegisterWndClass(0), _T("other"), row.style, CRect(0, 0, 100, 100), row.owner, 0));
    ui::test::Flush();
    EXPECT_EQ(Current(), 5008);
    other.DestroyWindow();
    EXPECT_EQ(Current(), 5008);
  }
}

// The balloon's text and its background come from the one palette in
// force, whether the colours changed before the adviser was made (a dark
// look the program applied at its start) or while it shows (a switch of the
// look, which reaches every top-level window).
TEST_F(AdviserWndTest, TextAndBackgroundFollowTheColoursInForce) {
  for (const bool madeAfterTheSwitch : {true, false}) {
    SCOPED_TRACE(madeAfterTheSwitch ? "made after the switch" : "switched while shown");
    std::optional<ui::test::DarkDesktop> dark;
    if (madeAfterTheSwitch) dark.emplace();
    CAdviserWnd adviser(&m_owner);
    ASSERT_TRUE(adviser.GetSafeHwnd());
    CAdviserWnd::LoadAdviceFolder(&adviser);
    CAdviserWnd::Enable(&adviser, TRUE);
    ASSERT_TRUE(CAdviserWnd::ShowAdvice(&adviser, 5008, FALSE));
    if (!madeAfterTheSwitch) dark.emplace();
    CFormatTextOutCtrl& text = adviser.GetTextCtrl();
    EXPECT_LT(ui::test::Lightness(text.GetBackgroundColor()), 100);
    EXPECT_GT(ui::test::Lightness(text.GetTextColor()), 160);
  }
}

}  // namespace
