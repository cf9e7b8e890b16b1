// The values the engine asks the program for by number: the branding
// record's, the language's, and the paths the program keeps.
#include "shell/SettingById.h"

#include <gtest/gtest.h>

#include "engine/base/ReserveSettingStorage.h"
#include "engine/storages/BackupStorageHolder.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "testing/OnlineServerSupport.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "util/PathUtil.h"

namespace {

class SettingByIdTest : public ov::test::TestHome {
 protected:
  void TearDown() override {
    CReserveSettingStorage::lpGetByID = nullptr;
    g_pLangManager = nullptr;
    g_pOEMInfo = nullptr;
    ov::test::TestHome::TearDown();
  }
};

TEST_F(SettingByIdTest, EngineSettingsByNumber) {
  ov::test::TempFolder folder;
  folder.Write("t.lng", "UTF8=TRUE\r\nBLOCK MessageStrings\r\n42=Forty-two %s\r\n"
                        "BLOCK AboutDlg\r\n1198=Version 3.1.4\r\n");
  CLangManager lang;
  ASSERT_TRUE(lang.Load(folder.Path("t.lng")));
  g_pLangManager = &lang;
  COEMInfo oem;
  g_pOEMInfo = &oem;
  oem.FTP_RETRY_COUNT = 3;
  oem.FTP_RETRY_TIMEOUT = 30;
  oem.TIME_STAMPED_LOGS = 5;
  oem.DISABLE_ARCHIVE_ATTR_MODIFICATION = 1;
  oem.AWS_URL = _T("https://s3.example");
  struct Row {
    int id;
    KString expected;
  } rows[] = {
      {-1, _T("Vorlish")},
      {-2, _T("Ovindo")},
      {-3, _T("")},
      {-4, _T("3.1.4")},
      {-11, _T("Ovindo")},
      {-15, _T("0")},
      {-16, _T("yes")},
      {-20, _T("30")},
      {-21, _T("3")},
      {-22, _T("Ovindo CDP tool")},
      {-23, _T("https://s3.example")},
      {-25, _T("1")},
      {-28, _T("0")},
      {-29, _T("")},
      {-30, _T("1")},
      {42, _T("Forty-two ")},  // a language text; its missing argument prints empty
      {-31, _T("")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(GetSettingById(row.id), row.expected);
  }
  oem.IS_USB_STICK_MODE = 1;
  EXPECT_EQ(GetSettingById(-28), KString(_T("1")));
  EXPECT_EQ(GetSettingById(-29), GetProgramFolderFileName(_T("conf")));
  oem.COMPANY = _T("Brand");
  oem.SetProgramName(_T("BrandBackup"));
  EXPECT_EQ(GetSettingById(-22), KString(_T("BrandBackup CDP tool")));
  oem.SetProgramName(_T("Ovindo"));
}

// The retry settings a branding record does not give (0, its default)
// leave the network storages their own; a negative one is not given either.
TEST_F(SettingByIdTest, RetrySettingsNotGivenLeaveTheStoragesTheirOwn) {
  COEMInfo oem;
  g_pOEMInfo = &oem;
  CReserveSettingStorage::lpGetByID = &GetSettingById;
  const struct {
    int32_t Count, Seconds;
    const TCHAR* CountText;
    const TCHAR* SecondsText;
    int Retries, RetrySeconds;  // as the storages read them
  } rows[] = {
      {0, 0, _T(""), _T(""), 3, 10},
      {-1, -30, _T(""), _T(""), 3, 10},
      {5, 30, _T("5"), _T("30"), 5, 30},
      {1, 0, _T("1"), _T(""), 1, 10},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Count);
    oem.FTP_RETRY_COUNT = row.Count;
    oem.FTP_RETRY_TIMEOUT = row.Seconds;
    EXPECT_EQ(GetSettingById(-21), KString(row.CountText));
    EXPECT_EQ(GetSettingById(-20), KString(row.SecondsText));
    EXPECT_EQ(CReserveSettingStorage::GetCount(-21, 3), row.Retries);
    EXPECT_EQ(CReserveSettingStorage::GetCount(-20, 10), row.RetrySeconds);
  }
}

// Under the program's settings, with a branding record that gives no retry
// count, an online storage's fetch that the server answers busy once is
// tried again and arrives.
TEST_F(SettingByIdTest, AnOnlineFetchAnsweredBusyIsTriedAgainUnderTheProgramsSettings) {
  ASSERT_EQ("", onlinetest::MissingServers()) << "the test servers are not installed";
  ov::test::TempFolder folder;
  onlinetest::CAzurite server;
  ASSERT_TRUE(server.Start(folder.Native("az"), true)) << "azurite or its proxy did not start";
  ASSERT_TRUE(server.MakeContainer("backups"));
  COEMInfo oem;
  oem.FTP_RETRY_TIMEOUT = 1;  // a second between the tries, for the test's sake
  g_pOEMInfo = &oem;
  CReserveSettingStorage::lpGetByID = &GetSettingById;
  CBackupStorageInfo info;
  info.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  info.m_strFTPPath = _T("pc1");
  info.m_FTPLogon.m_strServer = onlinetest::Wide("azure://devstoreaccount1/backups?endpoint=http://127.0.0.1:" +
                                                 std::to_string(server.Port()) + "/" + onlinetest::CAzurite::ACCOUNT);
  info.m_FTPLogon.m_strUser = onlinetest::Wide(onlinetest::CAzurite::ACCOUNT);
  info.m_FTPLogon.m_strPassword = onlinetest::Wide(onlinetest::CAzurite::KEY);
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(info, errors);
  ASSERT_NE(storage, nullptr) << onlinetest::Joined(errors);
  ASSERT_TRUE(storage->Open(errors)) << onlinetest::Joined(errors);
  folder.Write("docs_1.zip", "made here");
  ASSERT_TRUE(storage->SendFile(folder.Path("docs_1.zip"), _T("docs_1.zip"), _T("docs/docs_s1"), errors))
      << onlinetest::Joined(errors);

  server.Proxy().SetFaults("1 GET docs_1.zip status:503:ServerBusy\n");
  EXPECT_TRUE(storage->GetFile(_T("docs/docs_s1/docs_1.zip"), folder.Path("fetched"), errors))
      << onlinetest::Joined(errors);
  EXPECT_EQ(folder.Read("fetched"), "made here");
  EXPECT_EQ(onlinetest::Count(server.Proxy().Requests(), "ServerBusy"), 1)
      << ::testing::PrintToString(server.Proxy().Requests());
}

}  // namespace
