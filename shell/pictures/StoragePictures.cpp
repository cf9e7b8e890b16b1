// The storage windows: the FTP server's log-on, the report of Anna's disk
// with the sets kept there, the question after a backup that could not be
// sent to the server, and the support pages.
#include <filesystem>
#include <string>

#include "engine/base/ProcessMessages.h"
#include "engine/base/ReserveSettingStorage.h"
#include "engine/core/DirInfo.h"
#include "engine/core/ReserveSet.h"
#include "gui/Globals.h"
#include "gui/LogoPropertySheet.h"
#include "gui/PageTitles.h"
#include "gui/PagesSheet.h"
#include "platform/ui/PropertySheet.h"
#include "resources/storage.h"
#include "runs/AnswerProcessMessage.h"
#include "shell/SettingById.h"
#include "shell/pictures/PictureHome.h"
#include "storage/FTPLogonDlg.h"
#include "storage/FTPStorageInfoDlg.h"
#include "storage/SendFailedBackupDlg.h"
#include "storage/SupportPageDlg.h"
#include "storage/SupportRequestDataPage.h"
#include "testing/ServerTestSupport.h"
#include "testing/ui/TestHelper.h"

namespace {

class StoragePictures : public pictures::PictureHome {};

// The office's server with the account the letters go there with.
TEST_F(StoragePictures, TheFtpServersLogOn) {
  CBackupStorageInfo storage;
  storage.m_FTPLogon.m_strServer = _T("backup.example.org");
  storage.m_FTPLogon.m_strUser = KString::GetStringFromANSI(servertest::CFtpServer::USER);
  storage.m_FTPLogon.m_strPassword = KString::GetStringFromANSI(servertest::CFtpServer::PASSWORD);
  storage.m_strStoragePath = _T("/backups/anna/");
  bool drawn = false;
  Drive([&](CWnd* window) {
    Picture(window->m_hWnd, "ftp-logon.png");
    drawn = true;
    ui::test::Click(window->m_hWnd, IDCANCEL);
  });
  AskFTPLogon(&storage);
  EXPECT_TRUE(drawn);
}

TEST_F(StoragePictures, TheReportOfTheDisk) {
  CBackupStorageInfo storage;
  storage.m_strStoragePath = ov::test::FromUtf8((pictures::kMedia / "").string());
  CFTPStorageInfoDlg dialog(&storage, IDD_FTP_STORAGE_INFO, 3344);
  Drive([&](CWnd*) {
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return !dialog.IsStarted(); }, 60000));
    Picture(dialog.m_hWnd, "storage-report.png");
    ui::test::Click(dialog.m_hWnd, IDCANCEL);
  });
  dialog.DoModal();
}

// The page holds two buttons that act at once: a sheet without OK, Cancel
// and Apply, which would have nothing to apply, as the About page's.
TEST_F(StoragePictures, TheSupportPage) {
  CPagesSheet sheet(_T("Support"), nullptr);
  CSupportPageDlg page;
  sheet.AddPage(&page);
  Drive([&](CWnd* window) {
    if (window != &sheet) return;
    Picture(sheet.m_hWnd, "support-page.png");
    ui::test::PressKey(sheet.m_hWnd, VK_ESCAPE);
  });
  sheet.DoModal();
}

TEST_F(StoragePictures, TheSupportRequestsData) {
  CLogoPropertySheet sheet(_T(""), nullptr);
  CSupportRequestDataPage page;
  AddPageWithTitle(g_PageTitles, &sheet, &page, 2263);
  sheet.SetWizardMode();
  sheet.ShowProgramLogo();
  Drive([&](CWnd* window) {
    if (window != &sheet) return;
    Picture(sheet.m_hWnd, "support-request-data.png");
    sheet.PressButton(PSBTN_CANCEL);
  });
  sheet.DoModal();
}

// Hands the engine's question after a failed upload to the program's
// handler of the engine's questions, as a run window does.
class AskedAfterTheUpload : public IProcessMessageController {
 public:
  explicit AskedAfterTheUpload(CDirInfo* set) : m_pSet(set) {}
  int ProcessMessage(int type, void* data) override {
    if (type == PM_SEND_FAILED) return AnswerProcessMessage(type, data, m_pSet->GetProcessInfo());
    return CProcessObject::DefaultAnswer(type, data);
  }

 private:
  CDirInfo* m_pSet;
};

// The letters, which go to the office's server, backed up by hand: the
// server, short of room now, refuses the archive in its own words, and the
// program asks what to do with it. The run is stopped there; the archive
// stays queued.
TEST_F(StoragePictures, TheQuestionAfterABackupThatCouldNotBeSent) {
  std::filesystem::current_path(Home());
  ASSERT_TRUE(servertest::HavePythonModule("pyftpdlib")) << "the picture run needs pyftpdlib";
  servertest::CFtpServer server;
  ASSERT_TRUE(server.Start(pictures::kServerFiles.parent_path().string(), pictures::kServerFiles.string(), "", "", 0,
                           21, "full"));
  // The program's own settings, as OVShell reads them: its branding's count
  // of tries of an upload.
  CReserveSettingStorage::lpGetByID = &GetSettingById;
  CDirInfo* letters = Set(pictures::kLetters);
  // A letter written today, since the letters last went.
  pictures::Write(Home("Documents/Letters/" + pictures::Today() + " Order.txt"),
                  "Dear Mr Kessler,\n\nplease send four more shelves.\n");
  bool drawn = false;
  Drive([&](CWnd* window) {
    if (dynamic_cast<CSendFailedBackupDlg*>(window)) {
      Picture(window->m_hWnd, "upload-failed.png");
      drawn = true;
    }
    ui::test::Click(window->m_hWnd, IDCANCEL);
  });
  AskedAfterTheUpload asked(letters);
  letters->RunBackup(CReserveSet::BACKUP_REGULAR, &asked, 0);
  Drive(nullptr);
  CReserveSettingStorage::lpGetByID = nullptr;
  server.Stop();
  EXPECT_TRUE(drawn);
}

}  // namespace
