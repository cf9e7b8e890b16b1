/*
 * Small catalogs are saved to a temporary folder, loaded into a CBackedFilesList, and a
 * CBackedFilesTree is built over that list; the tests compare what a walk or a look-up finds with
 * the paths that went in. The list merges the versions of each file in backup order, and the
 * tree's items point at the list's own file entries, so the list is loaded before the tree is
 * made. Folders come into being as they are opened, which is why the order of calls matters
 * wherever items are counted.
 */
#include "engine/catalog/BackedFilesTree.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/catalog/BackupCatalog.h"
#include "engine/base/ProcessObject.h"
#include "testing/ZipTestSupport.h"
#include "util/CharSet.h"

namespace {

// Keeps what the tree reports while it is being constructed. The tests read the fields right after
// the constructor returns, with no other call between.
class CRecorder : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    if (type == PM_TREE_TOTAL) total = static_cast<int>(ProcessMessageValue(data));
    if (type == PM_TREE_ITEM) ++items;
    // Each report overwrites the one before, so the tests check where the progress ends, not the
    // steps on the way.
    if (type == PM_ACTION) lastPercent = static_cast<int>(ProcessMessageValue(data));
    return 1;
  }
  // The -1 tells a message that never came from one that carried 0.
  int total = -1, items = 0, lastPercent = -1;
};

// Writes one catalog and returns its path for LoadCatalogs. The archive name is the catalog's name
// plus ".zip", so "c1" gives "c1.zip", by which a test tells which backup a version belongs to. A
// failed save marks the test as failed, but the path is still returned.
KString Save(ov::test::TempFolder& folder, const char* name, int64_t time, std::vector<CBackupCatalog::CRecord> records) {
  CBackupCatalog catalog;
  catalog.m_nBackupTime = time;
  catalog.m_strArchiveName = K(std::string(name) + ".zip");
  for (auto& r : records) catalog.Add(r);
  EXPECT_TRUE(catalog.Save(folder.Path(name)));
  return folder.Path(name);
}

// Goes one level deep, in sibling order. The "/" added to folders keeps a file "b" and a folder
// "b" apart in the expected lists.
std::vector<std::string> Titles(const CBackedFileTreeItem* item) {
  std::vector<std::string> titles;
  for (const CBackedFileTreeItem* c = item->GetFirstChildItem(); c; c = c->GetNextItem())
    titles.push_back(std::string(CImmutableANSIString(c->GetTitle(), CP_UTF8)) + (c->IsDirectory() ? "/" : ""));
  return titles;
}

}  // namespace

TEST(BackedFilesTreeTest, VersionsMergeInBackupOrderAndDeletionsCount) {
  ov::test::TempFolder folder;
  KStringArray catalogs;
  // Given newest first: the list orders by backup time, not by argument.
  catalogs.Add(Save(folder, "c3", 300, {{"/d/a.txt", 0, 0, 0, 0, CBackupCatalog::FLAG_DELETED}}));
  catalogs.Add(Save(folder, "c2", 200, {{"/d/a.txt", 7, 20, 0100644, 0, 0}}));
  catalogs.Add(Save(folder, "c1", 100, {{"/d/a.txt", 5, 10, 0100644, 0, 0}, {"/d/b.txt", 1, 1, 0100644, 0, 0}}));
  CBackedFilesList list;
  ASSERT_TRUE(list.LoadCatalogs(catalogs));
  ASSERT_EQ(2, list.GetSize());
  ASSERT_EQ(3, list.GetBackupCount());
  CBackedUpFileInfo* a = list.Find(_T("/d/a.txt"));
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(5, a->GetFirstVersionInfo()->m_nSize);
  EXPECT_EQ(7, a->GetFirstVersionInfo()->GetNext()->m_nSize);
  EXPECT_TRUE(a->GetLastVersionInfo()->m_bDeleted);
  // The chain holds three versions (size 5, size 7, the deletion), but the count leaves the
  // deletion out.
  EXPECT_EQ(2, a->GetVersionCount());
  // The version in force at a moment is the newest one at or before it: 150 still gives the backup
  // of 100 with size 5. The -1 is expected at 300, where the deletion is the newest, and at 0 and
  // 50, before the first backup.
  struct { int64_t at; int64_t size; } points[] = {{100, 5}, {150, 5}, {200, 7}, {250, 7}, {300, -1}, {0, -1}, {50, -1}};
  for (const auto& p : points) {
    const CBackedFileVersionInfo* v = a->GetVersionAt(p.at);
    EXPECT_EQ(p.size, v ? v->m_nSize : -1) << p.at;
  }
  // c1 was handed over last but is the oldest, so a version must still lead to its own backup
  // after the sorting.
  EXPECT_TRUE(list.GetBackupOf(*a->GetFirstVersionInfo()).ArchiveName == _T("c1.zip"));
  EXPECT_EQ(nullptr, list.Find(_T("/d/c.txt")));
}

TEST(BackedFilesTreeTest, TreeFollowsFoldersAndKeepsFileAndFolderOfOneName) {
  ov::test::TempFolder folder;
  KStringArray catalogs;
  catalogs.Add(Save(folder, "c1", 100,
                    {{"/home/u/b", 1, 1, 0100644, 0, 0},
                     {"/home/u/b/x", 1, 1, 0100644, 0, 0},
                     {"/home/u/b.txt", 1, 1, 0100644, 0, 0},
                     {"/home/u/a/one", 1, 1, 0100644, 0, 0},
                     {"/home/v/two", 1, 1, 0100644, 0, 0},
                     {"HKEY_CURRENT_USER\\Software\\Ovindo", 0, 0, 0, 0, 0}}));
  CBackedFilesList list;
  ASSERT_TRUE(list.LoadCatalogs(catalogs));
  CRecorder recorder;
  CBackedFilesTree tree(list, &recorder);
  // Total and items count the six entries of the list, the registry key included; the folders on
  // the way, such as "home" and "u", are not counted.
  EXPECT_EQ(6, recorder.total);
  EXPECT_EQ(6, recorder.items);
  EXPECT_EQ(100, recorder.lastPercent);
  EXPECT_EQ((std::vector<std::string>{"home/"}), Titles(tree.GetRootFileItem()));
  CBackedFileTreeItem* u = tree.FindItem(_T("/home/u/"));
  ASSERT_NE(nullptr, u);
  // In the order of the full paths: "b.txt" sorts before "b/x".
  EXPECT_EQ((std::vector<std::string>{"a/", "b", "b.txt", "b/"}), Titles(u));
  CBackedFileTreeItem* x = tree.FindItem(_T("/home/u/b/x"));
  ASSERT_NE(nullptr, x);
  // The same pointer, not an equal copy: the item refers to the entry that the list owns.
  EXPECT_EQ(list.Find(_T("/home/u/b/x")), x->GetFileInfo());
  EXPECT_EQ((std::vector<std::string>{"HKEY_CURRENT_USER/"}), Titles(tree.GetRootRegistryItem()));
  EXPECT_NE(nullptr, tree.FindItem(_T("HKEY_CURRENT_USER\\Software\\Ovindo")));
  EXPECT_EQ(nullptr, tree.FindItem(_T("/home/w")));
}

TEST(BackedFilesTreeTest, DamagedCatalogIsReportedAndTheOthersStillLoad) {
  ov::test::TempFolder folder;
  KStringArray catalogs;
  catalogs.Add(Save(folder, "c1", 100, {{"/d/a", 1, 1, 0100644, 0, 0}}));
  folder.Write("bad.ovcat", "not a catalog");
  catalogs.Add(folder.Path("bad.ovcat"));
  CBackedFilesList list;
  KStringArray errors;
  // False means that at least one catalog failed, not that the list is empty; the file from c1 is
  // there all the same.
  EXPECT_FALSE(list.LoadCatalogs(catalogs, &errors));
  EXPECT_EQ(1, errors.GetSize());
  EXPECT_EQ(1, list.GetSize());
}

namespace {

// The whole tree below `item` as "name/{child,child}" ("/" marks folders),
// made by walking it as a browser does.
std::string Render(const CBackedFileTreeItem* item) {
  std::string text;
  for (const CBackedFileTreeItem* c = item->GetFirstChildItem(); c; c = c->GetNextItem()) {
    if (!text.empty()) text += ",";
    text += std::string(CImmutableANSIString(c->GetTitle(), CP_UTF8));
    if (c->IsDirectory()) text += "/";
    // Asking for the first child opens the folder, so a full walk makes the whole tree. A folder
    // without entries gets no braces: "/d/other/" shows as "other/".
    if (c->GetFirstChildItem()) text += "{" + Render(c) + "}";
  }
  return text;
}

}  // namespace

// Folders are made from the runs of the sorted list as they are opened:
// what a walk finds must be the folders and files the paths name, however
// the names' bytes sort around the separators.
TEST(BackedFilesTreeTest, FoldersMadeOnOpeningHoldWhatThePathsName) {
  // The expected texts follow the byte order of the full paths: "-", "." and "/" sort in that
  // order before letters, hence "b-c/", "b.c", "b/", "bc". Likewise "/top//z/" comes before
  // "/top/y", so z precedes y.
  struct Case {
    const char* label;
    std::vector<std::string> paths;
    std::string files;     // below "/"
    std::string registry;  // below the registry root
  } cases[] = {
      {"nested folders and neighbours whose names sort around the separator",
       {"/a/b/c", "/a/b.c", "/a/b-c/d", "/a/bc", "/ab/x", "/a/b/d/e"},
       "a/{b-c/{d},b.c,b/{c,d/{e}},bc},ab/{x}", ""},
      {"a file replaced by a folder keeps both",
       {"/d/f", "/d/f/inner"}, "d/{f,f/{inner}}", ""},
      {"a folder saved for itself gathers what later backups found in it",
       {"/d/empty/", "/d/empty/new", "/d/other/"}, "d/{empty/{new},other/}", ""},
      {"doubled separators make no empty names and one folder",
       {"//top//x", "/top/y", "/top//z/"}, "top/{x,z/,y}", ""},
      {"registry keys form their own tree, split at backslashes",
       {"/f", "HKEY_CURRENT_USER\\Software\\A/B", "HKEY_CURRENT_USER\\Software\\C", "HKLM\\X"},
       "f", "HKEY_CURRENT_USER/{Software/{A/B,C}},HKLM/{X}"},
      {"names beyond ASCII", {"/d/\xC3\xA9t\xC3\xA9/\xF0\x9F\x98\x80"}, "d/{\xC3\xA9t\xC3\xA9/{\xF0\x9F\x98\x80}}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ov::test::TempFolder folder;
    std::vector<CBackupCatalog::CRecord> records;
    for (const std::string& path : c.paths) records.push_back({path, 1, 1, 0100644, 0, 0});
    KStringArray catalogs;
    catalogs.Add(Save(folder, "c1", 100, records));
    CBackedFilesList list;
    ASSERT_TRUE(list.LoadCatalogs(catalogs));
    // The tree can be built without a controller; progress messages are optional.
    CBackedFilesTree tree(list, nullptr);
    EXPECT_EQ(c.files, Render(tree.GetRootFileItem()));
    EXPECT_EQ(c.registry, Render(tree.GetRootRegistryItem()));
    // Every file's item is found by its path and holds that file.
    for (int i = 0; i < list.GetSize(); ++i) {
      const KString name = list.GetAt(i)->GetFileName();
      CBackedFileTreeItem* item = tree.FindItem(name);
      ASSERT_NE(nullptr, item) << std::string(CImmutableANSIString(name, CP_UTF8));
      // With "/d/f" and "/d/f/inner" both saved, the look-up of "/d/f" must give the file's item,
      // not the folder of the same title.
      EXPECT_EQ(list.GetAt(i), item->GetFileInfo());
    }
  }
}

// Only the folders opened are made: a tree of many files starts with its
// two roots, tells that a folder has children without making them, and an
// opened folder makes its own entries only.
TEST(BackedFilesTreeTest, OnlyOpenedFoldersAreMade) {
  ov::test::TempFolder folder;
  std::vector<CBackupCatalog::CRecord> records;
  for (int f = 0; f < 10; ++f)
    for (int i = 0; i < 50; ++i)
      records.push_back({"/data/f" + std::to_string(f) + "/file" + std::to_string(i), 1, 1, 0100644, 0, 0});
  KStringArray catalogs;
  catalogs.Add(Save(folder, "c1", 100, records));
  CBackedFilesList list;
  ASSERT_TRUE(list.LoadCatalogs(catalogs));
  CRecorder recorder;
  CBackedFilesTree tree(list, &recorder);
  // All 500 files are reported although only the two roots exist as items.
  EXPECT_EQ(500, recorder.items);
  EXPECT_EQ(2, tree.GetItemCount());
  EXPECT_TRUE(tree.GetRootFileItem()->HasChildren());
  EXPECT_FALSE(tree.GetRootRegistryItem()->HasChildren());
  CBackedFileTreeItem* data = tree.GetRootFileItem()->GetFirstChildItem();
  ASSERT_NE(nullptr, data);
  EXPECT_TRUE(data->HasChildren());
  // Opening the root made one item, "data"; asking whether it has children made none.
  EXPECT_EQ(3, tree.GetItemCount());
  CBackedFileTreeItem* f3 = tree.FindItem(_T("/data/f3/"));
  ASSERT_NE(nullptr, f3);
  // Finding f3 opens "/data" and makes its 10 folders, but not the files in f3.
  EXPECT_EQ(3 + 10, tree.GetItemCount());
  int entries = 0;
  for (CBackedFileTreeItem* c = f3->GetFirstChildItem(); c; c = c->GetNextItem()) ++entries;
  EXPECT_EQ(50, entries);
  // The walk above made the 50 files of f3, giving 63 items; the 450 files of the other nine
  // folders are still not made.
  EXPECT_EQ(3 + 10 + 50, tree.GetItemCount());
}
