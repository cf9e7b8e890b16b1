// The storage report: the summary made from its template, the sets found
// on a real folder storage, and the deletion of a set's archives.
#include "storage/FTPStorageInfoDlg.h"

#include <filesystem>

#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfo.h"
#include "platform/ui/Menu.h"
#include "storage/tests/StorageTestSupport.h"
#include "testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Runs the storage report over a real temporary folder and reads back its summary, its list of
// sets and the messages it caused. Put lays out files as set/session/file below m_Store, the root
// that m_Storage points to, and Run opens the dialog, waits for the scan, lets the test act and
// closes it. The list and the summary are complete only once a scan has ended, so whoever starts
// another one has to pump messages again before reading them. MakeReport is tested without a
// window, from a CStorageInfo filled by hand.
class FTPStorageInfoDlgTest : public storagewin::StorageWindowTest {
 protected:
  void SetUp() override {
    storagewin::StorageWindowTest::SetUp();
    // The root of the temporary folder, which is new for each test because the framework builds a
    // new fixture object for each.
    m_Storage.m_strStoragePath = m_Store.Path("");
  }
  void Put(const std::string& path, size_t size) {
    fs::create_directories(fs::path(m_Store.Native(path)).parent_path());
    // Only the size matters to the report, so the content is filler.
    m_Store.Write(path, std::string(size, 'x'));
  }
  // Opens the report, lets `act` work on it once the scan has ended, and
  // closes it.
  void Run(const std::function<void(HWND, CFTPStorageInfoDlg&)>& act) {
    CFTPStorageInfoDlg dialog(&m_Storage, IDD_FTP_STORAGE_INFO, 3344);
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      // Pumps instead of blocking, since the scan also needs the GUI thread while it runs. An
      // EXPECT, not an ASSERT: a timeout must still reach the click below, or DoModal would not
      // return.
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !dialog.IsStarted(); }, 60000));
      ui::test::Flush();
      act(hwnd, dialog);
      ui::test::Click(hwnd, IDCANCEL);
    });
    dialog.DoModal();
  }
  // The rows in the order of the list, as "name=size", so a comparison covers the sorting too.
  static std::vector<std::u16string> Rows(CFTPStorageInfoDlg& dialog) {
    std::vector<std::u16string> rows;
    for (int i = 0; i < dialog.m_Sets.GetItemCount(); ++i)
      rows.push_back(dialog.m_Sets.GetItemText(i, 0).str() + u"=" + dialog.m_Sets.GetItemText(i, 1).str());
    return rows;
  }

  ov::test::TempFolder m_Store;
  CBackupStorageInfo m_Storage;
};

TEST_F(FTPStorageInfoDlgTest, TheTemplateTakesEachValueWhereverItStands) {
  CBackupStorageProcessor::CStorageInfo info;
  // 3 << 20 is 3,145,728 bytes, shown as "3 MB". The database total is left alone and comes out as
  // "0 KB"; the one set inserted below gives "1" for $(SETS).
  info.m_nTotalBytes = 3 << 20;
  info.m_nFileBackupBytes = 2 << 20;
  info.m_Sets.InsertAfter(new CBackupStorageProcessor::CSetInfo);
  const std::u16string yes = Text(3345), no = Text(3346);
  struct Row {
    const char* what;
    const TCHAR* text;
    std::u16string expected;
  } rows[] = {
      {"twice", _T("$(TOTAL)/$(TOTAL)"), u"3 MB/3 MB"},
      {"all", _T("$(FILE_TOTAL) $(DB_TOTAL) $(RECOVERY_CD) $(REPAIR) $(SETS)"), u"2 MB 0 KB " + no + u" " + no + u" 1"},
      {"none", _T("nothing to fill"), u"nothing to fill"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const KString report = CFTPStorageInfoDlg::MakeReport(row.text, info);
    EXPECT_EQ(std::u16string(static_cast<const TCHAR*>(report)), row.expected);
  }
  // One recovery medium and the repair flag turn both answers from no to yes; the two placeholders
  // stand side by side, so nothing may appear between them.
  info.m_nRecoveryMedia = 1;
  info.m_bRepairInfo = TRUE;
  EXPECT_EQ(std::u16string(static_cast<const TCHAR*>(CFTPStorageInfoDlg::MakeReport(_T("$(RECOVERY_CD)$(REPAIR)"), info))),
            yes + yes);
}

TEST_F(FTPStorageInfoDlgTest, ReportsTheSetsOfTheStorage) {
  // The log's 100 bytes and the repair file's 10 are too few to change the rounded sizes: 3 MB for
  // docs, 5 MB for mail, 8 MB in all.
  Put("docs/docs_01-01-2015_00-00/docs_20150101120000.zip", 3 << 20);
  Put("docs/docs_01-01-2015_00-00/log_20150101120000.txt", 100);
  Put("mail/mail_01-01-2015_00-00/mail_20150101120000.zip", 5 << 20);
  Put(std::string("mail/") + ov::test::ToUtf8(CBackupFileNames::REPAIR_DATABASE_FILE), 10);
  // Made directly because Put would write a file, and this set must have none.
  fs::create_directories(m_Store.Native("empty/session"));
  std::u16string report, close;
  std::vector<std::u16string> rows;
  bool listShown = false;
  Run([&](HWND hwnd, CFTPStorageInfoDlg& dialog) {
    report = ItemText(hwnd, IDC_FTPINFO_REPORT);
    close = ItemText(hwnd, IDCANCEL);
    rows = Rows(dialog);
    listShown = ::IsWindowVisible(::GetDlgItem(hwnd, IDC_FTPINFO_SETS));
  });
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(listShown);
  EXPECT_EQ(close, Text(472));
  // Largest first; a set without files is not listed.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], u"mail=5 MB");
  EXPECT_EQ(rows[1], u"docs=3 MB");
  EXPECT_NE(report.find(u"8 MB"), std::u16string::npos);
  // The table cell with the number of sets: docs and mail count, the empty one does not.
  EXPECT_NE(report.find(u"<TD>2</TD>"), std::u16string::npos);
}

// The sets' list follows the summary's last line, with no empty band
// between, and grows into the room the summary leaves; a new scan gives its
// progress the template's whole room again.
TEST_F(FTPStorageInfoDlgTest, TheListFollowsTheSummaryAndAScanGetsItsRoomBack) {
  Put("docs/docs_01-01-2015_00-00/docs_20150101120000.zip", 3 << 20);
  Run([&](HWND hwnd, CFTPStorageInfoDlg& dialog) {
    const CRect report = storagewin::PlaceOf(hwnd, IDC_FTPINFO_REPORT);
    const CRect label = storagewin::PlaceOf(hwnd, IDC_FTPINFO_SETS_LABEL);
    const CRect list = storagewin::PlaceOf(hwnd, IDC_FTPINFO_SETS);
    const int content = dialog.m_Report.GetContentHeight();
    EXPECT_GE(report.Height(), content) << "the summary shows whole";
    EXPECT_GE(label.top, report.bottom);
    // The gap is measured from the end of the summary's text, not from its control, so a control
    // left too tall fails here. Two label heights are allowed.
    EXPECT_LE(label.top - (report.top + content), 2 * label.Height()) << "no empty band";
    EXPECT_GE(list.top, label.bottom);
    EXPECT_EQ(list.bottom, dialog.m_ListPlace.bottom);
    // m_ListPlace is the place from the template. With the bottom edge unchanged, a greater height
    // means that the top edge moved up.
    EXPECT_GT(list.Height(), dialog.m_ListPlace.Height()) << "the list takes the room left";
    CRect inside;
    dialog.m_Sets.GetClientRect(&inside);
    // Allows 24 pixels for what the two columns leave free.
    EXPECT_GE(dialog.m_Sets.GetColumnWidth(0) + dialog.m_Sets.GetColumnWidth(1), inside.Width() - 24)
        << "the sizes stand at the list's right edge";
    dialog.StartStorageScan();
    // Checked before any message is pumped: StartStorageScan itself has to restore the place, not
    // the end of the scan.
    EXPECT_EQ(storagewin::PlaceOf(hwnd, IDC_FTPINFO_REPORT), dialog.m_ReportPlace);
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !dialog.IsStarted(); }, 60000));
    ui::test::Flush();
    // A layout worked out from the last one instead of the template's places would drift with each
    // scan.
    EXPECT_EQ(storagewin::PlaceOf(hwnd, IDC_FTPINFO_SETS), list) << "the same place after the same scan";
  });
}

// While the storage is listed the report says that it reads, in those
// words alone, from the first file to the last.
TEST_F(FTPStorageInfoDlgTest, WhileTheStorageIsListedTheReportSaysItReads) {
  // Three sets with three files each make the 9 questions expected at least below.
  for (const char* set : {"docs", "mail", "photos"})
    for (int i = 0; i < 3; ++i)
      Put(std::string(set) + "/" + set + "_01-01-2015_00-00/" + set + "_2015010112000" + std::to_string(i) + ".zip",
          1000);
  // The scan asks between the files whether to stop: the report's text is
  // taken each time.
  struct CWatchedReport : CFTPStorageInfoDlg {
    using CFTPStorageInfoDlg::CFTPStorageInfoDlg;
    BOOL IsCancelled() override {
      // The control belongs to the GUI thread, so its text is read there and not on the thread
      // that asks.
      ui::RunOnGuiThread([this] {
        CString text;
        m_Report.GetWindowText(text);
        seen.push_back(text.str());
      });
      // The real answer is passed on, so watching does not change the course of the scan.
      return CFTPStorageInfoDlg::IsCancelled();
    }
    std::vector<std::u16string> seen;
  } dialog(&m_Storage, IDD_FTP_STORAGE_INFO, 3344);
  // Run creates a plain CFTPStorageInfoDlg, so the watched dialog needs its own hook with the same
  // steps.
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !dialog.IsStarted(); }, 60000));
    ui::test::Flush();
    ui::test::Click(hwnd, IDCANCEL);
  });
  dialog.DoModal();
  ASSERT_GE(dialog.seen.size(), 9u);
  // The message together with the closing tags: found at the very end of the report, it proves
  // that no file name or count follows the words.
  const std::u16string reading = u"<TD>" + Text(IDS_STORAGE_READING) + u"</TD></TR></TABLE></BODY>";
  // The last question comes after the listing, with the report in place.
  for (size_t i = 0; i + 1 < dialog.seen.size(); ++i) {
    SCOPED_TRACE(i);
    const std::u16string& text = dialog.seen[i];
    // Without this a shorter text would make the unsigned subtraction below wrap around, and
    // substr would throw.
    ASSERT_GE(text.size(), reading.size());
    EXPECT_EQ(text.substr(text.size() - reading.size()), reading) << ov::test::ToUtf8(KString(text.c_str()));
  }
}

// The report is a property page run on its own as a modal dialog: it takes
// its texts from its language block as it opens.
TEST_F(FTPStorageInfoDlgTest, TheReportIsAPropertyPageRunOnItsOwn) {
  CFTPStorageInfoDlg report(&m_Storage, IDD_FTP_STORAGE_INFO, 3344);
  // Seen as a CDialog, so the cast below is decided by the object's real type at run time.
  CDialog& asDialog = report;
  EXPECT_NE(dynamic_cast<CPropertyPage*>(&asDialog), nullptr);
  EXPECT_EQ(report.GetSheet(), nullptr);
  // Nothing can be created below /proc, so this path cannot exist and the scan must fail. Run
  // builds its own dialog from m_Storage and picks the path up.
  m_Storage.m_strStoragePath = _T("/proc/no/such/store/");
  std::u16string caption, label, button;
  Run([&](HWND hwnd, CFTPStorageInfoDlg&) {
    CString text;
    CWnd::FromHandle(hwnd)->GetWindowText(text);
    caption = text.str();
    label = ItemText(hwnd, IDC_FTPINFO_SETS_LABEL);
    button = ItemText(hwnd, IDCANCEL);
  });
  EXPECT_EQ(caption, u"Storage information");
  EXPECT_EQ(label, u"Backup sets on the storage");
  // A completed scan gives the button another text, as ReportsTheSetsOfTheStorage checks.
  EXPECT_EQ(button, u"Stop") << "no report: the button keeps its text of the scan";
}

TEST_F(FTPStorageInfoDlgTest, AnUnreadableStorageSaysWhy) {
  m_Storage.m_strStoragePath = _T("/proc/no/such/store/");
  bool listShown = true;
  Run([&](HWND hwnd, CFTPStorageInfoDlg&) { listShown = ::IsWindowVisible(::GetDlgItem(hwnd, IDC_FTPINFO_SETS)); });
  ASSERT_EQ(Shown.size(), 1u);
  // rfind with position 0 matches only at the start; a reason may follow the text.
  EXPECT_EQ(Shown[0].rfind(Text(2980), 0), 0u);
  EXPECT_FALSE(listShown);
}

TEST_F(FTPStorageInfoDlgTest, DeletingASetsArchivesAsksFirst) {
  Put("old/old_01-01-2015_00-00/old_20150101120000.zip", 2000);
  Put("old/old_01-01-2015_00-00/log_20150101120000.txt", 10);
  Put("kept/kept_01-01-2015_00-00/kept_20150101120000.zip", 1000);
  struct Row {
    const char* what;
    int answer;
    bool listed, deleted;
  } rows[] = {{"cancel lists them", IDCANCEL, true, false}, {"no", IDNO, false, false}, {"yes", IDYES, false, true}};
  // The rows share the files put above, so the one that deletes has to come last.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    bool listed = false;
    std::vector<std::u16string> after;
    Run([&](HWND, CFTPStorageInfoDlg& dialog) {
      MessageAnswer = row.answer;
      // Catches the list of files that Cancel opens. For the other two answers no window may open,
      // and `listed` stays false.
      ui::SetModalHook([&](HWND list) {
        ui::SetModalHook(nullptr);
        listed = true;
        ui::test::Click(list, IDCANCEL);
      });
      dialog.DeleteSetArchives(dialog.GetInfo().GetSet(_T("old")));
      // If no window opened, the hook is still set and would catch a later one.
      ui::SetModalHook(nullptr);
      // Waits for a scan that the deletion may have started, so that the rows read are the current
      // ones.
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !dialog.IsStarted(); }, 60000));
      ui::test::Flush();
      after = Rows(dialog);
    });
    EXPECT_EQ(listed, row.listed);
    EXPECT_EQ(fs::exists(m_Store.Native("old/old_01-01-2015_00-00/old_20150101120000.zip")), !row.deleted);
    EXPECT_TRUE(fs::exists(m_Store.Native("kept/kept_01-01-2015_00-00/kept_20150101120000.zip")));
    // With its archive gone the set leaves the list, and only "kept" remains.
    EXPECT_EQ(after.size(), row.deleted ? 1u : 2u);
  }
}

TEST_F(FTPStorageInfoDlgTest, ASetKeptHereTooShowsItsBackupsOnThisStorage) {
  Put("docs/docs_01-01-2015_00-00/docs_20150101120000.zip", 1500);
  Put("docs/docs_01-01-2015_00-00/log_20150101120000.txt", 10);
  // The local set keeps its backups elsewhere; the viewer reads this
  // storage, and the sets database keeps the set's own.
  CDirInfo local;
  local.m_strName = _T("docs");
  local.m_strDescription = _T("Documents");
  // Differs from the root that m_Storage uses, so the checks below can tell which of the two paths
  // was taken.
  local.m_strStoragePath = m_Store.Path("elsewhere/");
  ASSERT_EQ(CDirInfo::SAVE_OK, local.Save());
  bool offered = false;
  Run([&](HWND hwnd, CFTPStorageInfoDlg& dialog) {
    // A failure here leaves only the lambda; Run still closes the dialog.
    ASSERT_EQ(dialog.m_Sets.GetItemCount(), 1);
    dialog.m_Sets.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // Stands in for the user: notes whether command 2 is there and enabled, then returns it as the
    // one chosen.
    ui::SetPopupMenuHook([&](HMENU menu) -> UINT {
      bool enabled = false;
      offered = ui::MenuHasCommand(menu, 2, &enabled) && enabled;
      return 2;
    });
    ::SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(dialog.m_Sets.GetSafeHwnd()), MAKELPARAM(10, 10));
    ui::SetPopupMenuHook(nullptr);
  });
  EXPECT_TRUE(offered);
  // Exactly one viewer was opened, and on the reported storage, not on the set's own path.
  EXPECT_EQ(ViewerStoragePaths, std::vector<KString>{m_Store.Path("")});
  // Read again from the database, to show that opening the viewer with another path did not save
  // that path into the set.
  std::unique_ptr<CDirInfo> kept = CFTPStorageInfoDlg::FindLocalSet(_T("docs"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->m_strStoragePath, m_Store.Path("elsewhere/"));
}

}  // namespace
