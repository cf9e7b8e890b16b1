// Where the engine keeps its local files: in the per-user data folder, or
// where the advanced settings put them (the root of all of them, the send
// queue's own folder); and that the program's removal takes from a queue
// folder the user chose only the queue's own files.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/BackupFileNames.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/core/BackupExecutor.h"
#include "engine/storages/BackupStorageInfo.h"
#include "engine/storages/SendQueueDatabase.h"
#include "testing/StorageTestSupport.h"
#include "util/RegUtil.h"

namespace fs = std::filesystem;

namespace {

class LocalStorageFoldersTest : public storagetest::CStorageTest {
 protected:
  static void SetMakerValue(const TCHAR* name, const KString& value) {
    HKEY key = nullptr;
    ASSERT_TRUE(ruOpenKey(HKEY_CURRENT_USER, _T("SOFTWARE\\Vorlish"), &key, 3, KEY_ALL_ACCESS));
    EXPECT_TRUE(ruSetValue(key, name, value));
    RegCloseKey(key);
  }
  static std::string Native(const KString& path) { return ov::test::ToUtf8(path); }
};

}  // namespace

TEST_F(LocalStorageFoldersTest, TheSettingsMoveTheCatalogCopiesAndTheQueue) {
  const std::string home = Native(GetFNFromSessionBackupHome(_T(""), 0));
  const struct {
    const char* Name;
    const char* Root;   // CustomLocalCachePath, relative to the scratch folder
    const char* Queue;  // QueueFolder
    const char* Conf;   // where the catalog copies go ("" = the data folder)
    const char* Queued;
  } rows[] = {
      {"none", nullptr, nullptr, "", ""},
      {"a root", "cache", nullptr, "cache/conf/", "cache/queue/"},
      {"a root and a queue", "cache", "outbox", "cache/conf/", "outbox/"},
      {"a queue without a closing slash", nullptr, "spool/ovindo", "", "spool/ovindo/"},
      {"a relative path counts for nothing", nullptr, "relative", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    SetMakerValue(_T("CustomLocalCachePath"), row.Root ? scratch.Path(row.Root) : KString());
    KString queue = row.Queue ? scratch.Path(row.Queue) : KString();
    if (row.Queue && std::string(row.Queue) == "relative") queue = _T("relative/queue");
    CReserveConfDB().SetValue(_T("QueueFolder"), queue);
    const std::string conf = Native(CBackupStorageInfo::GetLocalStorageFolder(_T("conf")));
    const std::string queued = Native(CSendQueueDatabase::GetTempLocalFileName());
    EXPECT_EQ(*row.Conf ? scratch.Native(row.Conf) : home + "storage/conf/", conf);
    EXPECT_EQ(*row.Queued ? scratch.Native(row.Queued) : home + "storage/queue/", queued);
    EXPECT_TRUE(fs::is_directory(conf));
    EXPECT_TRUE(fs::is_directory(queued));
  }
  // A backup keeps its catalog copies below the root.
  SetMakerValue(_T("CustomLocalCachePath"), scratch.Path("cache"));
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  set.m_strStoragePath = scratch.Path("store/");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  const KStringArray catalogs = set.GetCatalogFiles();
  ASSERT_GT(catalogs.GetSize(), 0);
  for (int i = 0; i < catalogs.GetSize(); ++i) EXPECT_EQ(0u, Native(catalogs[i]).rfind(scratch.Native("cache/conf/"), 0));
  ExpectRestoreMatchesSource();
}

TEST_F(LocalStorageFoldersTest, TheRemovalTakesOnlyTheQueuesOwnFilesFromAChosenFolder) {
  CReserveConfDB().SetValue(_T("QueueFolder"), scratch.Path("outbox"));
  const std::string queue = Native(CSendQueueDatabase::GetTempLocalFileName());
  ASSERT_EQ(scratch.Native("outbox/"), queue);
  scratch.Write("outbox/notes.txt", "the user's own");
  scratch.Write("outbox/docs/docs_1/a.zip", "archive");
  scratch.Write("outbox/docs/docs_1/a.ovcat", "catalog");
  ASSERT_TRUE(CSendQueueDatabase().Add(_T("docs"), scratch.Path("outbox/docs/docs_1/a.zip"), _T("docs/docs_1/a.zip")));
  ASSERT_TRUE(CSendQueueDatabase().Add(_T("docs"), scratch.Path("outbox/docs/docs_1/a.ovcat"), _T("docs/docs_1/a.ovcat")));
  EXPECT_TRUE(CSendQueueDatabase::DeleteDataBase());
  EXPECT_TRUE(scratch.Exists("outbox/notes.txt"));
  EXPECT_FALSE(scratch.Exists("outbox/docs"));
  EXPECT_TRUE(scratch.Exists("outbox"));
  std::vector<CSendQueueDatabase::CEntry> left;
  EXPECT_TRUE(CSendQueueDatabase().GetEntries(_T("docs"), left));
  EXPECT_TRUE(left.empty());

  // The data folder's own queue goes whole.
  CReserveConfDB().DeleteValue(_T("QueueFolder"));
  const std::string own = Native(CSendQueueDatabase::GetTempLocalFileName());
  std::filesystem::create_directories(own + "docs");
  EXPECT_TRUE(CSendQueueDatabase::DeleteDataBase());
  EXPECT_FALSE(fs::exists(own));
}
