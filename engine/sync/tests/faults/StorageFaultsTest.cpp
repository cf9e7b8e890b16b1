// The remote storages under faults (ctest label "faults"): runs of a set
// against s3rver and azurite behind the tests' proxy, which answers at
// random (fixed seeds) with 500, 503 SlowDown with Retry-After, a
// connection cut in the middle of a request or an answer, an answer
// dripped a few bytes a second, or a wrong ETag and MD5; runs against an
// FTP server killed in the middle of an upload and started again; and the
// remote synchronisation under the same random faults. After the faults a
// run without them: every archive on the storage is whole (it passes the
// archive test) or absent, every catalog names an archive that is there,
// and a restore gives back the source byte for byte.
//
// Sized for two cores: small trees, a one-second rate window, retries
// without waits (Retry-After still waits its second).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/archive/ZipFile.h"
#include "engine/base/BackupFileNames.h"
#include "engine/core/ArchiveFileTester.h"
#include "engine/core/BackupExecutor.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/online/BackupStorageOnline.h"
#include "engine/sync/BackupStorageSimpleSync.h"
#include "engine/sync/tests/faults/FaultsTestSupport.h"
#include "testing/OnlineServerSupport.h"
#include "testing/RequiredInCI.h"
#include "testing/SimpleSyncTestSupport.h"
#include "testing/StorageTestSupport.h"

namespace fs = std::filesystem;
using onlinetest::CAzurite;
using onlinetest::CS3Server;
using onlinetest::Joined;
using onlinetest::U8;
using onlinetest::Wide;

namespace {

// Three retries without waits between them.
KString FaultSettings(int id) {
  if (id == -21) return KString(_T("3"));
  if (id == -20) return KString(_T("0"));
  return KString();
}

// The faults the proxy played, by kind, from its record.
struct CFaultCount {
  int Injected = 0;
  std::map<std::string, int> ByKind;
  void Add(const std::vector<std::string>& requests) {
    for (const std::string& line : requests)
      for (const char* kind : {" 500 ", " SLOWDOWN", " CUT ", " DRIP ", " BADTAG "})
        if (line.find(kind) != std::string::npos) {
          ++Injected;
          std::string name = kind;
          name.erase(0, 1);
          if (name.back() == ' ') name.pop_back();
          ++ByKind[name];
        }
  }
  std::string Describe() const {
    std::string text = std::to_string(Injected) + " faults:";
    for (const auto& [kind, count] : ByKind) text += " " + kind + "=" + std::to_string(count);
    return text;
  }
};

class StorageFaultsTest : public storagetest::CStorageTest {
 protected:
  void SetUp() override {
    CStorageTest::SetUp();
    CReserveSettingStorage::lpGetByID = &FaultSettings;
    m_Rate = CBackupStorageOnline::DefaultRateLimits();
    COnlineStorageHttp::CRateLimits quick;
    quick.MinBytesPerSecond = 1024;
    quick.WindowSeconds = 1;
    quick.ThinkSeconds = 30;
    CBackupStorageOnline::DefaultRateLimits() = quick;
  }
  void TearDown() override {
    CBackupStorageOnline::DefaultRateLimits() = m_Rate;
    CStorageTest::TearDown();
  }

  // Every archive on the storage passes the archive test (read back from
  // it), every catalog has its archive beside it. The archives checked.
  int ExpectArchivesWholeAndCatalogsInLine(const CBackupStorageInfo& info) {
    return faultstest::ExpectStoredArchivesWhole(info, scratch.Native("checked.zip"), [](const std::string&, const std::string& copy) {
      CArchiveFileTester tester(nullptr);
      return tester.Do(Wide(copy), 0) == 0 ? std::string() : std::string("the archive test fails");
    });
  }

  // One backup run after a change of the source.
  int RunOnce(int index, int64_t when) {
    Write("src/a.txt", "alpha " + std::to_string(index));
    Write("src/run" + std::to_string(index % 5) + ".bin", storagetest::Pattern(20000 + index * 97, index));
    CBackupExecutor run(set, 1);
    return run.Run(index == 0 ? CReserveSet::BACKUP_FULL : CReserveSet::BACKUP_REGULAR, when);
  }

  COnlineStorageHttp::CRateLimits m_Rate;
};

}  // namespace

TEST_F(StorageFaultsTest, OnlineStorageRunsUnderRandomFaultsLeaveWholeArchivesAndRestore) {
  ASSERT_EQ("", onlinetest::MissingServers()) << "the test servers are not installed";
  struct CCase {
    const char* Kind;
    int Runs;
    unsigned Seed;
  } const cases[] = {{"S3", 50, 1100}, {"Azure", 50, 2200}};
  int totalRuns = 0, totalFaults = 0, totalChecked = 0, failedRuns = 0;
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.Kind);
    const bool s3 = std::string(row.Kind) == "S3";
    CS3Server s3Server;
    CAzurite azurite;
    const std::string folder = scratch.Native(std::string("server-") + row.Kind);
    fs::create_directories(folder);
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    set.m_strFTPPath = _T("pc1");
    set.DeleteCatalogFiles();
    if (s3) {
      ASSERT_TRUE(s3Server.Start(folder));
      set.m_FTPLogon.m_strServer = Wide("s3://ovbucket/office?endpoint=http://127.0.0.1:" + std::to_string(s3Server.Port()) +
                                        "&region=" + CS3Server::REGION);
      set.m_FTPLogon.m_strUser = Wide(CS3Server::KEY);
      set.m_FTPLogon.m_strPassword = Wide(CS3Server::SECRET);
    } else {
      ASSERT_TRUE(azurite.Start(folder, true));
      ASSERT_TRUE(azurite.MakeContainer("backups"));
      set.m_FTPLogon.m_strServer = Wide("azure://devstoreaccount1/backups/office?endpoint=http://127.0.0.1:" +
                                        std::to_string(azurite.Port()) + "/" + CAzurite::ACCOUNT);
      set.m_FTPLogon.m_strUser = Wide(CAzurite::ACCOUNT);
      set.m_FTPLogon.m_strPassword = Wide(CAzurite::KEY);
    }
    onlinetest::CStorageProxy& proxy = s3 ? s3Server.Proxy() : azurite.Proxy();
    const int64_t start = 1800000000;
    CFaultCount faults;
    for (int i = 0; i < row.Runs; ++i) {
      proxy.SetFaults("0 - - random:" + std::to_string(row.Seed + i) + ":12\n");
      if (RunOnce(i, start + i * 61) != CBackupExecutor::RESULT_OK) ++failedRuns;
    }
    faults.Add(proxy.Requests());
    proxy.SetFaults("");
    // What failed is in the set's log.
    if (faults.Injected) EXPECT_NE(std::string::npos, Log().find("ERROR")) << "the faults left no trace in the log";
    ASSERT_EQ(CBackupExecutor::RESULT_OK, RunOnce(row.Runs, start + row.Runs * 61)) << Log();
    EXPECT_EQ("0", LastSessionValue("FAILED_UPLOADS"));
    const int checked = ExpectArchivesWholeAndCatalogsInLine(set);
    EXPECT_GT(checked, 0);
    set.DeleteCatalogFiles();
    ExpectRestoreMatchesSource();
    EXPECT_GT(faults.Injected, row.Runs / 2) << "too few faults to mean anything";
    std::cout << row.Kind << ": " << row.Runs + 1 << " runs, " << faults.Describe() << ", " << checked
              << " archives checked, restore identical\n";
    totalRuns += row.Runs + 1;
    totalFaults += faults.Injected;
    totalChecked += checked;
  }
  std::cout << "online storages: " << totalRuns << " runs (" << failedRuns << " ended with an error), " << totalFaults
            << " faults injected, " << totalChecked << " archives checked, 0 bytes lost\n";
}

TEST_F(StorageFaultsTest, FtpRunsWithTheServerKilledMidUploadLeaveWholeArchivesAndRestore) {
  if (!servertest::HavePythonModule("pyftpdlib")) OV_SKIP_UNLESS_CI() << "pyftpdlib is not installed";
  const std::string root = scratch.Native("ftproot");
  fs::create_directories(root);
  servertest::CFtpServer server;
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  set.m_strFTPPath = _T("pc1");
  set.m_FTPLogon.m_strServer = _T("127.0.0.1");
  set.m_FTPLogon.m_strUser = Wide(servertest::CFtpServer::USER);
  set.m_FTPLogon.m_strPassword = Wide(servertest::CFtpServer::PASSWORD);
  const int runs = 16;
  int kills = 0, failedRuns = 0;
  for (int i = 0; i <= runs; ++i) {
    // Every other run the server goes down once an upload brought 48 KiB
    // (the runs' archives are larger); the last run has none.
    const bool kill = i < runs && i % 2 == 1;
    ASSERT_TRUE(server.Start(scratch.Native(""), root, "", "", kill ? 48 << 10 : 0));
    set.m_FTPLogon.m_nPort = server.Port();
    Write("src/big" + std::to_string(i % 3) + ".bin", storagetest::Pattern(120000 + i * 11, 50 + i));
    const int result = RunOnce(i, 1800000000 + i * 61);
    if (i == runs) ASSERT_EQ(CBackupExecutor::RESULT_OK, result) << Log();
    if (result != CBackupExecutor::RESULT_OK) ++failedRuns;
    if (kill) {
      server.WaitEnded();
      ++kills;
    } else {
      server.Stop();
    }
  }
  ASSERT_TRUE(server.Start(scratch.Native(""), root, "", "", 0));
  set.m_FTPLogon.m_nPort = server.Port();
  EXPECT_EQ("0", LastSessionValue("FAILED_UPLOADS"));
  const int checked = ExpectArchivesWholeAndCatalogsInLine(set);
  EXPECT_GT(checked, 0);
  // No ".part" file poses as anything: none is left named as an archive.
  for (auto& entry : fs::recursive_directory_iterator(root))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".zip.part.zip")) << entry.path();
  set.DeleteCatalogFiles();
  ExpectRestoreMatchesSource();
  std::cout << "FTP: " << runs + 1 << " runs (" << failedRuns << " ended with an error), " << kills
            << " servers killed mid-upload, " << checked << " archives checked, 0 bytes lost\n";
}

TEST_F(StorageFaultsTest, RemoteSyncUnderRandomFaultsEndsInLineWithWholeArchives) {
  CS3Server server;
  CBackupStorageInfo local, remote;
  ASSERT_EQ("", faultstest::StartSyncSides(server, scratch.Native("s3"), scratch.Path("local/"), local, remote));
  // Archives made one by one on the local side, as runs would.
  auto makeArchive = [&](int index) {
    const std::string session = "local/docs/docs_s" + std::to_string(index) + "/";
    fs::create_directories(scratch.Native(session));
    CZipFile zip;
    ASSERT_TRUE(zip.Open(Wide(scratch.Native(session + "docs_" + std::to_string(1800000000 + index) + ".zip"))));
    const std::string bytes = storagetest::Pattern(30000 + index * 131, 70 + index);
    ASSERT_TRUE(zip.AddBuffer(_T("file.bin"), bytes.data(), bytes.size(), 1700000000));
    ASSERT_TRUE(zip.Close());
    scratch.Write(session + "docs_" + std::to_string(1800000000 + index) + ".ovcat", "catalog " + std::to_string(index));
  };
  const int runs = 20;
  int failedRuns = 0;
  for (int i = 0; i < runs; ++i) {
    ASSERT_NO_FATAL_FAILURE(makeArchive(i));
    server.Proxy().SetFaults("0 - - random:" + std::to_string(3300 + i) + ":30\n");
    CBackupStorageSimpleSync sync(local, remote, CBackupStorageSimpleSync::SYNC_BOTH);
    sync.StartScan();
    ASSERT_TRUE(synctest::WaitForScanEnd(sync));
    try {
      if (!sync.IsScanOK()) throw CBackupStorageProcessor::Exception();
      sync.Compare();
    } catch (const CBackupStorageProcessor::Exception&) {
      ++failedRuns;
    }
  }
  CFaultCount faults;
  faults.Add(server.Proxy().Requests());
  server.Proxy().SetFaults("");
  {
    CBackupStorageSimpleSync sync(local, remote, CBackupStorageSimpleSync::SYNC_BOTH);
    sync.StartScan();
    ASSERT_TRUE(synctest::WaitForScanEnd(sync));
    ASSERT_TRUE(sync.IsScanOK());
    EXPECT_NO_THROW(sync.Compare());
  }
  const std::map<std::string, uint64_t> remoteFiles = faultstest::ListedOnStorage(remote);
  int compared = 0;
  for (auto& entry : fs::recursive_directory_iterator(scratch.Native("local"))) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().string().substr(scratch.Native("local/").size());
    SCOPED_TRACE(name);
    ASSERT_EQ(1u, remoteFiles.count(name)) << "not sent by the run without faults";
    EXPECT_EQ(entry.file_size(), remoteFiles.at(name));
    ++compared;
  }
  const int checked = ExpectArchivesWholeAndCatalogsInLine(remote);
  EXPECT_EQ(runs, checked);
  EXPECT_GT(faults.Injected, runs / 2) << "too few faults to mean anything";
  std::cout << "remote sync: " << runs + 1 << " runs (" << failedRuns << " stopped at a fault), " << faults.Describe()
            << ", " << checked << " archives checked, " << compared << " files in line, 0 bytes lost\n";
}
