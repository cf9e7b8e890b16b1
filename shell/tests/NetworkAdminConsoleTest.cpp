#include "shell/NetworkAdminConsole.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "engine/agentclient/PassphraseQuality.h"
#include "engine/agentclient/SealKey.h"
#include "engine/agentclient/SecretStore.h"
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
#include "gui/InputHelpers.h"
#include "gui/LogoPropertySheet.h"
#include "platform/ui/PropertySheet.h"
#include "storage/SupportRequestDataPage.h"
#include "platform/ui/CommCtrl.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/Menu.h"
#include "resources/shell.h"
#include "storage/NetworkAdminDatabase.h"
#include "shell/PassphraseDlg.h"
#include "testing/MemorySecretStore.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

extern char** environ;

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
    ui::SetPopupMenuHook(nullptr);
    CSecretStore::SetCurrent(nullptr);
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

  // A modal hook that closes the console it meets, answering its question.
  ui::ModalHook Closing() {
    return [this](HWND hwnd) {
      ui::SetModalHook(nullptr);
      m_boxAnswer = IDYES;
      ::SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
    };
  }
  // Types into the passphrase window (the second field where it shows)
  // and presses OK.
  static void TypePassphrase(HWND dialog, const char16_t* passphrase, const char16_t* again) {
    ui::test::TypeText(dialog, IDC_PASSPHRASE, passphrase);
    if (::IsWindowVisible(::GetDlgItem(dialog, IDC_PASSPHRASE_CONFIRM)))
      ui::test::TypeText(dialog, IDC_PASSPHRASE_CONFIRM, again);
    ui::test::Click(dialog, IDOK);
  }
  // The page of a computer's wizard that holds the computer's name.
  static HWND ComputerPage(HWND sheet) {
    HWND page = nullptr;
    EnumChildWindows(sheet, [&page](HWND child) {
      if (::GetDlgCtrlID(child) == IDC_NA_CLIENT_NAME) page = ::GetParent(child);
      return page == nullptr;
    });
    return page;
  }
  // The text of the note under the tree, when it shows.
  // The tip of the computers' tree.
  static std::u16string TreeTip(CNetworkAdminConsole& console) {
    CString text;
    console.GetTreeTip().GetText(text, &console.GetTree());
    return text.str();
  }
  static std::u16string Note(HWND hwnd) {
    const HWND item = ::GetDlgItem(hwnd, IDC_NAC_KEY_NOTE);
    char16_t buffer[1024] = {};
    if (item && ::IsWindowVisible(item)) ::GetWindowTextW(item, reinterpret_cast<LPWSTR>(buffer), 1024);
    return std::u16string(buffer);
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
    // Computers hang under groups: at the root, Add computer is greyed, and
    // the tree's tip says where computers go. The window holds the
    // template's controls alone: no line under the button.
    const std::u16string addGroupFirst =
        u"Computers are added to a group: right-click the root and choose Add group first, then right-click the group.";
    EXPECT_EQ(TreeTip(console), addGroupFirst);
    // The mouse resting on the tree shows it.
    ui::test::MoveMouse(console.GetTree().GetSafeHwnd(), POINT{40, 60});
    ui::test::FireTimer(console.GetTreeTip().GetSafeHwnd(), CToolTipCtrl::kShowTimerId);
    std::u16string shown = ui::test::ShownToolTip();
    std::replace(shown.begin(), shown.end(), u'\n', u' ');  // wrapped at the tip's width
    EXPECT_EQ(shown, addGroupFirst);
    ui::test::MoveMouse(hwnd, POINT{2, 2});
    CRect send;
    ::GetWindowRect(::GetDlgItem(hwnd, IDC_NAC_SEND), &send);
    EnumChildWindows(hwnd, [&](HWND child) {
      CRect place;
      ::GetWindowRect(child, &place);
      if (::GetParent(child) == hwnd && ::IsWindowVisible(child))
        EXPECT_LE(place.top, send.top) << "a control under the button: " << ::GetDlgCtrlID(child);
      return TRUE;
    });
    UINT addComputerState = 0, addGroupState = 0;
    ui::SetPopupMenuHook([&](HMENU menu) -> UINT {
      addComputerState = ::GetMenuState(menu, ID_NA_ADD_COMPUTER, MF_BYCOMMAND);
      addGroupState = ::GetMenuState(menu, ID_NA_ADD_GROUP, MF_BYCOMMAND);
      return 0;
    });
    console.ShowTreeMenu(root, POINT{0, 0});
    ui::SetPopupMenuHook(nullptr);
    EXPECT_TRUE(addComputerState & MF_GRAYED);
    EXPECT_FALSE(addGroupState & MF_GRAYED);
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
    EXPECT_EQ(TreeTip(console).rfind(u"Computers are added to a group", 0), 0u) << "the tip stays";
    // A computer in it, through its two pages.
    ui::SetModalHook([](HWND sheet) {
      ui::SetModalHook(nullptr);
      ExpectProgramBand(sheet);
      // The page that holds the computer's name.
      HWND page = ComputerPage(sheet);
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
// one port serves every managed computer. An IPv6 address, bare or in
// brackets, is a name without a port and is kept without its brackets.
TEST_F(NetworkAdminConsoleTest, AComputerNamedWithAPortIsRefused) {
  const struct {
    const char16_t* typed;
    const char* kept;  // null: refused
  } rows[] = {
      {u"pc1:5350", nullptr},   {u"[::1]:5350", nullptr},    {u"192.0.2.7:80", nullptr},
      {u"pc1", "pc1"},          {u"::1", "::1"},             {u"[fe80::1]", "fe80::1"},
      {u"2001:db8::7", "2001:db8::7"},
  };
  std::vector<std::u16string> refusals;
  Run([&](CNetworkAdminConsole& console, HWND) {
    CNetworkAdminClientsTreeCtrl& tree = console.GetTree();
    AnswerInput(u"Office");
    console.RunTreeCommand(ID_NA_ADD_GROUP, tree.GetRootItem());
    HTREEITEM office = tree.GetChildItem(tree.GetRootItem());
    ASSERT_NE(office, nullptr);
    for (const auto& row : rows) {
      SCOPED_TRACE(ov::test::ToUtf8(row.typed));
      m_boxes.clear();
      bool left = false;
      ui::SetModalHook([&](HWND sheet) {
        ui::SetModalHook(nullptr);
        HWND page = ComputerPage(sheet);
        ASSERT_NE(page, nullptr);
        ui::test::TypeText(page, IDC_NA_CLIENT_ACCESS_PASSWORD, u"secret");
        ui::test::TypeText(page, IDC_NA_CLIENT_NAME, row.typed);
        ui::test::Click(sheet, ID_WIZNEXT);
        left = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(sheet))->GetActiveIndex() != 0;
        if (left) ui::test::Click(sheet, ID_WIZFINISH);
        else ui::test::Click(sheet, IDCANCEL);
      });
      console.RunTreeCommand(ID_NA_ADD_COMPUTER, office);
      EXPECT_EQ(row.kept != nullptr, left);
      if (!row.kept) {
        ASSERT_EQ(m_boxes.size(), 1u);
        refusals.push_back(m_boxes[0]);
        continue;
      }
      EXPECT_TRUE(m_boxes.empty());
      bool found = false;
      for (HTREEITEM item = tree.GetChildItem(office); item; item = tree.GetNextSiblingItem(item))
        found = found || Narrow(tree.GetObject(item)->m_strName) == row.kept;
      EXPECT_TRUE(found);
    }
  });
  ASSERT_EQ(refusals.size(), 3u);
  for (const std::u16string& text : refusals)
    EXPECT_EQ(text,
              u"Give the computer's name or address without a port (a name followed by \":\" and a number): every "
              u"managed computer listens on the same port, which the window that sends a command shows in its field "
              u"\"Managed computers' port\". An IPv6 address may be given as it is or in brackets.");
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
      shown = Note(hwnd);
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
      TypePassphrase(input, text, text);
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

// The passwords of one computer, as the console reads them: plain, or
// "sealed" for one that stays sealed.
std::string Passwords(const CNAClientInfo& record) {
  const auto one = [](const KString& plain, const KString& sealed) {
    return sealed.IsEmpty() ? Narrow(plain) : std::string("sealed");
  };
  return one(record.m_strAccessPassword, record.m_strSealedAccessPassword) + "|" +
         one(record.m_strPassword, record.m_strSealedPassword) + "|" +
         one(record.m_strSchedPassword, record.m_strSealedSchedPassword);
}

// A console list of two computers with every password in a group, saved
// now.
void SaveTwoComputers() {
  CNetworkAdminDatabase database(GetNetworkConsoleDatabasePath());
  auto* group = new CNAClientInfo;
  group->m_strName = _T("Office");
  group->m_nIsGroup = 1;
  ASSERT_NE(database.AddRecord(group, _T("")), nullptr);
  for (const char16_t* name : {u"pc-1", u"pc-2"}) {
    auto* record = new CNAClientInfo;
    record->m_strName = name;
    record->m_strAccessPassword = KString(name) + _T(" access");
    record->m_strPassword = KString(name) + _T(" command");
    record->m_strSchedPassword = KString(name) + _T(" scheduler");
    ASSERT_NE(database.AddRecord(record, _T("Office")), nullptr);
  }
  ASSERT_TRUE(database.SaveClients());
}

// The two computers saved where no secret store answers and no passphrase
// was given yet: their key lies in the clear beside them. The list's file.
KString SaveTwoComputersWithoutAStore() {
  auto store = std::make_shared<ov::test::CMemorySecretStore>();
  store->Answers = false;
  CSecretStore::SetCurrent(store);
  CSealKey::SetPassphrase(KString());
  SaveTwoComputers();
  return CNetworkAdminDatabase(GetNetworkConsoleDatabasePath()).GetClientListFileName();
}

// The two computers saved afresh with their key in a secret store of the
// test's (`inStore`), else locked with "the passphrase"; the store, to
// answer or not from then on.
std::shared_ptr<ov::test::CMemorySecretStore> SaveTwoComputersKeyed(bool inStore) {
  std::filesystem::remove_all(Narrow(GetNetworkConsoleDatabasePath()));
  auto store = std::make_shared<ov::test::CMemorySecretStore>();
  store->Answers = inStore;
  CSecretStore::SetCurrent(store);
  CSealKey::SetPassphrase(inStore ? KString() : KString(u"the passphrase"));
  SaveTwoComputers();
  return store;
}

// The sealed passwords the console's list holds, and how many of them
// `key` opens.
std::pair<size_t, size_t> SealedAndOpenedBy(const KString& list, const unsigned char key[32]) {
  std::ifstream in(Narrow(list));
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::pair<size_t, size_t> counts{0, 0};
  for (size_t at = text.find("aes:"); at != std::string::npos; at = text.find("aes:", at + 1), ++counts.first) {
    KString opened;
    if (CSealKey::Open(ov::test::FromUtf8(text.substr(at, text.find_first_of("&\n", at) - at)), key, opened))
      ++counts.second;
  }
  return counts;
}

// The passwords of the console's records as a new start with `passphrase`
// reads them.
std::vector<std::string> PasswordsOpenedWith(const KString& passphrase) {
  CSealKey::SetPassphrase(passphrase);
  CNetworkAdminDatabase database(GetNetworkConsoleDatabasePath());
  database.LoadTemplates();
  std::vector<std::string> read;
  for (CNAClientInfo* record = database.GetRecords().GetFirst(); record; record = database.GetRecords().GetNext())
    read.push_back(Passwords(*record));
  return read;
}
const std::vector<std::string> kTwoComputersPasswords = {"||", "pc-1 access|pc-1 command|pc-1 scheduler",
                                                         "pc-2 access|pc-2 command|pc-2 scheduler"};

// A new passphrase is typed twice and has at least 6 characters, the
// window saying why it is asked; given, it seals the passwords again under
// a new key, so that a copy of the key that lay in the clear before opens
// none of them.
TEST_F(NetworkAdminConsoleTest, ANewPassphraseIsTypedTwiceAndSealsThePasswordsUnderANewKey) {
  const KString list = SaveTwoComputersWithoutAStore();
  const std::string keyFile = Narrow(CSealKey::GetKeyFileName(list));
  std::string clear;
  std::getline(std::ifstream(keyFile), clear);
  clear = clear.substr(0, 64);
  unsigned char old[32];
  for (size_t i = 0; i < 32; ++i) old[i] = static_cast<unsigned char>(std::stoi(clear.substr(i * 2, 2), nullptr, 16));

  m_boxes.clear();
  std::u16string why;
  bool second = false;
  {
    CNetworkAdminConsole console;
    ui::SetModalHook([&](HWND dialog) {
      ui::SetModalHook(Closing());
      why = ItemText(dialog, IDC_PASSPHRASE_WHY);
      second = ::IsWindowVisible(::GetDlgItem(dialog, IDC_PASSPHRASE_CONFIRM));
      TypePassphrase(dialog, u"short", u"short");
      TypePassphrase(dialog, u"long enough", u"long enuogh");
      TypePassphrase(dialog, u"long enough", u"long enough");
    });
    console.DoModal();
  }
  EXPECT_EQ(why, std::u16string(static_cast<const TCHAR*>(GetLangText(CPassphraseDlg::IDS_WHY_NEW))));
  EXPECT_TRUE(second);
  ASSERT_GE(m_boxes.size(), 2u);
  EXPECT_EQ(m_boxes[0], u"The passphrase must have at least 6 characters.");
  EXPECT_EQ(m_boxes[1], u"The two passphrases differ. Type the same passphrase in both fields.");

  // The copy of the old key opens none of the passwords the list holds now.
  EXPECT_EQ(std::make_pair(size_t{6}, size_t{0}), SealedAndOpenedBy(list, old));
  std::ifstream key(keyFile);
  const std::string lines((std::istreambuf_iterator<char>(key)), {});
  EXPECT_EQ(0u, lines.rfind("passphrase:", 0)) << lines;
  EXPECT_EQ(lines.find('\n'), lines.size() - 1) << "the old key is not kept";
  // The passphrase opens them, as they were.
  EXPECT_EQ(kTwoComputersPasswords, PasswordsOpenedWith(u"long enough"));
  CSecretStore::SetCurrent(nullptr);
}

// A new passphrase the system's password quality check refuses (a run of
// digits, one letter, blanks, a dictionary word: the first a guesser
// tries) is refused with the check's own reason, and asked again.
TEST_F(NetworkAdminConsoleTest, AnEasilyGuessedPassphraseIsRefusedWithTheChecksReason) {
  const KString list = SaveTwoComputersWithoutAStore();
  const char16_t* const easy[] = {u"123456", u"aaaaaa", u"      ", u"password"};
  m_boxes.clear();
  std::vector<bool> stillAsked;
  {
    CNetworkAdminConsole console;
    ui::SetModalHook([&](HWND dialog) {
      ui::SetModalHook(Closing());
      for (const char16_t* passphrase : easy) {
        TypePassphrase(dialog, passphrase, passphrase);
        stillAsked.push_back(::IsWindow(dialog) && ::IsWindowVisible(dialog));
      }
      TypePassphrase(dialog, u"blue lantern harbour", u"blue lantern harbour");
    });
    console.DoModal();
  }
  EXPECT_EQ(std::vector<bool>(std::size(easy), true), stillAsked);
  // The refusals, then the question whether to close.
  ASSERT_EQ(m_boxes.size(), std::size(easy) + 1);
  for (size_t i = 0; i < std::size(easy); ++i) {
    SCOPED_TRACE(ov::test::ToUtf8(easy[i]));
    KString reason;
    EXPECT_FALSE(CPassphraseQuality::Check(easy[i], KString(), reason));
    EXPECT_FALSE(reason.IsEmpty());
    EXPECT_EQ(0u, m_boxes[i].rfind(u"The system's password check refuses this passphrase: ", 0)) << ov::test::ToUtf8(m_boxes[i].c_str());
    EXPECT_NE(std::u16string::npos, m_boxes[i].find(static_cast<const TCHAR*>(reason)));
  }
  // The one taken locks the key.
  EXPECT_TRUE(CSealKey::IsWrapped(list));
  EXPECT_TRUE(CSealKey::Opens(list, u"blue lantern harbour"));
}

// The menu's Change the passphrase asks the passphrase in use, then a new
// one twice. A wrong passphrase in use is refused and changes nothing, nor
// does Cancel; taken, every password is sealed again under a new key that
// only the new passphrase opens: neither the old passphrase nor a copy of
// the old key opens any of them.
TEST_F(NetworkAdminConsoleTest, ThePassphraseIsChangedFromTheMenu) {
  auto store = std::make_shared<ov::test::CMemorySecretStore>();
  store->Answers = false;
  CSecretStore::SetCurrent(store);
  // Given when the console opened.
  CSealKey::SetPassphrase(u"first passphrase");
  SaveTwoComputers();
  const KString list = CNetworkAdminDatabase(GetNetworkConsoleDatabasePath()).GetClientListFileName();
  unsigned char old[32];
  ASSERT_TRUE(CSealKey::Get(list, false, old));
  const auto read = [](const KString& path) {
    std::ifstream in(Narrow(path));
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const KString keyFile = CSealKey::GetKeyFileName(list);
  const std::string keyBefore = read(keyFile), listBefore = read(list);
  const std::u16string wrong = static_cast<const TCHAR*>(GetLangText(CPassphraseDlg::IDS_WRONG_OLD));
  // The command, as the tree's menu gives it on a group; its state there.
  const auto choose = [](CNetworkAdminConsole& console) {
    UINT state = ~0u;
    ui::SetPopupMenuHook([&state](HMENU menu) -> UINT {
      state = ::GetMenuState(menu, ID_NA_CHANGE_PASSPHRASE, MF_BYCOMMAND);
      return ID_NA_CHANGE_PASSPHRASE;
    });
    CNetworkAdminClientsTreeCtrl& tree = console.GetTree();
    console.ShowTreeMenu(tree.GetChildItem(tree.GetRootItem()), POINT{0, 0});
    ui::SetPopupMenuHook(nullptr);
    return state;
  };
  // Types the passphrase in use and a new one twice, and presses OK.
  const auto type = [](HWND dialog, const char16_t* old, const char16_t* fresh) {
    ui::test::TypeText(dialog, IDC_PASSPHRASE_OLD, old);
    ui::test::TypeText(dialog, IDC_PASSPHRASE, fresh);
    ui::test::TypeText(dialog, IDC_PASSPHRASE_CONFIRM, fresh);
    ui::test::Click(dialog, IDOK);
  };
  UINT state = ~0u;
  bool oldAsked = false;
  size_t wrongShown = 0;
  std::string keyAfterRefusal, listAfterRefusal;
  std::vector<std::u16string> boxesAfterChange;
  Run([&](CNetworkAdminConsole& console, HWND) {
    // A wrong passphrase in use, then Cancel.
    ui::SetModalHook([&](HWND dialog) {
      ui::SetModalHook(nullptr);
      oldAsked = ::IsWindowVisible(::GetDlgItem(dialog, IDC_PASSPHRASE_OLD));
      m_boxes.clear();
      type(dialog, u"second passphrase", u"a new office passphrase");
      wrongShown = static_cast<size_t>(std::count(m_boxes.begin(), m_boxes.end(), wrong));
      ui::test::Click(dialog, IDCANCEL);
    });
    state = choose(console);
    keyAfterRefusal = read(keyFile);
    listAfterRefusal = read(list);
    // The right one, an easy new one (refused), then a good one.
    ui::SetModalHook([&](HWND dialog) {
      ui::SetModalHook(nullptr);
      m_boxes.clear();
      type(dialog, u"first passphrase", u"123456");
      type(dialog, u"first passphrase", u"a new office passphrase");
    });
    choose(console);
    boxesAfterChange = m_boxes;
  });
  EXPECT_FALSE(state & MF_GRAYED);
  EXPECT_TRUE(oldAsked);
  EXPECT_EQ(1u, wrongShown);
  EXPECT_EQ(keyBefore, keyAfterRefusal);
  EXPECT_EQ(listBefore, listAfterRefusal);
  ASSERT_EQ(2u, boxesAfterChange.size());
  EXPECT_EQ(0u, boxesAfterChange[0].rfind(u"The system's password check refuses this passphrase: ", 0));
  EXPECT_EQ(boxesAfterChange[1], std::u16string(static_cast<const TCHAR*>(
                                     GetLangText(CNetworkAdminConsole::IDS_PASSPHRASE_CHANGED))));

  // One key left, locked with the new passphrase only.
  const std::string key = read(keyFile);
  EXPECT_EQ(key.find('\n'), key.size() - 1) << key;
  EXPECT_FALSE(CSealKey::Opens(list, u"first passphrase"));
  EXPECT_TRUE(CSealKey::Opens(list, u"a new office passphrase"));
  EXPECT_EQ(std::make_pair(size_t{6}, size_t{0}), SealedAndOpenedBy(list, old));
  // The new passphrase opens every password, as it was; the old one none.
  EXPECT_EQ(kTwoComputersPasswords, PasswordsOpenedWith(u"a new office passphrase"));
  EXPECT_EQ((std::vector<std::string>{"||", "sealed|sealed|sealed", "sealed|sealed|sealed"}),
            PasswordsOpenedWith(u"first passphrase"));
}

// The passphrase can be changed only where one locks the key: where the
// desktop's secret store keeps it, or keeps it and does not answer, the
// command is greyed and the tree's tip says why.
TEST_F(NetworkAdminConsoleTest, ThePassphraseCanBeChangedOnlyWhereOneLocksTheKey) {
  const struct {
    const char* name;
    bool storeKeepsTheKey;
    bool storeAnswers;
    bool greyed;
    int status;  // 0: none
  } rows[] = {
      {"the secret store keeps the key", true, true, true, CNetworkAdminConsole::IDS_KEY_IN_STORE},
      {"the secret store keeps the key and does not answer", true, false, true,
       CNetworkAdminConsole::IDS_PASSPHRASE_STAYS},
      {"a passphrase locks the key", false, false, false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto store = SaveTwoComputersKeyed(row.storeKeepsTheKey);
    store->Answers = row.storeAnswers;
    CSealKey::ForgetKeys();
    UINT state = ~0u;
    std::u16string status;
    Run([&](CNetworkAdminConsole& console, HWND) {
      ui::SetPopupMenuHook([&](HMENU menu) -> UINT {
        state = ::GetMenuState(menu, ID_NA_CHANGE_PASSPHRASE, MF_BYCOMMAND);
        status = TreeTip(console);
        return 0;
      });
      CNetworkAdminClientsTreeCtrl& tree = console.GetTree();
      console.ShowTreeMenu(tree.GetChildItem(tree.GetRootItem()), POINT{0, 0});
      ui::SetPopupMenuHook(nullptr);
    });
    EXPECT_NE(~0u, state) << "the menu holds the command";
    EXPECT_EQ(row.greyed, (state & MF_GRAYED) != 0);
    // The tree's tip says where computers go, and why the passphrase stays.
    const std::u16string where = static_cast<const TCHAR*>(GetLangText(CNetworkAdminConsole::IDS_ADD_GROUP_FIRST));
    EXPECT_EQ(status, row.status ? where + u"\n\n" + static_cast<const TCHAR*>(GetLangText(row.status)) : where);
  }
}

// Opened without the key of its passwords (the passphrase not given, or the
// secret store that keeps the key not answering), the console keeps each
// password as it was read: the computer's pages show them locked and take
// no new one, edits and a new group are saved, and opened again with the
// key every password is as before.
TEST_F(NetworkAdminConsoleTest, PasswordsThatCannotBeOpenedAreKeptThroughEverySave) {
  const struct {
    const char* name;
    bool storeKeepsTheKey;
    std::u16string noteStart;
  } rows[] = {
      {"the passphrase not given", false, u"The computers' passwords stay locked without their passphrase"},
      {"the secret store does not answer", true, u"The computers' passwords are sealed with a key that the desktop's"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto store = SaveTwoComputersKeyed(row.storeKeepsTheKey);
    // A new start of the program, without the key.
    store->Answers = false;
    CSealKey::SetPassphrase(KString());
    m_boxes.clear();
    std::u16string note, accessShown;
    bool accessEnabled = true;
    size_t refusals = 0;
    CNetworkAdminConsole console;
    const ui::ModalHook drive = [&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      note = Note(hwnd);
      CNetworkAdminClientsTreeCtrl& tree = console.GetTree();
      HTREEITEM office = tree.GetChildItem(tree.GetRootItem());
      ASSERT_NE(office, nullptr);
      HTREEITEM first = tree.GetChildItem(office);
      ASSERT_NE(first, nullptr);
      // pc-1's pages: its passwords locked; its e-mail changed.
      ui::SetModalHook([&](HWND sheet) {
        ui::SetModalHook(nullptr);
        HWND page = ComputerPage(sheet);
        ASSERT_NE(page, nullptr);
        accessShown = ItemText(page, IDC_NA_CLIENT_ACCESS_PASSWORD);
        accessEnabled = ::IsWindowEnabled(::GetDlgItem(page, IDC_NA_CLIENT_ACCESS_PASSWORD));
        ui::test::TypeText(page, IDC_NA_CLIENT_EMAIL, u"it@example.org");
        ui::test::Click(sheet, ID_WIZNEXT);
        ui::test::Click(sheet, ID_WIZFINISH);
      });
      console.RunTreeCommand(ID_NA_PROPERTIES, first);
      // A new computer's password cannot be kept: refused at its page.
      ui::SetModalHook([&](HWND sheet) {
        ui::SetModalHook(nullptr);
        HWND page = ComputerPage(sheet);
        ASSERT_NE(page, nullptr);
        ui::test::TypeText(page, IDC_NA_CLIENT_NAME, u"pc-3");
        ui::test::TypeText(page, IDC_NA_CLIENT_ACCESS_PASSWORD, u"pc-3 access");
        const size_t before = m_boxes.size();
        ui::test::Click(sheet, ID_WIZNEXT);
        refusals = m_boxes.size() - before;
        ui::test::Click(sheet, IDCANCEL);
      });
      console.RunTreeCommand(ID_NA_ADD_COMPUTER, office);
      AnswerInput(u"Lab");
      console.RunTreeCommand(ID_NA_ADD_GROUP, tree.GetRootItem());
      m_boxAnswer = IDYES;
      ::SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
    };
    // The passphrase question, where one is asked, is cancelled.
    ui::SetModalHook(row.storeKeepsTheKey ? drive : ui::ModalHook([&](HWND input) {
      ui::SetModalHook(drive);
      ui::test::Click(input, IDCANCEL);
    }));
    console.DoModal();
    EXPECT_EQ(0u, note.rfind(row.noteStart, 0)) << ov::test::ToUtf8(note.c_str());
    EXPECT_EQ(u"", accessShown);
    EXPECT_FALSE(accessEnabled);
    EXPECT_EQ(1u, refusals);
    EXPECT_NE(std::find(m_boxes.begin(), m_boxes.end(),
                        std::u16string(static_cast<const TCHAR*>(GetLangText(IDS_PASSWORD_CANNOT_BE_KEPT)))),
              m_boxes.end());

    // Opened again with the key: every password as before.
    store->Answers = row.storeKeepsTheKey;
    CSealKey::SetPassphrase(row.storeKeepsTheKey ? KString() : KString(u"the passphrase"));
    CNetworkAdminDatabase database(GetNetworkConsoleDatabasePath());
    database.LoadTemplates();
    std::vector<std::string> read;
    for (CNAClientInfo* record = database.GetRecords().GetFirst(); record; record = database.GetRecords().GetNext())
      read.push_back(Narrow(record->m_strName) + ": " + (record->m_nIsGroup ? "group" : Passwords(*record)) +
                     (record->m_strEmail.IsEmpty() ? "" : " " + Narrow(record->m_strEmail)));
    EXPECT_EQ((std::vector<std::string>{"Office: group", "pc-1: pc-1 access|pc-1 command|pc-1 scheduler it@example.org",
                                        "pc-2: pc-2 access|pc-2 command|pc-2 scheduler", "Lab: group"}),
              read);
    CSecretStore::SetCurrent(nullptr);
  }
}

// One console a user: a second start of the program with the console's
// switch opens no second writer of the same list; it brings the first to
// the front (here from an icon) and ends.
TEST_F(NetworkAdminConsoleTest, ASecondConsoleBringsTheFirstToTheFront) {
  int exitCode = -1;
  bool iconBefore = false, iconAfter = true;
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    ::ShowWindow(hwnd, SW_MINIMIZE);
    iconBefore = ::IsIconic(hwnd);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(nullptr);
    char program[] = OV_OVSHELL_PROGRAM;
    char console[] = "/NETWORK_ADMIN";
    char* argv[] = {program, console, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, env.data()) == 0) {
      int status = 0;
      // The first console answers while the second waits for it; bounded,
      // so that a second console that opened ends the test, not hangs it.
      ui::PumpMessagesUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120000);
      if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ui::PumpMessagesUntil([&] { return !::IsIconic(hwnd); }, 10000);
    iconAfter = ::IsIconic(hwnd);
    m_boxAnswer = IDYES;
    ::SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_TRUE(CNetworkAdminConsole::Run());
  EXPECT_EQ(0, exitCode);
  EXPECT_TRUE(iconBefore);
  EXPECT_FALSE(iconAfter);
}

// The console's window keeps its size: the user can neither enlarge nor
// shrink it. The note under the button is read whole, however long (a deep
// folder in it): the tree gives it room, and the window grows where that is
// not enough.
TEST_F(NetworkAdminConsoleTest, TheWindowKeepsItsSizeAndItsNoteIsReadWhole) {
  SaveTwoComputersWithoutAStore();
  CRect note, client, tree, send;
  DWORD style = 0;
  int needed = 0;
  CNetworkAdminConsole console;
  ui::SetModalHook([&](HWND input) {
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      const auto place = [hwnd](int id) {
        CRect rect;
        ::GetWindowRect(::GetDlgItem(hwnd, id), &rect);
        ::ScreenToClient(hwnd, reinterpret_cast<POINT*>(&rect.left));
        ::ScreenToClient(hwnd, reinterpret_cast<POINT*>(&rect.right));
        return rect;
      };
      ::GetClientRect(hwnd, &client);
      note = place(IDC_NAC_KEY_NOTE);
      tree = place(IDC_NAC_TREE);
      send = place(IDC_NAC_SEND);
      const std::u16string text = Note(hwnd);
      needed = GetWrappedTextHeight(CWnd::FromHandle(::GetDlgItem(hwnd, IDC_NAC_KEY_NOTE)), KString(text.c_str()),
                                    note.Width());
      style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
      m_boxAnswer = IDYES;
      ::SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
    });
    ui::test::Click(input, IDCANCEL);  // no passphrase: the key stays beside the list
  });
  console.DoModal();
  CSecretStore::SetCurrent(nullptr);
  ASSERT_GT(needed, 0);
  EXPECT_GE(note.Height(), needed) << "the note is cut at its end";
  EXPECT_LE(note.bottom, client.bottom);
  EXPECT_GE(note.top, send.bottom) << "the note under the button";
  EXPECT_GE(send.top, tree.bottom);
  EXPECT_EQ(0u, style & WS_THICKFRAME) << "no sizing border";
  EXPECT_EQ(0u, style & WS_MAXIMIZEBOX) << "no maximise box";
}

}  // namespace
