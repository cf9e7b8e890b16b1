// The main windows' forms: the simplified main window of the office's
// branded installation on Anna's laptop, over her documents and other files
// sent to the office's FTP server (backup.example.org, served on this run's
// own network), with the viewer of a set's saved files it opens; the
// storage tab of the main window, the schedule of the group "Work" and the
// backup calendar; the branded window of an online backup service.
#include <unistd.h>

#include <QString>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "engine/core/DirInfo.h"
#include "engine/core/ReserveSet.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "gui/InputDialog.h"
#include "gui/OEMInfo.h"
#include "platform/ui/HtmlView.h"
#include "platform/ui/TreeCtrl.h"
#include "resources/gui.h"
#include "resources/sets.h"
#include "resources/shell.h"
#include "runs/GetFilesToBackupProcessStatusDlg.h"
#include "runs/ShowViewObjectDlg.h"
#include "sets/BackupCalendarDlg.h"
#include "sets/ScheduleBackupSetGroupDlg.h"
#include "sets/ScheduleManagerAPI.h"
#include "shell/BackupSetView.h"
#include "shell/FoldersView.h"
#include "shell/HtmlDialog.h"
#include "shell/MainFrame.h"
#include "shell/QdMainDlg.h"
#include "storage/FTPStorageView.h"
#include "shell/pictures/PictureHome.h"
#include "testing/ServerTestSupport.h"
#include "testing/ui/TestHelper.h"
#include "util/ThreadManager.h"

namespace {

class MainWindowPictures : public pictures::PictureHome {
 protected:
  void TearDown() override {
    pictures::CloseMainWindow(m_pFrame);
    m_pFrame = nullptr;
    m_ftp.Stop();
    PictureHome::TearDown();
  }

  // The item of the group of that name in the main window's sets tree.
  HTREEITEM GroupItem(const char16_t* name) {
    CTreeCtrl& tree = m_pFrame->GetFoldersView()->GetTreeCtrl();
    std::vector<HTREEITEM> pending{tree.GetRootItem()};
    while (!pending.empty()) {
      HTREEITEM item = pending.back();
      pending.pop_back();
      if (!m_pFrame->GetFoldersView()->IsSetItem(item) && tree.GetParentItem(item) &&
          tree.GetItemText(item) == CString(name))
        return item;
      for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
        pending.push_back(child);
    }
    return nullptr;
  }

  CMainFrame* m_pFrame = nullptr;

  // The office's FTP server on its own port, under the name the staged
  // run gives this computer's loopback, holding what the story sent it.
  void StartFtpServer() {
    // The run started in Anna's home, which the staging made anew: the
    // commands and the server must not start in the folder that went.
    std::filesystem::current_path(Home());
    ASSERT_TRUE(servertest::HavePythonModule("pyftpdlib")) << "the picture run needs pyftpdlib";
    ASSERT_TRUE(m_ftp.Start(pictures::kServerFiles.parent_path().string(), pictures::kServerFiles.string(), "", "",
                            0, 21));
  }
  // The set sends its backups to Anna's folder of the FTP server.
  static void SendToFtp(CDirInfo& set) {
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    set.m_FTPLogon.m_strServer = _T("backup.example.org");
    set.m_FTPLogon.m_nPort = 21;
    set.m_FTPLogon.m_strUser = KString::GetStringFromANSI(servertest::CFtpServer::USER);
    set.m_FTPLogon.m_strPassword = KString::GetStringFromANSI(servertest::CFtpServer::PASSWORD);
  }

  // The laptop's documents, sent to the office's server every evening at
  // seven: their backups at the times the story made those of the computer
  // it tells of, the first of them full, the two after it the changes.
  void DocumentsOnTheServer() {
    CDirInfo documents;
    documents.m_strName = documents.m_strDescription = pictures::kDocuments;
    documents.m_IncludeList.Add(TRUE, ov::test::FromUtf8(Home("Documents/").string()), _T(""), _T(""));
    SendToFtp(documents);
    Daily(documents, 19);
    ASSERT_EQ(documents.Save(), CDirInfo::SAVE_OK);
    int64_t done = 0;
    for (const pictures::StoryRun& run : pictures::TheStory().Runs()) {
      if (run.set != pictures::kDocuments) continue;
      for (const pictures::StoryChange& change : pictures::TheStory().ChangesBetween(done, run.start))
        if (change.path.rfind("Documents/", 0) == 0) Change(change);
      done = run.start;
      ASSERT_NO_FATAL_FAILURE(RunAsCron(run));
    }
  }
  // Every day at `hour`, old versions kept for 30 days.
  static void Daily(CDirInfo& set, int hour) {
    set.m_Trigger.m_bOn = TRUE;
    set.m_Trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_DAILY;
    set.m_Trigger.m_nHour = hour;
    set.m_Trigger.m_nMinute = 0;
    set.m_nDaysToKeep = 30;
  }

  servertest::CFtpServer m_ftp;
};

// The simplified window shows only sets named "Documents" and "Other
// files", and opens only while the first is sent to a server: Anna's own
// computer, whose documents stay on her removable disk, has none to show.
// The office set up her laptop with its branded installation instead, a
// computer of its own with its own settings, sets and catalogs (her files
// are the same): its two sets, the documents and the other files
// (photographs and mail), both backed up to the office's server; then the
// saved documents in the set viewer its Restore button opens.
TEST_F(MainWindowPictures, TheSimpleMainWindowAndTheSetViewer) {
  struct Laptop {
    Laptop() { setenv("OVINDO_HOME", "/home/laptop", 1); }
    ~Laptop() { setenv("OVINDO_HOME", "/home", 1); }
  } laptop;
  StartFtpServer();
  // The branding's advice beside the sets, a page of the office's
  // installation.
  const std::filesystem::path advice = "/opt/ovindo/branding/advice.htm";
  pictures::Write(advice,
                  "<html><body><h3>Your laptop's backups</h3><p>This laptop sends your documents to the office's "
                  "server every evening at seven, your photographs and mail at eight. Leave it on, or start a "
                  "backup before you go.</p><p>Old versions are kept for a month: <b>Restore</b> brings back a "
                  "letter as it was on any day.</p></body></html>");
  const KStringArray brandingPages = g_pOEMInfo->m_AdviserUrls;
  g_pOEMInfo->m_AdviserUrls.RemoveAll();
  g_pOEMInfo->m_AdviserUrls.Add(ov::test::FromUtf8(advice.string()));
  struct Restore {
    const KStringArray& pages;
    ~Restore() { g_pOEMInfo->m_AdviserUrls = pages; }
  } restore{brandingPages};

  ASSERT_NO_FATAL_FAILURE(DocumentsOnTheServer());
  CDirInfo other;
  other.m_strName = other.m_strDescription = _T("Other files");
  for (const char* folder : {"Pictures/", "Mail/"})
    other.m_IncludeList.Add(TRUE, ov::test::FromUtf8(Home(folder).string()), _T(""), _T(""));
  SendToFtp(other);
  Daily(other, 20);
  ASSERT_EQ(other.Save(), CDirInfo::SAVE_OK);
  // Backed up last at eight in the evening, as cron started it.
  pictures::StoryRun evening;
  evening.set = u"Other files";
  evening.start = pictures::TheStory().Occurrence({u"Other files", 20, 0, -1}, 1);
  evening.full = true;
  ASSERT_NO_FATAL_FAILURE(RunAsCron(evening));
  // A photograph and a letter since.
  pictures::Write(Home("Pictures/Garden/roses.png"), pictures::Noise(70000, 109));
  pictures::Write(Home("Documents/Letters/" + pictures::Today() + " Order.txt"),
                  "Dear Mr Kessler,\n\nplease send four more shelves.\n");

  CQdMainDlg dialog;
  bool drawn = false, viewed = false;
  Drive([&](CWnd* window) {
    if (auto* viewer = dynamic_cast<CShowViewObjectDlg*>(window)) {
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !viewer->IsFilling(); }, 60000));
      CTreeCtrl& tree = viewer->GetFilesTree();
      // The documents opened down to the letters.
      HTREEITEM item = tree.GetRootItem();
      for (const char16_t* name : {u"home", u"anna", u"Documents", u"Letters"}) {
        tree.Expand(item, TVE_EXPAND);
        HTREEITEM child = tree.GetChildItem(item);
        while (child && tree.GetItemText(child) != CString(name)) child = tree.GetNextSiblingItem(child);
        if (!child) break;
        item = child;
      }
      tree.Expand(item, TVE_EXPAND);
      tree.SelectItem(item);
      Picture(viewer->m_hWnd, "set-viewer.png");
      viewed = true;
      ui::test::PressKey(viewer->m_hWnd, VK_ESCAPE);
      return;
    }
    if (window != &dialog) {
      ui::test::Click(window->m_hWnd, IDCANCEL);
      return;
    }
    // The counts and the storage's size come from workers.
    for (CQdMainDlg::CSetInfo* info : {&dialog.GetFirstSet(), &dialog.GetSecondSet()})
      for (HANDLE thread : {info->m_hCounterThread, info->m_hStorageThread}) CThreadManager::WaitForThread(thread);
    ui::test::FireTimer(dialog.m_hWnd, CQdMainDlg::kRefreshTimer);
    Picture(dialog.m_hWnd, "simple-main-window.png");
    drawn = true;
    ui::test::Click(dialog.m_hWnd, IDC_QD_RESTORE1);
    ui::test::Click(dialog.m_hWnd, IDCANCEL);
  });
  dialog.DoModal();
  Drive(nullptr);
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(viewed);
}

// The backups of the letters on the office's server, listed by the
// storage tab: a full one and, a letter later, the changes.
TEST_F(MainWindowPictures, TheStorageTab) {
  StartFtpServer();
  m_pFrame = pictures::OpenMainWindow();
  ASSERT_NE(m_pFrame, nullptr);
  auto* pane = dynamic_cast<CFTPStorageView*>(
      pictures::ShowSetTab(*m_pFrame, pictures::kLetters, CBackupSetView::TAB_STORAGE));
  ASSERT_NE(pane, nullptr);
  // The listing is read by the pane's deferred update.
  ui::test::FireTimer(pane->GetSafeHwnd(), CBasePanelView::kDeferredTimer);
  CTreeCtrl& tree = pane->GetTree();
  ASSERT_NE(tree.GetRootItem(), nullptr) << "the backups are listed";
  for (HTREEITEM item = tree.GetRootItem(); item; item = tree.GetNextSiblingItem(item)) {
    tree.Expand(item, TVE_EXPAND);
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
      tree.Expand(child, TVE_EXPAND);
  }
  tree.SelectItem(tree.GetRootItem());
  ui::test::Flush();
  Picture(m_pFrame->GetSafeHwnd(), "storage-tab.png");
}

// The schedule of the group that sends the letters to the office every
// evening at six, as the group's dialog shows it.
TEST_F(MainWindowPictures, TheScheduleOfAGroup) {
  m_pFrame = pictures::OpenMainWindow();
  ASSERT_NE(m_pFrame, nullptr);
  HTREEITEM group = GroupItem(pictures::kWork);
  ASSERT_NE(group, nullptr);
  m_pFrame->GetFoldersView()->SelectItem(group, TRUE);
  PictureOfModal([&] { m_pFrame->GetFoldersView()->DoGroupCommand(group, ID_GROUP_SCHEDULE); }, "group-schedule.png",
                 [](HWND dialog) {
                   EXPECT_NE(dynamic_cast<CScheduleBackupSetGroupDlg*>(CWnd::FromHandlePermanent(dialog)), nullptr);
                 });
}

// The calendar the main window's command shows (a window that stays open
// beside the main window): the documents and photographs every evening,
// the mail on Saturday mornings.
TEST_F(MainWindowPictures, TheBackupCalendar) {
  m_pFrame = pictures::OpenMainWindow();
  ASSERT_NE(m_pFrame, nullptr);
  m_pFrame->SendMessage(WM_COMMAND, ID_BACKUP_CALENDAR, 0);
  CBackupCalendarDlg* calendar = m_pFrame->GetFoldersView()->GetCalendar();
  ASSERT_NE(calendar, nullptr);
  ASSERT_TRUE(calendar->IsWindowVisible());
  ui::test::Flush();
  Picture(calendar->m_hWnd, "backup-calendar.png");
  calendar->ShowWindow(SW_HIDE);
}

// The branded window of an online backup service: its pages come from the
// service's own HTTPS server (backup.example.org, on this run's network),
// its storage is the service's FTP server; Anna has logged on, and her
// account holds what the story sent there, her letters.
TEST_F(MainWindowPictures, TheHtmlMainWindow) {
  StartFtpServer();
  const std::string folder = "/tmp/service", key = folder + "/server.key", certificate = folder + "/server.pem";
  std::filesystem::create_directories(folder + "/site");
  const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                           "-subj /CN=backup.example.org -addext subjectAltName=DNS:backup.example.org -keyout '" +
                           key + "' -out '" + certificate + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  CHtmlDialog::SetTrustFile(ov::test::FromUtf8(certificate));
  struct Untrust {
    ~Untrust() { CHtmlDialog::SetTrustFile(nullptr); }
  } untrust;
  // The service writes its pages and its figures in UTF-16.
  auto page = [&](const char* name, const std::string& text) {
    const std::u16string wide = QString::fromStdString(text).toStdU16String();
    pictures::Write(folder + "/site/" + name,
                    std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t)));
  };
  page("login.php", "<html><head><title>Log in</title></head><body><a href='login.htm?server=Office&amp;"
                    "username=backup#LOGIN'>Log in</a></body></html>");
  // The service's page as a service styles it: its band, the account's
  // space as a bar and figures, and its commands as buttons, filling the
  // window the branding value gives it.
  page("main.php",
       "<html><head><title>Your online backup</title></head><body style='margin:0'>"
       "<table width='100%' cellspacing=0 cellpadding=12 bgcolor='#2f5f98'><tr><td>"
       "<font color='#ffffff' size='+2'><b>Your online backup</b></font><br>"
       "<font color='#dce6f2'>Signed in as <b>$(USER)</b> at the office's backup service</font></td></tr></table>"
       "<table width='100%' cellspacing=0 cellpadding=12><tr><td>"
       "<p><b>$(DATA_PCT) per cent</b> of your space is used.</p>"
       "<table width='100%' cellspacing=0 cellpadding=6>"
       "<tr><td>Stored</td><td align='right'><b>$(STORAGE_USED)</b></td></tr>"
       "<tr><td>Your space</td><td align='right'><b>$(STORAGE_LIMIT)</b></td></tr>"
       "<tr><td>Free</td><td align='right'><b>$(STORAGE_REST)</b></td></tr></table>"
       "<br><table width='100%' cellspacing=6 cellpadding=8><tr>"
       "<td align='center' bgcolor='#2f5f98'><a href='#INCBACKUP'><font color='#ffffff'><b>Back up now</b></font></a></td>"
       "<td align='center' bgcolor='#e4eaf2'><a href='#REFRESH'>Refresh</a></td>"
       "<td align='center' bgcolor='#e4eaf2'><a href='#SETTINGS'>Connection settings</a></td>"
       "<td align='center' bgcolor='#e4eaf2'><a href=\"../help/index.htm\">Help</a></td>"
       "<td align='center' bgcolor='#e4eaf2'><a href='#QUIT'>Quit</a></td></tr></table>"
       "</td></tr></table></body></html>");
  page("limit.php", "10737418240");
  pictures::Write(folder + "/site/groups.php", "Documents=*.txt;*.csv;*.pdf\r\n");
  page("info.php", "<html><body><p>Your storage</p></body></html>");
  page("remind.php", "<html><body><p>Your backup is due</p></body></html>");
  pictures::Write(folder + "/service.py", servertest::kWebServiceScript);
  servertest::CChildServer service;
  ASSERT_TRUE(service.Start({servertest::PYTHON, folder + "/service.py", folder + "/site", certificate, key, "443"}));

  CBackupServiceProviderInfo provider;
  provider.m_strName = _T("Office");
  provider.m_strServer = _T("backup.example.org");
  provider.m_nPort = 21;
  m_oem.m_Providers.InsertAfter(new CBackupServiceProviderInfo(provider));
  CHtmlDialog::CPageConfig config;
  // The window the sample's branding value asks for, as large as its
  // page.
  config.nClientWidth = 560;
  config.nClientHeight = 270;
  const KString base = _T("https://backup.example.org/svc/");
  config.strLoginPage = base + _T("login.php?");
  config.strMainPage = base + _T("main.php?");
  config.strFileGroupsUrl = base + _T("groups.php?");
  config.strDataLimitUrl = base + _T("limit.php?");
  config.strStorageInfoPage = base + _T("info.php?");
  config.strRemindPage = base + _T("remind.php?");

  CHtmlDialog dialog;
  dialog.SetPageConfig(config);
  bool drawn = false;
  Drive([&](CWnd* window) {
    if (auto* input = dynamic_cast<CInputDialog*>(window)) {
      const char* text = input->m_bPassword ? servertest::CFtpServer::PASSWORD : servertest::CFtpServer::USER;
      ui::test::TypeText(input->m_hWnd, IDC_INPUT_VALUE, QString::fromUtf8(text).toStdU16String());
      ui::test::Click(input->m_hWnd, IDOK);
      return;
    }
    // The storage is read behind a progress window that ends by itself.
    if (dynamic_cast<CGetFilesToBackupProcessStatusDlg*>(window)) return;
    if (window != &dialog) {
      ui::test::Click(window->m_hWnd, IDCANCEL);
      return;
    }
    dialog.GetBrowser()->Navigate2(KString(_T("file://")) + dialog.GetShownPageFile() +
                                   _T("?server=Office&username=backup#LOGIN"));
    EXPECT_TRUE(dialog.IsLoggedIn());
    EXPECT_GT(dialog.GetDataUsed(), 0) << "the storage was read";
    ui::test::Flush();
    Picture(dialog.m_hWnd, "html-main-window.png");
    drawn = true;
    dialog.EndDialog(IDCANCEL);
  });
  dialog.DoModal();
  Drive(nullptr);
  service.Stop();
  EXPECT_TRUE(drawn);
}

}  // namespace
