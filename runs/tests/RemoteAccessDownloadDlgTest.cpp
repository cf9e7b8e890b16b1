// The remote support download against a real HTTPS server on loopback (its
// test certificate trusted by this test only): progress in whole per
// cents, Cancel at the first report, the program started only when it came
// whole over https and matched its checksum, and what each failure says
// and leaves behind (nothing runnable).
#include "runs/RemoteAccessDownloadDlg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/archive/ArchiveChecksum.h"
#include "engine/http/FileWinInetDownloader.h"
#include "testing/DownloadTestServer.h"
#include "testing/StorageTestSupport.h"
#include "gui/tests/ShellTestHome.h"
#include "resources/storage.h"
#include "testing/TempFolder.h"

namespace {

// 200 bytes: a program that notes beside itself that it ran.
const std::string kProgram = "#!/bin/sh\necho started > \"$(dirname \"$0\")/ran\"\n" + std::string(152, '#') + "\n";

class RemoteAccessDownloadDlgTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    m_work.Write("site/app", kProgram);
    ASSERT_TRUE(m_server.Start(m_work.Native(""), m_work.Native("site")));
    CFileWinInetDownloader::SetDefaultTrustFile(ov::test::FromUtf8(m_server.Certificate()));
    ASSERT_TRUE(CArchiveChecksum::ComputeFile(m_work.Path("site/app"), m_strSha256, nullptr));
    m_strTarget = ov::test::ToUtf8(CRemoteAccessDownloadDlg::GetTargetFile());
    ASSERT_EQ("Remote support", std::filesystem::path(m_strTarget).filename().string());
    NoteMessageBoxes();
  }
  void TearDown() override {
    m_server.Release();
    CFileWinInetDownloader::SetDefaultTrustFile(nullptr);
    ov::test::ShellTestHome::TearDown();
  }
  // Runs the dialog; `whileOpen` acts first, then the worker is waited for
  // and the dialog's timer ends it.
  INT_PTR Run(const std::string& address, const std::function<void(CRemoteAccessDownloadDlg&, HWND)>& whileOpen = {}) {
    m_oem.REMOTE_SUPPORT_APPLICATION_URL = ov::test::FromUtf8(address);
    CRemoteAccessDownloadDlg dialog;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      if (whileOpen) whileOpen(dialog, hwnd);
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !dialog.IsWorkerRunning(); }, 60000));
      m_strAction = Text(hwnd, IDC_COLLECT_ACTION);
      m_strStatus = Text(hwnd, IDC_COLLECT_STATUS);
      ui::test::FireTimer(hwnd, CGetFilesToBackupProcessStatusDlg::POLL_TIMER);
    });
    return dialog.Run();
  }
  // Whether a progress bar is among the window's controls.
  static bool HasProgressBar(HWND dialog) {
    bool found = false;
    EnumChildWindows(dialog, [&found](HWND child) {
      WCHAR name[64] = {};
      GetClassNameW(child, name, 64);
      found = found || std::u16string(name) == u"msctls_progress32";
      return TRUE;
    });
    return found;
  }
  static std::u16string Text(HWND dialog, int id) {
    WCHAR buffer[512] = {};
    GetDlgItemTextW(dialog, id, buffer, 512);
    return buffer;
  }
  std::u16string Message(int number) const {
    const KString text = const_cast<CLangManager&>(m_lang).GetMessage(number);
    return std::u16string(static_cast<const TCHAR*>(text));
  }
  int Mode() const {
    struct stat status {};
    return stat(m_strTarget.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
  }
  // The names on the desktop.
  std::vector<std::string> Desktop() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(m_strTarget).parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Ran() const {
    const std::string mark = std::filesystem::path(m_strTarget).parent_path().string() + "/ran";
    return ui::PumpMessagesUntil([&] { return access(mark.c_str(), F_OK) == 0; }, 20000);
  }

  ov::test::TempFolder m_work;
  servertest::CDownloadServer m_server;
  std::string m_strSha256, m_strTarget;
  std::u16string m_strAction, m_strStatus;
};

TEST_F(RemoteAccessDownloadDlgTest, HalfwayShowsFiftyPerCentAndTheCheckedProgramStarts) {
  m_oem.REMOTE_SUPPORT_APPLICATION_SHA256 = ov::test::FromUtf8(m_strSha256);
  std::u16string halfway;
  EXPECT_EQ(IDOK, Run(m_server.Secure("/gated/app"), [&](CRemoteAccessDownloadDlg&, HWND hwnd) {
    // The server holds the second half back until it is released.
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return Text(hwnd, IDC_COLLECT_ACTION) == u"50 %"; }, 60000));
    halfway = Text(hwnd, IDC_COLLECT_ACTION);
    // A window of its own on the desktop: under a title bar, named as the
    // program it fetches.
    EXPECT_EQ(static_cast<LONG>(WS_CAPTION), GetWindowLong(hwnd, GWL_STYLE) & WS_CAPTION);
    WCHAR title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_EQ(Message(3535), std::u16string(title));
    // The per-cent line says how far it is, alone: the window holds no bar.
    EXPECT_FALSE(HasProgressBar(hwnd));
    // A transfer to this computer plays beside it, not the search for files.
    HWND animation = GetDlgItem(hwnd, IDC_COLLECT_ANIMATION);
    EXPECT_TRUE(ui::test::ShowsClip(animation, u"IDA_RECEIVE"));
    EXPECT_FALSE(ui::test::ShowsClip(animation, u"IDA_SEARCH"));
    EXPECT_TRUE(m_server.Release());
  }));
  EXPECT_EQ(u"50 %", halfway);
  // Done is not shown as a step: the line keeps its last text.
  EXPECT_EQ(u"50 %", m_strAction);
  EXPECT_EQ(Message(3533), m_strStatus);
  EXPECT_EQ(0700, Mode());
  EXPECT_EQ(kProgram, storagetest::ReadAll(m_strTarget));
  EXPECT_TRUE(Ran());
  EXPECT_EQ(std::vector<std::u16string>{}, m_boxes);
}

TEST_F(RemoteAccessDownloadDlgTest, CancelBeforeTheFirstReportStopsItThere) {
  EXPECT_EQ(IDCANCEL, Run(m_server.Secure("/held/app"), [&](CRemoteAccessDownloadDlg&, HWND hwnd) {
    EXPECT_FALSE(HasProgressBar(hwnd));
    ui::test::Click(hwnd, IDCANCEL);
  }));
  EXPECT_EQ(std::vector<std::u16string>{Message(IDS_REMOTE_SUPPORT_CANCELLED)}, m_boxes);
  EXPECT_EQ(std::vector<std::string>{}, Desktop());
  EXPECT_FALSE(std::filesystem::exists(m_strTarget));
}

TEST_F(RemoteAccessDownloadDlgTest, FailuresSayWhyAndLeaveNothingRunnable) {
  const struct {
    const char* name;
    std::string address;
    std::string sha256;
    int message;            // the box begins with it
    bool asked;             // the server saw a request
  } rows[] = {
      {"plain http is never fetched", m_server.Plain("/app"), "", IDS_REMOTE_SUPPORT_NOT_HTTPS, false},
      {"no such program on the server", m_server.Secure("/missing"), "", 3534, true},
      {"a reply cut short", m_server.Secure("/cut/app"), "", 3534, true},
      {"a program that does not match its checksum", m_server.Secure("/app"), std::string(64, '0'),
       IDS_REMOTE_SUPPORT_MISMATCH, true},
      {"no address", "", "", 3534, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_boxes.clear();
    const std::string before = m_server.Requests();
    m_oem.REMOTE_SUPPORT_APPLICATION_SHA256 = ov::test::FromUtf8(row.sha256);
    EXPECT_EQ(IDOK, Run(row.address));
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ(0u, m_boxes[0].find(Message(row.message))) << ov::test::ToUtf8(m_boxes[0].c_str());
    EXPECT_EQ(std::vector<std::string>{}, Desktop());
    EXPECT_EQ(row.asked, m_server.Requests() != before);
  }
}

TEST_F(RemoteAccessDownloadDlgTest, AFileOnTheDesktopIsReplacedOnlyAfterAYes) {
  const struct {
    int answer;
    std::string kept;  // the file afterwards
    bool started;
  } rows[] = {{IDNO, "my own file", false}, {IDYES, kProgram, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    m_work.Write("mine", "my own file");
    std::filesystem::copy_file(m_work.Native("mine"), m_strTarget, std::filesystem::copy_options::overwrite_existing);
    m_boxes.clear();
    m_boxAnswer = row.answer;
    const std::string before = m_server.Requests();
    EXPECT_EQ(IDOK, Run(m_server.Secure("/app")));
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_NE(std::u16string::npos, m_boxes[0].find(u"\"Remote support\" is on your desktop already"));
    EXPECT_EQ(row.kept, storagetest::ReadAll(m_strTarget));
    EXPECT_EQ(row.started, m_server.Requests() != before);
    if (row.started) EXPECT_TRUE(Ran());
  }
}

}  // namespace
