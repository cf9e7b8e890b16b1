/*
 * Runs the S3 storage against a local s3rver behind a proxy that records requests and can be told
 * to disturb them. The tests go either through whole backup runs of the set or through a storage
 * opened directly with chosen part sizes. Results are checked from several sides: the storage's
 * own answer, the proxy's request lines and the files s3rver keeps on disk. Faults have to be set
 * before the call they should hit, and the request list is cleared first where a test counts
 * requests.
 */
#include "engine/storages/online/BackupStorageS3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/base/BackupFileNames.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/BackupStorageDownloadCatalogFilesInfo.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/storages/SendQueueDatabase.h"
#include "testing/OnlineServerSupport.h"
#include "testing/StorageTestSupport.h"

namespace fs = std::filesystem;
using onlinetest::CS3Server;

namespace {

using onlinetest::Count;
using onlinetest::Joined;
using onlinetest::RetryingSettings;
using onlinetest::U8;
using onlinetest::Wide;

// Starts a server for each test and points the set at it. The set's address contains the server's
// port, so the server has to run before Address is called.
class S3StorageTest : public storagetest::CStorageTest {
 protected:
  void SetUp() override {
    CStorageTest::SetUp();
    const std::string missing = onlinetest::MissingServers();
    ASSERT_EQ("", missing) << "the test servers are not installed";
    ASSERT_TRUE(m_Server.Start(scratch.Native("s3"))) << "s3rver or its proxy did not start";
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    set.m_strFTPPath = _T("pc1");
    set.m_FTPLogon.m_strServer = Address("s3://ovbucket/office", "");
    set.m_FTPLogon.m_strUser = Wide(CS3Server::KEY);
    set.m_FTPLogon.m_strPassword = Wide(CS3Server::SECRET);
  }
  KString Address(const std::string& start, const std::string& options) const {
    return Wide(start + "?endpoint=http://127.0.0.1:" + std::to_string(m_Server.Port()) + "&region=" +
                CS3Server::REGION + options);
  }
  // The objects s3rver keeps below a key prefix, by key.
  std::set<std::string> Objects(const std::string& prefix) {
    std::set<std::string> keys;
    const std::string root = scratch.Native("s3/s3data/") + CS3Server::BUCKET + "/";
    // Without a bucket folder there is nothing to walk, and the directory iterator would throw, so
    // the result is an empty set.
    if (!fs::exists(root)) return keys;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string path = entry.path().string();
      const std::string suffix = "._S3rver_object";
      if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        // Cuts the root and the suffix off the path: ROOT + "office/pc1/a.zip" + "._S3rver_object"
        // gives the key "office/pc1/a.zip". Files without the suffix are s3rver's own and are
        // passed over.
        const std::string key = path.substr(root.size(), path.size() - root.size() - suffix.size());
        if (key.rfind(prefix, 0) == 0) keys.insert(key);
      }
    }
    return keys;
  }
  // A storage of the set, opened, with a smaller part size.
  std::unique_ptr<CBackupStorage> OpenDirect(KStringArray& errors, uint64_t partSize = 5u << 20, uint64_t singleLimit = 0) {
    // The caller owns the storage, and it is null if opening failed, with the reasons in `errors`.
    // The default of 5 MiB is the smallest part S3 accepts other than the last one, so tests that
    // really send parts should not go below it.
    return onlinetest::OpenWithPlan<CBackupStorageOnline>(set, errors, partSize, singleLimit);
  }
  // A request signed wrongly is answered with 403. Looking for that status also catches one that a
  // later request covered up. Lines dropped by ClearRequests are no longer seen here.
  void ExpectNoRefusedSignature() {
    for (const std::string& line : m_Server.Proxy().Requests()) EXPECT_EQ(std::string::npos, line.find(" 403 ")) << line;
  }

  CS3Server m_Server;
};

}  // namespace

TEST_F(S3StorageTest, FullAndRegularBackupsRoundTripThroughEachAddressForm) {
  struct CCase {
    const char* Start;
    const char* Options;
    int Kind;
    const char* Prefix;  // where the objects land
  };
  const CCase cases[] = {
      {"s3://ovbucket/office", "", CBackupStorageInfo::STORAGE_FTP, "office/pc1/"},
      {"S3://ovbucket/office/zip", "", CBackupStorageInfo::STORAGE_ZIP_COPY_FTP, "office/zip/pc1/"},
      {"gs://ovbucket/google", "", CBackupStorageInfo::STORAGE_FTP, "google/pc1/"},
      // The bucket in the host name; s3rver serves "<bucket>.s3.localhost".
      {"s3://ovbucket/vhost", "&style=virtual", CBackupStorageInfo::STORAGE_FTP, "vhost/pc1/"},
  };
  int round = 0;
  for (const CCase& row : cases) {
    SCOPED_TRACE(std::string(row.Start) + row.Options);
    set.DeleteCatalogFiles();
    set.m_nStorageType = row.Kind;
    set.m_FTPLogon.m_strServer = Address(row.Start, row.Options);
    // In this style the bucket is put in front of the host, and "ovbucket.127.0.0.1" would not be
    // a usable name. "ovbucket.s3.localhost" is.
    if (std::string(row.Options).find("virtual") != std::string::npos)
      set.m_FTPLogon.m_strServer.Replace(_T("127.0.0.1"), _T("s3.localhost"));

    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
    // The round number makes the content differ in each pass, so the regular backup that follows
    // has a changed file as well as a new one to store.
    Write("src/a.txt", "alpha, changed " + std::to_string(++round));
    Write("src/new.txt", storagetest::Pattern(50000, 3));
    CBackupExecutor regular(set, 1);
    // Gives the run a time more than a minute ahead, so it falls in a later minute than the full
    // backup made just before.
    ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61)) << Log();
    EXPECT_EQ("0", LastSessionValue("FAILED_UPLOADS"));

    const std::set<std::string> objects = Objects(row.Prefix);
    // The size is tested first because `key.size() - 4` is unsigned and would wrap around for a
    // shorter key.
    const long archives = std::count_if(objects.begin(), objects.end(), [](const std::string& key) {
      return key.size() > 4 && key.compare(key.size() - 4, 4, ".zip") == 0;
    });
    // The full and the regular run leave one archive each, except for STORAGE_ZIP_COPY_FTP, where
    // the two runs end with a single archive.
    EXPECT_EQ(row.Kind == CBackupStorageInfo::STORAGE_ZIP_COPY_FTP ? 1 : 2, archives);
    // `rfind` with position 0 tests for "starts with": nothing may land outside the set's "docs"
    // folder and its "docs_" session folders.
    for (const std::string& key : objects) EXPECT_EQ(0u, key.rfind(std::string(row.Prefix) + "docs/docs_", 0)) << key;

    // Restored from the server alone: the catalogs come back from it.
    set.DeleteCatalogFiles();
    ExpectRestoreMatchesSource();
    // The secret reaches neither the log nor a request line.
    EXPECT_EQ(std::string::npos, Log().find(CS3Server::SECRET));
    ExpectNoRefusedSignature();
    // Takes the file away again so that the next row's full backup starts without it and its
    // regular backup meets it as new.
    Remove("src/new.txt");
  }
}

TEST_F(S3StorageTest, ListingDownloadCatalogsAndDeletionGoThroughTheServer) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  KStringArray errors;
  CBackupStorage* storage = set.OpenStorage(errors);
  ASSERT_NE(nullptr, storage) << Joined(errors);
  EXPECT_TRUE(storage->IsRemote());
  ASSERT_TRUE(storage->BeginFileListing(1, _T("docs"))) << Joined(storage->GetListingErrors());
  CFilesToBackupArray names;
  std::set<std::string> listed;
  KString session;
  for (CDiskFileInfo info; storage->GetNextFile(info, {}, nullptr, 1);) {
    const std::string name = U8(info.m_strName);
    EXPECT_EQ(0u, name.rfind("docs/docs_", 0)) << name;
    // Listed names are relative to the set's place on the server and have two slashes: set folder,
    // session folder, file.
    EXPECT_EQ(2, std::count(name.begin(), name.end(), '/')) << name;
    EXPECT_GT(info.m_stat.st_size, 0);
    EXPECT_GT(info.m_stat.st_mtime, 0);
    listed.insert(name);
    // One backup makes one session folder, so it does not matter which of the listed files sets
    // this last.
    session = info.m_strName.Left(info.m_strName.ReverseFind(TCHAR('/')));
    CFileSearcher::CFileInfo bare;
    // The download and the deletion below get the bare file name without its folders, so they have
    // to find the session folder from the name themselves.
    bare.m_strName = info.m_strName.Mid(info.m_strName.ReverseFind(TCHAR('/')) + 1);
    names.Add(bare, 0);
  }
  EXPECT_EQ(3u, listed.size());  // archive, catalog, log copy
  // The names alone, then one folder's details; one level only when not
  // recursive.
  ASSERT_TRUE(storage->BeginFileListing(1, _T("docs"), TRUE));
  std::set<std::string> byName;
  for (CDiskFileInfo info; storage->GetNextFile(info);) byName.insert(U8(info.m_strName));
  EXPECT_EQ(listed, byName);
  std::vector<CDiskFileInfo> details;
  ASSERT_TRUE(storage->ListFolderDetails(session, details, errors)) << Joined(errors);
  std::set<std::string> detailed;
  for (const CDiskFileInfo& info : details) detailed.insert(U8(info.m_strName));
  EXPECT_EQ(listed, detailed);
  ASSERT_TRUE(storage->BeginFileListing(0, _T("docs")));
  EXPECT_TRUE(storage->TakeListing().empty());  // the set's folder holds folders only
  // Without a folder the listing starts at the set's root on the server, which holds the same
  // three files.
  ASSERT_TRUE(storage->BeginFileListing(1));
  EXPECT_EQ(3u, storage->TakeListing().size());
  set.CloseStorage();

  // The catalogs come down whole.
  set.DeleteCatalogFiles();
  CBackupStorageDownloadCatalogFilesInfo catalogs;
  EXPECT_EQ(0, DownloadCatalogFiles(&set, 0, catalogs, nullptr)) << Joined(catalogs.Errors);
  EXPECT_EQ(1, catalogs.Downloaded);
  EXPECT_EQ(1, set.GetCatalogFiles().GetSize());

  ASSERT_TRUE(set.DownloadFilesFromStorage(&names, scratch.Path("down")));
  for (const std::string& name : listed) {
    const std::string bare = fs::path(name).filename().string();
    // The downloaded files lie directly in "down", without the set and session folders they have
    // on the server. The comparison reads the server's own file, so it does not depend on the
    // listing or on the storage's reading code.
    EXPECT_EQ(storagetest::ReadAll(scratch.Native("s3/s3data/ovbucket/office/pc1/") + name + "._S3rver_object"),
              storagetest::ReadAll(scratch.Native("down/") + bare))
        << name;
  }
  ASSERT_TRUE(set.DeleteFilesFromStorage(&names)) << Log();
  EXPECT_TRUE(Objects("office/").empty());

  // A second backup, then the set's whole data goes.
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  EXPECT_FALSE(Objects("office/pc1/docs/").empty());
  // The set holds the storage it opens, and CloseStorage ended the earlier one, so the pointer is
  // fetched anew.
  storage = set.OpenStorage(errors);
  ASSERT_NE(nullptr, storage);
  EXPECT_TRUE(storage->DeleteSetData(_T("docs"), errors)) << Joined(errors);
  set.CloseStorage();
  EXPECT_TRUE(Objects("office/").empty());
  ExpectNoRefusedSignature();
}

TEST_F(S3StorageTest, LargeFilesGoInPartsAndComeBackWholeAndChecked) {
  // Replaces the global settings lookup with the one meant for retries, since the broken
  // connection further down has to be overcome within a single GetFile call.
  CReserveSettingStorage::lpGetByID = &RetryingSettings;
  // 23 MiB + 12345 bytes in parts of 5 MiB make four full parts and a rest of 3158073 bytes, hence
  // the five "partNumber=" requests expected below.
  const std::string bytes = storagetest::Pattern((23u << 20) + 12345, 5);
  const std::string local = scratch.Write("big.bin", bytes);
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = OpenDirect(errors);
  ASSERT_NE(nullptr, storage) << Joined(errors);
  m_Server.Proxy().ClearRequests();
  ASSERT_TRUE(storage->SendFile(Wide(local), _T("big.bin"), _T("docs/s1"), errors)) << Joined(errors);
  std::vector<std::string> requests = m_Server.Proxy().Requests();
  // A send in parts has three stages: one POST opens the upload, the parts follow, and one POST
  // with the upload's id completes it. Until the last one the server shows no object.
  EXPECT_EQ(1, Count(requests, "POST /ovbucket/office/pc1/docs/s1/big.bin?uploads= 200"));
  EXPECT_EQ(5, Count(requests, "partNumber="));
  EXPECT_EQ(1, Count(requests, "POST /ovbucket/office/pc1/docs/s1/big.bin?uploadId="));
  EXPECT_EQ(bytes, storagetest::ReadAll(scratch.Native("s3/s3data/ovbucket/office/pc1/docs/s1/big.bin._S3rver_object")));

  // Read back whole, then once more over a connection that breaks
  // half-way: the rest is asked for, of the same object.
  ASSERT_TRUE(storage->GetFile(_T("docs/s1/big.bin"), scratch.Path("back.bin"), errors)) << Joined(errors);
  EXPECT_EQ(bytes, storagetest::ReadAll(scratch.Native("back.bin")));
  // A fault line gives the number of times, the method, a text to find in the request and the
  // action. Here the first GET is cut and the next passes; a number of 0 keeps the fault on for
  // good.
  m_Server.Proxy().SetFaults("1 GET big.bin cut\n");
  m_Server.Proxy().ClearRequests();
  // Removes the first copy, or the comparison below could pass on old bytes.
  fs::remove(scratch.Native("back.bin"));
  ASSERT_TRUE(storage->GetFile(_T("docs/s1/big.bin"), scratch.Path("back.bin"), errors)) << Joined(errors);
  EXPECT_EQ(bytes, storagetest::ReadAll(scratch.Native("back.bin")));
  requests = m_Server.Proxy().Requests();
  // Only the follow-up request asks for a range. Both it and the cut one carry "if-match", so the
  // two halves cannot come from different versions of the object.
  EXPECT_EQ(1, Count(requests, "range=bytes=")) << ::testing::PrintToString(requests);
  // Every read insists on the version of the object it looked at.
  EXPECT_EQ(2, Count(requests, "if-match"));

  // An answer whose bytes or length are not the object's is refused and
  // leaves no file.
  struct CBad {
    const char* Fault;
    const char* Error;
  };
  // "flip" leaves the length as it was, so only the checksum can tell; "short" is caught by
  // counting the bytes. The fault stays on, so a repeated read cannot fetch a good copy.
  const CBad bad[] = {{"flip", "MD5"}, {"short", "bytes instead of"}};
  for (const CBad& row : bad) {
    SCOPED_TRACE(row.Fault);
    m_Server.Proxy().SetFaults(std::string("0 GET big.bin ") + row.Fault + "\n");
    KStringArray failures;
    fs::remove(scratch.Native("wrong.bin"));
    EXPECT_FALSE(storage->GetFile(_T("docs/s1/big.bin"), scratch.Path("wrong.bin"), failures));
    EXPECT_NE(std::string::npos, Joined(failures).find(row.Error)) << Joined(failures);
    EXPECT_NE(std::string::npos, Joined(failures).find("s3://ovbucket/office/pc1/docs/s1/big.bin")) << Joined(failures);
    EXPECT_FALSE(fs::exists(scratch.Native("wrong.bin")));
    // Looks for any name containing "wrong.bin", so a partly written file kept under a longer name
    // would be found too.
    for (auto& entry : fs::directory_iterator(scratch.Native("")))
      EXPECT_EQ(std::string::npos, entry.path().filename().string().find("wrong.bin")) << entry.path();
  }
  ExpectNoRefusedSignature();
}

TEST_F(S3StorageTest, FilesUpToTheSingleLimitGoInOneStreamedRequest) {
  const std::string bytes = storagetest::Pattern((7u << 20) + 3, 11);
  const std::string local = scratch.Write("mid.bin", bytes);
  KStringArray errors;
  // The file of 7 MiB + 3 bytes is over seven times the part size but below the single limit of 64
  // MiB. The limit decides, so it goes in one PUT.
  std::unique_ptr<CBackupStorage> storage = OpenDirect(errors, 1u << 20, 64u << 20);
  ASSERT_NE(nullptr, storage) << Joined(errors);
  m_Server.Proxy().ClearRequests();
  ASSERT_TRUE(storage->SendFile(Wide(local), _T("mid.bin"), _T("docs/s1"), errors)) << Joined(errors);
  const std::vector<std::string> requests = m_Server.Proxy().Requests();
  EXPECT_EQ(1, Count(requests, "PUT /ovbucket/office/pc1/docs/s1/mid.bin 200")) << ::testing::PrintToString(requests);
  EXPECT_EQ(0, Count(requests, "uploads"));
  EXPECT_EQ(bytes, storagetest::ReadAll(scratch.Native("s3/s3data/ovbucket/office/pc1/docs/s1/mid.bin._S3rver_object")));
  ASSERT_TRUE(storage->GetFile(_T("docs/s1/mid.bin"), scratch.Path("back.bin"), errors)) << Joined(errors);
  EXPECT_EQ(bytes, storagetest::ReadAll(scratch.Native("back.bin")));
}

TEST_F(S3StorageTest, AFailingPartAbortsTheUploadAndNothingIsReportedSent) {
  CReserveSettingStorage::lpGetByID = &RetryingSettings;
  // 12 MiB make parts of 5, 5 and 2 MiB, so the part that fails below is neither the first nor the
  // last.
  const std::string local = scratch.Write("big.bin", storagetest::Pattern(12u << 20, 6));
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = OpenDirect(errors);
  ASSERT_NE(nullptr, storage) << Joined(errors);
  // The "&" after the number keeps the fault from matching parts such as 20 or 21.
  m_Server.Proxy().SetFaults("0 PUT partNumber=2& status:500:InternalError\n");
  m_Server.Proxy().ClearRequests();
  EXPECT_FALSE(storage->SendFile(Wide(local), _T("big.bin"), _T("docs/s1"), errors));
  const std::string text = Joined(errors);
  EXPECT_NE(std::string::npos, text.find("part 2 of s3://ovbucket/office/pc1/docs/s1/big.bin")) << text;
  EXPECT_NE(std::string::npos, text.find("InternalError")) << text;
  EXPECT_NE(std::string::npos, text.find("tried 4 times")) << text;
  const std::vector<std::string> requests = m_Server.Proxy().Requests();
  // The count of requests has to agree with the "tried 4 times" of the error text. After the last
  // try comes one abort and no completing POST, since completing would turn the parts into an
  // object.
  EXPECT_EQ(4, Count(requests, "partNumber=2&")) << ::testing::PrintToString(requests);
  EXPECT_EQ(1, Count(requests, "ABORT"));
  EXPECT_EQ(0, Count(requests, "POST /ovbucket/office/pc1/docs/s1/big.bin?uploadId="));
  EXPECT_TRUE(Objects("office/").empty());

  // An upload that is stopped is abandoned the same way.
  m_Server.Proxy().SetFaults("");
  m_Server.Proxy().ClearRequests();
  // The stop test answers true from the first time it is asked, and the server works normally
  // again, so the stop is the only reason left for this send to fail.
  dynamic_cast<CBackupStorageOnline&>(*storage).SetStopTest([] { return true; });
  KStringArray stopped;
  EXPECT_FALSE(storage->SendFile(Wide(local), _T("big.bin"), _T("docs/s1"), stopped));
  EXPECT_EQ(1, Count(m_Server.Proxy().Requests(), "ABORT")) << ::testing::PrintToString(m_Server.Proxy().Requests());
  EXPECT_TRUE(Objects("office/").empty());
}

namespace {

// The unfinished multipart uploads s3rver keeps (its folder of uploads), by
// key.
std::multiset<std::string> UnfinishedUploads(const std::string& data) {
  // A multiset, because S3 allows several unfinished uploads of one key at a time; a plain set
  // would hide a second one. No uploads folder means no unfinished upload.
  std::multiset<std::string> keys;
  const std::string folder = data + "/" + CS3Server::BUCKET + "/._S3rver_uploads";
  if (!fs::exists(folder)) return keys;
  for (auto& upload : fs::directory_iterator(folder)) keys.insert(storagetest::ReadAll(upload.path().string() + "/key"));
  return keys;
}

}  // namespace

// A server gone in the middle of a send in parts hears no abort: the
// upload's parts stay with it. The abort is made when the server answers a
// logon again, once.
TEST_F(S3StorageTest, AnUploadBrokenOffWithItsServerIsAbortedWhenTheServerAnswersAgain) {
  const std::string local = scratch.Write("big.bin", storagetest::Pattern(12u << 20, 6));
  const std::string data = scratch.Native("s3/s3data");
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = OpenDirect(errors);
  ASSERT_NE(nullptr, storage) << Joined(errors);
  // The proxy dies at the first request for part 2. By then the upload is open on the server, and
  // the abort has no way to reach it.
  m_Server.Proxy().SetFaults("1 PUT partNumber=2& die\n");
  EXPECT_FALSE(storage->SendFile(Wide(local), _T("big.bin"), _T("docs/s1"), errors));
  // Drops the storage with what it holds in memory, so the later abort has to rest on something
  // kept outside this object.
  storage.reset();
  EXPECT_EQ(std::multiset<std::string>{"office/pc1/docs/s1/big.bin"}, UnfinishedUploads(data));

  ASSERT_TRUE(m_Server.Proxy().StartAgain());
  KStringArray again;
  // The returned storage is destroyed at the end of the statement. Opening it is enough: the logon
  // itself carries out the abort that was left over.
  ASSERT_NE(nullptr, OpenDirect(again)) << Joined(again);
  EXPECT_TRUE(UnfinishedUploads(data).empty());
  // 204 is the server's answer to an abort that succeeded. The kept note must then be gone, which
  // the second opening shows by sending no abort.
  EXPECT_EQ(1, Count(m_Server.Proxy().Requests(), " 204 0 ABORT")) << ::testing::PrintToString(m_Server.Proxy().Requests());
  m_Server.Proxy().ClearRequests();
  ASSERT_NE(nullptr, OpenDirect(again)) << Joined(again);
  EXPECT_EQ(0, Count(m_Server.Proxy().Requests(), "ABORT")) << "aborted once";
}

// Unfinished uploads that an earlier send of a name left (its abort never
// heard, nor kept) are aborted before the name is sent again, where the
// server lists them; those of other names stay.
TEST_F(S3StorageTest, AStaleUploadOfANameIsAbortedBeforeTheNameIsSentAgain) {
  const std::string bytes = storagetest::Pattern(12u << 20, 6);
  const std::string local = scratch.Write("big.bin", bytes);
  const std::string data = scratch.Native("s3/s3data");
  // "big.bin2" begins with "big.bin", so a search by key prefix finds both uploads. Only an exact
  // comparison of the name leaves the other one alone.
  for (const TCHAR* name : {_T("big.bin"), _T("big.bin2")}) {
    KStringArray errors;
    std::unique_ptr<CBackupStorage> storage = OpenDirect(errors);
    ASSERT_NE(nullptr, storage) << Joined(errors);
    m_Server.Proxy().SetFaults("1 PUT partNumber=2& die\n");
    EXPECT_FALSE(storage->SendFile(Wide(local), name, _T("docs/s1"), errors));
    storage.reset();
    ASSERT_TRUE(m_Server.Proxy().StartAgain());
    // Nothing kept of the abort: only the server's listing tells.
    fs::remove(U8(GetFNFromSessionBackupHome(_T("online-aborts.txt"), 0)));
  }
  // Sending "big.bin2" in the second pass did not touch the upload left for "big.bin", so both are
  // still there.
  EXPECT_EQ((std::multiset<std::string>{"office/pc1/docs/s1/big.bin", "office/pc1/docs/s1/big.bin2"}),
            UnfinishedUploads(data));
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = OpenDirect(errors);
  ASSERT_NE(nullptr, storage) << Joined(errors);
  ASSERT_TRUE(storage->SendFile(Wide(local), _T("big.bin"), _T("docs/s1"), errors)) << Joined(errors);
  EXPECT_EQ(std::multiset<std::string>{"office/pc1/docs/s1/big.bin2"}, UnfinishedUploads(data));
  EXPECT_EQ(bytes, storagetest::ReadAll(data + "/ovbucket/office/pc1/docs/s1/big.bin._S3rver_object"));
  ExpectNoRefusedSignature();
}

TEST_F(S3StorageTest, ThrottlingAndCutConnectionsAreRetriedWithinTheirBounds) {
  CReserveSettingStorage::lpGetByID = &RetryingSettings;
  const std::string bytes = storagetest::Pattern(300000, 7);
  const std::string local = scratch.Write("small.bin", bytes);
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = OpenDirect(errors);
  ASSERT_NE(nullptr, storage) << Joined(errors);
  // Two 503 answers and one cut use up three tries of the PUT, and the fourth goes through. The
  // "-" names no particular address. The listing gets one 503 of its own, which makes the three
  // "SlowDown" lines counted below.
  m_Server.Proxy().SetFaults("2 PUT - status:503:SlowDown\n1 PUT - cut\n1 HEAD - status:500:InternalError\n"
                             "1 GET list-type status:503:SlowDown\n");
  m_Server.Proxy().ClearRequests();
  ASSERT_TRUE(storage->SendFile(Wide(local), _T("small.bin"), _T("docs/s1"), errors)) << Joined(errors);
  ASSERT_TRUE(storage->BeginFileListing(1, _T("docs"))) << Joined(storage->GetListingErrors());
  EXPECT_EQ(1u, storage->TakeListing().size());
  const std::vector<std::string> requests = m_Server.Proxy().Requests();
  EXPECT_EQ(3, Count(requests, "SlowDown")) << ::testing::PrintToString(requests);
  EXPECT_EQ(1, Count(requests, "CUT"));
  EXPECT_EQ(bytes, storagetest::ReadAll(scratch.Native("s3/s3data/ovbucket/office/pc1/docs/s1/small.bin._S3rver_object")));

  // Throttled for longer than the retries last: a clear error, nothing sent.
  m_Server.Proxy().SetFaults("0 PUT - status:503:SlowDown\n");
  KStringArray failures;
  EXPECT_FALSE(storage->SendFile(Wide(local), _T("other.bin"), _T("docs/s1"), failures));
  EXPECT_NE(std::string::npos, Joined(failures).find("Sending s3://ovbucket/office/pc1/docs/s1/other.bin: the server answered 503 SlowDown"))
      << Joined(failures);
  EXPECT_EQ(0u, Objects("office/pc1/docs/s1/other").size());
}

TEST_F(S3StorageTest, RefusedLogonsMissingBucketsAndObjectsAreNamedWithoutTheSecret) {
  struct CCase {
    const char* Server;  // "" keeps the set's
    const char* User;
    const char* Secret;
    const char* Error;
  };
  // Taken before the loop, because each row overwrites the set's logon. The rows keep a bare
  // pointer into `otherBucket`, so that string has to outlive them.
  const std::string good = U8(set.m_FTPLogon.m_strServer);
  const std::string otherBucket = U8(Address("s3://nobucket/office", ""));
  const CCase cases[] = {
      {"", CS3Server::KEY, "not the secret", "SignatureDoesNotMatch"},
      {"", "OTHERKEY", CS3Server::SECRET, "InvalidAccessKeyId"},
      {"", CS3Server::KEY, "", "needs an access key"},
      {otherBucket.c_str(), CS3Server::KEY, CS3Server::SECRET, "NoSuchBucket"},
      {"s3://ovbucket?region=a b", CS3Server::KEY, CS3Server::SECRET, "is not a region name"},
      {"s3://ovbucket?endpoint=ftp://host", CS3Server::KEY, CS3Server::SECRET, "neither http nor https"},
      {"s3://?endpoint=http://127.0.0.1:1", CS3Server::KEY, CS3Server::SECRET, "bucket name is missing"},
      // Nothing listens on port 1: the connection fails.
      {"s3://ovbucket?endpoint=http://127.0.0.1:1", CS3Server::KEY, CS3Server::SECRET, "the connection failed"},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.Error);
    set.m_FTPLogon.m_strServer = Wide(*row.Server ? row.Server : good.c_str());
    set.m_FTPLogon.m_strUser = Wide(row.User);
    set.m_FTPLogon.m_strPassword = Wide(row.Secret);
    KStringArray errors;
    // Create returns a storage that is not opened yet, so it exists even for a bad address, and
    // the failure with its text comes from Open.
    std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(set, errors);
    ASSERT_NE(nullptr, storage);
    EXPECT_FALSE(storage->Open(errors));
    const std::string text = Joined(errors);
    EXPECT_NE(std::string::npos, text.find(row.Error)) << text;
    // A missing bucket is named with the way to make it.
    EXPECT_EQ(std::string(row.Error) == "NoSuchBucket",
              text.find("The bucket \"nobucket\" does not exist. Make it once") != std::string::npos &&
                  text.find("\"aws s3 mb s3://nobucket\"") != std::string::npos)
        << text;
    // An empty secret is left out because a search for an empty text succeeds at position 0 and
    // would fail the check.
    if (*row.Secret) EXPECT_EQ(std::string::npos, text.find(row.Secret)) << text;
    EXPECT_EQ(std::string::npos, text.find("Signature=")) << text;
  }
  // A run on a refused logon fails before anything is collected.
  set.m_FTPLogon.m_strServer = Wide(good);
  set.m_FTPLogon.m_strUser = Wide(CS3Server::KEY);
  set.m_FTPLogon.m_strPassword = _T("wrong secret");
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_NE(std::string::npos, Log().find("The storage cannot be used:"));
  EXPECT_EQ(std::string::npos, Log().find("wrong secret"));

  set.m_FTPLogon.m_strPassword = Wide(CS3Server::SECRET);
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = OpenDirect(errors);
  ASSERT_NE(nullptr, storage) << Joined(errors);
  EXPECT_FALSE(storage->GetFile(_T("docs/none.zip"), scratch.Path("none.zip"), errors));
  EXPECT_NE(std::string::npos, Joined(errors).find("s3://ovbucket/office/pc1/docs/none.zip is not on the storage"));
  EXPECT_FALSE(fs::exists(scratch.Native("none.zip")));
  // Drops the message of the failed read, so that a failure of the deletion prints its own reasons
  // only.
  errors.RemoveAll();
  EXPECT_TRUE(storage->DeleteFile(_T("docs/none.zip"), errors)) << Joined(errors);  // gone is gone
}

TEST_F(S3StorageTest, ListingsGoOnPageByPage) {
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = OpenDirect(errors);
  ASSERT_NE(nullptr, storage) << Joined(errors);
  const std::string local = scratch.Write("x.bin", "x");
  std::set<std::string> sent;
  for (int i = 0; i < 23; ++i) {
    // `i % 4` spreads the 23 files over the folders s0 to s3, so pages end in the middle of
    // folders. The space, "+", "&" and "=" need escaping in the request and in its signature; a
    // mismatch between the two would show up as a 403.
    const std::string name = "docs/s" + std::to_string(i % 4) + "/file " + std::to_string(i) + "+&=.zip";
    ASSERT_TRUE(storage->SendFile(Wide(local), Wide(name), _T(""), errors)) << Joined(errors);
    sent.insert(name);
  }
  CBackupStorageOnline::CListingLimits limits;
  limits.PageSize = 5;
  dynamic_cast<CBackupStorageOnline&>(*storage).SetListingLimits(limits);
  m_Server.Proxy().ClearRequests();
  ASSERT_TRUE(storage->BeginFileListing(1, _T("docs"))) << Joined(storage->GetListingErrors());
  std::set<std::string> listed;
  for (const CDiskFileInfo& info : storage->TakeListing()) listed.insert(U8(info.m_strName));
  EXPECT_EQ(sent, listed);
  // 23 names in pages of 5 take five requests: four full pages and one with 3 names. Comparing
  // with `sent` shows that no name is lost where one page ends and the next begins.
  EXPECT_EQ(5, Count(m_Server.Proxy().Requests(), "list-type=2"));
  ExpectNoRefusedSignature();
}

TEST_F(S3StorageTest, AListingThatNeverEndsIsGivenUp) {
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = OpenDirect(errors);
  ASSERT_NE(nullptr, storage) << Joined(errors);
  CBackupStorageOnline::CListingLimits limits;
  // The faked answers always promise another page. The listing has to stop after exactly 25
  // requests and report failure, and not pass off what it has as complete.
  limits.MaxPages = 25;
  dynamic_cast<CBackupStorageOnline&>(*storage).SetListingLimits(limits);
  m_Server.Proxy().SetFaults("0 GET list-type endless\n");
  m_Server.Proxy().ClearRequests();
  EXPECT_FALSE(storage->BeginFileListing(1, _T("docs")));
  EXPECT_NE(std::string::npos, Joined(storage->GetListingErrors()).find("does not end"))
      << Joined(storage->GetListingErrors());
  EXPECT_EQ(25, Count(m_Server.Proxy().Requests(), "ENDLESS"));
  // A page larger than any listing page is refused too.
  m_Server.Proxy().SetFaults("");
  // MaxPages stays at 25, as the same `limits` object is used again. Even a page with a single
  // object is longer than 100 bytes, so the genuine answer is now refused for its size.
  limits.MaxPageBytes = 100;
  dynamic_cast<CBackupStorageOnline&>(*storage).SetListingLimits(limits);
  scratch.Write("x.bin", "x");
  ASSERT_TRUE(storage->SendFile(scratch.Path("x.bin"), _T("docs/s/x.bin"), _T(""), errors)) << Joined(errors);
  EXPECT_FALSE(storage->BeginFileListing(1, _T("docs")));
  EXPECT_NE(std::string::npos, Joined(storage->GetListingErrors()).find("larger than any answer"));
}

TEST_F(S3StorageTest, FailedUploadsStayQueuedAndGoWithTheNextRun) {
  // Hits the requests that mention ".zip" and leaves the others alone, so the run itself works and
  // just the archive cannot be delivered.
  m_Server.Proxy().SetFaults("0 PUT .zip status:503:SlowDown\n");
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_EQ("1", LastSessionValue("FAILED_UPLOADS"));
  EXPECT_EQ(1, set.GetUploader().GetFailedBackupArchivesCount());
  for (const std::string& key : Objects("office/")) EXPECT_EQ(std::string::npos, key.find(".zip")) << key;
  std::vector<CSendQueueDatabase::CEntry> queued;
  // Read through a separate database object under the set's queue name, so the entry must have
  // been stored and not merely be remembered by the uploader.
  ASSERT_TRUE(CSendQueueDatabase().GetEntries(set.GetSendQueueName(), queued));
  ASSERT_FALSE(queued.empty());
  EXPECT_NE(std::string::npos, U8(queued[0].LastError).find("SlowDown"));

  m_Server.Proxy().SetFaults("");
  Write("src/a.txt", "alpha after the outage");
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61)) << Log();
  EXPECT_EQ("0", LastSessionValue("FAILED_UPLOADS"));
  // Emptied first, so the check below sees only what this second call finds.
  queued.clear();
  ASSERT_TRUE(CSendQueueDatabase().GetEntries(set.GetSendQueueName(), queued));
  EXPECT_TRUE(queued.empty());
  // With the local catalogs gone, the restore reads from the server. It can match the source only
  // if the archive held back in the first run has arrived as well.
  set.DeleteCatalogFiles();
  ExpectRestoreMatchesSource();
}

TEST_F(S3StorageTest, AKeyProtectedSetRestoresFromTheStorageWithOnlyTheKey) {
  CSecurityProvider provider;
  ASSERT_TRUE(provider.GenerateKey(u"Office Key", u"key password", 3072, 0)) << U8(provider.GetLastErrorText());
  set.m_strKeyName = u"Office Key";
  // The restore gets its key name and key password from these two members, apart from the set's
  // own settings.
  m_strRestoreKey = u"Office Key";
  m_strRestoreKeyPassword = u"key password";
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  const std::set<std::string> objects = Objects("office/pc1/docs/");
  // Exactly one object ending in ".zip.key" must lie beside the archive. The size test comes first
  // because `key.size() - 8` would wrap around for shorter keys.
  EXPECT_EQ(1, std::count_if(objects.begin(), objects.end(), [](const std::string& key) {
              return key.size() > 8 && key.compare(key.size() - 8, 8, ".zip.key") == 0;
            }));
  // Another computer: no catalogs, no stored password.
  set.DeleteCatalogFiles();
  set.m_strPassword.Empty();
  // The key and its password are now the only way left to open the archive, and what the restore
  // needs besides them must come from the storage.
  ExpectRestoreMatchesSource();
}
