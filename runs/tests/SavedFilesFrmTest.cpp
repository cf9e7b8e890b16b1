// The saved-files pane over real backups of a set: loading under the set's
// lock, the load's progress, viewing a file (byte for byte, never as a
// program), a restore asked for during a load, deleting checked files from
// the archives, the context menu and the reload question.
#include <gtest/gtest.h>

#include <utime.h>
#include <sys/stat.h>

#include "engine/catalog/BackedFilesList.h"
#include "engine/core/BackupExecutor.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/restore/RestoreInfo.h"
#include "gui/LangFile.h"
#include "gui/ListBoxDlg.h"
#include "gui/tests/TextViewReader.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WinApp.h"
#include "resources/shell.h"
#include "runs/DownloadWizardPage2.h"
#include "runs/ExtractedFileOpener.h"
#include "runs/GetFilesToBackupProcessStatusDlg.h"
#include "runs/SavedFilesFrm.h"
#include "runs/tests/RunWindowTestSupport.h"
#include "util/KDateUtil.h"

namespace {

// Each question and message shows its number, so the tests see which came.
const char* kTexts =
    "BLOCK MessageStrings\r\n"
    "512=T512\r\n521=T521\r\n760=View\r\n761=View as text\r\n800=T800\r\n1345=T1345\r\n2105=T2105\r\n"
    "3512=%d%%\r\n43140=T43140\r\n43141=T43141\r\n43239=T43239\r\n43910=T43910 %s\r\n43500=T43500 %s\r\n43911=%s, changed %s\r\n";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class SavedFilesFrmTest : public runtest::CRunWindowTest {
 protected:
  void SetUp() override {
    runtest::CRunWindowTest::SetUp();
    m_textFolder.Write("texts.lng", kTexts);
    ASSERT_TRUE(m_texts.Load(m_textFolder.Path("texts.lng")));
    g_pLangManager = &m_texts;
    scratch.Write("src/run.sh", "#!/bin/sh\necho run\n");
    ::chmod(scratch.Native("src/run.sh").c_str(), 0755);
    scratch.Write("src/tool", "a program of sorts");
    ::chmod(scratch.Native("src/tool").c_str(), 0750);
    scratch.Write("src/sub/a.txt", "the other a");
    scratch.Write("src/notes.md", "#!not a script, the first line of notes");
    m_main.CreateEx(0, AfxRegisterWndClass(0), _T("main"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480), nullptr, 0);
    m_app.m_pMainWnd = &m_main;
    CExtractedFileOpener::SetOpener([this](const KString& path) {
      m_opened.push_back(ov::test::ToUtf8(path));
      return TRUE;
    });
  }
  void TearDown() override {
    CExtractedFileOpener::SetOpener(nullptr);
    ui::SetPopupMenuHook(nullptr);
    m_pane.reset();
    m_app.m_pMainWnd = nullptr;
    m_main.DestroyWindow();
    runtest::CRunWindowTest::TearDown();
  }

  // Two backups: a.txt changes between them.
  void MakeBackups() {
    const int64_t now = static_cast<int64_t>(time(nullptr));
    ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_FULL, now - 7200));
    scratch.Write("src/a.txt", "alpha, second version");
    ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_REGULAR, now - 3600));
  }
  int Backup(int type, int64_t when) {
    if (!set.LockProcess(nullptr)) return -1;
    CBackupExecutor executor(set, 1);
    const int result = executor.Run(type, when);
    set.UnLockProcess();
    return result;
  }

  void MakePane() {
    m_pane = std::make_unique<CSavedFilesFrm>();
    // The pane fills the window, as it fills its tab in the program.
    CRect client;
    m_main.GetClientRect(&client);
    ASSERT_TRUE(m_pane->Create(nullptr, WS_CHILD | WS_VISIBLE, client, &m_main, 1));
  }

  // Attaches the set and lets the deferred load run, its progress window
  // driven to its end.
  void Load() {
    if (!m_pane) MakePane();
    m_pane->SetBackupSet(&set);
    RunDeferredLoad();
  }
  void RunDeferredLoad() { EXPECT_TRUE(FireDeferredUpdate()); }
  // The end of a run, as the main window tells the set's panes of it; the
  // pane's updates follow at once while it asks for them (the reload after
  // a run asks for the update that loads).
  void EndRun() {
    m_pane->RefreshAfterRun();
    for (int update = 0; update < 3 && FireDeferredUpdate(); ++update) {
    }
  }
  // False when no update was asked for.
  bool FireDeferredUpdate() {
    std::function<void(HWND)> hook;
    hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      if (!DriveProgress(hwnd)) ui::test::Click(hwnd, IDCANCEL);
    };
    ui::SetModalHook(hook);
    const bool fired = ui::test::FireTimer(m_pane->GetSafeHwnd(), CBasePanelView::kDeferredTimer);
    ui::SetModalHook(nullptr);
    return fired;
  }

  // Lets the load's progress window run to its end; false for any other
  // window.
  bool DriveProgress(HWND hwnd) {
    auto* progress = dynamic_cast<CGetFilesToBackupProcessStatusDlg*>(CWnd::FromHandlePermanent(hwnd));
    if (!progress) return false;
    ++m_progressWindows;
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !progress->IsWorkerRunning(); }, 60000));
    ui::test::FireTimer(hwnd, CGetFilesToBackupProcessStatusDlg::POLL_TIMER);
    return true;
  }

  // The item of a backed-up file by its full path, its levels filled in.
  HTREEITEM FindPath(const std::string& path, HTREEITEM parent = nullptr) {
    CRestoreFilesTreeCtrl& tree = m_pane->GetTree();
    for (HTREEITEM c = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); c; c = tree.GetNextSiblingItem(c)) {
      if (ov::test::ToUtf8(tree.GetItemFileName(c)) == path) return c;
      tree.EnsureChildren(c);
      if (HTREEITEM found = FindPath(path, c)) return found;
    }
    return nullptr;
  }
  std::string Src(const std::string& name) { return scratch.Native("src/" + name); }

  CWinApp m_app;
  CWnd m_main;
  std::unique_ptr<CSavedFilesFrm> m_pane;
  std::vector<std::string> m_opened;
  int m_progressWindows = 0;

 private:
  ov::test::TempFolder m_textFolder;
  CLangManager m_texts;
};

TEST_F(SavedFilesFrmTest, LoadsTheSetsFilesWithTheirVersionsAndKeepsThemWhileAnotherProcessRunsTheSet) {
  MakeBackups();
  Load();
  EXPECT_EQ(1, m_progressWindows);
  EXPECT_FALSE(m_pane->IsLoading());
  HTREEITEM a = FindPath(Src("a.txt"));
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(2, m_pane->GetTree().GetItemFileInfo(a)->GetVersionCount());
  EXPECT_NE(nullptr, FindPath(Src("sub/a.txt")));
  // The listing and the tree reported their progress to the end.
  EXPECT_GE(m_pane->GetShownPercentage(), 66);

  // While another object of the set runs it, the pane says so and keeps
  // what it shows; the lock is the set's, not this program's object's.
  std::unique_ptr<CDirInfo> running = LoadSet();
  ASSERT_TRUE(running);
  ASSERT_EQ(1, running->LockProcess(nullptr));
  m_pane->SetBackupSet(&set);
  RunDeferredLoad();
  running->UnLockProcess();
  EXPECT_EQ(1, m_progressWindows);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(u"T1345", Boxes().back());
  EXPECT_NE(nullptr, FindPath(Src("a.txt")));
}

TEST_F(SavedFilesFrmTest, ProgressIsAThirdListingAndTwoThirdsTree) {
  MakePane();
  const struct {
    const char* name;
    std::vector<std::pair<int, intptr_t>> messages;
    int shown;
  } rows[] = {
      {"listing at 60, half the tree", {{PM_ACTION, 60}, {PM_TREE_TOTAL, 100}}, 52},
      {"no total yet", {{PM_ACTION, 30}}, 10},
      {"a percentage above 100 is no percentage", {{PM_ACTION, 101}}, 0},
      {"a lower percentage never lowers it", {{PM_ACTION, 90}, {PM_ACTION, 30}}, 30},
      {"everything", {{PM_ACTION, 100}, {PM_TREE_TOTAL, 100}}, 99},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_pane->ResetProgress(nullptr);
    for (const auto& [type, value] : row.messages) EXPECT_EQ(1, m_pane->ProcessMessage(type, ProcessMessageValue(value)));
    // The tree rows: half of them for the first row, all for the last.
    const int items = row.shown == 52 ? 50 : row.shown == 99 ? 100 : 0;
    for (int i = 0; i < items; ++i) m_pane->ProcessMessage(PM_TREE_ITEM, nullptr);
    EXPECT_EQ(row.shown, m_pane->GetShownPercentage());
  }
  // Messages of other kinds leave it alone.
  EXPECT_EQ(1, m_pane->ProcessMessage(PM_CONTINUE, nullptr));
  EXPECT_EQ(99, m_pane->GetShownPercentage());
}

TEST_F(SavedFilesFrmTest, ViewingExtractsTheNewestVersionPrivatelyAndNeverAsAProgram) {
  MakeBackups();
  Load();
  const struct {
    const char* name;
    BOOL asText;
    int answer;           // to the question whether to open a program
    bool asked;
    bool openedAsText;    // a ".txt" copy was handed to the desktop
  } rows[] = {
      {"a.txt", FALSE, 0, false, false},
      {"a.txt", TRUE, 0, false, true},
      {"run.sh", FALSE, IDNO, true, true},
      // A script goes to the text editor even after Yes: the desktop would
      // hand it to its interpreter.
      {"run.sh", FALSE, IDYES, true, true},
      {"tool", FALSE, IDNO, true, true},
      {"tool", FALSE, IDYES, true, false},
      {"notes.md", FALSE, IDNO, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.asText ? " as text" : "") + " answer " + std::to_string(row.answer));
    HTREEITEM item = FindPath(Src(row.name));
    ASSERT_NE(nullptr, item);
    m_pane->SetClickedItem(item);
    m_opened.clear();
    const size_t before = Boxes().size();
    answer = [&](const std::u16string&, UINT) { return row.answer; };
    EXPECT_TRUE(m_pane->ViewFile(row.asText));
    const std::vector<std::u16string> boxes = Boxes();
    EXPECT_EQ(row.asked ? 1u : 0u, boxes.size() - before);
    if (row.asked && boxes.size() > before) EXPECT_EQ(u"T2105", boxes.back());
    ASSERT_EQ(1u, m_opened.size());
    const std::string& opened = m_opened[0];
    const std::string extracted = ov::test::ToUtf8(m_pane->GetTempFolder()) + Src(row.name);
    EXPECT_EQ(row.openedAsText ? extracted + ".txt" : extracted, opened);
    EXPECT_EQ(ReadAll(Src(row.name)), ReadAll(opened));
    // Nobody but the user reads it, and nothing runs it.
    EXPECT_EQ(0600u, ModeOf(opened));
    EXPECT_EQ(0600u, ModeOf(extracted));
  }
  const std::string folder = ov::test::ToUtf8(m_pane->GetTempFolder());
  EXPECT_EQ(0700u, ModeOf(folder));
  m_pane->DestroyWindow();
  m_pane.reset();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(SavedFilesFrmTest, AFileNoProgramOpensShowsInTheProgramsOwnWindow) {
  MakeBackups();
  Load();
  // The desktop has no program for anything.
  CExtractedFileOpener::SetOpener([](const KString&) { return FALSE; });
  const struct {
    BOOL asText;
    int answer;  // to "no program opens it: show it as text?"
    bool asked, shown;
  } rows[] = {{TRUE, 0, false, true}, {FALSE, IDYES, true, true}, {FALSE, IDNO, true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.asText ? "as text" : "view") + " answer " + std::to_string(row.answer));
    HTREEITEM item = FindPath(Src("a.txt"));
    ASSERT_NE(nullptr, item);
    m_pane->SetClickedItem(item);
    const size_t before = Boxes().size();
    answer = [&](const std::u16string&, UINT) { return row.answer; };
    ov::test::ShownText shown;
    ui::SetModalHook([&](HWND window) {
      shown = ov::test::ReadTextView(window);
      ui::test::Click(window, IDCANCEL);
    });
    EXPECT_EQ(row.shown ? 1 : 0, m_pane->ViewFile(row.asText));
    ui::SetModalHook(nullptr);
    const std::vector<std::u16string> boxes = Boxes();
    ASSERT_EQ(row.asked ? 1u : 0u, boxes.size() - before);
    if (row.asked) EXPECT_EQ(u"T43910 a.txt", boxes.back());
    EXPECT_EQ(row.shown ? u"alpha, second version" : u"", shown.text);
    EXPECT_EQ(row.shown ? u"a.txt" : u"", shown.title);
  }
}

// The names stand in the order of the saved files, as text: digits are
// characters like any other.
TEST_F(SavedFilesFrmTest, NamesStandAsTextAndFilesTellTheirSizeAndTimeInTheirTip) {
  for (const char* name : {"30", "3", "15", "0", "12", "file10.txt", "file2.txt"})
    scratch.Write(std::string("src/n/") + name, std::string(static_cast<size_t>(std::atoi(name) + 1), 'x'));
  const int64_t now = static_cast<int64_t>(time(nullptr));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_FULL, now));
  Load();
  CRestoreFilesTreeCtrl& tree = m_pane->GetTree();
  HTREEITEM zero = FindPath(Src("n/0"));
  ASSERT_NE(nullptr, zero);
  std::vector<std::string> names;
  for (HTREEITEM c = tree.GetChildItem(tree.GetParentItem(zero)); c; c = tree.GetNextSiblingItem(c))
    names.push_back(ov::test::ToUtf8(KString(tree.GetItemText(c))));
  EXPECT_EQ((std::vector<std::string>{"0", "12", "15", "3", "30", "file10.txt", "file2.txt"}), names);

  // A file's tip: the size and the time of its newest version; a folder has none.
  HTREEITEM twelve = FindPath(Src("n/12"));
  ASSERT_NE(nullptr, twelve);
  KString when;
  ASSERT_TRUE(KDateUtil::TimeToString(tree.GetItemFileInfo(twelve)->GetLastVersionInfo()->m_nTime, when));
  EXPECT_EQ(KString(_T("0 KB, changed ")) + when, tree.GetItemInfoTip(twelve));
  EXPECT_EQ(KString(), tree.GetItemInfoTip(tree.GetParentItem(twelve)));
  // The registry's root says what a registry is here.
  ASSERT_NE(nullptr, tree.GetRegistryRoot());
  EXPECT_EQ(KString(_T("T43239")), tree.GetItemInfoTip(tree.GetRegistryRoot()));
}

TEST_F(SavedFilesFrmTest, ALinkOutOfThePrivateFolderIsNeitherMadeNorFollowed) {
  // A backed-up link that leads outside: viewing it writes nothing there
  // and hands nothing to the desktop.
  std::filesystem::create_directories(scratch.Native("outside"));
  scratch.Write("outside/secret", "kept as it is");
  ASSERT_EQ(0, ::symlink(scratch.Native("outside/secret").c_str(), Src("link").c_str()));
  MakeBackups();
  Load();
  HTREEITEM link = FindPath(Src("link"));
  ASSERT_NE(nullptr, link);
  m_pane->SetClickedItem(link);
  answer = [](const std::u16string&, UINT) { return IDYES; };
  EXPECT_FALSE(m_pane->ViewFile(FALSE));
  EXPECT_FALSE(m_pane->ViewFile(TRUE));
  EXPECT_TRUE(m_opened.empty());
  EXPECT_EQ("kept as it is", ReadAll(scratch.Native("outside/secret")));
  std::error_code error;
  EXPECT_FALSE(std::filesystem::is_symlink(ov::test::ToUtf8(m_pane->GetTempFolder()) + Src("link"), error));
}

// A file whose newest version patch mode stored as its differences is
// made again from its chain for viewing, as a restore makes it; a chain
// that cannot be followed says so instead of doing nothing.
TEST_F(SavedFilesFrmTest, AFileStoredAsAPatchIsMadeAgainForViewing) {
  set.m_nPatchMode = 1;
  set.m_nPatchThresholdKB = 16;
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  std::string big(100000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919 + i / 13) % 26);
  scratch.Write("src/big.txt", big);
  const int64_t now = static_cast<int64_t>(time(nullptr));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_FULL, now - 7200));
  big.replace(50000, 20, "the second version  ");
  scratch.Write("src/big.txt", big);
  const struct utimbuf later{now - 3700, now - 3700};
  ASSERT_EQ(0, ::utime(Src("big.txt").c_str(), &later));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_REGULAR, now - 3600));
  {
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    const CBackedUpFileInfo* file = list.Find(scratch.Path("src/big.txt"));
    ASSERT_NE(nullptr, file);
    ASSERT_TRUE(file->GetLastVersionInfo()->m_bPatch) << "stored as a patch";
  }
  Load();
  HTREEITEM item = FindPath(Src("big.txt"));
  ASSERT_NE(nullptr, item);
  m_pane->SetClickedItem(item);
  for (const BOOL asText : {FALSE, TRUE}) {
    SCOPED_TRACE(asText ? "as text" : "with the desktop");
    m_opened.clear();
    EXPECT_TRUE(m_pane->ViewFile(asText));
    ASSERT_EQ(1u, m_opened.size());
    EXPECT_TRUE(ReadAll(m_opened[0]) == big);
  }

  // The full backup's archive gone: the chain has no start.
  {
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    const CBackedFilesList::CBackupEntry& full = list.GetBackup(0);
    ASSERT_TRUE(std::filesystem::remove(
        ov::test::ToUtf8(set.GetStorageSetFolder() + full.SessionFolder + _T("/") + full.ArchiveName)));
  }
  m_opened.clear();
  const size_t before = Boxes().size();
  EXPECT_FALSE(m_pane->ViewFile(TRUE));
  EXPECT_TRUE(m_opened.empty());
  ASSERT_EQ(before + 1, Boxes().size());
  EXPECT_EQ(0u, Boxes().back().rfind(u"T43500 ", 0)) << ov::test::ToUtf8(KString(Boxes().back().c_str()));
}

TEST_F(SavedFilesFrmTest, AFileOfAnEncipheredSetIsViewedByteForByte) {
  set.m_strPassword = _T("zip secret");
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  MakeBackups();
  Load();
  HTREEITEM a = FindPath(Src("a.txt"));
  ASSERT_NE(nullptr, a);
  m_pane->SetClickedItem(a);
  ASSERT_TRUE(m_pane->ViewFile(FALSE));
  ASSERT_EQ(1u, m_opened.size());
  EXPECT_EQ("alpha, second version", ReadAll(m_opened[0]));

  // The archive really is enciphered: with another password nothing opens.
  set.m_strPassword = _T("wrong");
  m_opened.clear();
  EXPECT_FALSE(m_pane->ViewFile(FALSE));
  EXPECT_TRUE(m_opened.empty());
}

TEST_F(SavedFilesFrmTest, AFileOfASetWithAKeyIsViewedOnceTheKeysPasswordIsGiven) {
  CSecurityProvider provider;
  ASSERT_TRUE(provider.GenerateKey(u"Viewing Key", u"view password", 1024, 2048));
  set.m_strKeyName = u"Viewing Key";
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  MakeBackups();
  Load();
  HTREEITEM a = FindPath(Src("a.txt"));
  ASSERT_NE(nullptr, a);
  m_pane->SetClickedItem(a);
  // Each viewing asks (nothing is kept between them); Cancel views nothing.
  for (const char16_t* password : {u"", u"view password"}) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(password)));
    int asked = 0;
    ui::SetModalHook([&](HWND hwnd) {
      auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hwnd));
      ASSERT_NE(nullptr, sheet);
      ASSERT_NE(nullptr, dynamic_cast<CDownloadWizardPage2*>(sheet->GetActivePage()));
      ++asked;
      if (!*password) {
        ui::test::Click(hwnd, IDCANCEL);
        return;
      }
      ui::test::TypeText(sheet->GetActivePage()->GetSafeHwnd(), IDC_RKEY_PASSWORD, password);
      ui::test::Click(hwnd, ID_WIZFINISH);
    });
    m_opened.clear();
    EXPECT_EQ(*password != 0, m_pane->ViewFile(FALSE) != 0);
    ui::SetModalHook(nullptr);
    EXPECT_EQ(1, asked);
    if (*password) {
      ASSERT_EQ(1u, m_opened.size());
      EXPECT_EQ("alpha, second version", ReadAll(m_opened[0]));
    } else {
      EXPECT_TRUE(m_opened.empty());
    }
  }
  EXPECT_FALSE(set.IsGlobalLocked()) << "the viewing's lock is given back";
}

TEST_F(SavedFilesFrmTest, ARestoreAskedForDuringALoadRunsOnceTheLoadHasEnded) {
  MakeBackups();
  MakePane();
  m_pane->SetBackupSet(&set);
  ASSERT_TRUE(m_pane->IsLoading());
  int sheets = 0;
  ui::SetModalHook([&](HWND hwnd) {
    if (dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hwnd))) ++sheets;
    ui::test::Click(hwnd, IDCANCEL);
  });
  // Through the main window's road: the command reaches the pane.
  m_pane->SendMessage(WM_COMMAND, ID_RESTORE, 0);
  m_pane->RestoreSelection();
  ui::SetModalHook(nullptr);
  EXPECT_EQ(0, sheets);
  // The wizard comes up once, right after the load, over the loaded tree.
  std::function<void(HWND)> hook;
  hook = [&](HWND hwnd) {
    ui::SetModalHook(hook);
    if (DriveProgress(hwnd)) return;
    CWnd* window = CWnd::FromHandlePermanent(hwnd);
    if (dynamic_cast<CPropertySheet*>(window)) {
      ++sheets;
      EXPECT_NE(nullptr, FindPath(Src("a.txt")));
    }
    ui::test::Click(hwnd, IDCANCEL);
  };
  ui::SetModalHook(hook);
  ui::test::FireTimer(m_pane->GetSafeHwnd(), CBasePanelView::kDeferredTimer);
  ui::SetModalHook(nullptr);
  EXPECT_EQ(1, sheets);
  EXPECT_FALSE(m_pane->IsLoading());
}

// An update asked for while the pane loads (a run of the set that ended
// meanwhile reloads its panes) waits for that load, whose hold on the set
// is no run: it never says the set is running, and loads once more after.
TEST_F(SavedFilesFrmTest, AnUpdateAskedForDuringALoadFollowsIt) {
  MakeBackups();
  MakePane();
  m_pane->SetBackupSet(&set);
  int depth = 0, deepest = 0;
  std::function<void(HWND)> hook;
  hook = [&](HWND hwnd) {
    ui::SetModalHook(hook);
    if (!dynamic_cast<CGetFilesToBackupProcessStatusDlg*>(CWnd::FromHandlePermanent(hwnd))) {
      ui::test::Click(hwnd, IDCANCEL);
      return;
    }
    deepest = std::max(deepest, ++depth);
    if (m_progressWindows == 0) {
      // The first load is under way: the run's end asks for an update.
      m_pane->PostDeferredUpdate();
      ui::test::FireTimer(m_pane->GetSafeHwnd(), CBasePanelView::kDeferredTimer);
    }
    DriveProgress(hwnd);
    --depth;
  };
  ui::SetModalHook(hook);
  ui::test::FireTimer(m_pane->GetSafeHwnd(), CBasePanelView::kDeferredTimer);
  EXPECT_EQ(1, m_progressWindows);
  // The update asked for during the load comes after it.
  ui::test::FireTimer(m_pane->GetSafeHwnd(), CBasePanelView::kDeferredTimer);
  ui::SetModalHook(nullptr);
  EXPECT_EQ(2, m_progressWindows);
  EXPECT_EQ(1, deepest) << "never a load inside a load";
  EXPECT_TRUE(Boxes().empty()) << ov::test::ToUtf8(Boxes().empty() ? KString() : KString(Boxes()[0].c_str()));
  EXPECT_NE(nullptr, FindPath(Src("a.txt")));
}

TEST_F(SavedFilesFrmTest, DeletingCheckedFilesRemovesExactlyThoseFromEveryBackup) {
  MakeBackups();
  Load();
  HTREEITEM a = FindPath(Src("a.txt"));
  ASSERT_NE(nullptr, a);
  m_pane->GetTree().SetCheck(a, 1, 1);
  // Cancel lists the names first, No keeps everything, Yes deletes.
  std::vector<int> answers = {IDCANCEL, IDNO};
  answer = [&](const std::u16string& text, UINT) {
    if (text != u"T43140") return IDOK;
    const int next = answers.empty() ? IDYES : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return next;
  };
  int lists = 0;
  std::function<void(HWND)> hook;
  hook = [&](HWND hwnd) {
    ui::SetModalHook(hook);
    if (DriveProgress(hwnd)) return;
    if (dynamic_cast<CListBoxDlg*>(CWnd::FromHandlePermanent(hwnd))) ++lists;
    ui::test::Click(hwnd, IDCANCEL);
  };
  ui::SetModalHook(hook);
  m_pane->SendMessage(WM_COMMAND, ID_SAVED_FILES_3, 0);
  ui::SetModalHook(nullptr);
  EXPECT_EQ(1, lists);
  EXPECT_NE(nullptr, FindPath(Src("a.txt")));

  answers.clear();
  ui::SetModalHook(hook);
  m_pane->SendMessage(WM_COMMAND, ID_SAVED_FILES_3, 0);
  RunDeferredLoad();
  ui::SetModalHook(nullptr);
  EXPECT_EQ(u"T521", Boxes().back());
  // Gone from both backups; the file of the same name in another folder
  // stays, and so does the rest.
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  EXPECT_EQ(nullptr, list.Find(scratch.Path("src/a.txt")));
  EXPECT_NE(nullptr, list.Find(scratch.Path("src/sub/a.txt")));
  EXPECT_NE(nullptr, list.Find(scratch.Path("src/run.sh")));
  EXPECT_EQ(nullptr, FindPath(Src("a.txt")));
  EXPECT_NE(nullptr, FindPath(Src("sub/a.txt")));
}

TEST_F(SavedFilesFrmTest, TheContextMenuViewsFilesOfALocalStorageOnly) {
  MakeBackups();
  Load();
  HTREEITEM b = FindPath(Src("sub/a.txt"));
  ASSERT_NE(nullptr, b);
  // A click on an item makes it the one the commands act on.
  HTREEITEM run = FindPath(Src("run.sh"));
  m_pane->GetTree().EnsureVisible(run);
  CRect row;
  ASSERT_TRUE(m_pane->GetTree().GetItemRect(run, &row, TRUE));
  ASSERT_TRUE(ui::test::ClickAt(m_pane->GetTree().GetSafeHwnd(), row.CenterPoint()));
  EXPECT_EQ(run, m_pane->GetClickedItem());
  std::vector<UINT> offered;
  ui::SetPopupMenuHook([&](HMENU menu) {
    CMenu* popup = CMenu::FromHandle(menu);
    for (int i = 0; i < static_cast<int>(popup->GetMenuItemCount()); ++i) offered.push_back(popup->GetMenuItemID(i));
    return static_cast<UINT>(ID_SAVED_FILES_6);
  });
  m_pane->GetTree().SelectItem(b);
  m_pane->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_pane->GetTree().GetSafeHwnd()), MAKELPARAM(-1, -1));
  ui::test::Flush();
  EXPECT_EQ((std::vector<UINT>{ID_SAVED_FILES_5, ID_SAVED_FILES_6}), offered);
  EXPECT_EQ(b, m_pane->GetClickedItem());
  ASSERT_EQ(1u, m_opened.size());
  EXPECT_EQ("the other a", ReadAll(m_opened[0]));

  // A right click offers the same for the item under the pointer.
  offered.clear();
  m_opened.clear();
  ASSERT_TRUE(ui::test::ClickAt(m_pane->GetTree().GetSafeHwnd(), row.CenterPoint(), true));
  ui::test::Flush();
  EXPECT_EQ((std::vector<UINT>{ID_SAVED_FILES_5, ID_SAVED_FILES_6}), offered);
  EXPECT_EQ(run, m_pane->GetClickedItem());
  ASSERT_EQ(1u, m_opened.size());
  EXPECT_EQ(ReadAll(Src("run.sh")), ReadAll(m_opened[0]));

  // A set whose backups lie on a server offers nothing.
  offered.clear();
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  m_pane->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_pane->GetTree().GetSafeHwnd()), MAKELPARAM(-1, -1));
  EXPECT_TRUE(offered.empty());
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
}

TEST_F(SavedFilesFrmTest, NewBackupsAreLoadedOnlyWhenTheUserAgrees) {
  MakeBackups();
  Load();
  EXPECT_FALSE(m_pane->NeedsRefresh());
  for (const int reply : {IDNO, IDYES}) {
    SCOPED_TRACE(reply);
    answer = [&](const std::u16string&, UINT) { return reply; };
    EXPECT_EQ(reply == IDYES, m_pane->Refresh(TRUE) != FALSE);
    EXPECT_EQ(u"T800", Boxes().back());
    EXPECT_EQ(reply == IDYES, m_pane->IsLoading() != FALSE);
  }
  RunDeferredLoad();
  EXPECT_FALSE(m_pane->IsLoading());
}

// A No to the reload question holds until the catalogs change again: the
// pane's timer does not ask again at its next tick, only once another
// backup was made.
TEST_F(SavedFilesFrmTest, ANoToTheReloadQuestionHoldsUntilTheCatalogsChangeAgain) {
  MakeBackups();
  Load();
  const int64_t now = static_cast<int64_t>(time(nullptr));
  scratch.Write("src/a.txt", "alpha, third version");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_REGULAR, now - 60));
  ASSERT_TRUE(m_pane->NeedsRefresh());
  answer = [](const std::u16string&, UINT) { return IDNO; };
  EXPECT_FALSE(m_pane->Refresh(TRUE));
  EXPECT_EQ(u"T800", Boxes().back());
  EXPECT_FALSE(m_pane->NeedsRefresh()) << "asked, and answered No";
  scratch.Write("src/a.txt", "alpha, fourth version");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_REGULAR, now - 30));
  EXPECT_TRUE(m_pane->NeedsRefresh()) << "newer catalogs are asked about again";
}

// Restores and tests of the archive make no backup: whether the pane was
// shown or hidden when they ended, it asks nothing afterwards; a backup
// made after them is asked about.
TEST_F(SavedFilesFrmTest, OnlyARunThatMadeABackupLeadsToTheReloadQuestion) {
  MakeBackups();
  Load();
  // Another tab is in front while the runs end.
  m_pane->ShowWindow(SW_HIDE);
  CRestoreInfo info;
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  info.Target = scratch.Path("restored/");
  info.SetCommonInternalVariables(&set);
  answer = [](const std::u16string&, UINT) { return IDNO; };
  for (const int type : {CIntBackupDlg::PROCESS_RESTORE, CIntBackupDlg::PROCESS_TEST}) {
    SCOPED_TRACE(type);
    CIntBackupDlg window(&set, type, 1, type == CIntBackupDlg::PROCESS_RESTORE ? &info : nullptr);
    RunModal(window);
    EndRun();
  }
  EXPECT_GT(info.RestoredFiles.GetSize(), 0) << "the restore ran";
  m_pane->ShowWindow(SW_SHOW);
  EXPECT_FALSE(m_pane->NeedsRefresh());
  boxes.clear();
  ui::test::FireTimer(m_pane->GetSafeHwnd(), CBasePanelView::kRefreshTimer);
  EXPECT_EQ(std::find(boxes.begin(), boxes.end(), u"T800"), boxes.end()) << "no question after a restore or a test";
  scratch.Write("src/a.txt", "alpha, after the restore");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_REGULAR, static_cast<int64_t>(time(nullptr)) - 10));
  EXPECT_TRUE(m_pane->NeedsRefresh());
}

// A backup run from a run window makes new catalogs; the question whether
// to load them waits until the run window has closed, modal or not.
TEST_F(SavedFilesFrmTest, TheReloadQuestionWaitsForTheRunWindowToClose) {
  MakeBackups();
  Load();
  for (const int modal : {1, 0}) {
    SCOPED_TRACE(modal);
    boxes.clear();
    answer = [](const std::u16string&, UINT) { return IDNO; };
    BOOL refreshedDuringRun = TRUE;
    std::vector<std::u16string> boxesDuringRun;
    auto* window = new runtest::CScriptedRunDlg(&set, CIntBackupDlg::PROCESS_REGULAR, modal);
    std::unique_ptr<CIntBackupDlg> owned(modal ? window : nullptr);  // a modeless one deletes itself
    window->work = [&](runtest::CScriptedRunDlg& self, CIntBackupDlg::CProcessParams& params) {
      const int result = self.RunRealEngine(params);
      // The new catalogs are on disk and the run window is still open.
      ui::RunOnGuiThread([&] {
        refreshedDuringRun = m_pane->Refresh(TRUE);
        boxesDuringRun = Boxes();
      });
      return result;
    };
    if (modal) {
      RunModal(*window);
    } else {
      ASSERT_TRUE(window->Create(window->GetTemplateId(), &m_main));
      EXPECT_TRUE(ui::PumpMessagesUntil([] { return !CIntBackupDlg::IsAnyRunWindowOpen(); }, 120000));
    }
    EXPECT_FALSE(refreshedDuringRun);
    EXPECT_EQ(std::find(boxesDuringRun.begin(), boxesDuringRun.end(), u"T800"), boxesDuringRun.end());
    EXPECT_FALSE(CIntBackupDlg::IsAnyRunWindowOpen());
    EXPECT_FALSE(m_pane->Refresh(TRUE));  // asked now, and answered No
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(u"T800", Boxes().back());
  }
}

TEST_F(SavedFilesFrmTest, FindNextWithoutAMatchSaysSo) {
  MakeBackups();
  Load();
  CRestoreFilesTreeCtrl& tree = m_pane->GetTree();
  tree.SelectItem(tree.GetRootItem());
  tree.GetCriteria().strPattern = _T("no-such-name");
  m_pane->SendMessage(WM_COMMAND, ID_SAVED_FILES_2, 0);
  EXPECT_EQ(u"T512", Boxes().back());
  tree.GetCriteria().strPattern = _T("run.sh");
  tree.SelectItem(tree.GetRootItem());
  const size_t before = Boxes().size();
  m_pane->SendMessage(WM_COMMAND, ID_SAVED_FILES_2, 0);
  EXPECT_EQ(before, Boxes().size());
  EXPECT_EQ(FindPath(Src("run.sh")), tree.GetSelectedItem());
}

// A restore's end leaves the saved files as the user left them: the file
// ticked stays ticked and its folder open, so that the next restore offers
// "Only the checked files" again instead of taking every file. A backup's
// end loads the backup it made.
TEST_F(SavedFilesFrmTest, ARestoreKeepsTheTicksAndOpenFoldersWhereABackupReloads) {
  MakeBackups();
  Load();
  ASSERT_EQ(1, m_progressWindows);
  // The tab in view, as where the user ticks files: a hidden one waits to be shown.
  m_main.ShowWindow(SW_SHOW);
  CRestoreFilesTreeCtrl& tree = m_pane->GetTree();
  HTREEITEM file = FindPath(Src("sub/a.txt"));
  ASSERT_NE(nullptr, file);
  HTREEITEM folder = tree.GetParentItem(file);
  tree.Expand(folder, TVE_EXPAND);
  tree.OnCheckClicked(file, 0, 1);
  ASSERT_EQ(1, tree.GetCheckedCount());
  // The restore the wizard runs of the ticked file.
  CRestoreInfo info;
  tree.AddCheckedFilesToRestoreInfo(info);
  info.Target = scratch.Path("restored/");
  info.SetCommonInternalVariables(&set);
  CIntBackupDlg window(&set, CIntBackupDlg::PROCESS_RESTORE, 1, &info);
  RunModal(window);
  ASSERT_EQ(1, info.RestoredFiles.GetSize());
  // The run's end, and the pane's next tick.
  EndRun();
  ui::test::FireTimer(m_pane->GetSafeHwnd(), CBasePanelView::kRefreshTimer);
  EXPECT_EQ(1, m_progressWindows) << "nothing to load after a restore";
  EXPECT_EQ(1, tree.GetCheckedCount());
  KStringArray checked;
  tree.GetCheckedFileNames(checked);
  ASSERT_EQ(1, checked.GetSize());
  EXPECT_EQ(Src("sub/a.txt"), ov::test::ToUtf8(checked[0]));
  EXPECT_NE(0u, tree.GetItemState(folder, TVIS_EXPANDED) & TVIS_EXPANDED);

  scratch.Write("src/a.txt", "alpha, after the restore");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_REGULAR, static_cast<int64_t>(time(nullptr)) - 10));
  EndRun();
  EXPECT_EQ(2, m_progressWindows) << "a backup's end loads its catalogs";
}

}  // namespace
