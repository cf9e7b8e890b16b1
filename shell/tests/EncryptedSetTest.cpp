// An enciphered set as a user goes through it, every window driven
// headless: a key made on the settings sheet's keys page and saved to a
// file; a set defined with it through the set wizard's pages; a backup run
// by the program in a process of its own; then, with nothing of the key's
// password left anywhere, a restore through the restore wizard that
// answers the key page (a wrong password first), the archive test, and the
// decode tool, each compared byte for byte with what was backed up. Last,
// a new process with a new home (the computer was lost) imports the key
// file, defines the set again on the same storage, fetches its catalogs and
// restores.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackedFilesTree.h"
#include "engine/core/FileTypesDatabase.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/BrowseFolderTreeCtrl.h"
#include "gui/WindowRoads.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PropertySheet.h"
#include "resources/runs.h"
#include "resources/sets.h"
#include "runs/ArchiveInfoDlg.h"
#include "runs/DecodeFilesWizard.h"
#include "runs/DownloadCatalogFilesPage.h"
#include "runs/DownloadWizardPage2.h"
#include "runs/DownloadWizardPage3.h"
#include "runs/DownloadWizardRestoreOptionPage.h"
#include "runs/IntBackupDlg.h"
#include "runs/RestoreFilesTreeCtrl.h"
#include "runs/RestoreWizard.h"
#include "runs/SetRunOperations.h"
#include "sets/BSRegularWizardFactory.h"
#include "sets/BSWizardPage.h"
#include "sets/ImportKeyDumpDlg.h"
#include "sets/KeysPropDlg.h"
#include "sets/PrintKeyPage.h"
#include "sets/tests/WizardTestHome.h"
#include "shell/SettingsPropertySheet.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char16_t* kKey = u"Office Key";
constexpr const char16_t* kPassword = u"correct horse 7";
constexpr const char16_t* kDescription = u"Letters";
// What the disaster's process is told (empty: the test runs on its own and
// has nothing to do).
constexpr const char* kStorageVariable = "OV_TEST_LOST_STORAGE";
constexpr const char* kKeyFileVariable = "OV_TEST_LOST_KEY_FILE";
constexpr const char* kSourceVariable = "OV_TEST_LOST_SOURCE";

// Every file below `root`, by its path below it, with its bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto& entry : fs::recursive_directory_iterator(root, error)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), root).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// The last lines of every log file below `root`, each under its name.
std::string LogsBelow(const std::string& root) {
  std::string text;
  std::error_code error;
  for (auto& entry : fs::recursive_directory_iterator(root, error)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".log") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    text += "--- " + entry.path().string() + ":\n" + bytes.substr(bytes.size() > 3000 ? bytes.size() - 3000 : 0) + "\n";
  }
  return text;
}

std::string Names(const std::map<std::string, std::string>& tree) {
  std::string names;
  for (const auto& [name, bytes] : tree) names += name + " (" + std::to_string(bytes.size()) + ")\n";
  return names;
}

class EncryptedSetTest : public WizardTestHome {
 protected:
  void SetUp() override {
    WizardTestHome::SetUp();
    CReserveCryptProvider provider;
    if (!provider.IsAvailable()) GTEST_SKIP() << "OpenSSL is not available";
    // A checked folder takes all its files.
    GetWindowRoads().EditFileTypes = [](CBackupListItemInfo* entry, CWnd*) {
      entry->m_IncludeTypes.Add(CFileTypesDatabase::AllFilesType);
      return 1;
    };
    // File choices are answered by whatever the step expects.
    ui::SetFileDialogHook([this](const ui::FileDialogRequest& request, int*) {
      m_fileDialogs.push_back(request);
      return m_fileAnswer.empty() ? std::vector<std::u16string>() : std::vector<std::u16string>{m_fileAnswer};
    });
  }
  void TearDown() override {
    GetWindowRoads() = CWindowRoads();
    ui::SetFileDialogHook(nullptr);
    ui::SetPopupMenuHook(nullptr);
    ui::SetModalHook(nullptr);
    m_tree.reset();
    if (m_parent.GetSafeHwnd()) m_parent.DestroyWindow();
    WizardTestHome::TearDown();
  }

  // A tree as people have them: blanks and umlauts in names, a hidden and
  // an empty file, text and bytes of every value, files large and small.
  void WriteSources() {
    std::mt19937 random(5);
    std::string bytes(300000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::string text;
    while (text.size() < 2000000)
      text += "Dear J\xC3\xBCrgen, the ledger of " + std::to_string(random() % 10000) + " is done.\n";
    m_files.Write("src/Briefe an J\xC3\xBCrgen/Brief 1.txt", "Lieber J\xC3\xBCrgen, ...");
    m_files.Write(
        "src/Briefe an J\xC3\xBCrgen/Gr\xC3\xBC\xC3\x9F"
        "e.txt",
        text.substr(0, 5000));
    m_files.Write("src/.hidden settings", "hidden=1\n");
    m_files.Write("src/empty file", "");
    m_files.Write("src/data/noise.bin", bytes);
    m_files.Write("src/data/ledger.txt", text);
    for (int i = 0; i < 40; ++i)
      m_files.Write("src/many/file " + std::to_string(i) + ".txt", text.substr(i * 977, 100 + i * 300));
  }

  // Runs `onWindow` for every modal window that opens while `body` runs.
  void WithWindows(const std::function<void(CWnd*, HWND)>& onWindow, const std::function<void()>& body) {
    std::function<void(HWND)> hook;
    hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      onWindow(CWnd::FromHandlePermanent(hwnd), hwnd);
      // A step that failed leaves no window waiting for a person.
      if (testing::Test::HasFatalFailure() && ::IsWindow(hwnd) && ::IsWindowVisible(hwnd))
        ui::test::Click(hwnd, IDCANCEL);
    };
    ui::SetModalHook(hook);
    body();
    ui::SetModalHook(nullptr);
  }

  // The run window of a restore or test: let its worker run to its end
  // (the key pages it asks open meanwhile), then its end as the timer sees
  // it.
  static void LetRun(CIntBackupDlg* run, HWND hwnd) {
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !run->IsWorkerRunning(); }, 300000));
    ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
  }

  // The key page the engine's question opens: `password` typed and
  // Finish, or Cancel when it is empty. The page's reason line is noted.
  void AnswerKeyPage(CWnd* window, HWND hwnd, const std::u16string& password) {
    auto* sheet = dynamic_cast<CPropertySheet*>(window);
    ASSERT_NE(nullptr, sheet);
    auto* page = dynamic_cast<CDownloadWizardPage2*>(sheet->GetActivePage());
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(CDownloadWizardPage2::MODE_ASK_KEY, page->GetMode());
    CString reason;
    page->GetDlgItemText(IDC_RKEY_TEXT, reason);
    m_keyPages.push_back(ov::test::ToUtf8(KString(reason.GetString())));
    if (password.empty()) {
      ui::test::Click(hwnd, IDCANCEL);
      return;
    }
    ui::test::TypeText(page->GetSafeHwnd(), IDC_RKEY_PASSWORD, password.c_str());
    ui::test::Click(hwnd, ID_WIZFINISH);
  }

  // The set wizard's pages for a new set over "src" into `storage`, with
  // the key chosen on the storage-kind page.
  void DefineSet(const KString& sources, const KString& storage) {
    CBSRegularWizardFactory factory(nullptr, 1, _T(""));
    std::vector<UINT> pages;
    ui::SetModalHook([&](HWND hwnd) {
      CPropertySheet& sheet = factory.GetSheet();
      // Whatever fails below, the wizard closes.
      struct CCloser {
        HWND Window;
        CPropertySheet& Sheet;
        ~CCloser() {
          if (::IsWindow(Window) && ::IsWindowVisible(Window)) Sheet.PressButton(PSBTN_CANCEL);
        }
      } closer{hwnd, sheet};
      for (int step = 0; step < 12; ++step) {
        auto* page = dynamic_cast<CBSWizardPage*>(sheet.GetActivePage());
        ASSERT_NE(nullptr, page);
        const HWND h = page->m_hWnd;
        pages.push_back(page->GetTemplateId());
        switch (page->GetTemplateId()) {
          case IDD_BSW_NAME: ASSERT_TRUE(ui::test::TypeText(h, IDC_BSW_DESCRIPTION, kDescription)); break;
          case IDD_BSW_SOURCES: {
            auto* tree = dynamic_cast<CBackupFileTreeCtrl*>(page->GetDlgItem(IDC_BSW_SOURCE_TREE));
            ASSERT_NE(nullptr, tree);
            HTREEITEM item = tree->FindPathItem(sources, CBackupFileTreeCtrl::KIND_FOLDER);
            ASSERT_NE(nullptr, item);
            tree->SelectItem(item);
            tree->OnCheckClicked(item, 0, 1);
            break;
          }
          case IDD_BSW_STORAGE_KIND_KEY: {
            ASSERT_TRUE(ui::test::Click(h, IDC_BSW_KIND_FOLDER));
            auto* keys = static_cast<CComboBox*>(page->GetDlgItem(IDC_BSW_KEY));
            const int key = keys->FindStringExact(-1, CString(kKey));
            ASSERT_GT(key, 0);
            keys->SetCurSel(key);
            break;
          }
          case IDD_BSW_FOLDER: {
            auto* tree = dynamic_cast<CBrowseFolderTreeCtrl*>(page->GetDlgItem(IDC_BSW_FOLDER_TREE));
            ASSERT_NE(nullptr, tree);
            ASSERT_NE(nullptr, tree->SelectPath(CString(static_cast<const TCHAR*>(storage))));
            break;
          }
          case IDD_BSW_SCHEDULE: break;
          case IDD_BSW_COMMANDS: EXPECT_TRUE(sheet.PressButton(PSBTN_FINISH)); return;
          default:
            ADD_FAILURE() << "page " << page->GetTemplateId();
            sheet.PressButton(PSBTN_CANCEL);
            return;
        }
        ASSERT_TRUE(sheet.PressButton(PSBTN_NEXT));
      }
    });
    ASSERT_EQ(CBSWizardFactory::RUN_APPLIED, factory.Run(0, 1))
        << (m_messages.empty() ? std::string() : ov::test::ToUtf8(KString(m_messages.back().c_str())));
    EXPECT_EQ(GetStorageKindPageTemplate(), static_cast<UINT>(IDD_BSW_STORAGE_KIND_KEY));
    EXPECT_NE(std::find(pages.begin(), pages.end(), static_cast<UINT>(IDD_BSW_STORAGE_KIND_KEY)), pages.end());
  }

  // The set as a new process finds it in the sets database.
  std::unique_ptr<CDirInfo> LoadSet() {
    CDirInfo* set = FindSaved(kDescription);
    EXPECT_NE(nullptr, set);
    return std::unique_ptr<CDirInfo>(set);
  }

  // The tree of backed-up files the saved-files pane shows for the set.
  void ShowFiles(CDirInfo& set) {
    m_list = std::make_unique<CBackedFilesList>();
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(*m_list, 0));
    m_engineTree = std::make_unique<CBackedFilesTree>(*m_list, nullptr);
    if (!m_parent.GetSafeHwnd())
      m_parent.CreateEx(0, AfxRegisterWndClass(0), _T("files"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 400), nullptr, 0);
    m_tree = std::make_unique<CRestoreFilesTreeCtrl>();
    ASSERT_TRUE(m_tree->Create(WS_VISIBLE | TVS_HASBUTTONS, CRect(0, 0, 400, 400), &m_parent, 1));
    m_tree->SetTree(m_engineTree.get());
  }

  // The restore wizard on the whole tree into `target`, the key pages
  // answered in turn by `passwords`. Whether it finished.
  BOOL Restore(CRestoreFromOnlineInfo& request, const std::string& target, std::vector<std::u16string> passwords) {
    fs::create_directories(target);
    BOOL finished = FALSE;
    WithWindows(
        [&](CWnd* window, HWND hwnd) {
          if (auto* run = dynamic_cast<CIntBackupDlg*>(window)) return LetRun(run, hwnd);
          auto* sheet = dynamic_cast<CPropertySheet*>(window);
          if (sheet && dynamic_cast<CDownloadWizardPage2*>(sheet->GetActivePage())) {
            const std::u16string password = passwords.empty() ? std::u16string() : passwords.front();
            if (!passwords.empty()) passwords.erase(passwords.begin());
            return AnswerKeyPage(window, hwnd, password);
          }
          if (sheet) {
            // The restore wizard: what to restore, then where to.
            ui::test::Click(hwnd, ID_WIZNEXT);
            auto* where = dynamic_cast<CDownloadWizardPage3*>(sheet->GetActivePage());
            ASSERT_NE(nullptr, where) << "the key page of a local archive is left to the engine's question";
            EXPECT_NE(nullptr, where->GetFolderTree().SelectPath(CString(ov::test::FromUtf8(target + "/"))));
            ui::test::Click(hwnd, ID_WIZFINISH);
            return;
          }
          // The run's report and any other box: closed as read.
          ui::test::Click(hwnd, IDCANCEL);
        },
        [&] { finished = RunRestoreWizard(request, *m_tree); });
    return finished;
  }

  std::vector<ui::FileDialogRequest> m_fileDialogs;
  std::u16string m_fileAnswer;
  std::vector<std::string> m_keyPages;
  std::unique_ptr<CBackedFilesList> m_list;
  std::unique_ptr<CBackedFilesTree> m_engineTree;
  CWnd m_parent;
  std::unique_ptr<CRestoreFilesTreeCtrl> m_tree;
};

TEST_F(EncryptedSetTest, KeyMadeSetDefinedBackedUpAndEveryRoadReadsItBack) {
  WriteSources();
  const std::string source = m_files.Native("src");
  m_files.MakeFolder("stick");
  const std::string keyFile = m_files.Native("stick/office key.txt");

  // 1. The key, made on the settings sheet's keys page, kept in a file.
  m_fileAnswer = static_cast<const WCHAR*>(ov::test::FromUtf8(keyFile));
  int sheets = 0;
  WithWindows(
      [&](CWnd* window, HWND hwnd) {
        if (auto* settings = dynamic_cast<CSettingsPropertySheet*>(window)) {
          ++sheets;
          auto* keys = dynamic_cast<CKeysPropDlg*>(settings->GetCurrentPage());
          ASSERT_NE(nullptr, keys);
          ui::test::Click(*keys, IDC_KEYS_NEW);
          EXPECT_EQ(1, keys->GetList().GetItemCount());
          ui::test::Click(hwnd, IDOK);
          return;
        }
        auto* wizard = dynamic_cast<CPropertySheet*>(window);
        ASSERT_NE(nullptr, wizard);
        CWnd* first = wizard->GetActivePage();
        ui::test::TypeText(*first, IDC_KEY_NAME, kKey);
        ui::test::TypeText(*first, IDC_KEY_PASSWORD, kPassword);
        ui::test::TypeText(*first, IDC_KEY_CONFIRM, kPassword);
        ui::test::TypeText(*first, IDC_KEY_HINT, u"the horse");
        wizard->PressButton(PSBTN_NEXT);
        ASSERT_EQ(1, wizard->GetActiveIndex());
        ui::test::Click(*wizard->GetActivePage(), IDC_PRINT_KEY_SAVE);
        EXPECT_TRUE(static_cast<CPrintKeyPage*>(wizard->GetActivePage())->IsDone());
        wizard->PressButton(PSBTN_FINISH);
      },
      [&] { ShowProgramSettings(2); });
  EXPECT_EQ(1, sheets);
  ASSERT_TRUE(fs::exists(keyFile));
  EXPECT_NE(std::string::npos, m_files.Read("stick/office key.txt").find("Office Key"));

  // 2. The set, through the set wizard's pages.
  DefineSet(Folder("src"), Folder("storage"));
  if (HasFatalFailure()) return;

  // 3. Its backup, run by the program in a process of its own, as cron
  // starts it.
  {
    // A sanitizer build's leak check would count what the font library
    // keeps for the process's life (the GUI tests' own main says so too).
    const std::string suppressions = m_files.Write("leaks.supp", "leak:libfontconfig\n");
    std::vector<std::string> kept;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("OVINDO_HOME=", 0) != 0 && std::string(*e).rfind("LSAN_OPTIONS=", 0) != 0)
        kept.emplace_back(*e);
    kept.push_back("OVINDO_HOME=" + Home());
    kept.push_back("LSAN_OPTIONS=suppressions=" + suppressions);
    std::vector<char*> env;
    for (std::string& entry : kept) env.push_back(entry.data());
    env.push_back(nullptr);
    char program[] = OV_OVSHELL_PROGRAM;
    std::string argument = "/GSF:" + ov::test::ToUtf8(KString(kDescription));
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(0, posix_spawn(&pid, program, nullptr, nullptr, argv, env.data()));
    // A run that waited for an answer no one gives here would keep the
    // test waiting until ctest ends it, saying nothing: after five minutes
    // it is ended, and the logs below the home say how far it came.
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; (ended = waitpid(pid, &status, WNOHANG)) == 0 && waited < 3000; ++waited) poll(nullptr, 0, 100);
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the run did not end within five minutes\n" << LogsBelow(Home());
    }
    ASSERT_EQ(pid, ended);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run ended with " << status << "\n"
                                                               << LogsBelow(Home());
  }
  std::unique_ptr<CDirInfo> set = LoadSet();
  ASSERT_NE(nullptr, set);
  std::string archive;
  for (auto& entry : fs::recursive_directory_iterator(m_files.Native("storage")))
    if (entry.path().extension() == ".zip") archive = entry.path().string();
  ASSERT_FALSE(archive.empty()) << "no archive on the storage";
  EXPECT_TRUE(fs::exists(archive + ".key")) << "the archive's password is wrapped beside it";

  // 4. The restore wizard: a wrong password gets another try, the right one
  // brings every file back.
  ShowFiles(*set);
  m_keyPages.clear();
  const std::string restored = m_files.Native("restored");
  // One request for both restores, as the saved-files pane keeps it.
  CRestoreFromOnlineInfo pane(set.get());
  EXPECT_TRUE(Restore(pane, restored, {u"not the password", kPassword}));
  ASSERT_EQ(2u, m_keyPages.size());
  EXPECT_NE(std::string::npos, m_keyPages[0].find("Office Key")) << m_keyPages[0];
  EXPECT_NE(std::string::npos, m_keyPages[1].find("wrong")) << m_keyPages[1];
  const auto original = Tree(source);
  EXPECT_EQ(original, Tree(restored + source)) << Names(Tree(restored + source));
  EXPECT_TRUE(fs::is_empty(restored + source + "/empty file") || fs::file_size(restored + source + "/empty file") == 0);
  // The next restore asks again (the password served the one before), and
  // Cancel on the key page writes nothing.
  EXPECT_TRUE(pane.Info.Security.Password.IsEmpty());
  m_keyPages.clear();
  const std::string cancelled = m_files.Native("cancelled");
  Restore(pane, cancelled, {u""});
  EXPECT_EQ(1u, m_keyPages.size());
  EXPECT_TRUE(fs::is_empty(cancelled)) << Names(Tree(cancelled));

  // 5. The archive test asks the same and reads every entry.
  for (const bool right : {false, true}) {
    SCOPED_TRACE(right ? "tested with the password" : "cancelled");
    m_keyPages.clear();
    std::vector<std::u16string> answers = {right ? std::u16string(kPassword) : std::u16string()};
    bool informed = false;
    const size_t boxes = m_messages.size();
    WithWindows(
        [&](CWnd* window, HWND hwnd) {
          if (auto* run = dynamic_cast<CIntBackupDlg*>(window)) return LetRun(run, hwnd);
          if (dynamic_cast<CArchiveInfoDlg*>(window)) {
            informed = true;
            ui::test::Click(hwnd, IDCANCEL);
            return;
          }
          if (dynamic_cast<CPropertySheet*>(window)) {
            const std::u16string password = answers.empty() ? std::u16string() : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return AnswerKeyPage(window, hwnd, password);
          }
          ui::test::Click(hwnd, IDCANCEL);
        },
        [&] { TestSetArchive(set.get(), TRUE); });
    EXPECT_EQ(1u, m_keyPages.size());
    EXPECT_EQ(right, informed) << "the archive's information follows a test that passed";
    std::string said;
    for (size_t i = boxes; i < m_messages.size(); ++i) said += ov::test::ToUtf8(KString(m_messages[i].c_str())) + "\n";
    EXPECT_EQ(std::string::npos, said.find("No password")) << said;
    if (!right) EXPECT_NE(boxes, m_messages.size()) << "a cancelled test says so";
  }

  // 6. The decode tool gives the archive's files in a new folder beside it.
  {
    KStringArray files;
    files.Add(ov::test::FromUtf8(archive));
    CDecodeFilesWizard tool(files, nullptr);
    WithWindows(
        [&](CWnd*, HWND hwnd) {
          ui::test::TypeText(hwnd, IDC_DECODE_PASSWORD, kPassword);
          ui::test::Click(hwnd, IDOK);
          ui::test::Click(hwnd, IDCANCEL);
        },
        [&] { tool.DoModal(); });
    const std::string folder = archive.substr(0, archive.size() - 4);
    EXPECT_EQ(original, Tree(folder + source)) << Names(Tree(folder));
  }

  // 7. The computer is lost: a new process with a new home has the storage
  // and the key file, nothing else.
  // It runs the one test below, whole: not as a shard of this program.
  std::vector<std::string> kept;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("OVINDO_HOME=", 0) != 0 && entry.rfind("OV_TEST_LOST_", 0) != 0 && entry.rfind("GTEST_", 0) != 0)
      kept.push_back(entry);
  }
  kept.push_back(std::string(kStorageVariable) + "=" + m_files.Native("storage"));
  kept.push_back(std::string(kKeyFileVariable) + "=" + keyFile);
  kept.push_back(std::string(kSourceVariable) + "=" + source);
  std::vector<char*> env;
  for (std::string& entry : kept) env.push_back(entry.data());
  env.push_back(nullptr);
  const std::string output = m_files.Native("lost.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=EncryptedSetTest.ALostComputerRestoresWithTheKeyFileAndItsPassword";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(0, posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data()));
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  const std::string said = m_files.Read("lost.txt");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_NE(std::string::npos, said.find("[  PASSED  ] 1 test")) << said;
}

// The lost computer's part, in a process of its own that the test above
// starts; on its own it has nothing to do.
TEST_F(EncryptedSetTest, ALostComputerRestoresWithTheKeyFileAndItsPassword) {
  const char* storage = std::getenv(kStorageVariable);
  const char* keyFile = std::getenv(kKeyFileVariable);
  const char* source = std::getenv(kSourceVariable);
  if (!storage || !keyFile || !source) GTEST_SKIP() << "started by the test above";
  KStringArray keys;
  CReserveCrypt::GetKeys(keys);
  ASSERT_EQ(0, keys.GetSize()) << "a new home has no key";

  // The key file's text, pasted into the import window of the keys page
  // (Key actions, Import a key).
  std::string keyText;
  {
    std::ifstream in(keyFile, std::ios::binary);
    keyText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(keyText.empty()) << keyFile;
  ui::SetPopupMenuHook([](HMENU) -> UINT { return ID_KEY_IMPORT_DUMP; });
  WithWindows(
      [&](CWnd* window, HWND hwnd) {
        if (auto* settings = dynamic_cast<CSettingsPropertySheet*>(window)) {
          auto* page = dynamic_cast<CKeysPropDlg*>(settings->GetCurrentPage());
          ASSERT_NE(nullptr, page);
          ui::test::Click(*page, IDC_KEYS_ACTIONS);
          EXPECT_EQ(1, page->GetList().GetItemCount());
          ui::test::Click(hwnd, IDOK);
          return;
        }
        ASSERT_NE(nullptr, dynamic_cast<CImportKeyDumpDlg*>(window));
        ui::test::TypeText(hwnd, IDC_KEY_DUMP_TEXT, static_cast<const WCHAR*>(ov::test::FromUtf8(keyText)));
        ui::test::Click(hwnd, IDOK);
      },
      [&] { ShowProgramSettings(2); });
  ui::SetPopupMenuHook(nullptr);
  CReserveCrypt::GetKeys(keys);
  ASSERT_EQ(1, keys.GetSize());
  EXPECT_EQ(KString(kKey), keys[0]);

  // The set again, on the same storage: its files are not here.
  m_files.MakeFolder("src");
  std::string storageFolder = storage;
  if (storageFolder.back() != '/') storageFolder += '/';
  DefineSet(Folder("src"), ov::test::FromUtf8(storageFolder));
  if (HasFatalFailure()) return;
  std::unique_ptr<CDirInfo> set = LoadSet();
  ASSERT_NE(nullptr, set);
  EXPECT_FALSE(set->IsCatalogFilesExist());

  // Its catalogs, fetched from the storage.
  WithWindows(
      [&](CWnd*, HWND hwnd) {
        ui::test::Click(hwnd, ID_WIZNEXT);
        if (::IsWindowVisible(hwnd)) ui::test::Click(hwnd, IDCANCEL);
      },
      [&] { RunCatalogDownloadWizard(set.get()); });
  ASSERT_TRUE(set->IsCatalogFilesExist());

  // And the restore with the key's password.
  ShowFiles(*set);
  const std::string restored = m_files.Native("restored");
  CRestoreFromOnlineInfo request(set.get());
  EXPECT_TRUE(Restore(request, restored, {kPassword}));
  EXPECT_EQ(1u, m_keyPages.size());
  const auto original = Tree(source);
  ASSERT_FALSE(original.empty());
  EXPECT_EQ(original, Tree(restored + source)) << Names(Tree(restored + source));
}

}  // namespace
