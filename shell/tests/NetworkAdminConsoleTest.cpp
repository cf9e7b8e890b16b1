#include "shell/NetworkAdminConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/agentclient/SealKey.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveState.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/WinApi.h"
#include "resources/gui.h"
#include "resources/storage.h"
#include "engine/base/BackupFileNames.h"
#include "gui/AdviserWnd.h"
#include "gui/HTMLCtrl.h"
#include "gui/RegisteredMessages.h"
#include "gui/HelpPages.h"
#include "gui/LogoPropertySheet.h"
#include "platform/ui/PropertySheet.h"
#include "storage/SupportRequestDataPage.h"
#include "platform/ui/CommCtrl.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/Menu.h"
#include "resources/shell.h"
#include "storage/NetworkAdminDatabase.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

std::string Narrow(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }

// The text of a window, or of its child `id`.
std::u16string ItemText(HWND window, int id = 0) {
  HWND item = id ? ::GetDlgItem(window, id) : window;
  TCHAR text[512] = {};
  ::GetWindowText(item, text, 512);
  return text;
}

class NetworkAdminConsoleTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ShellTestHome::SetUp();
    NoteMessageBoxes();
    // Certificate files exist: the console's settings do not open by themselves.
    CProgramRegistryKey user(HKEY_CURRENT_USER);
    user.SetStringValue(g_strSSLPublicFileValue, m_Files.Path("c.pem"));
    user.SetStringValue(g_strSSLPrivateFileValue, m_Files.Path("k.pem"));
    m_Files.Write("c.pem", "x");
    m_Files.Write("k.pem", "x");
    // No secret store answers here: a passphrase given beforehand keeps the
    // console from asking for one.
    CSealKey::SetPassphrase(u"test passphrase");
  }
  void TearDown() override {
    ui::SetModalHook(nullptr);
    CSealKey::SetPassphrase(KString());
    ShellTestHome::TearDown();
  }
  // Runs the console; `drive` acts on the open window, then it is closed.
  void Run(const std::function<void(CNetworkAdminConsole&, HWND)>& drive) {
    CNetworkAdminConsole console;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      // Closed also when an assertion ended the drive early.
      struct CClose {
        NetworkAdminConsoleTest* test;
        HWND window;
        ~CClose() {
          test->m_boxAnswer = IDYES;
          // Esc or the close box: the console has no Cancel button.
          ::SendMessage(window, WM_COMMAND, IDCANCEL, 0);
        }
      } close{this, hwnd};
      drive(console, hwnd);
    });
    console.DoModal();
  }
  // The next modal window is an input box: `value` is typed and taken; the
  // window after it gets `next`.
  static void AnswerInput(const char16_t* value, ui::ModalHook next = nullptr) {
    ui::SetModalHook([value, next](HWND input) {
      ui::SetModalHook(next);
      ui::test::TypeText(input, IDC_INPUT_VALUE, value);
      ui::test::Click(input, IDOK);
    });
  }
  // The next modal window is cancelled; `wizard` tells whether it was the
  // support request's wizard.
  static void NoteSupportWizard(bool& wizard) {
    ui::SetModalHook([&wizard](HWND window) {
      ui::SetModalHook(nullptr);
      auto* sheet = dynamic_cast<CLogoPropertySheet*>(CWnd::FromHandle(window));
      ASSERT_NE(sheet, nullptr);
      wizard = dynamic_cast<CSupportRequestDataPage*>(sheet->GetActivePage()) != nullptr;
      sheet->PressButton(PSBTN_CANCEL);
    });
  }

  ov::test::TempFolder m_Files;
};

// The console's wizards carry the band of every wizard of the program: its
// name.
void ExpectProgramBand(HWND window) {
  auto* logo = dynamic_cast<CLogoPropertySheet*>(CWnd::FromHandlePermanent(window));
  EXPECT_EQ(logo ? logo->GetLogoText() : CString(_T("(no band)")), CString(static_cast<const TCHAR*>(GetProgramName())));
}

TEST_F(NetworkAdminConsoleTest, AnEmptyDatabaseShowsOnlyTheRoot) {
  const KString sets = CReserveState::GetSetsFile();
  Run([&](CNetworkAdminConsole& console, HWND hwnd) {
    EXPECT_EQ(console.m_Commands.GetCount(), NETWORK_ADMIN_COMMAND_COUNT);
    EXPECT_EQ(console.m_Commands.GetCurSel(), 6);
    EXPECT_FALSE(::IsWindowEnabled(console.m_Templates.m_hWnd));
    EXPECT_FALSE(::IsWindowEnabled(console.m_Sets.m_hWnd));
    HTREEITEM root = console.GetTree().GetRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(console.GetTree().GetChildItem(root), nullptr);
    EXPECT_EQ(console.GetTree().GetNextSiblingItem(root), nullptr);
    // The caption is the console's name alone.
    EXPECT_EQ(ItemText(hwnd), u"Network administration");
    // Computers hang under groups: at the root, Add computer is greyed and
    // the status line says why, from the start and with the menu open.
    const std::u16string addGroupFirst =
        u"Computers are added to a group: right-click the root and choose Add group first, then right-click the group.";
    EXPECT_EQ(ItemText(hwnd, IDC_NAC_STATUS), addGroupFirst);
    ::SetDlgItemText(hwnd, IDC_NAC_STATUS, u"");
    UINT addComputerState = 0, addGroupState = 0;
    std::u16string statusWithMenu;
    ui::SetPopupMenuHook([&](HMENU menu) -> UINT {
      addComputerState = ::GetMenuState(menu, ID_NA_ADD_COMPUTER, MF_BYCOMMAND);
      addGroupState = ::GetMenuState(menu, ID_NA_ADD_GROUP, MF_BYCOMMAND);
      statusWithMenu = ItemText(hwnd, IDC_NAC_STATUS);
      return 0;
    });
    console.ShowTreeMenu(root, POINT{0, 0});
    ui::SetPopupMenuHook(nullptr);
    EXPECT_TRUE(addComputerState & MF_GRAYED);
    EXPECT_FALSE(addGroupState & MF_GRAYED);
    EXPECT_EQ(statusWithMenu, addGroupFirst);
    // The engine's configuration is the console's own while it is open.
    EXPECT_EQ(CReserveState::GetConfigFile(), console.GetDatabase()->GetFolder() + _T("conf"));
    // Check life with no computer checked sends nothing.
    ui::test::Click(hwnd, IDC_NAC_SEND);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find(u"at least one computer"), std::u16string::npos);
    // Deleting a template when none is chosen does nothing.
    m_boxes.clear();
    EXPECT_EQ(console.ExecuteCommand(&g_NetworkAdminCommands[2], &console.GetDatabase()->GetRecords()), 0);
    EXPECT_TRUE(m_boxes.empty());
  });
  // Closing asked, and gave the engine its own files back.
  EXPECT_EQ(CReserveState::GetSetsFile(), CBackupFileNames::GetSetDB());
}

TEST_F(NetworkAdminConsoleTest, GroupsComputersAndTemplatesAreKept) {
  Run([&](CNetworkAdminConsole& console, HWND) {
    CNetworkAdminClientsTreeCtrl& tree = console.GetTree();
    // A group, named in the input box.
    AnswerInput(u"Office");
    console.RunTreeCommand(ID_NA_ADD_GROUP, tree.GetRootItem());
    HTREEITEM office = tree.GetChildItem(tree.GetRootItem());
    ASSERT_NE(office, nullptr);
    EXPECT_EQ(ItemText(console.m_hWnd, IDC_NAC_STATUS), u"") << "with a group, no hint";
    // A computer in it, through its two pages.
    ui::SetModalHook([](HWND sheet) {
      ui::SetModalHook(nullptr);
      ExpectProgramBand(sheet);
      // The page that holds the computer's name.
      HWND page = nullptr;
      EnumChildWindows(sheet, [&page](HWND child) {
        if (::GetDlgCtrlID(child) == IDC_NA_CLIENT_NAME) page = ::GetParent(child);
        return page == nullptr;
      });
      ASSERT_NE(page, nullptr);
      ui::test::TypeText(page, IDC_NA_CLIENT_NAME, u"pc1");
      ui::test::TypeText(page, IDC_NA_CLIENT_ACCESS_PASSWORD, u"secret");
      ui::test::Click(sheet, ID_WIZNEXT);
      ui::test::Click(sheet, ID_WIZFINISH);
    });
    console.RunTreeCommand(ID_NA_ADD_COMPUTER, office);
    ASSERT_NE(tree.GetChildItem(office), nullptr);
    // A template: its name, then its wizard, cancelled; the update then
    // goes to every computer, which the sender lists.
    m_Files.Write("none", "");
    // Each modal window takes the hook once: each step sets the next one.
    std::vector<std::string> rows;
    std::function<void(HWND)> sender = [&rows](HWND window) {
      rows.push_back(Narrow(KString(static_cast<const TCHAR*>(
          static_cast<CListCtrl*>(CWnd::FromHandle(::GetDlgItem(window, IDC_NA_PROCESS_LIST)))->GetItemText(0, 0)))));
      ui::test::Click(window, IDCANCEL);
    };
    std::function<void(HWND)> wizard = [&sender](HWND window) {
      ui::SetModalHook(sender);
      ExpectProgramBand(window);
      ui::test::Click(window, IDCANCEL);  // the template's wizard
    };
    AnswerInput(u"Daily", wizard);
    EXPECT_EQ(console.ExecuteCommand(&g_NetworkAdminCommands[0], &console.GetDatabase()->GetRecords()), 1);
    EXPECT_EQ(rows, std::vector<std::string>{"pc1"});
    EXPECT_EQ(console.m_Templates.GetCount(), 1);
    EXPECT_TRUE(::IsWindowEnabled(console.m_Templates.m_hWnd));
    // The same name again is refused.
    m_boxes.clear();
    AnswerInput(u"Daily");
    EXPECT_EQ(console.ExecuteCommand(&g_NetworkAdminCommands[0], &console.GetDatabase()->GetRecords()), 0);
    ASSERT_EQ(m_boxes.size(), 1u);
  });
  // What the console kept.
  CNetworkAdminDatabase database(GetNetworkConsoleDatabasePath());
  database.LoadTemplates();
  ASSERT_EQ(database.GetRecords().GetSize(), 2);
  EXPECT_EQ(database.GetTemplateCount(), 1);
}

// A computer's name with a port is refused, with where the port is set:
// one port serves every managed computer. The name alone is taken.
TEST_F(NetworkAdminConsoleTest, AComputerNamedWithAPortIsRefused) {
  std::vector<std::u16string> refusals;
  Run([&](CNetworkAdminConsole& console, HWND) {
    CNetworkAdminClientsTreeCtrl& tree = console.GetTree();
    AnswerInput(u"Office");
    console.RunTreeCommand(ID_NA_ADD_GROUP, tree.GetRootItem());
    HTREEITEM office = tree.GetChildItem(tree.GetRootItem());
    ASSERT_NE(office, nullptr);
    ui::SetModalHook([&](HWND sheet) {
      ui::SetModalHook(nullptr);
      HWND page = nullptr;
      EnumChildWindows(sheet, [&page](HWND child) {
        if (::GetDlgCtrlID(child) == IDC_NA_CLIENT_NAME) page = ::GetParent(child);
        return page == nullptr;
      });
      ASSERT_NE(page, nullptr);
      ui::test::TypeText(page, IDC_NA_CLIENT_ACCESS_PASSWORD, u"secret");
      for (const char16_t* name : {u"pc1:5350", u"[::1]:5350"}) {
        m_boxes.clear();
        ui::test::TypeText(page, IDC_NA_CLIENT_NAME, name);
        ui::test::Click(sheet, ID_WIZNEXT);
        ASSERT_EQ(m_boxes.size(), 1u);
        refusals.push_back(m_boxes[0]);
        EXPECT_EQ(dynamic_cast<CPropertySheet*>(CWnd::FromHandle(sheet))->GetActiveIndex(), 0)
            << "still on the computer's page";
      }
      m_boxes.clear();
      ui::test::TypeText(page, IDC_NA_CLIENT_NAME, u"pc1");
      ui::test::Click(sheet, ID_WIZNEXT);
      ui::test::Click(sheet, ID_WIZFINISH);
    });
    console.RunTreeCommand(ID_NA_ADD_COMPUTER, office);
    EXPECT_TRUE(m_boxes.empty()) << "the name alone is taken";
    HTREEITEM computer = tree.GetChildItem(office);
    ASSERT_NE(computer, nullptr);
    EXPECT_EQ(Narrow(tree.GetObject(computer)->m_strName), "pc1");
  });
  ASSERT_EQ(refusals.size(), 2u);
  for (const std::u16string& text : refusals)
    EXPECT_EQ(text,
              u"Give the computer's name or address without a port (\":\"): every managed computer listens on the same "
              u"port, which the window that sends a command shows in its field \"Managed computers' port\".");
}

// The support link of the program's texts ("#NOTIFY_2", sent by the adviser
// or a help text to the console that owns it) opens the support request:
// its wizard, or the branding's own support page. Other codes open nothing.
TEST_F(NetworkAdminConsoleTest, TheSupportLinkOpensTheSupportRequest) {
  std::vector<std::u16string> opened;
  SetUrlOpener([&opened](const CString& address) {
    opened.emplace_back(address.str());
    return TRUE;
  });
  struct Row {
    const char* name;
    int id;
    UINT code;
    const char16_t* customPage;
    bool wizard;
    size_t pagesOpened;
  } rows[] = {
      {"the link without a page of the branding's", CHTMLCtrl::kNotifyId, 2, u"", true, 0},
      {"the link with the branding's own page", CHTMLCtrl::kNotifyId, 2, u"https://help.example.org/ask", false, 1},
      {"another link of the program's texts", CHTMLCtrl::kNotifyId, 3, u"", false, 0},
      {"the same code from a control", 1942, 2, u"", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    opened.clear();
    m_oem.CUSTOM_SUPPORT_URL = row.customPage;
    bool wizard = false;
    Run([&](CNetworkAdminConsole&, HWND hwnd) {
      NoteSupportWizard(wizard);
      NMHDR header{hwnd, static_cast<UINT_PTR>(static_cast<INT_PTR>(row.id)), row.code};
      ::SendMessage(hwnd, WM_NOTIFY, static_cast<WPARAM>(static_cast<INT_PTR>(row.id)),
                    reinterpret_cast<LPARAM>(&header));
      ui::SetModalHook(nullptr);
    });
    EXPECT_EQ(wizard, row.wizard);
    ASSERT_EQ(opened.size(), row.pagesOpened);
    if (row.pagesOpened) EXPECT_EQ(opened[0].find(u"https://help.example.org/ask?ver="), 0u);
  }
  SetUrlOpener(nullptr);
}

// The road a user takes: the support link of the console's own adviser
// comes back to the console, which opens the support request; the adviser
// goes with the console.
TEST_F(NetworkAdminConsoleTest, ItsAdviserIsItsOwnAndItsSupportLinkOpensTheRequest) {
  bool wizard = false;
  CAdviserWnd* adviser = nullptr;
  Run([&](CNetworkAdminConsole& console, HWND) {
    adviser = console.GetAdviser();
    ASSERT_NE(adviser, nullptr);
    EXPECT_EQ(g_pAdviser, adviser);
    NoteSupportWizard(wizard);
    const KString link(_T("#NOTIFY_2"));
    adviser->SendMessage(FormatTextOutCtrl_LINK_WAS_CLICKED, reinterpret_cast<WPARAM>(static_cast<const TCHAR*>(link)), 0);
    ui::SetModalHook(nullptr);
  });
  EXPECT_TRUE(wizard);
  EXPECT_EQ(g_pAdviser, nullptr);
}

// Where no secret store answers, the console asks for the passphrase that
// locks the key of the computers' passwords: the key left in the clear by
// an older version is locked with the first one given, a wrong one is
// refused and asked again, and without one the window says what a copy of
// the folder reveals (or that the passwords stay locked).
TEST_F(NetworkAdminConsoleTest, WithoutASecretStoreAPassphraseLocksTheComputersPasswords) {
  if (CSealKey::GetKeeping() == CSealKey::Keeping::SecretStore) GTEST_SKIP() << "a secret service answers here";
  CSealKey::SetPassphrase(KString());
  const KString list = CNetworkAdminDatabase(GetNetworkConsoleDatabasePath()).GetClientListFileName();
  {
    CNetworkAdminDatabase database(GetNetworkConsoleDatabasePath());
    auto* record = new CNAClientInfo;
    record->m_strName = _T("pc-1");
    record->m_strAccessPassword = _T("access secret");
    ASSERT_NE(database.AddRecord(record, _T("")), nullptr);
    ASSERT_TRUE(database.SaveClients());
  }
  ASSERT_FALSE(CSealKey::IsWrapped(list));
  const auto note = [](HWND hwnd) {
    const HWND item = ::GetDlgItem(hwnd, IDC_NAC_KEY_NOTE);
    char16_t buffer[1024] = {};
    if (item && ::IsWindowVisible(item)) ::GetWindowTextW(item, reinterpret_cast<LPWSTR>(buffer), 1024);
    return std::u16string(buffer);
  };
  const auto access = [](CNetworkAdminConsole& console) {
    CNAClientInfo* record = console.GetDatabase()->GetRecords().GetFirst();
    return record ? Narrow(record->m_strAccessPassword) : std::string("(none)");
  };
  const struct {
    const char* name;
    std::vector<const char16_t*> answers;  // typed in turn; null: Cancel
    size_t wrong;                          // refusals shown
    const char* password;                  // as the console reads it
    bool locked;                           // the key file, afterwards
    const char16_t* noteStart;             // of the note under the tree
  } rows[] = {
      {"without a passphrase the key stays unlocked, as the window says", {nullptr}, 0, "access secret", false,
       u"The key of the computers' passwords lies unlocked beside them: a copy of "},
      {"a clear key is locked with the first passphrase", {u"first passphrase"}, 0, "access secret", true, u""},
      {"a wrong passphrase is asked again", {u"wrong", u"first passphrase"}, 1, "access secret", true, u""},
      {"without the passphrase the passwords stay locked", {nullptr}, 0, "", true, u"The computers' passwords stay locked"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CSealKey::SetPassphrase(KString());  // a new start of the program
    m_boxes.clear();
    size_t asked = 0;
    std::string password;
    std::u16string shown;
    CNetworkAdminConsole console;
    // The console, once the last answer is given.
    const ui::ModalHook inspect = [&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      password = access(console);
      shown = note(hwnd);
      m_boxAnswer = IDYES;
      ::SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
    };
    std::function<void(HWND)> answer = [&](HWND input) {
      const char16_t* text = row.answers[asked++];
      ui::SetModalHook(asked < row.answers.size() ? ui::ModalHook(answer) : inspect);
      if (!text) {
        ui::test::Click(input, IDCANCEL);
        return;
      }
      ui::test::TypeText(input, IDC_INPUT_VALUE, text);
      ui::test::Click(input, IDOK);
    };
    ui::SetModalHook(answer);
    console.DoModal();
    EXPECT_EQ(row.answers.size(), asked);
    EXPECT_EQ(row.wrong, static_cast<size_t>(std::count(m_boxes.begin(), m_boxes.end(),
                                                         std::u16string(static_cast<const TCHAR*>(
                                                             GetLangText(CNetworkAdminConsole::IDS_WRONG_PASSPHRASE))))));
    EXPECT_EQ(row.password, password);
    EXPECT_EQ(row.locked, CSealKey::IsWrapped(list));
    EXPECT_EQ(0u, shown.rfind(row.noteStart, 0)) << ov::test::ToUtf8(shown.c_str());
  }
}

}  // namespace
