// The status page window: its page from prepared logs (a good run, a
// failed run, a set never run, markup in names), its reload when the log
// changes, its buttons and what they send to the main window.
#include "shell/BackupSetStatusPage.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/catalog/LogSessionInformation.h"
#include "engine/core/DirInfo.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "gui/OEMInfo.h"
#include "gui/RegisteredMessages.h"
#include "gui/WordInfo.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApp.h"
#include "shell/StatusPageText.h"
#include "shell/tests/SetCronEntry.h"
#include "testing/CronStandIn.h"
#include "testing/ui/TestHelper.h"
#include "util/CharSet.h"
#include "util/FileUtil.h"

namespace {

std::string Narrow(const KString& text) {
  CImmutableANSIString bytes(static_cast<const TCHAR*>(text), CP_UTF8);
  return std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetLength()));
}

// One finished backup section of a set's log; 2906 is a good end.
std::string Section(const char* storage, int files, int result) {
  // Sections can be joined to make a log of several runs, as the reload test does with a failed
  // run followed by a good one. Only the storage, the file count and the result vary; the file
  // count is the number that tests look for in the page.
  return std::string("BEGIN\tBackup\nSESSION\tTYPE=Full\nSESSION\tSTORAGE=") + storage +
         "\nSESSION\tTIME=1700000000\nSESSION\tDURATION=75\nSESSION\tTOTAL_FILES=" + std::to_string(files) +
         "\nSESSION\tTOTAL_BYTES=2048\nRESULT\tdone " + std::to_string(result) + "\n";
}

// The words the page shows, where it drew them.
struct PlacedWord {
  std::u16string text;
  CRect rect;
};
// Walks the columns' items first and then the rows, which are tables themselves and are handled by
// the same function. Items that are neither words nor tables are passed over. The words are
// appended in the order of this walk, and the wrapping test relies on that order to take the run
// of words between two known ones.
void CollectPlacedWords(const CFormatTextOutCtrl::CTable* table, std::vector<PlacedWord>& words) {
  for (int c = 0; c < table->GetColumnCount(); ++c) {
    const auto& items = table->GetColumn(c)->m_items;
    for (INT_PTR i = 0; i < items.GetSize(); ++i) {
      if (auto* w = dynamic_cast<const CWordInfo*>(items[i]))
        words.push_back({static_cast<const char16_t*>(w->GetText()), w->GetItemRect()});
      if (auto* inner = dynamic_cast<const CFormatTextOutCtrl::CTable*>(items[i])) CollectPlacedWords(inner, words);
    }
  }
  for (int r = 0; r < table->GetRowCount(); ++r) CollectPlacedWords(table->GetRow(r), words);
}

// Stands in for the program's main window: it notes commands and notifications and answers them
// with 1 without acting on them, while other messages take the normal way. Tests compare the notes
// with what a click should have sent.
class Main : public CWnd {
 public:
  struct Notice {
    WPARAM id;
    UINT code;
    int index;
  };
  std::vector<UINT> commands;
  std::vector<Notice> notices;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_COMMAND) {
      commands.push_back(LOWORD(wParam));
      return 1;
    }
    if (msg == WM_NOTIFY) {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // The record the page sends: the header, then the tab index.
      const int index = *reinterpret_cast<const int*>(reinterpret_cast<const char*>(lParam) + sizeof(NMHDR));
      // The values are copied at once, because lParam points at the sender's record, which need
      // not exist after the message has been handled.
      notices.push_back({wParam, header->code, index});
      return 1;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }
};

class BackupSetStatusPageTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    ASSERT_TRUE(m_main.CreateEx(0, AfxRegisterWndClass(0), _T("main"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600),
                                nullptr, 0));
    m_app.m_pMainWnd = &m_main;
    m_main.ShowWindow(SW_SHOW);
    m_set.m_strName = u"Docs";
    m_set.m_strDescription = u"Documents";
    m_set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    m_set.m_FTPLogon.m_strServer = u"backup.example.org";
    // WriteLog opens the file with fopen, which does not create folders, so the log's folder has
    // to exist beforehand.
    MakeFileFolder(m_set.GetLogFileName());
    // The hook reads m_answer when a box comes up, not when it is installed, so a test changes the
    // user's answer just by assigning the member.
    ui::SetMessageBoxHook([this](HWND, const std::u16string&, const std::u16string&, UINT) { return m_answer; });
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    // The application lets go of the window before it is destroyed, so it never keeps a pointer to
    // a dead window.
    m_app.m_pMainWnd = nullptr;
    m_main.DestroyWindow();
    ov::test::ShellTestHome::TearDown();
  }
  // The page is a child of m_main. Tests keep it in a local variable, so it is gone before
  // TearDown destroys its parent.
  std::unique_ptr<CBackupSetStatusPage> MakePage() {
    auto page = std::make_unique<CBackupSetStatusPage>();
    EXPECT_TRUE(page->Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 760, 540), &m_main, 0));
    return page;
  }
  // Replaces the whole log and then gives the file the time asked for. The time is set after
  // fclose, since writing out the buffered text would otherwise stamp the file with the present
  // time again.
  void WriteLog(const std::string& text, time_t when) {
    const std::string path = Narrow(m_set.GetLogFileName());
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    struct utimbuf times = {when, when};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  static std::u16string Text(const KString& text) { return static_cast<const TCHAR*>(text); }
  // A child's rectangle in the page's client area.
  static CRect Placed(CWnd& page, CWnd& child) {
    // GetWindowRect answers in screen coordinates; they are converted so that they can be compared
    // with the page's content rectangle.
    CRect r;
    child.GetWindowRect(&r);
    page.ScreenToClient(&r);
    return r;
  }

  CWinApp m_app;
  Main m_main;
  CDirInfo m_set;
  int m_answer = IDYES;
};

TEST_F(BackupSetStatusPageTest, ThePageFromPreparedLogs) {
  struct Row {
    const char* name;
    const char* log;  // null: the set never ran
    const char16_t* server;
    std::vector<std::u16string> shown;
    std::vector<std::u16string> absent;
  } rows[] = {
      {"good run", "ok", u"backup.example.org", {u"ended well", u"backup.example.org", u"12"}, {u"did not end well"}},
      {"failed run", "fail", u"backup.example.org", {u"did not end well", u"12"}, {u"ended well"}},
      {"never run", nullptr, u"backup.example.org", {u"has not run yet"}, {u"did not end well", u"$("}},
      {"markup in the server name",
       "ok",
       u"<A HREF=\"#COMMAND_32800\">x</A>",
       {u"&#60;A HREF=&#34;#COMMAND_32800&#34;&#62;x&#60;/A&#62;"},
       {u"<A HREF"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Removes the log and the .dat file beside it, so that nothing of the previous row's run is
    // left. The row without a log needs this to count as a set that never ran.
    RemoveFile(m_set.GetLogFileName());
    RemoveFile(m_set.GetLogFileName() + u".dat");
    m_set.m_FTPLogon.m_strServer = row.server;
    // 2906 is the good end; 2908 serves as the failed one. The 12 files of this section are the
    // "12" that the rows look for.
    if (row.log) WriteLog(Section("s", 12, std::string(row.log) == "ok" ? 2906 : 2908), 1700000000);
    auto page = MakePage();
    EXPECT_EQ(page->SetBackupSet(&m_set), 1);
    const std::u16string text = Text(page->GetPageText());
    // "ended well" is not part of "did not end well", so the two phrases can be searched for
    // independently. In the markup row the server's name must arrive escaped, < as &#60; and a
    // quote as &#34;, so that a name shaped like a command link is shown as text and does not
    // become a link.
    for (const auto& part : row.shown) EXPECT_NE(text.find(part), std::u16string::npos) << ov::test::ToUtf8(part.c_str());
    for (const auto& part : row.absent) EXPECT_EQ(text.find(part), std::u16string::npos) << ov::test::ToUtf8(part.c_str());
  }
}

TEST_F(BackupSetStatusPageTest, AChangedLogReloadsThePageWhileItIsVisible) {
  // The log's time lies far in the past, so right after SetBackupSet the page has nothing newer to
  // load.
  WriteLog(Section("s", 12, 2908), 1700000000);
  auto page = MakePage();
  page->SetBackupSet(&m_set);
  EXPECT_NE(Text(page->GetPageText()).find(u"did not end well"), std::u16string::npos);
  EXPECT_FALSE(page->NeedsRefresh());
  // A run ends well: the log is newer than the last refresh.
  WriteLog(Section("s", 12, 2908) + Section("s", 14, 2906), time(nullptr) + 60);
  EXPECT_TRUE(page->NeedsRefresh());
  // Fires the refresh timer by hand, so the test does not wait for it.
  ASSERT_TRUE(ui::test::FireTimer(*page, CBasePanelView::kRefreshTimer));
  EXPECT_NE(Text(page->GetPageText()).find(u"ended well"), std::u16string::npos);
  EXPECT_NE(Text(page->GetPageText()).find(u"14"), std::u16string::npos);
}

TEST_F(BackupSetStatusPageTest, ButtonsAskAndTellTheMainWindow) {
  // Without an address for ordering media the fourth button would be hidden, and the loop below
  // expects all of them to be visible.
  m_oem.ORDER_BACKUP_MEDIA_URL = u"https://shop.example.org/media";
  auto page = MakePage();
  page->SetBackupSet(&m_set);
  for (int i = 0; i < CBackupSetStatusPage::kButtonCount; ++i) {
    ASSERT_NE(page->GetButton(i), nullptr);
    EXPECT_TRUE(page->GetButton(i)->IsWindowVisible());
  }
  struct Row {
    UINT button;
    int answer;
    std::vector<UINT> commands;
  } rows[] = {{325, IDYES, {32804}}, {325, IDNO, {32805}}, {325, IDCANCEL, {}}};
  // Button 325 asks first: Yes sends command 32804, No sends 32805, and Cancel sends nothing. The
  // notes are cleared for each answer, so that a command left from the row before cannot pass for
  // this one's.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    m_main.commands.clear();
    m_answer = row.answer;
    ASSERT_TRUE(ui::test::Click(*page, static_cast<int>(row.button)));
    EXPECT_EQ(m_main.commands, row.commands);
  }
  // These two ask nothing. They send a notification that carries the button's id, code 5 and a tab
  // index, 1 for button 326 and 2 for button 327.
  ASSERT_TRUE(ui::test::Click(*page, 326));
  ASSERT_TRUE(ui::test::Click(*page, 327));
  ASSERT_EQ(m_main.notices.size(), 2u);
  EXPECT_EQ(m_main.notices[0].id, 326u);
  EXPECT_EQ(m_main.notices[0].code, 5u);
  EXPECT_EQ(m_main.notices[0].index, 1);
  EXPECT_EQ(m_main.notices[1].index, 2);

  // The description changes after SetBackupSet, and the address must follow without another call.
  // It is encoded for a query: the space becomes %20, & becomes %26, and < and > become %3C and
  // %3E, so that the & cannot start a parameter of its own.
  m_set.m_strDescription = u"Mail & <notes>";
  EXPECT_EQ(Text(page->GetOrderMediaAddress()), u"https://shop.example.org/media?set=Mail%20%26%20%3Cnotes%3E&user=");
}

TEST_F(BackupSetStatusPageTest, BrandingHidesButtonsAndTheirBandStaysFree) {
  struct Row {
    const char* name;
    int hide;
    const char16_t* orderUrl;
    int buttons;    // created
    bool orderShown;
  } rows[] = {{"all", 0, u"https://shop.example.org", 4, true},
              {"no shop", 0, u"", 4, false},
              {"hidden", 1, u"https://shop.example.org", 0, false}};
  WriteLog(Section("s", 12, 2906), 1700000000);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The branding is set before MakePage because it decides what gets created: with the buttons
    // hidden none exists, while a missing shop address still creates four and only keeps the last
    // one from showing.
    m_oem.HIDE_BACKUP_SET_STATUS_BUTTONS = row.hide;
    m_oem.ORDER_BACKUP_MEDIA_URL = row.orderUrl;
    auto page = MakePage();
    page->SetBackupSet(&m_set);
    int created = 0;
    for (int i = 0; i < CBackupSetStatusPage::kButtonCount; ++i) created += page->GetButton(i) ? 1 : 0;
    EXPECT_EQ(created, row.buttons);
    const CRect html = Placed(*page, page->GetPage()), content = page->GetContentRect();
    // In the hidden row GetButton returns null, so visibility is asked only where buttons were
    // created.
    if (row.buttons) EXPECT_EQ(page->GetButton(3)->IsWindowVisible() != FALSE, row.orderShown);
    EXPECT_EQ(html.top, content.top);
    EXPECT_EQ(html.bottom, content.bottom - 105) << "the buttons' band stays free, also without buttons";
  }
  // The width depends on the screen: up to 800 pixels a button takes 100, and from 801 on 150,
  // including the gap to the next.
  EXPECT_EQ(CBackupSetStatusPage::GetButtonWidth(800), 100);
  EXPECT_EQ(CBackupSetStatusPage::GetButtonWidth(801), 150);
}

// The buttons stand in one row 100 pixels above the pane's bottom, 75 in
// from its left, each as wide as the screen allows less the 10 pixels to
// the next; the page fills the pane down to 5 pixels above them. Neither
// moves with the page's text. One page is resized from row to row, as the
// main window resizes it.
TEST_F(BackupSetStatusPageTest, TheButtonsStandInARowAboveThePanesBottom) {
  struct Row {
    const char* name;
    const char* log;  // null: the set never ran
    int cx, cy;
  } rows[] = {
      {"a good run", "ok", 760, 540},
      {"a failed run in a very tall pane", "fail", 760, 1000},
      {"a set never run: a short text", nullptr, 760, 540},
      {"a narrow pane", "ok", 330, 540},
      {"a pane lower than the buttons' band", "ok", 760, 80},
  };
  m_oem.ORDER_BACKUP_MEDIA_URL = u"https://shop.example.org";
  // The width comes from the screen and not from the pane, so a narrow pane neither shrinks the
  // buttons nor breaks their row. With w = 100 the fourth button starts 375 pixels in, beyond the
  // edge of the pane that is 330 wide.
  const int w = CBackupSetStatusPage::GetButtonWidth(::GetSystemMetrics(SM_CXSCREEN));
  auto page = MakePage();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RemoveFile(m_set.GetLogFileName());
    RemoveFile(m_set.GetLogFileName() + u".dat");
    if (row.log) WriteLog(Section("s", 12, std::string(row.log) == "ok" ? 2906 : 2908), 1700000000);
    page->MoveWindow(0, 0, row.cx, row.cy);
    page->SetBackupSet(&m_set);
    ui::test::Flush();
    const CRect content = page->GetContentRect(), html = Placed(*page, page->GetPage());
    for (int i = 0; i < CBackupSetStatusPage::kButtonCount; ++i) {
      SCOPED_TRACE(i);
      // With w = 150, for example, the second button (i = 1) starts 75 + 150 = 225 pixels from the
      // content's left and ends at 225 + 150 - 10 = 365.
      const int left = content.left + 75 + i * w;
      EXPECT_EQ(Placed(*page, *page->GetButton(i)), CRect(left, content.bottom - 100, left + w - 10, content.bottom - 75));
    }
    EXPECT_EQ(html.top, content.top);
    // In the pane 80 pixels high, 105 above the bottom would lie above the content's top. The page
    // then ends where it begins, with no height, and its rectangle never turns upside down.
    EXPECT_EQ(html.bottom, std::max(static_cast<int>(content.top), static_cast<int>(content.bottom) - 105));
  }
}

// A scheduled set's page reads its next run as a date, whether cron runs or
// not; while it does not, the tip over the page says that the run will not
// start and the command that starts cron here, and once cron runs again
// the next refresh takes the tip away.
TEST_F(BackupSetStatusPageTest, TheNextRunIsADateAndTheTipSaysWhenCronDoesNotRunToStartIt) {
  WriteLog(Section("s", 12, 2906), 1700000000);
  // The entry means minute 0 of hour 21 on every day, which is why the page's date must contain
  // 21:00.
  ASSERT_TRUE(ov::test::AddSetCronEntry(m_set, "0 21 * * *"));
  // The command is asked for and not written out here, since it depends on the system the test
  // runs on.
  const std::u16string command = static_cast<const TCHAR*>(CWindowsScheduleAPI::GetCronStartCommand());
  const std::u16string note =
      u"The next backup will not start at its time: the scheduler (cron) does not run. An administrator starts it with: " +
      command;
  auto page = MakePage();
  const struct {
    const char* what;
    bool daemon;
    const char16_t* tip;  // empty: no tool
  } rows[] = {{"no cron", false, note.c_str()}, {"cron runs", true, u""}, {"cron stopped again", false, note.c_str()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Fixes the answer to whether cron runs, for this pass of the loop. The refresh below has to
    // happen while the object exists.
    ov::test::CFixedCronAnswer cron(row.daemon);
    // Handing over the same set again serves as the refresh. The third row checks that the tip
    // returns after it has been taken away.
    ASSERT_EQ(page->SetBackupSet(&m_set), 1);
    ui::test::Flush();
    const std::u16string text = Text(page->GetPageText());
    EXPECT_NE(text.find(u"21:00"), std::u16string::npos) << "the next run's date";
    EXPECT_EQ(text.find(u"cron"), std::u16string::npos) << "nothing beside the date in the page's text";
    CString tip;
    // The tip may have no window yet when there was nothing to say; the text then stays empty,
    // which is what the row with cron running expects.
    if (page->GetPageTip().GetSafeHwnd()) page->GetPageTip().GetText(tip, &page->GetPage());
    EXPECT_EQ(std::u16string(static_cast<const TCHAR*>(tip)), row.tip);
    if (!*row.tip) continue;
    // The mouse resting on the page shows the tip.
    CRect html;
    page->GetPage().GetWindowRect(&html);
    page->ScreenToClient(&html);
    ui::test::MoveMouse(page->m_hWnd, html.CenterPoint());
    // Fires the tip's own timer instead of waiting for the mouse to have rested long enough.
    ui::test::FireTimer(page->GetPageTip(), CToolTipCtrl::kShowTimerId);
    std::u16string shown = ui::test::ShownToolTip();
    for (char16_t& ch : shown) ch = ch == u'\n' ? u' ' : ch;  // wrapped at the tip's width
    EXPECT_EQ(shown, row.tip);
    // Takes the mouse away from the page's middle, so that the next row which shows a tip starts
    // with a real move again.
    ui::test::MoveMouse(page->m_hWnd, POINT{1, 1});
  }
}

// A value longer than its line (a storage named with a long detail) wraps
// within its own column, below its first words, never back under the
// labels, on the template's page and the built-in one alike.
TEST_F(BackupSetStatusPageTest, ALongValueWrapsWithinItsColumn) {
  // The record is filled by hand and no log is involved, so the storage text can be made long
  // enough to need several lines.
  CLogSessionInformation info;
  info.Result = 1;
  info.ResultNumber = 2906;
  info.Storage = u"Remote storage ( backup.example.org, in the folder of the yearly backups of the whole office, "
                 u"kept apart from the monthly ones and from every other computer's, for sure )";
  info.BackupType = u"Regular backup";
  info.LastDate = u"Wednesday December 16 2026 15:39:47";
  info.SessionTime = u"00:00:01";
  info.TotalFiles = u"3";
  info.TotalBytes = u"2 KB";
  info.FileCount = 3;
  info.NextDate = u"Thursday December 17 2026 19:00:00";
  auto page = MakePage();
  const struct {
    const char* which;
    KString text;
  } pages[] = {{"template", CStatusPageText::Build(info, u"", u"")}, {"built in", CStatusPageText::BuildDefault(info)}};
  // The same record goes through both ways of making the page, the template and the built-in text,
  // and both have to pass the same checks.
  for (const auto& shown : pages) {
    SCOPED_TRACE(shown.which);
    page->SetPageText(shown.text);
    ui::test::Flush();
    CHTMLCtrl& html = page->GetPage();
    CRect client;
    html.GetClientRect(&client);
    std::vector<PlacedWord> words;
    for (int l = 0; l < html.GetLayerCount(); ++l) CollectPlacedWords(html.GetLayer(l), words);
    // Finds the first word, in the order of the walk, that begins with the given text, so
    // punctuation attached to its end does not matter. The result points into words, which must
    // not grow afterwards.
    auto find = [&](const char16_t* start) -> const PlacedWord* {
      for (const PlacedWord& w : words)
        if (w.text.rfind(start, 0) == 0) return &w;
      return nullptr;
    };
    const PlacedWord* label = find(u"Storage");
    const PlacedWord* first = find(u"Remote");
    const PlacedWord* last = find(u"sure");
    // The three words are the label, the start of the value and its last word. Without them the
    // comparisons below would have nothing to point at.
    ASSERT_TRUE(label && first && last);
    EXPECT_GT(first->rect.left, label->rect.right) << "the value stands beside its label";
    EXPECT_GT(last->rect.top, first->rect.top) << "the long value wrapped";
    // Checks only the words from "Remote" to "sure", which are the storage value. They are
    // recognised by address, as the found pointers refer to elements of this same vector; labels
    // and other values before and after are left out.
    bool inValue = false;
    for (const PlacedWord& w : words) {
      if (&w == first) inValue = true;
      if (!inValue) continue;
      SCOPED_TRACE(ov::test::ToUtf8(w.text.c_str()));
      EXPECT_GE(w.rect.left, first->rect.left) << "a wrapped line starts under the value";
      EXPECT_LE(w.rect.right, client.right) << "past the page's edge";
      if (&w == last) break;
    }
  }
}

}  // namespace
