/*
 * Checks how saved catalogs merge into one list of files with their versions, and how that list
 * turns into a tree of folders. Save writes small catalogs to a scratch folder and LoadCatalogs
 * reads them back into a CBackedFilesList. CBackedFilesTree is then built over the list and
 * reports its progress while it is built. Its file items lead back to the list's own entries, not
 * to copies, so the list is declared first and outlives the tree.
 */
#include "engine/BackedFilesTree.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/BackupCatalog.h"
#include "engine/ProcessObject.h"
#include "engine/tests/ZipTestSupport.h"
#include "util/CharSet.h"

namespace {

class CRecorder : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    if (type == PM_TREE_TOTAL) total = static_cast<int>(ProcessMessageValue(data));
    if (type == PM_TREE_ITEM) ++items;
    if (type == PM_ACTION) lastPercent = static_cast<int>(ProcessMessageValue(data));
    return 1;
  }
  // The start value -1 tells a message that never came apart from one that carried 0.
  int total = -1, items = 0, lastPercent = -1;
};

// Writes one catalog with the given backup time and records, and returns its path, ready for
// LoadCatalogs. The archive name is the catalog's name with .zip, by which a test can tell which
// backup a version came from.
KString Save(ov::test::TempFolder& folder, const char* name, int64_t time, std::vector<CBackupCatalog::CRecord> records) {
  CBackupCatalog catalog;
  catalog.m_nBackupTime = time;
  catalog.m_strArchiveName = K(std::string(name) + ".zip");
  for (auto& r : records) catalog.Add(r);
  EXPECT_TRUE(catalog.Save(folder.Path(name)));
  return folder.Path(name);
}

// Lists the direct children in tree order. Folders get a slash at the end, so a file and a folder
// of one name can be told apart.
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
  // Three catalogs mention a.txt but the count is 2: the deletion ends the chain of versions and
  // is not counted as one.
  EXPECT_EQ(2, a->GetVersionCount());
  // A version holds from its own backup time until the next one. At 150 the size is still 5, at
  // 200 it is already 7, and from the deletion at 300 on there is none. Times before the first
  // backup give none either; -1 stands for a null result.
  struct { int64_t at; int64_t size; } points[] = {{100, 5}, {150, 5}, {200, 7}, {250, 7}, {300, -1}, {0, -1}, {50, -1}};
  for (const auto& p : points) {
    const CBackedFileVersionInfo* v = a->GetVersionAt(p.at);
    EXPECT_EQ(p.size, v ? v->m_nSize : -1) << p.at;
  }
  EXPECT_TRUE(list.GetBackupOf(*a->GetFirstVersionInfo()).ArchiveName == _T("c1.zip"));
  EXPECT_EQ(nullptr, list.Find(_T("/d/c.txt")));
}

TEST(BackedFilesTreeTest, TreeFollowsFoldersAndKeepsFileAndFolderOfOneName) {
  ov::test::TempFolder folder;
  KStringArray catalogs;
  // The records are deliberately out of path order, and b is both a file and a folder, which can
  // happen when it changed between backups.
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
  // Total and item messages count the six records, not the folders that the tree makes on the way
  // to them.
  EXPECT_EQ(6, recorder.total);
  EXPECT_EQ(6, recorder.items);
  EXPECT_EQ(100, recorder.lastPercent);
  // Registry keys have a root of their own, so the file root holds nothing but home.
  EXPECT_EQ((std::vector<std::string>{"home/"}), Titles(tree.GetRootFileItem()));
  CBackedFileTreeItem* u = tree.FindItem(_T("/home/u/"));
  ASSERT_NE(nullptr, u);
  // In the order of the full paths: "b.txt" sorts before "b/x".
  EXPECT_EQ((std::vector<std::string>{"a/", "b", "b.txt", "b/"}), Titles(u));
  CBackedFileTreeItem* x = tree.FindItem(_T("/home/u/b/x"));
  ASSERT_NE(nullptr, x);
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
  // The false result means that some catalog failed, not that the list is empty: the good one is
  // loaded, and the error array gets one entry for the bad one.
  EXPECT_FALSE(list.LoadCatalogs(catalogs, &errors));
  EXPECT_EQ(1, errors.GetSize());
  EXPECT_EQ(1, list.GetSize());
}
