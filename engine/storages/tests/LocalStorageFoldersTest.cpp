// Where the engine keeps its local files: in the per-user data folder, or
// where the advanced settings put them (the root of all of them, the send
// queue's own folder) while no other account can reach those; and that the
// program's removal takes from a queue folder the user chose only the
// queue's own files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/base/BackupFileNames.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/core/BackupExecutor.h"
#include "engine/storages/BackupStorageHolder.h"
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

// A folder the settings name is taken only while no other account can put
// files in it or move it aside: it and every folder and link on its way are
// this account's or root's, and none lets others write (on the way, unless
// the sticky bit keeps them from renaming what is not theirs). Otherwise
// the data folder's own serves, checked again at each use, and the run's
// log says why; a file queued earlier in such a folder is not sent.
TEST_F(LocalStorageFoldersTest, AFolderAnotherAccountCanReachIsNotTaken) {
  const bool root = geteuid() == 0;
  constexpr uid_t STRANGER = 4242;
  const std::string home = Native(GetFNFromSessionBackupHome(_T(""), 0));
  struct CRow {
    const char* Name;
    bool NeedsRoot;
    std::function<void()> Lay;  // lays out "shared" below the scratch folder
    const char* Queue;          // QueueFolder below the scratch folder
    const char* Why;            // empty: taken
    // As the root of the local files, whose folders the program makes
    // below it: the sticky bit keeps them the program's.
    bool TakenAsRoot = false;
  };
  auto mode = [&](const char* name, mode_t bits) { ASSERT_EQ(0, chmod(scratch.Native(name).c_str(), bits)); };
  auto owner = [&](const char* name) { ASSERT_EQ(0, lchown(scratch.Native(name).c_str(), STRANGER, STRANGER)); };
  const CRow rows[] = {
      {"a folder of this account's", false, [&] { scratch.MakeFolder("shared/queue"); }, "shared/queue", ""},
      {"made anew", false, [&] { scratch.MakeFolder("shared"); }, "shared/new/queue", ""},
      {"a folder others write on the way", false,
       [&] {
         scratch.MakeFolder("shared/queue");
         mode("shared", 0777);
       },
       "shared/queue", "other accounts may write in "},
      {"a folder its group writes on the way", false,
       [&] {
         scratch.MakeFolder("shared/queue");
         mode("shared", 0775);
       },
       "shared/queue", "other accounts may write in "},
      {"a sticky folder others write on the way", false,
       [&] {
         scratch.MakeFolder("shared/queue");
         mode("shared", 01777);
       },
       "shared/queue", ""},
      {"the folder itself open to others, sticky", false,
       [&] {
         scratch.MakeFolder("shared/queue");
         mode("shared/queue", 01777);
       },
       "shared/queue", "other accounts may write in ", true},
      {"a link of ours to a folder open to others", false,
       [&] {
         scratch.MakeFolder("shared/open/queue");
         mode("shared/open", 0777);
         ASSERT_EQ(0, symlink("open/queue", scratch.Native("shared/link").c_str()));
       },
       "shared/link", "other accounts may write in "},
      {"a link of ours to a folder of ours", false,
       [&] {
         scratch.MakeFolder("shared/real/queue");
         ASSERT_EQ(0, symlink("real", scratch.Native("shared/link").c_str()));
       },
       "shared/link/queue", ""},
      {"another account's folder on the way", true,
       [&] {
         scratch.MakeFolder("shared/queue");
         owner("shared");
       },
       "shared/queue", "belongs to another account"},
      {"another account's folder in a sticky one, made by it first", true,
       [&] {
         scratch.MakeFolder("shared/queue");
         mode("shared", 01777);
         owner("shared/queue");
       },
       "shared/queue", "belongs to another account"},
      {"another account's link on the way", true,
       [&] {
         scratch.MakeFolder("shared/real/queue");
         mode("shared", 01777);
         ASSERT_EQ(0, symlink("real", scratch.Native("shared/link").c_str()));
         owner("shared/link");
       },
       "shared/link/queue", "belongs to another account"},
  };
  for (const CRow& row : rows) {
    SCOPED_TRACE(row.Name);
    if (row.NeedsRoot && !root) continue;  // only root gives folders away
    fs::remove_all(scratch.Native("shared"));
    row.Lay();
    for (const bool cache : {false, true}) {
      SCOPED_TRACE(cache ? "CustomLocalCachePath" : "QueueFolder");
      SetMakerValue(_T("CustomLocalCachePath"), cache ? scratch.Path(row.Queue) : KString());
      CReserveConfDB().SetValue(_T("QueueFolder"), cache ? KString() : scratch.Path(row.Queue));
      const std::string chosen = scratch.Native(row.Queue) + "/" + (cache ? "queue/" : "");
      const KStringArray refused = CBackupStorageInfo::GetRefusedLocalStorageFolders();
      const std::string queued = Native(CSendQueueDatabase::GetTempLocalFileName());
      if (!*row.Why || (cache && row.TakenAsRoot)) {
        EXPECT_EQ(chosen, queued);
        EXPECT_EQ(0, refused.GetSize());
        continue;
      }
      EXPECT_EQ(home + "storage/queue/", queued);
      ASSERT_EQ(1, refused.GetSize());
      const std::string said = Native(refused[0]);
      EXPECT_NE(std::string::npos, said.find(row.Why)) << said;
      EXPECT_NE(std::string::npos, said.find(cache ? "CustomLocalCachePath" : "QueueFolder")) << said;
      // The catalog copies too, below the root.
      if (cache) EXPECT_EQ(home + "storage/conf/", Native(CBackupStorageInfo::GetLocalStorageFolder(_T("conf"))));
    }
  }
  SetMakerValue(_T("CustomLocalCachePath"), KString());
  CReserveConfDB().DeleteValue(_T("QueueFolder"));
}

// A file queued earlier in a folder another account can reach may be that
// account's by now: it is not sent, and stays queued with the reason; the
// run's log says why the folder is not used.
TEST_F(LocalStorageFoldersTest, AQueuedFileInAFolderOthersCanReachIsNotSent) {
  scratch.Write("outbox/docs/docs_1/a.zip", "someone else's archive");
  ASSERT_EQ(0, chmod(scratch.Native("outbox").c_str(), 0777));
  CReserveConfDB().SetValue(_T("QueueFolder"), scratch.Path("outbox"));
  ASSERT_TRUE(CSendQueueDatabase().Add(_T("docs"), scratch.Path("outbox/docs/docs_1/a.zip"), _T("docs/docs_1/a.zip")));
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  set.m_strStoragePath = scratch.Path("store/");
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(set, errors));
  ASSERT_NE(nullptr, storage);
  const CSendQueueDatabase::CSendResult sent = CSendQueueDatabase().SendQueued(_T("docs"), *storage);
  EXPECT_EQ(0, sent.Sent);
  ASSERT_EQ(1, sent.Errors.GetSize());
  EXPECT_NE(std::string::npos, Native(sent.Errors[0]).find("other accounts may write in " + scratch.Native("outbox")))
      << Native(sent.Errors[0]);
  EXPECT_FALSE(fs::exists(scratch.Native("store/docs/docs_1/a.zip")));
  std::vector<CSendQueueDatabase::CEntry> left;
  EXPECT_TRUE(CSendQueueDatabase().GetEntries(_T("docs"), left));
  EXPECT_EQ(1u, left.size());
  CSendQueueDatabase::DeleteDataBase();
  // A backup run says so in its log, and queues nothing there.
  ASSERT_EQ(CBackupExecutor::RESULT_WARNINGS, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  EXPECT_NE(std::string::npos, Log().find("The folder " + scratch.Native("outbox") +
                                                   "/ that the advanced setting QueueFolder names is not used"))
      << Log();
  CReserveConfDB().DeleteValue(_T("QueueFolder"));
}
