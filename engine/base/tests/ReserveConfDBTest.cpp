/*
 * Checks that settings stored through CReserveConfDB come back as text and as integers, and that
 * the paths and name tests of CBackupFileNames fit the per-user folder. Both tests run on the
 * TestHome fixture.
 */
#include "engine/base/ReserveConfDB.h"

#include <gtest/gtest.h>

#include "engine/base/BackupFileNames.h"
#include "engine/base/BackupSettingNames.h"
#include "testing/TestHome.h"

namespace {

class ReserveConfDBTest : public ov::test::TestHome {};

TEST_F(ReserveConfDBTest, ValuesOfTheProgramKey) {
  CReserveConfDB db;
  EXPECT_TRUE(db.GetValue(CBackupSettingNames::LANGUAGE_FILE).IsEmpty());
  // An unset key gives the caller's default, here -1, so a caller can tell it from a stored 0.
  EXPECT_EQ(db.GetIntValue(CBackupSettingNames::SEPARATE_BACKUP_KEY, -1), -1);
  ASSERT_TRUE(db.SetValue(CBackupSettingNames::LANGUAGE_FILE, u"/opt/ovindo/english.lng"));
  ASSERT_TRUE(db.SetIntValue(CBackupSettingNames::SEPARATE_BACKUP_KEY, 1));
  ASSERT_TRUE(db.SetValue(CBackupSettingNames::MAX_LOG_SIZE_KEY, u"2048"));
  EXPECT_TRUE(db.GetValue(CBackupSettingNames::LANGUAGE_FILE) == KString(u"/opt/ovindo/english.lng"));
  // Text and integers share one stored form: 1 set as an integer reads as "1", and the text "2048"
  // reads as an integer below.
  EXPECT_TRUE(db.GetValue(CBackupSettingNames::SEPARATE_BACKUP_KEY) == KString(u"1"));
  EXPECT_EQ(db.GetIntValue(CBackupSettingNames::MAX_LOG_SIZE_KEY, 0), 2048);
  ASSERT_TRUE(db.DeleteValue(CBackupSettingNames::LANGUAGE_FILE));
  EXPECT_TRUE(db.GetValue(CBackupSettingNames::LANGUAGE_FILE).IsEmpty());
}

TEST_F(ReserveConfDBTest, FileNamesLieInThePerUserFolder) {
  const KString folder = GetFNFromSessionBackupHome(u"", 0);
  ASSERT_FALSE(folder.IsEmpty());
  // The closing slash matters because file names are appended to the folder directly, as the next
  // checks do.
  EXPECT_EQ(folder[folder.GetLength() - 1], u'/');
  EXPECT_TRUE(CBackupFileNames::GetSetDB() == folder + u"sets.dat");
  EXPECT_TRUE(GetFNFromSessionBackupHome(u"html_pages", 1) == folder + u"html_pages/");
  EXPECT_TRUE(CBackupFileNames::IsCatalogFile(u"/x/set/a.OVCAT"));
  EXPECT_FALSE(CBackupFileNames::IsCatalogFile(u"/x/set/a.zip"));
  EXPECT_TRUE(CBackupFileNames::IsRegPath(u"HKEY_CURRENT_USER\\Software"));
  // The key name counts only at the start of a path, not inside it.
  EXPECT_FALSE(CBackupFileNames::IsRegPath(u"/home/HKEY_x"));
  EXPECT_TRUE(CBackupFileNames::IsBackupInformationFile(u"session/ovindo-security.dat"));
}

}  // namespace
