// What a run does about repair information: it saves it onto the set's
// storage when the user asked for that, and, for a set a repair restore
// brought back without its passwords, asks for them before it first needs
// them.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/BackupFileNames.h"
#include "engine/base/BackupSettingNames.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/rescue/BackupRestoreConfiguration.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/ui/Dialog.h"
#include "resources/storage.h"
#include "runs/SetRunOperations.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

class RepairAfterRunTest : public ov::test::TestHome {
 protected:
  void TearDown() override {
    ui::SetModalHook(nullptr);
    ov::test::TestHome::TearDown();
  }
  ov::test::TempFolder m_folder;
};

TEST_F(RepairAfterRunTest, RepairInformationGoesOntoTheSetsStorageWhenAsked) {
  CDirInfo set;
  set.m_strName = _T("docs");
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  set.m_strStoragePath = m_folder.Path("store/");
  std::filesystem::create_directories(m_folder.Native("store"));
  const std::string saved = m_folder.Native("store/") + ov::test::ToUtf8(CBackupFileNames::REPAIR_DATABASE_FILE);
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  key.SetIntValue(CBackupSettingNames::BACKUP_REPAIR_INFORMATION, 0);
  EXPECT_FALSE(SaveRepairInformationAfterRun(&set));
  EXPECT_FALSE(std::filesystem::exists(saved));
  key.SetStringValue(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY, CBackupSettingNames::REPAIR_AUTO_BACKUP);
  EXPECT_TRUE(SaveRepairInformationAfterRun(&set));
  EXPECT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(1, key.GetIntOrDefault(CBackupSettingNames::BACKUP_REPAIR_INFORMATION, 0));
  std::vector<CBackupRestoreConfiguration::CEntry> entries;
  EXPECT_EQ(0, CBackupRestoreConfiguration().ReadRepairFile(ov::test::FromUtf8(saved), entries));
}

// The logon dialog asks for the storage's password once; the set keeps it.
TEST_F(RepairAfterRunTest, ASetRestoredWithoutItsPasswordAsksForItOnce) {
  CDirInfo set;
  set.m_strDescription = _T("Offsite");
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  set.m_FTPLogon.m_strServer = _T("127.0.0.1");
  set.m_FTPLogon.m_nPort = 2121;
  set.m_FTPLogon.m_strUser = _T("backup");
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  // As a restore leaves it (the file named the set, never its password).
  const std::string list = ov::test::ToUtf8(GetFNFromSessionBackupHome(_T("repair_passwords.txt"), 0));
  m_folder.Write("list", ov::test::ToUtf8(set.m_strName) + "\n");
  std::filesystem::copy_file(m_folder.Native("list"), list);
  ASSERT_TRUE(CBackupRestoreConfiguration::IsAwaitingPasswords(set.m_strName));
  int dialogs = 0;
  ui::SetModalHook([&](HWND dialog) {
    ++dialogs;
    ui::test::TypeText(dialog, IDC_FTPLOGON_PASSWORD, u"s3cret");
    ui::test::Click(dialog, IDOK);
  });
  AskPasswordsLeftOutByRepair(&set);
  EXPECT_EQ(1, dialogs);
  EXPECT_FALSE(CBackupRestoreConfiguration::IsAwaitingPasswords(set.m_strName));
  CDirInfoDatabase sets(1);
  CDirInfo* stored = sets.GetNext();
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(u"s3cret", std::u16string(static_cast<const TCHAR*>(stored->m_FTPLogon.m_strPassword)));
  CDirInfoDatabase::Delete(stored);
  // Entered once, never asked again.
  AskPasswordsLeftOutByRepair(&set);
  EXPECT_EQ(1, dialogs);
}

}  // namespace
