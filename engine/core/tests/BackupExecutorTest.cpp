#include "engine/core/BackupExecutor.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "engine/core/ArchiveFileTester.h"
#include "engine/core/ArchiveLocator.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackedFilesTree.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/base/BackupFileNames.h"
#include "engine/storages/BackupStorage.h"
#include "engine/storages/StorageFolderState.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/catalog/LogSessionInformation.h"
#include "engine/catalog/ReserveLogFileParser.h"
#include "engine/catalog/BackupCatalog.h"
#include "engine/core/DirInfo.h"
#include "engine/base/QuickStringSearcher.h"
#include "engine/restore/RestoreInfo.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/archive/ZipFileInfo.h"
#include "engine/archive/UnzFile.h"
#include "testing/ZipTestSupport.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/KnownFolders.h"
#include "testing/TestHome.h"
#include "util/CharSet.h"
#include "util/FileAPI.h"
#include "util/NativeText.h"
#include "util/SafeFileWriter.h"
#include "util/TempFileName.h"

namespace fs = std::filesystem;

namespace {

// The entries of files and links: every folder on the way has an entry of
// its own too (its owner, mode and times).
int64_t FileEntryCount(CUnzFile& unz) {
  int64_t count = 0;
  for (int64_t i = 0; i < unz.GetEntryCount(); ++i) {
    CZipEntryInfo entry;
    if (unz.GetEntryInfo(i, entry) && !entry.IsDirectory()) ++count;
  }
  return count;
}


class CStopper : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void*) override { return type == PM_CONTINUE ? 0 : 1; }
};

class BackupExecutorTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    fs::create_directories(scratch.Native("src/sub"));
    scratch.Write("src/a.txt", "alpha");
    scratch.Write("src/sub/b.bin", std::string(100000, 'b'));
    scratch.Write("src/sub/skip.tmp", "temporary");
    set.m_strName = _T("docs");
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T("*.tmp"));
  }
  std::vector<std::string> Archives() {
    std::vector<std::string> found;
    for (auto& e : fs::recursive_directory_iterator(scratch.Native("store")))
      if (e.path().extension() == ".zip") found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  ov::test::TempFolder scratch;
  CDirInfo set;
};

}  // namespace

namespace {

// The modes of `root` and everything below it: "path mode" lines (folders
// with a '/'), sorted.
std::vector<std::string> ModesBelow(const std::string& root) {
  std::vector<std::string> modes;
  if (!fs::exists(root)) return modes;
  auto note = [&](const fs::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    char text[16];
    snprintf(text, sizeof text, " %04o", st.st_mode & 07777);
    modes.push_back(path.string().substr(root.size()) + (S_ISDIR(st.st_mode) ? "/" : "") + text);
  };
  note(root);
  for (auto& entry : fs::recursive_directory_iterator(root)) note(entry.path());
  std::sort(modes.begin(), modes.end());
  return modes;
}

// Modes other than the owner's alone: folders 0700, files 0600.
std::vector<std::string> WiderThanTheOwners(const std::vector<std::string>& modes) {
  std::vector<std::string> wider;
  for (const std::string& line : modes) {
    const bool folder = line.find("/ ") != std::string::npos;
    if (line.substr(line.size() - 4) != (folder ? "0700" : "0600")) wider.push_back(line);
  }
  return wider;
}

}  // namespace

// A backup holds files of any mode: with the umask most systems have (022),
// a private file must not become readable through its archive, the storage
// folders, the catalogs or the set's log, on any storage kind with modes.
TEST_F(BackupExecutorTest, BackupsAreTheOwnersAloneWhateverTheUmask) {
  const mode_t saved = umask(022);
  scratch.Write("src/secret.txt", "only mine");
  fs::permissions(scratch.Native("src/secret.txt"), fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  const struct {
    const char* what;
    int kind;
    const char* storage;  // made by the engine, from here down
    const char* existing;  // there before, left as it is
  } rows[] = {
      {"folder", CBackupStorageInfo::STORAGE_FOLDER, "store", nullptr},
      {"removable medium", CBackupStorageInfo::STORAGE_REMOVABLE, "medium/Backups", "medium"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.existing) fs::create_directories(scratch.Native(row.existing));
    CDirInfo backup;
    backup.m_strName = KString(_T("private ")) + ov::test::FromUtf8(row.what);
    backup.m_nStorageType = row.kind;
    backup.m_strStoragePath = scratch.Path(std::string(row.storage) + "/");
    backup.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T("*.tmp"));
    ASSERT_EQ(CBackupExecutor::RESULT_OK, backup.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
    const std::vector<std::string> stored = ModesBelow(scratch.Native(row.storage));
    ASSERT_GT(stored.size(), 3u);
    EXPECT_EQ(WiderThanTheOwners(stored), std::vector<std::string>{}) << ::testing::PrintToString(stored);
    const std::string catalogs = ov::test::ToUtf8(backup.GetRootCatalogFolder());
    EXPECT_EQ(WiderThanTheOwners(ModesBelow(catalogs.substr(0, catalogs.size() - 1))), std::vector<std::string>{});
    struct stat log {};
    ASSERT_EQ(0, stat(ov::test::ToUtf8(backup.GetLogFileName()).c_str(), &log));
    EXPECT_EQ(0600u, log.st_mode & 07777);
  }
  if (rows[1].existing) {
    struct stat medium {};
    ASSERT_EQ(0, stat(scratch.Native("medium").c_str(), &medium));
    EXPECT_EQ(0755u, medium.st_mode & 07777) << "a folder that was there keeps its mode";
  }
  umask(saved);
}

TEST_F(BackupExecutorTest, FullThenRegularStoresOnlyChangesAndRecordsDeletions) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  ASSERT_EQ(1u, Archives().size());
  EXPECT_TRUE(set.IsCatalogFilesExist());
  // Archive, catalog and log copy share the session folder and key.
  const fs::path archive(Archives()[0]);
  const std::string key = archive.stem().string().substr(5);  // after "docs_"
  EXPECT_TRUE(fs::exists(archive.parent_path() / ("docs_" + key + ".ovcat")));
  EXPECT_TRUE(fs::exists(archive.parent_path() / ("log_" + key + ".txt")));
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
  ASSERT_EQ(CBackupExecutor::RESULT_OK, unchanged.Run(CReserveSet::BACKUP_REGULAR, 2000000000));
  EXPECT_EQ(1u, Archives().size());

  scratch.Write("src/a.txt", "alpha, longer now");
  fs::rename(scratch.Native("src/sub/b.bin"), scratch.Native("src/sub/renamed.bin"));
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, 2000000100));
  ASSERT_EQ(2u, Archives().size());
  // The regular archive joins the full backup's session.
  EXPECT_EQ(fs::path(Archives()[0]).parent_path(), fs::path(Archives()[1]).parent_path());

  CBackedFilesList after;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(after, 0));
  EXPECT_EQ(3, after.GetSize());
  CBackedUpFileInfo* a = after.Find(scratch.Path("src/a.txt"));
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(2, a->GetVersionCount());
  EXPECT_EQ(17, a->GetLastVersionInfo()->m_nSize);
  EXPECT_TRUE(after.Find(scratch.Path("src/sub/b.bin"))->GetLastVersionInfo()->m_bDeleted);
  EXPECT_FALSE(after.Find(scratch.Path("src/sub/renamed.bin"))->GetLastVersionInfo()->m_bDeleted);
}

// The superuser reads every folder, whatever its mode: while one lives, this
// thread (and the scan's threads it starts) keeps to the folders' modes.
class CModesKept {
 public:
  CModesKept() {
    if (geteuid() != 0) return;
    m_Header.version = _LINUX_CAPABILITY_VERSION_3;
    if (syscall(SYS_capget, &m_Header, m_Saved) != 0) return;
    __user_cap_data_struct lowered[2] = {m_Saved[0], m_Saved[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    m_bLowered = syscall(SYS_capset, &m_Header, lowered) == 0;
  }
  ~CModesKept() {
    if (m_bLowered) syscall(SYS_capset, &m_Header, m_Saved);
  }
  bool Kept() const { return geteuid() != 0 || m_bLowered; }

 private:
  __user_cap_header_struct m_Header{};
  __user_cap_data_struct m_Saved[2]{};
  bool m_bLowered = false;
};

// A folder of the set that went since (moved or deleted) is named as not
// there, not as one whose rights keep the run out; the run goes on with the
// rest of the set and warns.
TEST_F(BackupExecutorTest, AFolderOfTheSetThatWentIsNamedAsNotThere) {
  set.m_IncludeList.Add(TRUE, scratch.Path("camera/"), _T(""), _T(""));
  EXPECT_EQ(CBackupExecutor::RESULT_WARNINGS, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  std::ifstream logFile(ov::test::ToUtf8(set.GetLogFileName()), std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, log.find("WARNING\tThe folder is not there: " + ov::test::ToUtf8(scratch.Path("camera/"))))
      << log;
  EXPECT_EQ(std::string::npos, log.find("cannot be read")) << log;
  EXPECT_NE(std::string::npos, log.find("src/sub/b.bin")) << "the rest of the set is saved";
}

// A folder the scan cannot read says nothing of its files: they stay as the
// last backup saved them, and are neither recorded nor logged as deleted.
TEST_F(BackupExecutorTest, AFolderThatCannotBeReadDeletesNoneOfItsFiles) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  scratch.Write("src/a.txt", "alpha, longer now");
  fs::permissions(scratch.Native("src/sub"), fs::perms::none, fs::perm_options::replace);
  int result = 0;
  {
    CModesKept modes;
    if (!modes.Kept()) {
      fs::permissions(scratch.Native("src/sub"), fs::perms::owner_all, fs::perm_options::replace);
      GTEST_SKIP() << "the folders' modes cannot be kept to here";
    }
    CBackupExecutor regular(set, 1);
    result = regular.Run(CReserveSet::BACKUP_REGULAR, 2000000100);
  }
  fs::permissions(scratch.Native("src/sub"), fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_NE(CBackupExecutor::RESULT_FAILED, result);
  CBackedFilesList after;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(after, 0));
  const CBackedUpFileInfo* unread = after.Find(scratch.Path("src/sub/b.bin"));
  ASSERT_NE(nullptr, unread);
  EXPECT_FALSE(unread->GetLastVersionInfo()->m_bDeleted);
  EXPECT_EQ(2, after.Find(scratch.Path("src/a.txt"))->GetVersionCount());
  std::ifstream logFile(ov::test::ToUtf8(set.GetLogFileName()), std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, log.find("The folder cannot be read: ")) << log;
  EXPECT_EQ(std::string::npos, log.find("Files deleted since the last backup")) << log;
}

// A regular run compares each file where the scan meets it: a name beyond
// ASCII is found in the catalogs as well as any other, and a file that two
// of the set's items name is compared and stored once.
TEST_F(BackupExecutorTest, ARegularRunFindsEveryUnchangedFileInTheCatalogsWhateverItsName) {
  scratch.Write("src/sub/caf\xC3\xA9 \xE2\x82\xAC.txt", "coffee");
  set.m_IncludeList.Add(FALSE, scratch.Path("src/a.txt"), _T(""), _T(""));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  ASSERT_EQ(1u, Archives().size());

  CBackupExecutor unchanged(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, unchanged.Run(CReserveSet::BACKUP_REGULAR, 2000000000));
  EXPECT_EQ(1u, Archives().size()) << "nothing changed";

  scratch.Write("src/sub/caf\xC3\xA9 \xE2\x82\xAC.txt", "more coffee");
  scratch.Write("src/a.txt", "alpha, longer now");
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, 2000000100));
  ASSERT_EQ(2u, Archives().size());
  CBackedFilesList after;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(after, 0));
  EXPECT_EQ(3, after.GetSize());
  const struct {
    const char* path;
    int versions;
  } rows[] = {{"src/sub/caf\xC3\xA9 \xE2\x82\xAC.txt", 2}, {"src/a.txt", 2}, {"src/sub/b.bin", 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const CBackedUpFileInfo* file = after.Find(scratch.Path(row.path));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(row.versions, file->GetVersionCount());
    EXPECT_FALSE(file->GetLastVersionInfo()->m_bDeleted);
  }
  CUnzFile zip;
  ASSERT_TRUE(zip.Open(K(Archives()[1])));
  EXPECT_EQ(2, FileEntryCount(zip)) << "each changed file once";
}

TEST_F(BackupExecutorTest, ArchiveAttributeMarksAFileChangedUnlessLeftAlone) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  const KString a = scratch.Path("src/a.txt");
  EXPECT_FALSE(GetFileAttributes(static_cast<const TCHAR*>(a)) & FILE_ATTRIBUTE_ARCHIVE);
  SetFileAttributes(static_cast<const TCHAR*>(a), GetFileAttributes(static_cast<const TCHAR*>(a)) | FILE_ATTRIBUTE_ARCHIVE);
  CFilesToBackupArray files;
  ASSERT_TRUE(set.GetFileListToArchive(files, 1));
  ASSERT_EQ(1, files.GetSize());
  EXPECT_TRUE(files.GetAt(0)->GetFileName() == a);
  CFilesToBackupArray all;
  ASSERT_TRUE(set.GetFileListToArchive(all, 0));
  EXPECT_EQ(2, all.GetSize());

  // Left alone (the advanced setting, exactly "yes"): the attribute marks
  // nothing changed, and a backup leaves it set.
  for (const TCHAR* value : {_T("YES"), _T("yes")}) {
    const bool alone = KString(value) == KString(_T("yes"));
    SCOPED_TRACE(alone);
    ASSERT_TRUE(CReserveConfDB().SetValue(_T("DisableArchiveAttrModification"), value));
    CFilesToBackupArray marked;
    ASSERT_TRUE(set.GetFileListToArchive(marked, 1));
    EXPECT_EQ(alone ? 0 : 1, marked.GetSize());
  }
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_TRUE(GetFileAttributes(static_cast<const TCHAR*>(a)) & FILE_ATTRIBUTE_ARCHIVE);
}

// The engine's detailed lines go into the set's log only while the advanced
// setting asks for them (exactly "yes"): why each file is stored, what went.
TEST_F(BackupExecutorTest, DebugLoggingWritesWhyEachFileIsStored) {
  const auto debugLines = [&] {
    std::ifstream in(ov::test::ToUtf8(set.GetLogFileName()), std::ios::binary);
    std::string line, section;
    while (std::getline(in, line)) {
      if (line.rfind("BEGIN\t", 0) == 0) section.clear();
      if (line.rfind("DEBUG\t", 0) == 0) section += line + "\n";
    }
    return section;  // of the last run
  };
  ASSERT_TRUE(CReserveConfDB().SetValue(_T("EnableDebugLogging"), _T("YES")));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_EQ("", debugLines());

  ASSERT_TRUE(CReserveConfDB().SetValue(_T("EnableDebugLogging"), _T("yes")));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  const std::string a = scratch.Native("src/a.txt");
  EXPECT_NE(debugLines().find("DEBUG\t" + a + ": stored by the full backup"), std::string::npos) << debugLines();

  scratch.Write("src/a.txt", "alpha and more");
  scratch.Write("src/new.txt", "new");
  fs::remove(scratch.Native("src/sub/b.bin"));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_REGULAR, nullptr, 1));
  const std::string regular = debugLines();
  EXPECT_NE(regular.find("DEBUG\t" + a + ": size 14, was 5 (14 bytes)"), std::string::npos) << regular;
  EXPECT_NE(regular.find("DEBUG\t" + scratch.Native("src/new.txt") + ": new (3 bytes)"), std::string::npos) << regular;
  EXPECT_NE(regular.find("DEBUG\t" + scratch.Native("src/sub/b.bin") + "\n"), std::string::npos) << regular;
  EXPECT_EQ(regular.find("skip.tmp"), std::string::npos) << regular;

  CReserveConfDB().DeleteValue(_T("EnableDebugLogging"));
  scratch.Write("src/a.txt", "changed once more");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_REGULAR, nullptr, 1));
  EXPECT_EQ("", debugLines());
}

// Enough files that the attributes are cleared on several threads: every
// file stored loses its archive attribute, and a regular run finds nothing.
TEST_F(BackupExecutorTest, EveryStoredFileOfAManyFileBackupLosesItsArchiveAttribute) {
  for (int i = 0; i < 1500; ++i) scratch.Write("src/many/f" + std::to_string(i), std::to_string(i));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  int marked = 0;
  for (int i = 0; i < 1500; ++i)
    marked += (GetFileAttributes(static_cast<const TCHAR*>(scratch.Path("src/many/f" + std::to_string(i)))) &
               FILE_ATTRIBUTE_ARCHIVE) != 0;
  EXPECT_EQ(0, marked);
  CFilesToBackupArray files;
  ASSERT_TRUE(set.GetFileListToArchive(files, 1));
  EXPECT_EQ(0, files.GetSize());
}

TEST_F(BackupExecutorTest, CancelledRunLeavesEarlierBackupsAndCatalogsAlone) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  const std::vector<std::string> before = Archives();
  const KStringArray catalogsBefore = set.GetCatalogFiles();
  scratch.Write("src/a.txt", "changed again");
  CStopper stopper;
  ASSERT_TRUE(set.LockProcess(&stopper));
  CBackupExecutor executor(set, 0);
  EXPECT_EQ(CBackupExecutor::RESULT_CANCELED, executor.Run(CReserveSet::BACKUP_FULL, 2000000000));
  set.UnLockProcess();
  EXPECT_EQ(before, Archives());
  EXPECT_EQ(catalogsBefore.GetSize(), set.GetCatalogFiles().GetSize());
  EXPECT_TRUE(executor.GetLogger().IsProcessWasCanceled());
}

// A run removes the temporary files that killed runs left in the set's
// folders, but not one a writer still holds (another program writing the
// set's catalog folder through it): that writer's file arrives whole.
TEST_F(BackupExecutorTest, ARunRemovesWhatKilledRunsLeftButNotAFileAWriterHolds) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  const KString catalogs = set.GetRootCatalogFolder();
  const KString left = GenerateTempFileName(catalogs + _T("notes.txt"));
  ASSERT_FALSE(left.IsEmpty());
  CSafeFileWriter writer;
  ASSERT_TRUE(writer.Open(catalogs + _T("notes.txt")));
  ASSERT_TRUE(writer.WriteText("kept"));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_REGULAR, nullptr, 1));
  EXPECT_FALSE(fs::exists(NativeText(left)));
  ASSERT_TRUE(writer.Commit());
  std::ifstream in(NativeText(catalogs + _T("notes.txt")));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

TEST_F(BackupExecutorTest, RetentionDropsOldSessionsOnly) {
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
  EXPECT_FALSE(unz.TestEntry(0));
  unz.SetPassword(_T("s3cret"));
  EXPECT_TRUE(unz.TestEntry(0));
}

// The run's log names every file with its path: beside enciphered archives
// it would tell what they hold, so such a set's storage gets no copy of it.
TEST_F(BackupExecutorTest, OnlyASetThatIsNotEncipheredGetsItsLogCopiedBesideItsArchives) {
  CSecurityProvider provider;
  ASSERT_TRUE(provider.GenerateKey(u"Log Key", u"key password", 3072, 0)) << ov::test::ToUtf8(provider.GetLastErrorText());
  const struct {
    const char* what;
    const TCHAR* key;
    const TCHAR* password;
    bool copied;
  } rows[] = {
      {"plain", _T(""), _T(""), true},
      {"enciphered with a password", _T("default"), _T("s3cret"), false},
      {"enciphered with a key", _T("Log Key"), _T(""), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CDirInfo backup;
    backup.m_strName = ov::test::FromUtf8(std::string("log ") + row.what);
    backup.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    backup.m_strStoragePath = scratch.Path("logs/");
    backup.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T("*.tmp"));
    backup.m_strKeyName = row.key;
    backup.m_strPassword = row.password;
    ASSERT_EQ(CBackupExecutor::RESULT_OK, backup.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
    int archives = 0, logs = 0;
    for (auto& entry : fs::recursive_directory_iterator(ov::test::ToUtf8(backup.GetStorageSetFolder()))) {
      const std::string name = entry.path().filename().string();
      archives += entry.path().extension() == ".zip";
      logs += name.rfind("log_", 0) == 0;
    }
    EXPECT_EQ(1, archives);
    EXPECT_EQ(row.copied ? 1 : 0, logs);
  }
}

TEST_F(BackupExecutorTest, UnwritableStorageFailsAndTheLogSaysWhy) {
  scratch.Write("blocker", "a file where the storage folder should be");
  set.m_strStoragePath = scratch.Path("blocker/");
  CBackupExecutor executor(set, 1);
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, executor.Run(CReserveSet::BACKUP_FULL, 2000000000));
  EXPECT_TRUE(executor.GetLogger().IsProcessHasErrors());
  EXPECT_FALSE(set.IsCatalogFilesExist());
  std::ifstream log(std::string(CImmutableANSIString(set.GetLogFileName(), CP_UTF8)));
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("ERROR\tThe storage folder cannot be made"));
}

namespace {

// The names (relative to `root`) of the files a full backup would take.
std::set<std::string> NamesToArchive(CDirInfo& set, const KString& root) {
  CFilesToBackupArray files;
  EXPECT_TRUE(set.GetFileListToArchive(files, 0));
  std::set<std::string> names;
  for (int i = 0; i < files.GetSize(); ++i) {
    const KString& name = files.GetAt(i)->GetFileName();
    EXPECT_TRUE(name.Left(root.GetLength()) == root);
    names.insert(std::string(CImmutableANSIString(name.Mid(root.GetLength()), CP_UTF8)));
  }
  return names;
}

}  // namespace

TEST_F(BackupExecutorTest, FileTypeTitlesInFiltersStandForTheirMasks) {
  scratch.Write("src/notes.odt", "notes");
  scratch.Write("src/photo.PNG", "picture");
  struct Case {
    const TCHAR* include;
    const TCHAR* exclude;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {_T("Documents"), _T(""), {"a.txt", "notes.odt"}},
      {_T("documents"), _T(""), {"a.txt", "notes.odt"}},  // titles ignore case
      {_T("Documents;*.bin"), _T(""), {"a.txt", "notes.odt", "sub/b.bin"}},
      {_T("Pictures"), _T(""), {"photo.PNG"}},
      {_T(""), _T("Documents"), {"photo.PNG", "sub/b.bin", "sub/skip.tmp"}},
      {_T("*.*"), _T("Documents;*.tmp"), {"photo.PNG", "sub/b.bin"}},
      {_T("Documents"), _T("*.odt"), {"a.txt"}},
  };
  const KString root = scratch.Path("src/");
  for (const Case& c : cases) {
    set.m_IncludeList.Clear();
    set.m_ExcludeList.Clear();
    set.m_IncludeList.Add(TRUE, root, c.include, c.exclude);
    EXPECT_EQ(c.expected, NamesToArchive(set, root)) << CImmutableANSIString(c.include, CP_UTF8) << " / "
                                                     << CImmutableANSIString(c.exclude, CP_UTF8);
    // The set keeps the titles, not what they resolved to.
    EXPECT_TRUE(set.m_IncludeList.GetItem(0)->GetIncludeFileTypes() == KString(c.include));
  }
}

TEST_F(BackupExecutorTest, ExclusionListTitlesStandForTheirMasks) {
  set.m_ExcludeList.Add(TRUE, scratch.Path("src/"), _T("Documents"), _T(""));
  EXPECT_EQ((std::set<std::string>{"sub/b.bin"}), NamesToArchive(set, scratch.Path("src/")));
}

TEST_F(BackupExecutorTest, StoredFolderVariablesAreDecodedBeforeTheScan) {
  std::string documents;
  ASSERT_EQ(GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_DONT_VERIFY, documents), S_OK);
  fs::create_directories(documents + "/Letters");
  std::ofstream(documents + "/Letters/to-ann.txt") << "Dear Ann";
  const KString stored = _T("$(Documents)/Letters/");
  set.m_IncludeList.Clear();
  set.m_IncludeList.Add(TRUE, stored, _T(""), _T(""));
  const KString decoded = KString::GetStringFromANSI((documents + "/Letters/").c_str(), CP_UTF8);
  EXPECT_EQ((std::set<std::string>{"to-ann.txt"}), NamesToArchive(set, decoded));

  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  ASSERT_EQ(1u, Archives().size());
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  EXPECT_EQ(1, list.GetSize());
  EXPECT_NE(nullptr, list.Find(K(documents + "/Letters/to-ann.txt")));
  // The set still holds the portable form, for the next user or machine.
  EXPECT_TRUE(set.m_IncludeList.GetItem(0)->GetPath() == stored);
}

namespace {

int64_t EntryCount(const std::string& archive) {
  CUnzFile unz;
  EXPECT_TRUE(unz.Open(K(archive)));
  return FileEntryCount(unz);
}

}  // namespace

TEST_F(BackupExecutorTest, DeletedFilesLeaveTheArchiveAndTheList) {
  struct Case {
    std::vector<std::string> remove;  // relative to the scratch folder
    std::set<std::string> listed;     // files still restorable afterwards
    bool archiveLeft;
  };
  const Case cases[] = {
      {{"src/a.txt"}, {"src/sub/b.bin"}, true},
      {{"src/a.txt", "src/sub/b.bin"}, {}, false},
      {{"src/not-backed-up.txt"}, {"src/a.txt", "src/sub/b.bin"}, true},
      {{}, {"src/a.txt", "src/sub/b.bin"}, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(scratch.Native("store"));
    set.DeleteCatalogFiles();
    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
    ASSERT_EQ(1u, Archives().size());
    const std::string archive = Archives()[0];
    CQuickStringSearcher names;
    for (const std::string& name : c.remove) names.Add(scratch.Path(name));
    EXPECT_TRUE(set.DeleteFilesFromZIP(names));

    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    std::set<std::string> listed;
    for (int i = 0; i < list.GetSize(); ++i)
      if (!list.GetAt(i)->GetLastVersionInfo()->m_bDeleted)
        listed.insert(fs::relative(std::string(CImmutableANSIString(list.GetAt(i)->GetFileName(), CP_UTF8)),
                                   scratch.Native("")).string());
    EXPECT_EQ(c.listed, listed);
    ASSERT_EQ(c.archiveLeft, fs::exists(archive));
    if (!c.archiveLeft) continue;
    EXPECT_EQ(static_cast<int64_t>(c.listed.size()), EntryCount(archive));
    for (const std::string& name : c.remove) {
      CUnzFile unz;
      ASSERT_TRUE(unz.Open(K(archive)));
      EXPECT_EQ(-1, unz.LocateFile(K(ZipMeta::MakeEntryName(scratch.Path(name))), 2)) << name;
    }
    if (HaveUnzip()) {
      EXPECT_EQ(0, Shell("unzip -tq '" + archive + "' >/dev/null"));
    }
  }
}

// The two catalogs are saved side by side: when the local one cannot be
// saved the run fails and leaves neither catalog nor archive behind.
TEST_F(BackupExecutorTest, ACatalogThatCannotBeSavedLeavesNoHalfBackup) {
  // A file where the set's catalog folder should be.
  const KString sample = set.GetCatalogFN(_T("x.cat"));
  const std::string folder = fs::path(std::string(CImmutableANSIString(sample, CP_UTF8))).parent_path().string();
  fs::remove_all(folder);
  fs::create_directories(fs::path(folder).parent_path());
  std::ofstream(folder) << "in the way";
  CBackupExecutor executor(set, 1);
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, executor.Run(CReserveSet::BACKUP_FULL, 2000000000));
  EXPECT_TRUE(executor.GetLogger().IsProcessHasErrors());
  EXPECT_EQ(std::vector<std::string>{}, Archives());
  std::vector<std::string> catalogs;
  for (auto& e : fs::recursive_directory_iterator(scratch.Native("store")))
    if (e.path().extension() == std::string(CImmutableANSIString(CBackupFileNames::CATALOG_EXT, CP_UTF8)))
      catalogs.push_back(e.path().string());
  EXPECT_EQ(std::vector<std::string>{}, catalogs) << "the storage's catalog goes with the local one";
  fs::remove(folder);
  EXPECT_EQ(CBackupExecutor::RESULT_OK, executor.Run(CReserveSet::BACKUP_FULL, 2000000100)) << "the next run is whole";
  EXPECT_EQ(1u, Archives().size());
}

TEST_F(BackupExecutorTest, AnArchiveThatCannotBeRewrittenStaysAsItWas) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  const std::string archive = Archives()[0];
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << "not an archive";
  CQuickStringSearcher names;
  names.Add(scratch.Path("src/a.txt"));
  EXPECT_FALSE(set.DeleteFilesFromZIP(names));
  std::ifstream in(archive, std::ios::binary);
  EXPECT_EQ("not an archive", std::string(std::istreambuf_iterator<char>(in), {}));
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  EXPECT_EQ(2, list.GetSize());
}

TEST_F(BackupExecutorTest, ClearingFilesInfoKeepsTheCallersListAndChangesNothingOnDisk) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  scratch.Write("src/a.txt", "alpha, changed");
  const KString a = scratch.Path("src/a.txt");
  const DWORD attributes = GetFileAttributes(static_cast<const TCHAR*>(a));
  CFilesToBackupArray files;
  ASSERT_TRUE(set.GetFileListToArchive(files, 1));
  ASSERT_EQ(1, files.GetSize());
  set.ClearFilesInfo();
  ASSERT_EQ(1, files.GetSize());
  EXPECT_TRUE(files.GetAt(0)->GetFileName() == a);
  EXPECT_EQ(attributes, GetFileAttributes(static_cast<const TCHAR*>(a)));
  // The changed file is still what the next regular backup stores.
  CFilesToBackupArray again;
  ASSERT_TRUE(set.GetFileListToArchive(again, 1));
  EXPECT_EQ(1, again.GetSize());
  EXPECT_EQ(1u, Archives().size());
}

TEST_F(BackupExecutorTest, DeletingFromAnEncryptedArchiveKeepsTheRestReadableAndTheComment) {
  set.m_strKeyName = _T("default");
  set.m_strPassword = _T("s3cret");
  set.m_strArchiveComment = _T("weekly documents");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  CQuickStringSearcher names;
  names.Add(scratch.Path("src/a.txt"));
  ASSERT_TRUE(set.DeleteFilesFromZIP(names));
  CUnzFile unz;
  ASSERT_TRUE(unz.Open(K(Archives()[0])));
  CZipFileInfo info;
  ASSERT_TRUE(unz.GetFileInfo(info));
  EXPECT_TRUE(info.Comment == _T("weekly documents"));
  ASSERT_EQ(1, FileEntryCount(unz));
  CZipEntryInfo entry;
  ASSERT_TRUE(unz.GetEntryInfo(0, entry));
  EXPECT_TRUE(entry.Encrypted);
  unz.SetPassword(_T("s3cret"));
  EXPECT_TRUE(unz.TestEntry(0));
}

namespace {

// Notes every message a run sends, as the run window's statistics see them.
class CRunRecorder : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    types.push_back(type);
    if (type == PM_STATUS_TEXT) statuses.push_back(static_cast<int>(ProcessMessageValue(data)));
    if (type == PM_ADD_FILE) announced += *static_cast<uint64_t*>(data), ++announcedFiles;
    if (type == PM_FILE_DONE) ++doneFiles;
    if (type == PM_FILE_NAME) names.push_back(ov::test::ToUtf8(static_cast<const TCHAR*>(data)));
    if (type == PM_RESET_COUNTERS) announced = 0, announcedFiles = 0, doneFiles = 0, doneBytes = 0;
    if (type == PM_POSITION) {
      auto* pair = static_cast<CPositionPair*>(data);
      doneBytes += static_cast<uint64_t>(pair->Current - pair->Previous);
    }
    if (type == PM_CONTINUE && runs && owner) locked = owner->IsThisLocked() && owner->GetProcessInfo();
    return 1;
  }
  std::vector<int> types, statuses;
  std::vector<std::string> names;  // the files named as they were stored
  uint64_t announced = 0, doneBytes = 0;
  int announcedFiles = 0, doneFiles = 0;
  CDirInfo* owner = nullptr;
  bool runs = false, locked = false;
};

}  // namespace

TEST_F(BackupExecutorTest, ARunReportsWhatItStoresAsItStoresIt) {
  CRunRecorder recorder;
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, &recorder, 0));
  // Searching, then compressing, in that order.
  ASSERT_EQ(2u, recorder.statuses.size());
  EXPECT_EQ(PROCESS_STATUS_SEARCHING, recorder.statuses[0]);
  EXPECT_EQ(PROCESS_STATUS_COMPRESSING, recorder.statuses[1]);
  // After the search's counts are reset: the two files announced with their
  // sizes, and each stored with its bytes.
  EXPECT_EQ(2, recorder.announcedFiles);
  EXPECT_EQ(100005u, recorder.announced);
  EXPECT_EQ(2, recorder.doneFiles);
  EXPECT_EQ(100005u, recorder.doneBytes);
  // Each stored file is named for the run window's file line by its path,
  // as its user knows it (not by its entry name, which lacks the '/').
  ASSERT_EQ(2u, recorder.names.size());
  std::sort(recorder.names.begin(), recorder.names.end());
  EXPECT_EQ(scratch.Native("src/a.txt"), recorder.names[0]);
  EXPECT_EQ(scratch.Native("src/sub/b.bin"), recorder.names[1]);

  // A regular run that finds one change announces and stores only it.
  scratch.Write("src/a.txt", "alpha, changed");
  CRunRecorder regular;
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_REGULAR, &regular, 0));
  EXPECT_EQ(1, regular.announcedFiles);
  EXPECT_EQ(14u, regular.doneBytes);
  ASSERT_EQ(1u, regular.names.size());
  EXPECT_EQ(scratch.Native("src/a.txt"), regular.names[0]);
}

// The run window's "Done" and "In all" count the same things, the files the
// run stores: links to files and to folders are files of the run, and an
// empty folder kept as an entry of its own is none (its status page's count
// leaves it out as well).
TEST_F(BackupExecutorTest, TheFilesDoneAreTheFilesAnnouncedLinksIncluded) {
  ASSERT_EQ(0, symlink("a.txt", scratch.Native("src/to-file").c_str()));
  ASSERT_EQ(0, symlink("sub", scratch.Native("src/to-folder").c_str()));
  fs::create_directories(scratch.Native("src/empty"));
  CRunRecorder recorder;
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, &recorder, 0));
  EXPECT_EQ(4, recorder.announcedFiles);
  EXPECT_EQ(4, recorder.doneFiles);
  EXPECT_EQ(recorder.announced, recorder.doneBytes);
  std::sort(recorder.names.begin(), recorder.names.end());
  ASSERT_EQ(4u, recorder.names.size());
  EXPECT_EQ(scratch.Native("src/to-file"), recorder.names[2]);
  EXPECT_EQ(scratch.Native("src/to-folder"), recorder.names[3]);
}

// A second name of a file (a hard link) is named by its own path too.
TEST_F(BackupExecutorTest, ASecondNameOfAFileIsNamedByItsOwnPath) {
  ASSERT_EQ(0, link(scratch.Native("src/a.txt").c_str(), scratch.Native("src/twin").c_str()));
  CRunRecorder recorder;
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, &recorder, 0));
  std::sort(recorder.names.begin(), recorder.names.end());
  EXPECT_EQ(recorder.names, (std::vector<std::string>{scratch.Native("src/a.txt"), scratch.Native("src/sub/b.bin"),
                                                      scratch.Native("src/twin")}));
}

// A big file's bytes reach the run window while the file is compressed:
// announced with its size before any of its bytes, then counted in parts
// before it is done, as the run window's "Done" counts them. A run at a
// file of gigabytes is seen to move.
TEST_F(BackupExecutorTest, ABigFilesBytesAreCountedWhileItIsCompressed) {
  // Bytes that do not compress: the archive grows as the file is read.
  const uint64_t size = (40ull << 20) + 3;
  scratch.Write("src/big.bin", IncompressibleBytes(size, 11));
  struct CSequence : IProcessMessageController {
    int ProcessMessage(int type, void* data) override {
      if (type == PM_RESET_COUNTERS) events.clear();
      if (type == PM_ADD_FILE) events.push_back({type, static_cast<int64_t>(*static_cast<uint64_t*>(data))});
      if (type == PM_FILE_NAME) events.push_back({type, ov::test::ToUtf8(static_cast<const TCHAR*>(data)) == big ? 1 : 0});
      if (type == PM_FILE_DONE) events.push_back({type, 0});
      if (type == PM_POSITION) events.push_back({type, static_cast<CPositionPair*>(data)->Current});
      return 1;
    }
    std::string big;
    std::vector<std::pair<int, int64_t>> events;  // type, and the size, the big file's name or the position
  } sequence;
  sequence.big = scratch.Native("src/big.bin");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, &sequence, 0));
  const auto& events = sequence.events;
  const auto announced = std::find(events.begin(), events.end(), std::pair<int, int64_t>{PM_ADD_FILE, static_cast<int64_t>(size)});
  ASSERT_NE(events.end(), announced) << "the big file is announced with its size";
  const auto named = std::find(events.begin(), events.end(), std::pair<int, int64_t>{PM_FILE_NAME, 1});
  ASSERT_NE(events.end(), named);
  EXPECT_LT(announced, named) << "announced before any of its bytes";
  // From its name on: parts of it, its end, its last part.
  std::vector<int64_t> before;
  auto at = named + 1;
  for (; at != events.end() && at->first == PM_POSITION; ++at) before.push_back(at->second);
  ASSERT_NE(events.end(), at);
  EXPECT_EQ(PM_FILE_DONE, at->first);
  ASSERT_FALSE(before.empty()) << "no byte of it was counted before it was done";
  EXPECT_TRUE(std::is_sorted(before.begin(), before.end()));
  EXPECT_LT(before.back(), static_cast<int64_t>(size));
  ASSERT_NE(events.end(), at + 1);
  EXPECT_EQ((std::pair<int, int64_t>{PM_POSITION, static_cast<int64_t>(size)}), *(at + 1));
}

TEST_F(BackupExecutorTest, TheSetTellsHowItsLastProcessWent) {
  set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1);
  EXPECT_FALSE(set.IsProcessHasErrors());
  EXPECT_FALSE(set.IsProcessWasCanceled());
  const int64_t first = set.GetLogStartPosition();
  EXPECT_EQ(0, first);

  // The next run's section starts where the first ended, at its BEGIN line.
  CStopper stopper;
  set.RunBackup(CReserveSet::BACKUP_FULL, &stopper, 0);
  EXPECT_TRUE(set.IsProcessWasCanceled());
  const int64_t second = set.GetLogStartPosition();
  EXPECT_GT(second, first);
  std::ifstream log(ov::test::ToUtf8(set.GetLogFileName()), std::ios::binary);
  log.seekg(second);
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(0u, line.rfind("BEGIN\t", 0)) << line;

  // A storage that cannot be used is an error of the set's process.
  set.m_strStoragePath = _T("/proc/no/such/store/");
  set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1);
  EXPECT_TRUE(set.IsProcessHasErrors());
  EXPECT_FALSE(set.IsProcessWasCanceled());
}

TEST_F(BackupExecutorTest, ACallerOpensTheSectionThatAListingWritesInto) {
  ASSERT_TRUE(set.OpenLog(_T("Listing")));
  CFilesToBackupArray files;
  set.m_IncludeList.Add(FALSE, scratch.Path("src/gone.txt"), _T(""), _T(""));
  ASSERT_TRUE(set.GetFileListToArchive(files, 0));
  EXPECT_EQ(2, files.GetSize());
  EXPECT_TRUE(set.IsProcessHasWarnings());  // the missing source, in this section
  set.CloseLog();
  std::ifstream log(ov::test::ToUtf8(set.GetLogFileName()), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(std::string::npos, text.find("BEGIN\tListing\nWARNING\t")) << text;
}

TEST_F(BackupExecutorTest, TheNewestArchiveIsTheLastBackupThatWroteOne) {
  scratch.Write("lone.txt", "named on its own");
  set.m_IncludeList.Add(FALSE, scratch.Path("lone.txt"), _T(""), _T(""));
  {
    CArchiveLocator locator(set);
    KString error;
    EXPECT_EQ(KString(), set.GetNewestArchivePath(locator, error));
    EXPECT_FALSE(error.IsEmpty());
  }
  CBackupExecutor first(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, first.Run(CReserveSet::BACKUP_FULL, 1700000000));
  scratch.Write("src/a.txt", "alpha, changed");
  CBackupExecutor second(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, second.Run(CReserveSet::BACKUP_REGULAR, 1700000100));
  // Only a deletion of a file the set names on its own (its folder is none
  // of the set's): a catalog without an archive. The run warns that the
  // file is not there.
  fs::remove(scratch.Native("lone.txt"));
  CBackupExecutor third(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_WARNINGS, third.Run(CReserveSet::BACKUP_REGULAR, 1700000200));
  CArchiveLocator locator(set);
  KString error;
  EXPECT_EQ(second.GetArchivePath(), set.GetNewestArchivePath(locator, error)) << ov::test::ToUtf8(error);
}

// The set's archive file, as windows ask for it many times a second: read
// from the catalogs' headers, the newest backup that wrote an archive
// (of backups of one second the later one), and only while it lies there.
TEST_F(BackupExecutorTest, TheSetsArchiveFileIsItsNewestArchiveWhileItLiesOnTheStorage) {
  scratch.Write("lone.txt", "named on its own");
  set.m_IncludeList.Add(FALSE, scratch.Path("lone.txt"), _T(""), _T(""));
  EXPECT_EQ(KString(), set.GetLocalArchiveFile());
  CBackupExecutor first(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, first.Run(CReserveSet::BACKUP_FULL, 1700000000));
  EXPECT_EQ(first.GetArchivePath(), set.GetLocalArchiveFile());
  // Two backups in one second, the second a longer name of that second.
  scratch.Write("src/a.txt", "alpha, changed");
  CBackupExecutor second(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, second.Run(CReserveSet::BACKUP_REGULAR, 1700000100));
  scratch.Write("src/a.txt", "alpha, changed again");
  CBackupExecutor third(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, third.Run(CReserveSet::BACKUP_REGULAR, 1700000100));
  ASSERT_NE(second.GetArchivePath(), third.GetArchivePath());
  EXPECT_EQ(third.GetArchivePath(), set.GetLocalArchiveFile());
  // Only a deletion after them (of a file the set names on its own, which
  // the run warns of): no archive, the last one stays.
  fs::remove(scratch.Native("lone.txt"));
  CBackupExecutor fourth(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_WARNINGS, fourth.Run(CReserveSet::BACKUP_REGULAR, 1700000200));
  EXPECT_EQ(third.GetArchivePath(), set.GetLocalArchiveFile());
  KString session, name, error;
  ASSERT_TRUE(set.FindNewestArchive(session, name, error)) << ov::test::ToUtf8(error);
  EXPECT_EQ(third.GetArchivePath(), set.GetStorageSetFolder() + session + _T("/") + name);
  // Gone from the storage: the set has no archive file to offer.
  fs::remove(ov::test::ToUtf8(third.GetArchivePath()));
  EXPECT_EQ(KString(), set.GetLocalArchiveFile());
  EXPECT_TRUE(set.FindNewestArchive(session, name, error));
}

TEST_F(BackupExecutorTest, DeletingASetsStorageDataLeavesOtherSetsAlone) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  CDirInfo other;
  other.m_strName = _T("other");
  other.m_strStoragePath = set.m_strStoragePath;
  other.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T(""));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, other.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  KStringArray errors;
  CBackupStorage* storage = set.OpenStorage(errors);
  ASSERT_NE(nullptr, storage);
  EXPECT_TRUE(storage->DeleteSetData(set.GetStorageSetName(), errors));
  set.CloseStorage();
  EXPECT_FALSE(fs::exists(scratch.Native("store/docs")));
  EXPECT_TRUE(fs::exists(scratch.Native("store/other")));
  // Nothing left is no error either.
  storage = set.OpenStorage(errors);
  ASSERT_NE(nullptr, storage);
  EXPECT_TRUE(storage->DeleteSetData(set.GetStorageSetName(), errors));
  EXPECT_FALSE(storage->DeleteSetData(_T(""), errors));
  set.CloseStorage();
}

TEST_F(BackupExecutorTest, ARunOfChangedPathsStoresOnlyThoseTheSetTakes) {
  // The first backup holds every file, whatever the list says.
  KStringArray none;
  none.Add(scratch.Path("src/a.txt"));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackupOfFiles(none, nullptr, 1));
  CBackedFilesList first;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(first, 0));
  EXPECT_EQ(2, first.GetSize());

  scratch.Write("src/a.txt", "alpha, changed");
  scratch.Write("src/sub/b.bin", "changed too, but not listed");
  scratch.Write("src/sub/skip.tmp", "excluded by the set");
  scratch.Write("elsewhere.txt", "outside the sources");
  KStringArray paths;
  for (const char* name : {"src/a.txt", "src/sub/skip.tmp", "elsewhere.txt", "src/a.txt"}) paths.Add(scratch.Path(name));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackupOfFiles(paths, nullptr, 1));
  CBackedFilesList after;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(after, 0));
  EXPECT_EQ(2, after.Find(scratch.Path("src/a.txt"))->GetVersionCount());
  EXPECT_EQ(1, after.Find(scratch.Path("src/sub/b.bin"))->GetVersionCount());
  EXPECT_EQ(nullptr, after.Find(scratch.Path("elsewhere.txt")));
  EXPECT_EQ(nullptr, after.Find(scratch.Path("src/sub/skip.tmp")));
}

TEST_F(BackupExecutorTest, AGonePathMarksWhatWasBelowItDeleted) {
  scratch.Write("src/subway.txt", "a name that begins like the folder");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  fs::remove_all(scratch.Native("src/sub"));
  fs::remove(scratch.Native("src/subway.txt"));
  KStringArray paths;
  paths.Add(scratch.Path("src/sub"));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackupOfFiles(paths, nullptr, 1));
  CBackedFilesList after;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(after, 0));
  EXPECT_TRUE(after.Find(scratch.Path("src/sub/b.bin"))->GetLastVersionInfo()->m_bDeleted);
  // Gone too, but not listed: left for a run that looks at it.
  EXPECT_FALSE(after.Find(scratch.Path("src/subway.txt"))->GetLastVersionInfo()->m_bDeleted);
  EXPECT_FALSE(after.Find(scratch.Path("src/a.txt"))->GetLastVersionInfo()->m_bDeleted);
}

namespace {

// The folder entries of an archive, by name.
std::set<std::string> FolderEntries(const std::string& archive) {
  std::set<std::string> folders;
  CUnzFile unz;
  EXPECT_TRUE(unz.Open(K(archive)));
  for (int64_t i = 0; i < unz.GetEntryCount(); ++i) {
    CZipEntryInfo entry;
    if (unz.GetEntryInfo(i, entry) && entry.IsDirectory())
      folders.insert(std::string(CImmutableANSIString(entry.Name, CP_UTF8)));
  }
  return folders;
}

bool IsRealFolder(const std::string& path) { return fs::is_directory(path) && !fs::is_symlink(path); }

// Every version of the list at its newest, restored below `target`.
int RestoreNewest(CDirInfo& set, const KString& target) {
  CBackedFilesList list;
  EXPECT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo info;
  info.Target = target;
  for (int i = 0; i < list.GetSize(); ++i)
    if (!list.GetAt(i)->GetLastVersionInfo()->m_bDeleted) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  return set.RunRestore(info, nullptr);
}

}  // namespace

// A folder that holds nothing is saved as a folder entry ("…/"), which any
// unzip tool makes again, and comes back with a restore, to another folder
// or to its place; every other folder on the way has an entry too.
TEST_F(BackupExecutorTest, EmptyFoldersAreSavedAndRestored) {
  scratch.MakeFolder("src/empty");
  scratch.MakeFolder("src/deep/er/est");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  ASSERT_EQ(1u, Archives().size());
  const std::string archive = Archives()[0];
  const std::string src = ZipMeta::MakeEntryName(scratch.Path("src"));
  std::set<std::string> folders;
  for (size_t slash = src.find('/'); slash != std::string::npos; slash = src.find('/', slash + 1))
    folders.insert(src.substr(0, slash + 1));
  for (const char* below : {"/", "/deep/", "/deep/er/", "/deep/er/est/", "/empty/", "/sub/"}) folders.insert(src + below);
  EXPECT_EQ(folders, FolderEntries(archive));
  // The status counts files only.
  std::ifstream logFile(std::string(CImmutableANSIString(set.GetLogFileName(), CP_UTF8)));
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, log.find("SESSION\tTOTAL_FILES=2\n")) << log;
  if (HaveUnzip()) {
    EXPECT_EQ(0, Shell("unzip -tq '" + archive + "' >/dev/null"));
    EXPECT_EQ(0, Shell("unzip -q '" + archive + "' -d '" + scratch.Native("unzipped") + "'"));
    EXPECT_TRUE(IsRealFolder(scratch.Native("unzipped/") + src + "/empty"));
  }
  if (Shell("command -v 7z >/dev/null 2>&1") == 0) {
    EXPECT_EQ(0, Shell("7z t '" + archive + "' >/dev/null 2>&1"));
    EXPECT_EQ(0, Shell("7z x -y -o'" + scratch.Native("by7z") + "' '" + archive + "' >/dev/null 2>&1"));
    EXPECT_TRUE(IsRealFolder(scratch.Native("by7z/") + src + "/deep/er/est"));
  }

  // Into another folder, and to the original place.
  ASSERT_EQ(0, RestoreNewest(set, scratch.Path("out/")));
  EXPECT_TRUE(IsRealFolder(scratch.Native("out") + scratch.Native("src/empty")));
  EXPECT_TRUE(IsRealFolder(scratch.Native("out") + scratch.Native("src/deep/er/est")));
  EXPECT_EQ("alpha", scratch.Read("out" + scratch.Native("src/a.txt")));
  fs::remove_all(scratch.Native("src/deep"));
  fs::remove(scratch.Native("src/empty"));
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo info;
  for (const char* name : {"src/empty/", "src/deep/er/est/"}) {
    ASSERT_NE(nullptr, list.Find(scratch.Path(name))) << name;
    info.AddLatestVersionToRestoreList(list.Find(scratch.Path(name)), nullptr);
  }
  ASSERT_EQ(0, set.RunRestore(info, nullptr));
  EXPECT_TRUE(IsRealFolder(scratch.Native("src/empty")));
  EXPECT_TRUE(IsRealFolder(scratch.Native("src/deep/er/est")));
  EXPECT_EQ(2, info.RestoredFiles.GetSize());

  // A folder that gets a file keeps its entry (the folder is there), the
  // regular run stores the file and, as the folder's rights changed, the
  // folder's entry again; both come back, the folder with its new rights.
  scratch.Write("src/empty/now.txt", "not empty");
  ASSERT_EQ(0, chmod(scratch.Native("src/empty").c_str(), 0750));
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 120));
  CBackedFilesList after;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(after, 0));
  EXPECT_FALSE(after.Find(scratch.Path("src/empty/"))->GetLastVersionInfo()->m_bDeleted);
  EXPECT_EQ(2, after.Find(scratch.Path("src/empty/"))->GetVersionCount());
  EXPECT_FALSE(after.Find(scratch.Path("src/deep/er/est/"))->GetLastVersionInfo()->m_bDeleted);
  ASSERT_EQ(0, RestoreNewest(set, scratch.Path("out2/")));
  EXPECT_EQ("not empty", scratch.Read("out2" + scratch.Native("src/empty/now.txt")));
  EXPECT_EQ(0750u, StatOf(scratch.Native("out2") + scratch.Native("src/empty")).st_mode & 07777);
  EXPECT_TRUE(IsRealFolder(scratch.Native("out2") + scratch.Native("src/deep/er/est")));

  // The tree shows the folder once, as a folder, with what it holds now.
  CBackedFilesTree tree(after, nullptr);
  CBackedFileTreeItem* empty = tree.FindItem(scratch.Path("src/empty/"));
  ASSERT_NE(nullptr, empty);
  EXPECT_TRUE(empty->IsDirectory());
  ASSERT_NE(nullptr, empty->GetFirstChildItem());
  EXPECT_TRUE(empty->GetFirstChildItem()->GetTitle() == _T("now.txt"));
  int named = 0;
  for (CBackedFileTreeItem* c = tree.FindItem(scratch.Path("src/"))->GetFirstChildItem(); c; c = c->GetNextItem())
    named += c->GetTitle() == _T("empty");
  EXPECT_EQ(1, named);
  CBackedFileTreeItem* est = tree.FindItem(scratch.Path("src/deep/er/est"));
  ASSERT_NE(nullptr, est);
  EXPECT_TRUE(est->IsDirectory());
  EXPECT_NE(nullptr, est->GetFileInfo());  // restoring the item makes the folder
}

// A symbolic link is stored as the link it is, whatever it points at, and
// comes back as that link; nothing it points at is followed, read or
// written. What no backup stores (a FIFO) is named in the log as left out,
// where the status page reads its warning.
TEST_F(BackupExecutorTest, LinksOfEveryKindComeBackAsTheLinksTheyWere) {
  if (Shell("command -v diff >/dev/null 2>&1") != 0) GTEST_SKIP() << "diff is not installed";
  const std::string src = scratch.Native("src/");
  scratch.Write("src/real/file.txt", "real");
  scratch.Write("src/real/folder/inner.txt", "inner");
  scratch.Write("outside/kept.txt", "outside the set");
  const struct {
    const char* name;
    std::string target;
  } links[] = {
      {"to-file", "real/file.txt"},                      // to a file, relative
      {"to-folder", "real/folder"},                      // to a folder inside
      {"to-outside", scratch.Native("outside")},         // to a folder outside the set, absolute
      {"up-and-out", "../outside/kept.txt"},             // relative, outside the set
      {"to-file-absolute", src + "real/file.txt"},       // absolute, inside
      {"dangling", "nowhere"},                           // to nothing
      {"chain", "to-folder"},                            // to a link to a folder
      {"real/folder/back", ".."},                        // a loop
  };
  for (const auto& link : links) fs::create_symlink(link.target, src + link.name);
  ASSERT_EQ(0, mkfifo((src + "pipe").c_str(), 0600));

  ASSERT_EQ(CBackupExecutor::RESULT_WARNINGS, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  std::ifstream logFile(ov::test::ToUtf8(set.GetLogFileName()));
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos,
            log.find("WARNING\t1 item(s) left out: sockets, FIFOs and devices are not backed up:\nWARNING\t" + src + "pipe\n"))
      << log;
  // The status page's warning line is the section's first warning.
  CLogSessionInformation session;
  {
    CAutoCloseFileHandle file(CFileAPI::open_rb(set.GetLogFileName()));
    ASSERT_TRUE(file.IsOK());
    ASSERT_GE(CReserveLogFileParser::GetBeginOfLastLogSessions(file, 1), 0);
    ASSERT_TRUE(session.ParseLogFile(file, [](int) { return KString(); }));
  }
  EXPECT_EQ("1 item(s) left out: sockets, FIFOs and devices are not backed up: " + src + "pipe",
            ov::test::ToUtf8(session.Problem));

  // Each link is an entry of its own with the link's mode, readable by unzip.
  ASSERT_EQ(1u, Archives().size());
  const std::string archive = Archives()[0];
  fs::remove(src + "pipe");
  fs::remove(src + "sub/skip.tmp");  // left out by the set's filter
  if (HaveUnzip()) {
    EXPECT_EQ(0, Shell("unzip -q '" + archive + "' -d '" + scratch.Native("unzipped") + "'"));
    EXPECT_EQ(0, Shell("diff -r --no-dereference '" + src + "' '" + scratch.Native("unzipped/") +
                       ZipMeta::MakeEntryName(scratch.Path("src")) + "/'"));
  }
  ASSERT_EQ(0, RestoreNewest(set, scratch.Path("out/")));
  EXPECT_EQ(0, Shell("diff -r --no-dereference '" + src + "' '" + scratch.Native("out") + src + "'"));
  for (const auto& link : links) {
    SCOPED_TRACE(link.name);
    EXPECT_EQ(StatOf(src + link.name).st_mtime, StatOf(scratch.Native("out") + src + link.name).st_mtime);
  }
  EXPECT_EQ(std::vector<std::string>{"kept.txt"}, [&] {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(scratch.Native("outside"))) names.push_back(entry.path().filename());
    return names;
  }());

  // A regular run stores no link that stayed as it was; a link given
  // another target of the same length, in the same second, is stored again.
  CBackupExecutor unchanged(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, unchanged.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 60));
  EXPECT_EQ(1u, Archives().size());
  fs::remove(src + "dangling");
  fs::create_symlink("nothere", src + "dangling");
  CBackupExecutor changed(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, changed.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 120));
  ASSERT_EQ(2u, Archives().size());
  std::string newest;
  for (const std::string& path : Archives())
    if (path != archive) newest = path;
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(ov::test::FromUtf8(newest)));
  ASSERT_EQ(1, FileEntryCount(unz));
  CZipEntryInfo entry;
  ASSERT_NE(0, unz.GetEntryInfo(0, entry));
  EXPECT_TRUE(entry.IsSymbolicLink());
  EXPECT_EQ(ZipMeta::MakeEntryName(scratch.Path("src/dangling")), ov::test::ToUtf8(entry.Name));
  unz.Close();
  ASSERT_EQ(0, RestoreNewest(set, scratch.Path("out2/")));
  EXPECT_EQ(0, Shell("diff -r --no-dereference '" + src + "' '" + scratch.Native("out2") + src + "'"));
}

// Each filter flag leaves out what it names, and nothing else.
TEST_F(BackupExecutorTest, FilterFlagsLeaveOutHiddenSystemTemporaryAndEmpty) {
  scratch.Write("src/.profile", "hidden");
  scratch.Write("src/.config/app.conf", "hidden folder");
  scratch.Write("src/draft.txt~", "backup copy");
  scratch.Write("src/~$report.docx", "owner file");
  scratch.Write("src/film.part", "partial download");
  scratch.Write("src/marked", "system");
  scratch.MakeFolder("src/void");
  const bool system = SetFileAttributes(static_cast<const TCHAR*>(scratch.Path("src/marked")), FILE_ATTRIBUTE_SYSTEM) &&
                      (GetFileAttributes(static_cast<const TCHAR*>(scratch.Path("src/marked"))) & FILE_ATTRIBUTE_SYSTEM);
  const std::set<std::string> all = {".config/app.conf", ".profile", "a.txt", "draft.txt~", "film.part", "marked",
                                     "sub/b.bin", "void/", "~$report.docx"};
  const struct {
    int Flag;
    std::set<std::string> LeftOut;
  } rows[] = {
      {-1, {}},
      {CReserveSet::FILTER_HIDDEN, {".config/app.conf", ".profile"}},
      {CReserveSet::FILTER_SYSTEM, {"marked"}},
      {CReserveSet::FILTER_TEMPORARY, {"draft.txt~", "film.part", "~$report.docx"}},
      {CReserveSet::FILTER_EMPTY_FOLDERS, {"void/"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Flag);
    if (row.Flag == CReserveSet::FILTER_SYSTEM && !system) continue;  // no extended attributes here
    for (int& flag : set.m_nFilterFlags) flag = 0;
    if (row.Flag >= 0) set.m_nFilterFlags[row.Flag] = 1;
    std::set<std::string> expected;
    for (const std::string& name : all)
      if (!row.LeftOut.count(name)) expected.insert(name);
    EXPECT_EQ(expected, NamesToArchive(set, scratch.Path("src/")));
  }
  EXPECT_TRUE(CReserveSet::IsTemporaryFileName(_T("Setup.TMP")));
  EXPECT_FALSE(CReserveSet::IsTemporaryFileName(_T("template.txt")));
}

// A storage folder among the sources would take the set's own archives,
// catalogs and logs into each next backup, deeper every time: the set's
// folder there is left out, with a line in the log, and the rest of the
// sources (the user's files beside the backups too) are saved.
TEST_F(BackupExecutorTest, TheStorageAndTheProgramsDataAreNeverBackedUp) {
  const struct {
    const char* What;
    const char* Storage;
    const char* Kept;  // a file beside the storage that is still saved
  } rows[] = {
      {"storage inside a source", "src/backups/", "src/backups/mine.txt"},
      {"storage is a source", "src/", "src/a.txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    fs::remove_all(scratch.Native("src/backups"));
    fs::remove_all(scratch.Native("src/docs"));
    scratch.Write("src/backups/mine.txt", "the user's own file beside the backups");
    set.DeleteCatalogFiles();
    set.m_strStoragePath = scratch.Path(row.Storage);
    EXPECT_FALSE(set.GetStorageFolderInsideSources().IsEmpty());
    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
    scratch.Write("src/a.txt", std::string("alpha ") + row.What);
    CBackupExecutor second(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, second.Run(CReserveSet::BACKUP_FULL, time(nullptr) + 120));
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    ASSERT_EQ(2, list.GetBackupCount());
    for (int i = 0; i < list.GetSize(); ++i) {
      const KString& name = list.GetAt(i)->GetFileName();
      EXPECT_FALSE(name.Left(set.GetStorageSetFolder().GetLength()) == set.GetStorageSetFolder())
          << CImmutableANSIString(name, CP_UTF8);
    }
    EXPECT_NE(nullptr, list.Find(scratch.Path(row.Kept)));
    std::ifstream logFile(std::string(CImmutableANSIString(set.GetLogFileName(), CP_UTF8)));
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, log.find("INFO\tLeft out of the backup: the set's backups are kept in this folder: "))
        << log;
  }

  // The program's data folder (catalogs, logs, the send queue) among the
  // sources is left out as well.
  set.m_strStoragePath = scratch.Path("store/");
  EXPECT_TRUE(set.GetStorageFolderInsideSources().IsEmpty());
  set.m_IncludeList.Clear();
  const std::string home = Home();
  std::ofstream(home + "/mine.txt") << "a file of the user's";
  set.m_IncludeList.Add(TRUE, K(home + "/"), _T(""), _T(""));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  EXPECT_NE(nullptr, list.Find(K(home + "/mine.txt")));
  const KString data = GetFNFromSessionBackupHome(_T(""), 0);
  for (int i = 0; i < list.GetSize(); ++i)
    EXPECT_FALSE(list.GetAt(i)->GetFileName().Left(data.GetLength()) == data)
        << CImmutableANSIString(list.GetAt(i)->GetFileName(), CP_UTF8);
}

TEST_F(BackupExecutorTest, ANewArchiveIsReadThroughWhenTheSetAsks) {
  set.m_nMiscOptionA = 1;
  set.m_strKeyName = _T("default");
  set.m_strPassword = _T("s3cret");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  std::ifstream logFile(std::string(CImmutableANSIString(set.GetLogFileName(), CP_UTF8)));
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, log.find("INFO\tThe new archive was read through: every entry is intact.")) << log;
}

// A full backup deflates while it adds the files, the big ones first: the
// archive every tool reads holds each file whole, big and small, plain and
// enciphered, and a restore brings them all back byte for byte.
TEST_F(BackupExecutorTest, AFullBackupOfManySmallAndSomeBigFilesIsWholeForEveryReader) {
  std::string text;
  for (int i = 0; text.size() < (3u << 20) + 4096; ++i) text += "line " + std::to_string(i * 7919 % 100003) + " of the log\n";
  std::vector<std::string> names = {"src/a.txt", "src/sub/b.bin"};
  for (int i = 0; i < 400; ++i) {
    const std::string name = "src/many" + std::to_string(i % 7) + "/f" + std::to_string(i);
    fs::create_directories(fs::path(scratch.Native(name)).parent_path());
    scratch.Write(name, text.substr(static_cast<size_t>(i) * 97, static_cast<size_t>(i % 40) * 300));
    names.push_back(name);
  }
  // Listed among the small ones, written first, the biggest first.
  const struct {
    const char* name;
    size_t size;
  } big[] = {{"src/many3/mid.log", (2u << 20) + 1}, {"src/big.log", 3u << 20}, {"src/many6/least.log", 1u << 20}};
  for (const auto& file : big) {
    scratch.Write(file.name, text.substr(7, file.size));
    names.push_back(file.name);
  }
  for (const TCHAR* password : {static_cast<const TCHAR*>(nullptr), _T("s3cret")}) {
    SCOPED_TRACE(password ? "enciphered" : "plain");
    fs::remove_all(scratch.Native("store"));
    fs::remove_all(scratch.Native("out"));
    set.m_strKeyName = password ? _T("default") : _T("");
    set.m_strPassword = password ? password : _T("");
    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
    ASSERT_EQ(1u, Archives().size());
    const std::string archive = Archives()[0];
    CUnzFile unz;
    ASSERT_TRUE(unz.Open(K(archive)));
    ASSERT_EQ(static_cast<int64_t>(names.size()), FileEntryCount(unz));
    const int biggestFirst[] = {1, 0, 2};
    for (int i = 0; i < 3; ++i) {
      CZipEntryInfo entry;
      ASSERT_TRUE(unz.GetEntryInfo(i, entry));
      EXPECT_EQ(ZipMeta::MakeEntryName(scratch.Path(big[biggestFirst[i]].name)),
                std::string(CImmutableANSIString(entry.Name, CP_UTF8)))
          << i;
    }
    if (!password && HaveUnzip()) EXPECT_EQ(0, Shell("unzip -tq '" + archive + "' >/dev/null"));
    if (Have7z()) {
      const std::string option = password ? " -p" + std::string(CImmutableANSIString(password, CP_UTF8)) : "";
      EXPECT_EQ(0, Shell("7z t" + option + " '" + archive + "' >/dev/null 2>&1"));
    }
    ASSERT_EQ(0, RestoreNewest(set, scratch.Path("out/")));
    for (const std::string& name : names)
      ASSERT_TRUE(scratch.Read(name) == scratch.Read("out" + scratch.Native(name))) << name;
  }
}

namespace {

// Small files below `root`, `count` of them, 500 to a folder.
void MakeSmallFiles(ov::test::TempFolder& folder, const std::string& root, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string name = root + "/d" + std::to_string(i / 500) + "/file" + std::to_string(i);
    if (i % 500 == 0) fs::create_directories(folder.Native(name.substr(0, name.rfind('/'))));
    folder.Write(name, "file " + std::to_string(i) + "\n");
  }
}

// The peak resident memory (VmHWM) of a child that makes a full backup of
// `files` small files, in KiB; 0 when the backup failed. The child starts
// from this process's memory, whatever ran before, so that two of them
// differ by what the backup of the files itself holds.
long FullBackupPeakKiB(ov::test::TempFolder& folder, int files) {
  const std::string root = "mem" + std::to_string(files);
  MakeSmallFiles(folder, root, files);
  int pipes[2];
  if (pipe(pipes) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    close(pipes[0]);
    CDirInfo set;
    set.m_strName = K(root);
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set.m_strStoragePath = folder.Path(root + "-store/");
    set.m_IncludeList.Add(TRUE, folder.Path(root + "/"), _T(""), _T(""));
    long peak = 0;
    if (set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1) == CBackupExecutor::RESULT_OK) {
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
    }
    _exit(write(pipes[1], &peak, sizeof peak) == sizeof peak ? 0 : 1);
  }
  close(pipes[1]);
  long peak = 0;
  if (child < 0 || read(pipes[0], &peak, sizeof peak) != sizeof peak) peak = 0;
  close(pipes[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  fs::remove_all(folder.Native(root));
  fs::remove_all(folder.Native(root + "-store"));
  return peak;
}

}  // namespace

// A backup of more entries than the archive writer keeps behind the ones
// being added writes its archive, its central directory and its catalog as
// it goes: every reader reads them whole (unzip, 7z, the archive test, the
// catalog's list and a restore).
TEST_F(BackupExecutorTest, ABackupWrittenAsItGoesIsWholeForEveryReader) {
  constexpr int kFiles = 12000;
  MakeSmallFiles(scratch, "src/many", kFiles);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  ASSERT_EQ(1u, Archives().size());
  const std::string archive = Archives()[0];
  if (HaveUnzip()) EXPECT_EQ(0, Shell("unzip -tq '" + archive + "' >/dev/null"));
  if (Have7z()) EXPECT_EQ(0, Shell("7z t '" + archive + "' >/dev/null 2>&1"));
  CArchiveFileTester tester(nullptr);
  EXPECT_EQ(0, tester.Do(K(archive), 0));
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  EXPECT_EQ(kFiles + 2, list.GetSize()) << "the catalog names every file (and a.txt and b.bin)";
  ASSERT_EQ(0, RestoreNewest(set, scratch.Path("out/")));
  for (int i : {0, 1, 4999, 8191, 8192, kFiles - 1}) {
    const std::string name = "src/many/d" + std::to_string(i / 500) + "/file" + std::to_string(i);
    EXPECT_EQ("file " + std::to_string(i) + "\n", scratch.Read("out" + scratch.Native(name))) << name;
  }
  EXPECT_EQ("alpha", scratch.Read("out" + scratch.Native("src/a.txt")));
}

// What a full backup holds beside each file is its entry in the list of
// files to back up and its record in the catalog, some hundreds of bytes
// (about 450 for a million files, up to 800 at this scale): the archive's
// entries, the deflater's jobs and the central directory are not held for
// every file. (Held whole, they took about 1.5 KB a file.)
TEST_F(BackupExecutorTest, AFullBackupsPeakGrowsByLessThanAKilobyteAFile) {
#if defined(OV_ADDRESS_SANITIZER)
  // The sanitizer's red zones and its quarantine of freed blocks are what
  // such a build holds beside each file: the figure is the release build's.
  GTEST_SKIP() << "memory per file is measured without the address sanitizer";
#endif
  const long small = FullBackupPeakKiB(scratch, 10000);
  const long large = FullBackupPeakKiB(scratch, 50000);
  ASSERT_GT(small, 0);
  ASSERT_GT(large, 0);
  const double perFile = static_cast<double>(large - small) * 1024 / 40000;
  RecordProperty("bytes_per_file", std::to_string(static_cast<long>(perFile)));
  EXPECT_LT(perFile, 1100) << "peak " << small << " KiB for 10,000 files, " << large << " KiB for 50,000";
}

// A storage folder of this computer that is not there is made and the log
// says so; one where a removable disk belongs while none is mounted fails
// the run with a log line, and nothing is made or written there.
TEST_F(BackupExecutorTest, AMissingStorageFolderIsMadeUnlessItsDiskIsMissing) {
  scratch.MakeFolder("media/usb");
  CStorageFolderState::SetMediaFolders({scratch.Native("media")});
  struct Row {
    const char* what;
    const char* storage;
    int result;
    const char* logged;
  } rows[] = {
      {"a folder of this computer", "new store/", CBackupExecutor::RESULT_OK,
       "INFO\tThe storage folder was not there and was made: "},
      {"where the disk is missing", "media/usb/backups/", CBackupExecutor::RESULT_FAILED,
       "no disk is mounted there"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CDirInfo run;
    run.Copy(&set);
    run.m_strName = ov::test::FromUtf8(row.what);
    run.m_strStoragePath = scratch.Path(row.storage);
    CBackupExecutor executor(run, 1);
    EXPECT_EQ(row.result, executor.Run(CReserveSet::BACKUP_FULL, 2000000000));
    std::ifstream log(ov::test::ToUtf8(run.GetLogFileName()), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find(row.logged)) << text;
    EXPECT_EQ(row.result == CBackupExecutor::RESULT_OK, fs::is_directory(scratch.Native(row.storage)));
  }
  EXPECT_TRUE(scratch.Names("media/usb").empty());
  CStorageFolderState::SetMediaFolders({});
}

// The folder a set's last backup went to is gone when it is no longer
// there while the set's catalogs tell of its backups; a set whose storage
// is another folder now, or that starts anew, has lost nothing.
TEST_F(BackupExecutorTest, TheLastStorageFolderIsGoneOnlyWhileTheCatalogsTellOfIt) {
  set.m_strStoragePath = scratch.Path("disk/backups/");
  EXPECT_FALSE(set.IsLastStorageFolderGone()) << "never ran";
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_EQ(scratch.Path("disk/backups/"), set.m_strLastStorageFolder);
  EXPECT_FALSE(set.IsLastStorageFolderGone()) << "there";
  fs::remove_all(scratch.Native("disk"));
  EXPECT_TRUE(set.IsLastStorageFolderGone()) << "removed";
  set.m_strStoragePath = scratch.Path("elsewhere/");
  EXPECT_FALSE(set.IsLastStorageFolderGone()) << "another storage folder now";
  set.m_strStoragePath = scratch.Path("disk/backups/");
  set.DeleteCatalogFiles();
  EXPECT_FALSE(set.IsLastStorageFolderGone()) << "no backups known here";
}

// A backup of the emptied folder (as a new computer's first run makes it)
// records every file as deleted: restoring at that point writes nothing
// of the choice, and that is no success. The older backup that holds the
// files is named, and a restore from it brings them back.
TEST_F(BackupExecutorTest, ARestoreOfNothingOfTheChoiceFailsAndNamesTheBackupThatHoldsIt) {
  CBackupExecutor full(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, full.Run(CReserveSet::BACKUP_FULL, 2000000000));
  fs::remove_all(scratch.Native("src"));
  fs::create_directories(scratch.Native("src"));
  CBackupExecutor emptied(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, emptied.Run(CReserveSet::BACKUP_REGULAR, 2000000100));

  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo info;
  info.Target = _T("*");
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  info.RestorePoint = 2000000100;
  const CRestoreInfo::CChoiceAtPoint choice = info.ExamineChoice(list);
  // The emptied folder itself is there at the point: no file of the choice.
  EXPECT_EQ(2, choice.Files);
  EXPECT_EQ(0, choice.AtPoint);
  EXPECT_EQ(2, choice.InOlder);
  EXPECT_EQ(2000000100, choice.PointBackup);
  EXPECT_EQ(2000000000, choice.NewestHolding);

  EXPECT_EQ(1, set.RunRestore(info, nullptr)) << "nothing restored is no success";
  EXPECT_FALSE(fs::exists(scratch.Native("src/a.txt")));
  std::ifstream log(ov::test::ToUtf8(set.GetLogFileName()), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, text.find("ERROR\tNo file of this choice is in the backup of ")) << text;
  EXPECT_NE(std::string::npos, text.find("older backups hold 2 of them.")) << text;

  // A choice of the (empty) folder alone restores what it asked for.
  CRestoreInfo folderOnly;
  folderOnly.Target = _T("*");
  folderOnly.RestorePoint = 2000000100;
  for (int i = 0; i < list.GetSize(); ++i) {
    const KString name = list.GetAt(i)->GetFileName();
    if (name == scratch.Path("src/")) folderOnly.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  }
  ASSERT_EQ(1u, folderOnly.GetRestoreList().size());
  EXPECT_EQ(0, folderOnly.ExamineChoice(list).Files);
  EXPECT_EQ(0, set.RunRestore(folderOnly, nullptr));

  info.RestorePoint = choice.NewestHolding;
  EXPECT_EQ(2, info.ExamineChoice(list).AtPoint);
  EXPECT_EQ(0, set.RunRestore(info, nullptr));
  EXPECT_EQ("alpha", scratch.Read("src/a.txt"));
  EXPECT_TRUE(fs::exists(scratch.Native("src/sub/b.bin")));
}

namespace {

class COkCancelAnswers : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    if (type != PM_OK_CANCEL) return CProcessObject::DefaultAnswer(type, data);
    texts.push_back(ov::test::ToUtf8(static_cast<const TCHAR*>(data)));
    return 0;
  }
  std::vector<std::string> texts;
};

}  // namespace

// Before the archive is written, a storage folder with less room than the
// files hold asks whether to go on; cancelled, the run writes nothing.
TEST_F(BackupExecutorTest, AStorageWithLessRoomThanTheFilesAsksBeforeTheArchiveIsWritten) {
  COkCancelAnswers roomy;
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, &roomy, 0));
  EXPECT_TRUE(roomy.texts.empty());
  const std::vector<std::string> before = Archives();
  const KStringArray catalogsBefore = set.GetCatalogFiles();

  // A sparse file takes no room and holds more than the disk has free.
  struct statvfs vfs {};
  ASSERT_EQ(0, statvfs(scratch.Native("store").c_str(), &vfs));
  const uint64_t room = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  { std::ofstream(scratch.Native("src/huge.img")); }
  fs::resize_file(scratch.Native("src/huge.img"), room + (uint64_t{1} << 30));
  COkCancelAnswers cramped;
  EXPECT_EQ(CBackupExecutor::RESULT_CANCELED, set.RunBackup(CReserveSet::BACKUP_FULL, &cramped, 0));
  ASSERT_EQ(1u, cramped.texts.size());
  EXPECT_NE(std::string::npos, cramped.texts[0].find("may not fit")) << cramped.texts[0];
  EXPECT_EQ(before, Archives());
  EXPECT_EQ(catalogsBefore.GetSize(), set.GetCatalogFiles().GetSize());
}

namespace {

// A chain of folders whose deepest ones have full paths longer than the
// system takes: nobody, the superuser included, opens those by their path.
// Made and removed through open folders, since no path reaches them.
class CTooDeepFolders {
 public:
  explicit CTooDeepFolders(const std::string& parent) : m_Parent(parent) {
    int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    for (size_t length = parent.size(); folder >= 0 && length <= PATH_MAX + kName.size(); length += kName.size() + 1) {
      const int made = mkdirat(folder, kName.c_str(), 0700);
      const int next = made == 0 ? openat(folder, kName.c_str(), O_RDONLY | O_DIRECTORY) : -1;
      close(folder);
      folder = next;
      ++m_nDepth;
    }
    if (folder >= 0) {
      const int file = openat(folder, "deepest.txt", O_WRONLY | O_CREAT, 0600);
      if (file >= 0) close(file);
      close(folder);
    }
  }
  ~CTooDeepFolders() {
    std::vector<int> folders{open(m_Parent.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i + 1 < m_nDepth && folders.back() >= 0; ++i)
      folders.push_back(openat(folders.back(), kName.c_str(), O_RDONLY | O_DIRECTORY));
    if (folders.back() >= 0) {
      const int deepest = openat(folders.back(), kName.c_str(), O_RDONLY | O_DIRECTORY);
      if (deepest >= 0) {
        unlinkat(deepest, "deepest.txt", 0);
        close(deepest);
      }
    }
    for (auto at = folders.rbegin(); at != folders.rend(); ++at) {
      if (*at < 0) continue;
      unlinkat(*at, kName.c_str(), AT_REMOVEDIR);
      close(*at);
    }
  }
  CTooDeepFolders(const CTooDeepFolders&) = delete;
  CTooDeepFolders& operator=(const CTooDeepFolders&) = delete;
  bool Made() const { return m_nDepth > 0; }

 private:
  inline static const std::string kName = std::string(200, 'd');
  std::string m_Parent;
  int m_nDepth = 0;
};

// Answers PM_CONTINUE with "stop" once it saw `after` files found.
class CStopAfterFiles : public IProcessMessageController {
 public:
  explicit CStopAfterFiles(int after) : m_nAfter(after) {}
  int ProcessMessage(int type, void* data) override {
    if (type == PM_FILE_DONE) ++m_nFound;
    if (type == PM_CONTINUE) return m_nFound >= m_nAfter ? 0 : 1;
    return CProcessObject::DefaultAnswer(type, data);
  }

 private:
  int m_nAfter;
  int m_nFound = 0;
};

struct CWalked {
  int Result = 0;
  std::vector<std::string> Names;  // below the root, in the order of the list
  std::vector<std::string> Deleted;
  std::string Log;                 // what the walk added to the set's log
};

CWalked Walk(CDirInfo& set, const KString& root, unsigned threads, const CBackedFilesList* previous = nullptr,
             IProcessMessageController* controller = nullptr) {
  const std::string logName = ov::test::ToUtf8(set.GetLogFileName());
  std::error_code ignored;
  fs::remove(logName, ignored);
  CWalked walked;
  if (controller) EXPECT_TRUE(set.LockProcess(controller));
  EXPECT_TRUE(set.OpenLog(_T("Walk")));
  {
    CBackupExecutor executor(set, controller ? 0 : 1);
    executor.SetScanThreads(threads);
    CFilesToBackupArray files;
    KStringArray deleted;
    walked.Result = executor.CollectFiles(files, previous, previous ? &deleted : nullptr);
    auto below = [&](const KString& name) {
      EXPECT_TRUE(name.Left(root.GetLength()) == root) << ov::test::ToUtf8(name);
      return ov::test::ToUtf8(name.Mid(root.GetLength()));
    };
    for (int i = 0; i < files.GetSize(); ++i) walked.Names.push_back(below(files.GetAt(i)->GetFileName()));
    for (int i = 0; i < deleted.GetSize(); ++i) walked.Deleted.push_back(below(deleted[i]));
  }
  set.CloseLog();
  if (controller) set.UnLockProcess();
  // The lines of the section, without its first and last lines (their
  // times differ from run to run).
  std::ifstream log(logName, std::ios::binary);
  for (std::string line; std::getline(log, line);)
    if (line.rfind("BEGIN\t", 0) != 0 && line.rfind("END\t", 0) != 0) walked.Log += line + "\n";
  return walked;
}

// The order a depth-first walk meets the names of `wanted` below the folder
// `native` (ending with '/'): each folder's entries as the system lists them,
// a subfolder's own entries where it is listed, an empty folder as itself.
std::vector<std::string> WalkOrder(const std::string& native, const std::set<std::string>& wanted,
                                   const std::string& below = {}) {
  std::vector<std::string> order;
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir((native + below).c_str()), closedir);
  if (!folder) return order;
  bool empty = true;
  while (const dirent* entry = readdir(folder.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    empty = false;
    if (entry->d_type == DT_DIR) {
      const std::vector<std::string> sub = WalkOrder(native, wanted, below + name + "/");
      order.insert(order.end(), sub.begin(), sub.end());
    } else if (wanted.count(below + name)) {
      order.push_back(below + name);
    }
  }
  if (empty && wanted.count(below)) order.push_back(below);
  return order;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

// The walk reads several folders at once; the list it gives is the one a
// walk on one thread gives, entry for entry and in the same order, with the
// same filters applied and the same lines logged, whatever the tree.
TEST_F(BackupExecutorTest, TheWalkOnSeveralThreadsListsWhatTheOneThreadWalkLists) {
  const KString root = scratch.Path("tree/");
  const std::string top = scratch.Native("tree/");
  std::unique_ptr<CTooDeepFolders> deep;
  const struct {
    const char* What;
    std::function<void()> Make;
    const TCHAR* Masks;     // the include masks of the tree's item
    const TCHAR* LeftOut;   // its exclude masks
    const char* Excluded;   // a folder of the exclusion list, below the tree
    std::set<std::string> Expected;
  } rows[] = {
      {"nested folders",
       [&] {
         for (const char* name : {"a.txt", "x/b.txt", "x/y/c.txt", "x/y/z/d.txt", "x/y/z/e.txt", "w/f.txt"})
           scratch.Write(std::string("tree/") + name, name);
         scratch.MakeFolder("tree/x/void");
         scratch.MakeFolder("tree/w/v/void");
       },
       _T(""), _T(""), nullptr,
       {"a.txt", "x/b.txt", "x/y/c.txt", "x/y/z/d.txt", "x/y/z/e.txt", "w/f.txt", "x/void/", "w/v/void/"}},
      {"exclusions and masks",
       [&] {
         for (const char* name : {"keep.txt", "keep.bin", "drop.tmp", "drop.doc", "in/keep.txt", "in/drop.tmp",
                                  "skip/keep.txt", "in/skip/keep.txt"})
           scratch.Write(std::string("tree/") + name, name);
       },
       _T("*.txt;*.bin"), _T("*.tmp"), "skip/", {"keep.txt", "keep.bin", "in/keep.txt", "in/skip/keep.txt"}},
      {"links",
       [&] {
         scratch.Write("tree/real/file.txt", "real");
         fs::create_symlink(top + "real/file.txt", top + "to-file");
         fs::create_symlink(top + "real", top + "to-folder");
         fs::create_symlink(top + "nowhere", top + "dangling");
         fs::create_symlink(top, top + "real/loop");
       },
       _T(""), _T(""), nullptr, {"real/file.txt", "real/loop", "to-file", "to-folder", "dangling"}},
      {"an unreadable folder",
       [&] {
         scratch.Write("tree/before/a.txt", "a");
         scratch.Write("tree/after/b.txt", "b");
         deep = std::make_unique<CTooDeepFolders>(scratch.MakeFolder("tree/deep"));
       },
       _T(""), _T(""), nullptr, {"before/a.txt", "after/b.txt"}},
      {"many folders",
       [&] {
         for (int f = 0; f < 300; ++f) {
           const std::string folder = "tree/f" + std::to_string(f);
           scratch.Write(folder + "/one.txt", folder);
           scratch.Write(folder + "/two.txt", folder);
           if (f % 3 == 0) scratch.Write(folder + "/sub/three.txt", folder);
           if (f % 7 == 0) scratch.MakeFolder(folder + "/void");
         }
       },
       _T(""), _T(""), nullptr, {}},
  };
  std::set<std::string> many;
  for (int f = 0; f < 300; ++f) {
    const std::string folder = "f" + std::to_string(f);
    many.insert({folder + "/one.txt", folder + "/two.txt"});
    if (f % 3 == 0) many.insert(folder + "/sub/three.txt");
    if (f % 7 == 0) many.insert(folder + "/void/");
  }
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    deep.reset();
    fs::remove_all(top);
    fs::create_directories(top);
    row.Make();
    if (deep) ASSERT_TRUE(deep->Made());
    set.m_IncludeList.Clear();
    set.m_IncludeList.Add(TRUE, root, row.Masks, row.LeftOut);
    set.m_ExcludeList.Clear();
    if (row.Excluded) set.m_ExcludeList.Add(scratch.Path(std::string("tree/") + row.Excluded), 1);
    const CWalked one = Walk(set, root, 1);
    ASSERT_EQ(1, one.Result);
    const std::set<std::string>& expected = row.Expected.empty() ? many : row.Expected;
    EXPECT_EQ(expected, std::set<std::string>(one.Names.begin(), one.Names.end()));
    EXPECT_EQ(WalkOrder(top, expected), one.Names);
    for (const unsigned threads : {2u, 4u, 8u}) {
      SCOPED_TRACE(threads);
      const CWalked several = Walk(set, root, threads);
      EXPECT_EQ(1, several.Result);
      EXPECT_EQ(one.Names, several.Names);
      EXPECT_EQ(one.Log, several.Log);
    }
    EXPECT_EQ(deep ? 1u : 0u, Occurrences(one.Log, "WARNING\tThe folder cannot be read: ")) << one.Log;
  }
  deep.reset();
}

// A regular run's walk compares each file with the earlier backups on the
// thread that read it; what it finds changed and gone is what the walk on
// one thread finds.
TEST_F(BackupExecutorTest, TheWalkOnSeveralThreadsFindsTheSameChangesAsOnOne) {
  for (int f = 0; f < 40; ++f)
    for (int i = 0; i < 5; ++i) scratch.Write("src/f" + std::to_string(f) + "/n" + std::to_string(i), "first");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  CBackedFilesList previous;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(previous, 0));
  for (int f = 0; f < 40; f += 3) scratch.Write("src/f" + std::to_string(f) + "/n1", "changed, longer");
  for (int f = 1; f < 40; f += 5) fs::remove(scratch.Native("src/f" + std::to_string(f) + "/n2"));
  fs::remove_all(scratch.Native("src/f39"));
  scratch.Write("src/f7/new", "new");
  const KString root = scratch.Path("src/");
  const CWalked one = Walk(set, root, 1, &previous);
  ASSERT_EQ(1, one.Result);
  std::set<std::string> changed(one.Names.begin(), one.Names.end());
  std::set<std::string> expected = {"f7/new"};
  for (int f = 0; f < 39; f += 3) expected.insert("f" + std::to_string(f) + "/n1");
  // After them the folders a deletion changed where nothing else is
  // stored, each with an entry of its own.
  std::vector<std::string> walked = WalkOrder(scratch.Native("src/"), expected);
  for (const char* folder : {"f1/", "f11/", "f16/", "f26/", "f31/"}) {
    expected.insert(folder);
    walked.push_back(folder);
  }
  EXPECT_EQ(expected, changed);
  EXPECT_EQ(walked, one.Names);
  EXPECT_EQ(8u + 5u, one.Deleted.size());  // n2 of f1, f6 ... f36, and the five of f39
  for (const unsigned threads : {2u, 4u}) {
    SCOPED_TRACE(threads);
    const CWalked several = Walk(set, root, threads, &previous);
    EXPECT_EQ(1, several.Result);
    EXPECT_EQ(one.Names, several.Names);
    EXPECT_EQ(one.Deleted, several.Deleted);
  }
}

// A cancel while the walk runs stops it: the files listed so far are the
// first ones of the whole walk's list, and what the threads read ahead is
// dropped.
TEST_F(BackupExecutorTest, ACancelStopsTheWalkOnAnyNumberOfThreads) {
  for (int f = 0; f < 100; ++f)
    for (int i = 0; i < 40; ++i) scratch.Write("src/f" + std::to_string(f) + "/n" + std::to_string(i), "x");
  const KString root = scratch.Path("src/");
  const CWalked whole = Walk(set, root, 1);
  ASSERT_EQ(1, whole.Result);
  ASSERT_GT(whole.Names.size(), 4000u);
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    CStopAfterFiles stopper(1500);
    const CWalked stopped = Walk(set, root, threads, nullptr, &stopper);
    EXPECT_EQ(0, stopped.Result);
    // The cancel is seen at the next check, one every 1,024 files.
    EXPECT_GE(stopped.Names.size(), 1500u);
    EXPECT_LE(stopped.Names.size(), 2048u);
    ASSERT_LE(stopped.Names.size(), whole.Names.size());
    EXPECT_TRUE(std::equal(stopped.Names.begin(), stopped.Names.end(), whole.Names.begin()));
  }
}
