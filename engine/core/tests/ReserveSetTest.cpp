/*
 * Checks the names and texts by which a backup set is stored: time keys, escaped field lines,
 * storage names and local catalogs. A key made from a backup's time goes into the names of
 * archives, catalogs and logs, and is parsed back out of them later. The catalog test saves real
 * files and lets the set find, order and delete them.
 */
#include "engine/core/ReserveSet.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/catalog/BackupCatalog.h"
#include "testing/TestHome.h"
#include "util/CharSet.h"

namespace {
std::string U8(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }
}  // namespace

TEST(ReserveSetLayoutTest, BackupKeysRoundTripAndBadKeysGiveZero) {
  // A key is the UTC time as 14 digits, year first, so 1700000000 becomes 20231114221320. Text
  // after the digits, such as "-2.zip", does not disturb the parsing.
  for (int64_t t : {int64_t(0), int64_t(1700000000), int64_t(4102444799)}) {
    const KString key = CReserveSet::GetBackupKey(t);
    EXPECT_EQ(14, key.GetLength());
    EXPECT_EQ(t, CReserveSet::GetBackupTimeOfCatalogFile(key)) << U8(key);
    EXPECT_EQ(t, CReserveSet::GetBackupTimeOfCatalogFile(key + _T("-2.zip")));
  }
  EXPECT_EQ("20231114221320", U8(CReserveSet::GetBackupKey(1700000000)));
  // These fail in turn for being empty, having 13 digits, month 13, a letter among the digits, and
  // hour 25 with minute 60.
  for (const TCHAR* bad : {_T(""), _T("2023111422132"), _T("20231314221320"), _T("2023111422x320"), _T("20231114256000")})
    EXPECT_EQ(0, CReserveSet::GetBackupTimeOfCatalogFile(bad)) << U8(bad);
  EXPECT_EQ(0, CReserveSet::GetBackupTimeOfCatalogFile(nullptr));
}

// A text is changed where the set reads it and written back in the escaping
// of its place; lines whose texts stay the same keep their bytes.
TEST(ReserveSetLayoutTest, TextsAreChangedWhereTheSetReadsThem) {
  KStringArray fields;
  fields.Add(_T("Password=X"));
  fields.Add(_T("Description=50%41 X"));  // written by hand: "50A X" to a reader
  fields.Add(_T("Include.0=1&/home/X/&*.doc;&"));
  fields.Add(_T("Include.x=1&/home/X/"));  // no item: one text
  fields.Add(_T("Exclude.1=0&/tmp/&&"));
  fields.Add(_T("a damaged line X"));
  // The new text itself holds an escape, a separator and a line break. In Password it is escaped
  // once, so %26 becomes %2526. In Include.0 the path is escaped within its item and the item
  // again within its line, giving %252526. The damaged line keeps its X, as it has no equals sign
  // and so no text to read.
  CReserveSet::ChangeTexts(fields, [](KString& text) { text.Replace(_T("X"), _T("a%26&b\n")); });
  const char* expected[] = {
      "Password=a%2526%26b%0A",
      "Description=50A a%2526%26b%0A",
      "Include.0=1%26/home/a%252526%2526b%250A/%26*.doc;%26",
      "Include.x=1%26/home/a%2526%26b%0A/",
      "Exclude.1=0&/tmp/&&",
      "a damaged line X",
  };
  ASSERT_EQ(fields.GetSize(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], U8(fields[i]));
  CReserveSet set;
  set.FromFields(fields);
  // Reading undoes one layer for the password and two for the path, and both end with the same
  // text.
  EXPECT_EQ("a%26&b\n", U8(set.m_strPassword));
  ASSERT_EQ(set.m_IncludeList.GetSize(), 1);
  EXPECT_EQ("/home/a%26&b\n/", U8(set.m_IncludeList.GetItem(0)->GetPath()));
  EXPECT_EQ("*.doc;", U8(set.m_IncludeList.GetItem(0)->GetIncludeFileTypes()));
}

TEST(ReserveSetLayoutTest, StorageNamesFollowTheSessionLayout) {
  CReserveSet set;
  set.m_strName = _T("docs");
  set.m_strStoragePath = _T("/mnt/backup");
  EXPECT_EQ("/mnt/backup/docs/", U8(set.GetStorageSetFolder()));
  // The expected length of 21 is 4 for "docs", 1 for a separator and 16 for the date and time.
  const KString session = set.GetSessionFolderName(1700000000);
  // The folder name ends with "DD-MM-YYYY_HH-MM", read back by the storage view.
  EXPECT_EQ(4 + 1 + 16, session.GetLength());
  EXPECT_EQ("docs_20231114221320.zip", U8(set.GetArchiveFileName(_T("20231114221320"))));
  EXPECT_EQ("docs_20231114221320.ovcat", U8(set.GetCatalogFileName(_T("20231114221320"))));
  EXPECT_EQ("log_20231114221320.txt", U8(CReserveSet::GetStorageLogFileName(_T("20231114221320"))));

  CReserveSet single;
  single.m_strName = _T("one");
  // With an archive file and no storage path, the set's folder lies beside that archive.
  single.m_strArchiveFile = _T("/data/arch/one.zip");
  EXPECT_EQ("/data/arch/one/", U8(single.GetStorageSetFolder()));
}

class ReserveSetCatalogTest : public ov::test::TestHome {};

TEST_F(ReserveSetCatalogTest, LocalCatalogsAreListedOldestFirstAndDeleted) {
  CReserveSet set;
  set.m_strName = _T("docs");
  const struct {
    const TCHAR* storageName;
    const char* local;
  } names[] = {
      {_T("docs_20231114221320.zip"), "docs_20231114221320.ovcat"},
      {_T("/x/session/docs_20201114221320.ovcat"), "docs_20201114221320.ovcat"},
      {_T("docs_20221114221320-1.zip"), "docs_20221114221320-1.ovcat"},
  };
  for (const auto& n : names) {
    // The storage folder is dropped and the extension becomes .ovcat, but a volume-like suffix
    // such as "-1" stays in the local name.
    const KString local = set.GetCatalogFN(n.storageName);
    EXPECT_EQ(U8(set.GetRootCatalogFolder()) + n.local, U8(local));
    CBackupCatalog catalog;
    ASSERT_TRUE(catalog.Save(local));
  }
  ASSERT_TRUE(set.IsCatalogFilesExist());
  // The files were saved in the order 2023, 2020, 2022, so the expected order cannot come from the
  // order of writing.
  const KStringArray files = set.GetCatalogFiles();
  ASSERT_EQ(3, files.GetSize());
  EXPECT_NE(std::string::npos, U8(files[0]).find("2020"));
  EXPECT_NE(std::string::npos, U8(files[1]).find("2022"));
  EXPECT_NE(std::string::npos, U8(files[2]).find("2023"));
  EXPECT_TRUE(set.DeleteCatalogFiles());
  EXPECT_FALSE(set.IsCatalogFilesExist());
}
