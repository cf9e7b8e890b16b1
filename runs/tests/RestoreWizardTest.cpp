// The restore wizard end to end: real backups of a set (two sessions, so a
// file has two versions), the tree of its backed-up files, the wizard's pages
// driven as a user would, and the run window restoring the files.
#include "runs/RestoreWizard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "engine/catalog/BackedFilesList.h"
#include "engine/core/BackupExecutor.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/LangFile.h"
#include "gui/LogoPropertySheet.h"
#include "gui/FolderPathField.h"
#include "gui/WindowRoads.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/CueBanner.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/PropertySheet.h"
#include "runs/AskOverWriteDlg.h"
#include "runs/DownloadWizardPage2.h"
#include "runs/DownloadWizardPage3.h"
#include "runs/DownloadWizardRestoreOptionPage.h"
#include "runs/RestoreFileErrorDlg.h"
#include "runs/BackupLogErrorsDlg.h"
#include "runs/tests/LogTreeTestSupport.h"
#include "runs/tests/RunWindowTestSupport.h"
#include "util/PathUtil.h"
#include "util/KDateUtil.h"

namespace {

std::u16string U16(const KString& text) { return static_cast<const TCHAR*>(text); }

struct FileState {
  std::string bytes;
  time_t modified = 0;
  mode_t mode = 0;
};

FileState StateOf(const std::string& path) {
  FileState state;
  std::ifstream in(path, std::ios::binary);
  state.bytes.assign(std::istreambuf_iterator<char>(in), {});
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    state.modified = st.st_mtime;
    state.mode = st.st_mode & 07777;
  }
  return state;
}

class RestoreWizardTest : public runtest::CRunWindowTest {
 protected:
  void SetUp() override {
    runtest::CRunWindowTest::SetUp();
    // Two sessions: a.txt changes between them and gets its own times and mode.
    const int64_t now = static_cast<int64_t>(time(nullptr));
    ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_FULL, now - 7200));
    m_first = StateOf(scratch.Native("src/a.txt"));
    scratch.Write("src/a.txt", "alpha, second version");
    ::chmod(scratch.Native("src/a.txt").c_str(), 0640);
    struct utimbuf times{1700000000, 1700000000};
    ::utime(scratch.Native("src/a.txt").c_str(), &times);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_REGULAR, now - 3600));
    m_newest = StateOf(scratch.Native("src/a.txt"));
    m_b = StateOf(scratch.Native("src/sub/b.txt"));
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(m_list, 0));
    m_engineTree = std::make_unique<CBackedFilesTree>(m_list, nullptr);
    m_parent.CreateEx(0, AfxRegisterWndClass(0), _T("files"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 400), nullptr, 0);
    ASSERT_TRUE(m_tree.Create(WS_VISIBLE | TVS_HASBUTTONS, CRect(0, 0, 400, 400), &m_parent, 1));
    m_tree.SetTree(m_engineTree.get());
  }
  void TearDown() override {
    m_tree.SetTree(nullptr);
    m_tree.DestroyWindow();
    m_parent.DestroyWindow();
    runtest::CRunWindowTest::TearDown();
  }

  // A backup as of `when`, so that two sessions are two restore points.
  int Backup(int type, int64_t when) {
    if (!set.LockProcess(nullptr)) return -1;
    CBackupExecutor executor(set, 1);
    const int result = executor.Run(type, when);
    set.UnLockProcess();
    return result;
  }

  // Runs the wizard; `onPage` acts on each page shown (by its template) and
  // names the button to press; the run window is let run to its end.
  BOOL RunWizard(CRestoreFromOnlineInfo& request, const std::function<UINT(CPropertyPage*)>& onPage) {
    std::function<void(HWND)> hook;
    hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      CWnd* window = CWnd::FromHandlePermanent(hwnd);
      if (auto* run = dynamic_cast<CIntBackupDlg*>(window)) {
        ++m_runs;
        EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !run->IsWorkerRunning(); }, 120000));
        ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
        return;
      }
      auto* sheet = dynamic_cast<CPropertySheet*>(window);
      if (!sheet) {
        if (m_onOther)
          m_onOther(window);
        else
          ui::test::Click(hwnd, IDCANCEL);
        return;
      }
      // Each press may move to another page; the last one closes the sheet.
      for (int step = 0; step < 6 && ::IsWindow(hwnd); ++step) {
        CPropertyPage* page = sheet->GetActivePage();
        if (!page) break;
        m_pages.push_back(page->m_psp.pszTemplate ? static_cast<UINT>(reinterpret_cast<uintptr_t>(page->m_psp.pszTemplate)) : 0);
        const UINT button = onPage(page);
        const int runs = m_runs;
        if (!ui::test::Click(hwnd, static_cast<int>(button))) break;
        // The sheet has ended (its window goes when the hook returns).
        if (button == IDCANCEL || (button == ID_WIZFINISH && m_runs > runs)) break;
      }
    };
    ui::SetModalHook(hook);
    const BOOL finished = RunRestoreWizard(request, m_tree);
    ui::SetModalHook(nullptr);
    return finished;
  }

  // The wizard's frame heads the page with the title it was given.
  static void ExpectHeadedWithItsTitle(CPropertyPage* page) {
    auto* sheet = dynamic_cast<CLogoPropertySheet*>(page->GetSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->GetHeadingText().IsEmpty());
    EXPECT_EQ(sheet->GetHeadingText(), page->GetTitle());
  }

  // The program's own texts instead of the test's, for the rest of the test.
  void UseProgramTexts() {
    ASSERT_TRUE(runtest::LoadProgramTexts(m_english));
    g_pLangManager = &m_english;
  }

  HTREEITEM FindFile(HTREEITEM parent, const std::u16string& title) {
    m_tree.EnsureChildren(parent);
    for (HTREEITEM c = m_tree.GetChildItem(parent); c; c = m_tree.GetNextSiblingItem(c)) {
      if (m_tree.GetItemText(c) == CString(title)) return c;
      if (HTREEITEM found = FindFile(c, title)) return found;
    }
    return nullptr;
  }

  FileState m_first, m_newest, m_b;
  CBackedFilesList m_list;
  // The list of a test that backs up again (the tree points into it).
  CBackedFilesList m_reloaded;
  std::unique_ptr<CBackedFilesTree> m_engineTree;
  CWnd m_parent;
  CRestoreFilesTreeCtrl m_tree;
  std::vector<UINT> m_pages;
  CLangManager m_english;
  int m_runs = 0;
  // Answers the questions the restore asks.
  std::function<void(CWnd*)> m_onOther;
};

TEST_F(RestoreWizardTest, RestoresByteForByteWithTimesAndModes) {
  const struct {
    const char* name;
    bool checkOnlyA;     // else the whole tree
    bool firstPoint;     // the older restore point instead of the newest
    bool toFolder;       // a folder instead of the original places
  } rows[] = {
      {"whole tree, newest versions, original places", false, false, false},
      {"checked file, older restore point, original places", true, true, false},
      {"whole tree into another folder", false, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(scratch.Native("src/a.txt"));
    std::filesystem::remove(scratch.Native("src/sub/b.txt"));
    std::filesystem::remove_all(scratch.Native("restored"));
    std::filesystem::create_directories(scratch.Native("restored"));
    m_tree.SetTree(m_engineTree.get());
    if (row.checkOnlyA) {
      HTREEITEM a = FindFile(m_tree.GetFilesRoot(), u"a.txt");
      ASSERT_NE(nullptr, a);
      m_tree.OnCheckClicked(a, 0, 1);
    }
    m_pages.clear();
    answer = [](const std::u16string&, UINT type) { return (type & 0xF) == MB_YESNO ? IDYES : IDOK; };
    CRestoreFromOnlineInfo request(&set);
    bool pointsShown = false;
    CString pathLine;
    const BOOL finished = RunWizard(request, [&](CPropertyPage* page) -> UINT {
      if (auto* options = dynamic_cast<CDownloadWizardRestoreOptionPage*>(page)) {
        auto* points = static_cast<CComboBox*>(options->GetDlgItem(IDC_ROPT_POINT));
        pointsShown = points->IsWindowVisible() && points->GetCount() == 2 && points->GetCurSel() == 1;
        if (row.firstPoint) points->SetCurSel(0);
        EXPECT_EQ(row.checkOnlyA, options->IsDlgButtonChecked(IDC_ROPT_CHECKED_ONLY) == BST_CHECKED);
        EXPECT_EQ(!row.checkOnlyA, options->GetDlgItem(IDC_ROPT_WHOLE_TREE)->IsWindowEnabled() != 0);
        // Both further options are offered and passed on as ticked; the
        // fetch folder only where the archives are fetched.
        EXPECT_TRUE(options->GetDlgItem(IDC_ROPT_OPTION_A)->IsWindowVisible());
        EXPECT_TRUE(options->GetDlgItem(IDC_ROPT_OPTION_B)->IsWindowVisible());
        EXPECT_FALSE(options->GetDlgItem(IDC_ROPT_FETCH_FOLDER)->IsWindowVisible());
        if (row.toFolder) ui::test::Click(options->GetSafeHwnd(), IDC_ROPT_OPTION_B);
        ExpectHeadedWithItsTitle(page);
        return ID_WIZNEXT;
      }
      if (auto* target = dynamic_cast<CDownloadWizardPage3*>(page)) {
        ExpectHeadedWithItsTitle(page);
        WCHAR line[512] = {};
        ::GetDlgItemTextW(target->GetSafeHwnd(), IDC_RTARGET_PATH, line, 512);
        pathLine = line;
        if (row.toFolder) {
          EXPECT_NE(nullptr, target->GetFolderTree().SelectPath(scratch.Path("restored/")));
        }
        return ID_WIZFINISH;
      }
      return IDCANCEL;
    });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(pointsShown);
    EXPECT_EQ(0, request.Info.OptionA);
    EXPECT_EQ(row.toFolder ? 1 : 0, request.Info.OptionB);
    // The key page is skipped: the set is not enciphered.
    EXPECT_EQ((std::vector<UINT>{IDD_RESTORE_OPTION_PAGE, IDD_RESTORE_TARGET_PAGE}), m_pages);
    const std::string base = row.toFolder ? scratch.Native("restored") : std::string();
    const FileState a = StateOf(base + scratch.Native("src/a.txt"));
    const FileState& wanted = row.firstPoint ? m_first : m_newest;
    EXPECT_EQ(wanted.bytes, a.bytes);
    EXPECT_EQ(wanted.modified, a.modified);
    EXPECT_EQ(wanted.mode, a.mode);
    const FileState b = StateOf(base + scratch.Native("src/sub/b.txt"));
    if (row.checkOnlyA) {
      EXPECT_TRUE(b.bytes.empty());
    } else {
      EXPECT_EQ(m_b.bytes, b.bytes);
      EXPECT_EQ(m_b.modified, b.modified);
      EXPECT_EQ(m_b.mode, b.mode);
    }
    EXPECT_EQ(row.toFolder ? KString(scratch.Path("restored/")) : KString(_T("*")), request.Info.Target);
    EXPECT_FALSE(set.IsGlobalLocked());
  }
}

TEST_F(RestoreWizardTest, AFileIsNeverSavedOutsideTheTargetFolder) {
  // The file exists in the target folder; the user answers "save as" with a
  // path outside it. The engine refuses, the question of the failed file
  // follows, and nothing is written outside.
  const std::string inside = scratch.Native("restored") + scratch.Native("src/a.txt");
  std::filesystem::create_directories(std::filesystem::path(inside).parent_path());
  { std::ofstream(inside, std::ios::binary) << "kept"; }
  const std::string outside = scratch.Native("outside.txt");
  ui::SetFileDialogHook([&](const ui::FileDialogRequest&, int*) {
    return std::vector<std::u16string>{std::u16string(ov::test::FromUtf8(outside))};
  });
  std::vector<std::string> asked;
  m_onOther = [&](CWnd* dialog) {
    if (dynamic_cast<CAskOverWriteDlg*>(dialog)) {
      asked.push_back("overwrite");
      ui::test::Click(dialog->GetSafeHwnd(), IDC_OVW_SAVE_AS);
    } else if (dynamic_cast<CRestoreFileErrorDlg*>(dialog)) {
      asked.push_back("error");
      ui::test::Click(dialog->GetSafeHwnd(), IDOK);
    } else {
      ui::test::Click(dialog->GetSafeHwnd(), IDCANCEL);
    }
  };
  HTREEITEM a = FindFile(m_tree.GetFilesRoot(), u"a.txt");
  ASSERT_NE(nullptr, a);
  m_tree.OnCheckClicked(a, 0, 1);
  CRestoreFromOnlineInfo request(&set);
  EXPECT_TRUE(RunWizard(request, [&](CPropertyPage* page) -> UINT {
    if (auto* target = dynamic_cast<CDownloadWizardPage3*>(page)) {
      // The folder chosen in the tree becomes the target.
      const CString restored(scratch.Path("restored"));
      EXPECT_NE(nullptr, target->GetFolderTree().SelectPath(restored));
      EXPECT_EQ(target->GetFolderTree().GetSelectedPath(), restored + u"/");
      WCHAR line[512] = {};
      ::GetDlgItemTextW(target->GetSafeHwnd(), IDC_RTARGET_PATH, line, 512);
      EXPECT_EQ(CString(line), restored + u"/");
      return ID_WIZFINISH;
    }
    return ID_WIZNEXT;
  }));
  ui::SetFileDialogHook(nullptr);
  EXPECT_EQ((std::vector<std::string>{"overwrite", "error"}), asked);
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ("kept", StateOf(inside).bytes);
}

TEST_F(RestoreWizardTest, RefusingTheOriginalPlacesKeepsTheTargetPage) {
  int questions = 0;
  answer = [&](const std::u16string&, UINT type) {
    if ((type & 0xF) != MB_YESNO) return IDOK;
    ++questions;
    return IDNO;
  };
  CRestoreFromOnlineInfo request(&set);
  int targetShown = 0;
  const BOOL finished = RunWizard(request, [&](CPropertyPage* page) -> UINT {
    if (dynamic_cast<CDownloadWizardPage3*>(page)) return ++targetShown == 1 ? ID_WIZFINISH : IDCANCEL;
    return ID_WIZNEXT;
  });
  EXPECT_FALSE(finished);
  EXPECT_EQ(1, questions);
  EXPECT_EQ(2, targetShown);  // still there after the refusal
  EXPECT_TRUE(std::filesystem::exists(scratch.Native("src/a.txt")));
}

// Files backed up in another user's home (another computer's, under its
// user's name) go back there when restored to their original places, not
// into this user's home: the question says so, naming both, and Enter (its
// default button) answers No and keeps the page as it was, the computer
// still chosen: Finish asks again. A folder chosen in the tree then takes
// the files below it. Files in no home are asked about as before.
TEST_F(RestoreWizardTest, TheOriginalPlacesInAnotherHomeAreNamedByTheQuestion) {
  UseProgramTexts();
  // This user's home is "<test home>/home/": "<test home>/anna/" is
  // another user's, as "/home/anna/" is beside "/home/bob/".
  const KString ownHome = KString(CFolderPathField::HomeFolder().GetString());
  const KString otherHome = GetFileFolder(ownHome.Left(ownHome.GetLength() - 1)) + _T("anna/");
  const std::string picture = ov::test::ToUtf8(otherHome) + "Pictures/p.jpg";
  std::filesystem::create_directories(std::filesystem::path(picture).parent_path());
  { std::ofstream(picture, std::ios::binary) << "a picture"; }
  set.m_IncludeList.Add(TRUE, otherHome + _T("Pictures/"), _T(""), _T(""));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_REGULAR, static_cast<int64_t>(time(nullptr)) - 1800));
  m_tree.SetTree(nullptr);
  m_engineTree.reset();
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(m_reloaded, 0));
  m_engineTree = std::make_unique<CBackedFilesTree>(m_reloaded, nullptr);
  enum Then { kCancel, kFinishAgain, kChooseHome };  // on the page the question kept
  const struct {
    const char* name;
    const char16_t* file;  // the one file checked; null: the whole tree
    int reply;             // 0: Enter, the default button
    bool otherHome;        // the question names the other home
    bool restored;         // to the original places
    Then then;
  } rows[] = {
      {"the whole tree, Enter", nullptr, 0, true, false, kCancel},
      {"the whole tree, Enter, then Finish", nullptr, 0, true, false, kFinishAgain},
      {"the whole tree, Enter, then this home chosen", nullptr, 0, true, false, kChooseHome},
      {"the whole tree, Yes", nullptr, IDYES, true, true, kCancel},
      {"a file in no home, Yes", u"a.txt", IDYES, false, false, kCancel},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Nothing to replace: the restore asks no more than the question.
    const std::string inOwnHome = ov::test::ToUtf8(ownHome) + picture.substr(1);
    for (const std::string& file : {picture, scratch.Native("src/a.txt"), scratch.Native("src/sub/b.txt"), inOwnHome})
      std::filesystem::remove(file);
    m_tree.SetTree(m_engineTree.get());
    if (row.file) {
      HTREEITEM item = FindFile(m_tree.GetFilesRoot(), row.file);
      ASSERT_NE(nullptr, item);
      m_tree.OnCheckClicked(item, 0, 1);
    }
    std::vector<std::u16string> questions;
    answer = [&](const std::u16string& text, UINT type) {
      if ((type & 0xF) != MB_YESNO) return IDOK;
      questions.push_back(text);
      if (row.otherHome) EXPECT_EQ(static_cast<UINT>(MB_DEFBUTTON2), type & MB_DEFMASK) << "Enter answers No";
      return row.reply ? row.reply : (type & MB_DEFMASK) == MB_DEFBUTTON2 ? IDNO : IDYES;
    };
    CRestoreFromOnlineInfo request(&set);
    int targetShown = 0;
    bool rootKept = false;
    const BOOL finished = RunWizard(request, [&](CPropertyPage* page) -> UINT {
      auto* target = dynamic_cast<CDownloadWizardPage3*>(page);
      if (!target) return ID_WIZNEXT;
      if (++targetShown == 1) return ID_WIZFINISH;
      if (targetShown == 2) {
        rootKept = target->GetFolderTree().GetSelectedItem() == target->GetRootItem();
        if (row.then == kFinishAgain) return ID_WIZFINISH;
        if (row.then == kChooseHome) {
          EXPECT_NE(nullptr, target->GetFolderTree().SelectPath(ownHome));
          return ID_WIZFINISH;
        }
      }
      return IDCANCEL;
    });
    EXPECT_EQ(row.restored || row.file || row.then == kChooseHome, finished != FALSE);
    if (row.reply == 0) EXPECT_TRUE(rootKept) << "No leaves the tree's choice as it was";
    // Into this home, with the files' full paths below it, once chosen.
    EXPECT_EQ(row.then == kChooseHome, std::filesystem::exists(inOwnHome));
    ASSERT_EQ(row.then == kFinishAgain ? 2u : 1u, questions.size());
    const std::u16string& question = questions[0];
    if (row.otherHome) {
      EXPECT_NE(std::u16string::npos, question.find(u"backed up in the home folder " + U16(otherHome) + u", not in yours (" + U16(ownHome) + u")"))
          << ov::test::ToUtf8(KString(question.c_str()));
      EXPECT_NE(std::u16string::npos, question.find(u"choose its folder in the tree"));
    } else {
      EXPECT_EQ(U16(GetLangText(948)), question);
    }
    EXPECT_EQ(row.restored, std::filesystem::exists(picture));
    EXPECT_EQ(row.then == kFinishAgain ? 3 : row.reply == 0 ? 2 : 1, targetShown) << "No keeps the page";
    std::filesystem::remove(inOwnHome);
  }
}

TEST_F(RestoreWizardTest, TheQuestionNamesTheOtherHomeMostFilesCameFrom) {
  UseProgramTexts();
  // One file from anna's home, three from bob's: the question names bob's.
  const KString ownHome = KString(CFolderPathField::HomeFolder().GetString());
  const KString parent = GetFileFolder(ownHome.Left(ownHome.GetLength() - 1));
  const struct {
    const char16_t* home;
    int files;
  } homes[] = {{u"anna/", 1}, {u"bob/", 3}};
  for (const auto& home : homes) {
    const KString folder = parent + KString(home.home) + _T("Documents/");
    for (int n = 0; n < home.files; ++n) {
      const std::string file = ov::test::ToUtf8(folder) + "f" + std::to_string(n) + ".txt";
      std::filesystem::create_directories(std::filesystem::path(file).parent_path());
      std::ofstream(file, std::ios::binary) << "text " << n;
    }
    set.m_IncludeList.Add(TRUE, folder, _T(""), _T(""));
  }
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_REGULAR, static_cast<int64_t>(time(nullptr)) - 1800));
  m_tree.SetTree(nullptr);
  m_engineTree.reset();
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(m_reloaded, 0));
  m_engineTree = std::make_unique<CBackedFilesTree>(m_reloaded, nullptr);
  m_tree.SetTree(m_engineTree.get());
  std::vector<std::u16string> questions;
  answer = [&](const std::u16string& text, UINT type) {
    if ((type & 0xF) == MB_YESNO) questions.push_back(text);
    return IDNO;
  };
  CRestoreFromOnlineInfo request(&set);
  RunWizard(request, [&](CPropertyPage* page) -> UINT {
    return dynamic_cast<CDownloadWizardPage3*>(page) && questions.empty() ? ID_WIZFINISH
           : dynamic_cast<CDownloadWizardPage3*>(page)                     ? IDCANCEL
                                                                           : ID_WIZNEXT;
  });
  ASSERT_EQ(1u, questions.size());
  EXPECT_NE(std::u16string::npos, questions[0].find(u"home folder " + U16(parent + _T("bob/")) + u", not in yours"))
      << ov::test::ToUtf8(KString(questions[0].c_str()));
}

// The target page is the tree of folders alone, with the path line under
// it: the computer (the original places) says so there and makes no folder;
// a folder chosen shows its path and may get a new folder below it.
TEST_F(RestoreWizardTest, TheTargetPageIsTheTreeWithItsPathLine) {
  UseProgramTexts();
  CRestoreFromOnlineInfo request(&set);
  bool seen = false;
  RunWizard(request, [&](CPropertyPage* page) -> UINT {
    auto* target = dynamic_cast<CDownloadWizardPage3*>(page);
    if (!target) return ID_WIZNEXT;
    seen = true;
    const HWND h = target->GetSafeHwnd();
    EXPECT_EQ(runtest::CountTextFields(h), 0) << "no field above the tree";
    auto line = [&] {
      WCHAR text[512] = {};
      ::GetDlgItemTextW(h, IDC_RTARGET_PATH, text, 512);
      return std::u16string(text);
    };
    EXPECT_EQ(line(), std::u16string(static_cast<const TCHAR*>(GetLangText(3283))));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(h, IDC_RTARGET_NEW_FOLDER)));
    std::filesystem::create_directories(scratch.Native("restored"));
    const CString restored(scratch.Path("restored"));
    EXPECT_NE(nullptr, target->GetFolderTree().SelectPath(restored));
    EXPECT_EQ(line(), std::u16string((restored + u"/").str()));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(h, IDC_RTARGET_NEW_FOLDER)));
    return IDCANCEL;
  });
  EXPECT_TRUE(seen);
}

TEST_F(RestoreWizardTest, CopyStoragesAndEmptyTreesAreRefusedBeforeTheSheet) {
  const struct {
    const char* name;
    int storage;
    bool empty;
  } rows[] = {
      {"archive copy in a folder", CBackupStorageInfo::STORAGE_ZIP_COPY_FOLDER, false},
      {"archive copy on a server", CBackupStorageInfo::STORAGE_ZIP_COPY_FTP, false},
      {"nothing backed up", CBackupStorageInfo::STORAGE_FOLDER, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int kept = set.m_nStorageType;
    set.m_nStorageType = row.storage;
    if (row.empty) m_tree.SetTree(nullptr);
    CRestoreFromOnlineInfo request(&set);
    bool sheetOpened = false;
    const size_t boxes = Boxes().size();
    const BOOL finished = RunWizard(request, [&](CPropertyPage*) -> UINT {
      sheetOpened = true;
      return IDCANCEL;
    });
    set.m_nStorageType = kept;
    m_tree.SetTree(m_engineTree.get());
    EXPECT_FALSE(finished);
    EXPECT_FALSE(sheetOpened);
    EXPECT_EQ(boxes + 1, Boxes().size());
  }
}

}  // namespace

TEST_F(RestoreWizardTest, ADownloadedSetsFileIsDecipheredAndOfferedForImport) {
  // A sets file as the repair road downloads it: plain, or enciphered with
  // one of the user's keys.
  const std::string sets = ov::test::ToUtf8(CReserveState::GetSetsFile());
  auto runPage = [&](KString& file, const std::function<void(HWND, CPropertyPage*)>& onPage) {
    CRestoreFromOnlineInfo request(&set);
    CPropertySheet sheet(_T(""));
    CDownloadWizardPage2 page(IDD_RESTORE_KEY_PAGE, &request, CDownloadWizardPage2::MODE_DECODE_FILE);
    page.DownloadedFile = &file;
    sheet.AddPage(&page);
    sheet.SetWizardMode();
    // The set import lies above this folder: its road notes the call.
    int imported = 0;
    GetWindowRoads().ImportSetsFile = [&](const KString&) { ++imported; };
    std::function<void(HWND)> hook;
    hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      CWnd* window = CWnd::FromHandlePermanent(hwnd);
      if (dynamic_cast<CPropertySheet*>(window)) {
        onPage(hwnd, sheet.GetActivePage());
      } else {
        ui::test::Click(hwnd, IDCANCEL);
      }
    };
    ui::SetModalHook(hook);
    sheet.DoModal();
    ui::SetModalHook(nullptr);
    GetWindowRoads() = CWindowRoads();
    return imported;
  };

  // No key at all: the plain file goes straight to the import.
  std::filesystem::copy_file(sets, scratch.Native("downloaded.db"));
  KString plain = scratch.Path("downloaded.db");
  EXPECT_EQ(1, runPage(plain, [](HWND hwnd, CPropertyPage*) { ui::test::Click(hwnd, IDCANCEL); }));
  EXPECT_FALSE(std::filesystem::exists(scratch.Native("downloaded.db")));

  CSecurityProvider provider;
  ASSERT_TRUE(provider.GenerateKey(u"Repair Key", u"key password", 2048, 0)) << ov::test::ToUtf8(provider.GetLastErrorText());
  ASSERT_TRUE(provider.EncryptFile(ov::test::FromUtf8(sets), scratch.Path("downloaded.db.pgp"), u"Repair Key", u"key password"));
  KString enciphered = scratch.Path("downloaded.db.pgp");
  // A wrong password keeps the page; the right one deciphers and imports.
  int finishes = 0;
  const size_t boxes = Boxes().size();
  EXPECT_EQ(1, runPage(enciphered, [&](HWND hwnd, CPropertyPage* page) {
    for (const char16_t* password : {u"wrong", u"key password"}) {
      ui::test::TypeText(page->GetSafeHwnd(), IDC_RKEY_PASSWORD, password);
      ++finishes;
      ui::test::Click(hwnd, ID_WIZFINISH);
      if (!::IsWindowVisible(hwnd)) return;
    }
    ui::test::Click(hwnd, IDCANCEL);
  }));
  EXPECT_EQ(2, finishes);
  // The failure was told once, with the engine's reason after the separator.
  std::string told;
  for (const std::u16string& box : Boxes()) told += ov::test::ToUtf8(KString(box.c_str())) + "\n";
  ASSERT_EQ(boxes + 1, Boxes().size()) << told;
  EXPECT_NE(std::u16string::npos, Boxes().back().find(u" : ")) << ov::test::ToUtf8(KString(Boxes().back().c_str()));
  EXPECT_FALSE(std::filesystem::exists(scratch.Native("downloaded.db.pgp")));
  EXPECT_FALSE(std::filesystem::exists(scratch.Native("downloaded.db")));
}

namespace {

// The first run on a new computer backs up the emptied folder: the newest
// restore point holds no file. "Restore all" there says which backup holds
// the files; Yes restores them from it, No keeps the page for another
// choice and restores nothing.
TEST_F(RestoreWizardTest, AChoiceThatTheNewestBackupDoesNotHoldIsOfferedFromTheOneThatDoes) {
  UseProgramTexts();
  std::filesystem::remove_all(scratch.Native("src"));
  std::filesystem::create_directories(scratch.Native("src"));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Backup(CReserveSet::BACKUP_REGULAR, static_cast<int64_t>(time(nullptr)) - 1800));
  m_tree.SetTree(nullptr);
  m_engineTree.reset();
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(m_reloaded, 0));
  m_engineTree = std::make_unique<CBackedFilesTree>(m_reloaded, nullptr);
  for (const int reply : {IDNO, IDYES}) {
    SCOPED_TRACE(reply == IDYES ? "Yes" : "No");
    m_tree.SetTree(m_engineTree.get());
    std::vector<std::u16string> questions;
    answer = [&](const std::u16string& text, UINT type) {
      if ((type & 0xF) != MB_YESNO) return IDOK;
      if (text.find(u"No file of this choice") == std::u16string::npos) return IDYES;  // the original places
      questions.push_back(text);
      return reply;
    };
    CRestoreFromOnlineInfo request(&set);
    int optionsShown = 0;
    CDownloadWizardRestoreOptionPage* optionsPage = nullptr;
    CString pointAfter;
    // The restore's last window: its log.
    std::string lastLog;
    m_onOther = [&](CWnd* window) {
      if (auto* log = dynamic_cast<CBackupLogErrorsDlg*>(window)) lastLog = logtest::Dump(log->GetTree());
      ui::test::Click(window->m_hWnd, IDCANCEL);
    };
    const BOOL finished = RunWizard(request, [&](CPropertyPage* page) -> UINT {
      if (auto* options = dynamic_cast<CDownloadWizardRestoreOptionPage*>(page)) {
        optionsPage = options;
        auto* points = static_cast<CComboBox*>(options->GetDlgItem(IDC_ROPT_POINT));
        // The newest point is the default; the second time the page stays.
        if (++optionsShown == 2) return IDCANCEL;
        EXPECT_EQ(points->GetCount() - 1, points->GetCurSel());
        return ID_WIZNEXT;
      }
      if (dynamic_cast<CDownloadWizardPage3*>(page)) {
        auto* points = static_cast<CComboBox*>(optionsPage->GetDlgItem(IDC_ROPT_POINT));
        points->GetLBText(points->GetCurSel(), pointAfter);
        return ID_WIZFINISH;
      }
      return IDCANCEL;
    });
    ASSERT_EQ(1u, questions.size());
    const std::string said = ov::test::ToUtf8(questions[0].c_str());
    EXPECT_NE(std::string::npos, said.find("older backups hold 2 of them")) << said;
    EXPECT_NE(std::string::npos, said.find("the newest that holds them?")) << said;
    if (reply == IDNO) {
      EXPECT_FALSE(finished);
      EXPECT_EQ(2, optionsShown);
      EXPECT_FALSE(std::filesystem::exists(scratch.Native("src/a.txt")));
      continue;
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(1, optionsShown);
    // The files as the backup before the emptied folder's held them.
    EXPECT_EQ(m_newest.bytes, StateOf(scratch.Native("src/a.txt")).bytes);
    EXPECT_EQ(m_b.bytes, StateOf(scratch.Native("src/sub/b.txt")).bytes);
    KString older;
    KDateUtil::TimeToString(request.Info.RestorePoint, older);
    EXPECT_NE(-1, said.find(ov::test::ToUtf8(older)));
    EXPECT_EQ(CString(static_cast<const TCHAR*>(older)), pointAfter) << "the page shows the point taken";
    // The end of the restore shows its log, which tells what it restored
    // and no more: the question said from which backup.
    EXPECT_NE(std::string::npos, lastLog.find("a.txt")) << lastLog;
    EXPECT_EQ(std::string::npos, lastLog.find(ov::test::ToUtf8(older))) << lastLog;
  }
  m_onOther = nullptr;
}

}  // namespace
