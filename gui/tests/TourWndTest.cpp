// The tour pane, driven by a table of tour files: which page shows, its
// buttons, the end-of-tour message, pages meant for other screens, and the
// links that move through tours or reach the main window.
#include "gui/TourWnd.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/HTMLCtrl.h"
#include "gui/OEMInfo.h"
#include "gui/RegisteredMessages.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"

namespace {

// The main window and the pane's owner: keep what reaches them.
class Recorder : public CWnd {
 public:
  std::vector<WPARAM> tourMessages;
  std::vector<std::u16string> topics;
  std::vector<UINT> notifyCodes;
  // The tour message is recorded and answered here, while WM_NOTIFY is only noted and still goes
  // on to CWnd with everything else.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == FINISH_TOUR_MESSAGE) {
      tourMessages.push_back(wParam);
      // lParam is read as text only for kTourManual, so no other code has its lParam treated as a
      // pointer. The text is copied because the pointer belongs to the sender and need not outlive
      // the call.
      if (wParam == CTourWnd::kTourManual) topics.push_back(reinterpret_cast<const char16_t*>(lParam));
      return 0;
    }
    if (msg == WM_NOTIFY) notifyCodes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
    return CWnd::WindowProc(msg, wParam, lParam);
  }
};

// Each CAPTION line opens a new page, so this text gives pages 1 to 3. The bodies differ, which
// lets a test tell from the HTML which page is showing.
std::string ThreePages() {
  return "CAPTION=One\nIMAGE=IDB_TOUR_SET\nFirst body\n"
         "CAPTION=Two\nSecond body\n"
         "CAPTION=Three\nThird body\n";
}

// Joins a redirected program path, a branding record, an application object and two windows.
// m_main is declared before m_tour, so the owner object outlives the pane that sends messages to
// it.
class TourWndTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    g_pOEMInfo = &m_oem;
    // Kept for TearDown, because the next lines point the module name at an empty file in the
    // temporary folder.
    m_program = GetCurrentModuleFileName();
    m_folder.Write("OVShell", "");
    ASSERT_TRUE(SetCurrentModuleFileName(m_folder.Path("OVShell")));
    m_main.CreateEx(0, AfxRegisterWndClass(0), _T("main"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 600, 500), nullptr, 0);
    // One window is both the application's main window and the pane's parent, so messages sent to
    // either end up in the same Recorder.
    m_app.m_pMainWnd = &m_main;
    ASSERT_TRUE(m_tour.Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 500, 400), &m_main, 7));
    // IsWindowVisible also asks whether the parents are visible. With the main window hidden,
    // NextShown and BackShown would report false whatever the pane had decided.
    m_main.ShowWindow(SW_SHOW);
  }
  // Undoes SetUp backwards: the child goes before its parent, and the global pointers are cleared
  // while the objects they point to still exist.
  void TearDown() override {
    m_tour.DestroyWindow();
    m_app.m_pMainWnd = nullptr;
    m_main.DestroyWindow();
    g_pOEMInfo = nullptr;
    SetCurrentModuleFileName(m_program);
    ov::test::TestHome::TearDown();
  }
  // Button 0 is Next and button 1 is Back; the layout test relies on the same numbering.
  bool NextShown() { return m_tour.GetButton(0)->IsWindowVisible(); }
  bool BackShown() { return m_tour.GetButton(1)->IsWindowVisible(); }
  std::u16string Html() { return std::u16string(static_cast<const TCHAR*>(m_tour.GetShownHTML())); }
  // Builds the width and height in the form a RESOLUTION line uses, for example 1920x1080.
  std::string Screen() {
    return std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" + std::to_string(GetSystemMetrics(SM_CYSCREEN));
  }

  KString m_program;
  ov::test::TempFolder m_folder;
  COEMInfo m_oem;
  CWinApp m_app;
  Recorder m_main;
  CTourWnd m_tour;
};

TEST_F(TourWndTest, PagesButtonsAndTheEnd) {
  // Page numbers are held within the tour: 0 becomes 1, and 7 in a tour of three becomes 3. A file
  // without any caption reports page 0 but still shows its text. A last page with only a caption
  // shows that caption in bold, keeps Next and sends no end message, unlike a last page with a
  // body. BACK_URL and NEXT_URL bring back a button the position alone would hide, but
  // BUTTONS=NONE overrides both.
  struct Row {
    const char* name;
    std::string file;
    unsigned page;
    int shown;              // current page after the call
    const char16_t* body;   // text the page shows
    bool next, back, end;   // Next shown, Back shown, end-of-tour message sent
  } rows[] = {
      {"first page", ThreePages(), 1, 1, u"First body", true, false, false},
      {"page 0 is page 1", ThreePages(), 0, 1, u"First body", true, false, false},
      {"middle page", ThreePages(), 2, 2, u"Second body", true, true, false},
      {"last page", ThreePages(), 3, 3, u"Third body", false, true, true},
      {"beyond the end", ThreePages(), 7, 3, u"Third body", false, true, true},
      {"back url on page 1", "CAPTION=A\nBACK_URL=javascript:next()\nx\nCAPTION=B\ny\n", 1, 1, u"x", true, true, false},
      {"next url on the last page", "CAPTION=A\nx\nCAPTION=B\nNEXT_URL=#NOTIFY_3\ny\n", 2, 2, u"y", true, true, true},
      {"BUTTONS=NONE", "CAPTION=A\nx\nCAPTION=B\nBUTTONS=NONE\nBACK_URL=a\nNEXT_URL=b\ny\nCAPTION=C\nz\n", 2, 2, u"y",
       false, false, false},
      {"BUTTONS=next", "CAPTION=A\nx\nCAPTION=B\nBUTTONS=next\ny\nCAPTION=C\nz\n", 2, 2, u"y", true, false, false},
      {"BUTTONS=back", "CAPTION=A\nx\nCAPTION=B\nBUTTONS=Back\ny\nCAPTION=C\nz\n", 2, 2, u"y", false, true, false},
      {"unknown BUTTONS value", "CAPTION=A\nx\nCAPTION=B\nBUTTONS=maybe\ny\nCAPTION=C\nz\n", 2, 2, u"y", true, true, false},
      {"last page without body", "CAPTION=A\nx\nCAPTION=B\n", 2, 2, u"<B>B</B>", true, true, false},
      {"no caption at all", "just text\nmore text\n", 1, 0, u"just text\nmore text", false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The same file name is rewritten for each row and the same pane reopens it, so a row also
    // shows that nothing of the previous tour is left over.
    m_folder.Write("tour.dat", row.file);
    m_main.tourMessages.clear();
    ASSERT_TRUE(m_tour.OpenTourFile(m_folder.Path("tour.dat"), row.page));
    EXPECT_EQ(m_tour.GetCurrentPage(), row.shown);
    EXPECT_NE(Html().find(row.body), std::u16string::npos) << ov::test::ToUtf8(KString(Html().c_str()));
    EXPECT_EQ(NextShown(), row.next);
    EXPECT_EQ(BackShown(), row.back);
    // Comparing whole vectors also catches a second end message or a message of another kind. This
    // depends on the clear before the file is opened.
    EXPECT_EQ(m_main.tourMessages, row.end ? std::vector<WPARAM>{CTourWnd::kTourEnd} : std::vector<WPARAM>{});
  }
}

TEST_F(TourWndTest, PagesForAnotherScreenDoNotCount) {
  // No real screen measures 1x1, so the first page is certain to be skipped, while the middle one
  // is built from the metrics of the screen the test runs on.
  const std::string file = "CAPTION=Small\nRESOLUTION=1x1\nsmall\nCAPTION=Mine\nRESOLUTION=" + Screen() +
                           "\nmine\nCAPTION=Last\nRESOLUTION=1x1\nlast\n";
  m_folder.Write("tour.dat", file);
  // Skipped pages get no number. "Small" is passed over, "Mine" becomes page 1 and "Last" becomes
  // page 2.
  ASSERT_TRUE(m_tour.OpenTourFile(m_folder.Path("tour.dat"), 1));
  EXPECT_NE(Html().find(u"mine"), std::u16string::npos);
  // The last page shows whatever its resolution says.
  ASSERT_TRUE(m_tour.ShowPage(2));
  EXPECT_NE(Html().find(u"last"), std::u16string::npos);
}

TEST_F(TourWndTest, ButtonsAndLinksMoveThroughTheTour) {
  m_folder.Write("tour.dat", ThreePages());
  m_folder.Write("other.dat", ThreePages());
  ASSERT_TRUE(m_tour.OpenTourFile(m_folder.Path("tour.dat"), 1));
  // With only the button's identifier in wParam the high word is 0, which is BN_CLICKED, so this
  // equals a click on the button.
  m_tour.SendMessage(WM_COMMAND, CTourWnd::kNextButton);
  EXPECT_EQ(m_tour.GetCurrentPage(), 2);
  m_tour.SendMessage(WM_COMMAND, CTourWnd::kBackButton);
  EXPECT_EQ(m_tour.GetCurrentPage(), 1);
  // Written in capitals on purpose: the command is recognised whatever its case, and the page goes
  // from 1 to 2.
  m_tour.OnLinkClicked(_T("javascript:NEXT()"));
  EXPECT_EQ(m_tour.GetCurrentPage(), 2);

  // The part after the second '#' is the page to start on. If it is absent or no number, as in
  // "#x", the tour opens at page 1. The file may be given by its bare name or by its full path.
  struct Row {
    CString link;
    CString file;  // the tour file afterwards
    int page;
  } rows[] = {
      {_T("#OPENTOURFILE_other.dat#3"), static_cast<const TCHAR*>(m_folder.Path("other.dat")), 3},
      {CString(_T("#OPENTOURFILE_")) + static_cast<const TCHAR*>(m_folder.Path("tour.dat")) + _T("#2"),
       static_cast<const TCHAR*>(m_folder.Path("tour.dat")), 2},
      {_T("#OPENTOURFILE_other.dat"), static_cast<const TCHAR*>(m_folder.Path("other.dat")), 1},
      {_T("#OPENTOURFILE_other.dat#x"), static_cast<const TCHAR*>(m_folder.Path("other.dat")), 1},
  };
  // The rows build on each other: the first goes to other.dat, the second back to tour.dat and the
  // third to other.dat again, so each of these has to change the file for its check to pass.
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.link.GetString())));
    m_tour.OnLinkClicked(row.link);
    EXPECT_EQ(m_tour.GetTourFile(), row.file);
    EXPECT_EQ(m_tour.GetCurrentPage(), row.page);
  }
  // A missing file changes nothing.
  EXPECT_FALSE(m_tour.OpenTourFile(m_folder.Path("missing.dat"), 1));
}

TEST_F(TourWndTest, NotificationsAndHelpTopicsGoToTheOwner) {
  m_folder.Write("tour.dat", ThreePages());
  ASSERT_TRUE(m_tour.OpenTourFile(m_folder.Path("tour.dat"), 1));
  m_main.tourMessages.clear();
  // The number after the underscore arrives as the code of the NMHDR, here 5.
  m_tour.OnLinkClicked(_T("#NOTIFY_5"));
  // The rest of the link travels as text in lParam. The doubled backslash is C++ escaping, so the
  // topic holds a single one.
  m_tour.OnLinkClicked(_T("#MANUAL_stdwin\\restore.htm"));
  EXPECT_EQ(m_main.notifyCodes, std::vector<UINT>{5});
  EXPECT_EQ(m_main.tourMessages, std::vector<WPARAM>{CTourWnd::kTourManual});
  EXPECT_EQ(m_main.topics, std::vector<std::u16string>{u"stdwin\\restore.htm"});
}

TEST_F(TourWndTest, PageHtmlFrameAndLayout) {
  m_folder.Write("tour.dat", "CAPTION=Welcome\nIMAGE=IDB_TOUR_WELCOME\nHello\nCAPTION=Raw\nAS_IS_HTML=1\n<p>raw</p>\n");
  ASSERT_TRUE(m_tour.OpenTourFile(m_folder.Path("tour.dat"), 1));
  // Compared in full, so the picture column, the bold caption and the line break kept from the
  // body are all fixed. The page with AS_IS_HTML below gets none of this, not even its caption.
  EXPECT_EQ(Html(), u"<TABLE><TR><TD WIDTH=\"75\"><IMG TRANSPARENT=\"#FF00FF\" SRC=\"IDB_TOUR_WELCOME\"></TD><TD><BIG><B>"
                    u"Welcome</B></BIG><BR>Hello\n</TD></TR></TABLE>");
  ASSERT_TRUE(m_tour.ShowPage(2));
  EXPECT_EQ(Html(), u"<p>raw</p>\n");
  const CRect content = m_tour.GetContentRect();
  CRect back, next;
  m_tour.GetButton(1)->GetWindowRect(&back);
  m_tour.GetButton(0)->GetWindowRect(&next);
  // GetWindowRect answers in screen coordinates, while the content rectangle is in the pane's own,
  // so both buttons are converted before they are compared.
  m_tour.ScreenToClient(&back);
  m_tour.ScreenToClient(&next);
  // Both buttons are 70 wide and 20 high with a gap of 10: Back spans 80 to 150 and Next 160 to
  // 230 from the left edge of the content.
  EXPECT_EQ(back, CRect(content.left + 80, content.bottom - 60, content.left + 150, content.bottom - 40));
  EXPECT_EQ(next, CRect(content.left + 160, content.bottom - 60, content.left + 230, content.bottom - 40));
  EXPECT_GT(content.top, 0);  // below the manual toolbar
}

// The page's text and its background come from the one palette in force,
// whether the colours changed before the pane was made (a dark look the
// program applied at its start) or while it shows (a switch of the look,
// which the main frame passes on): light text never lands on the light
// background of the start-up colours.
TEST_F(TourWndTest, TextAndBackgroundFollowTheColoursInForce) {
  for (const bool madeAfterTheSwitch : {true, false}) {
    SCOPED_TRACE(madeAfterTheSwitch ? "made after the switch" : "switched while shown");
    m_folder.Write("tour.dat", "CAPTION=Welcome\nHello\n");
    // The optional lets the dark palette begin at a different point in each pass. Being declared
    // before the pane, it is also destroyed after it, and it is gone before the next pass starts.
    std::optional<ui::test::DarkDesktop> dark;
    if (madeAfterTheSwitch) dark.emplace();
    // The fixture's pane was already made in SetUp, so the case of a pane made after the switch
    // needs one of its own.
    CTourWnd tour;
    ASSERT_TRUE(tour.Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 500, 400), &m_main, 8));
    ASSERT_TRUE(tour.OpenTourFile(m_folder.Path("tour.dat"), 1));
    if (!madeAfterTheSwitch) {
      dark.emplace();
      tour.SendMessage(WM_SYSCOLORCHANGE);
    }
    CFormatTextOutCtrl& text = tour.GetTextCtrl();
    // The two limits lie well apart, 100 for the background and 160 for the text, so a pair that
    // mixes the old and the new palette fails at least one check.
    EXPECT_LT(ui::test::Lightness(text.GetBackgroundColor()), 100);
    EXPECT_GT(ui::test::Lightness(text.GetTextColor()), 160);
    tour.DestroyWindow();
  }
}

}  // namespace
