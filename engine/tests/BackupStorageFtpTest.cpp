#include "engine/BackupStorageFtp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/BackupExecutor.h"
#include "engine/BackupStorageDownloadCatalogFilesInfo.h"
#include "engine/SendQueueDatabase.h"
#include "engine/tests/ServerTestSupport.h"
#include "engine/tests/StorageTestSupport.h"

namespace fs = std::filesystem;
using servertest::CFtpServer;

namespace {

class FtpStorageTest : public storagetest::CStorageTest {
 protected:
  void SetUp() override {
    CStorageTest::SetUp();
    if (!servertest::HavePythonModule("pyftpdlib")) GTEST_SKIP() << "pyftpdlib is not installed";
    ASSERT_TRUE(servertest::MakeServerCertificate(scratch.Native(""), m_key, m_certificate));
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    set.m_strFTPPath = _T("backups/office");
    set.m_FTPLogon.m_strUser = KString::GetStringFromANSI(CFtpServer::USER);
    set.m_FTPLogon.m_strPassword = KString::GetStringFromANSI(CFtpServer::PASSWORD);
  }
  bool StartServer(const TCHAR* form, bool tls, long dieAfterBytes = 0) {
    if (!m_server.Start(scratch.Native(""), scratch.Native("ftproot"), tls ? m_certificate : "", tls ? m_key : "",
                        dieAfterBytes))
      return false;
    set.m_FTPLogon.m_strServer = KString(_T("127.0.0.1")) + form;
    set.m_FTPLogon.m_nPort = m_server.Port();
    return true;
  }
  // Files on the server below the set's folder, without the part files.
  std::vector<std::string> ServerFiles() {
    std::vector<std::string> found;
    const std::string root = scratch.Native("ftproot/backups/office");
    if (!fs::exists(root)) return found;
    for (auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) found.push_back(entry.path().string().substr(root.size() + 1));
    std::sort(found.begin(), found.end());
    return found;
  }

  CFtpServer m_server;
  std::string m_key, m_certificate;
};

struct CLogonCase {
  const TCHAR* Form;
  bool Tls;
  int Kind;
};

}  // namespace

TEST_F(FtpStorageTest, FullAndRegularBackupsRoundTripThroughEachLogonForm) {
  // Debian's pyftpdlib cannot carry protected data connections (its TLS
  // data channel breaks for any client), so "(both)" is not among them.
  const CLogonCase cases[] = {
      {_T(""), false, CBackupStorageInfo::STORAGE_FTP},
      {_T("(ctrl)"), true, CBackupStorageInfo::STORAGE_FTP},
      {_T("(ctrl)"), true, CBackupStorageInfo::STORAGE_ZIP_COPY_FTP},
  };
  int round = 0;
  for (const CLogonCase& row : cases) {
    SCOPED_TRACE(std::string(CImmutableANSIString(row.Form, CP_UTF8)) + " kind " + std::to_string(row.Kind));
    fs::remove_all(scratch.Native("ftproot"));
    set.DeleteCatalogFiles();
    set.m_nStorageType = row.Kind;
    set.m_FTPLogon.m_strServerCertificate = row.Tls ? scratch.Path("server.pem") : KString();
    ASSERT_TRUE(StartServer(row.Form, row.Tls));

    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
    Write("src/a.txt", "alpha, changed " + std::to_string(++round));
    Remove("src/sub/small.txt");
    Write("src/new.txt", storagetest::Pattern(50000, 3));
    CBackupExecutor regular(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61)) << Log();
    EXPECT_EQ("0", LastSessionValue("FAILED_UPLOADS"));

    // Archive, catalog, checksum-free log copy of each backup on the server;
    // nothing waits in the queue and no part file is left.
    const std::vector<std::string> files = ServerFiles();
    const size_t archives = std::count_if(files.begin(), files.end(),
                                          [](const std::string& f) { return f.size() > 4 && f.substr(f.size() - 4) == ".zip"; });
    EXPECT_EQ(row.Kind == CBackupStorageInfo::STORAGE_ZIP_COPY_FTP ? 1u : 2u, archives);
    for (const std::string& file : files) EXPECT_EQ(std::string::npos, file.find(".part")) << file;
    EXPECT_EQ(0, set.GetUploader().GetFailedBackupArchivesCount());
    EXPECT_FALSE(fs::exists(std::string(CImmutableANSIString(CSendQueueDatabase::GetTempLocalFileName() + _T("docs"), CP_UTF8))) &&
                 !fs::is_empty(std::string(CImmutableANSIString(CSendQueueDatabase::GetTempLocalFileName() + _T("docs"), CP_UTF8))));

    // Restored from the server alone: the local catalogs are fetched again.
    set.DeleteCatalogFiles();
    ExpectRestoreMatchesSource();
    // The password reaches neither the log nor the sets of the queue.
    EXPECT_EQ(std::string::npos, Log().find(CFtpServer::PASSWORD));
    m_server.Stop();
    Write("src/sub/small.txt", storagetest::Pattern(7000, 2));
    fs::remove(scratch.Native("src/new.txt"));
    m_Expected.erase(scratch.Native("src/new.txt"));
  }
}

TEST_F(FtpStorageTest, ListingDownloadAndDeleteGoThroughTheServer) {
  ASSERT_TRUE(StartServer(_T("(ctrl)"), true));
  set.m_FTPLogon.m_strServerCertificate = scratch.Path("server.pem");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  KStringArray errors;
  CBackupStorage* storage = set.OpenStorage(errors);
  ASSERT_NE(nullptr, storage) << (errors.GetSize() ? std::string(CImmutableANSIString(errors[0], CP_UTF8)) : "");
  ASSERT_TRUE(storage->BeginFileListing(1, _T("docs")));
  CFilesToBackupArray names;
  int count = 0;
  for (CDiskFileInfo info; storage->GetNextFile(info, {}, nullptr, 1); ++count) {
    // "<set>/<session>/<file>", as the storage tree reads it.
    const std::string name(CImmutableANSIString(info.m_strName, CP_UTF8));
    EXPECT_EQ(0u, name.rfind("docs/docs_", 0)) << name;
    EXPECT_EQ(2, std::count(name.begin(), name.end(), '/')) << name;
    EXPECT_GT(info.m_stat.st_size, 0);
    CFileSearcher::CFileInfo bare;
    bare.m_strName = info.m_strName.Mid(info.m_strName.ReverseFind(TCHAR('/')) + 1);
    names.Add(bare, 0);
  }
  set.CloseStorage();
  EXPECT_EQ(3, count);  // archive, catalog, log copy

  ASSERT_TRUE(set.DownloadFilesFromStorage(&names, scratch.Path("down")));
  for (const std::string& file : ServerFiles())
    EXPECT_EQ(storagetest::ReadAll(scratch.Native("ftproot/backups/office/") + file),
              storagetest::ReadAll(scratch.Native("down/") + fs::path(file).filename().string()));
  ASSERT_TRUE(set.DeleteFilesFromStorage(&names));
  EXPECT_TRUE(ServerFiles().empty());
}

TEST_F(FtpStorageTest, AServerCertificateNobodyVouchesForIsRefused) {
  ASSERT_TRUE(StartServer(_T("(ctrl)"), true));
  // Self-signed and not pinned: no system trust store knows it.
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_NE(std::string::npos, Log().find("The storage cannot be used:"));
  EXPECT_NE(std::string::npos, Log().find("RESULT\t2908"));
  EXPECT_TRUE(ServerFiles().empty());
}

TEST_F(FtpStorageTest, AnUploadCutOffHalfWayIsResentAtTheNextRunAndNothingIsLost) {
  // The server goes down once 1 MiB of the archive has arrived.
  ASSERT_TRUE(StartServer(_T(""), false, 1 << 20));
  Write("src/sub/random.bin", std::string(storagetest::Pattern(6 << 20, 9)));
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  m_server.WaitEnded();
  EXPECT_EQ("1", LastSessionValue("FAILED_UPLOADS"));
  EXPECT_NE(std::string::npos, Log().find("they stay queued for the next run"));
  EXPECT_EQ(1, set.GetUploader().GetFailedBackupArchivesCount());
  // The part the server has never poses as the archive.
  for (const std::string& file : ServerFiles()) EXPECT_EQ(std::string::npos, file.find(".zip", file.size() - 4)) << file;

  // The server is back (on another port): the next run sends the queued
  // backup first, resuming its part, then its own.
  ASSERT_TRUE(StartServer(_T(""), false));
  Write("src/a.txt", "alpha after the outage");
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61)) << Log();
  EXPECT_EQ("0", LastSessionValue("FAILED_UPLOADS"));
  EXPECT_EQ(0, set.GetUploader().GetFailedBackupArchivesCount());
  for (const std::string& file : ServerFiles()) EXPECT_EQ(std::string::npos, file.find(".part")) << file;

  // Both backups are whole on the server: each version restores.
  set.DeleteCatalogFiles();
  ExpectRestoreMatchesSource();
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  EXPECT_EQ(2, list.GetBackupCount());
}

TEST_F(FtpStorageTest, CatalogDownloadSwapsInOnlyACompleteSet) {
  ASSERT_TRUE(StartServer(_T(""), false));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  const KStringArray before = set.GetCatalogFiles();
  ASSERT_EQ(1, before.GetSize());
  // A stale local catalog goes; the storage's come back.
  const std::string stale = std::string(CImmutableANSIString(set.GetRootCatalogFolder(), CP_UTF8)) + "docs_20000101000000.ovcat";
  std::ofstream(stale) << "stale";
  CBackupStorageDownloadCatalogFilesInfo info;
  EXPECT_EQ(0, DownloadCatalogFiles(&set, 0, info, nullptr));
  EXPECT_EQ(1, info.Downloaded);
  EXPECT_FALSE(fs::exists(stale));
  ASSERT_EQ(1, set.GetCatalogFiles().GetSize());

  // With the server gone nothing changes locally.
  m_server.Stop();
  std::ofstream(stale) << "stale";
  CBackupStorageDownloadCatalogFilesInfo failed;
  EXPECT_EQ(2980, DownloadCatalogFiles(&set, 0, failed, nullptr));
  EXPECT_TRUE(fs::exists(stale));
  EXPECT_EQ(2, set.GetCatalogFiles().GetSize());
}
