#include "engine/storages/BackupStorageFtp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "engine/base/ReserveConfDB.h"
#include "engine/core/ArchiveFileTester.h"
#include "engine/core/ArchiveLocator.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/BackupStorageDownloadCatalogFilesInfo.h"
#include "engine/restore/RestoreInfo.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/storages/SendQueueDatabase.h"
#include "testing/ServerTestSupport.h"
#include "testing/StorageTestSupport.h"
#include "testing/RequiredInCI.h"

namespace fs = std::filesystem;
using servertest::CFtpServer;

namespace {

// The files below a server folder, by their paths below it, in order.
std::vector<std::string> ServerFilesBelow(const std::string& root) {
  std::vector<std::string> found;
  if (!fs::exists(root)) return found;
  for (auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) found.push_back(entry.path().string().substr(root.size() + 1));
  std::sort(found.begin(), found.end());
  return found;
}

// Answers the engine's questions as a test says, and notes which came.
class CScriptedAnswers : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    asked.push_back(type);
    switch (type) {
      case PM_SEND_FAILED:
        if (onSendFailed) onSendFailed();
        if (data) {
          auto* question = static_cast<CSendFailedQuestion*>(data);
          reasons.push_back(ov::test::ToUtf8(question->Reason));
          question->SendFirst = sendFirst;
        }
        if (sendFailed < 0)
          if (CProcessObject::CLinkInfo* link = CProcessObject::GetProcessInfo(this)) link->Interrupt();
        return sendFailed;
      case PM_FULL_BACKUP_FTP_MOVE:
        return mayAsk;
      case PM_QUESTION_YES_NO:
        questions.push_back(static_cast<int>(ProcessMessageValue(data)));
        return yes;
      case PM_FTP_REDIRECT:
        redirectedTo = static_cast<const TCHAR*>(data);
        return redirect;
      case PM_STATUS_BAR_STEP:
        steps.push_back(static_cast<int>(ProcessMessageValue(data)));
        return 1;
      default:
        return CProcessObject::DefaultAnswer(type, data);
    }
  }
  size_t Count(int type) const { return static_cast<size_t>(std::count(asked.begin(), asked.end(), type)); }

  int sendFailed = 1, sendFirst = 0, mayAsk = 1, yes = 1, redirect = 1;
  std::function<void()> onSendFailed;
  std::vector<int> asked, questions, steps;
  // Why each send failed, as the question told it.
  std::vector<std::string> reasons;
  KString redirectedTo;
};

class FtpStorageTest : public storagetest::CStorageTest {
 protected:
  void SetUp() override {
    CStorageTest::SetUp();
    if (!servertest::HavePythonModule("pyftpdlib")) OV_SKIP_UNLESS_CI() << "pyftpdlib is not installed";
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
  std::vector<std::string> ServerFiles() { return ServerFilesBelow(scratch.Native("ftproot/backups/office")); }
  size_t ServerArchives(const std::string& folder = "backups/office") {
    const std::vector<std::string> files = ServerFilesBelow(scratch.Native("ftproot/" + folder));
    return static_cast<size_t>(std::count_if(files.begin(), files.end(), [](const std::string& f) {
      return f.size() > 4 && f.substr(f.size() - 4) == ".zip";
    }));
  }
  std::vector<CSendQueueDatabase::CEntry> Queued() {
    std::vector<CSendQueueDatabase::CEntry> queued;
    CSendQueueDatabase().GetEntries(set.GetSendQueueName(), queued);
    return queued;
  }
  // Archives that wait, or were left, in the queue's folder of the set.
  size_t LocalArchives() {
    const std::string folder(CImmutableANSIString(CSendQueueDatabase::GetTempLocalFileName() + _T("docs"), CP_UTF8));
    size_t count = 0;
    if (fs::exists(folder))
      for (auto& entry : fs::recursive_directory_iterator(folder)) count += entry.path().extension() == ".zip";
    return count;
  }
  // A full backup whose upload the server breaks off (it goes down once
  // 1 MiB arrived), from nothing: no catalog, nothing queued.
  int FailingFullRun(CScriptedAnswers& answers) {
    m_server.Stop();
    fs::remove_all(scratch.Native("ftproot"));
    set.DeleteCatalogFiles();
    CSendQueueDatabase::DeleteDataBase();
    if (!StartServer(_T(""), false, 1 << 20)) return -100;
    const int result = set.RunBackup(CReserveSet::BACKUP_FULL, &answers, 0);
    // The server went down (a server the test brought back stays up).
    if (!answers.onSendFailed) m_server.WaitEnded();
    return result;
  }

  // A full backup of the noise files with an FTP archive size of 1 MB, on
  // a server of its own: the paths of its parts below the set's folder
  // there, in order (after the tests below).
  std::vector<std::string> BackupInParts();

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
  // data channel breaks for any client): "(both)" and "(ssl)" are tried
  // against vsftpd below.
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

// The advanced settings of FTP transfers: a root folder on the server below
// which the set's folder lies (an absolute folder stays where it is), read
// back by the restore; and a pace for uploads, which the backup's upload
// keeps to.
TEST_F(FtpStorageTest, TheSettingsRootFolderAndUploadPaceApplyToEveryTransfer) {
  ASSERT_TRUE(StartServer(_T(""), false));
  ASSERT_TRUE(CReserveConfDB().SetValue(_T("CustomRootFTPFolder"), _T("tenant/anna/")));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  EXPECT_EQ(1u, ServerArchives("tenant/anna/backups/office"));
  EXPECT_EQ(0u, ServerArchives("backups/office"));
  set.DeleteCatalogFiles();
  ASSERT_NE(0, set.SyncCatalogsFromStorage(nullptr));
  ExpectRestoreMatchesSource();

  set.DeleteCatalogFiles();
  set.m_strFTPPath = _T("/absolute/office");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  EXPECT_EQ(1u, ServerArchives("absolute/office"));
  CReserveConfDB().DeleteValue(_T("CustomRootFTPFolder"));

  // 1.5 MB that do not compress, at 512 KB a second: three seconds, of which
  // the first half megabyte may go at once into the buffers on the way.
  set.DeleteCatalogFiles();
  set.m_strFTPPath = _T("paced");
  Remove("src/sub/big.bin");
  std::string noise(1536 * 1024, '\0');
  uint64_t state = 88172645463325252ull;
  for (char& c : noise) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state);
  }
  Write("src/noise.bin", noise);
  ASSERT_TRUE(CReserveConfDB().SetIntValue(_T("FTPBackupArchiveBandwidthLimit"), 512));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 2.0);
  EXPECT_EQ(1u, ServerArchives("paced"));
  ExpectRestoreMatchesSource();
}

// Seven files of 500,000 bytes that do not compress (3.5 MB), by name: with
// an archive size of 1 MB, two of them fill a part, so a backup of them
// makes four.
std::vector<std::pair<std::string, std::string>> NoiseFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int n = 1; n <= 7; ++n) {
    std::string noise(500000, '\0');
    for (char& c : noise) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = static_cast<char>(state);
    }
    files.emplace_back("src/noise" + std::to_string(n) + ".bin", std::move(noise));
  }
  return files;
}

// The server's archives of the set, by their paths below its folder.
std::vector<std::string> ArchivesOn(const std::string& root) {
  std::vector<std::string> archives;
  for (const std::string& file : ServerFilesBelow(root))
    if (file.ends_with(".zip")) archives.push_back(file);
  return archives;
}

std::vector<std::string> FtpStorageTest::BackupInParts() {
  if (!StartServer(_T(""), false)) return {};
  Remove("src/sub/big.bin");
  for (const auto& [name, bytes] : NoiseFiles()) Write(name, bytes);
  CReserveConfDB().SetIntValue(_T("FTPBackupArchiveSize"), 1);
  CBackupExecutor run(set, 1);
  const int result = run.Run(CReserveSet::BACKUP_FULL, time(nullptr));
  CReserveConfDB().DeleteValue(_T("FTPBackupArchiveSize"));
  return result == CBackupExecutor::RESULT_OK ? ArchivesOn(scratch.Native("ftproot/backups/office"))
                                               : std::vector<std::string>();
}

// The FTP archive size of the advanced settings: a backup sent to an FTP
// server that holds more goes in parts, each a whole archive of its own and
// none past the size; the catalog names the part of each file, and the
// restore, the archive test and the retention follow the parts. Without a
// size (unset or 0) a backup is one archive.
TEST_F(FtpStorageTest, ABackupLargerThanTheArchiveSizeGoesInPartsThatEveryReaderFollows) {
  ASSERT_TRUE(StartServer(_T(""), false));
  Remove("src/sub/big.bin");
  for (const auto& [name, bytes] : NoiseFiles()) Write(name, bytes);
  const std::string root = scratch.Native("ftproot/backups/office");
  int64_t now = time(nullptr);
  for (const int size : {-1, 0}) {
    SCOPED_TRACE(size);
    fs::remove_all(scratch.Native("ftproot/backups"));
    set.DeleteCatalogFiles();
    if (size < 0)
      CReserveConfDB().DeleteValue(_T("FTPBackupArchiveSize"));
    else
      ASSERT_TRUE(CReserveConfDB().SetIntValue(_T("FTPBackupArchiveSize"), size));
    CBackupExecutor run(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, run.Run(CReserveSet::BACKUP_FULL, now)) << Log();
    EXPECT_EQ(1u, ArchivesOn(root).size());
    now += 120;
  }

  fs::remove_all(scratch.Native("ftproot/backups"));
  set.DeleteCatalogFiles();
  ASSERT_TRUE(CReserveConfDB().SetIntValue(_T("FTPBackupArchiveSize"), 1));
  CBackupExecutor first(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, first.Run(CReserveSet::BACKUP_FULL, now)) << Log();
  ASSERT_EQ(4, first.GetArchiveParts().GetSize());
  const std::vector<std::string> archives = ArchivesOn(root);
  ASSERT_EQ(4u, archives.size());
  const std::string session = archives[0].substr(0, archives[0].rfind('/') + 1);
  const std::string base = "docs_" + std::string(CImmutableANSIString(CReserveSet::GetBackupKey(now), CP_UTF8));
  EXPECT_EQ(std::vector<std::string>({session + base + ".zip", session + base + "_part0002.zip",
                                      session + base + "_part0003.zip", session + base + "_part0004.zip"}),
            archives);
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    EXPECT_LE(fs::file_size(root + "/" + archive), uintmax_t(1) << 20);
    EXPECT_EQ(0, std::system(("unzip -tqq '" + root + "/" + archive + "' >/dev/null 2>&1").c_str()));
  }
  const std::vector<std::string> files = ServerFiles();
  EXPECT_EQ(1, std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.ends_with(".ovcat"); }));

  // From the storage alone: the catalog read back names each file's part.
  set.DeleteCatalogFiles();
  ASSERT_NE(0, set.SyncCatalogsFromStorage(nullptr));
  {
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    ASSERT_EQ(4, list.GetBackupCount());
    std::set<std::u16string> parts;
    for (int i = 0; i < list.GetSize(); ++i) {
      const CBackedFilesList::CBackupEntry& entry = list.GetBackupOf(*list.GetAt(i)->GetLastVersionInfo());
      parts.insert(std::u16string(static_cast<const TCHAR*>(entry.ArchiveName)));
    }
    EXPECT_EQ(4u, parts.size());
  }
  ExpectRestoreMatchesSource();
  {
    // A copy of the newest backup takes its first part and the others.
    CArchiveLocator locator(set);
    KString error;
    const KString firstPart = set.GetNewestArchivePath(locator, error);
    ASSERT_FALSE(firstPart.IsEmpty()) << CImmutableANSIString(error, CP_UTF8);
    KStringArray later;
    ASSERT_TRUE(set.GetArchivesNeededByNewest(locator, later, error)) << CImmutableANSIString(error, CP_UTF8);
    ASSERT_EQ(3, later.GetSize());
    EXPECT_EQ(storagetest::ReadAll(root + "/" + archives[0]),
              storagetest::ReadAll(std::string(CImmutableANSIString(firstPart, CP_UTF8))));
    for (int i = 0; i < later.GetSize(); ++i)
      EXPECT_EQ(storagetest::ReadAll(root + "/" + archives[static_cast<size_t>(i) + 1]),
                storagetest::ReadAll(std::string(CImmutableANSIString(later[i], CP_UTF8))));
  }
  {
    CArchiveLocator locator(set);
    CArchiveFileTester tester(&set, nullptr);
    EXPECT_EQ(0, tester.DoRestorePoint(set, locator));
    EXPECT_EQ(4, tester.GetArchivesRead());
  }

  // A backup in parts counts as one for the retention: with three kept, a
  // regular backup joins the session (four would have begun a new one).
  set.m_nVersionsToKeep = 3;
  Write("src/a.txt", "alpha, second version");
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, now + 60)) << Log();
  const std::vector<std::string> both = ArchivesOn(root);
  EXPECT_EQ(5u, both.size());
  for (const std::string& archive : both) EXPECT_EQ(0u, archive.rfind(session, 0)) << archive;
  // With one kept, the next full backup's session removes every part of
  // the first and none of its own.
  set.m_nVersionsToKeep = 1;
  CBackupExecutor second(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, second.Run(CReserveSet::BACKUP_FULL, now + 180)) << Log();
  const std::vector<std::string> kept = ArchivesOn(root);
  ASSERT_EQ(4u, kept.size()) << Log();
  for (const std::string& archive : kept) EXPECT_NE(0u, archive.rfind(session, 0)) << archive;
  set.m_nVersionsToKeep = 0;

  // A part that is gone or damaged is named, and its files are not restored.
  set.DeleteCatalogFiles();
  ASSERT_NE(0, set.SyncCatalogsFromStorage(nullptr));
  fs::remove(root + "/" + kept[2]);
  fs::remove_all(scratch.Native("restored"));
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo info;
  info.Target = scratch.Path("restored/");
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  EXPECT_NE(0, set.RunRestore(info, nullptr));
  const std::string missing = kept[2].substr(kept[2].rfind('/') + 1);
  EXPECT_NE(std::string::npos, Log().find(missing)) << Log();
  EXPECT_GT(info.RestoredFiles.GetSize(), 0) << "the other parts' files come back";

  {
    std::fstream damaged(root + "/" + kept[1], std::ios::in | std::ios::out | std::ios::binary);
    damaged.seekp(300000);
    damaged.write("damaged, damaged, damaged", 25);
  }
  CArchiveLocator locator(set);
  CArchiveFileTester tester(&set, nullptr);
  EXPECT_NE(0, tester.DoRestorePoint(set, locator));
  const KStringArray& failed = tester.GetFailedArchives();
  std::vector<std::string> failedNames;
  for (int i = 0; i < failed.GetSize(); ++i) failedNames.push_back(std::string(CImmutableANSIString(failed[i], CP_UTF8)));
  EXPECT_NE(failedNames.end(), std::find(failedNames.begin(), failedNames.end(), kept[1].substr(kept[1].rfind('/') + 1)));
  EXPECT_NE(failedNames.end(), std::find(failedNames.begin(), failedNames.end(), missing));
  CReserveConfDB().DeleteValue(_T("FTPBackupArchiveSize"));
}

// A backup's part that cannot be had ends the test of that backup: none of
// its later parts is asked for (a damaged catalog may claim thousands),
// and the log says how many were left.
TEST_F(FtpStorageTest, TheArchiveTestAsksForNoPartAfterOneThatCannotBeHad) {
  const std::vector<std::string> archives = BackupInParts();
  ASSERT_EQ(4u, archives.size()) << Log();
  const std::string root = scratch.Native("ftproot/backups/office");
  // The second part and every one after it are gone from the server.
  for (size_t i = 1; i < archives.size(); ++i) fs::remove(root + "/" + archives[i]);

  CScriptedAnswers answers;
  ASSERT_EQ(1, set.LockProcess(&answers));
  set.OpenLog(_T("Archive test"));
  CArchiveLocator locator(set);
  CArchiveFileTester tester(&set, &set);
  const int result = tester.DoRestorePoint(set, locator);
  set.CloseLog();
  set.UnLockProcess();
  EXPECT_EQ(ARCHIVE_TEST_CANNOT_OPEN, result);
  EXPECT_EQ(1, tester.GetArchivesRead());
  // Asked where the missing part is once: the user's No ends the backup.
  EXPECT_EQ(1u, answers.Count(PM_ASK_RESTORE_PATH));
  const std::string second = archives[1].substr(archives[1].rfind('/') + 1);
  ASSERT_EQ(1, tester.GetFailedArchives().GetSize());
  EXPECT_EQ(second, std::string(CImmutableANSIString(tester.GetFailedArchives()[0], CP_UTF8)));
  EXPECT_NE(std::string::npos, Log().find("The 2 later part(s) of this backup's archive were not tested")) << Log();
}

// A server that says a part holds 2^62 bytes, or says nothing of its size,
// and sends on and on: the part is fetched no further than its catalog
// lets it hold (the FTP archive size and its largest file), however much
// room the temporary folder has, and not at all when the size given is
// beyond that.
TEST_F(FtpStorageTest, APartIsFetchedNoFurtherThanItsCatalogLetsItHoldWhateverTheServerSays) {
  const std::vector<std::string> archives = BackupInParts();
  ASSERT_EQ(4u, archives.size()) << Log();
  const uintmax_t firstPart = fs::file_size(scratch.Native("ftproot/backups/office/") + archives[0]);
  const struct {
    const char* lie;
    const char* text;  // right after the bound in the error
  } rows[] = {{"size", " bytes it may hold; not fetched."}, {"nosize", " bytes the file may hold; stopped."}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lie);
    m_server.Stop();
    ASSERT_TRUE(m_server.Start(scratch.Native(""), scratch.Native("ftproot"), "", "", 0, 0, row.lie));
    set.m_FTPLogon.m_nPort = m_server.Port();
    CArchiveLocator locator(set);
    KString error;
    EXPECT_TRUE(set.GetNewestArchivePath(locator, error).IsEmpty());
    const std::string text(CImmutableANSIString(error, CP_UTF8));
    const size_t end = text.find(row.text);
    ASSERT_NE(std::string::npos, end) << text;
    const size_t start = text.rfind(' ', end - 1) + 1;
    const uint64_t bound = std::stoull(text.substr(start, end - start));
    // Room for the part as written, far short of what the server sends.
    EXPECT_GE(bound, firstPart);
    EXPECT_LT(bound, uint64_t(8) << 20) << text;
  }
}

// The advanced setting that redirects FTP transfers to a folder of this
// computer: no server is asked (the one of the logon is down), backups are
// written below the folder as they would lie below the server's root, and
// the catalogs' download, the restore and the removal of old backups read
// them there. A path that would lead out of the folder is refused.
TEST_F(FtpStorageTest, RedirectedTransfersGoToTheDiskFolderInsteadOfTheServer) {
  ASSERT_TRUE(StartServer(_T(""), false));
  m_server.Stop();
  ASSERT_TRUE(CReserveConfDB().SetValue(_T("RedirectFTPTransfersToDiskFolder"), scratch.Path("disk/")));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  Write("src/a.txt", "alpha, second version");
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61)) << Log();
  const std::vector<std::string> onDisk = ServerFilesBelow(scratch.Native("disk/backups/office"));
  EXPECT_EQ(2, std::count_if(onDisk.begin(), onDisk.end(), [](const std::string& f) { return f.ends_with(".zip"); }));
  for (const std::string& file : onDisk) {
    EXPECT_EQ(std::string::npos, file.find(".part")) << file;
    EXPECT_EQ(0600u, static_cast<unsigned>(fs::status(scratch.Native("disk/backups/office/" + file)).permissions()))
        << file;
  }
  EXPECT_FALSE(fs::exists(scratch.Native("ftproot/backups")));
  EXPECT_TRUE(Queued().empty());

  set.DeleteCatalogFiles();
  ASSERT_NE(0, set.SyncCatalogsFromStorage(nullptr));
  ExpectRestoreMatchesSource();

  CFTPclient client;
  ASSERT_TRUE(client.LogOnToServer(set.m_FTPLogon, _T("backups")));
  std::vector<CFTPclient::CEntry> entries;
  ASSERT_TRUE(client.List(_T("office"), entries));
  ASSERT_FALSE(entries.empty());
  EXPECT_TRUE(entries[0].IsFolder);
  EXPECT_FALSE(client.Upload(scratch.Path("src/a.txt"), _T("../../escaped.txt")));
  EXPECT_NE(std::string::npos, ov::test::ToUtf8(client.GetLastErrorText()).find("leads out of the folder"));
  EXPECT_FALSE(fs::exists(scratch.Native("escaped.txt")));
  ASSERT_TRUE(client.Upload(scratch.Path("src/a.txt"), _T("/elsewhere/a.txt")));
  EXPECT_EQ("alpha, second version", storagetest::ReadAll(scratch.Native("disk/elsewhere/a.txt")));
  ASSERT_TRUE(client.Delete(_T("/elsewhere/a.txt")));
  EXPECT_FALSE(fs::exists(scratch.Native("disk/elsewhere")));
  CReserveConfDB().DeleteValue(_T("RedirectFTPTransfersToDiskFolder"));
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
  EXPECT_TRUE(storage->ListingHasDetails());
  // Names alone, then the sizes and times of their session's folder.
  ASSERT_TRUE(storage->BeginFileListing(1, _T("docs"), TRUE));
  EXPECT_FALSE(storage->ListingHasDetails());
  std::set<std::string> byName;
  KString session;
  for (CDiskFileInfo info; storage->GetNextFile(info, {}, nullptr, 1);) {
    const std::string name(CImmutableANSIString(info.m_strName, CP_UTF8));
    EXPECT_EQ(0, info.m_stat.st_size) << name;
    byName.insert(name);
    session = info.m_strName.Left(info.m_strName.ReverseFind(TCHAR('/')));
  }
  EXPECT_EQ(3u, byName.size());
  std::vector<CDiskFileInfo> details;
  ASSERT_TRUE(storage->ListFolderDetails(session, details, errors));
  std::set<std::string> detailed;
  for (const CDiskFileInfo& info : details) {
    EXPECT_GT(info.m_stat.st_size, 0);
    EXPECT_GT(info.m_stat.st_mtime, 0);
    detailed.insert(std::string(CImmutableANSIString(info.m_strName, CP_UTF8)));
  }
  EXPECT_EQ(byName, detailed);
  // The full listing again on the same connection: the facts are asked anew.
  // What was not handed out yet can be taken at once.
  ASSERT_TRUE(storage->BeginFileListing(1, _T("docs")));
  CDiskFileInfo first;
  ASSERT_TRUE(storage->GetNextFile(first, {}, nullptr, 1));
  std::set<std::string> taken{std::string(CImmutableANSIString(first.m_strName, CP_UTF8))};
  for (const CDiskFileInfo& info : storage->TakeListing()) {
    EXPECT_GT(info.m_stat.st_size, 0);
    taken.insert(std::string(CImmutableANSIString(info.m_strName, CP_UTF8)));
  }
  EXPECT_EQ(byName, taken);
  EXPECT_FALSE(storage->GetNextFile(first, {}, nullptr, 1));
  EXPECT_TRUE(storage->TakeListing().empty());
  set.CloseStorage();
  EXPECT_EQ(3, count);  // archive, catalog, log copy

  ASSERT_TRUE(set.DownloadFilesFromStorage(&names, scratch.Path("down")));
  for (const std::string& file : ServerFiles())
    EXPECT_EQ(storagetest::ReadAll(scratch.Native("ftproot/backups/office/") + file),
              storagetest::ReadAll(scratch.Native("down/") + fs::path(file).filename().string()));
  ASSERT_TRUE(set.DeleteFilesFromStorage(&names));
  EXPECT_TRUE(ServerFiles().empty());
}

// The names-only listing from the storage's root goes down to the catalogs
// in their sessions' folders, as the full listing does: a catalog download
// that lists names only finds the sets' catalogs there.
TEST_F(FtpStorageTest, TheNamesOnlyListingReachesTheSessionsCatalogs) {
  ASSERT_TRUE(StartServer(_T(""), false));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  KStringArray errors;
  CBackupStorage* storage = set.OpenStorage(errors);
  ASSERT_NE(nullptr, storage);
  for (const BOOL namesOnly : {FALSE, TRUE}) {
    SCOPED_TRACE(namesOnly ? "names only" : "with details");
    ASSERT_TRUE(storage->BeginFileListing(1, nullptr, namesOnly));
    std::set<std::string> listed;
    for (CDiskFileInfo info; storage->GetNextFile(info);) {
      const std::string name(CImmutableANSIString(info.m_strName, CP_UTF8));
      EXPECT_EQ(2, std::count(name.begin(), name.end(), '/')) << name;
      listed.insert(name);
    }
    EXPECT_EQ(3u, listed.size());  // archive, catalog, log copy
  }
  set.CloseStorage();
}

// A private file backed up to FTP with the umask most systems have (022):
// the local copy staged for sending is its owner's alone, and the server
// is asked to keep the uploads so too (it keeps modes of its own).
TEST_F(FtpStorageTest, StagedAndUploadedFilesAreTheOwnersAlone) {
  const mode_t saved = umask(022);
  Write("src/secret.txt", "only mine");
  fs::permissions(scratch.Native("src/secret.txt"), fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  ASSERT_TRUE(StartServer(_T(""), false));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  const std::vector<std::string> uploaded = ServerFiles();
  ASSERT_EQ(3u, uploaded.size());
  for (const std::string& file : uploaded) {
    SCOPED_TRACE(file);
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(scratch.Native("ftproot/backups/office/") + file).permissions());
  }
  const std::string staging = ov::test::ToUtf8(CSendQueueDatabase::GetTempLocalFileName());
  ASSERT_TRUE(fs::exists(staging));
  for (auto& entry : fs::recursive_directory_iterator(staging)) {
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write,
              entry.status().permissions());
  }
  EXPECT_EQ(fs::perms::owner_all, fs::status(staging).permissions());
  umask(saved);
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

// The advanced settings' bound on the send queue: a backup whose archive
// would take the queue's files past it is not made (nothing of it stays,
// and the log says why), and files an earlier run left waiting are sent
// first to make room.
TEST_F(FtpStorageTest, TheSendQueueKeepsToItsSizeLimit) {
  // Bytes that do not compress, so that each archive holds 3 MB.
  const auto noise = [](uint64_t state) {
    std::string bytes(3 << 20, '\0');
    for (char& c : bytes) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = static_cast<char>(state);
    }
    return bytes;
  };
  ASSERT_TRUE(StartServer(_T(""), false));
  Remove("src/sub/big.bin");
  Write("src/sub/random.bin", noise(88172645463325252ull));
  ASSERT_TRUE(CReserveConfDB().SetIntValue(_T("QueueSizeLimit"), 2));
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_NE(std::string::npos, Log().find("ERROR\tThe send queue may hold 2")) << Log();
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(0u, LocalArchives());
  EXPECT_EQ(0u, ServerArchives());
  CBackedFilesList none;
  set.CreateListOfBackedUpFiles(none, 0);
  EXPECT_EQ(0, none.GetBackupCount());

  // 5 MB: the first backup fails to be sent and waits (3 MB); the second
  // (3 MB more) fits only once the first is sent, which goes first.
  ASSERT_TRUE(CReserveConfDB().SetIntValue(_T("QueueSizeLimit"), 5));
  CScriptedAnswers answers;
  ASSERT_EQ(CBackupExecutor::RESULT_FAILED, FailingFullRun(answers));
  ASSERT_EQ(1u, LocalArchives());
  ASSERT_GT(CSendQueueDatabase::GetWaitingBytes(), 3u << 20);
  ASSERT_LT(CSendQueueDatabase::GetWaitingBytes(), 5u << 20);
  ASSERT_TRUE(StartServer(_T(""), false));
  Write("src/sub/more.bin", noise(1234567));
  const size_t logBefore = Log().size();
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_REGULAR, nullptr, 1)) << Log();
  const std::string section = Log().substr(logBefore);
  EXPECT_NE(std::string::npos, section.find("near its size limit")) << section;
  EXPECT_TRUE(Queued().empty());
  EXPECT_EQ(2u, ServerArchives());
  set.DeleteCatalogFiles();
  ExpectRestoreMatchesSource();
  CReserveConfDB().DeleteValue(_T("QueueSizeLimit"));
}

// The set's retention works through the storage interface on a server as
// on a folder: old sessions leave the server, each removal in the log; and
// while a backup waits to be sent (the server went down during its upload)
// the server keeps what it has, since it lacks the newest backup.
TEST_F(FtpStorageTest, RetentionRemovesOldSessionsFromTheServerButNotWhileABackupWaits) {
  auto catalogs = [this]() {
    const std::vector<std::string> files = ServerFiles();
    return std::count_if(files.begin(), files.end(),
                         [](const std::string& f) { return f.size() > 6 && f.substr(f.size() - 6) == ".ovcat"; });
  };
  set.m_nVersionsToKeep = 1;
  scratch.MakeFolder("src/nothing yet");  // an empty folder travels through the server too
  const int64_t start = time(nullptr);
  ASSERT_TRUE(StartServer(_T(""), false));
  CBackupExecutor first(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, first.Run(CReserveSet::BACKUP_REGULAR, start)) << Log();
  Write("src/a.txt", "alpha, second");
  CBackupExecutor second(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, second.Run(CReserveSet::BACKUP_REGULAR, start + 3600)) << Log();
  EXPECT_EQ(1, catalogs());
  EXPECT_NE(std::string::npos, Log().find("Old session removed from the storage by the set's retention: docs_"));

  // The server goes down once 1 MiB of the next archive has arrived.
  m_server.Stop();
  ASSERT_TRUE(StartServer(_T(""), false, 1 << 20));
  Write("src/a.txt", "alpha, third");
  CBackupExecutor third(set, 1);
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, third.Run(CReserveSet::BACKUP_REGULAR, start + 7200));
  m_server.WaitEnded();
  EXPECT_EQ(1, catalogs());
  EXPECT_NE(std::string::npos, Log().find("Older backups stay on the storage while files of this set wait to be sent"));

  // Back again: the waiting backup goes first, then the new one, and only
  // the newest session is left.
  ASSERT_TRUE(StartServer(_T(""), false));
  Write("src/a.txt", "alpha, fourth");
  CBackupExecutor fourth(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, fourth.Run(CReserveSet::BACKUP_REGULAR, start + 10800)) << Log();
  EXPECT_EQ(1, catalogs());

  // Restored from the server alone, the empty folder with the files.
  set.DeleteCatalogFiles();
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo info;
  info.Target = scratch.Path("restored/");
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  ASSERT_EQ(0, set.RunRestore(info, nullptr)) << Log();
  for (const auto& [path, bytes] : m_Expected) EXPECT_EQ(bytes, storagetest::ReadAll(scratch.Native("restored") + path));
  EXPECT_TRUE(fs::is_directory(scratch.Native("restored") + scratch.Native("src/nothing yet")));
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

// An upload that fails puts the send-failed notice to the user, and the
// run does what the choice says: try again at once, keep the files for the
// next run (before its backup when asked, or when every run sends first),
// leave them unsent in the local folder, or stop.
TEST_F(FtpStorageTest, AFailedUploadPutsTheNoticeAndTheRunDoesWhatItsChoiceSays) {
  Write("src/sub/random.bin", storagetest::Pattern(6 << 20, 9));
  struct Row {
    const char* what;
    int choice, written;
    int result;
    bool queued, sendFirst;
    const char* log;
  } rows[] = {
      {"kept for the next run", 1, 0, CBackupExecutor::RESULT_FAILED, true, false,
       "they stay queued for the next run"},
      {"kept while every run sends first", 1, 1, CBackupExecutor::RESULT_FAILED, true, true,
       "they stay queued for the next run"},
      {"sent before the next backup", 2, 0, CBackupExecutor::RESULT_FAILED, true, true,
       "sent before the next backup starts"},
      {"not sent", 3, 0, CBackupExecutor::RESULT_FAILED, false, false, "The files were not sent, as asked"},
      {"stopped", -1, 0, CBackupExecutor::RESULT_CANCELED, true, false,
       "The run was stopped after its files could not be sent"},
      {"tried again", 0, 0, CBackupExecutor::RESULT_WARNINGS, false, false,
       "The files were sent when they were tried again."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CScriptedAnswers answers;
    answers.sendFailed = row.choice;
    answers.sendFirst = row.written;
    // The server is back (on its port) by the time the user tries again.
    if (row.choice == 0)
      answers.onSendFailed = [this] {
        m_server.WaitEnded();
        ASSERT_TRUE(m_server.Start(scratch.Native(""), scratch.Native("ftproot"), "", "", 0,
                                   static_cast<int>(set.m_FTPLogon.m_nPort)));
      };
    const size_t logBefore = Log().size();
    EXPECT_EQ(row.result, FailingFullRun(answers)) << Log().substr(logBefore);
    EXPECT_EQ(1u, answers.Count(PM_SEND_FAILED));
    // The question says why: the storage's own error, as the log has it.
    ASSERT_EQ(1u, answers.reasons.size());
    EXPECT_FALSE(answers.reasons[0].empty());
    const std::string section = Log().substr(logBefore);
    EXPECT_NE(std::string::npos, section.find(answers.reasons[0])) << answers.reasons[0];
    EXPECT_NE(std::string::npos, section.find(row.log)) << section;
    const std::vector<CSendQueueDatabase::CEntry> queued = Queued();
    EXPECT_EQ(row.queued, !queued.empty());
    for (const CSendQueueDatabase::CEntry& entry : queued) EXPECT_EQ(row.sendFirst, entry.SendFirst != 0);
    if (row.choice == 0) EXPECT_EQ(1u, ServerArchives());
    if (row.choice == 3) {
      // The backup stays where it was built; with the server back, the set
      // knows only what its storage holds.
      EXPECT_EQ(1u, LocalArchives());
      ASSERT_TRUE(StartServer(_T(""), false));
      CBackedFilesList list;
      ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
      EXPECT_EQ(0, list.GetBackupCount());
    }
  }
}

// What waits goes with the next run's own files, after its backup is
// made, unless the user asked for it before the next backup starts.
TEST_F(FtpStorageTest, WaitingFilesGoBeforeTheNextBackupOnlyWhenTheNoticeSaidSo) {
  Write("src/sub/random.bin", storagetest::Pattern(6 << 20, 9));
  for (const int choice : {1, 2}) {
    SCOPED_TRACE(choice);
    CScriptedAnswers answers;
    answers.sendFailed = choice;
    ASSERT_EQ(CBackupExecutor::RESULT_FAILED, FailingFullRun(answers));
    ASSERT_TRUE(StartServer(_T(""), false));
    Write("src/a.txt", "alpha, run after choice " + std::to_string(choice));
    const size_t logBefore = Log().size();
    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_REGULAR, &answers, 0)) << Log();
    const std::string section = Log().substr(logBefore);
    const size_t sending = section.find("Sending "), backedUp = section.find("Files backed up:");
    ASSERT_NE(std::string::npos, sending) << section;
    ASSERT_NE(std::string::npos, backedUp) << section;
    EXPECT_EQ(choice == 2, sending < backedUp) << section;
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(2u, ServerArchives());
  }
}

// A full backup holds every file: the backups of earlier runs that still
// wait may be left out, but only when the user says so, and only once the
// full backup is complete.
TEST_F(FtpStorageTest, AFullBackupAsksWhetherTheBackupsWaitingBeforeItGoToo) {
  Write("src/sub/random.bin", storagetest::Pattern(6 << 20, 9));
  struct Row {
    const char* what;
    int mayAsk, yes, type;
    bool asked, earlierSent;
  } rows[] = {
      {"the branding keeps the question back: sent", 0, 0, CReserveSet::BACKUP_FULL, false, true},
      {"the user says yes: sent", 1, 1, CReserveSet::BACKUP_FULL, true, true},
      {"the user says no: left in the local folder", 1, 0, CReserveSet::BACKUP_FULL, true, false},
      {"a regular backup never asks", 1, 0, CReserveSet::BACKUP_REGULAR, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CScriptedAnswers answers;
    ASSERT_EQ(CBackupExecutor::RESULT_FAILED, FailingFullRun(answers));
    ASSERT_TRUE(StartServer(_T(""), false));
    Write("src/a.txt", std::string("alpha, ") + row.what);
    answers.mayAsk = row.mayAsk;
    answers.yes = row.yes;
    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(row.type, &answers, 0)) << Log();
    EXPECT_EQ(row.asked ? std::vector<int>{PROCESS_QUESTION_SEND_EARLIER_BACKUPS} : std::vector<int>{},
              answers.questions);
    EXPECT_EQ(row.type == CReserveSet::BACKUP_FULL ? 1u : 0u, answers.Count(PM_FULL_BACKUP_FTP_MOVE));
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(row.earlierSent ? 2u : 1u, ServerArchives());
    EXPECT_EQ(row.earlierSent ? 0u : 1u, LocalArchives());
  }
}

// A file in the storage folder may name the folder the backups went to: a
// run asks before it follows, and the set keeps the folder agreed to.
TEST_F(FtpStorageTest, ARedirectionOnTheServerMovesTheSetOnlyWhenTheUserAgrees) {
  struct Row {
    const char* what;
    std::string content;
    int answer;
    bool asked;
    const TCHAR* folder;  // the set's afterwards, where its backup went
  } rows[] = {
      {"followed", "backups/moved\n", 2, true, _T("backups/moved")},
      {"declined", "  backups/moved  \r\nmore\n", 1, true, _T("backups/office")},
      {"the storage folder itself", "backups/office/\n", 2, false, _T("backups/office")},
      {"a name with a control character", std::string("backups/\x01moved\n"), 2, false, _T("backups/office")},
      {"nothing in it", "", 2, false, _T("backups/office")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_server.Stop();
    fs::remove_all(scratch.Native("ftproot"));
    set.DeleteCatalogFiles();
    set.m_strFTPPath = _T("backups/office");
    scratch.Write("ftproot/backups/office/ovindo-redirect.txt", row.content);
    ASSERT_TRUE(StartServer(_T(""), false));
    CScriptedAnswers answers;
    answers.redirect = row.answer;
    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, &answers, 0)) << Log();
    EXPECT_EQ(row.asked ? 1u : 0u, answers.Count(PM_FTP_REDIRECT));
    if (row.asked) EXPECT_EQ(KString(_T("backups/moved")), answers.redirectedTo);
    EXPECT_EQ(KString(row.folder), set.m_strFTPPath);
    EXPECT_EQ(1u, ServerArchives(std::string(CImmutableANSIString(row.folder, CP_UTF8))));
  }
}

// The catalogs fetched from the storage move the main window's status bar:
// it starts, advances with each catalog and ends.
TEST_F(FtpStorageTest, TheCatalogDownloadMovesTheStatusBarCatalogByCatalog) {
  ASSERT_TRUE(StartServer(_T(""), false));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  Write("src/a.txt", "alpha, changed");
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61)) << Log();
  CScriptedAnswers answers;
  CBackupStorageDownloadCatalogFilesInfo info;
  ASSERT_EQ(0, DownloadCatalogFiles(&set, 0, info, &answers));
  EXPECT_EQ(2, info.Downloaded);
  EXPECT_EQ((std::vector<int>{0, 50, 100, -1}), answers.steps);
}

TEST_F(FtpStorageTest, AKeyProtectedSetSendsEachArchivesPasswordFileAndRestoresWithOnlyTheKey) {
  CSecurityProvider provider;
  ASSERT_TRUE(provider.GenerateKey(u"Office Key", u"key password", 3072, 0)) << ov::test::ToUtf8(provider.GetLastErrorText());
  set.m_strKeyName = u"Office Key";
  m_strRestoreKey = u"Office Key";
  m_strRestoreKeyPassword = u"key password";
  auto isKey = [](const std::string& f) { return f.size() > 8 && f.substr(f.size() - 8) == ".zip.key"; };
  auto isZip = [](const std::string& f) { return f.size() > 4 && f.substr(f.size() - 4) == ".zip"; };

  // The server goes down in the middle of the archive: the archive and its
  // password file wait in the queue together, and restore from there.
  ASSERT_TRUE(StartServer(_T(""), false, 1 << 20));
  Write("src/sub/random.bin", storagetest::Pattern(6 << 20, 9));
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  m_server.WaitEnded();
  std::vector<CSendQueueDatabase::CEntry> queued;
  ASSERT_TRUE(CSendQueueDatabase().GetEntries(set.GetSendQueueName(), queued));
  ASSERT_GE(queued.size(), 3u);
  const std::string archiveName(CImmutableANSIString(queued[0].RemoteName, CP_UTF8));
  ASSERT_TRUE(isZip(archiveName)) << archiveName;
  EXPECT_EQ(archiveName + ".key", std::string(CImmutableANSIString(queued[1].RemoteName, CP_UTF8)));
  ExpectRestoreMatchesSource("from-queue");

  // The next run sends both, then a backup of its own with its own file.
  ASSERT_TRUE(StartServer(_T(""), false));
  Write("src/a.txt", "alpha after the outage");
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61)) << Log();
  std::vector<std::string> files = ServerFiles();
  std::vector<std::string> archives, keys;
  for (const std::string& file : files) {
    if (isZip(file)) archives.push_back(file + ".key");
    if (isKey(file)) keys.push_back(file);
  }
  EXPECT_EQ(2u, archives.size());
  EXPECT_EQ(archives, keys);
  queued.clear();
  ASSERT_TRUE(CSendQueueDatabase().GetEntries(set.GetSendQueueName(), queued));
  EXPECT_TRUE(queued.empty());

  // Another computer: no catalogs, no stored password, only the key and
  // its password. The wrong password restores nothing.
  set.DeleteCatalogFiles();
  set.m_strPassword.Empty();
  m_strRestoreKeyPassword = u"not the password";
  {
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    CRestoreInfo info;
    info.Target = scratch.Path("wrong/");
    info.Security.KeyName = m_strRestoreKey;
    info.Security.Password = m_strRestoreKeyPassword;
    for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    EXPECT_NE(0, set.RunRestore(info, nullptr));
    EXPECT_EQ(0, info.RestoredFiles.GetSize());
  }
  m_strRestoreKeyPassword = u"key password";
  set.DeleteCatalogFiles();
  ExpectRestoreMatchesSource();

  // A password file that has not left the queue yet while its archive has
  // is found there.
  const std::string moved = keys[0];  // "docs/<session>/<archive>.key"
  const KString local = CSendQueueDatabase::GetTempLocalFileName() + KString::GetStringFromANSI(moved.c_str(), CP_UTF8);
  const std::string localPath(CImmutableANSIString(local, CP_UTF8));
  fs::create_directories(fs::path(localPath).parent_path());
  fs::rename(scratch.Native("ftproot/backups/office/") + moved, localPath);
  ASSERT_TRUE(CSendQueueDatabase().Add(set.GetSendQueueName(), local, KString::GetStringFromANSI(moved.c_str(), CP_UTF8)));
  set.DeleteCatalogFiles();
  ExpectRestoreMatchesSource("key-in-queue");
  CBackupExecutor sender(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, sender.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 122)) << Log();
  EXPECT_TRUE(fs::exists(scratch.Native("ftproot/backups/office/") + moved));

  // Listing shows the password files; downloading an archive brings its
  // password file; deleting one takes it along, even once the set names no
  // key any more.
  KStringArray errors;
  CBackupStorage* storage = set.OpenStorage(errors);
  ASSERT_NE(nullptr, storage);
  ASSERT_TRUE(storage->BeginFileListing(1, _T("docs")));
  CFilesToBackupArray wanted;
  int listedKeys = 0;
  for (CDiskFileInfo info; storage->GetNextFile(info);) {
    const std::string name(CImmutableANSIString(info.m_strName, CP_UTF8));
    listedKeys += isKey(name) ? 1 : 0;
    if (!isZip(name)) continue;
    CFileSearcher::CFileInfo bare;
    bare.m_strName = info.m_strName.Mid(info.m_strName.ReverseFind(TCHAR('/')) + 1);
    wanted.Add(bare, 0);
  }
  set.CloseStorage();
  EXPECT_EQ(2, listedKeys);
  ASSERT_EQ(2, wanted.GetSize());
  ASSERT_TRUE(set.DownloadFilesFromStorage(&wanted, scratch.Path("down")));
  for (const std::string& key : keys)
    EXPECT_EQ(storagetest::ReadAll(scratch.Native("ftproot/backups/office/") + key),
              storagetest::ReadAll(scratch.Native("down/") + fs::path(key).filename().string()));
  set.m_strKeyName.Empty();
  ASSERT_TRUE(set.DeleteFilesFromStorage(&wanted)) << Log();
  for (const std::string& file : ServerFiles()) EXPECT_FALSE(isKey(file) || isZip(file)) << file;
}

// The detailed lines of the debug log count a backup whose archive is in
// parts once, and name what went since the last backup only when
// something did.
TEST_F(FtpStorageTest, TheDebugLogCountsABackupInPartsOnce) {
  ASSERT_TRUE(StartServer(_T(""), false));
  Remove("src/sub/big.bin");
  for (const auto& [name, bytes] : NoiseFiles()) Write(name, bytes);
  ASSERT_TRUE(CReserveConfDB().SetIntValue(_T("FTPBackupArchiveSize"), 1));
  const int64_t now = time(nullptr);
  CBackupExecutor full(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, full.Run(CReserveSet::BACKUP_FULL, now)) << Log();
  ASSERT_EQ(4, full.GetArchiveParts().GetSize());
  ASSERT_TRUE(CReserveConfDB().SetValue(_T("EnableDebugLogging"), _T("yes")));
  const auto debugLines = [&] {
    std::istringstream in(Log());
    std::string line, section;
    while (std::getline(in, line)) {
      if (line.rfind("BEGIN\t", 0) == 0) section.clear();
      if (line.rfind("DEBUG\t", 0) == 0) section += line + "\n";
    }
    return section;  // of the last run
  };
  const struct {
    const char* what;
    bool removeOne;
  } rows[] = {{"a file changed", false}, {"a file removed", true}};
  int64_t at = now;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.removeOne)
      Remove("src/noise7.bin");
    else
      Write("src/a.txt", "alpha, changed");
    CBackupExecutor regular(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, at += 61)) << Log();
    const std::string lines = debugLines();
    EXPECT_NE(lines.find(row.removeOne ? "2 earlier backup(s) compared:" : "1 earlier backup(s) compared:"),
              std::string::npos) << lines;
    EXPECT_EQ(row.removeOne, lines.find("DEBUG\tGone since the last backup:\n") != std::string::npos) << lines;
  }
  CReserveConfDB().DeleteValue(_T("EnableDebugLogging"));
  CReserveConfDB().DeleteValue(_T("FTPBackupArchiveSize"));
}

namespace {

// vsftpd requires TLS on the logon and on every data connection, as a
// server that protects data does.
class VsftpdStorageTest : public storagetest::CStorageTest {
 protected:
  void SetUp() override {
    CStorageTest::SetUp();
    if (!servertest::CVsftpdServer::IsInstalled()) OV_SKIP_UNLESS_CI() << "vsftpd is not installed";
    ASSERT_TRUE(servertest::MakeServerCertificate(scratch.Native(""), m_key, m_certificate));
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    set.m_strFTPPath = _T("backups/office");
    set.m_FTPLogon.m_strUser = KString::GetStringFromANSI(servertest::CVsftpdServer::USER);
    set.m_FTPLogon.m_strPassword = KString::GetStringFromANSI(servertest::CVsftpdServer::PASSWORD);
    set.m_FTPLogon.m_strServerCertificate = scratch.Path("server.pem");
  }
  std::vector<std::string> ServerFiles() { return ServerFilesBelow(scratch.Native("ftproot/backups/office")); }

  servertest::CVsftpdServer m_server;
  std::string m_key, m_certificate;
};

}  // namespace

TEST_F(VsftpdStorageTest, ProtectedDataConnectionsCarryBackupsListingsRestoresAndDeletions) {
  struct CCase {
    const TCHAR* Form;
    bool Implicit;
  };
  const CCase cases[] = {{_T("(both)"), false}, {_T("(ssl)"), true}};
  int round = 0;
  for (const CCase& row : cases) {
    SCOPED_TRACE(std::string(CImmutableANSIString(row.Form, CP_UTF8)));
    fs::remove_all(scratch.Native("ftproot"));
    set.DeleteCatalogFiles();
    ASSERT_TRUE(m_server.Start(scratch.Native(""), scratch.Native("ftproot"), m_certificate, m_key, row.Implicit))
        << m_server.Errors();
    set.m_FTPLogon.m_strServer = KString(_T("127.0.0.1")) + row.Form;
    set.m_FTPLogon.m_nPort = m_server.Port();

    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
    Write("src/a.txt", "alpha, changed " + std::to_string(++round));
    Write("src/new.txt", storagetest::Pattern(50000, 3));
    CBackupExecutor regular(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61)) << Log();
    EXPECT_EQ("0", LastSessionValue("FAILED_UPLOADS"));
    const std::vector<std::string> files = ServerFiles();
    EXPECT_EQ(2, std::count_if(files.begin(), files.end(), [](const std::string& f) {
                return f.size() > 4 && f.substr(f.size() - 4) == ".zip";
              }));

    // Restored from the server alone.
    set.DeleteCatalogFiles();
    ExpectRestoreMatchesSource();

    // Listing, download and deletion go through protected connections too.
    KStringArray errors;
    CBackupStorage* storage = set.OpenStorage(errors);
    ASSERT_NE(nullptr, storage);
    ASSERT_TRUE(storage->BeginFileListing(1, _T("docs")));
    CFilesToBackupArray names;
    for (CDiskFileInfo info; storage->GetNextFile(info);) {
      CFileSearcher::CFileInfo bare;
      bare.m_strName = info.m_strName.Mid(info.m_strName.ReverseFind(TCHAR('/')) + 1);
      names.Add(bare, 0);
    }
    set.CloseStorage();
    EXPECT_EQ(static_cast<int>(files.size()), names.GetSize());
    fs::remove_all(scratch.Native("down"));
    ASSERT_TRUE(set.DownloadFilesFromStorage(&names, scratch.Path("down"))) << Log();
    for (const std::string& file : files)
      EXPECT_EQ(storagetest::ReadAll(scratch.Native("ftproot/backups/office/") + file),
                storagetest::ReadAll(scratch.Native("down/") + fs::path(file).filename().string()));
    ASSERT_TRUE(set.DeleteFilesFromStorage(&names)) << Log();
    EXPECT_TRUE(ServerFiles().empty());

    // A logon without TLS is refused by this server, and the run says so.
    const KString server = set.m_FTPLogon.m_strServer;
    set.m_FTPLogon.m_strServer = _T("127.0.0.1");
    if (!row.Implicit) {
      EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
      EXPECT_NE(std::string::npos, Log().rfind("The storage cannot be used:"));
    }
    set.m_FTPLogon.m_strServer = server;
    m_server.Stop();
    m_Expected.erase(scratch.Native("src/new.txt"));
    fs::remove(scratch.Native("src/new.txt"));
  }
}
