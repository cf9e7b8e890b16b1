/*
 * Runs whole backups of a small scratch tree and checks what they leave behind: archives,
 * catalogs, logs and the list of versions. SetUp prepares the tree and a set that stores into a
 * scratch folder. Tests start a run through the set's RunBackup, or through a CBackupExecutor when
 * they need to choose the backup time or look at the logger. Regular runs build on the full backup
 * before them, so the order of runs within a test matters.
 */
#include "engine/BackupExecutor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/BackedFilesList.h"
#include "engine/BackupCatalog.h"
#include "engine/DirInfo.h"
#include "engine/UnzFile.h"
#include "engine/tests/ZipTestSupport.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/tests/RegistryTestHome.h"
#include "util/CharSet.h"

namespace fs = std::filesystem;

namespace {

class CStopper : public IProcessMessageController {
 public:
  // Answering 0 to PM_CONTINUE asks the run to stop; other messages get 1 so that nothing else
  // interferes.
  int ProcessMessage(int type, void*) override { return type == PM_CONTINUE ? 0 : 1; }
};

class BackupExecutorTest : public RegistryTestHome {
 protected:
  void SetUp() override {
    RegistryTestHome::SetUp();
    fs::create_directories(scratch.Native("src/sub"));
    scratch.Write("src/a.txt", "alpha");
    scratch.Write("src/sub/b.bin", std::string(100000, 'b'));
    scratch.Write("src/sub/skip.tmp", "temporary");
    set.m_strName = _T("docs");
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set.m_strStoragePath = scratch.Path("store/");
    // The last argument excludes *.tmp, so of the three files written above only a.txt and b.bin
    // belong in a backup.
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T("*.tmp"));
  }
  // Finds the archives in all session folders. The iterator gives no fixed order, so the paths are
  // sorted to make indexes and comparisons repeatable. It throws if the storage folder is missing,
  // so a backup must have run first.
  std::vector<std::string> Archives() {
    std::vector<std::string> found;
    for (auto& e : fs::recursive_directory_iterator(scratch.Native("store")))
      if (e.path().extension() == ".zip") found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  CScratchFolder scratch;
  CDirInfo set;
};

}  // namespace

TEST_F(BackupExecutorTest, FullThenRegularStoresOnlyChangesAndRecordsDeletions) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  ASSERT_EQ(1u, Archives().size());
  EXPECT_TRUE(set.IsCatalogFilesExist());
  // Archive, catalog and log copy share the session folder and key.
  const fs::path archive(Archives()[0]);
  // An archive is named docs_<key>.zip: stem drops the extension and substr(5) the five characters
  // of "docs_".
  const std::string key = archive.stem().string().substr(5);  // after "docs_"
  EXPECT_TRUE(fs::exists(archive.parent_path() / ("docs_" + key + ".ovcat")));
  EXPECT_TRUE(fs::exists(archive.parent_path() / ("log_" + key + ".txt")));
  // Archives lie two levels below the storage path, in a folder for the set and in one for the
  // session.
  EXPECT_EQ(fs::path(scratch.Native("store/docs")), archive.parent_path().parent_path());
  if (HaveUnzip()) {
    EXPECT_EQ(0, Shell("unzip -tq '" + Archives()[0] + "' >/dev/null"));
  }

  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  EXPECT_EQ(2, list.GetSize());
  EXPECT_EQ(nullptr, list.Find(scratch.Path("src/sub/skip.tmp")));

  // Nothing changed: no new archive.
  CBackupExecutor unchanged(set, 1);
  // A run that finds nothing to store is still a success, so callers cannot take RESULT_OK as
  // proof of a new archive.
  ASSERT_EQ(CBackupExecutor::RESULT_OK, unchanged.Run(CReserveSet::BACKUP_REGULAR, 2000000000));
  EXPECT_EQ(1u, Archives().size());

  // The text grows from 5 to 17 bytes, so the change shows in the size and not just in the file's
  // time.
  scratch.Write("src/a.txt", "alpha, longer now");
  fs::rename(scratch.Native("src/sub/b.bin"), scratch.Native("src/sub/renamed.bin"));
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, 2000000100));
  ASSERT_EQ(2u, Archives().size());
  // The regular archive joins the full backup's session.
  EXPECT_EQ(fs::path(Archives()[0]).parent_path(), fs::path(Archives()[1]).parent_path());

  CBackedFilesList after;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(after, 0));
  // A rename counts as a deletion and a new file, so the list has a.txt, b.bin and renamed.bin.
  // The deleted b.bin stays listed with its earlier version.
  EXPECT_EQ(3, after.GetSize());
  CBackedUpFileInfo* a = after.Find(scratch.Path("src/a.txt"));
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(2, a->GetVersionCount());
  EXPECT_EQ(17, a->GetLastVersionInfo()->m_nSize);
  EXPECT_TRUE(after.Find(scratch.Path("src/sub/b.bin"))->GetLastVersionInfo()->m_bDeleted);
  EXPECT_FALSE(after.Find(scratch.Path("src/sub/renamed.bin"))->GetLastVersionInfo()->m_bDeleted);
}

TEST_F(BackupExecutorTest, ArchiveAttributeMarksAFileChangedUnlessLeftAlone) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  const KString a = scratch.Path("src/a.txt");
  // A successful backup clears the archive attribute, which is what lets it mark later changes.
  EXPECT_FALSE(GetFileAttributes(static_cast<const TCHAR*>(a)) & FILE_ATTRIBUTE_ARCHIVE);
  // Neither content nor size is touched here, so the attribute alone must make the file count as
  // changed.
  SetFileAttributes(static_cast<const TCHAR*>(a), GetFileAttributes(static_cast<const TCHAR*>(a)) | FILE_ATTRIBUTE_ARCHIVE);
  CFilesToBackupArray files;
  ASSERT_TRUE(set.GetFileListToArchive(files, 1));
  ASSERT_EQ(1, files.GetSize());
  EXPECT_TRUE(files.GetAt(0)->GetFileName() == a);
  CFilesToBackupArray all;
  // With 0 as the second argument the unchanged b.bin is listed too, where 1 gave changed files
  // only.
  ASSERT_TRUE(set.GetFileListToArchive(all, 0));
  EXPECT_EQ(2, all.GetSize());
}

TEST_F(BackupExecutorTest, CancelledRunLeavesEarlierBackupsAndCatalogsAlone) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  const std::vector<std::string> before = Archives();
  const KStringArray catalogsBefore = set.GetCatalogFiles();
  scratch.Write("src/a.txt", "changed again");
  CStopper stopper;
  // The stopper reaches the run through the set's lock, so the lock is taken before the run and
  // released only after it.
  ASSERT_TRUE(set.LockProcess(&stopper));
  CBackupExecutor executor(set, 0);
  EXPECT_EQ(CBackupExecutor::RESULT_CANCELED, executor.Run(CReserveSet::BACKUP_FULL, 2000000000));
  set.UnLockProcess();
  // Comparing the paths, not just their number, shows that no partial archive stayed and that no
  // earlier one was replaced.
  EXPECT_EQ(before, Archives());
  EXPECT_EQ(catalogsBefore.GetSize(), set.GetCatalogFiles().GetSize());
  EXPECT_TRUE(executor.GetLogger().IsProcessWasCanceled());
}

TEST_F(BackupExecutorTest, RetentionDropsOldSessionsOnly) {
  // Each full backup opens its own session. With three sessions and two to keep, the one of
  // 1000000000 goes with its archive and catalog, and the backup of 1100000000 becomes the oldest
  // in the list.
  set.m_nVersionsToKeep = 2;
  for (int64_t t : {1000000000LL, 1100000000LL, 1200000000LL}) {
    CBackupExecutor executor(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, executor.Run(CReserveSet::BACKUP_FULL, t));
  }
  EXPECT_EQ(2u, Archives().size());
  EXPECT_EQ(2, set.GetCatalogFiles().GetSize());
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  EXPECT_EQ(1100000000, list.GetBackup(0).BackupTime);
}

TEST_F(BackupExecutorTest, PasswordAndCommentReachTheArchive) {
  set.m_strKeyName = _T("default");
  set.m_strPassword = _T("s3cret");
  set.m_strArchiveComment = _T("weekly documents");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  ASSERT_EQ(1u, Archives().size());
  CUnzFile unz;
  ASSERT_TRUE(unz.Open(K(Archives()[0])));
  CZipFileInfo info;
  ASSERT_TRUE(unz.GetFileInfo(info));
  EXPECT_TRUE(info.Comment == _T("weekly documents"));
  CZipEntryInfo entry;
  ASSERT_TRUE(unz.GetEntryInfo(0, entry));
  EXPECT_TRUE(entry.Encrypted);
  // The entry must fail its test before the password is set, otherwise the success after it would
  // prove nothing. The comment and the entry's details are readable without the password.
  EXPECT_FALSE(unz.TestEntry(0));
  unz.SetPassword(_T("s3cret"));
  EXPECT_TRUE(unz.TestEntry(0));
}

TEST_F(BackupExecutorTest, UnwritableStorageFailsAndTheLogSaysWhy) {
  // A plain file where a folder is needed makes the storage fail whatever the user's rights are,
  // even for root.
  scratch.Write("blocker", "a file where the storage folder should be");
  set.m_strStoragePath = scratch.Path("blocker/");
  CBackupExecutor executor(set, 1);
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, executor.Run(CReserveSet::BACKUP_FULL, 2000000000));
  EXPECT_TRUE(executor.GetLogger().IsProcessHasErrors());
  // A failed run must leave no catalog, because later runs would take it for a backup that exists.
  EXPECT_FALSE(set.IsCatalogFilesExist());
  // The set's own log is read here, as the storage folder that would hold the copy could not be
  // made.
  std::ifstream log(std::string(CImmutableANSIString(set.GetLogFileName(), CP_UTF8)));
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("ERROR\tThe storage folder cannot be made"));
}
