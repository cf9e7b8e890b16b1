// A backup and a restore of a simulated Exchange server through the whole
// bridge: the loader loads esestub, which starts the real esehost, which
// loads the ESE client stand-in.

#include "exchange/ExchangeBackupAPIv2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "platform/win32/CodePage.h"
#include "testing/TestHome.h"
#include "util/PathUtil.h"
#include "util/RegUtil.h"
#include "exchange/tests/FileBytes.h"

namespace fs = std::filesystem;

namespace {

using esetest::ReadAll;
using esetest::WriteAll;

// The fixed seed gives the same bytes in each run, so a failed comparison can be repeated.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Reaches BackupFile through the user pointer of BackupInstance and collects what the restore
// later reads back.
struct CBackupTarget {
  fs::path folder;
  std::map<std::string, fs::path> files;  // server path -> backup copy
};

// Callback for BackupInstance: copies one server file through the open, read and close calls of
// the same api object and returns the first error of open or read.
int BackupFile(CExchangeBackupAPIv2* api, HCCX context, const WCHAR*, const WCHAR* file, ESE_DATABASE*, void* user) {
  auto* target = static_cast<CBackupTarget*>(user);
  std::string name = Utf16ToUtf8(std::u16string_view(file));
  void* handle = nullptr;
  LARGE_INTEGER size{};
  int rc = api->HrESEBackupOpenFile(context, const_cast<WCHAR*>(file), 65536, 1, &handle, &size);
  if (rc) return rc;
  // Copies are named 0, 1, 2 by the number of files already recorded, so equal file names from
  // different server folders cannot collide.
  fs::path copy = target->folder / std::to_string(target->files.size());
  std::ofstream out(copy, std::ios::binary);
  std::string buffer(65536, '\0');
  for (;;) {
    DWORD read = 0;
    if ((rc = api->HrESEBackupReadFile(context, handle, buffer.data(), 65536, &read))) break;
    // A successful read of 0 bytes marks the end of the file. With full reads, the 300000 bytes of
    // priv1.edb take four of 65536, one of 37856 and then the empty one.
    if (read == 0) break;
    out.write(buffer.data(), read);
  }
  // Also runs after a failed read. Its own result is dropped so that rc still holds the read
  // error.
  api->HrESEBackupCloseFile(context, handle);
  target->files[name] = copy;
  return rc;
}

// A nonzero answer makes the restore give up on a wrong identifier, where the 0 from NeverGiveUp
// makes it try again.
int AnswerNo(int, void*, int, void*) { return 1; }

void PrintReport(int code, const char* name, const char* text, void*) {
  if (getenv("EXCHANGE_TEST_REPORT")) printf("%d %s %s\n", code, name, text);
}

// Lays out a simulated server with two databases and three logs. files_ keeps the expected bytes
// under each server path, and the tests compare both the backup copies and the restored files with
// it.
class ExchangeBridgeTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    root_ = fs::path(Home()) / "exchange";
    group_ = root_ / "SRV1" / "First Storage Group";
    files_[group_ / "Mailbox Database" / "priv1.edb"] = RandomBytes(300000, 1);
    files_[group_ / "Mailbox Database" / "priv1.stm"] = RandomBytes(70000, 2);
    // Exactly one read buffer long, so the end of the file shows only in a further, empty read.
    files_[group_ / "Public Folders" / "pub1.edb"] = RandomBytes(65536, 3);
    files_[group_ / "E0000001.log"] = RandomBytes(5000, 4);
    files_[group_ / "E0000002.log"] = RandomBytes(5000, 5);
    files_[group_ / "E0000003.log"] = RandomBytes(5000, 6);
    for (auto& [path, bytes] : files_) WriteAll(path, bytes);
    KString bin = GetProgramFolder();
    HKEY key = nullptr;
    ASSERT_TRUE(ruOpenKey(HKEY_LOCAL_MACHINE, EXCHANGE_IS_SERVICE_KEY, &key, 0, KEY_ALL_ACCESS));
    ASSERT_TRUE(ruSetValue(key, "SimulatedServerRoot", root_.c_str()));
    // These values choose the libraries for the bridge. They must be set before a test constructs
    // its api object, since most of them pass no library path.
    ASSERT_TRUE(ruSetValue(key, "CustomBackupApiDll", bin + "esestub.so"));
    ASSERT_TRUE(ruSetValue(key, "64bitApiDll", bin + "esebcli2.so"));
    RegCloseKey(key);
  }

  // Restores the mailbox database from nothing, under an identifier of zero.
  int RestoreWithoutGuid(CExchangeBackupAPIv2& api) {
    ClassLinkList2<CExchangeBackupAPIv2::CDatabaseInfo> list(1);
    auto* database = new CExchangeBackupAPIv2::CDatabaseInfo;
    database->name = "Mailbox Database";
    list.InsertAfter(database);
    // The folder is not created and the log list is empty; both callers expect the zero identifier
    // to end the restore.
    fs::path logPath = fs::path(Home()) / "restore-logs";
    return api.Restore("SRV1", "First Storage Group", logPath.c_str(), list, KStringArray());
  }

  fs::path root_, group_;
  std::map<fs::path, std::string> files_;
};

TEST_F(ExchangeBridgeTest, BacksUpAndRestoresEveryDatabaseAndLogThroughStubAndHost) {
  CExchangeBackupAPIv2 api(PrintReport, nullptr, nullptr, AnswerNo, nullptr);
  ASSERT_TRUE(api.IsLoaded());

  KStringArray instances;
  ASSERT_EQ(api.GetInstanceList(nullptr, instances), 0);
  ASSERT_EQ(instances.GetSize(), 1);
  // An instance is named by server and storage group joined with a dot; Restore below takes the
  // two parts separately.
  EXPECT_STREQ(instances[0], "SRV1.First Storage Group");
  KStringArray databases;
  ASSERT_EQ(api.GetDatabaseList(nullptr, instances[0], databases), 0);
  ASSERT_EQ(databases.GetSize(), 2);
  EXPECT_STREQ(databases[0], "Mailbox Database");

  CBackupTarget target{fs::path(Home()) / "backup", {}};
  fs::create_directories(target.folder);
  ASSERT_EQ(api.BackupInstance(nullptr, instances[0], nullptr, ESE_BACKUP_TYPE_FULL, BackupFile, &target), 0);
  // Equal counts, together with the lookup of each path below, show that no file was left out and
  // no other one was added.
  ASSERT_EQ(target.files.size(), files_.size());
  for (auto& [path, bytes] : files_) {
    SCOPED_TRACE(path.string());
    ASSERT_TRUE(target.files.count(path.string()));
    EXPECT_TRUE(ReadAll(target.files[path.string()]) == bytes);
  }
  // The full backup truncated the logs before the newest one.
  EXPECT_FALSE(fs::exists(group_ / "E0000001.log"));
  EXPECT_TRUE(fs::exists(group_ / "E0000003.log"));

  // Damage the server, then restore it from the copies.
  WriteAll(group_ / "Mailbox Database" / "priv1.edb", "damaged");
  // One database is cut short and the other emptied, so the final comparison can succeed only if
  // Restore really writes them.
  WriteAll(group_ / "Public Folders" / "pub1.edb", "");
  fs::path logPath = fs::path(Home()) / "restore-logs";
  // copy_file does not create folders, so this one must exist before the logs are copied into it.
  fs::create_directories(logPath);
  ClassLinkList2<CExchangeBackupAPIv2::CDatabaseInfo> list(1);
  for (const char* name : {"Mailbox Database", "Public Folders"}) {
    auto* database = new CExchangeBackupAPIv2::CDatabaseInfo;
    database->name = name;
    list.InsertAfter(database);
    // The restore compares this identifier with the server's; left at zero, it ends in
    // ESE_RESTORE_GUID_MISMATCH, as the next test shows.
    ASSERT_TRUE(api.GetDatabaseGuid("", instances[0], name, &database->guid));
    for (auto& [path, bytes] : files_)
      if (path.parent_path().filename() == name) {
        // The two arrays are filled in step: entry i of streams is the server path, and entry i of
        // files is its backup copy. The mailbox database gets two entries, for its .edb and its
        // .stm.
        database->streams.Add(KString(path.c_str()));
        database->files.Add(KString(target.files[path.string()].c_str()));
      }
  }
  KStringArray logs;
  for (auto& [path, bytes] : files_)
    if (path.extension() == ".log") {
      // The copies are called 0, 1, 2, so each log gets its original file name back here.
      fs::copy_file(target.files[path.string()], logPath / path.filename());
      logs.Add(KString((logPath / path.filename()).c_str()));
    }
  ASSERT_EQ(api.Restore("SRV1", "First Storage Group", logPath.c_str(), list, logs), 0);
  // Includes E0000001.log, which the backup had removed and the restore has to bring back.
  for (auto& [path, bytes] : files_) {
    SCOPED_TRACE(path.string());
    EXPECT_TRUE(ReadAll(path) == bytes);
  }
}

TEST_F(ExchangeBridgeTest, ARestoreWithAWrongGuidGivesUpWhenTheCallerSaysSo) {
  CExchangeBackupAPIv2 api(nullptr, nullptr, nullptr, AnswerNo, nullptr);
  EXPECT_EQ(RestoreWithoutGuid(api), ESE_RESTORE_GUID_MISMATCH);
}

// Counts the restore contexts opened and closed, from the loader's reports.
struct CContextCount {
  int opened = 0;
  int closed = 0;
  // How often the caller was asked about a wrong identifier.
  int asked = 0;
};

void CountContexts(int code, const char* name, const char* text, void* user) {
  auto* count = static_cast<CContextCount*>(user);
  // Calls are counted from their "execute" reports alone, so other reports on the same function do
  // not count twice.
  if (strcmp(text, "execute") != 0) return;
  // A failed open leaves nothing to close, so only code 0 counts; closes are counted whatever
  // their code.
  if (code == 0 && (!strcmp(name, "HrESERestoreOpen") || !strcmp(name, "HrESERestoreReopen"))) ++count->opened;
  if (!strcmp(name, "HrESERestoreClose")) ++count->closed;
}

// Answers "try again" and keeps the database's identifier wrong, as a caller
// that never gives up would.
int NeverGiveUp(int code, void* item, int, void* user) {
  // Only under this code is item known to be a database entry, so the cast has to stay inside the
  // check.
  if (code == CExchangeBackupAPIv2::PROGRESS_GUID_MISMATCH) {
    static_cast<CExchangeBackupAPIv2::CDatabaseInfo*>(item)->guid = GUID{};
    ++static_cast<CContextCount*>(user)->asked;
  }
  return 0;
}

TEST_F(ExchangeBridgeTest, ARestoreThatKeepsFailingEndsAfterBoundedRetriesWithItsContextsClosed) {
  CContextCount count;
  CExchangeBackupAPIv2 api(CountContexts, &count, nullptr, NeverGiveUp, &count);
  EXPECT_EQ(RestoreWithoutGuid(api), ESE_RESTORE_GUID_MISMATCH);
  EXPECT_EQ(count.asked, CExchangeBackupAPIv2::MAX_RESTORE_RETRIES);
  // Without this, 0 opened and 0 closed would satisfy the next line; more than one also shows that
  // the retries opened contexts again.
  EXPECT_GT(count.opened, 1);
  EXPECT_EQ(count.closed, count.opened);
}

TEST_F(ExchangeBridgeTest, AMissingLibraryGivesAnObjectWithoutLibrary) {
  // SetUp has registered a working library, so the failure to load shows that an explicit path is
  // used in its place.
  CExchangeBackupAPIv2 api(nullptr, nullptr, (fs::path(Home()) / "none.so").c_str(), AnswerNo, nullptr);
  EXPECT_FALSE(api.IsLoaded());
  ESE_NODE* tree = nullptr;
  // The object stays callable without its library and answers 8.
  EXPECT_EQ(api.HrESEBackupRestoreGetNodes(nullptr, &tree), 8);
}

}  // namespace
