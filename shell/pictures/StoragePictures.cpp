// The storage windows: the FTP server's log-on, the report of Anna's disk
// with the sets kept there, the question after a backup that could not be
// sent to the server, and the support pages.
#include <regex>
#include <string>

#include "engine/core/DirInfo.h"
#include "engine/storages/SendQueueDatabase.h"
#include "gui/Globals.h"
#include "gui/LogoPropertySheet.h"
#include "gui/PageTitles.h"
#include "gui/PagesSheet.h"
#include "platform/ui/PropertySheet.h"
#include "resources/storage.h"
#include "shell/pictures/PictureHome.h"
#include "storage/FTPLogonDlg.h"
#include "storage/FTPStorageInfoDlg.h"
#include "storage/SendFailedBackupDlg.h"
#include "storage/SupportPageDlg.h"
#include "storage/SupportRequestDataPage.h"
#include "testing/ui/TestHelper.h"

namespace {

class StoragePictures : public pictures::PictureHome {};

TEST_F(StoragePictures, TheFtpServersLogOn) {
  CBackupStorageInfo storage;
  storage.m_FTPLogon.m_strServer = _T("backup.example.org");
  storage.m_FTPLogon.m_strUser = _T("anna");
  storage.m_FTPLogon.m_strPassword = _T("correct horse");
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

// The documents' last backup, which the office's server would not take
// for want of room, as the program's FTP client tells it; the set sends
// every backup before the next one: the choice to send it before the next
// backup is withheld.
TEST_F(StoragePictures, TheQuestionAfterABackupThatCouldNotBeSent) {
  CSendFailedBackupDlg dialog(nullptr);
  dialog.m_bThirdChoiceUnavailable = 1;
  dialog.m_strSetName = pictures::kDocuments;
  dialog.m_strStorage = _T("backup.example.org");
  const std::string archive = "Documents_" + pictures::FactTime(pictures::TheStory().LastRun(pictures::kDocuments));
  dialog.m_strReason = KString(_T("Upload of ")) + CSendQueueDatabase::GetTempLocalFileName() + _T("Documents/") +
                       ov::test::FromUtf8(std::regex_replace(archive, std::regex("[- :]"), "")) +
                       _T(".zip: Failed FTP upload: 452 (server reply 452)");
  EXPECT_TRUE(PictureOfModal([&] { dialog.DoModal(); }, "upload-failed.png"));
}

}  // namespace
