// The list dialog, driven by control id: the file form's columns, sizes and
// dates, its sorting per column, the count and total, the string form, the
// saved list (whole or not at all) and the layout when resized.
#include "gui/ListBoxDlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "gui/LangManager.h"
#include "platform/ui/FileDialog.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

// The tests share the global language pointer and the UI hooks. TearDown clears them while the
// members and folder they may refer to still exist.
class ListBoxDlgTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    m_folder.Write("t.lng",
                   "UTF8=TRUE\r\nBLOCK MessageStrings\r\n"
                   "151=Cannot write the file.\r\n340=Entries: %d\r\n341=Total size: %s\r\n472=Close\r\n"
                   "1320=Name\r\n1321=File\r\n1322=Size\r\n2176=Modified%s\r\n2300=Files found\r\n"
                   "2301=Computer\r\n"
                   "BLOCK ListBoxDlg\r\nCAPTION=List\r\n1058=&Save list...\r\n");
    ASSERT_TRUE(m_lang.Load(m_folder.Path("t.lng")));
    g_pLangManager = &m_lang;
  }
  void TearDown() override {
    // The hooks hold lambdas that capture a test's locals by reference. A test ended early by a
    // failed ASSERT leaves them set, so they are dropped here before another test can call them.
    ui::SetModalHook(nullptr);
    ui::SetFileDialogHook(nullptr);
    ui::SetMessageBoxHook(nullptr);
    g_pLangManager = nullptr;
    ov::test::TestHome::TearDown();
  }

  // A file of `size` bytes changed at `time`, added to `files`.
  void AddFile(CFilesToBackupArray& files, const std::string& name, off_t size, time_t time) {
    const std::string path = m_folder.Write("files/" + name, "");
    // truncate grows the empty file to the wanted size without a buffer of data. It also changes
    // the modification time, which is why utime has to come after it.
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    utimbuf times{time, time};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    CFileSearcher::CFileInfo info;
    ASSERT_TRUE(info.Init(ov::test::FromUtf8(path)));
    // Init gets the full path to find the file. The bare name then replaces it, so the expected
    // rows do not depend on where the temporary folder lies.
    info.m_strName = ov::test::FromUtf8(name);
    files.Add(info);
  }

  // Runs the dialog; `drive` sees it open and may close it (else Close is
  // pressed after it).
  void Run(CListBoxDlg& dialog, const std::function<void(CListBoxDlg&, HWND)>& drive) {
    // DoModal returns only once the dialog is closed, so the work is done from this hook while it
    // is open. Capturing Run's parameters by reference holds because DoModal is called inside Run.
    ui::SetModalHook([&](HWND hwnd) {
      // The hook takes itself out first, so a further modal dialog opened by `drive` does not
      // start `drive` again.
      ui::SetModalHook(nullptr);
      drive(dialog, hwnd);
      if (IsWindow(hwnd)) ui::test::Click(hwnd, IDCANCEL);
    });
    dialog.DoModal();
  }

  static std::vector<std::u16string> Column(CListBoxDlg& dialog, int column) {
    std::vector<std::u16string> texts;
    for (int row = 0; row < dialog.m_List.GetItemCount(); ++row)
      texts.push_back(dialog.m_List.GetItemText(row, column).str());
    return texts;
  }
  static std::u16string Text(HWND dialog, int id) {
    WCHAR text[512] = {};
    GetDlgItemTextW(dialog, id, text, 512);
    return text;
  }
  // A click on a column's header, as the list reports it.
  static void ClickHeader(HWND dialog, int column) {
    NMLISTVIEW notice{};
    notice.hdr.hwndFrom = GetDlgItem(dialog, IDC_LISTBOX_LIST);
    notice.hdr.idFrom = IDC_LISTBOX_LIST;
    notice.hdr.code = LVN_COLUMNCLICK;
    notice.iItem = -1;
    notice.iSubItem = column;
    // SendMessage returns after the dialog has handled the notice, so a caller can read the new
    // order at once.
    SendMessageW(dialog, WM_NOTIFY, IDC_LISTBOX_LIST, reinterpret_cast<LPARAM>(&notice));
  }

  ov::test::TempFolder m_folder;
  CLangManager m_lang;
};

TEST_F(ListBoxDlgTest, FilesShowSizesDatesAndSortByEachColumn) {
  CFilesToBackupArray files;
  // 2026-03-01 12:00 UTC and a day later; the registry key has no date.
  AddFile(files, "b-medium.txt", 1000, 1772366400);
  AddFile(files, "B-large.bin", 2000000, 1772452800);
  // A day older than the first file. The largest file is thus the newest and the smallest the
  // oldest, so sorting by size and by date gives the same order, both descending.
  AddFile(files, "a-small", 30, 1772280000);
  // Added by name alone, with no file behind it: it shows size 0 and an empty date, and comes last
  // in both of those sortings.
  files.Add(u"HKEY_CURRENT_USER\\Software\\Ovindo");
  struct Row {
    int column;
    std::vector<std::u16string> names;  // the order after a click on the column
  } rows[] = {
      // code unit by code unit: upper case before lower case
      {0, {u"B-large.bin", u"HKEY_CURRENT_USER\\Software\\Ovindo", u"a-small", u"b-medium.txt"}},
      {1, {u"B-large.bin", u"b-medium.txt", u"a-small", u"HKEY_CURRENT_USER\\Software\\Ovindo"}},
      {2, {u"B-large.bin", u"b-medium.txt", u"a-small", u"HKEY_CURRENT_USER\\Software\\Ovindo"}},
      // a second click keeps the order: there is no toggling
      {1, {u"B-large.bin", u"b-medium.txt", u"a-small", u"HKEY_CURRENT_USER\\Software\\Ovindo"}},
  };
  CListBoxDlg dialog(&files);
  Run(dialog, [&](CListBoxDlg& d, HWND hwnd) {
    EXPECT_EQ(Text(hwnd, IDC_LISTBOX_COUNT), u"Entries: 4");
    EXPECT_EQ(Text(hwnd, IDC_LISTBOX_TOTAL).rfind(u"Total size: ", 0), 0u) << ov::test::ToUtf8(Text(hwnd, IDC_LISTBOX_TOTAL).c_str());
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(hwnd, IDC_LISTBOX_TOTAL)));
    EXPECT_EQ(Text(hwnd, IDCANCEL), u"Close");
    // Exact byte counts with thousands separators; a registry key has no
    // date.
    EXPECT_EQ(Column(d, 1), (std::vector<std::u16string>{u"1,000", u"2,000,000", u"30", u"0"}));
    // Read before any header click, while the rows still stand in the order they were added; that
    // is what lets dates[i] be compared with times[i].
    const std::vector<std::u16string> dates = Column(d, 2);
    ASSERT_EQ(dates.size(), 4u);
    const time_t times[3] = {1772366400, 1772452800, 1772280000};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      // day.month.year and the local time to the second
      struct tm local;
      // The expected text goes through the local time zone too, so no zone is assumed. tm_mon
      // counts from 0 and tm_year from 1900: March 2026 is 2 and 126, printed as 03 and 2026.
      ASSERT_NE(localtime_r(&times[i], &local), nullptr);
      char expected[64];
      snprintf(expected, sizeof expected, "%02d.%02d.%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
               local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
      EXPECT_EQ(ov::test::ToUtf8(dates[i].c_str()), std::string(expected));
    }
    EXPECT_EQ(dates[3], u"");
    // The clicks go to one open dialog, so each row starts from the order the row before it left.
    for (const Row& row : rows) {
      SCOPED_TRACE(row.column);
      ClickHeader(hwnd, row.column);
      EXPECT_EQ(Column(d, 0), row.names);
    }
  });
}

TEST_F(ListBoxDlgTest, StringsShowTheirHeaderAndNoTotal) {
  KStringArray strings;
  strings.Add(_T("zeta"));
  strings.Add(_T("Alpha"));
  strings.Add(_T("beta"));
  struct Row {
    const char* name;
    int titleId, headerId;
    std::u16string caption, header;
  } rows[] = {
      {"defaults", -1, -1, u"List", u"Name"},
      {"own texts", 2300, 2301, u"Files found", u"Computer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An id of -1 keeps the dialog's default: the caption of the ListBoxDlg block and text 1320 as
    // the header. The other row's 2300 and 2301 are looked up among the message texts.
    CListBoxDlg dialog(&strings, row.titleId, row.headerId);
    Run(dialog, [&](CListBoxDlg& d, HWND hwnd) {
      WCHAR caption[128] = {};
      GetWindowTextW(hwnd, caption, 128);
      EXPECT_EQ(std::u16string(caption), row.caption);
      LVCOLUMNW column{};
      WCHAR header[128] = {};
      column.mask = LVCF_TEXT;
      column.pszText = header;
      column.cchTextMax = 128;
      ASSERT_TRUE(SendDlgItemMessageW(hwnd, IDC_LISTBOX_LIST, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)));
      EXPECT_EQ(std::u16string(header), row.header);
      EXPECT_EQ(Text(hwnd, IDC_LISTBOX_COUNT), u"Entries: 3");
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, IDC_LISTBOX_TOTAL)));
      EXPECT_EQ(Column(d, 0), (std::vector<std::u16string>{u"zeta", u"Alpha", u"beta"}));
      ClickHeader(hwnd, 0);
      EXPECT_EQ(Column(d, 0), (std::vector<std::u16string>{u"Alpha", u"beta", u"zeta"}));
    });
  }
}

TEST_F(ListBoxDlgTest, SavingWritesTheNamesWholeOrNotAtAll) {
  KStringArray strings;
  strings.Add(_T("/home/ann/a.txt"));
  strings.Add(_T("/home/ann/é.txt"));
  // With a plain file where the path needs a folder, creating the list fails whatever rights the
  // user running the tests has.
  m_folder.Write("blocked", "a file where a folder would be");
  struct Row {
    const char* name;
    std::u16string path;  // empty: the save dialog is cancelled
    bool written;
  } rows[] = {
      {"saved", m_folder.Wide("out/list.lst"), true},
      {"cancelled", u"", false},
      {"cannot be written", m_folder.Wide("blocked/list.lst"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::u16string> boxes;
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
      boxes.push_back(text);
      return IDOK;
    });
    ui::FileDialogRequest asked;
    // Takes the place of the file dialog, where an empty result means cancelled. The request is
    // copied so that it can be checked after the list dialog has closed.
    ui::SetFileDialogHook([&](const ui::FileDialogRequest& request, int*) {
      asked = request;
      return row.path.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{row.path};
    });
    CListBoxDlg dialog(&strings);
    Run(dialog, [&](CListBoxDlg&, HWND hwnd) { ui::test::Click(hwnd, IDC_LISTBOX_SAVE); });
    EXPECT_FALSE(asked.open);
    EXPECT_EQ(asked.fileName, u"*.lst");
    if (row.written) {
      const std::u16string expected = u"/home/ann/a.txt\r\n/home/ann/é.txt\r\n";
      const std::string bytes = m_folder.Read("out/list.lst");
      // Two bytes per code unit and nothing in front: each line is 15 units plus CR LF, so two
      // lines make 34 units or 68 bytes, with no byte order mark. The size is asserted first
      // because the next check reads that many units from the buffer.
      ASSERT_EQ(bytes.size(), expected.size() * 2);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), expected.size()), expected);
      EXPECT_TRUE(boxes.empty());
    } else if (!row.path.empty()) {
      EXPECT_EQ(boxes, std::vector<std::u16string>{u"Cannot write the file."});
      EXPECT_EQ(m_folder.Read("blocked"), "a file where a folder would be");
    }
  }
  // Nothing but the list is left in its folder.
  EXPECT_EQ(m_folder.Names("out"), std::vector<std::string>{"list.lst"});
}

TEST_F(ListBoxDlgTest, ResizingKeepsTheListAndButtonsAtTheEdges) {
  CFilesToBackupArray files;
  AddFile(files, "one", 10, 1772366400);
  CListBoxDlg dialog(&files);
  Run(dialog, [&](CListBoxDlg& d, HWND hwnd) {
    for (const SIZE size : {SIZE{700, 420}, SIZE{900, 600}}) {
      SCOPED_TRACE(size.cx);
      SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
      RECT client{}, list{}, close{}, save{};
      GetClientRect(hwnd, &client);
      auto place = [&](int id, RECT& rect) {
        GetWindowRect(GetDlgItem(hwnd, id), &rect);
        // GetWindowRect gives screen coordinates. Mapping the rectangle as two points turns both
        // corners into the dialog's client coordinates, in which the margins are measured.
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&rect), 2);
      };
      place(IDC_LISTBOX_LIST, list);
      place(IDCANCEL, close);
      place(IDC_LISTBOX_SAVE, save);
      EXPECT_EQ(list.left, 10);
      EXPECT_EQ(list.right, client.right - 10);
      EXPECT_EQ(close.right, client.right - 10);
      EXPECT_EQ(close.bottom, client.bottom - 10);
      EXPECT_EQ(save.left, 10);
      EXPECT_EQ(save.bottom, client.bottom - 10);
      EXPECT_LT(list.bottom, close.top);
      // The columns fill the list except for the width of a scroll bar and 10 pixels. With a
      // client width of 680 and a bar of 17, the list is 660 wide and the columns add up to 633.
      EXPECT_EQ(d.m_List.GetColumnWidth(0) + d.m_List.GetColumnWidth(1) + d.m_List.GetColumnWidth(2),
                client.right - GetSystemMetrics(SM_CXVSCROLL) - 30);
    }
  });
}

}  // namespace
