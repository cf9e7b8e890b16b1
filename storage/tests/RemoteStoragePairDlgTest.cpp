// The window that sets the local and remote storage pair: what it shows of
// a saved pair, a wrong field refused with a box that says what is wrong
// (and the file left as it was), Cancel and a failed save changing nothing,
// and a pair written through it that the synchronisation then brings into
// line with a real S3 server.
#include "storage/RemoteStoragePairDlg.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "engine/sync/BackupStorageSimpleSync.h"
#include "testing/OnlineServerSupport.h"
#include "testing/SimpleSyncTestSupport.h"
#include "storage/tests/StorageTestSupport.h"
#include "testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string PairDlgFileBytes() {
  std::ifstream in(std::string(CImmutableANSIString(CLocalRemoteBackupStorages::GetFileName(), CP_UTF8)),
                   std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<none>");
}

// UTF-8 on both sides lets the tests compare a KString with plain literals and with the paths that
// TempFolder returns.
std::string PairDlgU8(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }

// Fixture for tests that work the modal window from inside its own message loop. Tests call Run
// with a function that types into the controls, then check three things: the result, the box texts
// gathered in Shown, and the pair file or the pair object.
class RemoteStoragePairDlgTest : public storagewin::StorageWindowTest {
 protected:
  // The tables fill this by position, so the order of the members matters: folder, server, port,
  // user, password, path. All are strings, so a swapped pair would still compile.
  struct Fields {
    std::string folder, server, port, user, password, path;
  };
  // Runs the window on a freshly loaded pair; `drive` works on it, then
  // `button` ends it (and Cancel, if it is still open). The result.
  INT_PTR Run(CLocalRemoteBackupStorages& pair, const std::function<void(HWND)>& drive, int button = IDOK) {
    // The window gets the caller's pair by pointer, so a test can check afterwards whether the
    // window changed it.
    CRemoteStoragePairDlg dialog(&pair, nullptr);
    // The hook has to be set before DoModal, which doesn't return until the window has ended; all
    // the work on the controls happens inside it.
    ui::SetModalHook([&](HWND hwnd) {
      // Removed first, so the hook serves this one window and isn't run again for another modal
      // one.
      ui::SetModalHook(nullptr);
      drive(hwnd);
      // `drive` may have ended the window itself; then there is nothing left to press.
      if (::IsWindowVisible(hwnd)) ui::test::Click(hwnd, button);
      // Taken between the button and the Cancel below, since this is the only moment that tells a
      // refused OK from an accepted one.
      StillOpen = ::IsWindowVisible(hwnd) != FALSE;
      // A window that refused OK would keep DoModal waiting for ever. Cancelling it means a
      // refused OK comes back as IDCANCEL with StillOpen true, while a plain Cancel gives IDCANCEL
      // with StillOpen false.
      if (StillOpen) ui::test::Click(hwnd, IDCANCEL);
    });
    return dialog.DoModal();
  }
  // Sets all six boxes, the empty ones too. The window opens filled from the saved pair, so a
  // skipped empty field would keep its old value: the "no FTP user" row would still hold "anna"
  // and pass the check it should fail.
  static void Type(HWND hwnd, const Fields& fields) {
    const struct {
      int id;
      // References into `fields`, which outlives this table; nothing is copied.
      const std::string& text;
    } boxes[] = {{IDC_RSPAIR_FOLDER, fields.folder}, {IDC_RSPAIR_SERVER, fields.server},
                 {IDC_RSPAIR_PORT, fields.port},     {IDC_RSPAIR_USER, fields.user},
                 {IDC_RSPAIR_PASSWORD, fields.password}, {IDC_RSPAIR_PATH, fields.path}};
    for (const auto& box : boxes) CWnd::FromHandle(hwnd)->SetDlgItemText(box.id, KString::GetStringFromANSI(box.text.c_str()));
  }
  // A pair saved before the window opens: an FTP server.
  void SaveFtpPair() {
    // An ASSERT in a helper only leaves the helper, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    CLocalRemoteBackupStorages pair;
    pair.GetLocal().m_strStoragePath = m_files.Path("before/");
    pair.GetRemote().m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    pair.GetRemote().m_FTPLogon.m_strServer = _T("ftp.example.net(both)");
    pair.GetRemote().m_FTPLogon.m_nPort = 2121;
    pair.GetRemote().m_FTPLogon.m_strUser = _T("anna");
    pair.GetRemote().m_FTPLogon.m_strPassword = _T("old secret");
    pair.GetRemote().m_strFTPPath = _T("pc1");
    ASSERT_TRUE(pair.Save());
  }
  // Builds the expected box from the same language text the window uses, with `detail` put in for
  // its %s, so the whole message is compared and not just a part of it.
  std::u16string Message(int number, const std::string& detail) {
    const KString text = m_lang.GetMessage(number, static_cast<const TCHAR*>(KString::GetStringFromANSI(detail.c_str())));
    return std::u16string(static_cast<const TCHAR*>(text));
  }

  ov::test::TempFolder m_files;
  // Set by Run: whether the window was still there after the button was pressed.
  bool StillOpen = false;
};

TEST_F(RemoteStoragePairDlgTest, ShowsTheSavedPairAndCancelChangesNothing) {
  m_files.MakeFolder("before");
  ASSERT_NO_FATAL_FAILURE(SaveFtpPair());
  const std::string saved = PairDlgFileBytes();
  CLocalRemoteBackupStorages pair;
  // Filled inside the hook, because the controls no longer exist once Run has returned.
  std::map<int, std::u16string> shown;
  bool portEnabled = false;
  EXPECT_EQ(IDCANCEL, Run(
                          pair,
                          [&](HWND hwnd) {
                            for (int id : {IDC_RSPAIR_FOLDER, IDC_RSPAIR_SERVER, IDC_RSPAIR_PORT, IDC_RSPAIR_USER,
                                           IDC_RSPAIR_PASSWORD, IDC_RSPAIR_PATH})
                              shown[id] = ItemText(hwnd, id);
                            portEnabled = ::IsWindowEnabled(::GetDlgItem(hwnd, IDC_RSPAIR_PORT));
                            // Edits, then Cancel.
                            Type(hwnd, {m_files.Native("before"), "s3://other", "", "key", "secret", "x"});
                          },
                          IDCANCEL));
  EXPECT_EQ(std::u16string(m_files.Wide("before/")), shown[IDC_RSPAIR_FOLDER]);
  EXPECT_EQ(u"ftp.example.net(both)", shown[IDC_RSPAIR_SERVER]);
  EXPECT_EQ(u"2121", shown[IDC_RSPAIR_PORT]);
  EXPECT_EQ(u"anna", shown[IDC_RSPAIR_USER]);
  EXPECT_EQ(u"old secret", shown[IDC_RSPAIR_PASSWORD]);
  EXPECT_EQ(u"pc1", shown[IDC_RSPAIR_PATH]);
  EXPECT_TRUE(portEnabled);
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(saved, PairDlgFileBytes());
  EXPECT_EQ("ftp.example.net(both)", PairDlgU8(pair.GetRemote().m_FTPLogon.m_strServer));
}

TEST_F(RemoteStoragePairDlgTest, AWrongFieldIsRefusedWithWhatIsWrongAndNothingIsWritten) {
  m_files.MakeFolder("before");
  m_files.MakeFolder("local");
  m_files.Write("a-file", "x");
  // A valid pair is on disk first, so a refused OK that wrote anything would change the bytes
  // compared below.
  ASSERT_NO_FATAL_FAILURE(SaveFtpPair());
  const std::string saved = PairDlgFileBytes();
  const std::string local = m_files.Native("local");
  struct Row {
    const char* what;
    Fields fields;
    int text;
    std::string detail;  // of the text's %s
  } rows[] = {
      {"no folder", {"", "ftp.example.net", "21", "u", "p", ""}, IDS_RSPAIR_NO_FOLDER, ""},
      {"a relative folder", {"local", "ftp.example.net", "21", "u", "p", ""}, IDS_RSPAIR_NOT_A_FOLDER, "local"},
      {"a missing folder", {local + "/gone", "ftp.example.net", "21", "u", "p", ""}, IDS_RSPAIR_NOT_A_FOLDER,
       local + "/gone"},
      {"a file", {m_files.Native("a-file"), "ftp.example.net", "21", "u", "p", ""}, IDS_RSPAIR_NOT_A_FOLDER, m_files.Native("a-file")},
      {"no server", {local, "  ", "21", "u", "p", ""}, IDS_RSPAIR_NO_SERVER, ""},
      {"a web address", {local, "https://files.example.net/up", "21", "u", "p", ""}, IDS_RSPAIR_BAD_SERVER,
       "https://files.example.net/up"},
      {"a misspelt scheme", {local, "s4://bucket", "21", "u", "p", ""}, IDS_RSPAIR_BAD_SERVER, "s4://bucket"},
      {"a user in the host", {local, "me@ftp.example.net", "21", "u", "p", ""}, IDS_RSPAIR_BAD_SERVER,
       "me@ftp.example.net"},
      {"a blank in the host", {local, "ftp example", "21", "u", "p", ""}, IDS_RSPAIR_BAD_SERVER, "ftp example"},
      {"port 0", {local, "ftp.example.net", "0", "u", "p", ""}, IDS_RSPAIR_BAD_PORT, ""},
      {"port too large", {local, "ftp.example.net", "65536", "u", "p", ""}, IDS_RSPAIR_BAD_PORT, ""},
      {"port no number", {local, "ftp.example.net", "2x", "u", "p", ""}, IDS_RSPAIR_BAD_PORT, ""},
      {"no FTP user", {local, "ftp.example.net", "21", "", "p", ""}, IDS_RSPAIR_NO_USER, ""},
      {"no S3 secret", {local, "s3://bucket/pc1", "", "key", "", ""}, IDS_RSPAIR_NO_KEY, ""},
      {"no Google key", {local, "gs://bucket", "", "", "secret", ""}, IDS_RSPAIR_NO_KEY, ""},
      {"no Azure key", {local, "azure://account/container", "", "", "", ""}, IDS_RSPAIR_NO_ACCOUNT_KEY, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Shown.clear();
    CLocalRemoteBackupStorages pair;
    // OK is pressed here; IDCANCEL comes from Run cancelling the window that refused it.
    EXPECT_EQ(IDCANCEL, Run(pair, [&](HWND hwnd) { Type(hwnd, row.fields); }));
    EXPECT_TRUE(StillOpen) << "OK closed the window";
    // Exactly one box per press; ASSERT, because Shown[0] is read next.
    ASSERT_EQ(1u, Shown.size());
    EXPECT_EQ(Message(row.text, row.detail), Shown[0]);
    EXPECT_EQ(saved, PairDlgFileBytes());
    // The rows type other users, such as "u" or "key", so "anna" shows that the refused fields did
    // not reach the caller's pair.
    EXPECT_EQ("anna", PairDlgU8(pair.GetRemote().m_FTPLogon.m_strUser));
  }

  // An online address the engine cannot use: the box carries its reason.
  const char* const addresses[] = {"s3://", "s3://bucket?endpoint=ftp://host", "azure://account",
                                   "gs://bucket?style=sideways"};
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    Shown.clear();
    CLocalRemoteBackupStorages pair;
    EXPECT_EQ(IDCANCEL, Run(pair, [&](HWND hwnd) { Type(hwnd, {local, address, "", "key", "secret", ""}); }));
    ASSERT_EQ(1u, Shown.size());
    // The expected reason comes from the engine's own parser, so this test doesn't repeat its
    // wording. The ASSERT_FALSE also proves that the address really is one the engine refuses.
    COnlineStorageAddress parsed;
    KString why;
    ASSERT_FALSE(parsed.Parse(KString::GetStringFromANSI(address), _T(""), why));
    std::string reason = PairDlgU8(why);
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    // The reason is compared without its closing full stops: "abc." is expected in the box as
    // "abc", placed inside the message's own sentence.
    EXPECT_EQ(Message(IDS_RSPAIR_BAD_ADDRESS, reason), Shown[0]);
    EXPECT_NE(std::u16string::npos, Shown[0].find(u"azure://ACCOUNT/CONTAINER/FOLDER"));
    EXPECT_EQ(saved, PairDlgFileBytes());
  }
}

TEST_F(RemoteStoragePairDlgTest, OKWritesThePairPrivatelyAsTyped) {
  m_files.MakeFolder("local");
  struct Row {
    const char* what;
    Fields fields;
    int port;  // as saved
  } rows[] = {
      {"FTP with TLS", {m_files.Native("local"), "ftp.example.net(ctrl)", "2121", "anna", " pass word ", "pc1"}, 2121},
      {"FTP by address", {m_files.Native("local") + "/", "[::1]", "21", "anna", "x", ""}, 21},
      {"S3 at a gateway", {m_files.Native("local"), "s3://backups/pc1?endpoint=https://rgw.example.net:7480", "", "AKIA", "s/k+1", "office"}, 21},
      {"Azure", {m_files.Native("local"), "azure://officestore/backups", "21", "", "a2V5", ""}, 21},
  };
  // Each row after the first opens on the pair that the row before it saved, so it also covers
  // replacing one kind of server with another.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Shown.clear();
    CLocalRemoteBackupStorages pair;
    EXPECT_EQ(IDOK, Run(pair, [&](HWND hwnd) { Type(hwnd, row.fields); }));
    EXPECT_TRUE(Shown.empty()) << (Shown.empty() ? "" : std::string(CImmutableANSIString(Shown[0].c_str(), CP_UTF8)));

    const std::string file = PairDlgU8(CLocalRemoteBackupStorages::GetFileName());
    struct stat info {};
    ASSERT_EQ(0, ::stat(file.c_str(), &info));
    // The file holds the password, so only its owner may read or write it. The mask drops the file
    // type bits: a regular file's 0100600 becomes 0600.
    EXPECT_EQ(0600u, info.st_mode & 0777u);
    // No temporary file is left beside it.
    for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path()))
      EXPECT_EQ(std::string::npos, entry.path().filename().string().find("remotestorages.dat.")) << entry.path();

    // A new object reads the pair back from the file, so these checks cover what was stored and
    // not what the window left in memory.
    const CLocalRemoteBackupStorages loaded;
    EXPECT_TRUE(loaded.IsConfigured());
    // One slash at the end is expected whether the folder was typed without it, as in the first
    // row, or with it, as in the second.
    EXPECT_EQ(m_files.Native("local") + "/", PairDlgU8(loaded.GetLocal().m_strStoragePath));
    EXPECT_EQ(CBackupStorageInfo::STORAGE_FOLDER, loaded.GetLocal().m_nStorageType);
    const CBackupStorageInfo& remote = loaded.GetRemote();
    EXPECT_EQ(CBackupStorageInfo::STORAGE_FTP, remote.m_nStorageType);
    EXPECT_EQ(row.fields.server, PairDlgU8(remote.m_FTPLogon.m_strServer));
    // A port left blank, as in the S3 row, is saved as 21.
    EXPECT_EQ(row.port, remote.m_FTPLogon.m_nPort);
    EXPECT_EQ(row.fields.user, PairDlgU8(remote.m_FTPLogon.m_strUser));
    // The password is kept exactly, including the blanks around " pass word ".
    EXPECT_EQ(row.fields.password, PairDlgU8(remote.m_FTPLogon.m_strPassword));
    EXPECT_EQ(row.fields.path, PairDlgU8(remote.m_strFTPPath));
  }
}

TEST_F(RemoteStoragePairDlgTest, AFailedSaveSaysSoAndKeepsTheWindowAndThePair) {
  m_files.MakeFolder("local");
  // The file's place is taken by a folder: the rename into place fails.
  const std::string file = PairDlgU8(CLocalRemoteBackupStorages::GetFileName());
  // This also creates any missing parent folders. A plain file can't be renamed over a directory,
  // so the save fails at its last step.
  fs::create_directories(file + "/blocked");
  CLocalRemoteBackupStorages pair;
  EXPECT_EQ(IDCANCEL,
            Run(pair, [&](HWND hwnd) { Type(hwnd, {m_files.Native("local"), "ftp.example.net", "21", "anna", "p", ""}); }));
  EXPECT_TRUE(StillOpen);
  ASSERT_EQ(1u, Shown.size());
  EXPECT_EQ(Message(IDS_RSPAIR_NOT_SAVED, file), Shown[0]);
  EXPECT_FALSE(pair.IsConfigured()) << "the caller's pair took fields that were not saved";
  EXPECT_TRUE(fs::is_directory(file + "/blocked"));
}

// The pair typed into the window is the one the synchronisation opens: a
// folder's archive reaches the S3 server, the server's reaches the folder.
TEST_F(RemoteStoragePairDlgTest, APairSetHereIsWhatTheSynchronisationBringsIntoLine) {
  ASSERT_EQ("", onlinetest::MissingServers()) << "the test servers are not installed";
  onlinetest::CS3Server s3;
  ASSERT_TRUE(s3.Start(m_files.Native("s3server")));
  // This archive exists only in the folder and docs_2.zip below only on the server, so each
  // direction has one file to carry.
  m_files.Write("local/docs/docs_s1/docs_1.zip", "made here");
  // The test server's port is known only once it has started, so the address is put together here.
  const std::string address = "s3://ovbucket/office?endpoint=http://127.0.0.1:" + std::to_string(s3.Port()) +
                              "&region=" + onlinetest::CS3Server::REGION;
  CLocalRemoteBackupStorages pair;
  ASSERT_EQ(IDOK, Run(pair, [&](HWND hwnd) {
              Type(hwnd, {m_files.Native("local"), address, "", onlinetest::CS3Server::KEY, onlinetest::CS3Server::SECRET, "pc1"});
            }));
  ASSERT_TRUE(Shown.empty());

  // What "/REMOTESYNC" does: the pair from its file, compared and copied.
  const CLocalRemoteBackupStorages saved;
  ASSERT_TRUE(saved.IsConfigured());
  {
    // The block closes both storages before the synchronisation opens its own.
    KStringArray errors;
    std::unique_ptr<CBackupStorage> near, far;
    ASSERT_TRUE(saved.Open(near, far, errors));
    // Written outside "local", so the synchronisation can't find it there and the copy checked
    // later must have come from the server.
    m_files.Write("remote-archive", "made elsewhere");
    // Sent through the saved pair itself, so it lands under the same bucket and path that the
    // synchronisation will look in.
    ASSERT_TRUE(far->SendFile(m_files.Path("remote-archive"), _T("docs/docs_s2/docs_2.zip"), nullptr, errors));
  }
  CBackupStorageSimpleSync sync(saved.GetLocal(), saved.GetRemote(), CBackupStorageSimpleSync::SYNC_BOTH);
  sync.StartScan();
  // The scan runs on its own after StartScan; its errors and result are read only once it has
  // ended.
  ASSERT_TRUE(synctest::WaitForScanEnd(sync));
  KStringArray scanErrors;
  sync.GetScanErrors(scanErrors);
  ASSERT_TRUE(sync.IsScanOK()) << (scanErrors.GetSize() ? PairDlgU8(scanErrors[0]) : std::string());
  // Needs a finished, successful scan. The copies are checked directly after it returns.
  sync.Compare();

  EXPECT_EQ("made elsewhere", m_files.Read("local/docs/docs_s2/docs_2.zip"));
  KStringArray errors;
  std::unique_ptr<CBackupStorage> near, far;
  // Opened afresh to fetch the folder's archive back from the server, which shows that the upload
  // really arrived there.
  ASSERT_TRUE(saved.Open(near, far, errors));
  ASSERT_TRUE(far->GetFile(_T("docs/docs_s1/docs_1.zip"), m_files.Path("fetched"), errors)) << PairDlgU8(errors.GetSize() ? errors[0] : KString());
  EXPECT_EQ("made here", m_files.Read("fetched"));
}

}  // namespace
