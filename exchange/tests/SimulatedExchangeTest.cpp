// The simulated Exchange server behind the ESE client stand-in, driven
// through the interface as a 64-bit caller binds it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "exchange/ExchangeBackupAPIv2.h"
#include "platform/win32/CodePage.h"
#include "testing/TestHome.h"
#include "util/PathUtil.h"
#include "util/RegUtil.h"
#include "exchange/tests/FileBytes.h"

namespace fs = std::filesystem;

namespace {

using esetest::ReadAll;
using esetest::WriteAll;

// Server path -> backup copy.
struct CCopies {
  // Has to exist before a backup starts, because CopyOut opens its output here and an ofstream
  // creates no folders.
  fs::path folder;
  std::map<fs::path, fs::path> files;
};

// Runs once for each file that BackupInstance offers, with the CCopies of the test passed through
// user. A file that cannot be opened is not recorded, and its error code goes back to the API.
int CopyOut(CExchangeBackupAPIv2* api, HCCX context, const WCHAR*, const WCHAR* file, ESE_DATABASE*, void* user) {
  auto* copies = static_cast<CCopies*>(user);
  fs::path source = Utf16ToUtf8(std::u16string_view(file));
  void* handle = nullptr;
  LARGE_INTEGER size{};
  int rc = api->HrESEBackupOpenFile(context, const_cast<WCHAR*>(file), 65536, 1, &handle, &size);
  if (rc) return rc;
  // The number of files recorded so far names the copy, so the first file becomes "0" and the
  // second "1", and equal names in different databases cannot collide.
  fs::path copy = copies->folder / std::to_string(copies->files.size());
  std::ofstream out(copy, std::ios::binary);
  std::string buffer(4096, '\0');
  DWORD read = 0;
  // Two things end the loop: an error, which stays in rc, and a successful read of no bytes, which
  // is the end of the file and leaves rc at 0.
  while ((rc = api->HrESEBackupReadFile(context, handle, buffer.data(), 4096, &read)) == 0 && read)
    out.write(buffer.data(), read);
  api->HrESEBackupCloseFile(context, handle);
  // Reached after a failed read too, so an entry alone does not prove a complete copy; the
  // returned rc does.
  copies->files[source] = copy;
  return rc;
}

int GoOn(int, void*, int, void*) { return 1; }

class SimulatedExchangeTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    root_ = fs::path(Home()) / "exchange";
    group_ = root_ / "SRV1" / "SG1";
    database_ = group_ / "Mailbox";
    // 70000 bytes are 17 full buffers of 4096 and a rest of 368, so the copy loop has to handle
    // both full and short reads.
    WriteAll(database_ / "mail.edb", std::string(70000, 'e'));
    WriteAll(database_ / "mail.stm", std::string(5000, 's'));
    WriteAll(group_ / "E01.log", "log");
    HKEY key = nullptr;
    ASSERT_TRUE(ruOpenKey(HKEY_LOCAL_MACHINE, EXCHANGE_IS_SERVICE_KEY, &key, 0, KEY_ALL_ACCESS));
    // Points the simulated server at this test's own tree, so it has to be written before a test
    // makes its first API call.
    ASSERT_TRUE(ruSetValue(key, "SimulatedServerRoot", root_.c_str()));
    RegCloseKey(key);
    library_ = std::string(GetProgramFolder()) + "esebcli2.so";
  }

  fs::path root_, group_, database_;
  std::string library_;
};

// The server remembers a database's files: once they are lost, with or
// without their folder, the database is still listed and a restore brings
// every file back.
TEST_F(SimulatedExchangeTest, ADatabaseWhoseFilesWereAllLostIsRestored) {
  // Both rows work on the same tree: the second starts from the files that the first one restored.
  const struct {
    const char* what;
    bool folderToo;
  } rows[] = {{"files deleted", false}, {"folder deleted", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CExchangeBackupAPIv2 api(nullptr, nullptr, library_.c_str(), GoOn, nullptr);
    ASSERT_TRUE(api.IsLoaded());
    // Each row gets its own folder, so the second restore cannot be fed with copies left by the
    // first.
    CCopies copies{fs::path(Home()) / (std::string("copies-") + (row.folderToo ? "1" : "0")), {}};
    fs::create_directories(copies.folder);
    ASSERT_EQ(0, api.BackupInstance(nullptr, "SRV1.SG1", nullptr, ESE_BACKUP_TYPE_FULL, CopyOut, &copies));
    ASSERT_EQ(1u, copies.files.count(database_ / "mail.edb"));
    ASSERT_EQ(1u, copies.files.count(database_ / "mail.stm"));
    // Taken before anything is deleted, as these bytes are what the restored files are compared
    // with.
    const std::map<std::string, std::string> before = {{"mail.edb", ReadAll(database_ / "mail.edb")},
                                                       {"mail.stm", ReadAll(database_ / "mail.stm")}};

    if (row.folderToo) fs::remove_all(database_);
    else
      for (const auto& [name, bytes] : before) fs::remove(database_ / name);

    KStringArray databases;
    ASSERT_EQ(0, api.GetDatabaseList(nullptr, "SRV1.SG1", databases));
    ASSERT_EQ(1, databases.GetSize());
    EXPECT_STREQ("Mailbox", databases[0]);

    ClassLinkList2<CExchangeBackupAPIv2::CDatabaseInfo> list(1);
    auto* database = new CExchangeBackupAPIv2::CDatabaseInfo;
    database->name = "Mailbox";
    list.InsertAfter(database);
    ASSERT_TRUE(api.GetDatabaseGuid("", "SRV1.SG1", "Mailbox", &database->guid));
    for (const auto& [name, bytes] : before) {
      // The two arrays run in parallel: the server path at one index belongs to the backup copy at
      // the same index of files, so both are filled in one pass.
      database->streams.Add(KString((database_ / name).c_str()));
      database->files.Add(KString(copies.files[database_ / name].c_str()));
    }
    fs::path logPath = fs::path(Home()) / "restore-logs";
    ASSERT_EQ(0, api.Restore("SRV1", "SG1", logPath.c_str(), list, KStringArray()));
    for (const auto& [name, bytes] : before) {
      SCOPED_TRACE(name);
      // Compared as a plain condition, so that a failure does not print 70000 bytes.
      EXPECT_TRUE(ReadAll(database_ / name) == bytes);
    }
    for (const auto& entry : fs::directory_iterator(database_))
      EXPECT_NE(".restoring", entry.path().extension()) << "no half-written file left";
  }
}

// A stream file lost from a database that still has others fails its
// backup instead of being skipped.
TEST_F(SimulatedExchangeTest, ALostStreamFailsTheBackup) {
  CExchangeBackupAPIv2 api(nullptr, nullptr, library_.c_str(), GoOn, nullptr);
  KStringArray databases;
  // The listing comes before the removal so that the server has already seen mail.stm when it
  // disappears.
  ASSERT_EQ(0, api.GetDatabaseList(nullptr, "SRV1.SG1", databases));
  fs::remove(database_ / "mail.stm");
  CCopies copies{fs::path(Home()) / "copies", {}};
  fs::create_directories(copies.folder);
  EXPECT_NE(0, api.BackupInstance(nullptr, "SRV1.SG1", nullptr, ESE_BACKUP_TYPE_FULL, CopyOut, &copies));
  EXPECT_EQ(1u, copies.files.count(database_ / "mail.edb")) << "the .edb stream comes first";
}

}  // namespace
