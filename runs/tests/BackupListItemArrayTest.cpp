// The source entries behind the tree of sources: how paths compare (files
// exactly, registry keys ignoring case), what lies below what, and the
// removals the tree's clicks make.
#include "runs/BackupListItemArray.h"

#include <gtest/gtest.h>

#include "testing/TestText.h"

namespace {

using ov::test::FromUtf8;
using ov::test::ToUtf8;

// Tests source entries from the bottom up: first the two path comparisons, then a single entry's
// types, then searches and removals on an array of six entries. An entry counts as an inclusion
// through its file types or by being a registry key, and as an exclusion otherwise; the removals
// and the pruning depend on that distinction. The fixture refills the same six entries in the same
// order, so the tests can name them by index.
constexpr const TCHAR* kAll = _T("All files");

TEST(BackupListItemArrayTest, PathsCompareAsTheirKindDoes) {
  // Folder paths end in their separator, which keeps a mere common beginning from counting:
  // HKCU\Softwarez does not lie below HKCU\Software\. A path is not below itself, and the empty
  // path has everything else here below it.
  struct Row {
    const char* a;
    const char* b;
    bool same;
    bool below;  // b lies below a
  } rows[] = {
      {"/home/ann/", "/home/ann/", true, false},
      {"/home/ann/", "/home/Ann/", false, false},
      {"/home/ann/", "/home/ann/docs/", false, true},
      {"/home/ann/", "/home/ANN/docs/", false, false},
      {"/home/ann/docs/", "/home/ann/", false, false},
      {"HKEY_CURRENT_USER\\Software\\", "hkey_current_user\\software\\", true, false},
      {"HKEY_CURRENT_USER\\Software\\", "HKEY_CURRENT_USER\\SOFTWARE\\Ovindo\\", false, true},
      {"HKCU\\Software\\", "HKCU\\Softwarez", false, false},
      {"", "/", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " | " + row.b);
    EXPECT_EQ(IsSameSourcePath(FromUtf8(row.a), FromUtf8(row.b)) != FALSE, row.same);
    EXPECT_EQ(IsBelowSourcePath(FromUtf8(row.a), FromUtf8(row.b)) != FALSE, row.below);
  }
  // A null path on either side answers no instead of being compared.
  EXPECT_FALSE(IsSameSourcePath(nullptr, _T("/")));
  EXPECT_FALSE(IsBelowSourcePath(_T("/"), nullptr));
}

TEST(BackupListItemArrayTest, AnEntryIsAnInclusionByItsTypesOrAsARegistryKey) {
  CBackupListItemInfo entry;
  // A fresh entry has no types and is no registry key, so it is an exclusion.
  EXPECT_FALSE(entry.IsInclusion());
  EXPECT_FALSE(entry.ReduceToAllFiles(kAll)) << "an exclusion has nothing to cut down";
  entry.m_IncludeTypes.Add(_T("Documents"));
  // Types match regardless of case, so this counts as the all-files type. The reduction then drops
  // Documents and leaves one type, in the spelling passed in.
  entry.m_IncludeTypes.Add(_T("all FILES"));
  EXPECT_TRUE(entry.IsInclusion());
  EXPECT_TRUE(entry.IncludesType(_T("documents")));
  EXPECT_TRUE(entry.ReduceToAllFiles(kAll));
  ASSERT_EQ(entry.m_IncludeTypes.GetSize(), 1);
  EXPECT_EQ(ToUtf8(entry.m_IncludeTypes[0]), "All files");

  // No type is added here: the kind alone makes a registry key an inclusion.
  CBackupListItemInfo key;
  key.m_nKind = CBackupListItemInfo::KIND_REGISTRY;
  EXPECT_TRUE(key.IsInclusion());
}

class SourceEntriesTest : public ::testing::Test {
 protected:
  // Indexes 0, 2 and 4 are inclusions, 1, 3 and 5 exclusions. The folders nest three deep, with an
  // inclusion inside an exclusion inside an inclusion. The last entry has a registry path but the
  // folder kind, which is what keeps it an exclusion.
  void SetUp() override {
    m_Entries.AddItemWithAllFiles(_T("/home/ann/"), nullptr, CBackupListItemInfo::KIND_FOLDER, TRUE, kAll);
    m_Entries.AddItem(_T("/home/ann/cache/"), nullptr, CBackupListItemInfo::KIND_FOLDER, 1);
    m_Entries.AddItemWithAllFiles(_T("/home/ann/cache/keep/"), nullptr, CBackupListItemInfo::KIND_FOLDER, TRUE, kAll);
    m_Entries.AddItem(_T("/srv/tmp/"), nullptr, CBackupListItemInfo::KIND_FOLDER, 1);
    m_Entries.AddItem(_T("HKCU\\Software\\"), nullptr, CBackupListItemInfo::KIND_REGISTRY, 1);
    m_Entries.AddItem(_T("HKCU\\Software\\Tmp\\"), nullptr, CBackupListItemInfo::KIND_FOLDER, 1);
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (int i = 0; i < m_Entries.GetSize(); ++i) paths.push_back(ToUtf8(m_Entries[i]->m_strPath));
    return paths;
  }
  CBackupListItemArray m_Entries;
};

TEST_F(SourceEntriesTest, FindingByPathAndBelow) {
  EXPECT_EQ(m_Entries.FindByPath(_T("/home/ann/cache/")), 1);
  EXPECT_EQ(m_Entries.FindByPath(_T("hkcu\\software\\")), 4);
  EXPECT_EQ(m_Entries.FindByPath(_T("/home/ann/Cache/")), -1);
  // The search begins at the given index, that index included, and skips the path itself: from 0
  // it passes /home/ann/ and finds 1, from 2 it finds 2 at once. A negative start searches from
  // the beginning.
  EXPECT_EQ(m_Entries.FindBelow(0, _T("/home/ann/")), 1);
  EXPECT_EQ(m_Entries.FindBelow(2, _T("/home/ann/")), 2);
  EXPECT_EQ(m_Entries.FindBelow(3, _T("/home/ann/")), -1);
  EXPECT_EQ(m_Entries.FindBelow(-5, _T("/srv/")), 3);
}

TEST_F(SourceEntriesTest, RemovalsTakeOnlyTheEntriesTheyName) {
  struct Row {
    const char* what;
    void (*change)(CBackupListItemArray&);
    std::vector<std::string> left;
  } rows[] = {
      {"inclusions below the home",
       [](CBackupListItemArray& e) { e.RemoveBelow(_T("/home/ann/"), TRUE); },
       {"/home/ann/", "/home/ann/cache/", "/srv/tmp/", "HKCU\\Software\\", "HKCU\\Software\\Tmp\\"}},
      {"exclusions below the home",
       [](CBackupListItemArray& e) { e.RemoveBelow(_T("/home/ann/"), FALSE); },
       {"/home/ann/", "/home/ann/cache/keep/", "/srv/tmp/", "HKCU\\Software\\", "HKCU\\Software\\Tmp\\"}},
      {"everything below the home",
       [](CBackupListItemArray& e) { e.RemoveAllBelow(_T("/home/ann/")); },
       {"/home/ann/", "/srv/tmp/", "HKCU\\Software\\", "HKCU\\Software\\Tmp\\"}},
      {"one path",
       [](CBackupListItemArray& e) { e.RemoveByPath(_T("/srv/tmp/")); },
       {"/home/ann/", "/home/ann/cache/", "/home/ann/cache/keep/", "HKCU\\Software\\", "HKCU\\Software\\Tmp\\"}},
      {"a path not there",
       [](CBackupListItemArray& e) { e.RemoveByPath(_T("/nowhere/")); },
       {"/home/ann/", "/home/ann/cache/", "/home/ann/cache/keep/", "/srv/tmp/", "HKCU\\Software\\",
        "HKCU\\Software\\Tmp\\"}},
      // /srv/tmp/ excludes from nothing; the other exclusions lie in inclusions.
      {"exclusions that exclude from nothing",
       [](CBackupListItemArray& e) { e.PruneExclusions(); },
       {"/home/ann/", "/home/ann/cache/", "/home/ann/cache/keep/", "HKCU\\Software\\", "HKCU\\Software\\Tmp\\"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Every row changes the shared array, so it is emptied and filled again; the expected lists
    // hold only for the full six entries.
    m_Entries.RemoveAll();
    SetUp();
    row.change(m_Entries);
    EXPECT_EQ(Paths(), row.left);
  }
}

}  // namespace
