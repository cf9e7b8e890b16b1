// The sets whose backups a storage holds, and a new set taking one of
// their names (as on a new computer after the old one was lost).
#include "engine/core/StoredSets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"

namespace fs = std::filesystem;

namespace {

class StoredSetsTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    m_files.Write("src/a.txt", "alpha");
  }
  // A set of that name backed up once into "store".
  void BackUp(const TCHAR* name) {
    CDirInfo set;
    set.m_strName = name;
    set.m_strDescription = name;
    set.m_strStoragePath = m_files.Path("store/");
    set.m_IncludeList.Add(TRUE, m_files.Path("src/"), _T(""), _T(""));
    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  }
  ov::test::TempFolder m_files;
};

TEST_F(StoredSetsTest, TheStorageNamesTheSetsItHoldsBackupsOf) {
  BackUp(_T("Pictures with key"));
  BackUp(_T("Documents"));
  // Not a set's folder: no session with a catalog in it.
  m_files.Write("store/notes/readme.txt", "mine");
  m_files.Write("store/loose.ovcat", "not in a session");
  CDirInfo fresh;
  fresh.m_strName = _T("Documents 2");
  fresh.m_strDescription = _T("Documents 2");
  fresh.m_strStoragePath = m_files.Path("store/");
  KStringArray names, errors;
  ASSERT_TRUE(ListStoredSets(fresh, names, errors));
  ASSERT_EQ(2, names.GetSize());
  EXPECT_EQ(KString(_T("Documents")), names[0]);
  EXPECT_EQ(KString(_T("Pictures with key")), names[1]);
  EXPECT_EQ(0, errors.GetSize());

  // A set not saved yet is named by its description.
  CDirInfo unsaved;
  unsaved.m_strDescription = _T("Pictures with key");
  EXPECT_EQ(KString(_T("Pictures with key")), StoredSetNameOf(unsaved));
  EXPECT_EQ(KString(_T("Documents 2")), StoredSetNameOf(fresh));

  // A folder that is not there holds nothing, and is not made.
  fresh.m_strStoragePath = m_files.Path("elsewhere/");
  ASSERT_TRUE(ListStoredSets(fresh, names, errors));
  EXPECT_EQ(0, names.GetSize());
  EXPECT_FALSE(fs::exists(m_files.Native("elsewhere")));
}

// Taking a name makes the set the one whose backups lie under it: its
// catalogs are found there. A name another set of this computer has is
// refused, and the set keeps its own.
TEST_F(StoredSetsTest, ANewSetTakesTheNameItsBackupsLieUnder) {
  BackUp(_T("Documents"));
  CDirInfo fresh;
  fresh.m_strDescription = _T("My documents");
  fresh.m_strStoragePath = m_files.Path("store/");
  ASSERT_EQ(CDirInfo::SAVE_OK, fresh.Save());
  KString why;
  ASSERT_TRUE(TakeStoredSetName(fresh, _T("Documents"), why)) << ov::test::ToUtf8(why);
  EXPECT_EQ(KString(_T("Documents")), fresh.m_strName);
  EXPECT_EQ(KString(_T("Documents")), fresh.m_strDescription);
  ASSERT_EQ(CDirInfo::SAVE_OK, fresh.Save());
  EXPECT_EQ(KString(_T("Documents")), fresh.m_strName) << "the database keeps the name";
  fresh.SyncCatalogsFromStorage(nullptr);
  EXPECT_TRUE(fresh.IsCatalogFilesExist());

  CDirInfo other;
  other.m_strDescription = _T("Second");
  other.m_strStoragePath = m_files.Path("store/");
  EXPECT_FALSE(TakeStoredSetName(other, _T("documents"), why));
  EXPECT_NE(-1, why.Find(_T("Documents")));
  EXPECT_EQ(KString(_T("Second")), other.m_strDescription);
}

}  // namespace
