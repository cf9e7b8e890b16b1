// The copy-folder dialog: each file lands below the target with exactly one
// separator between the target and the file's path below the source; files
// are chosen by type; a missing target, a cancel between files and folders
// that cannot be made are handled, and success is said only when every file
// was copied.
#include "runs/CopyFolderDlg.h"

#include <gtest/gtest.h>

#include "gui/ListBoxDlg.h"
#include "platform/ui/CueBanner.h"
#include "platform/ui/FolderPicker.h"
#include "runs/tests/CopyTestSupport.h"
#include "testing/ui/TestHelper.h"

namespace {

TEST(CopyFolderDlgNames, DestinationJoinsWithOneSeparator) {
  const struct {
    const char* source;
    const char* target;
    const char* file;
    const char* destination;
  } rows[] = {
      {"/home/ann/Data/", "/media/disc/Copy", "/home/ann/Data/x/a.txt", "/media/disc/Copy/x/a.txt"},
      {"/home/ann/Data/", "/media/disc/Copy/", "/home/ann/Data/x/a.txt", "/media/disc/Copy/x/a.txt"},
      {"/home/ann/Data", "/media/disc/Copy", "/home/ann/Data/x/a.txt", "/media/disc/Copy/x/a.txt"},
      {"/home/ann/Data", "/media/disc/Copy//", "/home/ann/Data/a.txt", "/media/disc/Copy/a.txt"},
      {"/home/ann/Data/", "/", "/home/ann/Data/a.txt", "/a.txt"},
      // A file outside the source keeps only its name.
      {"/home/ann/Data/", "/media/disc/Copy", "/srv/other/a.txt", "/media/disc/Copy/a.txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.source) + " " + row.target);
    EXPECT_EQ(ov::test::FromUtf8(row.destination),
              CCopyFolderDlg::GetDestination(ov::test::FromUtf8(row.source), ov::test::FromUtf8(row.target),
                                             ov::test::FromUtf8(row.file)));
  }
}

TEST(CopyFolderDlgNames, MaskOfAFileTypeEntry) {
  const struct {
    const char* text;
    const char* mask;
  } rows[] = {
      {"Documents", "Documents"},
      {"Documents (*.doc;*.txt)", "*.doc;*.txt"},
      {"Pictures ( *.jpg )", "*.jpg"},
      {"Odd (*.a", "*.a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ov::test::FromUtf8(row.mask), CCopyFolderDlg::GetMaskOfTypeText(ov::test::FromUtf8(row.text)));
  }
}

class CopyFolderDlgTest : public copytest::CopyToolsTest {
 protected:
  void SetUp() override {
    copytest::CopyToolsTest::SetUp();
    m_folder.Write("Data/a.txt", "alpha");
    m_folder.Write("Data/x/b.txt", "bravo");
    m_folder.Write("Data/x/y/c.txt", "charlie");
    m_folder.Write("Data/photo.jpg", "not a document");
  }
  // Opens the dialog on Data/, picks the type, the folder mode and the
  // target, runs `during` and presses OK; then Cancel closes the dialog.
  void Run(const std::u16string& target, const std::function<void(HWND)>& before = nullptr) {
    CCopyFolderDlg dialog(nullptr);
    dialog.m_strSource = m_folder.Path("Data/");
    ui::SetModalHook([&](HWND hwnd) {
      CComboBox* types = static_cast<CComboBox*>(CWnd::FromHandle(::GetDlgItem(hwnd, IDC_COPYDIR_FILE_TYPE)));
      types->SetCurSel(types->FindStringExact(-1, _T("Documents")));
      ui::test::Click(hwnd, IDC_COPYDIR_MODE_FOLDER);
      ui::test::TypeText(hwnd, IDC_COPYDIR_TARGET, target);
      m_dialog = hwnd;
      if (before) before(hwnd);
      ui::test::Click(hwnd, IDOK);
      m_idleBar = Bar();
      m_stayedOpen = ::IsWindowVisible(hwnd) && ::IsWindowEnabled(::GetDlgItem(hwnd, IDOK));
      m_closeText = [&] {
        WCHAR text[64] = {};
        ::GetDlgItemText(hwnd, IDCANCEL, text, 64);
        return std::u16string(text);
      }();
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    m_copied = dialog.m_nCopied;
  }
  // The copy's progress bar as the dialog shows it now.
  LRESULT Bar() const { return ::SendDlgItemMessageW(m_dialog, IDC_COPYDIR_PROGRESS, PBM_GETPOS, 0, 0); }
  HWND m_dialog = nullptr;
  LRESULT m_idleBar = -1;
  bool m_stayedOpen = false;
  std::u16string m_closeText;
  int m_copied = 0;
};

TEST_F(CopyFolderDlgTest, CopiesTheFilesOfTheTypeBelowTheTarget) {
  LRESULT barAtTheEnd = -1;
  m_answer = [&](const std::u16string&, UINT) {
    barAtTheEnd = Bar();
    return IDOK;
  };
  Run(m_folder.Wide("Copy/"));
  // Full while the end is told, empty once the dialog is idle again.
  EXPECT_EQ(100, barAtTheEnd);
  EXPECT_EQ(0, m_idleBar);
  EXPECT_EQ("alpha", m_folder.Read("Copy/a.txt"));
  EXPECT_EQ("bravo", m_folder.Read("Copy/x/b.txt"));
  EXPECT_EQ("charlie", m_folder.Read("Copy/x/y/c.txt"));
  EXPECT_FALSE(m_folder.Exists("Copy/photo.jpg"));
  EXPECT_EQ(std::vector<std::u16string>{Text(IDS_COPY_FOLDER_DONE)}, m_boxes);
  EXPECT_TRUE(m_stayedOpen);
  EXPECT_EQ(Text(472), m_closeText);
}

// An empty target copies nothing; the empty fields show no text of their
// own, their labels say what goes there.
TEST_F(CopyFolderDlgTest, AnEmptyTargetCopiesNothing) {
  std::u16string sourceCue, targetCue;
  Run(u"", [&](HWND hwnd) {
    sourceCue = ui::GetCueBanner(::GetDlgItem(hwnd, IDC_COPYDIR_SOURCE));
    targetCue = ui::GetCueBanner(::GetDlgItem(hwnd, IDC_COPYDIR_TARGET));
  });
  EXPECT_EQ(sourceCue, u"");
  EXPECT_EQ(targetCue, u"");
  EXPECT_EQ(std::vector<std::u16string>{Text(IDS_COPY_FOLDER_NO_TARGET)}, m_boxes);
  EXPECT_FALSE(m_folder.Exists("Copy"));
}

TEST_F(CopyFolderDlgTest, CancelDuringTheCopyEndsItAfterTheCurrentFile) {
  m_answer = [&](const std::u16string&, UINT) { return IDYES; };
  // The Cancel is waiting when the copy starts: the copy lets it through
  // before its first file.
  Run(m_folder.Wide("Copy"), [](HWND hwnd) { ::PostMessage(hwnd, WM_COMMAND, IDCANCEL, 0); });
  ASSERT_EQ(2u, m_boxes.size()) << ov::test::ToUtf8(KString(m_boxes[0].c_str()));
  EXPECT_EQ(Text(IDS_COPY_STOP_QUESTION), m_boxes[0]);
  EXPECT_EQ(Text(IDS_COPY_FOLDER_INCOMPLETE, 1, 3), m_boxes[1]);
  EXPECT_EQ(1, m_copied);
  EXPECT_EQ(0, m_idleBar) << "a stopped copy leaves no bar part way";
  EXPECT_TRUE(m_stayedOpen);
}

TEST_F(CopyFolderDlgTest, AFolderThatCannotBeMadeIsAskedAbout) {
  m_folder.Write("blocked", "a file where a folder would be");
  const std::u16string target = m_folder.Wide("blocked/Copy");
  int folderQuestions = 0;
  m_answer = [&](const std::u16string& text, UINT) {
    if (text.find(u"could not be written") != std::u16string::npos) return IDABORT;
    if (text.find(u"could not be made") == std::u16string::npos) return IDOK;
    ++folderQuestions;
    return folderQuestions < 3 ? IDRETRY : IDIGNORE;
  };
  Run(target);
  // Retry twice, then Ignore: the folder was tried three times, then the
  // copy, whose failure was answered Abort.
  EXPECT_EQ(3, folderQuestions);
  ASSERT_EQ(5u, m_boxes.size());
  // All about the first file of the list, whichever that is.
  bool named = false;
  for (const char* name : {"a.txt", "x/b.txt", "x/y/c.txt"}) {
    const KString path = ov::test::FromUtf8(m_folder.Native(std::string("blocked/Copy/") + name));
    if (m_boxes[0] != Text(467, static_cast<const TCHAR*>(path))) continue;
    named = true;
    EXPECT_EQ(m_boxes[0], m_boxes[1]);
    EXPECT_EQ(m_boxes[0], m_boxes[2]);
    EXPECT_EQ(Text(466, static_cast<const TCHAR*>(path)), m_boxes[3]);
  }
  EXPECT_TRUE(named) << ov::test::ToUtf8(KString(m_boxes[0].c_str()));
  EXPECT_EQ(Text(IDS_COPY_FOLDER_INCOMPLETE, 0, 3), m_boxes[4]);
}

TEST_F(CopyFolderDlgTest, TheWizardModeHandsTheFilesToTheCopyWizard) {
  CCopyFolderDlg dialog(nullptr);
  dialog.m_strSource = m_folder.Path("Data/");
  bool clearOldCopies = false;
  int listed = -1;
  ui::SetModalHook([&](HWND hwnd) {
    CComboBox* types = static_cast<CComboBox*>(CWnd::FromHandle(::GetDlgItem(hwnd, IDC_COPYDIR_FILE_TYPE)));
    types->SetCurSel(types->FindStringExact(-1, _T("Documents")));
    ui::test::Click(hwnd, IDC_COPYDIR_MODE_WIZARD);
    // The wizard's first step: the files of the type, earlier copies of
    // the job cleared; it is closed again.
    ui::SetModalHook([&](HWND page) {
      clearOldCopies = ::IsDlgButtonChecked(page, IDC_COPY_CLEAR_OLD) == BST_CHECKED;
      ui::SetModalHook([&](HWND list) {
        CWnd* window = CWnd::FromHandle(list);
        if (auto* files = dynamic_cast<CListBoxDlg*>(window)) listed = files->m_List.GetItemCount();
        ui::test::Click(list, IDCANCEL);
      });
      ui::test::Click(page, IDC_COPY_SHOW_FILES);
      ui::test::Click(page, IDCANCEL);
    });
    ui::test::Click(hwnd, IDOK);
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  EXPECT_TRUE(clearOldCopies);
  EXPECT_EQ(3, listed);
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(CopyFolderDlgTest, WithoutAFolderItAsksForOneFirst) {
  std::vector<std::u16string> titles;
  ui::SetFolderPickerHook([&](const std::u16string& title, const std::u16string&) {
    titles.push_back(title);
    return m_folder.Wide("Data");
  });
  CCopyFolderDlg dialog(nullptr);
  std::u16string shown;
  ui::SetModalHook([&](HWND hwnd) {
    WCHAR text[1024] = {};
    ::GetDlgItemText(hwnd, IDC_COPYDIR_SOURCE, text, 1024);
    shown = text;
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  ui::SetFolderPickerHook(nullptr);
  EXPECT_EQ(std::vector<std::u16string>{Text(IDS_COPY_FOLDER_SOURCE_TITLE)}, titles);
  EXPECT_EQ(m_folder.Wide("Data/"), shown);
}

TEST_F(CopyFolderDlgTest, WithoutAFolderOkAsksAgainAndCopiesNothing) {
  int asked = 0;
  ui::SetFolderPickerHook([&](const std::u16string&, const std::u16string&) {
    ++asked;
    return std::u16string();
  });
  CCopyFolderDlg dialog(nullptr);
  ui::SetModalHook([&](HWND hwnd) {
    ui::test::Click(hwnd, IDC_COPYDIR_MODE_FOLDER);
    ui::test::TypeText(hwnd, IDC_COPYDIR_TARGET, m_folder.Wide("Copy"));
    ui::test::Click(hwnd, IDOK);
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  ui::SetFolderPickerHook(nullptr);
  EXPECT_EQ(2, asked);
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_FALSE(m_folder.Exists("Copy"));
}

}  // namespace
