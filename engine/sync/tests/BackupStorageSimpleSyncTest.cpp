// The synchronisation of a local folder with each remote kind, against the
// real test servers: an FTP server (pyftpdlib), s3rver and azurite (each
// behind the recording proxy, which can also go down in the middle of a
// transfer).
#include "engine/sync/BackupStorageSimpleSync.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "engine/archive/ZipFile.h"
#include "engine/base/BackupFileNames.h"
#include "engine/base/ReserveSettingStorage.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/core/DirInfoDatabase.h"
#include "testing/OnlineServerSupport.h"
#include "testing/SimpleSyncTestSupport.h"
#include "testing/StorageTestSupport.h"

namespace fs = std::filesystem;
using onlinetest::CAzurite;
using onlinetest::CS3Server;
using onlinetest::Joined;
using onlinetest::U8;
using onlinetest::Wide;
using servertest::CFtpServer;

namespace {

// Selects the server that StartServer brings up and the way RemoteFiles reads it back.
enum class ESyncServer { FTP, S3, AZURE };

const char* SyncServerName(ESyncServer kind) { return kind == ESyncServer::FTP ? "FTP" : kind == ESyncServer::S3 ? "S3" : "Azure"; }

// What the synchronisation was handed, archive by archive.
class CRecordingSync : public CBackupStorageSimpleSync {
 public:
  using CBackupStorageSimpleSync::CBackupStorageSimpleSync;
  // The name is recorded before the copy starts, so an archive whose copy throws still counts in
  // Sent. The tests with a broken transfer rely on this.
  void ToRemote(CBackupStorageProcessor::CSetInfo& set, CBackupStorageProcessor::CArchive& archive,
                CDirInfo* setObject) override {
    Sent.push_back(U8(archive.GetFileName()));
    // Runs parallel to Sent, one entry per call, with an empty string where Compare found no set
    // of this computer.
    SetObjects.push_back(setObject ? U8(setObject->m_strName) : "");
    if (Copy) CBackupStorageSimpleSync::ToRemote(set, archive, setObject);
  }
  // Records before copying as well, so a failed fetch shows up in Fetched.
  void ToLocal(CBackupStorageProcessor::CSetInfo& set, CBackupStorageProcessor::CArchive& archive,
               CDirInfo* setObject) override {
    Fetched.push_back(U8(archive.GetFileName()));
    if (Copy) CBackupStorageSimpleSync::ToLocal(set, archive, setObject);
  }
  // The texts of all sets are run together in Differences, which the tests search for fragments;
  // Differing keeps one name per call and so also shows a set that was named twice.
  void ShowSetMessage(CBackupStorageProcessor::CSetInfo& set) override {
    Differing.push_back(U8(set.GetName()));
    KStringArray lines;
    GetSetDifferences(set, lines);
    Differences += Joined(lines);
  }
  // Scans and waits for the scan's end (a minute at most).
  bool ScanAndWait() {
    StartScan();
    return WaitForScanEnd() && IsScanOK();
  }
  bool WaitForScanEnd() {
    // The wait has a limit, so a scan that hangs fails the test instead of stopping the whole run.
    const bool ended = synctest::WaitForScanEnd(*this);
    EXPECT_TRUE(ended) << "the scan did not end";
    return ended;
  }
  std::string Errors() const {
    KStringArray lines;
    GetScanErrors(lines);
    return Joined(lines);
  }

  // With false, Compare only records what it would copy. Both storages stay as they are, and
  // several runs can start from the same state.
  bool Copy = true;
  std::vector<std::string> Sent, Fetched, SetObjects, Differing;
  std::string Differences;
};

// Gives each test a local folder and, through StartServer, a remote storage of the wanted kind.
// The helpers read and write the remote side through storages of their own, apart from the one
// under test, and return files as maps from relative name to bytes, so that both sides can be
// compared directly.
class SimpleSyncTest : public storagetest::CStorageTest {
 protected:
  void SetUp() override {
    // The base comes first, since the local path below is taken from its scratch folder.
    CStorageTest::SetUp();
    local.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    local.m_strStoragePath = scratch.Path("local/");
  }

  // Starts the server of the kind and points `remote` at it. `die`: the
  // server goes down half-way through the transfer of the file whose name
  // holds it (FTP: once an upload brought 1 MiB).
  void StartServer(ESyncServer kind, const std::string& die = "") {
    // Remembered for RemoteFiles, which reads each kind back in its own way once the server is
    // down.
    m_kind = kind;
    // Each start has folders of its own: nothing is left from the one before.
    const std::string at = "server" + std::to_string(++m_nStarts) + "/";
    fs::create_directories(scratch.Native(at));
    // Kept because a stopped FTP server can no longer be asked, while its files can still be read
    // from here.
    m_strFtpRoot = scratch.Native(at + "ftproot");
    // Starts from a fresh description, so that no logon or address of the previous kind is carried
    // over.
    remote = CBackupStorageInfo();
    remote.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    remote.m_strFTPPath = _T("pc1");
    switch (kind) {
      case ESyncServer::FTP:
        // For FTP only the presence of `die` matters, not its text: it sets the upload limit to 1
        // << 20 = 1048576 bytes.
        ASSERT_TRUE(m_Ftp.Start(scratch.Native(at), m_strFtpRoot, "", "", die.empty() ? 0 : 1 << 20));
        remote.m_FTPLogon.m_strServer = _T("127.0.0.1");
        remote.m_FTPLogon.m_nPort = m_Ftp.Port();
        remote.m_FTPLogon.m_strUser = Wide(CFtpServer::USER);
        remote.m_FTPLogon.m_strPassword = Wide(CFtpServer::PASSWORD);
        break;
      case ESyncServer::S3:
        ASSERT_EQ("", onlinetest::MissingServers()) << "the test servers are not installed";
        ASSERT_TRUE(m_S3.Start(scratch.Native(at + "s3")));
        // The port is the recording proxy's, so that requests pass through the place where faults
        // can be set.
        remote.m_FTPLogon.m_strServer = Wide("s3://ovbucket/office?endpoint=http://127.0.0.1:" +
                                             std::to_string(m_S3.Port()) + "&region=" + CS3Server::REGION);
        remote.m_FTPLogon.m_strUser = Wide(CS3Server::KEY);
        remote.m_FTPLogon.m_strPassword = Wide(CS3Server::SECRET);
        if (!die.empty()) m_S3.Proxy().SetFaults("1 - " + die + " die\n");
        break;
      case ESyncServer::AZURE:
        ASSERT_EQ("", onlinetest::MissingServers()) << "the test servers are not installed";
        ASSERT_TRUE(m_Azure.Start(scratch.Native(at + "az"), true));
        // The container has to exist before the first transfer; it is the "backups" in the address
        // below.
        ASSERT_TRUE(m_Azure.MakeContainer("backups"));
        // The account appears twice because the emulator is addressed by host and port, with the
        // account as the first part of the path.
        remote.m_FTPLogon.m_strServer = Wide("azure://devstoreaccount1/backups/office?endpoint=http://127.0.0.1:" +
                                             std::to_string(m_Azure.Port()) + "/" + CAzurite::ACCOUNT);
        remote.m_FTPLogon.m_strUser = Wide(CAzurite::ACCOUNT);
        remote.m_FTPLogon.m_strPassword = Wide(CAzurite::KEY);
        if (!die.empty()) m_Azure.Proxy().SetFaults("1 - " + die + " die\n");
        break;
    }
  }

  // The files of the remote storage with their bytes, read back through a
  // storage of their own. After the front of an online server went down,
  // the server behind it is asked directly; a dead FTP server's folder is
  // read from the disk.
  std::map<std::string, std::string> RemoteFiles(bool direct = false) {
    std::map<std::string, std::string> files;
    if (m_kind == ESyncServer::FTP && direct) {
      // Cutting off the root including "pc1/" leaves the names a storage would list, so
      // ".../pc1/docs/docs_s1/docs_1.zip" becomes "docs/docs_s1/docs_1.zip".
      const std::string root = m_strFtpRoot + "/pc1/";
      // If no upload got as far as creating the folder, there are simply no files; iterating a
      // missing folder would throw.
      if (!fs::exists(root)) return files;
      for (auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
          files[entry.path().string().substr(root.size())] = storagetest::ReadAll(entry.path().string());
      return files;
    }
    CBackupStorageInfo info = remote;
    if (direct && m_kind != ESyncServer::FTP) {
      // Swaps the proxy's port for that of the server behind it. The colon is part of the search
      // text, so that the same digits elsewhere in the address stay untouched.
      const std::string proxy = std::to_string(m_kind == ESyncServer::S3 ? m_S3.Port() : m_Azure.Port());
      const std::string server = std::to_string(m_kind == ESyncServer::S3 ? m_S3.ServerPort() : m_Azure.ServerPort());
      info.m_FTPLogon.m_strServer.Replace(Wide(":" + proxy), Wide(":" + server));
    }
    KStringArray errors;
    std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(info, errors));
    EXPECT_TRUE(storage) << Joined(errors);
    // A storage that cannot be opened has already failed the test through the EXPECT, so the empty
    // map only avoids using a null pointer.
    if (!storage || !storage->BeginFileListing(1)) return files;
    for (CDiskFileInfo file; storage->GetNextFile(file);) {
      // Every file is fetched to the same scratch name and read into memory before the next one
      // replaces it.
      const std::string copy = scratch.Native("readback");
      EXPECT_TRUE(storage->GetFile(file.m_strName, Wide(copy), errors)) << Joined(errors);
      files[U8(file.m_strName)] = storagetest::ReadAll(copy);
    }
    // The repair information a synchronisation leaves beside the archives
    // is no archive: it is noted apart.
    m_bRemoteRepairFile = files.erase(U8(CBackupFileNames::REPAIR_DATABASE_FILE)) > 0;
    return files;
  }
  // Nothing is filtered out, so a leftover temporary file makes a comparison fail as well. The
  // folder must exist, because the iterator throws otherwise.
  std::map<std::string, std::string> LocalFiles() {
    std::map<std::string, std::string> files;
    const std::string root = scratch.Native("local/");
    for (auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file())
        files[entry.path().string().substr(root.size())] = storagetest::ReadAll(entry.path().string());
    return files;
  }
  // Puts a file on the remote storage through a storage of its own.
  void PutRemote(const std::string& name, const std::string& bytes) {
    // Works on the current `remote`, so StartServer has to run first. A failed ASSERT leaves only
    // this helper, not the test that called it.
    const std::string file = scratch.Write("upload.tmp", bytes);
    KStringArray errors;
    std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(remote, errors));
    ASSERT_TRUE(storage) << Joined(errors);
    ASSERT_TRUE(storage->SendFile(Wide(file), Wide(name), nullptr, errors)) << Joined(errors);
  }
  void PutLocal(const std::string& name, const std::string& bytes) { scratch.Write("local/" + name, bytes); }
  // The bytes of a ZIP archive of one entry that holds `content`.
  std::string Zip(const std::string& content) {
    const std::string file = scratch.Native("made.zip");
    // The scratch name is reused by each call, so the archive of the previous call is removed
    // first.
    fs::remove(file);
    CZipFile zip;
    EXPECT_TRUE(zip.Open(Wide(file)));
    // The fixed entry time keeps the clock out of the archive's bytes.
    EXPECT_TRUE(zip.AddBuffer(_T("file.bin"), content.data(), content.size(), 1700000000));
    EXPECT_TRUE(zip.Close());
    return storagetest::ReadAll(file);
  }

  CBackupStorageInfo local, remote;
  ESyncServer m_kind = ESyncServer::FTP;
  bool m_bRemoteRepairFile = false;  // seen by the last RemoteFiles()
  // Numbers the server folders: the first start in a test uses "server1/", a name that the test of
  // the broken upload builds by hand.
  int m_nStarts = 0;
  std::string m_strFtpRoot;
  CFtpServer m_Ftp;
  CS3Server m_S3;
  CAzurite m_Azure;
};

const ESyncServer kSyncServers[] = {ESyncServer::FTP, ESyncServer::S3, ESyncServer::AZURE};

}  // namespace

TEST_F(SimpleSyncTest, EachRemoteKindAndTheFolderEndInLine) {
  // The local folder's set is a set of this computer: the copies name it.
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  // The set stores into the synchronised folder itself, which is how FindSetObject comes to know
  // "docs" as a set of this computer.
  set.m_strStoragePath = local.m_strStoragePath;
  set.m_strDescription = _T("Documents");
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());

  for (ESyncServer kind : kSyncServers) {
    SCOPED_TRACE(SyncServerName(kind));
    // The previous kind left its fetched files here, and they would count as archives to send to
    // the new server.
    fs::remove_all(scratch.Native("local"));
    ASSERT_NO_FATAL_FAILURE(StartServer(kind));
    const std::string big = storagetest::Pattern(3 << 20, 5);
    // These are no real ZIP files, and they need not be: the archive test runs only on pairs of
    // unequal size, and this test has none.
    PutLocal("docs/docs_s1/docs_1.zip", "first archive");
    PutLocal("docs/docs_s1/docs_1.ovcat", "its catalog");
    PutLocal("docs/docs_s2/docs_2.zip", big);
    PutRemote("docs/docs_s1/docs_1.zip", "first archive");   // on both sides already
    PutRemote("docs/docs_s3/docs_3.zip", "made elsewhere");  // only on the remote side
    PutRemote("laptop/laptop_s1/laptop_1.zip", "another computer's set");

    CRecordingSync sync(local, remote, CBackupStorageSimpleSync::SYNC_BOTH);
    ASSERT_TRUE(sync.ScanAndWait()) << sync.Errors();
    EXPECT_FALSE(sync.IsScanCancelled());
    // Saved after the scan, so the comparison below still works on the listing taken before this
    // file arrived.
    EXPECT_NO_THROW(sync.SaveRepairInformation());
    sync.Compare();

    // The set's archives before the catalogs that name them.
    EXPECT_EQ((std::vector<std::string>{"docs/docs_s2/docs_2.zip", "docs/docs_s1/docs_1.ovcat"}), sync.Sent);
    // Two entries for two files sent: both belong to the set saved above.
    EXPECT_EQ((std::vector<std::string>{"docs", "docs"}), sync.SetObjects);
    // The "laptop" set is unknown to this computer and is fetched all the same; a set object is
    // not needed for copying.
    EXPECT_EQ((std::vector<std::string>{"docs/docs_s3/docs_3.zip", "laptop/laptop_s1/laptop_1.zip"}), sync.Fetched);
    EXPECT_TRUE(sync.Differing.empty());
    const std::map<std::string, std::string> expected = {
        {"docs/docs_s1/docs_1.zip", "first archive"},
        {"docs/docs_s1/docs_1.ovcat", "its catalog"},
        {"docs/docs_s2/docs_2.zip", big},
        {"docs/docs_s3/docs_3.zip", "made elsewhere"},
        {"laptop/laptop_s1/laptop_1.zip", "another computer's set"},
    };
    // Both sides are held against one map, which proves that they are equal and also that nothing
    // was lost or added.
    EXPECT_EQ(expected, LocalFiles());
    EXPECT_EQ(expected, RemoteFiles());
    EXPECT_TRUE(m_bRemoteRepairFile) << "the configuration's repair information went along";

    // In line: a fresh synchronisation finds nothing.
    CRecordingSync again(local, remote, CBackupStorageSimpleSync::SYNC_BOTH);
    // A new object with its own scan is needed here, as the first one still holds the listing from
    // before its copies.
    ASSERT_TRUE(again.ScanAndWait()) << again.Errors();
    again.Compare();
    EXPECT_TRUE(again.Sent.empty() && again.Fetched.empty());
  }
}

// Breaks the second of three transfers and checks three things: the error names the file, the
// third copy is never started, and the broken file does not appear under its name.
TEST_F(SimpleSyncTest, AServerStoppedDuringACopyLeavesNoHalfArchiveAndSaysWhy) {
  struct CCase {
    ESyncServer Kind;
    bool ToRemote;
  };
  // FTP has no row for fetching, because the limit of its test server counts uploaded bytes.
  const CCase cases[] = {
      {ESyncServer::FTP, true}, {ESyncServer::S3, true}, {ESyncServer::AZURE, true}, {ESyncServer::S3, false}, {ESyncServer::AZURE, false},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(std::string(SyncServerName(row.Kind)) + (row.ToRemote ? " to remote" : " to local"));
    fs::remove_all(scratch.Native("local"));
    // Made by hand, since in the rows that fetch nothing else creates the folder before the scan
    // lists it.
    fs::create_directories(scratch.Native("local"));
    // 4 << 20 is 4 MiB, well past the FTP server's limit of 1 MiB, while the 5 bytes of "first"
    // stay far below it.
    const std::string big = storagetest::Pattern(4 << 20, 9);
    // Archives in name order: the second one's transfer breaks.
    const std::vector<std::pair<std::string, std::string>> archives = {
        {"docs/docs_s1/docs_1.zip", "first"}, {"docs/docs_s1/docs_2.zip", big}, {"docs/docs_s1/docs_3.zip", "third"}};
    // Only FTP gets its fault at the start. For the online servers it is set after the files are
    // in place, so that preparing the storage does not set it off.
    ASSERT_NO_FATAL_FAILURE(StartServer(row.Kind, row.Kind == ESyncServer::FTP ? "docs_2.zip" : ""));
    for (const auto& [name, bytes] : archives)
      if (row.ToRemote) PutLocal(name, bytes);
      else PutRemote(name, bytes);
    // The server goes down during the big archive's transfer.
    if (row.Kind != ESyncServer::FTP)
      (row.Kind == ESyncServer::S3 ? m_S3.Proxy() : m_Azure.Proxy()).SetFaults("1 " + std::string(row.ToRemote ? "PUT" : "GET") +
                                                                 " docs_2.zip die\n");

    CRecordingSync sync(local, remote, CBackupStorageSimpleSync::SYNC_BOTH);
    // The scan has to succeed with the fault already armed. It does, because no name is on both
    // sides and so the scan fetches no archive that could use up the fault.
    ASSERT_TRUE(sync.ScanAndWait()) << sync.Errors();
    try {
      sync.Compare();
      ADD_FAILURE() << "the broken copy was not reported";
    } catch (const CBackupStorageProcessor::Exception& failure) {
      const std::string lines = Joined(failure.Lines);
      EXPECT_NE(std::string::npos, lines.find("docs_2.zip")) << lines;
    }
    // The copies stopped at the broken one.
    EXPECT_EQ(2u, (row.ToRemote ? sync.Sent : sync.Fetched).size());

    // Whole files only, under their names: the first, not the broken one.
    if (row.ToRemote) {
      // The server must have ended before its folder is read from the disk, or files could still
      // change during the reading.
      if (row.Kind == ESyncServer::FTP) m_Ftp.WaitEnded();
      // Asks for the direct way, as the proxy or the FTP server is down by now.
      const std::map<std::string, std::string> files = RemoteFiles(true);
      // The map is const and at() throws for a missing name, so count() is asked first; a missing
      // file then shows as an empty string in the failure.
      EXPECT_EQ("first", files.count("docs/docs_s1/docs_1.zip") ? files.at("docs/docs_s1/docs_1.zip") : "");
      EXPECT_EQ(0u, files.count("docs/docs_s1/docs_2.zip"));
      EXPECT_EQ(0u, files.count("docs/docs_s1/docs_3.zip"));
    } else {
      const std::map<std::string, std::string> files = LocalFiles();
      // Compares the whole folder, so a partial file left under a temporary name would fail this
      // too.
      EXPECT_EQ((std::map<std::string, std::string>{{"docs/docs_s1/docs_1.zip", "first"}}), files);
    }
  }
}

// Kills the server process itself in mid-upload, restarts it on the same data folder and lets a
// second synchronisation finish the work. The first run must leave neither the archive nor its
// catalog, the second must send both in the right order.
TEST_F(SimpleSyncTest, AServerKilledDuringALargeUploadLeavesNoHalfArchiveAndTheNextRunSendsItWhole) {
  // The set's folder holds a large archive and its catalog; s3rver itself
  // (no proxy in front, which would take the body whole first) is killed
  // once part of the archive's body reached its disk.
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  set.m_strStoragePath = local.m_strStoragePath;
  set.m_strDescription = _T("Documents");
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  ASSERT_EQ("", onlinetest::MissingServers()) << "the test servers are not installed";
  const std::string folder = scratch.Native("pinned");
  const std::string data = folder + "/s3data";
  // Called again after the restart, because the port is read anew from the server each time.
  auto pointAt = [&](int port) {
    remote = CBackupStorageInfo();
    remote.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    remote.m_strFTPPath = _T("pc1");
    remote.m_FTPLogon.m_strServer = Wide("s3://ovbucket/office?endpoint=http://127.0.0.1:" + std::to_string(port) +
                                         "&region=" + CS3Server::REGION);
    remote.m_FTPLogon.m_strUser = Wide(CS3Server::KEY);
    remote.m_FTPLogon.m_strPassword = Wide(CS3Server::SECRET);
  };
  ASSERT_TRUE(m_S3.Start(folder, false));
  pointAt(m_S3.ServerPort());
  // StartServer is not used here, so the kind is set by hand for RemoteFiles.
  m_kind = ESyncServer::S3;
  // 40 << 20 is 40 MiB, large enough for the polling below to catch the upload while it is still
  // under way.
  const std::string big = storagetest::Pattern(40 << 20, 3);
  PutLocal("docs/docs_s1/docs_1.zip", big);
  PutLocal("docs/docs_s1/docs_1.ovcat", "the catalog that names it");

  // The largest file below the server's folder, in bytes.
  auto largest = [&]() {
    // Stays 0 while the server's folder does not exist yet, so the polling loop just goes on
    // waiting.
    uintmax_t most = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(data, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
      if (it->is_regular_file(error)) most = std::max(most, it->file_size(error));
    return most;
  };
  {
    CRecordingSync sync(local, remote, CBackupStorageSimpleSync::SYNC_BOTH);
    ASSERT_TRUE(sync.ScanAndWait()) << sync.Errors();
    // The text stands if Compare ends without throwing; it does not contain the archive's name, so
    // the check after the join then fails with a readable message.
    std::string failure = "(no failure)";
    // Compare blocks until its copies end, so it runs on a second thread while this one watches
    // the server's disk and picks the moment to stop it. The string is read only after the join.
    std::thread copying([&] {
      try {
        sync.Compare();
      } catch (const CBackupStorageProcessor::Exception& broken) {
        failure = Joined(broken.Lines);
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Waits for 4 MiB of the 40, about a tenth, so that the stop falls inside the body. The
    // deadline keeps a server that receives nothing from holding up the test forever.
    while (largest() < (4u << 20) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(largest(), 4u << 20) << "the body never reached the server";
    // Stopped before the join: the broken connection is what makes Compare return on the other
    // thread.
    m_S3.Stop();
    copying.join();
    EXPECT_NE(std::string::npos, failure.find("docs_1.zip")) << failure;
    // The catalog waits for its archive: it was not sent.
    EXPECT_EQ(std::vector<std::string>{"docs/docs_s1/docs_1.zip"}, sync.Sent);
  }
  // The same server again, on its folder: nothing stands under either name.
  ASSERT_TRUE(m_S3.Start(folder, false));
  pointAt(m_S3.ServerPort());
  std::map<std::string, std::string> files = RemoteFiles();
  EXPECT_EQ(0u, files.count("docs/docs_s1/docs_1.zip")) << files["docs/docs_s1/docs_1.zip"].size() << " bytes kept";
  // The catalog would name an archive that is not there, so its absence matters as much as that of
  // the archive.
  EXPECT_EQ(0u, files.count("docs/docs_s1/docs_1.ovcat"));

  // The next synchronisation sends both, the archive first, whole.
  CRecordingSync again(local, remote, CBackupStorageSimpleSync::SYNC_BOTH);
  // The scan lists the storage afresh and finds both names missing, which is all the recovery
  // needs; no state is carried over from the broken run.
  ASSERT_TRUE(again.ScanAndWait()) << again.Errors();
  again.Compare();
  EXPECT_EQ((std::vector<std::string>{"docs/docs_s1/docs_1.zip", "docs/docs_s1/docs_1.ovcat"}), again.Sent);
  files = RemoteFiles();
  // Compared inside EXPECT_TRUE, so that a failure prints the size and not 40 MiB of bytes.
  EXPECT_TRUE(files["docs/docs_s1/docs_1.zip"] == big) << files["docs/docs_s1/docs_1.zip"].size() << " bytes";
  EXPECT_EQ("the catalog that names it", files["docs/docs_s1/docs_1.ovcat"]);
}

// The server's front goes down in the middle of a large archive's upload
// in parts: the abort goes unheard and s3rver keeps the parts sent. The
// next synchronisation, once the server answers again, ends that upload
// and sends the archive whole; no unfinished upload stays.
TEST_F(SimpleSyncTest, AnUploadTheServerBrokeOffIsAbortedByTheNextSynchronisation) {
  // The fault matches the request for the second part, so one part has already been stored when
  // the front goes down.
  ASSERT_NO_FATAL_FAILURE(StartServer(ESyncServer::S3, "partNumber=2&"));
  // Looks into the server's own folder, since an unfinished upload does not show in a listing of
  // objects. "server1" is the folder of this test's first and only StartServer.
  const std::string uploads = scratch.Native("server1/s3/s3data/ovbucket/._S3rver_uploads");
  auto unfinished = [&] {
    size_t count = 0;
    // A missing folder counts as 0; otherwise each entry in it is one upload that was neither
    // completed nor aborted.
    if (fs::exists(uploads)) count = static_cast<size_t>(std::distance(fs::directory_iterator(uploads), {}));
    return count;
  };
  const std::string big = storagetest::Pattern(40 << 20, 5);
  PutLocal("docs/docs_s1/docs_1.zip", big);
  {
    CRecordingSync sync(local, remote, CBackupStorageSimpleSync::SYNC_BOTH);
    ASSERT_TRUE(sync.ScanAndWait()) << sync.Errors();
    std::string failure = "(no failure)";
    try {
      sync.Compare();
    } catch (const CBackupStorageProcessor::Exception& broken) {
      failure = Joined(broken.Lines);
    }
    EXPECT_NE(std::string::npos, failure.find("docs_1.zip")) << failure;
  }
  // Confirms that the break really left an upload behind; without this, the 0 at the end would
  // prove nothing.
  EXPECT_EQ(1u, unfinished());

  // Only the front is started again. `remote` is not changed, so the second run reaches the server
  // under the same address.
  ASSERT_TRUE(m_S3.Proxy().StartAgain());
  CRecordingSync again(local, remote, CBackupStorageSimpleSync::SYNC_BOTH);
  ASSERT_TRUE(again.ScanAndWait()) << again.Errors();
  again.Compare();
  EXPECT_EQ(std::vector<std::string>{"docs/docs_s1/docs_1.zip"}, again.Sent);
  EXPECT_EQ(0u, unfinished());
  EXPECT_TRUE(RemoteFiles()["docs/docs_s1/docs_1.zip"] == big);
}

// Puts every combination of whole and cut copies on the two sides. A side is replaced only if its
// own copy fails and the other passes; in the other cases both must keep their bytes.
TEST_F(SimpleSyncTest, ACopyThatFailsTheArchiveTestIsReplacedByOneThatPasses) {
  const std::string whole = Zip(storagetest::Pattern(200000, 4));
  // Different content lengths give archives of different sizes; two copies of the same size would
  // never reach the archive test.
  const std::string other = Zip(storagetest::Pattern(300000, 5));
  // A ZIP archive keeps its directory at the end, so the first half alone cannot be read as an
  // archive.
  const std::string cut = whole.substr(0, whole.size() / 2);
  struct CCase {
    const char* What;
    std::string Local, Remote;
    std::vector<std::string> Sent, Fetched;
    std::string Kept;  // what both sides hold afterwards ("" when they still differ)
    const char* Said;  // in the set's differences ("" for none)
  };
  // The catalog exists only locally and is therefore sent in every row, after the archive if that
  // goes too. In the last row substr(1) drops one byte, so that the two broken copies differ in
  // size.
  const CCase cases[] = {
      {"a broken remote copy", whole, cut, {"docs/docs_s1/docs_1.zip", "docs/docs_s1/docs_1.ovcat"}, {}, whole, ""},
      {"a broken local copy", cut, whole, {"docs/docs_s1/docs_1.ovcat"}, {"docs/docs_s1/docs_1.zip"}, whole, ""},
      {"two whole copies", whole, other, {"docs/docs_s1/docs_1.ovcat"}, {}, "", "both copies pass the archive test"},
      {"two broken copies", cut, cut.substr(1), {"docs/docs_s1/docs_1.ovcat"}, {}, "", "neither copy passes"},
  };
  for (ESyncServer kind : {ESyncServer::S3, ESyncServer::FTP}) {
    for (const CCase& row : cases) {
      SCOPED_TRACE(std::string(SyncServerName(kind)) + ": " + row.What);
      fs::remove_all(scratch.Native("local"));
      // Every row gets a server with empty folders, because the row before may have changed the
      // remote copy.
      ASSERT_NO_FATAL_FAILURE(StartServer(kind));
      PutLocal("docs/docs_s1/docs_1.zip", row.Local);
      PutLocal("docs/docs_s1/docs_1.ovcat", "catalog");
      PutRemote("docs/docs_s1/docs_1.zip", row.Remote);
      CRecordingSync sync(local, remote, CBackupStorageSimpleSync::SYNC_BOTH);
      ASSERT_TRUE(sync.ScanAndWait()) << sync.Errors();
      sync.Compare();
      EXPECT_EQ(row.Sent, sync.Sent);
      EXPECT_EQ(row.Fetched, sync.Fetched);
      const std::string localCopy = LocalFiles()["docs/docs_s1/docs_1.zip"];
      const std::string remoteCopy = RemoteFiles()["docs/docs_s1/docs_1.zip"];
      // An empty Kept marks the rows without a winner: there each side must still hold exactly
      // what it was given, and the set must be named with its reason.
      if (!row.Kept.empty()) {
        EXPECT_TRUE(localCopy == row.Kept && remoteCopy == row.Kept);
        EXPECT_TRUE(sync.Differing.empty());
      } else {
        EXPECT_TRUE(localCopy == row.Local && remoteCopy == row.Remote) << "a copy was replaced";
        EXPECT_EQ(std::vector<std::string>{"docs"}, sync.Differing);
        EXPECT_NE(std::string::npos, sync.Differences.find(row.Said)) << sync.Differences;
        // The reason has to name the file as well, because one set may report several.
        EXPECT_NE(std::string::npos, sync.Differences.find("docs/docs_s1/docs_1.zip")) << sync.Differences;
      }
    }
  }
}

TEST_F(SimpleSyncTest, ArchivesThatDifferAreNamedAndLeftAlone) {
  // One server serves all three modes, since the runs below copy nothing and so find the same
  // state.
  ASSERT_NO_FATAL_FAILURE(StartServer(ESyncServer::S3));
  // 10 bytes against 19, and neither is a ZIP file: the pair fails the test on both sides and is
  // kept.
  PutLocal("docs/docs_s1/docs_1.zip", "local copy");
  PutRemote("docs/docs_s1/docs_1.zip", "remote copy, longer");
  PutLocal("docs/docs_s1/docs_2.zip", "only here");
  PutRemote("mail/mail_s1/mail_1.zip", "only there");

  struct CCase {
    int Mode;
    std::vector<std::string> Sent, Fetched;
  };
  // The mode limits what is copied but not what is reported, so "docs" is expected as differing in
  // each row.
  const CCase cases[] = {
      {CBackupStorageSimpleSync::SYNC_TO_REMOTE_ONLY, {"docs/docs_s1/docs_2.zip"}, {}},
      {CBackupStorageSimpleSync::SYNC_TO_LOCAL_ONLY, {}, {"mail/mail_s1/mail_1.zip"}},
      {CBackupStorageSimpleSync::SYNC_BOTH, {"docs/docs_s1/docs_2.zip"}, {"mail/mail_s1/mail_1.zip"}},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.Mode);
    CRecordingSync sync(local, remote, row.Mode);
    sync.Copy = false;
    ASSERT_TRUE(sync.ScanAndWait()) << sync.Errors();
    sync.Compare();
    EXPECT_EQ(row.Sent, sync.Sent);
    EXPECT_EQ(row.Fetched, sync.Fetched);
    EXPECT_EQ(std::vector<std::string>{"docs"}, sync.Differing);
    // No set was saved in this test, so each recorded send carries an empty set name.
    EXPECT_EQ(std::vector<std::string>(row.Sent.size(), ""), sync.SetObjects);  // no set of this computer
  }
  EXPECT_EQ("local copy", storagetest::ReadAll(scratch.Native("local/docs/docs_s1/docs_1.zip")));
}

TEST_F(SimpleSyncTest, AStorageThatCannotBeReadOrAWrongPairIsReported) {
  ASSERT_NO_FATAL_FAILURE(StartServer(ESyncServer::S3));
  CBackupStorageInfo refused = remote;
  // The address stays right and only the password is wrong, so the server answers and refuses.
  refused.m_FTPLogon.m_strPassword = _T("not the secret");
  CBackupStorageInfo gone = remote;
  gone.m_FTPLogon.m_strServer = _T("s3://ovbucket?endpoint=http://127.0.0.1:1");
  CBackupStorageInfo folder;
  folder.m_strStoragePath = scratch.Path("elsewhere/");
  struct CCase {
    const char* What;
    CBackupStorageInfo Local, Remote;
    std::vector<std::string> Said;
  };
  // The first two rows fail when the remote side is opened or read; the last two are turned away
  // before any storage is opened.
  const CCase cases[] = {
      {"a refused logon", local, refused, {"The remote storage s3://ovbucket/office/pc1/ cannot be read:"}},
      {"no server", local, gone, {"The remote storage s3://ovbucket/pc1/ cannot be read:"}},
      {"a folder as remote", local, folder, {"must be an FTP server or an online storage"}},
      {"a server as local", remote, remote, {"The local storage must be a folder."}},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.What);
    CRecordingSync sync(row.Local, row.Remote, CBackupStorageSimpleSync::SYNC_BOTH);
    EXPECT_FALSE(sync.ScanAndWait());
    // A failed scan must not look like a cancelled one, since only the failure leaves lines to
    // show.
    EXPECT_FALSE(sync.IsScanCancelled());
    const std::string errors = sync.Errors();
    for (const std::string& said : row.Said) EXPECT_NE(std::string::npos, errors.find(said)) << errors;
    // The errors name the storage, and that name must not bring the logon with it.
    EXPECT_EQ(std::string::npos, errors.find(CS3Server::SECRET)) << errors;
    sync.Compare();  // after a failed scan: nothing
    EXPECT_TRUE(sync.Sent.empty() && sync.Fetched.empty());
  }

  // A scan cancelled while the server keeps it waiting says nothing: a
  // server that takes the connection and never answers.
  servertest::CSilentServer silent;
  ASSERT_TRUE(silent.Start());
  CBackupStorageInfo waiting = remote;
  waiting.m_FTPLogon.m_strServer = Wide("s3://ovbucket?endpoint=http://127.0.0.1:" + std::to_string(silent.Port()));
  CRecordingSync sync(local, waiting, CBackupStorageSimpleSync::SYNC_BOTH);
  sync.StartScan();
  // Cancelled straight after the start, so the flag may be seen before or during the wait for the
  // server; the outcome must be the same.
  sync.CancelScan();
  // The server never answers, so the scan can end only because the cancel reaches it.
  EXPECT_TRUE(sync.WaitForScanEnd());
  EXPECT_TRUE(sync.IsScanCancelled());
  EXPECT_FALSE(sync.IsScanOK());
  // ReadSide returns before it adds its lines once the flag is set.
  EXPECT_EQ("", sync.Errors());
}

TEST_F(SimpleSyncTest, ANameThatWouldLeaveTheLocalFolderIsRefused) {
  ASSERT_NO_FATAL_FAILURE(StartServer(ESyncServer::S3));
  // Gives the scan something ordinary to read; it must succeed, or ToLocal would throw for want of
  // a scan and not because of the name.
  PutRemote("docs/docs_s1/docs_1.zip", "fine");
  CRecordingSync sync(local, remote, CBackupStorageSimpleSync::SYNC_BOTH);
  ASSERT_TRUE(sync.ScanAndWait()) << sync.Errors();
  // The set and the archive are made by hand, because the name has to reach ToLocal exactly as
  // written.
  CBackupStorageProcessor::CSetInfo set;
  set.m_strName = _T("docs");
  CBackupStorageProcessor::CArchive archive;
  // The first ".." leads back to the local root and the second one above it, so the file would
  // land as "outside.zip" in the scratch folder, where the last check looks.
  archive.m_strFileName = _T("docs/../../outside.zip");
  try {
    // The qualified call goes past the recording override straight to the base form.
    sync.CBackupStorageSimpleSync::ToLocal(set, archive, nullptr);
    ADD_FAILURE() << "the name was taken";
  } catch (const CBackupStorageProcessor::Exception& failure) {
    EXPECT_NE(std::string::npos, Joined(failure.Lines).find("not a name below the local storage folder"));
  }
  EXPECT_FALSE(fs::exists(scratch.Native("outside.zip")));
}

// Runs the same comparison twice, with the set locked and then free. Only the sending side may
// change: the local archive waits for the second round, the remote one is handed over in both.
TEST_F(SimpleSyncTest, ASetThatRunsNowSendsNothingUntilItEnds) {
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  set.m_strStoragePath = local.m_strStoragePath;
  set.m_strDescription = _T("Documents");
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  ASSERT_NO_FATAL_FAILURE(StartServer(ESyncServer::FTP));
  PutLocal("docs/docs_s1/docs_1.zip", "being written");
  PutRemote("docs/docs_s0/docs_0.zip", "fetched all the same");
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "running" : "ended");
    if (running) ASSERT_TRUE(set.LockProcess(nullptr));
    CRecordingSync sync(local, remote, CBackupStorageSimpleSync::SYNC_BOTH);
    // Without copying, the second round finds the same files missing as the first.
    sync.Copy = false;
    ASSERT_TRUE(sync.ScanAndWait()) << sync.Errors();
    // The lock is looked up during Compare, not during the scan, so it has to be held until this
    // call returns.
    sync.Compare();
    if (running) set.UnLockProcess();
    EXPECT_EQ(running ? std::vector<std::string>{} : std::vector<std::string>{"docs/docs_s1/docs_1.zip"}, sync.Sent);
    EXPECT_EQ(std::vector<std::string>{"docs/docs_s0/docs_0.zip"}, sync.Fetched);
  }
}
