// The find dialog: date lists, the criteria record and the empty search.
#include "gui/FindDialog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "platform/ui/DC.h"
#include "testing/ui/TestHelper.h"
#include <ctime>
#include "testing/TempFolder.h"
#include "util/PathUtil.h"

namespace {

// The dialog takes its words from the global g_pLangManager, which points at a member of this
// fixture. TearDown clears it, with the clock and the message box hook, because these outlive a
// single test and would otherwise reach into the next one.
class FindDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    m_folder.Write("t.lng", "BLOCK MessageStrings\r\n510=Say what to find.\r\nBLOCK FindDialog\r\nCAPTION=Find files\r\n1150=&Name or pattern:\r\n");
    ASSERT_TRUE(m_lang.Load(m_folder.Path("t.lng")));
    g_pLangManager = &m_lang;
  }
  void TearDown() override {
    CFindDialog::SetClock(nullptr);
    g_pLangManager = nullptr;
    ui::SetMessageBoxHook(nullptr);
  }
  ov::test::TempFolder m_folder;
  CLangManager m_lang;
};

// Gives the zero-based index of the selected entry, or CB_ERR, which is -1, when nothing is
// selected.
int Selection(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0)); }
int Count(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0)); }

// Local time, since the dialog shows a calendar day: tm_year counts from 1900 and tm_mon from 0,
// so 6 is July. A tm_isdst of -1 lets mktime find out whether daylight saving applies; a wrong
// fixed value could push this last second of the day into the next one.
int64_t NinthOfJuly2031() {
  std::tm local{};
  local.tm_year = 2031 - 1900;
  local.tm_mon = 6;
  local.tm_mday = 9;
  local.tm_hour = 23;
  local.tm_min = 59;
  local.tm_sec = 59;
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

TEST_F(FindDialogTest, ShowsTheRecordsDateOrToday) {
  // Today is the dialog's clock's, a second before midnight.
  CFindDialog::SetClock(&NinthOfJuly2031);
  struct {
    int wDay, wMonth, wYear;
  } today{9, 7, 2031};
  // The wanted values are list indexes. Days and months start at 1, so 5 March is 4 and 2. Years
  // start at 1990 and the list has 111 entries, up to 2100: 2004 is index 14, 2100 is 110, and
  // 1989 is not offered, so nothing is selected. With condition 0 the record's own date is ignored
  // in favour of the clock's.
  struct Row {
    const char* what;
    int condition, day, month, year;
    int wantDay, wantMonth, wantYear;
  } rows[] = {
      {"no condition: today", 0, 5, 3, 2004, today.wDay - 1, today.wMonth - 1, today.wYear - 1990},
      {"condition 2", 2, 5, 3, 2004, 4, 2, 14},
      {"last year offered", 1, 31, 12, 2100, 30, 11, 110},
      {"year out of range", 3, 1, 1, 1989, 0, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CFindCriteria criteria;
    criteria.nCondition = row.condition;
    criteria.nDay = row.day, criteria.nMonth = row.month, criteria.nYear = row.year;
    CFindDialog dialog(&criteria, nullptr);
    // The hook runs while DoModal has the dialog open, so the controls can be read there; the
    // click at its end closes the dialog and supplies DoModal's result.
    ui::SetModalHook([&](HWND hwnd) {
      EXPECT_EQ(31, Count(hwnd, 1157));
      EXPECT_EQ(12, Count(hwnd, 1156));
      EXPECT_EQ(111, Count(hwnd, 1155));
      EXPECT_EQ(4, Count(hwnd, 1154));
      EXPECT_EQ(row.wantDay, Selection(hwnd, 1157));
      EXPECT_EQ(row.wantMonth, Selection(hwnd, 1156));
      EXPECT_EQ(row.wantYear, Selection(hwnd, 1155));
      EXPECT_EQ(row.condition, Selection(hwnd, 1154));
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(row.year, criteria.nYear);  // cancel writes nothing back
  }
}

TEST_F(FindDialogTest, EmptySearchIsRefusedThenAPatternCloses) {
  CFindCriteria criteria;
  // A marker in a field the dialog does not edit, to show at the end that OK leaves it as it was.
  criteria.nReserved = 77;
  std::u16string shown;
  ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
    shown = text;
    return IDOK;
  });
  CFindDialog dialog(&criteria, nullptr);
  ui::SetModalHook([&](HWND hwnd) {
    // The pattern is still empty, so this OK brings up text 510 from the fixture's language file,
    // and the dialog stays open for the second attempt.
    ui::test::Click(hwnd, IDOK);
    EXPECT_EQ(u"Say what to find.", shown);
    EXPECT_TRUE(IsWindow(hwnd));  // still open
    ui::test::TypeText(hwnd, 1149, u"*.doc");
    // Index 6 is the seventh month, and the record gets 7. The month is written back even though
    // the condition stays 0.
    SendDlgItemMessageW(hwnd, 1156, CB_SETCURSEL, 6, 0);
    ui::test::Click(hwnd, 2380);
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_EQ(IDOK, dialog.DoModal());
  EXPECT_TRUE(criteria.strPattern == u"*.doc");
  EXPECT_EQ(1, criteria.bOption1);
  EXPECT_EQ(0, criteria.bOption2);
  EXPECT_EQ(0, criteria.nCondition);
  EXPECT_EQ(7, criteria.nMonth);
  EXPECT_EQ(77, criteria.nReserved);
}

// A second search offers the last pattern selected, so that what is typed
// replaces it; the label "Part of the name:" has room for its words on one
// line.
TEST_F(FindDialogTest, TheLastPatternIsOfferedSelected) {
  const struct {
    const char* what;
    const char16_t* last;
  } rows[] = {{"a last pattern", u"*.doc"}, {"none yet", u""}, {"a long one", u"/home/anna/Documents/Letters/*.txt"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CFindCriteria criteria;
    criteria.strPattern = row.last;
    CFindDialog dialog(&criteria, nullptr);
    ui::SetModalHook([&](HWND hwnd) {
      DWORD start = 0, end = 0;
      SendDlgItemMessageW(hwnd, 1149, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      EXPECT_EQ(start, 0u);
      // The selection runs from 0 to the length of the text: 0 to 5 for "*.doc", and 0 to 0 when
      // there is no last pattern.
      EXPECT_EQ(end, static_cast<DWORD>(std::u16string(row.last).size()));
      CWnd* label = CWnd::FromHandle(GetDlgItem(hwnd, 1150));
      RECT place{}, edit{};
      // Both rectangles are in screen coordinates, so their edges can be compared directly.
      label->GetWindowRect(&place);
      GetWindowRect(GetDlgItem(hwnd, 1149), &edit);
      EXPECT_LE(place.right, edit.left) << "the label ends before the field";
      CClientDC dc(label);
      // A new device context starts with the system's default font, so the label's own has to be
      // selected for the width to mean anything; the old one goes back before the context is
      // released.
      CFont* old = dc.SelectObject(label->GetFont());
      // The words measured are the fixed English ones, not the shorter caption the fixture's
      // language file gives this label.
      EXPECT_LE(dc.GetTextExtent(CString(u"Part of the name:")).cx, place.right - place.left)
          << "the label's words fit on its one line";
      dc.SelectObject(old);
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
  }
}

// The words the program ships say what the saved files' search does: the
// field takes a part of a name (a "*" in it is a character like any other,
// never a pattern), the first option checks every match, the second leaves
// folders out. Each fits on its one line.
TEST_F(FindDialogTest, TheShippedWordsSayWhatTheSearchDoes) {
  CLangManager program;
  // The shipped language file is passed through UnpackLanguageFile while it loads. The hook is
  // global and is cleared right after, because the fixture's own file is plain text and loads
  // without it.
  g_pfnLangFilePreprocess = UnpackLanguageFile;
  ASSERT_TRUE(program.Load(GetProgramFolderFileName(u"ENGLISH.lng")));
  g_pfnLangFilePreprocess = nullptr;
  g_pLangManager = &program;
  CFindCriteria criteria;
  CFindDialog dialog(&criteria, nullptr);
  ui::SetModalHook([&](HWND hwnd) {
    // Each row pairs words the control must show with a word it must not, both in lower case
    // because the shown text is lowered before the search.
    const struct {
      int id;
      const char16_t* says;
      const char16_t* never;
      int box;  // the width of a check box's box and gap before its words
    } rows[] = {
        {IDC_FIND_PATTERN_LABEL, u"part of the name", u"pattern", 0},
        {IDC_FIND_OPTION1, u"check every match", u"case", 20},
        {IDC_FIND_OPTION2, u"files only", u"subfolder", 20},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.id);
      CWnd* control = CWnd::FromHandle(GetDlgItem(hwnd, row.id));
      ASSERT_NE(nullptr, control);
      CString shown;
      control->GetWindowText(shown);
      // One copy keeps its capitals for measuring, the other is lowered for searching.
      std::u16string plain, words;
      for (const char16_t* c = shown; *c; ++c) {
        // The ampersand only marks the access key and is not drawn, so it would split a word in
        // the search and add width to the measurement: "&Files only" counts as "Files only".
        if (*c == u'&') continue;
        plain += *c;
        // std::tolower is defined only for unsigned char values and EOF, so anything beyond ASCII
        // is kept unchanged.
        words += static_cast<char16_t>(*c < 128 ? std::tolower(*c) : *c);
      }
      EXPECT_NE(std::u16string::npos, words.find(row.says)) << ov::test::ToUtf8(KString(words.c_str()));
      EXPECT_EQ(std::u16string::npos, words.find(row.never)) << ov::test::ToUtf8(KString(words.c_str()));
      RECT place{};
      control->GetWindowRect(&place);
      CClientDC dc(control);
      CFont* old = dc.SelectObject(control->GetFont());
      EXPECT_LE(dc.GetTextExtent(CString(plain.c_str())).cx + row.box, place.right - place.left);
      dc.SelectObject(old);
    }
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  // The manager loaded here is local to this test, so the global goes back to the fixture's before
  // it is destroyed.
  g_pLangManager = &m_lang;
}

}  // namespace
