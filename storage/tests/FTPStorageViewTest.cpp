// The storage pane: when it reads the listing (on attaching the set, never
// on the periodic timer, not while the set runs), which commands it offers,
// and what deleting and downloading ask before the run window gets the
// checked files.
#include "storage/FTPStorageView.h"

#include <algorithm>
#include <filesystem>

#include "engine/base/ReserveSettingStorage.h"
#include "testing/ServerTestSupport.h"
#include "platform/ui/FolderPicker.h"
#include "resources/gui.h"
#include "resources/storage.h"
#include "storage/tests/StorageTestSupport.h"
#include "testing/TempFolder.h"
#include "testing/RequiredInCI.h"

namespace {

namespace fs = std::filesystem;

class FTPStorageViewTest : public storagewin::StorageWindowTest {
 protected:
  void SetUp() override {
    storagewin::StorageWindowTest::SetUp();
    ASSERT_TRUE(m_Main.CreateEx(0, AfxRegisterWndClass(0), _T("main"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480),
                                nullptr, 0));
    // Not the program's main window: a dialog owned by a disabled main
    // window takes no clicks in the layer, and the pane needs none.
    // The pane fills the window, as it fills its tab in the program.
    CRect client;
    m_Main.GetClientRect(&client);
    ASSERT_TRUE(m_Pane.Create(nullptr, WS_CHILD | WS_VISIBLE, client, &m_Main, 1));
    m_Main.ShowWindow(SW_SHOW);
    m_Set.m_strName = _T("docs");
    m_Set.m_strDescription = _T("Documents");
    m_Set.m_strStoragePath = m_Store.Path("");
    Put("docs_01-01-2015_00-00/log_20150101120000.txt");
    Put("docs_01-01-2015_00-00/docs_20150101120000.zip", std::string(4000, 'z'));
    ASSERT_EQ(CDirInfo::SAVE_OK, m_Set.Save());
  }
  void TearDown() override {
    ui::SetFolderPickerHook(nullptr);
    m_Pane.DestroyWindow();
    m_Main.DestroyWindow();
    storagewin::StorageWindowTest::TearDown();
  }
  void Put(const std::string& path, const std::string& content = "x") {
    fs::create_directories(fs::path(m_Store.Native("docs/" + path)).parent_path());
    m_Store.Write("docs/" + path, content);
  }
  // Attaches the set and lets the deferred update run.
  void Attach() {
    m_Pane.SetBackupSet(&m_Set);
    ui::test::FireTimer(m_Pane.GetSafeHwnd(), CBasePanelView::kDeferredTimer);
  }
  int FileItems() {
    int count = 0;
    std::function<void(HTREEITEM)> walk = [&](HTREEITEM item) {
      for (; item; item = m_Pane.GetTree().GetNextSiblingItem(item)) {
        if (m_Pane.GetTree().GetItemData(item)) ++count;
        m_Pane.GetTree().Expand(item, TVE_EXPAND);  // a backup's files are made when it opens
        walk(m_Pane.GetTree().GetChildItem(item));
      }
    };
    walk(m_Pane.GetTree().GetRootItem());
    return count;
  }
  void Command(UINT id) { m_Pane.SendMessage(WM_COMMAND, id); }
  // Checks every file of the listing.
  void CheckAll() {
    for (HTREEITEM item = m_Pane.GetTree().GetRootItem(); item; item = m_Pane.GetTree().GetNextSiblingItem(item))
      m_Pane.GetTree().SetCheck(item, 1, 1);
  }
  ov::test::TempFolder m_Store;
  CWnd m_Main;
  CFTPStorageView m_Pane;
  CDirInfo m_Set;
};

TEST_F(FTPStorageViewTest, ReadsTheListingOnlyWhenTheSetIsAttached) {
  m_Pane.SetBackupSet(&m_Set);
  ASSERT_NE(m_Pane.GetTree().GetSafeHwnd(), nullptr);
  EXPECT_EQ(FileItems(), 0);  // read on the deferred update, not at once
  ui::test::FireTimer(m_Pane.GetSafeHwnd(), CBasePanelView::kDeferredTimer);
  EXPECT_EQ(FileItems(), 2);
  CRect tree, content = m_Pane.GetContentRect();
  m_Pane.GetTree().GetWindowRect(&tree);
  m_Pane.ScreenToClient(&tree);
  EXPECT_EQ(tree, content);
  EXPECT_GT(content.top, 2);  // below the toolbar

  Put("docs_01-01-2015_00-00/notes.txt");
  ui::test::FireTimer(m_Pane.GetSafeHwnd(), CBasePanelView::kRefreshTimer);
  EXPECT_EQ(FileItems(), 2);  // the periodic timer never reloads
  Attach();
  EXPECT_EQ(FileItems(), 3);

  // While the set runs, the old listing stays and the user is told.
  Put("docs_01-01-2015_00-00/more.txt");
  CDirInfo runner;
  runner.m_strName = m_Set.m_strName;
  runner.m_strDescription = m_Set.m_strDescription;
  runner.m_strId = m_Set.m_strId;
  ASSERT_EQ(runner.LockProcess(nullptr), 1);
  Attach();
  runner.UnLockProcess();
  EXPECT_EQ(FileItems(), 3);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], Text(1345));
}

TEST_F(FTPStorageViewTest, InformationForEveryServerAndOnlineStorage) {
  struct Row {
    const TCHAR* server;
    BOOL enabled;
  } rows[] = {{_T("ftp.example.org"), TRUE}, {_T("s3://bucket/folder"), TRUE}, {_T(""), TRUE}};
  m_Pane.SetBackupSet(&m_Set);
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.server));
    m_Set.m_FTPLogon.m_strServer = row.server;
    CCmdUI information;
    information.m_nID = ID_FTP_STORAGE_INFORMATION;
    ASSERT_TRUE(information.DoUpdate(&m_Pane, FALSE));
    EXPECT_EQ(information.m_bEnabled, row.enabled);
    CCmdUI deletion;
    deletion.m_nID = ID_FTP_STORAGE_DELETE;
    ASSERT_TRUE(deletion.DoUpdate(&m_Pane, FALSE));
    EXPECT_TRUE(deletion.m_bEnabled);
  }
}

// Delete and Download with nothing ticked do nothing at all: no box, no
// question, no folder, no run; Delete stays enabled. What they take is the
// tip of each button, over the button wherever the bar puts it.
TEST_F(FTPStorageViewTest, NothingTickedDoesNothingAndTheButtonsTipsSayWhatTheyTake) {
  Attach();
  bool asked = false;
  ui::SetFolderPickerHook([&](const std::u16string&, const std::u16string&) {
    asked = true;
    return std::u16string();
  });
  const struct {
    UINT command;
    int tip;
  } rows[] = {{ID_FTP_STORAGE_DELETE, IDS_DELETE_BUTTON_TIP}, {ID_FTP_STORAGE_DOWNLOAD, IDS_DOWNLOAD_BUTTON_TIP}};
  CListToolBar& bar = m_Pane.GetToolBar();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    Shown.clear();
    Command(row.command);
    EXPECT_TRUE(Shown.empty());
    TCHAR unused[80] = {};
    TOOLINFOW info{};
    info.lpszText = unused;
    ASSERT_TRUE(m_Pane.GetButtonTips().GetToolInfo(info, &bar, row.command));
    CString text;
    m_Pane.GetButtonTips().GetText(text, &bar, row.command);
    EXPECT_EQ(text.str(), Text(row.tip));
    EXPECT_FALSE(text.IsEmpty());
    CRect button;
    bar.GetItemRect(bar.CommandToIndex(row.command), &button);
    EXPECT_EQ(CRect(info.rect), button);
    // The mouse resting on the button shows it.
    ui::test::MoveMouse(bar.GetSafeHwnd(), button.CenterPoint());
    ui::test::FireTimer(m_Pane.GetButtonTips().GetSafeHwnd(), CToolTipCtrl::kShowTimerId);
    std::u16string shown = ui::test::ShownToolTip();
    std::replace(shown.begin(), shown.end(), u'\n', u' ');  // wrapped at the tip's width
    EXPECT_EQ(shown, Text(row.tip));
    ui::test::MoveMouse(bar.GetSafeHwnd(), POINT{0, 0});
  }
  EXPECT_FALSE(asked);
  EXPECT_TRUE(RunWindowTypes.empty());
  EXPECT_EQ(FileItems(), 2);
  CCmdUI deletion;
  deletion.m_nID = ID_FTP_STORAGE_DELETE;
  ASSERT_TRUE(deletion.DoUpdate(&m_Pane, FALSE));
  EXPECT_TRUE(deletion.m_bEnabled);
}

TEST_F(FTPStorageViewTest, DeleteAsksFirstAndReloads) {
  Attach();
  CheckAll();
  // No: nothing else asked, nothing deleted.
  MessageAnswer = IDNO;
  Command(ID_FTP_STORAGE_DELETE);
  EXPECT_EQ(Shown.size(), 1u);
  EXPECT_EQ(FileItems(), 2);
  // Yes: a folder storage asks no FTP password; the run window deletes
  // and the listing is read again.
  Shown.clear();
  MessageAnswer = IDYES;
  Command(ID_FTP_STORAGE_DELETE);
  EXPECT_EQ(RunWindowTypes, std::vector<int>{CRunProcessTypes::PROCESS_DELETE_FROM_STORAGE});
  ui::test::FireTimer(m_Pane.GetSafeHwnd(), CBasePanelView::kDeferredTimer);
  EXPECT_EQ(FileItems(), 0);
  EXPECT_FALSE(fs::exists(m_Store.Native("docs/docs_01-01-2015_00-00/docs_20150101120000.zip")));
}

TEST_F(FTPStorageViewTest, DownloadIntoTheChosenFolder) {
  Attach();
  CheckAll();
  ui::SetFolderPickerHook([](const std::u16string&, const std::u16string&) { return std::u16string(); });
  Command(ID_FTP_STORAGE_DOWNLOAD);  // cancelled: nothing runs
  EXPECT_FALSE(fs::exists(m_Store.Native("down")));
  const std::u16string target = static_cast<const TCHAR*>(m_Store.Path("down"));
  fs::create_directories(m_Store.Native("down"));
  ui::SetFolderPickerHook([&](const std::u16string&, const std::u16string&) { return target; });
  Command(ID_FTP_STORAGE_DOWNLOAD);
  EXPECT_EQ(RunWindowTypes, std::vector<int>{CRunProcessTypes::PROCESS_DOWNLOAD_FROM_STORAGE});
  EXPECT_EQ(m_Store.Read("down/docs_20150101120000.zip"), std::string(4000, 'z'));
  EXPECT_EQ(FileItems(), 2);  // not reloaded, nothing changed
}

// Deleting from an FTP storage asks the password and proves it with the
// server: a cancelled prompt, a wrong text and a password the server no
// longer takes all leave the files where they are.
TEST_F(FTPStorageViewTest, FtpDeletionNeedsAPasswordTheServerTakes) {
  if (!servertest::HavePythonModule("pyftpdlib")) OV_SKIP_UNLESS_CI() << "pyftpdlib is not installed";
  // A refused logon is not tried again.
  CReserveSettingStorage::lpGetByID = [](int id) { return id == -21 ? KString(_T("0")) : KString(); };
  struct Restore {
    ~Restore() { CReserveSettingStorage::lpGetByID = nullptr; }
  } restore;
  ov::test::TempFolder serverFolder;
  servertest::CFtpServer server;
  ASSERT_TRUE(server.Start(serverFolder.Native(""), m_Store.Native("")));
  m_Set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  m_Set.m_FTPLogon.m_strServer = _T("127.0.0.1");
  m_Set.m_FTPLogon.m_nPort = server.Port();
  m_Set.m_FTPLogon.m_strUser = KString::GetStringFromANSI(servertest::CFtpServer::USER);
  const KString right = KString::GetStringFromANSI(servertest::CFtpServer::PASSWORD);
  ASSERT_EQ(CDirInfo::SAVE_OK, m_Set.Save());
  struct Row {
    const char* what;
    const TCHAR* stored;  // the set's password
    const char16_t* typed;  // null: the prompt is cancelled
    bool deleted;
    int lastMessage;  // 0: none after the question
  } rows[] = {
      {"cancelled with no stored password", _T(""), nullptr, false, 0},
      {"empty and stale", _T(""), u"", false, IDS_FTP_PASSWORD_REFUSED},
      {"wrong text", nullptr, u"guess", false, 931},
      {"the right one", nullptr, nullptr, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_Set.m_FTPLogon.m_strPassword = row.stored ? KString(row.stored) : right;
    m_Set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    Attach();
    if (row.stored && !*row.stored) {
      // The listing needs the right password; the deletion gets the stale one.
      m_Set.m_FTPLogon.m_strPassword = right;
      Attach();
      FileItems();  // the files' sizes are read with it too
      m_Set.m_FTPLogon.m_strPassword = row.stored;
    }
    ASSERT_EQ(FileItems(), 2);
    CheckAll();
    Shown.clear();
    MessageAnswer = IDYES;
    const bool right_one = !row.stored && !row.typed;
    const std::u16string typed = right_one ? std::u16string(static_cast<const TCHAR*>(right)) : (row.typed ? row.typed : u"");
    std::function<void(HWND)> hook = [&](HWND hwnd) {
      if (row.typed || right_one) {
        ui::test::TypeText(hwnd, IDC_INPUT_VALUE, typed);
        ui::test::Click(hwnd, IDOK);
      } else {
        ui::test::Click(hwnd, IDCANCEL);
      }
    };
    ui::SetModalHook(hook);
    Command(ID_FTP_STORAGE_DELETE);
    ui::SetModalHook(nullptr);
    EXPECT_EQ(fs::exists(m_Store.Native("docs/docs_01-01-2015_00-00/docs_20150101120000.zip")), !row.deleted);
    ASSERT_FALSE(Shown.empty());
    if (row.lastMessage == 931) {
      EXPECT_EQ(Shown.back(), Text(931));
    } else if (row.lastMessage == IDS_FTP_PASSWORD_REFUSED) {
      EXPECT_EQ(Shown.back().rfind(Text(IDS_FTP_PASSWORD_REFUSED), 0), 0u);
    } else if (!row.deleted) {
      EXPECT_EQ(Shown.size(), 1u);
    }
  }
}

}  // namespace
