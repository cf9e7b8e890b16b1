/*
 * Runs the Azure storage against a local Azurite server behind a proxy that records requests and
 * injects faults. The fixture starts both, makes the container and points the backup set at it;
 * tests then either run whole backups through the set or open the storage directly with a chosen
 * part size. A typical step sets the proxy's faults, clears its record, makes one transfer and
 * then checks the result together with the number of requests it took. Faults stay set until
 * replaced, so their order against the transfers matters.
 */
#include "engine/storages/online/BackupStorageAzure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "engine/catalog/LogSessionInformation.h"
#include "engine/catalog/ReserveLogFileParser.h"
#include "engine/core/BackupExecutor.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/online/OnlineStorageCrypto.h"
#include "testing/OnlineServerSupport.h"
#include "testing/StorageTestSupport.h"
#include "util/FileAPI.h"

namespace fs = std::filesystem;
using onlinetest::CAzurite;

namespace {

using onlinetest::Count;
using onlinetest::Joined;
using onlinetest::RetryingSettings;
using onlinetest::U8;
using onlinetest::Wide;

// An account shared access signature for blobs (read, write, delete,
// list; service, container and object level), as the portal makes one.
std::string AccountSas() {
  // The signature is valid for one hour from now, which outlasts the test that uses it.
  const time_t expiry = time(nullptr) + 3600;
  struct tm parts {};
  gmtime_r(&expiry, &parts);
  char until[32];
  strftime(until, sizeof until, "%Y-%m-%dT%H:%M:%SZ", &parts);
  const std::string version = "2020-12-06";
  // The service rebuilds this text from the query and compares signatures, so the order of the
  // fields and the empty ones count: account, permissions, services, resource types, start
  // (empty), expiry, address range (empty), protocols, version and encryption scope (empty), each
  // ended by a newline.
  const std::string toSign = std::string(CAzurite::ACCOUNT) + "\nrwdlac\nb\nsco\n\n" + until + "\n\nhttp,https\n" +
                             version + "\n\n";
  const std::string signature = onlinecrypto::Base64(onlinecrypto::HmacSha256(CAzurite::Key(), toSign));
  // The query repeats the signed values, but percent-encoded: the comma of "http,https" is signed
  // as it is and sent as %2C. The Base64 signature may hold '+', '/' and '=', which would not
  // survive in a query unencoded.
  return "?sv=" + version + "&ss=b&srt=sco&sp=rwdlac&se=" + COnlineStorageAddress::Encode(until, false) +
         "&spr=http%2Chttps&sig=" + COnlineStorageAddress::Encode(signature, false);
}

class AzureStorageTest : public storagetest::CStorageTest {
 protected:
  void SetUp() override {
    CStorageTest::SetUp();
    ASSERT_EQ("", onlinetest::MissingServers()) << "the test servers are not installed";
    ASSERT_TRUE(m_Server.Start(scratch.Native("az"), true)) << "azurite or its proxy did not start";
    ASSERT_TRUE(m_Server.MakeContainer("backups"));
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    set.m_strFTPPath = _T("pc1");
    set.m_FTPLogon.m_strServer = Address("azure://devstoreaccount1/backups/office");
    set.m_FTPLogon.m_strUser = Wide(CAzurite::ACCOUNT);
    set.m_FTPLogon.m_strPassword = Wide(CAzurite::KEY);
  }
  // Reads the proxy's or server's current port, so it is of use only after the server was started.
  // The account is added to the endpoint's path because an emulator on a bare address cannot take
  // it from the host name.
  KString Address(const std::string& start) const {
    return Wide(start + "?endpoint=http://127.0.0.1:" + std::to_string(m_Server.Port()) + "/" + CAzurite::ACCOUNT);
  }
  // With the default single limit of 0 even a small file goes up in blocks; a test that wants one
  // request per file passes a higher limit.
  std::unique_ptr<CBackupStorage> OpenDirect(KStringArray& errors, uint64_t partSize = 4u << 20, uint64_t singleLimit = 0) {
    return onlinetest::OpenWithPlan<CBackupStorageAzure>(set, errors, partSize, singleLimit);
  }

  CAzurite m_Server;
};

}  // namespace

// Each round makes a full and a regular backup, lists the archives through the storage and then
// restores them, so the three rows differ just in the kind of storage and the way of signing.
TEST_F(AzureStorageTest, BackupsRoundTripWithTheAccountKeyAndWithASharedAccessSignature) {
  struct CCase {
    const char* Name;
    int Kind;
    bool Sas;
  };
  const CCase cases[] = {{"key", CBackupStorageInfo::STORAGE_FTP, false},
                         {"zip copy", CBackupStorageInfo::STORAGE_ZIP_COPY_FTP, false},
                         {"signature", CBackupStorageInfo::STORAGE_FTP, true}};
  int round = 0;
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.Name);
    set.DeleteCatalogFiles();
    set.m_nStorageType = row.Kind;
    // A folder for each round (pc0, pc1, pc2) keeps the archives of earlier rounds out of this
    // round's count.
    set.m_strFTPPath = Wide(std::string("pc") + std::to_string(round));
    set.m_FTPLogon.m_strPassword = Wide(row.Sas ? AccountSas() : CAzurite::KEY);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
    Write("src/a.txt", "alpha, changed " + std::to_string(++round));
    CBackupExecutor regular(set, 1);
    // The start time is set 61 seconds ahead, so the regular backup is clearly later than the full
    // one without a wait.
    ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61)) << Log();
    EXPECT_EQ("0", LastSessionValue("FAILED_UPLOADS"));

    KStringArray errors;
    CBackupStorage* storage = set.OpenStorage(errors);
    ASSERT_NE(nullptr, storage) << Joined(errors);
    ASSERT_TRUE(storage->BeginFileListing(1, _T("docs"))) << Joined(storage->GetListingErrors());
    int archives = 0;
    for (CDiskFileInfo info; storage->GetNextFile(info);) {
      const std::string name = U8(info.m_strName);
      EXPECT_EQ(0u, name.rfind("docs/docs_", 0)) << name;
      EXPECT_GT(info.m_stat.st_mtime, 0);
      // Adds one for a name that ends in ".zip"; the size check comes first because size() - 4
      // would wrap around for a shorter name.
      archives += name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
    }
    set.CloseStorage();
    // The zip copy kind holds one archive after both backups, the plain kind one for each.
    EXPECT_EQ(row.Kind == CBackupStorageInfo::STORAGE_ZIP_COPY_FTP ? 1 : 2, archives);

    // Without the local catalogs the restore has to fetch them from the storage, which shows that
    // the server's copy is enough.
    set.DeleteCatalogFiles();
    ExpectRestoreMatchesSource();
    // Neither the account key nor a signature may reach the log, whichever of them the round used.
    EXPECT_EQ(std::string::npos, Log().find(CAzurite::KEY));
    EXPECT_EQ(std::string::npos, Log().find("sig="));
  }
}

TEST_F(AzureStorageTest, LargeFilesGoInBlocksAndEveryDownloadIsChecked) {
  CReserveSettingStorage::lpGetByID = &RetryingSettings;
  // 13 MiB and 777 bytes in parts of 4 MiB make three full blocks and a last one of 1 MiB and 777
  // bytes, hence the four block requests below.
  const std::string bytes = storagetest::Pattern((13u << 20) + 777, 8);
  const std::string local = scratch.Write("big.bin", bytes);
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = OpenDirect(errors);
  ASSERT_NE(nullptr, storage) << Joined(errors);
  m_Server.Proxy().ClearRequests();
  ASSERT_TRUE(storage->SendFile(Wide(local), _T("big.bin"), _T("docs/s1"), errors)) << Joined(errors);
  std::vector<std::string> requests = m_Server.Proxy().Requests();
  // The '&' keeps "comp=blocklist" out of this count; the list that commits the blocks is counted
  // by itself, with its status 201.
  EXPECT_EQ(4, Count(requests, "comp=block&")) << ::testing::PrintToString(requests);
  EXPECT_EQ(1, Count(requests, "comp=blocklist 201"));

  ASSERT_TRUE(storage->GetFile(_T("docs/s1/big.bin"), scratch.Path("back.bin"), errors)) << Joined(errors);
  EXPECT_EQ(bytes, storagetest::ReadAll(scratch.Native("back.bin")));
  // Cut half-way: the rest is read with a range.
  m_Server.Proxy().SetFaults("1 GET big.bin cut\n");
  m_Server.Proxy().ClearRequests();
  // The copy from the first download must go, or the comparison below could pass on old bytes.
  fs::remove(scratch.Native("back.bin"));
  ASSERT_TRUE(storage->GetFile(_T("docs/s1/big.bin"), scratch.Path("back.bin"), errors)) << Joined(errors);
  EXPECT_EQ(bytes, storagetest::ReadAll(scratch.Native("back.bin")));
  EXPECT_EQ(1, Count(m_Server.Proxy().Requests(), "range=bytes="));
  // The committed MD5 catches a changed byte.
  m_Server.Proxy().SetFaults("0 GET big.bin flip\n");
  // A fresh array, so that the text searched for "MD5" can come from this download alone.
  KStringArray failures;
  EXPECT_FALSE(storage->GetFile(_T("docs/s1/big.bin"), scratch.Path("wrong.bin"), failures));
  EXPECT_NE(std::string::npos, Joined(failures).find("MD5")) << Joined(failures);
  EXPECT_FALSE(fs::exists(scratch.Native("wrong.bin")));

  // Listed page by page.
  for (int i = 0; i < 7; ++i)
    ASSERT_TRUE(storage->SendFile(Wide(local), Wide("f" + std::to_string(i) + ".bin"), _T("docs/s2"), errors));
  CBackupStorageOnline::CListingLimits limits;
  // Seven files at three a page take pages of 3, 3 and 1, so three list requests are expected.
  limits.PageSize = 3;
  dynamic_cast<CBackupStorageOnline&>(*storage).SetListingLimits(limits);
  m_Server.Proxy().SetFaults("");
  m_Server.Proxy().ClearRequests();
  ASSERT_TRUE(storage->BeginFileListing(1, _T("docs/s2")));
  EXPECT_EQ(7u, storage->TakeListing().size());
  EXPECT_EQ(3, Count(m_Server.Proxy().Requests(), "comp=list"));
  // The second folder is emptied here so that the listing of the whole storage at the end can be
  // empty.
  ASSERT_TRUE(storage->DeleteSetData(_T("docs/s2"), errors)) << Joined(errors);

  // Deleted, and gone from the listing.
  m_Server.Proxy().SetFaults("");
  ASSERT_TRUE(storage->DeleteFile(_T("docs/s1/big.bin"), errors)) << Joined(errors);
  ASSERT_TRUE(storage->BeginFileListing(1));
  EXPECT_TRUE(storage->TakeListing().empty());
}

TEST_F(AzureStorageTest, FilesUpToTheSingleLimitGoInOneStreamedRequestAndAreChecked) {
  const std::string bytes = storagetest::Pattern((6u << 20) + 5, 12);
  const std::string local = scratch.Write("mid.bin", bytes);
  KStringArray errors;
  // The file of 6 MiB and 5 bytes would need seven parts of 1 MiB, but it is below the single
  // limit of 64 MiB, and that limit decides.
  std::unique_ptr<CBackupStorage> storage = OpenDirect(errors, 1u << 20, 64u << 20);
  ASSERT_NE(nullptr, storage) << Joined(errors);
  m_Server.Proxy().ClearRequests();
  ASSERT_TRUE(storage->SendFile(Wide(local), _T("mid.bin"), _T("docs/s1"), errors)) << Joined(errors);
  // Without the '&' this matches block uploads and the block list alike, so neither may occur.
  EXPECT_EQ(0, Count(m_Server.Proxy().Requests(), "comp=block"));
  m_Server.Proxy().SetFaults("0 GET mid.bin flip\n");
  EXPECT_FALSE(storage->GetFile(_T("docs/s1/mid.bin"), scratch.Path("wrong.bin"), errors));
  // A fault with the count 0 does not run out; it has to be cleared before the good download.
  m_Server.Proxy().SetFaults("");
  ASSERT_TRUE(storage->GetFile(_T("docs/s1/mid.bin"), scratch.Path("back.bin"), errors)) << Joined(errors);
  EXPECT_EQ(bytes, storagetest::ReadAll(scratch.Native("back.bin")));
}

TEST_F(AzureStorageTest, BusyServersAreRetriedAndWrongKeysAndEndlessListingsAreClearErrors) {
  CReserveSettingStorage::lpGetByID = &RetryingSettings;
  const std::string local = scratch.Write("small.bin", storagetest::Pattern(100000, 9));
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = OpenDirect(errors);
  ASSERT_NE(nullptr, storage) << Joined(errors);
  // The first number says how often a fault strikes: two PUTs are answered with 503 and one is cut
  // off, and the send must still succeed.
  m_Server.Proxy().SetFaults("2 PUT - status:503:ServerBusy\n1 PUT - cut\n");
  m_Server.Proxy().ClearRequests();
  ASSERT_TRUE(storage->SendFile(Wide(local), _T("small.bin"), _T("docs/s1"), errors)) << Joined(errors);
  EXPECT_EQ(2, Count(m_Server.Proxy().Requests(), "ServerBusy"));

  // A fetch is tried again like a send; one busy throughout is an error
  // that says how often it was tried.
  m_Server.Proxy().SetFaults("2 GET small.bin status:503:ServerBusy\n");
  m_Server.Proxy().ClearRequests();
  ASSERT_TRUE(storage->GetFile(_T("docs/s1/small.bin"), scratch.Path("back.bin"), errors)) << Joined(errors);
  EXPECT_EQ(storagetest::ReadAll(local), storagetest::ReadAll(scratch.Native("back.bin")));
  // Two busy answers and the good one make three requests. The path is built from the endpoint's
  // account, the container, the address's folder, the set's folder and the file's path.
  EXPECT_EQ(3, Count(m_Server.Proxy().Requests(), "GET /devstoreaccount1/backups/office/pc1/docs/s1/small.bin"))
      << ::testing::PrintToString(m_Server.Proxy().Requests());
  m_Server.Proxy().SetFaults("0 GET small.bin status:503:ServerBusy\n");
  m_Server.Proxy().ClearRequests();
  // Collected apart from the earlier errors, because the message is expected at the very start of
  // the text.
  KStringArray busy;
  EXPECT_FALSE(storage->GetFile(_T("docs/s1/small.bin"), scratch.Path("again.bin"), busy));
  const std::string text = Joined(busy);
  EXPECT_EQ(0u, text.find("azure://devstoreaccount1/backups/office/pc1/docs/s1/small.bin cannot be read: the server "
                          "answered 503 ServerBusy"))
      << text;
  EXPECT_NE(std::string::npos, text.find("(tried 4 times)")) << text;
  // The number of tries named in the message must agree with the requests the proxy saw.
  EXPECT_EQ(4, Count(m_Server.Proxy().Requests(), "ServerBusy")) << ::testing::PrintToString(m_Server.Proxy().Requests());
  EXPECT_FALSE(fs::exists(scratch.Native("again.bin")));

  m_Server.Proxy().SetFaults("0 GET comp=list endless\n");
  CBackupStorageOnline::CListingLimits limits;
  // The faulty listing never comes to a last page; the limit of ten pages is what ends it with an
  // error.
  limits.MaxPages = 10;
  dynamic_cast<CBackupStorageOnline&>(*storage).SetListingLimits(limits);
  EXPECT_FALSE(storage->BeginFileListing(1));
  EXPECT_NE(std::string::npos, Joined(storage->GetListingErrors()).find("does not end"));
  // The cases below need the server's real answers, so the endless listing is switched off first.
  m_Server.Proxy().SetFaults("");

  struct CCase {
    std::string Server, User, Password, Error;
  };
  std::string otherKey = CAzurite::KEY;
  // Changing the first character to another Base64 letter leaves a key that still decodes but
  // signs wrongly, so the refusal comes from the server. The next row's password fails at decoding
  // instead.
  otherKey[0] = otherKey[0] == 'A' ? 'B' : 'A';
  const CCase cases[] = {
      {U8(set.m_FTPLogon.m_strServer), CAzurite::ACCOUNT, otherKey, "AuthorizationFailure"},
      {U8(set.m_FTPLogon.m_strServer), CAzurite::ACCOUNT, "not base64!", "needs the account key"},
      {U8(set.m_FTPLogon.m_strServer), "otheraccount", CAzurite::KEY, "names the account"},
      {U8(Address("azure://devstoreaccount1/nocontainer")), CAzurite::ACCOUNT, CAzurite::KEY, "ContainerNotFound"},
      {"azure://devstoreaccount1/Bad_Name", CAzurite::ACCOUNT, CAzurite::KEY, "container name"},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.Error);
    set.m_FTPLogon.m_strServer = Wide(row.Server);
    set.m_FTPLogon.m_strUser = Wide(row.User);
    set.m_FTPLogon.m_strPassword = Wide(row.Password);
    KStringArray failures;
    // Creating the storage succeeds even with these bad settings; the refusal is expected from
    // Open, with its reason in failures.
    std::unique_ptr<CBackupStorage> refused = CBackupStorageHolder::Create(set, failures);
    ASSERT_NE(nullptr, refused);
    EXPECT_FALSE(refused->Open(failures));
    EXPECT_NE(std::string::npos, Joined(failures).find(row.Error)) << Joined(failures);
    // The message must not quote the password, not even one that is no valid key.
    EXPECT_EQ(std::string::npos, Joined(failures).find(row.Password)) << Joined(failures);
    // A missing container is named with the way to make it.
    EXPECT_EQ(row.Error == "ContainerNotFound",
              Joined(failures).find("The container \"nocontainer\" does not exist in the storage account "
                                    "devstoreaccount1. Make it once") != std::string::npos &&
                  Joined(failures).find("\"az storage container create --account-name devstoreaccount1 --name "
                                        "nocontainer\"") != std::string::npos)
        << Joined(failures);
  }
}

// An emulator's endpoint names the account in its path. One that does not
// is refused by the server; the run's failure, as the set's status page
// reads it from the log, gives the server's reason whole, and a line after
// it says where the account goes.
TEST_F(AzureStorageTest, AnEndpointWithoutTheAccountFailsWithTheServersReasonOnTheStatusPage) {
  // Built by hand instead of with Address(), which would add the account to the endpoint's path.
  const std::string server = "azure://devstoreaccount1/backups/office?endpoint=http://127.0.0.1:" + std::to_string(m_Server.Port());
  set.m_FTPLogon.m_strServer = Wide(server);
  EXPECT_NE(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  CAutoCloseFileHandle file(CFileAPI::open_rb(set.GetLogFileName()));
  CLogSessionInformation info;
  // Walks the log from its newest section backwards. The callback returns true to go on and false
  // once a section was reached and parsed, so info holds the latest run that could be read.
  CReserveLogFileParser::ForEachSectionFromEnd(
      file, [&](int64_t at) { return !(file.seek(at, SEEK_SET) == at && info.ParseLogFile(file, nullptr)); });
  const std::string log = Log();
  EXPECT_EQ(0, info.Result) << log;
  // Compared as a whole, so a shortened reason or one with the hint mixed in would fail; the hint
  // is looked for in the log below.
  EXPECT_EQ("The storage cannot be used: The online storage azure://devstoreaccount1/backups/office cannot be used: "
            "Listing azure://devstoreaccount1/backups/office/pc1/: the server answered 404 ResourceNotFound (The "
            "specified resource does not exist.)",
            U8(info.Problem))
      << log;
  EXPECT_NE(std::string::npos,
            log.find("ERROR\tThe endpoint's path does not name the storage account devstoreaccount1: an emulator's "
                     "endpoint names the account in its path, as in \"endpoint=http://127.0.0.1:" +
                     std::to_string(m_Server.Port()) + "/devstoreaccount1\"."))
      << log;
}
