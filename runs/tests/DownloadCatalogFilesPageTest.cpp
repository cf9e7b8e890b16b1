// The catalog download page over real storages: removable media asked for
// one after the other, an FTP server (a real one, on a loopback port)
// reached from the saved-files pane's command, a server that is gone, and
// the page's answers to the engine.
#include "runs/DownloadCatalogFilesPage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "engine/core/BackupExecutor.h"
#include "engine/base/ReserveSettingStorage.h"
#include "testing/ServerTestSupport.h"
#include "gui/HTMLMessageBox.h"
#include "gui/HTMLStatic.h"
#include "gui/LogoPropertySheet.h"
#include "platform/ui/WinApp.h"
#include "resources/shell.h"
#include "runs/AskRestorePath.h"
#include "runs/GetFilesToBackupProcessStatusDlg.h"
#include "runs/SavedFilesFrm.h"
#include "runs/tests/RunWindowTestSupport.h"
#include "testing/RequiredInCI.h"

namespace {

std::string DlgText(CWnd* dialog, int id) {
  CString text;
  dialog->GetDlgItemText(id, text);
  return ov::test::ToUtf8(KString(static_cast<const TCHAR*>(text)));
}

KString NoRetryWaits(int id) {
  if (id == -21 || id == -20) return KString(_T("0"));
  return KString();
}

class DownloadCatalogFilesPageTest : public runtest::CRunWindowTest {
 protected:
  void SetUp() override {
    runtest::CRunWindowTest::SetUp();
    CReserveSettingStorage::lpGetByID = &NoRetryWaits;
    // The program's own texts, so that messages read as a user reads them.
    ASSERT_TRUE(runtest::LoadProgramTexts(m_english));
    g_pLangManager = &m_english;
  }
  void TearDown() override {
    ui::SetModalHook(nullptr);
    CReserveSettingStorage::lpGetByID = nullptr;
    runtest::CRunWindowTest::TearDown();
  }

  // Runs the wizard: Next on the page, `onOther` for every other window
  // (Cancel when not given); the sheet is cancelled when it stays open.
  BOOL RunWizard(CDirInfo& target, const std::function<void(CWnd*)>& onOther = {}) {
    std::function<void(HWND)> hook;
    hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      CWnd* window = CWnd::FromHandlePermanent(hwnd);
      if (auto* sheet = dynamic_cast<CPropertySheet*>(window)) {
        ++m_sheets;
        // A plain wizard sheet: no logo band.
        EXPECT_EQ(dynamic_cast<CLogoPropertySheet*>(sheet), nullptr);
        ui::test::Click(hwnd, ID_WIZNEXT);
        // A finished sheet hides at once and goes when the hook returns.
        if (::IsWindowVisible(hwnd)) {
          ++m_stayed;
          m_status.push_back(DlgText(sheet->GetActivePage(), IDC_DLCAT_STATUS));
          ui::test::Click(hwnd, IDCANCEL);
        }
        return;
      }
      if (auto* progress = dynamic_cast<CGetFilesToBackupProcessStatusDlg*>(window)) {
        EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !progress->IsWorkerRunning(); }, 60000));
        ui::test::FireTimer(hwnd, CGetFilesToBackupProcessStatusDlg::POLL_TIMER);
        return;
      }
      if (onOther)
        onOther(window);
      else
        ui::test::Click(hwnd, IDCANCEL);
    };
    ui::SetModalHook(hook);
    const BOOL finished = RunCatalogDownloadWizard(&target);
    ui::SetModalHook(nullptr);
    return finished;
  }

  std::vector<std::string> LocalCatalogs() {
    std::vector<std::string> names;
    const KStringArray catalogs = set.GetCatalogFiles();
    for (int i = 0; i < catalogs.GetSize(); ++i) names.push_back(ov::test::ToUtf8(catalogs[i]));
    return names;
  }

  CLangManager m_english;
  int m_sheets = 0;
  int m_stayed = 0;
  std::vector<std::string> m_status;
};

TEST_F(DownloadCatalogFilesPageTest, RemovableMediaAreAskedForUntilTheUserHasNoMore) {
  // Two media, a backup on each.
  set.m_nStorageType = CBackupStorageInfo::STORAGE_REMOVABLE;
  set.m_strStoragePath = scratch.Path("disc1/");
  const int64_t now = static_cast<int64_t>(time(nullptr));
  ASSERT_TRUE(set.LockProcess(nullptr));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, CBackupExecutor(set, 1).Run(CReserveSet::BACKUP_FULL, now - 7200));
  set.m_strStoragePath = scratch.Path("disc2/");
  scratch.Write("src/a.txt", "alpha on the second disc");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, CBackupExecutor(set, 1).Run(CReserveSet::BACKUP_FULL, now - 3600));
  set.UnLockProcess();
  const std::vector<std::string> written = LocalCatalogs();
  ASSERT_EQ(2u, written.size());
  ASSERT_TRUE(set.DeleteCatalogFiles());

  // The second disc is in; the first is named next; then there is no more.
  std::vector<std::string> proposed;
  int asked = 0;
  const BOOL finished = RunWizard(set, [&](CWnd* window) {
    auto* ask = dynamic_cast<CAskRestorePath*>(window);
    if (!ask) {
      ui::test::Click(window->GetSafeHwnd(), IDOK);
      return;
    }
    proposed.push_back(DlgText(ask, IDC_ASKPATH_PATH));
    if (++asked == 1) {
      ui::test::TypeText(window->GetSafeHwnd(), IDC_ASKPATH_PATH, std::u16string(static_cast<const TCHAR*>(scratch.Path("disc1"))));
      ui::test::Click(window->GetSafeHwnd(), IDOK);
    } else {
      ui::test::Click(window->GetSafeHwnd(), IDCANCEL);
    }
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(0, m_stayed) << "a download that worked ends a wizard of one page";
  EXPECT_EQ(2, asked);
  ASSERT_EQ(2u, proposed.size());
  EXPECT_EQ(scratch.Native("disc2/"), proposed[0]);
  EXPECT_EQ(scratch.Native("disc1/"), proposed[1]);
  EXPECT_EQ(written, LocalCatalogs());
  // The medium the user named stays with the download, not with the set.
  EXPECT_EQ(scratch.Path("disc2/"), set.m_strStoragePath);
}

class FtpCatalogDownloadTest : public DownloadCatalogFilesPageTest {
 protected:
  void SetUp() override {
    DownloadCatalogFilesPageTest::SetUp();
    if (!servertest::HavePythonModule("pyftpdlib")) OV_SKIP_UNLESS_CI() << "pyftpdlib is not installed";
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    set.m_strFTPPath = _T("backups/<office>");
    set.m_FTPLogon.m_strUser = KString::GetStringFromANSI(servertest::CFtpServer::USER);
    set.m_FTPLogon.m_strPassword = KString::GetStringFromANSI(servertest::CFtpServer::PASSWORD);
    ASSERT_TRUE(m_server.Start(scratch.Native(""), scratch.Native("ftproot")));
    set.m_FTPLogon.m_strServer = _T("127.0.0.1");
    set.m_FTPLogon.m_nPort = m_server.Port();
    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
    ASSERT_EQ(1u, LocalCatalogs().size());
  }
  servertest::CFtpServer m_server;
};

TEST_F(FtpCatalogDownloadTest, ThePanesCommandFetchesTheCatalogsAndShowsTheFiles) {
  ASSERT_TRUE(set.DeleteCatalogFiles());
  CWinApp app;
  CWnd main;
  main.CreateEx(0, AfxRegisterWndClass(0), _T("main"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480), nullptr, 0);
  app.m_pMainWnd = &main;
  {
    CSavedFilesFrm pane;
    ASSERT_TRUE(pane.Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 620, 440), &main, 1));
    // Lets each load (the first, and the one after the download) run.
    std::function<void(HWND)> hook;
    int sheets = 0;
    hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      CWnd* window = CWnd::FromHandlePermanent(hwnd);
      if (auto* progress = dynamic_cast<CGetFilesToBackupProcessStatusDlg*>(window)) {
        EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !progress->IsWorkerRunning(); }, 60000));
        ui::test::FireTimer(hwnd, CGetFilesToBackupProcessStatusDlg::POLL_TIMER);
      } else if (dynamic_cast<CPropertySheet*>(window)) {
        ++sheets;
        ui::test::Click(hwnd, ID_WIZNEXT);
        if (::IsWindowVisible(hwnd)) ui::test::Click(hwnd, IDCANCEL);
      } else {
        ui::test::Click(hwnd, IDOK);
      }
    };
    ui::SetModalHook(hook);
    pane.SetBackupSet(&set);
    ui::test::FireTimer(pane.GetSafeHwnd(), CBasePanelView::kDeferredTimer);
    pane.SendMessage(WM_COMMAND, ID_SAVED_FILES_4, 0);
    ui::test::FireTimer(pane.GetSafeHwnd(), CBasePanelView::kDeferredTimer);
    ui::SetModalHook(nullptr);
    EXPECT_EQ(1, sheets);
    EXPECT_EQ(1u, LocalCatalogs().size());
    CBackedFilesTree* tree = pane.GetTree().GetTree();
    ASSERT_NE(nullptr, tree);
    EXPECT_NE(nullptr, tree->FindItem(scratch.Path("src/a.txt")));
    // The count of catalogs fetched was shown once the worker had ended.
    EXPECT_EQ((std::vector<std::u16string>{u"Catalogs fetched: 1"}), Boxes());
  }
  app.m_pMainWnd = nullptr;
  main.DestroyWindow();
}

TEST_F(FtpCatalogDownloadTest, AServerThatIsGoneKeepsTheLocalCatalogsAndThePageOpen) {
  const std::vector<std::string> before = LocalCatalogs();
  m_server.Stop();
  m_server.WaitEnded();
  answer = [](const std::u16string&, UINT) { return IDOK; };
  EXPECT_FALSE(RunWizard(set));
  EXPECT_EQ(1, m_stayed);
  EXPECT_EQ(before, LocalCatalogs());
  // The engine's reason was shown, and the page went back to idle.
  std::string told;
  for (const std::u16string& box : Boxes()) told += ov::test::ToUtf8(KString(box.c_str())) + "|";
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(u"The storage cannot be opened:", Boxes().back().substr(0, 29)) << told;
  ASSERT_EQ(1u, m_status.size());
  EXPECT_FALSE(m_status[0].empty());

  // With no catalog at all, the message names the server's folder, its
  // characters shown as text.
  ASSERT_TRUE(set.DeleteCatalogFiles());
  int shown = 0;
  RunWizard(set, [&](CWnd* window) {
    if (dynamic_cast<CHTMLMessageBox*>(window)) ++shown;
    ui::test::Click(window->GetSafeHwnd(), IDOK);
  });
  EXPECT_EQ(1, shown);
  const std::string text = ov::test::ToUtf8(CDownloadCatalogFilesPage::GetMissingCatalogsText(set));
  EXPECT_NE(std::string::npos, text.find("/backups/&#60;office&#62;/")) << text;
  EXPECT_NE(std::string::npos, text.find(".ovcat")) << text;
}

TEST_F(DownloadCatalogFilesPageTest, AnswersToTheEngine) {
  CDownloadCatalogFilesPage page(&set);
  const struct {
    int type;
    intptr_t value;
    int answer;
  } rows[] = {{PM_CONTINUE, 0, 1}, {PM_QUESTION_YES_NO, 5, 1}, {PM_ASK_OVERWRITE, 0, 1}, {PM_INFORMATION_VALUE, 3, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(row.answer, page.ProcessMessage(row.type, ProcessMessageValue(row.value)));
  }
  // Nothing runs: closing is allowed and asks nothing.
  EXPECT_TRUE(page.OnQueryCancel());
  EXPECT_TRUE(Boxes().empty());
}

// The engine's progress steps are answered and change nothing of the page:
// the wizard is a plain sheet, its page's status line stays as it was.
TEST_F(DownloadCatalogFilesPageTest, ProgressStepsAreAnsweredAndChangeNothing) {
  std::vector<int> answers;
  bool unchanged = true;
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hwnd));
    auto* page = sheet ? dynamic_cast<CDownloadCatalogFilesPage*>(sheet->GetActivePage()) : nullptr;
    EXPECT_EQ(dynamic_cast<CLogoPropertySheet*>(sheet), nullptr);
    if (page) {
      CString before;
      page->GetDlgItemText(IDC_DLCAT_STATUS, before);
      for (intptr_t step : {intptr_t{0}, intptr_t{40}, intptr_t{100}, intptr_t{-1}}) {
        // As the engine tells it: from its worker, the window's thread pumping.
        std::atomic<bool> told{false};
        int answer = 0;
        std::thread engine([&] {
          answer = page->ProcessMessage(PM_STATUS_BAR_STEP, ProcessMessageValue(step));
          told = true;
          ui::WakeGuiThread();
        });
        ui::PumpMessagesUntil([&] { return told.load(); });
        engine.join();
        answers.push_back(answer);
        CString now;
        page->GetDlgItemText(IDC_DLCAT_STATUS, now);
        unchanged = unchanged && now == before;
      }
    }
    ui::test::Click(hwnd, IDCANCEL);
  });
  RunCatalogDownloadWizard(&set);
  ui::SetModalHook(nullptr);
  EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), answers);
  EXPECT_TRUE(unchanged);
}

// The page's lines of the fetching follow its explanation, whole, with no
// empty band between: not at the page's foot.
TEST_F(DownloadCatalogFilesPageTest, TheFetchingsLinesFollowTheExplanation) {
  bool seen = false;
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hwnd));
    CWnd* page = sheet ? sheet->GetActivePage() : nullptr;
    ASSERT_TRUE(page);
    auto* explanation = dynamic_cast<CHTMLStatic*>(CWnd::FromHandlePermanent(page->GetDlgItem(IDC_DLCAT_EXPLANATION)->m_hWnd));
    ASSERT_TRUE(explanation);
    const auto place = [&](int id) {
      CRect rect;
      page->GetDlgItem(id)->GetWindowRect(&rect);
      page->ScreenToClient(&rect);
      return rect;
    };
    const CRect text = place(IDC_DLCAT_EXPLANATION), status = place(IDC_DLCAT_STATUS);
    const int content = explanation->GetContentHeight();
    EXPECT_GE(text.Height(), content) << "the explanation shows whole";
    EXPECT_GE(status.top, text.bottom);
    EXPECT_LE(status.top - (text.top + content), 30) << "no empty band above the fetching's lines";
    seen = true;
    ui::test::Click(hwnd, IDCANCEL);
  });
  RunCatalogDownloadWizard(&set);
  ui::SetModalHook(nullptr);
  EXPECT_TRUE(seen);
}

// The status line names the catalog being fetched (language text 2472 with
// its name) and nothing more: the engine's count of the catalogs and their
// bytes is no line of the page.
TEST_F(DownloadCatalogFilesPageTest, TheStatusNamesTheCatalogBeingFetchedAlone) {
  std::vector<std::string> lines;
  std::string idle;
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hwnd));
    auto* page = sheet ? dynamic_cast<CDownloadCatalogFilesPage*>(sheet->GetActivePage()) : nullptr;
    ASSERT_TRUE(page);
    idle = DlgText(page, IDC_DLCAT_STATUS);
    CCatalogsFetched fetched;
    fetched.Count = 3;
    fetched.Bytes = 6144;
    const std::function<void()> steps[] = {
        [&] { page->ProcessMessage(PM_CATALOGS_FETCHED, &fetched); },
        [&] { page->ProcessMessage(PM_ACTION_FILE, const_cast<TCHAR*>(_T("Docs_20261214190004.ovcat"))); },
        [&] {
          fetched.Fetched = 2;
          fetched.BytesFetched = 4096;
          page->ProcessMessage(PM_CATALOGS_FETCHED, &fetched);
        },
    };
    for (const auto& step : steps) {
      // As the engine tells it: from its worker, the window's thread pumping.
      std::atomic<bool> told{false};
      std::thread engine([&] {
        step();
        told = true;
        ui::WakeGuiThread();
      });
      ui::PumpMessagesUntil([&] { return told.load(); });
      engine.join();
      lines.push_back(DlgText(page, IDC_DLCAT_STATUS));
    }
    ui::test::Click(hwnd, IDCANCEL);
  });
  RunCatalogDownloadWizard(&set);
  ui::SetModalHook(nullptr);
  EXPECT_EQ((std::vector<std::string>{idle, "Searching in Docs_20261214190004.ovcat",
                                      "Searching in Docs_20261214190004.ovcat"}),
            lines);
}

// A set made anew under another name finds none of its own catalogs on
// the storage: the page fetches none and says so, whatever other sets' the
// storage holds; the set keeps its name and no other set's catalogs come.
TEST_F(DownloadCatalogFilesPageTest, TheBackupsOfASetOfAnotherNameStayThatSets) {
  ASSERT_TRUE(set.LockProcess(nullptr));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, CBackupExecutor(set, 1).Run(CReserveSet::BACKUP_FULL, 2000000000));
  set.UnLockProcess();
  const std::vector<std::string> written = LocalCatalogs();
  ASSERT_EQ(1u, written.size());
  // This computer's set: another name, no catalogs, never run.
  ASSERT_TRUE(set.DeleteCatalogFiles());
  set.m_strName = _T("Papers");
  set.m_strDescription = _T("Papers");
  set.m_nLastBackupTime = 0;
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  int noCatalog = 0, others = 0;
  RunWizard(set, [&](CWnd* window) {
    if (dynamic_cast<CHTMLMessageBox*>(window)) ++noCatalog;
    else ++others;
    ui::test::Click(window->GetSafeHwnd(), IDOK);
  });
  EXPECT_EQ(1, noCatalog) << "no catalog was found, and the user is told";
  EXPECT_EQ(0, others) << "nothing is offered";
  EXPECT_TRUE(LocalCatalogs().empty());
  EXPECT_EQ(KString(_T("Papers")), set.m_strName);
  std::unique_ptr<CDirInfo> saved = LoadSet();
  ASSERT_NE(nullptr, saved);
  EXPECT_EQ(KString(_T("Papers")), saved->m_strName);
}

}  // namespace
