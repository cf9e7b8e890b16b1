// The network administration console over the office's computers: the
// groups and computers it manages, a template, and the pages of a new
// computer.
#include <filesystem>

#include "engine/base/BackupFileNames.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/RegisteredMessages.h"
#include "platform/ui/PropertySheet.h"
#include "resources/gui.h"
#include "resources/storage.h"
#include "shell/NetworkAdminConsole.h"
#include "shell/pictures/PictureHome.h"
#include "storage/NetworkAdminClientPropPage.h"
#include "storage/NetworkAdminClientsTreeCtrl.h"
#include "testing/ui/TestHelper.h"

namespace fs = std::filesystem;

namespace {

class NetworkAdminPictures : public pictures::PictureHome {
 protected:
  void SetUp() override {
    PictureHome::SetUp();
    // The console's own certificate, made when it was first set up.
    CProgramRegistryKey user(HKEY_CURRENT_USER);
    const fs::path folder = Home(".config/ovindo/console");
    pictures::Write(folder / "console.pem", "x");
    pictures::Write(folder / "console.key", "x");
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
    Picture(tree.m_hWnd, "network-admin-tree.png");
    m_boxAnswer = IDYES;
    ::SendMessage(console.m_hWnd, WM_COMMAND, IDCANCEL, 0);
  });
  console.DoModal();
}

TEST_F(NetworkAdminPictures, TheNewComputersPages) {
  CNAClientInfo record;
  CPropertySheet sheet(_T("New computer"), nullptr);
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
    Picture(sheet.m_hWnd, "network-admin-computer-page.png");
    sheet.PressButton(PSBTN_CANCEL);
  });
  sheet.DoModal();
}

}  // namespace
