// The remote storage synchronisation window over a real local folder and a
// real FTP server on a loopback port: the two passes and their bars, the
// box and the set's log when an archive fails (the server goes down during
// its upload), a cancel during the scan, the silent start, and the
// "/REMOTESYNC" road with and without a storage pair.
#include "runs/RemoteStorageSyncPage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>

#include "engine/storages/LocalRemoteBackupStorages.h"
#include "engine/base/BackupFileNames.h"
#include "engine/base/ReserveSettingStorage.h"
#include "testing/ServerTestSupport.h"
#include "runs/tests/RunWindowTestSupport.h"
#include "testing/RequiredInCI.h"

namespace {

namespace fs = std::filesystem;
using servertest::CFtpServer;

std::string SyncFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Retries without waits between them.
KString SyncNoRetryWaits(int id) {
  if (id == -21 || id == -20) return KString(_T("0"));
  return KString();
}

std::u16string SyncText(const KString& text) { return std::u16string(static_cast<const TCHAR*>(text)); }

class RemoteStorageSyncPageTest : public runtest::CRunWindowTest {
 protected:
  void SetUp() override {
    runtest::CRunWindowTest::SetUp();
    CReserveSettingStorage::lpGetByID = &SyncNoRetryWaits;
    if (!servertest::HavePythonModule("pyftpdlib")) OV_SKIP_UNLESS_CI() << "pyftpdlib is not installed";
    // The program's own texts, so that boxes read as a user reads them.
    ASSERT_TRUE(runtest::LoadProgramTexts(m_english));
    g_pLangManager = &m_english;
    m_Local.m_strStoragePath = scratch.Path("local/");
    fs::create_directories(scratch.Native("local"));
  }
  void TearDown() override {
    m_Server.Stop();
    CReserveSettingStorage::lpGetByID = nullptr;
    runtest::CRunWindowTest::TearDown();
  }
  // The FTP server; `dieAfterBytes` > 0: it goes down once an upload
  // brought that many bytes.
  void StartServer(long dieAfterBytes = 0) {
    ASSERT_TRUE(m_Server.Start(scratch.Native(""), scratch.Native("ftproot"), "", "", dieAfterBytes));
    m_Remote.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    m_Remote.m_strFTPPath = _T("backups");
    m_Remote.m_FTPLogon.m_strServer = _T("127.0.0.1");
    m_Remote.m_FTPLogon.m_nPort = m_Server.Port();
    m_Remote.m_FTPLogon.m_strUser = KString::GetStringFromANSI(CFtpServer::USER);
    m_Remote.m_FTPLogon.m_strPassword = KString::GetStringFromANSI(CFtpServer::PASSWORD);
  }
  void PutLocal(const std::string& name, const std::string& bytes) { scratch.Write("local/" + name, bytes); }
  void PutRemote(const std::string& name, const std::string& bytes) { scratch.Write("ftproot/backups/" + name, bytes); }
  bool OnRemote(const std::string& name) { return fs::exists(scratch.Native("ftproot/backups/" + name)); }

  // Runs the window; `act` works on it once its worker has ended (when it
  // is still there), then it is closed.
  INT_PTR Run(CRemoteStorageSyncPage& page, const std::function<void(HWND)>& act = {},
              const std::function<void(HWND)>& atStart = {}) {
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      if (atStart) atStart(hwnd);
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !page.IsWorking(); }, 120000));
      ui::test::Flush();
      if (!::IsWindow(hwnd) || !::IsWindowVisible(hwnd)) return;
      if (act) act(hwnd);
      ui::test::Click(hwnd, IDCANCEL);
    });
    const INT_PTR result = page.DoModal();
    ui::SetModalHook(nullptr);
    return result;
  }
  static std::u16string Status(CRemoteStorageSyncPage& page) {
    CString text;
    page.GetDlgItemText(IDC_RSYNC_STATUS, text);
    return text.str();
  }
  static int Position(CRemoteStorageSyncPage& page, int id) {
    return static_cast<int>(page.SendDlgItemMessage(id, PBM_GETPOS, 0, 0));
  }
  std::u16string Text(int id) { return SyncText(GetLangText(id)); }

  CLangManager m_english;
  CFtpServer m_Server;
  CBackupStorageInfo m_Local, m_Remote;
};

}  // namespace

TEST_F(RemoteStorageSyncPageTest, CountsThenCopiesBothWaysAndEndsInLine) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const std::string big(300000, 'b');
  PutLocal("docs/docs_s1/docs_1.zip", "on both");
  PutRemote("docs/docs_s1/docs_1.zip", "on both");
  PutLocal("docs/docs_s2/docs_2.zip", big);
  PutRemote("docs/docs_s3/docs_3.zip", "made elsewhere");

  CRemoteStorageSyncPage page(m_Local, m_Remote, CBackupStorageSimpleSync::SYNC_BOTH, FALSE);
  Run(page, [&](HWND) {
    EXPECT_EQ(100, Position(page, IDC_RSYNC_TO_REMOTE_PROGRESS));
    EXPECT_EQ(100, Position(page, IDC_RSYNC_TO_LOCAL_PROGRESS));
    EXPECT_TRUE(page.GetDlgItem(IDC_RSYNC_TO_REMOTE_PROGRESS)->IsWindowVisible());
    EXPECT_NE(std::u16string::npos, Status(page).find(Text(IDS_RSYNC_FINISHED)));
    EXPECT_NE(std::u16string::npos, Status(page).find(u"IDA_TRANSFER"));
    CString button;
    page.GetDlgItemText(IDCANCEL, button);
    EXPECT_EQ(Text(472), button.str());
    // The caption stays what it was while the window worked.
    CString caption;
    page.GetWindowText(caption);
    EXPECT_EQ(Text(IDS_RSYNC_SYNCHRONISING), caption.str());
    // Each bar's label counts what it measured.
    for (const auto& [label, text] :
         {std::pair{IDC_RSYNC_TO_REMOTE_LABEL, u"Copied to the remote storage: 1 of 1 archive (292 KB of 292 KB)"},
          std::pair{IDC_RSYNC_TO_LOCAL_LABEL, u"Copied to the local storage: 1 of 1 archive (0 KB of 0 KB)"}}) {
      CString shown;
      page.GetDlgItemText(label, shown);
      EXPECT_EQ(std::u16string(text), shown.str());
    }
  });
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(1u, page.GetToRemote().nArchives);
  EXPECT_EQ(big.size(), page.GetToRemote().nTotalBytes);
  EXPECT_EQ(big.size(), page.GetToRemote().nCopiedBytes);
  EXPECT_EQ(1u, page.GetToLocal().nArchives);
  EXPECT_EQ(14u, page.GetToLocal().nCopiedBytes);
  EXPECT_TRUE(page.IsInLine());
  EXPECT_TRUE(big == SyncFileBytes(scratch.Native("ftproot/backups/docs/docs_s2/docs_2.zip")));
  EXPECT_EQ("made elsewhere", SyncFileBytes(scratch.Native("local/docs/docs_s3/docs_3.zip")));

  // In line already: nothing to count or copy; both bars end full, their
  // labels say that nothing was to be copied, and the status is the end's.
  CRemoteStorageSyncPage again(m_Local, m_Remote, CBackupStorageSimpleSync::SYNC_BOTH, FALSE);
  Run(again, [&](HWND) {
    EXPECT_EQ(100, Position(again, IDC_RSYNC_TO_REMOTE_PROGRESS));
    EXPECT_EQ(100, Position(again, IDC_RSYNC_TO_LOCAL_PROGRESS));
    EXPECT_EQ(SyncText(CRemoteStorageSyncPage::MakeStatusHtml(GetLangText(IDS_RSYNC_FINISHED))), Status(again));
    for (const auto& [label, text] : {std::pair{IDC_RSYNC_TO_REMOTE_LABEL, IDS_RSYNC_NOTHING_TO_REMOTE},
                                      std::pair{IDC_RSYNC_TO_LOCAL_LABEL, IDS_RSYNC_NOTHING_TO_LOCAL}}) {
      CString shown;
      again.GetDlgItemText(label, shown);
      EXPECT_EQ(Text(text), shown.str());
    }
  });
  EXPECT_EQ(0u, again.GetToRemote().nArchives + again.GetToLocal().nArchives);
  EXPECT_TRUE(again.IsInLine());
}

TEST_F(RemoteStorageSyncPageTest, AFailingArchiveStopsTheRunWithABoxAndTheSetsLog) {
  // The set "docs" of this computer keeps its archives in the local folder.
  set.m_strStoragePath = m_Local.m_strStoragePath;
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  ASSERT_NO_FATAL_FAILURE(StartServer(1 << 20));
  PutLocal("docs/docs_s1/docs_1.zip", "first");
  PutLocal("docs/docs_s1/docs_2.zip", std::string(4 << 20, 'x'));
  PutLocal("docs/docs_s1/docs_3.zip", "third");

  CRemoteStorageSyncPage page(m_Local, m_Remote, CBackupStorageSimpleSync::SYNC_BOTH, FALSE);
  Run(page, [&](HWND) {
    EXPECT_NE(std::u16string::npos, Status(page).find(Text(IDS_RSYNC_STOPPED)));
    EXPECT_EQ(0, Position(page, IDC_RSYNC_TO_REMOTE_PROGRESS));  // 5 of 4 MiB and more
  });
  const std::vector<std::u16string> shown = Boxes();
  ASSERT_EQ(1u, shown.size());
  const std::u16string& box = shown[0];
  EXPECT_EQ(0u, box.find(u"docs - docs/docs_s1/docs_2.zip\n> ")) << ov::test::ToUtf8(box.c_str());
  // Every line after the header is prefixed.
  for (size_t at = box.find(u'\n'); at + 1 < box.size(); at = box.find(u'\n', at + 1))
    EXPECT_EQ(u"> ", box.substr(at + 1, 2)) << ov::test::ToUtf8(box.c_str());
  EXPECT_FALSE(page.IsInLine());
  EXPECT_EQ(5u, page.GetToRemote().nCopiedBytes);  // the first archive alone
  m_Server.WaitEnded();
  EXPECT_TRUE(OnRemote("docs/docs_s1/docs_1.zip"));
  EXPECT_FALSE(OnRemote("docs/docs_s1/docs_2.zip"));
  EXPECT_FALSE(OnRemote("docs/docs_s1/docs_3.zip"));
  const std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("ERROR\tdocs - docs/docs_s1/docs_2.zip")) << log;
  EXPECT_NE(std::string::npos, log.find("ERROR\t> ")) << log;
}

TEST_F(RemoteStorageSyncPageTest, ACancelDuringTheScanEndsWithoutAMessage) {
  // A server that takes the connection and never answers keeps the scan
  // waiting until the cancel.
  servertest::CSilentServer silent;
  ASSERT_TRUE(silent.Start());
  m_Remote.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  m_Remote.m_FTPLogon.m_strServer =
      KString::GetStringFromANSI(("s3://bucket?endpoint=http://127.0.0.1:" + std::to_string(silent.Port())).c_str());
  m_Remote.m_FTPLogon.m_strUser = _T("key");
  m_Remote.m_FTPLogon.m_strPassword = _T("secret");

  CRemoteStorageSyncPage page(m_Local, m_Remote, CBackupStorageSimpleSync::SYNC_BOTH, FALSE);
  const INT_PTR result = Run(page, {}, [&](HWND hwnd) {
    EXPECT_NE(std::u16string::npos, Status(page).find(Text(3343)));
    EXPECT_FALSE(page.GetDlgItem(IDC_RSYNC_TO_REMOTE_PROGRESS)->IsWindowVisible());
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, result);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(page.IsInLine());
}

TEST_F(RemoteStorageSyncPageTest, SilentItClosesByItselfWithoutPerSetMessages) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  PutLocal("docs/docs_s1/docs_1.zip", "local copy");
  PutRemote("docs/docs_s1/docs_1.zip", "remote copy, longer");
  PutLocal("docs/docs_s1/docs_2.zip", "only here");

  struct CCase {
    BOOL Silent;
    size_t Boxes;
  };
  for (const CCase row : {CCase{TRUE, 0}, CCase{FALSE, 1}}) {
    SCOPED_TRACE(row.Silent ? "silent" : "watched");
    boxes.clear();
    fs::remove(scratch.Native("ftproot/backups/docs/docs_s1/docs_2.zip"));
    CRemoteStorageSyncPage page(m_Local, m_Remote, CBackupStorageSimpleSync::SYNC_BOTH, row.Silent);
    bool stayed = false;
    Run(page, [&](HWND hwnd) {
      stayed = true;
      // Minimised without a notification area it stays reachable; a click
      // on the icon brings it back.
      ::ShowWindow(hwnd, SW_MINIMIZE);
      EXPECT_TRUE(::IsWindowVisible(hwnd));
      page.SendMessage(CRemoteStorageSyncPage::WM_TRAY_NOTIFY, CRemoteStorageSyncPage::TRAY_ICON_ID, WM_LBUTTONUP);
      EXPECT_FALSE(::IsIconic(hwnd));
    });
    EXPECT_EQ(!row.Silent, stayed);
    const std::vector<std::u16string> shown = Boxes();
    ASSERT_EQ(row.Boxes, shown.size());
    if (row.Boxes) {
      EXPECT_EQ(0u, shown[0].find(SyncText(m_english.GetMessage(IDS_RSYNC_ARCHIVES_DIFFER, _T("docs")))));
      EXPECT_NE(std::u16string::npos, shown[0].find(u"docs/docs_s1/docs_1.zip: neither copy passes the archive test"));
    }
    EXPECT_TRUE(OnRemote("docs/docs_s1/docs_2.zip"));
    EXPECT_EQ("remote copy, longer", SyncFileBytes(scratch.Native("ftproot/backups/docs/docs_s1/docs_1.zip")));
  }
}

TEST_F(RemoteStorageSyncPageTest, TheStartSwitchRunsThePairOrSaysWhereItIsSet) {
  // No pair: a box names the file, nothing runs.
  EXPECT_EQ(1, RunRemoteStorageSync());
  ASSERT_EQ(1u, Boxes().size());
  EXPECT_NE(std::u16string::npos, Boxes()[0].find(SyncText(CLocalRemoteBackupStorages::GetFileName())));

  ASSERT_NO_FATAL_FAILURE(StartServer());
  PutLocal("docs/docs_s1/docs_1.zip", "to send");
  CLocalRemoteBackupStorages pair;
  pair.GetLocal() = m_Local;
  pair.GetRemote() = m_Remote;
  ASSERT_TRUE(pair.Save());
  boxes.clear();
  int windows = 0;
  ui::SetModalHook([&](HWND) { ++windows; });  // silent: it closes by itself
  EXPECT_EQ(0, RunRemoteStorageSync());
  ui::SetModalHook(nullptr);
  EXPECT_EQ(1, windows);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(OnRemote("docs/docs_s1/docs_1.zip"));
}

// What the bar was given while the window ran: the to-remote bytes copied
// at each update.
class CWatchedSyncPage : public CRemoteStorageSyncPage {
 public:
  using CRemoteStorageSyncPage::CRemoteStorageSyncPage;
  std::vector<uint64_t> Sent;
  std::vector<std::u16string> Labels;  // the upload bar's, after each update

 protected:
  void UpdateProgress() override {
    Sent.push_back(GetToRemote().nCopiedBytes);
    CRemoteStorageSyncPage::UpdateProgress();
    CString label;
    GetDlgItemText(IDC_RSYNC_TO_REMOTE_LABEL, label);
    Labels.push_back(label.str());
  }
};

TEST_F(RemoteStorageSyncPageTest, TheWindowEndsOnItsEndTextAndItsBarMovesWithTheBytesSent) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const std::string big(6 << 20, 'b');
  PutLocal("docs/docs_s1/docs_1.zip", big);
  PutRemote("docs/docs_s2/docs_2.zip", "made elsewhere");
  CWatchedSyncPage page(m_Local, m_Remote, CBackupStorageSimpleSync::SYNC_BOTH, FALSE);
  Run(page, [&](HWND) {
    // The end's text alone: what was copied is counted over the bars.
    EXPECT_EQ(SyncText(CRemoteStorageSyncPage::MakeStatusHtml(GetLangText(IDS_RSYNC_FINISHED))), Status(page));
    CString fetched;
    page.GetDlgItemText(IDC_RSYNC_TO_LOCAL_LABEL, fetched);
    EXPECT_EQ(u"Copied to the local storage: 1 of 1 archive (0 KB of 0 KB)", fetched.str());
  });
  EXPECT_EQ(CRemoteStorageSyncPage::EXIT_IN_LINE, page.GetExitCode());
  // Part of the archive was shown before all of it was sent.
  EXPECT_TRUE(std::any_of(page.Sent.begin(), page.Sent.end(), [&](uint64_t sent) { return sent > 0 && sent < big.size(); }))
      << page.Sent.size() << " updates";
  EXPECT_EQ(big.size(), page.Sent.back());
  // Its label counted along: none of the archive's bytes, some, then all.
  ASSERT_FALSE(page.Labels.empty());
  EXPECT_EQ(u"Copied to the remote storage: 0 of 1 archive (0 KB of 6 MB)", page.Labels.front());
  EXPECT_TRUE(std::any_of(page.Labels.begin(), page.Labels.end(), [](const std::u16string& label) {
    return label.starts_with(u"Copied to the remote storage: 0 of 1 archive (") && label.ends_with(u" of 6 MB)") &&
           label.find(u"(0 KB") == std::u16string::npos;
  }));
  EXPECT_EQ(u"Copied to the remote storage: 1 of 1 archive (6 MB of 6 MB)", page.Labels.back());
}

TEST_F(RemoteStorageSyncPageTest, SilentEveryMessageGoesToALogAndTheExitCodeSaysHowItEnded) {
  // The set "docs" of this computer keeps its archives in the local folder.
  set.m_strStoragePath = m_Local.m_strStoragePath;
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  struct CCase {
    const char* What;
    long DieAfter;  // the server goes down once an upload brought this much
    std::string LocalCopy, RemoteCopy;  // of docs_1.zip ("" for none)
    int Exit;
    const char* InSetLog;
  };
  const CCase cases[] = {
      {"in line", 0, "to send", "", CRemoteStorageSyncPage::EXIT_IN_LINE, "INFO\t> docs/docs_s1/docs_1.zip"},
      {"archives that differ", 0, "local copy", "remote copy, longer", CRemoteStorageSyncPage::EXIT_ARCHIVES_DIFFER,
       "docs/docs_s1/docs_1.zip: neither copy passes the archive test"},
      {"a copy that fails", 1 << 20, std::string(3 << 20, 'x'), "", CRemoteStorageSyncPage::EXIT_COPY_FAILED,
       "ERROR\tdocs - docs/docs_s1/docs_1.zip"},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.What);
    boxes.clear();
    fs::remove_all(scratch.Native("local"));
    fs::remove_all(scratch.Native("ftproot"));
    m_Server.Stop();
    ASSERT_NO_FATAL_FAILURE(StartServer(row.DieAfter));
    PutLocal("docs/docs_s1/docs_1.zip", row.LocalCopy);
    if (!row.RemoteCopy.empty()) PutRemote("docs/docs_s1/docs_1.zip", row.RemoteCopy);
    CRemoteStorageSyncPage page(m_Local, m_Remote, CBackupStorageSimpleSync::SYNC_BOTH, TRUE);
    Run(page);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(row.Exit, page.GetExitCode());
    const std::string log = LogText();
    EXPECT_NE(std::string::npos, log.find(row.InSetLog)) << log;
  }
  // A storage that cannot be read: the reasons go to the program's log.
  m_Server.Stop();
  CRemoteStorageSyncPage page(m_Local, m_Remote, CBackupStorageSimpleSync::SYNC_BOTH, TRUE);
  Run(page);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(CRemoteStorageSyncPage::EXIT_NOT_READ, page.GetExitCode());
  const std::string programLog = SyncFileBytes(ov::test::ToUtf8(GetFNFromSessionBackupHome(_T("OVShell.log"), 0)));
  EXPECT_NE(std::string::npos, programLog.find("cannot be read")) << programLog;
  EXPECT_NE(std::string::npos, programLog.find(ov::test::ToUtf8(GetLangText(IDS_RSYNC_NOT_READ)))) << programLog;
}

TEST(RemoteStorageSyncProgress, ABarShowsTheShareOfItsBytesCopied) {
  struct Row {
    const char* name;
    uint64_t total, copied;
    int position;
  } rows[] = {
      {"nothing to copy: in line, full", 0, 0, 100},
      {"nothing copied yet", 1000, 0, 0},
      {"half", 1000, 500, 50},
      {"a third, cut down", 3, 1, 33},
      {"sizes near the top of 64 bits", 1ull << 62, 1ull << 61, 50},
      {"never past full", 100, 150, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CRemoteStorageSyncPage::CStatistics side;
    side.nTotalBytes = row.total;
    side.nCopiedBytes = row.copied;
    EXPECT_EQ(row.position, CRemoteStorageSyncPage::GetProgressPosition(side));
  }
}
