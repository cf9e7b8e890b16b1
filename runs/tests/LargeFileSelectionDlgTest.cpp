// The large source selection: it shows the set's sources in the tree, OK
// writes the checks back into the set and Cancel does not, and resizing
// keeps tree and list equally wide with OK and Cancel under the list.
#include "runs/LargeFileSelectionDlg.h"

#include <gtest/gtest.h>

#include "engine/core/DirInfo.h"
#include "engine/core/FileTypesDatabase.h"
#include "gui/WindowRoads.h"
#include "runs/tests/RunWindowTestSupport.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

class LargeFileSelectionDlgTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    ui::EnsureApplication();
    m_files.Write("root/a/x.txt", "x");
    m_files.Write("root/b/y.txt", "y");
    RefreshDriveList();
    GetWindowRoads().EditFileTypes = [](CBackupListItemInfo* entry, CWnd*) {
      entry->m_IncludeTypes.Add(CFileTypesDatabase::AllFilesType);
      return 1;
    };
    m_set.m_IncludeList.Add(TRUE, Folder("root/a"), CFileTypesDatabase::AllFilesType, _T(""));
  }
  void TearDown() override {
    ui::SetModalHook(nullptr);
    GetWindowRoads() = CWindowRoads();
    TestHome::TearDown();
  }
  KString Folder(const char* name) const { return m_files.Path(name) + _T("/"); }
  // Checks root/b in the open dialog and leaves it with `button`.
  void CheckBAndLeave(CLargeFileSelectionDlg& dialog, int button) {
    ui::SetModalHook([&dialog, button, this](HWND h) {
      CBackupFileTreeCtrl& tree = dialog.GetTree();
      HTREEITEM a = tree.FindPathItem(Folder("root/a"), CBackupFileTreeCtrl::KIND_FOLDER);
      HTREEITEM b = tree.FindPathItem(Folder("root/b"), CBackupFileTreeCtrl::KIND_FOLDER);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(tree.GetItemCheck(a), 1);
      tree.OnCheckClicked(b, 0, 1);
      tree.SelectItem(b);
      EXPECT_TRUE(ui::test::Click(h, button));
    });
  }

  ov::test::TempFolder m_files;
  CDirInfo m_set;
};

TEST_F(LargeFileSelectionDlgTest, OkWritesTheChecksBackAndCancelDoesNot) {
  struct Row {
    int button;
    INT_PTR result;
    int inclusions;
  };
  const Row rows[] = {{IDOK, IDOK, 2}, {IDCANCEL, IDCANCEL, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.button);
    CDirInfo set;
    set.Copy(&m_set);
    CLargeFileSelectionDlg dialog(nullptr, &set);
    CheckBAndLeave(dialog, row.button);
    EXPECT_EQ(dialog.DoModal(), row.result);
    ASSERT_EQ(set.m_IncludeList.GetSize(), row.inclusions);
    EXPECT_EQ(set.m_IncludeList.GetItem(0)->GetPath(), Folder("root/a"));
    if (row.inclusions == 2) {
      EXPECT_EQ(set.m_IncludeList.GetItem(1)->GetPath(), Folder("root/b"));
    }
  }
}

TEST_F(LargeFileSelectionDlgTest, ResizingSharesTheWidthBetweenTreeAndList) {
  CLargeFileSelectionDlg dialog(nullptr, &m_set);
  ui::SetModalHook([&](HWND h) {
    auto place = [&](int id) {
      CRect rect;
      dialog.GetDlgItem(id)->GetWindowRect(&rect);
      dialog.ScreenToClient(&rect);
      return rect;
    };
    const int gap = place(IDC_LARGE_SOURCE_FILES).left - place(IDC_LARGE_SOURCE_TREE).right;
    for (int width : {900, 500}) {
      SCOPED_TRACE(width);
      dialog.MoveWindow(0, 0, width, 600);
      const CRect tree = place(IDC_LARGE_SOURCE_TREE), list = place(IDC_LARGE_SOURCE_FILES);
      const CRect ok = place(IDOK), cancel = place(IDCANCEL), add = place(ID_LARGE_ADD_NETWORK_FOLDER);
      EXPECT_NEAR(tree.Width(), list.Width(), 1);
      EXPECT_NEAR(list.left - tree.right, gap, 1);
      EXPECT_EQ(ok.left, list.left);
      EXPECT_EQ(cancel.right, list.right);
      EXPECT_LT(ok.right, cancel.left);
      EXPECT_EQ(ok.top, add.top);
      EXPECT_GT(add.top, tree.bottom);
      EXPECT_EQ(add.left, tree.left);
    }
    EXPECT_TRUE(ui::test::Click(h, IDCANCEL));
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// Tree and list stand at the top of the dialog, at its margin, with no
// field above them, at every size; a folder is reached in the tree, and
// Enter there ends the dialog with its default button.
TEST_F(LargeFileSelectionDlgTest, TreeAndListStandAtTheTopWithNothingAboveThem) {
  m_files.MakeFolder("root/b/deep");
  CLargeFileSelectionDlg dialog(nullptr, &m_set);
  ui::SetModalHook([&](HWND h) {
    auto place = [&](int id) {
      CRect rect;
      dialog.GetDlgItem(id)->GetWindowRect(&rect);
      dialog.ScreenToClient(&rect);
      return rect;
    };
    for (int width : {900, 500}) {
      SCOPED_TRACE(width);
      dialog.MoveWindow(0, 0, width, 600);
      const CRect tree = place(IDC_LARGE_SOURCE_TREE), list = place(IDC_LARGE_SOURCE_FILES);
      EXPECT_EQ(tree.top, tree.left) << "the margin above the tree is the one beside it";
      EXPECT_EQ(list.top, tree.top);
    }
    EXPECT_EQ(runtest::CountTextFields(h), 0);
    CBackupFileTreeCtrl& tree = dialog.GetTree();
    HTREEITEM deep = tree.FindPathItem(Folder("root/b/deep"), CBackupFileTreeCtrl::KIND_FOLDER);
    ASSERT_NE(deep, nullptr);
    tree.SelectItem(deep);
    tree.SetFocus();
    EXPECT_TRUE(ui::test::PressKey(h, VK_RETURN));
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

// The chosen folder's files fill the list beside the tree. Its one column
// has no name: no heading row stands empty above the files, as on the
// sources page.
TEST_F(LargeFileSelectionDlgTest, TheFilesStandAtTheTopOfTheListUnderNoEmptyHeading) {
  CLargeFileSelectionDlg dialog(nullptr, &m_set);
  bool shown = false;
  ui::SetModalHook([&](HWND h) {
    CBackupFileTreeCtrl& tree = dialog.GetTree();
    tree.SelectItem(tree.FindPathItem(Folder("root/a"), CBackupFileTreeCtrl::KIND_FOLDER));
    CBackupFileListCtrl& files = dialog.GetFileList();
    files.FinishFilling();
    ASSERT_EQ(files.GetItemCount(), 1);
    CRect row;
    ASSERT_TRUE(files.GetItemRect(0, &row, LVIR_BOUNDS));
    EXPECT_LT(row.top, row.Height()) << "the first file stands a row below the list's top";
    shown = true;
    EXPECT_TRUE(ui::test::Click(h, IDCANCEL));
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(shown);
}

}  // namespace
