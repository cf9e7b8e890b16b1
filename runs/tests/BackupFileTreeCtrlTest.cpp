// The tree of backup sources over a real folder tree: the states it shows
// for the set's inclusions and exclusions, the clicks that change them, the
// file list beside it, and the filter lists written back.

#include "runs/BackupFileTreeCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/base/ReserveState.h"
#include "engine/core/DirInfo.h"
#include "engine/core/FileTypesDatabase.h"
#include "engine/core/PathVariablesContainer.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/WindowRoads.h"
#include "platform/ui/Menu.h"
#include "platform/win32/KnownFolders.h"
#include "runs/BackupFileListCtrl.h"
#include "runs/tests/RunWindowTestSupport.h"
#include "util/DriveArray.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr int kTreeId = 1730;
constexpr int kListId = 1731;

class BackupFileTreeCtrlTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    ui::EnsureApplication();
    m_files.Write("root/a/x.txt", "x");
    m_files.Write("root/a/y.doc", "y");
    m_files.Write("root/b/z.txt", "z");
    m_files.MakeFolder("root/b/deep");
    RefreshDriveList();
    ASSERT_TRUE(m_parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, 640, 400), nullptr, 0));
    ASSERT_TRUE(m_tree.Create(TVS_HASBUTTONS | TVS_LINESATROOT | TVS_HASLINES | WS_VISIBLE, CRect(0, 0, 320, 400),
                              &m_parent, kTreeId));
    ASSERT_TRUE(m_list.Create(LVS_REPORT | WS_VISIBLE, CRect(320, 0, 640, 400), &m_parent, kListId));
    GetWindowRoads().EditFileTypes = [](CBackupListItemInfo* entry, CWnd*) {
      entry->m_IncludeTypes.Add(CFileTypesDatabase::AllFilesType);
      return 1;
    };
  }
  void TearDown() override {
    GetWindowRoads() = CWindowRoads();
    if (m_parent.m_hWnd) m_parent.DestroyWindow();
    TestHome::TearDown();
  }
  KString Folder(const char* name) const { return m_files.Path(name) + _T("/"); }
  HTREEITEM Item(const char* name) { return m_tree.FindPathItem(Folder(name), CBackupFileTreeCtrl::KIND_FOLDER); }
  void Fill() {
    m_tree.FillFromFilters(m_set.m_IncludeList, m_set.m_ExcludeList, &m_list);
  }
  // The paths of the list written back, inclusions or exclusions.
  std::vector<KString> Written(BOOL inclusions) {
    CFileFilterList list(inclusions ? CFileFilterList::INCLUSIONS : CFileFilterList::EXCLUSIONS);
    m_tree.GetFileFilterList(list, inclusions);
    std::vector<KString> paths;
    for (int i = 0; i < list.GetSize(); ++i) paths.push_back(list.GetItem(i)->GetPath());
    return paths;
  }

  ov::test::TempFolder m_files;
  CDirInfo m_set;
  CWnd m_parent;
  CBackupFileTreeCtrl m_tree;
  CBackupFileListCtrl m_list{&m_set};
};

TEST_F(BackupFileTreeCtrlTest, StatesFollowTheInclusionsAndExclusions) {
  m_set.m_IncludeList.Add(TRUE, Folder("root"), CFileTypesDatabase::AllFilesType, _T(""));
  m_set.m_ExcludeList.Add(Folder("root/b"), 1);
  Fill();
  struct Row {
    const char* folder;
    int state;
  };
  const Row rows[] = {
      {"root", 3},    // saved, with an exclusion below
      {"root/a", 1},  // saved with everything below
      {"root/b", 0},  // excluded
      {"", 2},        // the temporary folder: something below is saved
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    HTREEITEM item = *row.folder ? Item(row.folder) : m_tree.FindPathItem(m_files.Path() + _T("/"), 1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(m_tree.GetItemCheck(item), row.state);
  }
  EXPECT_EQ(Written(TRUE), std::vector<KString>{Folder("root")});
  EXPECT_EQ(Written(FALSE), std::vector<KString>{Folder("root/b")});
}

// Under the computer stand the volumes alone, each by its mount point; a
// folder of the user's home is reached through the volume that holds it and
// the folders above it, and is written back by its path (the home's part as
// the variable the set files use).
TEST_F(BackupFileTreeCtrlTest, UnderTheComputerStandTheVolumesAlone) {
  const std::string home = UserHomeFolder();
  std::filesystem::create_directories(home + "/docs/letters");
  CLangManager english;
  ASSERT_TRUE(runtest::LoadProgramTexts(english));
  CLangManager* kept = g_pLangManager;
  g_pLangManager = &english;
  Fill();
  g_pLangManager = kept;
  for (HTREEITEM c = m_tree.GetChildItem(m_tree.GetComputerRoot()); c; c = m_tree.GetNextSiblingItem(c)) {
    const CBackupFileListItemInfo* record = m_tree.GetRecord(c);
    ASSERT_NE(nullptr, record);
    bool volume = false;
    for (CFileAPI::CDriveInfo* drive = g_DriveArray.GetFirst(); drive; drive = g_DriveArray.GetNext()) {
      KString root = drive->GetRoot();
      if (!root.IsEmpty() && root[root.GetLength() - 1] != '/') root += _T("/");
      volume = volume || root == record->m_strPath;
    }
    EXPECT_TRUE(volume) << ov::test::ToUtf8(record->m_strPath);
  }

  const KString homePath = ov::test::FromUtf8(home) + _T("/");
  HTREEITEM letters = m_tree.FindPathItem(homePath + _T("docs/letters/"), CBackupFileTreeCtrl::KIND_FOLDER);
  ASSERT_NE(nullptr, letters);
  // Its parent folders up to a volume, the home among them.
  HTREEITEM homeItem = m_tree.GetParentItem(m_tree.GetParentItem(letters));
  ASSERT_NE(nullptr, homeItem);
  EXPECT_EQ(homePath, m_tree.GetRecord(homeItem)->m_strPath);
  EXPECT_NE(m_tree.GetComputerRoot(), m_tree.GetParentItem(homeItem)) << "the home is a folder of its volume";
  EXPECT_EQ(KString(m_tree.GetItemText(homeItem)), ov::test::FromUtf8(home.substr(home.rfind('/') + 1)));

  m_tree.OnCheckClicked(letters, 0, 1);
  const std::vector<KString> written = Written(TRUE);
  ASSERT_EQ(1u, written.size());
  EXPECT_EQ(homePath + _T("docs/letters/"), CPathVariablesContainer::GetDecodedPath(written[0]));
}

// The console edits a managed computer's set: a known folder it names stays
// a variable, for the managed computer to resolve in its own home, and a
// folder of the console's own home stays the path it is, never made into a
// variable of the console's.
TEST_F(BackupFileTreeCtrlTest, TheConsoleKeepsAManagedComputersFoldersAsTheyStand) {
  const KString letters = ov::test::FromUtf8(UserHomeFolder()) + _T("/Documents/Letters/");
  m_set.m_IncludeList.Add(TRUE, _T("$(Documents)/"), CFileTypesDatabase::AllFilesType, _T(""));
  m_set.m_IncludeList.Add(TRUE, letters, CFileTypesDatabase::AllFilesType, _T(""));
  CReserveState::SetNetworkAdminMode(TRUE);
  Fill();
  const std::vector<KString> written = Written(TRUE);
  CReserveState::SetNetworkAdminMode(FALSE);
  EXPECT_EQ(written, (std::vector<KString>{_T("$(Documents)/"), letters}));
}

// The registry root keeps its name and says in its tip what a registry
// is on this computer; other items have no tip of the tree's own.
TEST_F(BackupFileTreeCtrlTest, TheRegistryRootSaysWhatItHoldsHere) {
  CLangManager english;
  ASSERT_TRUE(runtest::LoadProgramTexts(english));
  CLangManager* kept = g_pLangManager;
  g_pLangManager = &english;
  Fill();
  auto tipOf = [&](HTREEITEM item) {
    WCHAR buffer[1024] = {};
    NMTVGETINFOTIPW tip{};
    tip.hdr.hwndFrom = m_tree.m_hWnd;
    tip.hdr.idFrom = kTreeId;
    tip.hdr.code = TVN_GETINFOTIPW;
    tip.pszText = buffer;
    tip.cchTextMax = 1024;
    tip.hItem = item;
    m_parent.SendMessage(WM_NOTIFY, kTreeId, reinterpret_cast<LPARAM>(&tip));
    return std::u16string(buffer);
  };
  ASSERT_NE(nullptr, m_tree.GetRegistryRoot());
  EXPECT_EQ(u"Program settings store", std::u16string(m_tree.GetItemText(m_tree.GetRegistryRoot()).GetString()));
  const std::u16string tip = tipOf(m_tree.GetRegistryRoot());
  EXPECT_NE(std::u16string::npos, tip.find(u"the program's own settings store")) << ov::test::ToUtf8(tip.c_str());
  EXPECT_EQ(u"", tipOf(m_tree.GetComputerRoot()));
  EXPECT_NE(0, m_tree.GetStyle() & TVS_INFOTIP);
  g_pLangManager = kept;
}

// The computer's root has no menu (shares are mounted by the desktop and
// show as drives); a folder's menu offers to save it.
TEST_F(BackupFileTreeCtrlTest, OnlyFoldersHaveAContextMenu) {
  Fill();
  std::vector<std::vector<UINT>> shown;
  ui::SetPopupMenuHook([&](HMENU menu) -> UINT {
    std::vector<UINT> ids;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) ids.push_back(::GetMenuItemID(menu, i));
    shown.push_back(ids);
    return 0;
  });
  ASSERT_NE(m_tree.GetComputerRoot(), nullptr);
  m_tree.ShowContextMenu(m_tree.GetComputerRoot(), CPoint(0, 0));
  EXPECT_TRUE(shown.empty());
  m_tree.ShowContextMenu(Item("root/a"), CPoint(0, 0));
  ui::SetPopupMenuHook(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(std::find(shown[0].begin(), shown[0].end(), static_cast<UINT>(CBackupFileTreeCtrl::ID_SAVE_FOLDER)),
            shown[0].end());
}

TEST_F(BackupFileTreeCtrlTest, ClicksChangeWhatIsWrittenBack) {
  m_set.m_IncludeList.Add(TRUE, Folder("root"), CFileTypesDatabase::AllFilesType, _T(""));
  m_set.m_ExcludeList.Add(Folder("root/b"), 1);
  Fill();
  // Checking the excluded folder drops its exclusion.
  HTREEITEM b = Item("root/b");
  ASSERT_NE(b, nullptr);
  m_tree.OnCheckClicked(b, 0, 1);
  EXPECT_EQ(m_tree.GetItemCheck(Item("root")), 1);
  EXPECT_TRUE(Written(FALSE).empty());
  // Clearing a folder inside an inclusion excludes it.
  HTREEITEM a = Item("root/a");
  m_tree.OnCheckClicked(a, 1, 0);
  EXPECT_EQ(m_tree.GetItemCheck(a), 0);
  EXPECT_EQ(m_tree.GetItemCheck(Item("root")), 3);
  EXPECT_EQ(Written(FALSE), std::vector<KString>{Folder("root/a")});
  EXPECT_EQ(Written(TRUE), std::vector<KString>{Folder("root")});
}

TEST_F(BackupFileTreeCtrlTest, CheckingANewFolderTakesItsFileTypesAndCoversWhatIsBelow) {
  m_set.m_IncludeList.Add(TRUE, Folder("root/a"), CFileTypesDatabase::AllFilesType, _T(""));
  Fill();
  HTREEITEM root = Item("root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(m_tree.GetItemCheck(root), 2);
  m_tree.OnCheckClicked(root, 2, 1);
  EXPECT_EQ(m_tree.GetItemCheck(root), 1);
  // The inclusion of root/a is covered by the new one and goes.
  EXPECT_EQ(Written(TRUE), std::vector<KString>{Folder("root")});

  // A file-type wizard that is cancelled leaves the folder unchecked.
  GetWindowRoads().EditFileTypes = [](CBackupListItemInfo*, CWnd*) { return 0; };
  HTREEITEM other = m_tree.FindPathItem(m_files.Path() + _T("/"), CBackupFileTreeCtrl::KIND_FOLDER);
  ASSERT_NE(other, nullptr);
  m_tree.OnCheckClicked(other, 2, 1);
  EXPECT_EQ(m_tree.GetItemCheck(other), 2);
  EXPECT_EQ(Written(TRUE), std::vector<KString>{Folder("root")});
}

// Checking one folder deep down shows its ancestors, up to the computer,
// with the grey tick of "something below is chosen", never the full one;
// clearing it again clears them.
TEST_F(BackupFileTreeCtrlTest, AncestorsOfOneCheckedFolderShowAPart) {
  Fill();
  HTREEITEM a = Item("root/a");
  ASSERT_NE(a, nullptr);
  std::vector<HTREEITEM> ancestors;
  for (HTREEITEM p = m_tree.GetParentItem(a); p; p = m_tree.GetParentItem(p)) ancestors.push_back(p);
  ASSERT_GE(ancestors.size(), 3u);
  const struct {
    int clicked;
    int ancestorState;
  } steps[] = {{1, 2}, {0, 0}, {1, 2}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.clicked);
    m_tree.OnCheckClicked(a, m_tree.GetItemCheck(a), step.clicked);
    EXPECT_EQ(m_tree.GetItemCheck(a), step.clicked);
    for (HTREEITEM p : ancestors) EXPECT_EQ(m_tree.GetItemCheck(p), step.ancestorState) << ov::test::ToUtf8(KString(m_tree.GetItemText(p)));
  }
}

TEST_F(BackupFileTreeCtrlTest, FileListShowsAndTogglesSingleFiles) {
  m_set.m_IncludeList.Add(TRUE, Folder("root/a"), _T("*.txt"), _T(""));
  Fill();
  HTREEITEM a = Item("root/a");
  ASSERT_NE(a, nullptr);
  m_list.ShowFolderFiles(m_tree.GetRecord(a));
  m_list.FinishFilling();
  ASSERT_EQ(m_list.GetItemCount(), 2);
  struct Row {
    const char* name;
    int image;
  };
  // Only the type the inclusion names is saved.
  const Row rows[] = {{"x.txt", 1}, {"y.doc", 0}};
  int doc = -1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int found = -1;
    for (int i = 0; i < m_list.GetItemCount(); ++i)
      if (m_list.GetItemText(i, 0) == CString(ov::test::FromUtf8(row.name))) found = i;
    ASSERT_GE(found, 0);
    EXPECT_EQ(m_list.GetItemImage(found), row.image);
    EXPECT_EQ(m_list.GetRowPath(found), Folder("root/a") + ov::test::FromUtf8(row.name));
    if (row.image == 0) doc = found;
  }
  // Checking the file the types leave out makes it a source of its own.
  m_list.ToggleFileCheck(doc);
  EXPECT_EQ(m_list.GetItemImage(doc), 1);
  const std::vector<KString> included = Written(TRUE);
  EXPECT_NE(std::find(included.begin(), included.end(), Folder("root/a") + _T("y.doc")), included.end());
  // And clearing it again forgets that source.
  m_list.ToggleFileCheck(doc);
  EXPECT_EQ(m_list.GetItemImage(doc), 0);
  EXPECT_EQ(Written(TRUE), std::vector<KString>{Folder("root/a")});
}

}  // namespace
