// The storage tree over a real folder storage: which listing entries make
// which sessions, backups and files, the labels, the search, and what
// reaches the run window when checked files are deleted or downloaded.
#include "storage/FTPStorageTreeCtrl.h"

#include <filesystem>
#include <map>

#include "engine/core/DirInfo.h"
#include "testing/ServerTestSupport.h"
#include "resources/gui.h"
#include "storage/tests/StorageTestSupport.h"
#include "testing/TempFolder.h"
#include "util/KDateUtil.h"
#include "testing/RequiredInCI.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTreeId = 100;

class FTPStorageTreeCtrlTest : public storagewin::StorageWindowTest {
 protected:
  void SetUp() override {
    storagewin::StorageWindowTest::SetUp();
    ASSERT_TRUE(m_Parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 520, 600), nullptr, 0));
    ASSERT_TRUE(m_Tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                              CRect(0, 0, 520, 600), &m_Parent, kTreeId));
    m_Set.m_strName = _T("docs");
    m_Set.m_strDescription = _T("Documents");
    m_Set.m_strStoragePath = m_Store.Path("");
  }
  void TearDown() override {
    m_Tree.DestroyWindow();
    m_Parent.DestroyWindow();
    storagewin::StorageWindowTest::TearDown();
  }
  // A file of the set's storage folder, modified at `modified` (C time).
  void Put(const std::string& path, const std::string& content = "x", int64_t modified = 1500000000) {
    const fs::path file = m_Store.Native("docs/" + path);
    fs::create_directories(file.parent_path());
    m_Store.Write("docs/" + path, content);
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(modified)));
  }
  // The labels of the items below `parent` (the top level for null), and
  // their children's, as "label{child,child}".
  std::u16string Shape(HTREEITEM parent = nullptr, int depth = 3) {
    std::u16string text;
    for (HTREEITEM item = parent ? m_Tree.GetChildItem(parent) : m_Tree.GetRootItem(); item;
         item = m_Tree.GetNextSiblingItem(item)) {
      if (!text.empty()) text += u",";
      text += m_Tree.GetItemText(item).str();
      if (depth > 1) m_Tree.Expand(item, TVE_EXPAND);  // a backup's files are made when it opens
      if (depth > 1 && m_Tree.GetChildItem(item)) text += u"{" + Shape(item, depth - 1) + u"}";
    }
    return text;
  }
  static SYSTEMTIME Local(int64_t time) {
    SYSTEMTIME result{};
    KDateUtil::TimeToSystemTime(time, result);
    return result;
  }
  HTREEITEM Find(const std::u16string& part) {
    std::function<HTREEITEM(HTREEITEM)> walk = [&](HTREEITEM first) -> HTREEITEM {
      for (HTREEITEM item = first; item; item = m_Tree.GetNextSiblingItem(item)) {
        if (m_Tree.GetItemText(item).str().find(part) != std::u16string::npos) return item;
        m_Tree.Expand(item, TVE_EXPAND);
        if (HTREEITEM below = walk(m_Tree.GetChildItem(item))) return below;
      }
      return nullptr;
    };
    return walk(m_Tree.GetRootItem());
  }

  ov::test::TempFolder m_Store;
  CWnd m_Parent;
  CFTPStorageTreeCtrl m_Tree;
  CDirInfo m_Set;
};

TEST_F(FTPStorageTreeCtrlTest, EntriesFallIntoSessionsAndBackups) {
  // 12 March 2009, 13:05:00 UTC.
  const int64_t backupTime = CReserveSet::GetBackupTimeOfCatalogFile(_T("20090312130500"));
  Put("loose.zip");                                              // no session folder
  Put("docs_12-03-2009_14-05/log_20090312130500.txt");           // one backup ...
  Put("docs_12-03-2009_14-05/docs_20090312130500.zip", std::string(3000, 'z'));  // ... with its archive
  Put("docs_12-03-2009_14-05/docs_20090312130500_part0002.zip", std::string(1000, 'z'));  // ... in two parts
  Put("docs_12-03-2009_14-05/checksum_20090312130500.sha256");   // information file
  Put("docs_12-03-2009_14-05/docs_20090312130500.ovcat");        // information file
  Put("docs_12-03-2009_14-05/AutomaticUpdate_1.LOG");            // left out
  Put("docs_12-03-2009_14-05/automaticupdate_1.txt");            // shown, zero-time backup
  Put("docs_12-03-2009_14-05/docs_123456789.zip");               // 13 after the set name: zero time
  Put("docs_12-03-2009_14-05/log_123456789.txt");                // 13-character key: zero time
  m_Tree.LoadStorage(&m_Set);
  EXPECT_TRUE(Shown.empty());

  ClassLinkList2<CFTPStorageTreeCtrl::CSessionInfo>& sessions = m_Tree.GetSessions();
  ASSERT_EQ(sessions.GetSize(), 1);
  CFTPStorageTreeCtrl::CSessionInfo* session = sessions.GetFirst();
  EXPECT_EQ(session->Name, KString(_T("docs_12-03-2009_14-05")));
  const SYSTEMTIME expectedStart{2009, 3, 0, 12, 14, 5, 0, 0};
  EXPECT_EQ(KDateUtil::CompareDates(session->SessionTime, expectedStart, 0), 0);
  EXPECT_EQ(session->SessionTime.wDayOfWeek, 0);
  ASSERT_EQ(session->Backups.GetSize(), 2);
  // Oldest first: the zero-time backup, then the decoded one.
  CFTPStorageTreeCtrl::CBackupInfo* zero = session->Backups.GetFirst();
  CFTPStorageTreeCtrl::CBackupInfo* decoded = session->Backups.GetNext();
  EXPECT_EQ(zero->Time.wYear, 0);
  EXPECT_EQ(zero->Files.GetSize(), 3);  // automaticupdate_1.txt, the two short keys
  EXPECT_EQ(KDateUtil::CompareDates(decoded->Time, Local(backupTime), 0), 0);
  ASSERT_EQ(decoded->Files.GetSize(), 3);
  // The records keep the whole path below the storage root.
  bool archiveKept = false;
  for (auto* node = decoded->Files.GetHeadNode(); node; node = node->pNext)
    archiveKept = archiveKept || node->pItem->m_strName == KString(_T("docs/docs_12-03-2009_14-05/docs_20090312130500.zip"));
  EXPECT_TRUE(archiveKept);

  // The files of the decoded backup: bare names and sizes in the labels,
  // the sum in the backup's label.
  HTREEITEM archive = Find(u"docs_20090312130500.zip (");
  ASSERT_NE(archive, nullptr);
  // A file's size is its exact count of bytes.
  EXPECT_EQ(m_Tree.GetItemText(archive).str(), u"docs_20090312130500.zip (3,000 bytes)");
  HTREEITEM backupItem = m_Tree.GetParentItem(archive);
  // The archive's later part is a file of the same backup, right after it.
  HTREEITEM part = m_Tree.GetNextSiblingItem(archive);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(m_Tree.GetItemText(part).str().rfind(u"docs_20090312130500_part0002.zip (", 0), 0u);
  EXPECT_NE(m_Tree.GetItemText(backupItem).str().find(static_cast<const TCHAR*>(KString::FormatSize(4001))), std::u16string::npos);
  EXPECT_EQ(m_Tree.GetItemData(backupItem), 0u);
  EXPECT_EQ(m_Tree.GetItemData(m_Tree.GetParentItem(backupItem)), 0u);
  EXPECT_EQ(m_Tree.GetSelectedItem(), m_Tree.GetRootItem());
}

// A backup's file rows are made when it opens, once; until then its item
// shows that it can be opened.
TEST_F(FTPStorageTreeCtrlTest, FileRowsAreMadeWhenABackupOpens) {
  Put("docs_01-01-2015_00-00/log_20150101120000.txt");
  Put("docs_01-01-2015_00-00/docs_20150101120000.zip");
  m_Tree.LoadStorage(&m_Set);
  HTREEITEM session = m_Tree.GetRootItem();
  ASSERT_NE(session, nullptr);
  HTREEITEM backup = m_Tree.GetChildItem(session);
  ASSERT_NE(backup, nullptr);
  EXPECT_EQ(m_Tree.GetChildItem(backup), nullptr);
  EXPECT_TRUE(m_Tree.ItemHasChildren(backup));
  EXPECT_EQ(m_Tree.GetRecordCount(), 2);
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    m_Tree.Expand(backup, TVE_EXPAND);
    m_Tree.Expand(backup, TVE_COLLAPSE);
    EXPECT_EQ(m_Tree.GetRecordCount(), 4);
  }
  HTREEITEM file = m_Tree.GetChildItem(backup);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(m_Tree.GetItemText(file).str().rfind(u"docs_20150101120000.zip (", 0), 0u);
  EXPECT_NE(m_Tree.GetItemData(file), 0u);
}

TEST_F(FTPStorageTreeCtrlTest, SessionsAreNumberedNewestHighestAndKeepTheirCase) {
  Put("docs_01-02-2010_08-00/log_20100201070000.txt", "a", 1265011200);
  Put("docs_05-06-2011_09-30/log_20110605073000.txt", "b", 1307259000);
  Put("DOCS_05-06-2011_09-30/log_20110605073000.txt", "c", 1307259000);  // another folder
  // A file older than its folder's time moves the session's first time.
  Put("docs_03-03-2012_10-00/log_20120303090000.txt", "d", 1330768800);
  Put("docs_03-03-2012_10-00/log_20120303090001.txt", "e", 1000000000);
  Put("docs/log_20200101000000.txt", "f", 1577836800);  // the set's own name: the time of loading
  SYSTEMTIME before;
  GetLocalTime(&before);
  m_Tree.LoadStorage(&m_Set);
  ClassLinkList2<CFTPStorageTreeCtrl::CSessionInfo>& sessions = m_Tree.GetSessions();
  ASSERT_EQ(sessions.GetSize(), 5);
  std::vector<KString> names;
  for (auto* s = sessions.GetFirst(); s; s = sessions.GetNext()) names.push_back(s->Name);
  EXPECT_EQ(names[0], KString(_T("docs")));
  EXPECT_EQ(names[1], KString(_T("docs_03-03-2012_10-00")));
  EXPECT_EQ(names[4], KString(_T("docs_01-02-2010_08-00")));
  CFTPStorageTreeCtrl::CSessionInfo* own = sessions.GetFirst();
  EXPECT_GE(KDateUtil::CompareDates(own->SessionTime, before, 1), 0);
  CFTPStorageTreeCtrl::CSessionInfo* moved = sessions.GetNext();
  // The files' times are read when one of the session's backups opens.
  m_Tree.Expand(m_Tree.GetChildItem(m_Tree.GetNextSiblingItem(m_Tree.GetRootItem())), TVE_EXPAND);
  EXPECT_EQ(KDateUtil::CompareDates(moved->FirstTime, Local(1000000000), 0), 0);
  EXPECT_EQ(moved->SessionTime.wHour, 10);

  // Labels 5..1 from the newest down.
  int expected = 5;
  for (HTREEITEM item = m_Tree.GetRootItem(); item; item = m_Tree.GetNextSiblingItem(item), --expected) {
    const std::u16string label = m_Tree.GetItemText(item).str();
    SCOPED_TRACE(ov::test::ToUtf8(KString(label.c_str())));
    EXPECT_EQ(label.rfind(u"Session " + std::u16string(1, char16_t(u'0' + expected)) + u":", 0), 0u);
    EXPECT_EQ(m_Tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED, static_cast<UINT>(TVIS_EXPANDED));
  }
}

TEST_F(FTPStorageTreeCtrlTest, ManyBackupsSortTheSameAsFew) {
  for (int count : {9, 10, 23}) {
    SCOPED_TRACE(count);
    fs::remove_all(m_Store.Native("docs"));
    // Written newest first, so that the sort has work to do.
    for (int i = count; i >= 1; --i) {
      char name[64];
      snprintf(name, sizeof name, "docs_01-01-2015_00-00/log_201501%02d120000.txt", i);
      Put(name);
    }
    m_Tree.LoadStorage(&m_Set);
    auto& backups = m_Tree.GetSessions().GetFirst()->Backups;
    ASSERT_EQ(backups.GetSize(), count);
    int day = 0;
    for (auto* backup = backups.GetFirst(); backup; backup = backups.GetNext()) {
      EXPECT_GT(backup->Time.wDay * 100 + backup->Time.wHour, day);
      day = backup->Time.wDay * 100 + backup->Time.wHour;
    }
  }
}

// A folder storage is loaded from names: a session's sizes and times are
// read when one of its backups opens, and then its labels are the ones a
// full listing gives; files gone since are not shown.
TEST_F(FTPStorageTreeCtrlTest, ASessionsDetailsAreReadWhenOneOfItsBackupsOpens) {
  const int64_t early = 1200000000;  // before the session's folder time
  Put("docs_12-03-2009_14-05/log_20090312130500.txt", "abc", early);
  Put("docs_12-03-2009_14-05/docs_20090312130500.zip", std::string(3000, 'z'));
  Put("docs_12-03-2009_14-05/gone.txt", "g");
  Put("docs_13-03-2009_14-05/log_20090313130500.txt", "later");
  m_Tree.LoadStorage(&m_Set);
  ASSERT_EQ(m_Tree.GetSessions().GetSize(), 2);
  CFTPStorageTreeCtrl::CSessionInfo* newer = m_Tree.GetSessions().GetFirst();
  CFTPStorageTreeCtrl::CSessionInfo* older = m_Tree.GetSessions().GetNext();
  EXPECT_FALSE(older->DetailsRead);
  auto sessionLabel = [&](int number, const SYSTEMTIME& first, const SYSTEMTIME& start) {
    return std::u16string(static_cast<const TCHAR*>(g_pLangManager->GetMessage(
        3338, number, static_cast<const TCHAR*>(CFTPStorageTreeCtrl::GetDateTimeText(first)),
        static_cast<const TCHAR*>(CFTPStorageTreeCtrl::GetDateTimeText(start)))));
  };
  HTREEITEM newerItem = m_Tree.GetRootItem();
  HTREEITEM olderItem = m_Tree.GetNextSiblingItem(newerItem);
  // Its files' times unread, the session is known by its start alone: the
  // line gives it as both its times, in their places.
  const std::u16string start = static_cast<const TCHAR*>(CFTPStorageTreeCtrl::GetDateTimeText(older->SessionTime));
  EXPECT_EQ(m_Tree.GetItemText(olderItem).str(), u"Session 1: " + start + u" (started " + start + u")");
  // Two backups: the one of the key and the zero-time one of gone.txt.
  HTREEITEM zeroBackup = m_Tree.GetChildItem(olderItem);
  HTREEITEM keyBackup = m_Tree.GetNextSiblingItem(zeroBackup);
  ASSERT_NE(keyBackup, nullptr);
  EXPECT_EQ(m_Tree.GetItemText(keyBackup).str().find(u"("), std::u16string::npos);  // no size yet

  fs::remove(m_Store.Native("docs/docs_12-03-2009_14-05/gone.txt"));
  m_Tree.Expand(keyBackup, TVE_EXPAND);
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(older->DetailsRead);
  EXPECT_FALSE(newer->DetailsRead);  // one session's folder at a time
  EXPECT_EQ(m_Tree.GetItemText(olderItem).str(), sessionLabel(1, Local(early), older->SessionTime));
  EXPECT_NE(m_Tree.GetItemText(keyBackup).str().find(static_cast<const TCHAR*>(KString::FormatSize(3003))),
            std::u16string::npos);
  HTREEITEM log = m_Tree.GetNextSiblingItem(m_Tree.GetChildItem(keyBackup));  // after the archive
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(m_Tree.GetItemText(log).str(), u"log_20090312130500.txt (3 bytes)");
  EXPECT_EQ(reinterpret_cast<const CDiskFileInfo*>(m_Tree.GetItemData(log))->m_stat.st_mtime, early);
  m_Tree.Expand(zeroBackup, TVE_EXPAND);
  EXPECT_EQ(m_Tree.GetChildItem(zeroBackup), nullptr);
  EXPECT_NE(m_Tree.GetItemText(zeroBackup).str().find(static_cast<const TCHAR*>(KString::FormatSize(0))),
            std::u16string::npos);
}

// A session whose folder cannot be read when its details are needed says
// so once, opens no backup, keeps no check, and shows nothing made up; it
// is read when it can be again.
TEST_F(FTPStorageTreeCtrlTest, ASessionWhoseDetailsCannotBeReadShowsTheErrorAndNoFiles) {
  Put("docs_12-03-2009_14-05/log_20090312130500.txt", "abc");
  Put("docs_12-03-2009_14-05/docs_20090312130500.zip", "zip");
  Put("docs_12-03-2009_14-05/docs_20090312140500.zip", "zip2");
  m_Tree.LoadStorage(&m_Set);
  HTREEITEM session = m_Tree.GetRootItem();
  ASSERT_NE(session, nullptr);
  const std::u16string label = m_Tree.GetItemText(session).str();
  HTREEITEM backup = m_Tree.GetChildItem(session);
  ASSERT_NE(backup, nullptr);
  const std::u16string backupLabel = m_Tree.GetItemText(backup).str();

  const KString storagePath = m_Set.m_strStoragePath;
  m_Set.m_strStoragePath = _T("/proc/no/such/store/");
  m_Tree.Expand(backup, TVE_EXPAND);
  m_Tree.SetCheck(session, 1, 1);  // both backups: said once
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].rfind(Text(2980) + u"\n\n", 0), 0u);
  EXPECT_GT(Shown[0].size(), Text(2980).size() + 3);
  EXPECT_EQ(m_Tree.GetChildItem(backup), nullptr);
  EXPECT_EQ(m_Tree.GetItemText(session).str(), label);
  EXPECT_EQ(m_Tree.GetItemText(backup).str(), backupLabel);
  for (int i = 0; i < m_Tree.GetRecordCount(); ++i) EXPECT_EQ(m_Tree.GetCheckedItemDataAt(i), 0u);
  EXPECT_NE(m_Tree.GetCheck(backup), 1);

  m_Set.m_strStoragePath = storagePath;
  m_Tree.SetCheck(session, 0, 1);
  m_Tree.SetCheck(session, 1, 1);
  EXPECT_EQ(Shown.size(), 1u);
  int checkedFiles = 0;
  for (int i = 0; i < m_Tree.GetRecordCount(); ++i) checkedFiles += m_Tree.GetCheckedItemDataAt(i) != 0;
  EXPECT_EQ(checkedFiles, 3);
}

TEST_F(FTPStorageTreeCtrlTest, AnEmptyOrUnreadableStorage) {
  m_Tree.LoadStorage(&m_Set);
  EXPECT_EQ(m_Tree.GetCount(), 0u);
  EXPECT_EQ(m_Tree.GetSelectedItem(), nullptr);
  EXPECT_TRUE(Shown.empty());

  m_Set.m_strStoragePath = _T("/proc/no/such/store/");
  m_Tree.LoadStorage(&m_Set);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].rfind(Text(2980) + u"\n\n", 0), 0u);
  EXPECT_GT(Shown[0].size(), Text(2980).size() + 3);  // the engine's reason follows
  EXPECT_EQ(m_Tree.GetCount(), 0u);
}

TEST_F(FTPStorageTreeCtrlTest, FindStartsAfterTheSelectedItem) {
  Put("docs_01-01-2015_00-00/log_20150101120000.txt");
  Put("docs_01-01-2015_00-00/docs_20150101120000.zip");
  Put("docs_02-01-2015_00-00/log_20150102120000.txt");
  m_Tree.LoadStorage(&m_Set);
  struct Row {
    const char* what;
    const char16_t* select;  // part of the label of the item selected first
    const char16_t* typed;   // null: the prompt is cancelled
    int result;
    const char16_t* found;  // part of the label selected afterwards
    size_t messages;
  } rows[] = {
      {"the start's own label is passed over", u"log_20150102", u"log_", 1, u"log_20150101", 0},
      {"the next match in display order", u"Session 2", u".zip", 1, u"docs_20150101120000.zip", 0},
      {"case counts", u"Session 2", u"LOG_", 0, u"Session 2", 1},
      {"no wrap-around", u"log_20150101", u"Session 2", 0, u"log_20150101", 1},
      {"cancelled", u"Session 1", nullptr, 1, u"Session 1", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Shown.clear();
    ASSERT_NE(Find(row.select), nullptr);
    m_Tree.SelectItem(Find(row.select));
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      if (row.typed) {
        ui::test::TypeText(hwnd, IDC_INPUT_VALUE, row.typed);
        ui::test::Click(hwnd, IDOK);
      } else {
        ui::test::Click(hwnd, IDCANCEL);
      }
    });
    EXPECT_EQ(m_Tree.Find(), row.result);
    EXPECT_EQ(Shown.size(), row.messages);
    EXPECT_NE(m_Tree.GetItemText(m_Tree.GetSelectedItem()).str().find(row.found), std::u16string::npos);
  }
  // The text is kept for the next search.
  EXPECT_EQ(m_Tree.GetSearchText(), KString(_T("Session 2")));

  Shown.clear();
  m_Tree.SelectItem(nullptr);
  EXPECT_EQ(m_Tree.Find(), 0);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], Text(511));
}

// The run window gets the checked records; the same file name in two
// sessions stays apart.
TEST_F(FTPStorageTreeCtrlTest, CheckedFilesGoToTheRunWindowByTheirPaths) {
  Put("docs_01-01-2015_00-00/log_20150101120000.txt", "first");
  Put("docs_01-01-2015_00-00/notes.txt", "first notes");
  Put("docs_02-01-2015_00-00/notes.txt", "second notes");
  ASSERT_EQ(CDirInfo::SAVE_OK, m_Set.Save());
  m_Tree.LoadStorage(&m_Set);
  HTREEITEM older = m_Tree.GetNextSiblingItem(m_Tree.GetRootItem());
  ASSERT_NE(older, nullptr);
  ASSERT_NE(m_Tree.GetItemText(older).str().find(u"Session 1"), std::u16string::npos);
  m_Tree.SetCheck(older, 1, 1);
  EXPECT_EQ(m_Tree.GetCheckedCount(), 5);  // the session, its two backups and their files

  m_Tree.ProcessCheckedFiles(CRunProcessTypes::PROCESS_DOWNLOAD_FROM_STORAGE, m_Store.Path("down/"));
  EXPECT_EQ(m_Store.Read("down/notes.txt"), "first notes");
  EXPECT_EQ(m_Store.Read("down/log_20150101120000.txt"), "first");

  m_Tree.ProcessCheckedFiles(CRunProcessTypes::PROCESS_DELETE_FROM_STORAGE, _T(""));
  EXPECT_FALSE(fs::exists(m_Store.Native("docs/docs_01-01-2015_00-00/notes.txt")));
  EXPECT_TRUE(fs::exists(m_Store.Native("docs/docs_02-01-2015_00-00/notes.txt")));
  m_Tree.LoadStorage(&m_Set);
  EXPECT_EQ(m_Tree.GetSessions().GetSize(), 1);
}

// The same storage over a real FTP server shows the same tree, and a
// deletion reaches the server.
TEST_F(FTPStorageTreeCtrlTest, AnFtpStorageShowsTheSameTree) {
  if (!servertest::HavePythonModule("pyftpdlib")) OV_SKIP_UNLESS_CI() << "pyftpdlib is not installed";
  Put("docs_01-01-2015_00-00/log_20150101120000.txt", "first");
  Put("docs_01-01-2015_00-00/docs_20150101120000.zip", std::string(2000, 'z'));
  Put("docs_02-01-2015_00-00/log_20150102120000.txt", "second");
  Put("docs_02-01-2015_00-00/notes.txt", "notes");
  m_Tree.LoadStorage(&m_Set);
  const std::u16string fromFolder = Shape();

  ov::test::TempFolder serverFolder;
  servertest::CFtpServer server;
  ASSERT_TRUE(server.Start(serverFolder.Native(""), m_Store.Native("")));
  m_Set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  m_Set.m_FTPLogon.m_strServer = _T("127.0.0.1");
  m_Set.m_FTPLogon.m_nPort = server.Port();
  m_Set.m_FTPLogon.m_strUser = KString::GetStringFromANSI(servertest::CFtpServer::USER);
  m_Set.m_FTPLogon.m_strPassword = KString::GetStringFromANSI(servertest::CFtpServer::PASSWORD);
  ASSERT_EQ(CDirInfo::SAVE_OK, m_Set.Save());
  m_Tree.LoadStorage(&m_Set);
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(Shape(), fromFolder);

  HTREEITEM notes = Find(u"notes.txt");
  ASSERT_NE(notes, nullptr);
  m_Tree.SetCheck(notes, 1, 1);
  m_Tree.ProcessCheckedFiles(CRunProcessTypes::PROCESS_DELETE_FROM_STORAGE, _T(""));
  EXPECT_FALSE(fs::exists(m_Store.Native("docs/docs_02-01-2015_00-00/notes.txt")));
  EXPECT_TRUE(fs::exists(m_Store.Native("docs/docs_02-01-2015_00-00/log_20150102120000.txt")));
}

}  // namespace
