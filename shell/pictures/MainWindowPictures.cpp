// The main windows' forms: the simplified main window of a branded
// installation over Anna's documents and other files sent to the office's
// FTP server (backup.example.org, served on this run's own network), with
// the viewer of a set's saved files it opens.
#include <filesystem>

#include "engine/core/DirInfo.h"
#include "engine/core/ReserveSet.h"
#include "gui/OEMInfo.h"
#include "platform/ui/TreeCtrl.h"
#include "resources/shell.h"
#include "runs/ShowViewObjectDlg.h"
#include "shell/QdMainDlg.h"
#include "shell/pictures/PictureHome.h"
#include "testing/ServerTestSupport.h"
#include "testing/ui/TestHelper.h"
#include "util/ThreadManager.h"

namespace {

class MainWindowPictures : public pictures::PictureHome {
 protected:
  void TearDown() override {
    m_ftp.Stop();
    PictureHome::TearDown();
  }

  // The office's FTP server on its own port, under the name the staged
  // run gives this computer's loopback.
  void StartFtpServer() {
    ASSERT_TRUE(servertest::HavePythonModule("pyftpdlib")) << "the picture run needs pyftpdlib";
    std::filesystem::create_directories("/tmp/ftp");
    // The run started in Anna's home, which the staging made anew: the
    // server must not start in the folder that went.
    std::filesystem::current_path(Home());
    ASSERT_TRUE(m_ftp.Start("/tmp/ftp", "/tmp/ftp/root", "", "", 0, 21));
  }
  // The set sends its backups to Anna's folder of the FTP server.
  static void SendToFtp(CDirInfo& set) {
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    set.m_FTPLogon.m_strServer = _T("backup.example.org");
    set.m_FTPLogon.m_nPort = 21;
    set.m_FTPLogon.m_strUser = KString::GetStringFromANSI(servertest::CFtpServer::USER);
    set.m_FTPLogon.m_strPassword = KString::GetStringFromANSI(servertest::CFtpServer::PASSWORD);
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

// The simplified window of a branded installation: its two sets, the
// documents and the other files (photographs and mail), both backed up to
// the office's server once; then the saved documents in the set viewer its
// Restore button opens.
TEST_F(MainWindowPictures, TheSimpleMainWindowAndTheSetViewer) {
  StartFtpServer();
  // The branding's advice beside the sets, a page of the installation.
  const std::filesystem::path advice = "/opt/ovindo/branding/advice.htm";
  pictures::Write(advice,
                  "<html><body><h3>Your backups</h3><p>Your documents go to the office's server every evening at "
                  "seven, your photographs and mail at eight. Leave the computer on, or start a backup before "
                  "you go.</p><p>Old versions are kept for a month: <b>Restore</b> brings back a letter as it "
                  "was on any day.</p></body></html>");
  const KStringArray brandingPages = g_pOEMInfo->m_AdviserUrls;
  g_pOEMInfo->m_AdviserUrls.RemoveAll();
  g_pOEMInfo->m_AdviserUrls.Add(ov::test::FromUtf8(advice.string()));
  struct Restore {
    const KStringArray& pages;
    ~Restore() { g_pOEMInfo->m_AdviserUrls = pages; }
  } restore{brandingPages};

  CDirInfo* documents = Set(pictures::kDocuments);
  SendToFtp(*documents);
  Daily(*documents, 19);
  ASSERT_EQ(documents->Save(), CDirInfo::SAVE_OK);
  CDirInfo other;
  other.m_strName = other.m_strDescription = _T("Other files");
  for (const char* folder : {"Pictures/", "Mail/"})
    other.m_IncludeList.Add(TRUE, ov::test::FromUtf8(Home(folder).string()), _T(""), _T(""));
  SendToFtp(other);
  Daily(other, 20);
  ASSERT_EQ(other.Save(), CDirInfo::SAVE_OK);
  documents->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1);
  other.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1);
  // A photograph and a letter since.
  pictures::Write(Home("Pictures/Garden/roses.png"), pictures::Noise(70000, 109));
  pictures::Write(Home("Documents/Letters/2026-12-15 Order.txt"), "Dear Mr Kessler,\n\nplease send four more shelves.\n");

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

}  // namespace
