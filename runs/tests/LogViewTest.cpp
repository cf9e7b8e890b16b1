// The log pane of a set's view: first load, the timer's incremental loads,
// a log that shrank, and the toolbar's commands.
#include "runs/LogView.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "runs/tests/LogTreeTestSupport.h"

namespace {

// Stands in for the program's main window and records the command ids that reach it, in order of
// arrival.
class MainWindow : public CWnd {
 public:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_COMMAND) {
      // The low word is the command id; the high word can carry a notification code.
      commands.push_back(LOWORD(wParam));
      return 1;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }
  std::vector<UINT> commands;
};

// The pane has a tree of its own, reached by GetTree(); the fixture's m_tree plays no part in
// these tests.
class LogViewTest : public logtest::LogFixture {
 protected:
  void SetUp() override {
    logtest::LogFixture::SetUp();
    m_main.CreateEx(0, AfxRegisterWndClass(0), _T("main"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480), nullptr, 0);
    m_app.m_pMainWnd = &m_main;
    // The pane fills the window, as it fills its tab in the program.
    CRect client;
    m_main.GetClientRect(&client);
    ASSERT_TRUE(m_pane.Create(nullptr, WS_CHILD | WS_VISIBLE, client, &m_main, 1));
    m_main.ShowWindow(SW_SHOW);
  }
  // The pane is destroyed before its parent, and the application lets go of m_main while that
  // window still exists.
  void TearDown() override {
    m_pane.DestroyWindow();
    m_app.m_pMainWnd = nullptr;
    m_main.DestroyWindow();
    logtest::LogFixture::TearDown();
  }
  CWinApp m_app;
  MainWindow m_main;
  CLogView m_pane;
};

// Follows one log through three loads: 82 bytes at first, 118 after 36 are appended, then a new
// file of 10 bytes.
TEST_F(LogViewTest, LoadsOnceThenReadsOnlyWhatWasAppended) {
  const std::string first = "BEGIN\tBackup of Monday\nINFO\tstarted\nERROR\tcannot read /home/a.txt\nRESULT\tend 2908\n";
  WriteLog(first);
  m_pane.SetBackupSet(&m_set);
  CLogViewTreeCtrl& tree = m_pane.GetTree();
  ASSERT_NE(nullptr, tree.GetSafeHwnd());
  EXPECT_EQ(static_cast<int64_t>(first.size()), m_pane.GetLastLength());
  // The groups do not follow the file's order: Errors stands before Information although the INFO
  // line was written first.
  EXPECT_EQ("Backup of Monday ( with errors )\n  Errors\n    cannot read /home/a.txt\n  Information\n    started\n",
            logtest::Dump(tree));
  // The tree lies below the toolbar.
  CRect treeRect;
  tree.GetWindowRect(&treeRect);
  m_pane.ScreenToClient(&treeRect);
  EXPECT_EQ(m_pane.GetContentRect().top, treeRect.top);
  EXPECT_GT(treeRect.top, 10);

  // The 77 marks the existing item. Had the second load rebuilt the tree, the mark would be gone,
  // so finding it again shows that only the new run was added.
  tree.SetItemData(tree.GetRootItem(), 77);
  const std::string second = "BEGIN\tBackup of Tuesday\nRESULT\t2906\n";
  AppendLog(second);
  ASSERT_TRUE(m_pane.Refresh(TRUE));
  EXPECT_EQ(77u, tree.GetItemData(tree.GetRootItem()));
  EXPECT_EQ(static_cast<int64_t>(first.size() + second.size()), m_pane.GetLastLength());
  // The text is cut from Tuesday's name to the end of the dump, so this also checks that the new
  // run comes last. A run without entries shows "Nothing to do".
  EXPECT_EQ("Backup of Tuesday ( successfully )\n  Nothing to do\n",
            logtest::Dump(tree).substr(logtest::Dump(tree).find("Backup of Tuesday")));

  // A log that shrank is read from its start.
  WriteLog("BEGIN\tNew\n");
  ASSERT_TRUE(m_pane.Refresh(TRUE));
  // The whole dump is compared, so neither earlier run may remain.
  EXPECT_EQ("New\n", logtest::Dump(tree));
}

TEST_F(LogViewTest, ToolbarCommandsGoToTheTreeOrTheMainWindow) {
  WriteLog("BEGIN\tRun\nINFO\tx-ray\n");
  m_pane.SetBackupSet(&m_set);
  // Answers the question before deleting with yes. SendMessage returns only after the command is
  // handled, so the hook can be removed right after it.
  ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDYES; });
  m_pane.SendMessage(WM_COMMAND, CLogViewTreeCtrl::ID_LOG_DELETE_LOG, 0);
  ui::SetMessageBoxHook(nullptr);
  EXPECT_NE(0, ::access(ov::test::ToUtf8(m_set.GetLogFileName()).c_str(), F_OK));
  EXPECT_EQ(0u, m_pane.GetTree().GetCount());
  m_pane.SendMessage(WM_COMMAND, 32782, 0);
  // Comparing the whole list also shows that the delete command before it did not reach the main
  // window.
  EXPECT_EQ(std::vector<UINT>{32782}, m_main.commands);
}

}  // namespace
