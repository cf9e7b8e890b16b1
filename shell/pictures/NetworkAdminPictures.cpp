// The network administration console over the office's computers: the
// groups and computers it manages, a template, the pages of a new
// computer, and a command sent to them, which the office computer's
// command server (its status window beside) answers.
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/RegisteredMessages.h"
#include "gui/LogoPropertySheet.h"
#include "platform/ui/PropertySheet.h"
#include "resources/gui.h"
#include "resources/shell.h"
#include "resources/storage.h"
#include "engine/agentclient/SealKey.h"
#include "shell/NetworkAdminConsole.h"
#include "shell/pictures/PictureHome.h"
#include "storage/NetworkAdminClientPropPage.h"
#include "storage/NetworkAdminClientsTreeCtrl.h"
#include "storage/NetworkAdminCommandProcessDlg.h"
#include "storage/NetworkAdminDatabase.h"
#include "storage/NetworkClientLog.h"
#include "storage/NetworkServerStatusDlg.h"
#include "testing/ui/TestHelper.h"

namespace fs = std::filesystem;

namespace {

class NetworkAdminPictures : public pictures::PictureHome {
 protected:
  void SetUp() override {
    PictureHome::SetUp();
    // Never outside the staged run: the files would go into this machine's
    // /home.
    if (HasFatalFailure()) return;
    // The key of the computers' passwords locked with a passphrase given
    // before: the console opens as its user sees it every day.
    CSealKey::SetPassphrase(u"office passphrase");
    // The console's own certificate, made when it was first set up.
    CProgramRegistryKey user(HKEY_CURRENT_USER);
    const fs::path folder = Home(".config/ovindo/console");
    fs::create_directories(folder);
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 365 "
                             "-subj '/CN=Office console' -keyout '" + (folder / "console.key").string() + "' -out '" +
                             (folder / "console.pem").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    user.SetStringValue(g_strSSLPublicFileValue, ov::test::FromUtf8((folder / "console.pem").string()));
    user.SetStringValue(g_strSSLPrivateFileValue, ov::test::FromUtf8((folder / "console.key").string()));
    // The office's computers, in two groups; the old scanner computer is
    // switched off.
    pictures::Write(ov::test::ToUtf8(GetNetworkConsoleDatabasePath()) + "/computers",
                    "Office&0&&&0&&&&&&&\n"
                    "Home office&0&&&0&&&&&&&\n"
                    "office-pc&1&Office&&0&&&anna&anna.berger@example.org&Tuesday-tapes&&\n"
                    "reception&1&Office&&0&&&tom&tom.weber@example.org&Tuesday-tapes&&\n"
                    "scanner-pc&1&Office&&1&&&&&Tuesday-tapes&&\n"
                    "anna-laptop&1&Home office&&0&&&anna&anna.berger@example.org&Tuesday-tapes&&\n");
    // The volumes the template made below ("Every evening") finds on the
    // office's computers: the system and the users' homes.
    pictures::Write(ov::test::ToUtf8(GetNetworkConsoleDatabasePath()) + "/Every evening.dat.dsk",
                    "A:\\&/&&&&&&\nB:\\&/home&&&&&&\n");
  }
  void TearDown() override {
    ui::test::RestoreSystemTray();
    CSealKey::SetPassphrase(KString());
    PictureHome::TearDown();
  }
  static CNetworkAdminCommandInfo& Command(int textId) {
    for (CNetworkAdminCommandInfo& command : g_NetworkAdminCommands)
      if (command.m_nCommand == textId) return command;
    throw std::logic_error("no such command");
  }
};

TEST_F(NetworkAdminPictures, TheConsoleWithTheOfficesComputers) {
  CNetworkAdminConsole console;
  Drive([&](CWnd* window) {
    if (window != &console) {
      // The template's name, then its wizard (cancelled) and the sender.
      if (::GetDlgItem(window->m_hWnd, IDC_INPUT_VALUE)) {
        ui::test::TypeText(window->m_hWnd, IDC_INPUT_VALUE, u"Every evening");
        ui::test::Click(window->m_hWnd, IDOK);
      } else if (auto* wizard = dynamic_cast<CPropertySheet*>(window)) {
        // The new template's pages: the volumes its computers have, its
        // sets, and the computers that may use it.
        Picture(wizard->m_hWnd, "network-admin-volumes.png");
        // Its set, made in the template's own set database (the one in
        // use while its wizard is open): the users' homes, every evening
        // to the office's FTP server.
        CDirInfo homes;
        homes.m_strDescription = _T("Home folders");
        homes.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
        homes.m_FTPLogon.m_strServer = _T("backup.example.org");
        homes.m_FTPLogon.m_nPort = 21;
        homes.m_FTPLogon.m_strUser = _T("office");
        homes.m_strStoragePath = _T("/backups/");
        homes.m_IncludeList.Add(TRUE, _T("/home/"), _T(""), _T(""));
        ASSERT_EQ(homes.Save(), CDirInfo::SAVE_OK);
        wizard->PressButton(PSBTN_NEXT);
        Picture(wizard->m_hWnd, "network-admin-template-sets.png");
        wizard->PressButton(PSBTN_NEXT);
        // The computers of the office's people use it; the scanner's
        // computer, switched off, does not.
        auto* page = dynamic_cast<CPropertyPage*>(wizard->GetActivePage());
        ASSERT_NE(page, nullptr);
        auto* computers = dynamic_cast<CNetworkAdminClientsTreeCtrl*>(page->GetDlgItem(IDC_NAV_TREE));
        ASSERT_NE(computers, nullptr);
        std::vector<HTREEITEM> items{computers->GetRootItem()};
        while (!items.empty()) {
          const HTREEITEM item = items.back();
          items.pop_back();
          const CNAClientInfo* record = computers->GetObject(item);
          if (record && !record->m_nIsGroup && !record->m_nDisabled) computers->OnCheckClicked(item, 0, 1);
          for (HTREEITEM child = computers->GetChildItem(item); child; child = computers->GetNextSiblingItem(child))
            items.push_back(child);
        }
        Picture(wizard->m_hWnd, "network-admin-template-access.png");
        wizard->PressButton(PSBTN_CANCEL);
      } else {
        ui::test::Click(window->m_hWnd, IDCANCEL);
      }
      return;
    }
    console.ExecuteCommand(&g_NetworkAdminCommands[0], &console.GetDatabase()->GetRecords());
    CNetworkAdminClientsTreeCtrl& tree = console.GetTree();
    for (HTREEITEM group = tree.GetChildItem(tree.GetRootItem()); group; group = tree.GetNextSiblingItem(group))
      tree.Expand(group, TVE_EXPAND);
    ui::test::Flush();
    Picture(console.m_hWnd, "network-admin-console.png");
    m_boxAnswer = IDYES;
    ::SendMessage(console.m_hWnd, WM_COMMAND, IDCANCEL, 0);
  });
  console.DoModal();
}

TEST_F(NetworkAdminPictures, TheNewComputersPages) {
  CNAClientInfo record;
  CLogoPropertySheet sheet(_T("New computer"), nullptr);
  sheet.ShowProgramLogo();
  CNetworkAdminClientPropPage client(&record);
  CNetworkAdminUserAuthPage account(&record);
  sheet.AddPage(&client);
  sheet.AddPage(&account);
  sheet.SetWizardMode();
  Drive([&](CWnd* window) {
    if (window != &sheet) return;
    HWND page = ::GetParent(::GetDlgItem(client.m_hWnd, IDC_NA_CLIENT_NAME));
    ui::test::TypeText(page, IDC_NA_CLIENT_NAME, u"anna-laptop");
    ui::test::TypeText(page, IDC_NA_CLIENT_ACCESS_PASSWORD, u"Tuesday-tapes");
    ui::test::TypeText(page, IDC_NA_CLIENT_USER, u"anna");
    ui::test::TypeText(page, IDC_NA_CLIENT_EMAIL, u"anna.berger@example.org");
    Picture(sheet.m_hWnd, "network-admin-computer-page.png");
    // The account the computer's scheduler runs the console's tasks as.
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_EQ(sheet.GetActivePage(), &account);
    ui::test::TypeText(account.m_hWnd, IDC_NA_AUTH_USER, u"anna");
    Picture(sheet.m_hWnd, "network-admin-account-page.png");
    sheet.PressButton(PSBTN_CANCEL);
  });
  sheet.DoModal();
}

// The office computer's command server runs on its usual port, its window
// shown (this desktop has no notification area); the console asks every
// computer whether it is there: office-pc answers, the others are away.
TEST_F(NetworkAdminPictures, TheConsoleAsksTheOfficesComputersAndTheOfficePcAnswers) {
  constexpr int kListening = 44171, kEveryAddress = 44172, kNetworkClientTitle = 2975, kCheckLife = 2375;
  ui::test::SetSystemTray(false);
  CNetworkServerStatusDlg computer;
  computer.m_Server.SetPassword(u"Tuesday-tapes");
  const unsigned port = CNetworkAdminCommandProcessDlg::DEFAULT_PORT;
  ASSERT_TRUE(computer.m_Server.Start(port)) << ov::test::ToUtf8(computer.m_Server.GetErrorText());
  computer.m_Server.GetLog().Write(CNetworkClientLog::Format(
      kListening, static_cast<const TCHAR*>(GetLangText(kEveryAddress)), port,
      static_cast<const TCHAR*>(CNetworkSocket::GetCertificateFingerprint(computer.m_Server.GetCertificate()))));
  computer.m_strTitle.Format(_T("%s (%s)"), static_cast<const TCHAR*>(GetLangText(kNetworkClientTitle)),
                             static_cast<const TCHAR*>(g_pLangManager->GetVersionText()));
  ASSERT_TRUE(computer.Create(CNetworkServerStatusDlg::IDD, nullptr));

  CNetworkAdminDatabase database(GetNetworkConsoleDatabasePath());
  ASSERT_TRUE(database.ReadClientFile(database.GetClientListFileName()));
  CNetworkAdminCommandProcessDlg sender(nullptr, &database, &database.GetRecords(), &Command(kCheckLife));
  // The console meets office-pc for the first time: its fingerprint is the
  // one its window shows, and taken.
  sender.m_ConfirmComputer = [](const KString&, const KString&) { return true; };
  bool drawn = false;
  Drive([&](CWnd* window) {
    if (window != &sender) {
      ui::test::Click(window->m_hWnd, IDCANCEL);
      return;
    }
    ui::test::Click(sender.m_hWnd, IDC_NA_PROCESS_RUN);
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return sender.GetRunningCount() == 0; }, 60000));
    ui::test::FireTimer(sender.m_hWnd, CNetworkAdminCommandProcessDlg::TIMER_ID);
    ui::test::FireTimer(computer.m_hWnd, CNetworkServerStatusDlg::TIMER_ID);
    Picture(sender.m_hWnd, "network-admin-command-sender.png");
    Picture(computer.m_hWnd, "network-client-status.png");
    drawn = true;
    ui::test::Click(sender.m_hWnd, IDCANCEL);
  });
  sender.DoModal();
  Drive(nullptr);
  computer.End();
  EXPECT_TRUE(drawn);
}

}  // namespace
