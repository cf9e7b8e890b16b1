// End to end: sets whose sources hold registry keys, backed up and restored
// through the real registry; checksum files beside the archives.
#include "engine/core/DirInfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/archive/ArchiveChecksum.h"
#include "engine/core/ArchiveFileTester.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackedFilesTree.h"
#include "engine/base/BackupFileNames.h"
#include "engine/core/BackupExecutor.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/base/QuickStringSearcher.h"
#include "engine/base/ReserveSettingStorage.h"
#include "engine/restore/RestoreInfo.h"
#include "engine/archive/UnzFile.h"
#include "engine/archive/ZipFile.h"
#include "engine/registry/WinRegistryBackup.h"
#include "testing/RegistryDump.h"
#include "testing/ZipTestSupport.h"
#include "platform/win32/OpenSsl.h"
#include "testing/TestHome.h"
#include "util/CharSet.h"
#include "testing/RequiredInCI.h"

namespace fs = std::filesystem;

namespace {

std::string Utf8(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Utf16(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

KString ChecksumSetting(int id) { return id == -18 ? KString(_T("1")) : KString(); }

class CRecorder : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    if (type == PM_SHOW_REGISTRY_BACKUP) {
      const auto* shown = static_cast<CRegistryBackupFileInfo*>(data);
      shownKeys.Add(shown->KeyPath);
      shownFiles.Add(shown->FilePath);
    }
    if (type == PM_HIVE_FILES) hives = *static_cast<KStringArray*>(data);
    if (type == PM_ASK_OVERWRITE) return OVERWRITE_REPLACE_ALL;
    if (type == PM_QUESTION_LIST) {
      listed = *static_cast<KStringArray*>(data);
      return listAnswer;
    }
    return 1;
  }
  KStringArray shownKeys, shownFiles, hives, listed;
  int listAnswer = 1;
};

class DirInfoTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    CReserveSettingStorage::lpGetByID = ChecksumSetting;
    fs::create_directories(scratch.Native("src"));
    scratch.Write("src/a.txt", "alpha");
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\E2E\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    Set(key, u"Deep", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\E2E", 0, KEY_ALL_ACCESS, &key));
    Set(key, u"Name", REG_SZ, Utf16(std::u16string(u"value") + u'\0'));
    Set(key, u"", REG_EXPAND_SZ, Utf16(std::u16string(u"%HOME%") + u'\0'));
    Set(key, u"List", REG_MULTI_SZ, Utf16(std::u16string(u"x\0y\0\0", 5)));
    Set(key, u"Count", REG_DWORD, std::string("\x05\x00\x00\x00", 4));
    Set(key, u"Blob", REG_BINARY, std::string("\x00\xff", 2));
    RegCloseKey(key);
    set.m_strName = _T("regset");
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T(""));
    set.m_IncludeList.Add(_T("HKEY_CURRENT_USER\\Software\\E2E"), 1);
  }
  void TearDown() override {
    CReserveSettingStorage::lpGetByID = nullptr;
    ov::test::TestHome::TearDown();
  }
  static void Set(HKEY key, const char16_t* name, DWORD type, const std::string& data) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                            static_cast<DWORD>(data.size())));
  }
  std::vector<std::string> Key() { return DumpRegistryKey(HKEY_CURRENT_USER, u"Software\\E2E"); }
  void ChangeTheKey() {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\E2E", 0, KEY_ALL_ACCESS, &key));
    Set(key, u"Name", REG_SZ, Utf16(std::u16string(u"changed") + u'\0'));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, u"Count"));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, u""));
    Set(key, u"Added", REG_DWORD, std::string(4, '\0'));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(key, u"Sub"));
    RegCloseKey(key);
  }
  std::vector<std::string> StorageFiles(const std::string& extension) {
    std::vector<std::string> found;
    for (auto& e : fs::recursive_directory_iterator(scratch.Native("store")))
      if (e.path().extension() == extension) found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  ov::test::TempFolder scratch;
  CDirInfo set;
};

}  // namespace

TEST_F(DirInfoTest, RegistryKeysAreBackedUpAndComeBackOnlyWhenAsked) {
  set.m_strPassword = _T("secret");  // the saved registry file is enciphered like the files
  const std::vector<std::string> original = Key();
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1))
      << ReadFile(Utf8(set.GetLogFileName()));

  // Listed under the registry root of the tree, with the saved file's size.
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  const CBackedUpFileInfo* saved = list.Find(_T("HKEY_CURRENT_USER\\Software\\E2E"));
  ASSERT_NE(nullptr, saved);
  EXPECT_GT(saved->GetLastVersionInfo()->m_nSize, 0);
  CBackedFilesTree tree(list, nullptr);
  CBackedFileTreeItem* item = tree.GetRootRegistryItem()->GetFirstChildItem();
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(KString(_T("HKEY_CURRENT_USER")), item->GetTitle());
  item = tree.FindItem(_T("HKEY_CURRENT_USER\\Software\\E2E"));
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(saved, item->GetFileInfo());
  EXPECT_EQ(nullptr, tree.FindItem(_T("HKEY_CURRENT_USER\\Software\\E2E\\Sub")));  // inside the saved file

  // The archive holds the saved file under its own entry.
  const std::vector<std::string> archives = StorageFiles(".zip");
  ASSERT_EQ(1u, archives.size());
  CUnzFile unz;
  ASSERT_TRUE(unz.Open(K(archives[0])));
  EXPECT_EQ(0, unz.LocateFile(_T("ovindo-registry/HKEY_CURRENT_USER/Software/E2E.ovreg"), 1));

  ChangeTheKey();
  const std::vector<std::string> changed = Key();
  ASSERT_NE(original, changed);
  CRestoreInfo info;
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);

  // Off: the files come back and the registry stays as it is; the saved
  // file is put in the restore folder and offered for viewing.
  info.Target = scratch.Path("out/");
  info.RestoreRegistry = 0;
  CRecorder recorder;
  EXPECT_EQ(0, set.RunRestore(info, &recorder)) << ReadFile(Utf8(set.GetLogFileName()));
  EXPECT_EQ(changed, Key());
  EXPECT_EQ("alpha", ReadFile(scratch.Native("out") + scratch.Native("src/a.txt")));
  const std::string savedFile = scratch.Native("out/ovindo-registry/HKEY_CURRENT_USER/Software/E2E.ovreg");
  ASSERT_TRUE(fs::exists(savedFile));
  ASSERT_EQ(1, recorder.shownFiles.GetSize());
  EXPECT_EQ(K(savedFile), recorder.shownFiles[0]);
  EXPECT_EQ(KString(_T("HKEY_CURRENT_USER\\Software\\E2E")), recorder.shownKeys[0]);
  // A second restore keeps the first saved file and numbers the new one.
  info.RestoredFiles.RemoveAll();
  EXPECT_EQ(0, set.RunRestore(info, &recorder));
  EXPECT_TRUE(fs::exists(scratch.Native("out/ovindo-registry/HKEY_CURRENT_USER/Software/E2E-1.ovreg")));
  EXPECT_EQ(changed, Key());

  EXPECT_EQ(0, recorder.listed.GetSize());  // nothing to replace, nothing asked

  // On, but the user, shown the keys it replaces, keeps the registry as it is.
  info.RestoredFiles.RemoveAll();
  info.Target = scratch.Path("out-kept/");
  info.RestoreRegistry = 1;
  recorder.listAnswer = 0;
  EXPECT_EQ(0, set.RunRestore(info, &recorder)) << ReadFile(Utf8(set.GetLogFileName()));
  ASSERT_EQ(1, recorder.listed.GetSize());
  EXPECT_EQ(KString(_T("HKEY_CURRENT_USER\\Software\\E2E")), recorder.listed[0]);
  EXPECT_EQ(changed, Key());
  EXPECT_EQ("alpha", ReadFile(scratch.Native("out-kept") + scratch.Native("src/a.txt")));

  // On: the key is back exactly as it was backed up.
  recorder.listAnswer = 1;
  info.RestoredFiles.RemoveAll();
  info.Target = scratch.Path("out2/");
  info.RestoreRegistry = 1;
  EXPECT_EQ(0, set.RunRestore(info, &recorder)) << ReadFile(Utf8(set.GetLogFileName()));
  EXPECT_EQ(original, Key());
  EXPECT_EQ("alpha", ReadFile(scratch.Native("out2") + scratch.Native("src/a.txt")));
  EXPECT_GE(info.RestoredFiles.Find(_T("HKEY_CURRENT_USER\\Software\\E2E")), 0);

  // Deleted from the backups, the key leaves the archive with its record.
  CQuickStringSearcher names;
  names.Add(_T("HKEY_CURRENT_USER\\Software\\E2E"));
  ASSERT_TRUE(set.DeleteFilesFromZIP(names));
  CUnzFile after;
  ASSERT_TRUE(after.Open(K(archives[0])));
  EXPECT_NE(0, after.LocateFile(_T("ovindo-registry/HKEY_CURRENT_USER/Software/E2E.ovreg"), 1));
  EXPECT_EQ(0, after.LocateFile(K(scratch.Native("src/a.txt").substr(1)), 1));
  CBackedFilesList left;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(left, 0));
  EXPECT_EQ(nullptr, left.Find(_T("HKEY_CURRENT_USER\\Software\\E2E")));
}

TEST_F(DirInfoTest, RegularBackupsStoreAKeyAgainOnlyWhenItChanged) {
  CBackupExecutor full(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, full.Run(CReserveSet::BACKUP_FULL, 1700000000));
  CBackupExecutor unchanged(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, unchanged.Run(CReserveSet::BACKUP_REGULAR, 1700000100));
  EXPECT_TRUE(unchanged.GetArchivePath().IsEmpty());
  CFilesToBackupArray pending;
  ASSERT_TRUE(set.GetFileListToArchive(pending, 1));
  EXPECT_EQ(0, pending.GetSize());
  CFilesToBackupArray everything;
  ASSERT_TRUE(set.GetFileListToArchive(everything, 0));
  const CFileToBackupInfo* listed = everything.Find(_T("HKEY_CURRENT_USER\\Software\\E2E"));
  ASSERT_NE(nullptr, listed);
  EXPECT_TRUE(listed->IsRegistryKey());
  EXPECT_EQ(0, listed->GetModificationTime());
  EXPECT_GT(listed->GetLength(), 0u);

  ChangeTheKey();
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, 1700000200));
  ASSERT_FALSE(regular.GetArchivePath().IsEmpty());
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  const CBackedUpFileInfo* key = list.Find(_T("HKEY_CURRENT_USER\\Software\\E2E"));
  ASSERT_NE(nullptr, key);
  EXPECT_EQ(2, key->GetVersionCount());
  EXPECT_EQ(1, list.Find(scratch.Path("src/a.txt"))->GetVersionCount());

  // Restoring the first point gives the first state back.
  const std::vector<std::string> changed = Key();
  CRestoreInfo info;
  info.AddLatestVersionToRestoreList(key, nullptr);
  info.RestorePoint = 1700000000;
  info.RestoreRegistry = 1;
  info.Target = scratch.Path("out/");
  EXPECT_EQ(0, set.RunRestore(info, nullptr));
  EXPECT_NE(changed, Key());
  EXPECT_EQ(5u + 2u, Key().size());  // five values, Sub and its value
  info.RestorePoint = 0;
  EXPECT_EQ(0, set.RunRestore(info, nullptr));
  EXPECT_EQ(changed, Key());

  // A key that is gone is recorded as deleted, not backed up.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\E2E"));
  CBackupExecutor gone(set, 1);
  EXPECT_EQ(CBackupExecutor::RESULT_WARNINGS, gone.Run(CReserveSet::BACKUP_REGULAR, 1700000300));
  CBackedFilesList after;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(after, 0));
  EXPECT_TRUE(after.Find(_T("HKEY_CURRENT_USER\\Software\\E2E"))->GetLastVersionInfo()->m_bDeleted);
}

TEST_F(DirInfoTest, ChecksumFilesAreWrittenKeptTrueAndRemovedWithTheirArchives) {
  if (!CArchiveChecksum::IsAvailable()) OV_SKIP_UNLESS_CI() << "OpenSSL is not installed";
  scratch.Write("src/b.txt", "bravo");
  CBackupExecutor first(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, first.Run(CReserveSet::BACKUP_FULL, 1700000000));
  const std::string archive = Utf8(first.GetArchivePath());
  const fs::path session = fs::path(archive).parent_path();
  const std::string checksum =
      (session / Utf8(CReserveSet::GetChecksumFileName(CReserveSet::GetBackupKey(1700000000)))).string();
  ASSERT_TRUE(fs::exists(checksum));
  EXPECT_TRUE(CBackupFileNames::IsBackupInformationFile(K(checksum)));
  if (std::system("command -v sha256sum >/dev/null 2>&1") == 0) {
    EXPECT_EQ(0, std::system(("cd '" + session.string() + "' && sha256sum --quiet -c '" +
                              fs::path(checksum).filename().string() + "'")
                                 .c_str()));
  }
  CArchiveFileTester tester(nullptr);
  EXPECT_EQ(0, tester.Do(K(archive), 0));
  EXPECT_EQ(CArchiveChecksum::VERIFY_OK, tester.GetChecksumResult());

  // Removing a file from the archive rewrites it: its checksum follows.
  CQuickStringSearcher names;
  names.Add(scratch.Path("src/b.txt"));
  ASSERT_TRUE(set.DeleteFilesFromZIP(names));
  EXPECT_EQ(CArchiveChecksum::VERIFY_OK, CArchiveChecksum::Verify(K(archive), nullptr));

  // An archive swapped behind the engine's back for another, intact one
  // fails its test.
  const std::string bytes = ReadFile(archive);
  KStringArray other;
  other.Add(scratch.Path("src/a.txt"));
  ASSERT_TRUE(CZipFile::CreateZIPArchive(scratch.Path("other.zip"), 0, other));
  fs::copy_file(scratch.Native("other.zip"), archive, fs::copy_options::overwrite_existing);
  EXPECT_EQ(ARCHIVE_TEST_DAMAGED, tester.Do(K(archive), 0));
  EXPECT_EQ(0, tester.GetDamagedCount());
  EXPECT_EQ(CArchiveChecksum::VERIFY_MISMATCH, tester.GetChecksumResult());
  { std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes; }
  EXPECT_EQ(0, tester.Do(K(archive), 0));

  // Retention takes the old session with its checksum file.
  set.m_nVersionsToKeep = 1;
  CBackupExecutor second(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, second.Run(CReserveSet::BACKUP_FULL, 1700090000));
  EXPECT_FALSE(fs::exists(session));
  ASSERT_EQ(1u, StorageFiles(".sha256").size());

  // Deleting an archive from the storage deletes its checksum file.
  CFilesToBackupArray files;
  files.Add(K(fs::path(Utf8(second.GetArchivePath())).filename().string()));
  ASSERT_TRUE(set.DeleteFilesFromStorage(&files));
  EXPECT_TRUE(StorageFiles(".sha256").empty());

  // Off: no checksum file.
  CReserveSettingStorage::lpGetByID = nullptr;
  CBackupExecutor third(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, third.Run(CReserveSet::BACKUP_FULL, 1700190000));
  EXPECT_TRUE(StorageFiles(".sha256").empty());
}

TEST_F(DirInfoTest, WithoutOpenSslTheBackupSucceedsAndTheLogSaysSo) {
  // In a process of its own, where the crypto library was never loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        OpenSslUseLibraryFiles(nullptr, "libovindo-no-such-crypto.so.3");
        CBackupExecutor run(set, 1);
        const int result = run.Run(CReserveSet::BACKUP_FULL, 1700000000);
        const std::string log = ReadFile(Utf8(set.GetLogFileName()));
        const bool ok = (result == CBackupExecutor::RESULT_OK || result == CBackupExecutor::RESULT_WARNINGS) &&
                        !run.GetArchivePath().IsEmpty() && StorageFiles(".sha256").empty() &&
                        log.find("No checksum file was written") != std::string::npos;
        // exit() skips TearDown and the destructors: the folders go here.
        std::error_code ignored;
        fs::remove_all(scratch.Native(""), ignored);
        fs::remove_all(Home(), ignored);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DirInfoTest, RestoredRegistryDatabasesAreOfferedForRepair) {
  // A registry database among the backed-up files, as a copy of a real one.
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\E2E", 0, KEY_READ, &key));
  ASSERT_EQ(ERROR_SUCCESS, RegFlushKey(key));
  RegCloseKey(key);
  for (auto& entry : fs::recursive_directory_iterator(Home()))
    if (entry.path().filename() == "HKEY_CURRENT_USER.db") fs::copy_file(entry.path(), scratch.Native("src/HKEY_CURRENT_USER.db"));
  ASSERT_TRUE(fs::exists(scratch.Native("src/HKEY_CURRENT_USER.db")));
  CBackupExecutor full(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, full.Run(CReserveSet::BACKUP_FULL, 1700000000));
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo info;
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  info.Target = scratch.Path("out/");
  CRecorder recorder;
  EXPECT_EQ(0, set.RunRestore(info, &recorder));
  ASSERT_EQ(1, recorder.hives.GetSize());
  EXPECT_EQ(K(scratch.Native("out") + scratch.Native("src/HKEY_CURRENT_USER.db")), recorder.hives[0]);
  EXPECT_TRUE(CWinRegistryBackup::RegistryHiveFileFix(recorder.hives[0]));
}

TEST_F(DirInfoTest, BackupRegistryKeyWritesAFileTheCallerOwns) {
  // On a set of its own, as the support package makes it.
  CDirInfo other;
  const KString file = other.BackupRegistryKey(u"HKEY_CURRENT_USER\\Software\\E2E");
  ASSERT_FALSE(file.IsEmpty());
  const std::string path(CImmutableANSIString(file, CP_UTF8));
  EXPECT_TRUE(fs::exists(path));
  CRegistryFile loaded;
  EXPECT_TRUE(loaded.Load(file));
  EXPECT_NE(nullptr, loaded.FindKey(u"HKCU\\Software\\E2E\\Sub"));
  fs::remove(path);
  EXPECT_TRUE(other.BackupRegistryKey(u"HKEY_CURRENT_USER\\Software\\Absent").IsEmpty());
  EXPECT_TRUE(other.BackupRegistryKey(u"NotAKey").IsEmpty());
}


// Another set's backup put into this set's storage folder (its archive and
// catalog) is not taken for one of this set's: the saved files leave it
// out and name it.
TEST_F(DirInfoTest, AnotherSetsCatalogInTheSetsFolderIsNamedAndLeftOut) {
  CBackupExecutor first(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, first.Run(CReserveSet::BACKUP_FULL, 1700000000));
  const fs::path session = fs::path(Utf8(first.GetArchivePath())).parent_path();
  const std::string own = (session / Utf8(set.GetCatalogFileName(CReserveSet::GetBackupKey(1700000000)))).string();
  ASSERT_TRUE(fs::exists(own));
  // The other set's catalog names a file this set never saved.
  const fs::path other = session / "mail_20260101000000.ovcat";
  fs::copy_file(own, other);
  const fs::path lookalike = session / "regset_mail_20260101000000.ovcat";
  fs::copy_file(own, lookalike);

  CBackedFilesList list;
  KStringArray foreign;
  EXPECT_TRUE(set.CreateListOfBackedUpFiles(list, 0, nullptr, &foreign));
  std::set<std::string> named;
  for (int i = 0; i < foreign.GetSize(); ++i) named.insert(Utf8(foreign[i]));
  EXPECT_EQ((std::set<std::string>{other.string(), lookalike.string()}), named);
  const KStringArray cached = set.GetCatalogFiles();
  ASSERT_EQ(1, cached.GetSize());
  EXPECT_EQ(fs::path(own).filename().string(), fs::path(Utf8(cached[0])).filename().string());
}

TEST(ReserveSetNames, ACatalogIsTheSetsOnlyByTheNameItsBackupsGive) {
  CReserveSet set;
  set.m_strName = _T("docs");
  const struct {
    const char* Name;
    bool Own;
  } rows[] = {
      {"docs_20260101120000.ovcat", true},
      {"docs_20260101120000-2.ovcat", true},
      {"mail_20260101120000.ovcat", false},
      {"docs_2_20260101120000.ovcat", false},  // the set "docs_2"
      {"docs_20260101120000-.ovcat", false},
      {"docs_2026010112000.ovcat", false},
      {"docs_20260101120000.zip", false},
      {"docs_20260101120000x.ovcat", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(row.Own, set.IsOwnCatalogName(K(row.Name)) != FALSE);
  }
}

namespace {

// Restores the newest version of every file the set's backups hold below
// `target`: RunRestore's result; what it restored goes to `restored`.
int RestoreEverythingAtTheNewestPoint(CDirInfo& set, const KString& target, std::set<std::string>* restored = nullptr) {
  CBackedFilesList list;
  if (!set.CreateListOfBackedUpFiles(list, 0)) return -1;
  CRestoreInfo info;
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  info.Target = target;
  const int result = set.RunRestore(info, nullptr);
  for (int i = 0; restored && i < info.RestoredFiles.GetSize(); ++i) restored->insert(Utf8(info.RestoredFiles[i]));
  return result;
}

// A tree backed up in a full and a later regular run, for the times of the
// folders a restore of everything makes.
class RestoredFolderTimesTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    for (const char* folder : {"src/plain/deep", "src/names", "src/links", "src/later", "src/empty"})
      fs::create_directories(scratch.Native(folder));
    scratch.Write("src/plain/deep/x.txt", "x");
    ASSERT_EQ(0, symlink("x.txt", scratch.Native("src/plain/deep/to-x").c_str()));
    scratch.Write("src/first.txt", "one file, two names");
    ASSERT_EQ(0, link(scratch.Native("src/first.txt").c_str(), scratch.Native("src/names/second.txt").c_str()));
    ASSERT_EQ(0, symlink("../first.txt", scratch.Native("src/links/to-first").c_str()));
    scratch.Write("src/later/old.txt", "old");
    set.m_strName = _T("folders");
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T(""));
  }
  // Gives the folder the time `seconds`.`nanoseconds`.
  void Touch(const std::string& folder, int64_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, scratch.Native(folder).c_str(), times, AT_SYMLINK_NOFOLLOW));
  }
  struct CFolderTime {
    const char* folder;
    int64_t seconds;
    long nanoseconds;
  };
  // Each folder of `rows`, below `out` where the restore put the tree, has
  // its row's time.
  void ExpectFolderTimes(const std::string& out, const std::vector<CFolderTime>& rows) {
    for (const CFolderTime& row : rows) {
      SCOPED_TRACE(row.folder);
      struct stat state {};
      ASSERT_EQ(0, lstat((out + scratch.Native(row.folder)).c_str(), &state));
      EXPECT_EQ(row.seconds, state.st_mtim.tv_sec);
      EXPECT_EQ(row.nanoseconds, state.st_mtim.tv_nsec);
    }
  }
  ov::test::TempFolder scratch;
  CDirInfo set;
};

}  // namespace

// Every folder a restore makes gets the time of the newest backup of the
// restore point that holds it, whatever was written into it later in the
// restore (a second name of a file, a link, a file of a later backup).
TEST_F(RestoredFolderTimesTest, EachMadeFolderGetsItsTimeFromTheNewestBackupThatHoldsIt) {
  const CFolderTime full[] = {
      {"src/plain/deep", 1400000001, 100000000}, {"src/plain", 1400000002, 200000000},
      {"src/names", 1400000003, 300000000},      {"src/links", 1400000004, 400000000},
      {"src/later", 1400000005, 500000000},      {"src/empty", 1400000006, 600000000},
      {"src", 1400000007, 700000000},
  };
  for (const CFolderTime& row : full) Touch(row.folder, row.seconds, row.nanoseconds);
  {
    CBackupExecutor run(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, run.Run(CReserveSet::BACKUP_FULL, 1700000000));
  }
  scratch.Write("src/later/new.txt", "new");
  Touch("src/later/new.txt", 1500000000, 0);
  ASSERT_EQ(0, symlink("old.txt", scratch.Native("src/later/to-old").c_str()));
  Touch("src/later", 1500000001, 110000000);
  {
    CBackupExecutor run(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, run.Run(CReserveSet::BACKUP_REGULAR, 1700000100));
  }
  ASSERT_EQ(0, RestoreEverythingAtTheNewestPoint(set, scratch.Path("out/"))) << ReadFile(Utf8(set.GetLogFileName()));
  const std::string out = scratch.Native("out");
  ASSERT_EQ("new", ReadFile(out + scratch.Native("src/later/new.txt")));
  ASSERT_TRUE(fs::is_symlink(out + scratch.Native("src/links/to-first")));
  ASSERT_TRUE(fs::is_symlink(out + scratch.Native("src/later/to-old")));

  ExpectFolderTimes(out, {{"src/plain/deep", 1400000001, 100000000},
                          {"src/plain", 1400000002, 200000000},
                          {"src/names", 1400000003, 300000000},
                          {"src/links", 1400000004, 400000000},
                          {"src/later", 1500000001, 110000000},
                          {"src/empty", 1400000006, 600000000},
                          {"src", 1400000007, 700000000}});
}

// A backup that finds only deletions in a folder keeps the folder's new
// time: a restore of everything at its point gives the folder that time,
// not the one of the backup before. The folder whose file went, and the
// one whose subfolder went whole; the folder above them keeps its own.
// The restore names the files it wrote, not those folders' entries. A
// later run that finds nothing changed takes none of those folders for
// gone.
TEST_F(RestoredFolderTimesTest, AFolderChangedOnlyByADeletionGetsTheTimeOfTheBackupThatFoundIt) {
  fs::create_directories(scratch.Native("src/pruned"));
  fs::create_directories(scratch.Native("src/parent/sub"));
  scratch.Write("src/pruned/kept.txt", "kept");
  scratch.Write("src/pruned/gone.txt", "gone");
  scratch.Write("src/parent/sub/x.txt", "x");
  scratch.Write("src/parent/stays.txt", "stays");
  Touch("src/pruned", 1400000011, 100000000);
  Touch("src/parent", 1400000012, 200000000);
  Touch("src", 1400000013, 300000000);
  {
    CBackupExecutor run(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, run.Run(CReserveSet::BACKUP_FULL, 1700000000));
  }
  ASSERT_EQ(0, unlink(scratch.Native("src/pruned/gone.txt").c_str()));
  fs::remove_all(scratch.Native("src/parent/sub"));
  Touch("src/pruned", 1500000021, 123456700);
  Touch("src/parent", 1500000022, 765432100);
  Touch("src", 1400000013, 300000000);
  {
    CBackupExecutor run(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, run.Run(CReserveSet::BACKUP_REGULAR, 1700000100))
        << ReadFile(Utf8(set.GetLogFileName()));
  }
  std::set<std::string> restored;
  ASSERT_EQ(0, RestoreEverythingAtTheNewestPoint(set, scratch.Path("out/"), &restored))
      << ReadFile(Utf8(set.GetLogFileName()));
  const std::string out = scratch.Native("out");
  for (const char* folder : {"src/pruned/", "src/parent/"}) EXPECT_EQ(0u, restored.count(out + scratch.Native(folder)));
  EXPECT_EQ(1u, restored.count(out + scratch.Native("src/pruned/kept.txt")));
  ASSERT_EQ("kept", ReadFile(out + scratch.Native("src/pruned/kept.txt")));
  ASSERT_FALSE(fs::exists(out + scratch.Native("src/pruned/gone.txt")));
  ASSERT_FALSE(fs::exists(out + scratch.Native("src/parent/sub")));

  ExpectFolderTimes(out, {{"src/pruned", 1500000021, 123456700},
                          {"src/parent", 1500000022, 765432100},
                          {"src", 1400000013, 300000000}});

  {
    CBackupExecutor run(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, run.Run(CReserveSet::BACKUP_REGULAR, 1700000200));
  }
  CBackedFilesList after;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(after, 0));
  for (int i = 0; i < after.GetSize(); ++i) {
    SCOPED_TRACE(Utf8(after.GetAt(i)->GetFileName()));
    const bool gone = after.GetAt(i)->GetLastVersionInfo()->m_bDeleted;
    const std::string name(after.GetAt(i)->GetNativeName());
    EXPECT_EQ(name == scratch.Native("src/pruned/gone.txt") || name == scratch.Native("src/parent/sub/x.txt"), gone);
  }
}

namespace {

// The lines of the log's last section that begins with `title`.
std::vector<std::string> LastSectionLines(const std::string& log, const std::string& title) {
  std::vector<std::string> lines;
  const size_t start = log.rfind("BEGIN\t" + title);
  if (start == std::string::npos) return lines;
  std::istringstream section(log.substr(start));
  for (std::string line; std::getline(section, line);) lines.push_back(line);
  return lines;
}

// A set of the folder src, restored from.
class RestoreLogTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    fs::create_directories(scratch.Native("src"));
    set.m_strName = _T("restored");
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T(""));
  }
  ov::test::TempFolder scratch;
  CDirInfo set;
};

}  // namespace

// A restore away from the original place says once, with the count of the
// files and folders concerned, what it left out of the archives' ACLs
// (however many archives it read); at the original place it leaves out
// nothing and says nothing of it. A file whose ACL gives no other account
// write is not counted.
TEST_F(RestoreLogTest, ARestoreElsewhereSaysOnceWhatItLeftOutOfTheAcls) {
  fs::create_directories(scratch.Native("src/shared"));
  for (const char* name : {"src/shared/a.txt", "src/shared/b.txt", "src/read-only.txt", "src/plain.txt"})
    scratch.Write(name, name);
  auto setAcl = [&](const char* name, const char* attribute, const std::vector<CAclEntry>& acl) {
    const std::string value = AclValue(acl);
    ASSERT_EQ(0, setxattr(scratch.Native(name).c_str(), attribute, value.data(), value.size(), 0)) << name;
  };
  setAcl("src/shared", "system.posix_acl_access",
         {{ACL_USER_OBJ, 7, NO_ID}, {ACL_USER, 7, 4242}, {ACL_GROUP_OBJ, 5, NO_ID}, {ACL_MASK, 7, NO_ID},
          {ACL_OTHER, 5, NO_ID}});
  setAcl("src/shared", "system.posix_acl_default", {{ACL_USER_OBJ, 7, NO_ID}, {ACL_GROUP_OBJ, 5, NO_ID}, {ACL_OTHER, 5, NO_ID}});
  for (const char* name : {"src/shared/a.txt", "src/shared/b.txt"})
    setAcl(name, "system.posix_acl_access",
           {{ACL_USER_OBJ, 6, NO_ID}, {ACL_USER, 6, 4242}, {ACL_GROUP_OBJ, 4, NO_ID}, {ACL_MASK, 6, NO_ID},
            {ACL_OTHER, 4, NO_ID}});
  const std::string readOnly = PosixAclValue(4242);
  ASSERT_EQ(0, setxattr(scratch.Native("src/read-only.txt").c_str(), "system.posix_acl_access", readOnly.data(),
                        readOnly.size(), 0));
  {
    CBackupExecutor run(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, run.Run(CReserveSet::BACKUP_FULL, 1700000000));
  }
  scratch.Write("src/shared/a.txt", "a, changed");
  {
    CBackupExecutor run(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, run.Run(CReserveSet::BACKUP_REGULAR, 1700000100));
  }
  // The lines of the restore's log that say what it left out.
  auto restore = [&](const KString& target) {
    EXPECT_EQ(0, RestoreEverythingAtTheNewestPoint(set, target));
    std::vector<std::string> said;
    for (const std::string& line : LastSectionLines(ReadFile(Utf8(set.GetLogFileName())), "Restore"))
      if (line.find("left out") != std::string::npos) said.push_back(line);
    return said;
  };
  EXPECT_EQ(std::vector<std::string>{"WARNING\tACLs of 2 file(s) and 1 folder(s): left out away from the original "
                                     "place: write for other accounts, default ACLs"},
            restore(scratch.Path("out/")));
  EXPECT_EQ("a, changed", ReadFile(scratch.Native("out") + scratch.Native("src/shared/a.txt")));

  fs::remove_all(scratch.Native("src"));
  EXPECT_EQ(std::vector<std::string>{}, restore(_T("*")));
  EXPECT_EQ(AclValue({{ACL_USER_OBJ, 7, NO_ID}, {ACL_GROUP_OBJ, 5, NO_ID}, {ACL_OTHER, 5, NO_ID}}),
            AttributeOf(scratch.Native("src/shared"), "system.posix_acl_default"));
}
