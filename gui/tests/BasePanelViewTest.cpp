// The pane base: the refresh rule on its timer (visible, not busy, stale,
// not run by another process), the deferred update, the content rectangle
// below the toolbar, file times, and commands passed to the main window.
#include "gui/BasePanelView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

int64_t g_now = 5000;
int64_t TestNow() { return g_now; }

class Pane : public CBasePanelView {
 public:
  BOOL Refresh(BOOL timer) override {
    refreshes.push_back(timer);
    // As the panes that load in their deferred update.
    if (posts) PostDeferredUpdate();
    return refreshResult;
  }
  BOOL NeedsRefresh() override {
    ++asked;
    return stale;
  }
  void OnDeferredUpdate() override { ++deferred; }
  std::vector<BOOL> refreshes;
  int asked = 0, deferred = 0;
  BOOL stale = TRUE, refreshResult = TRUE;
  bool posts = false;
};

class Main : public CWnd {
 public:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_COMMAND) {
      commands.push_back(LOWORD(wParam));
      return 1;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }
  std::vector<UINT> commands;
};

class BasePanelViewTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    CBasePanelView::SetClock(&TestNow);
    g_now = 5000;
    m_main.CreateEx(0, AfxRegisterWndClass(0), _T("main"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 500, 400), nullptr, 0);
    m_app.m_pMainWnd = &m_main;
    ASSERT_TRUE(m_pane.Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), &m_main, 1));
    m_main.ShowWindow(SW_SHOW);
    m_set.m_strDescription = _T("Documents");
  }
  void TearDown() override {
    m_pane.DestroyWindow();
    m_app.m_pMainWnd = nullptr;
    m_main.DestroyWindow();
    CBasePanelView::SetClock(nullptr);
    ov::test::TestHome::TearDown();
  }
  CWinApp m_app;
  Main m_main;
  Pane m_pane;
  CDirInfo m_set;
};

TEST_F(BasePanelViewTest, SetBackupSetRefreshesOnceAndRemembersTheTime) {
  m_pane.refreshResult = FALSE;
  EXPECT_EQ(m_pane.SetBackupSet(&m_set), 0);
  EXPECT_EQ(m_pane.refreshes, std::vector<BOOL>{FALSE});
  EXPECT_EQ(m_pane.GetLastRefreshTime(), 5000);  // whatever the result
  EXPECT_EQ(m_pane.GetBackupSet(), &m_set);
}

TEST_F(BasePanelViewTest, TimerRefreshesOnlyWhenEveryConditionHolds) {
  struct Row {
    const char* name;
    bool withSet, visible, stale, ownLock;
    BOOL result;
    int refreshes;  // timer refreshes
    bool timeMoved;
  } rows[] = {
      {"stale and visible", true, true, true, false, TRUE, 1, true},
      {"fresh", true, true, false, false, TRUE, 0, false},
      {"hidden", true, false, true, false, TRUE, 0, false},
      {"no set", false, true, true, false, TRUE, 0, false},
      {"run by this program", true, true, true, true, TRUE, 1, true},
      {"refresh failed", true, true, true, false, FALSE, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pane pane;
    ASSERT_TRUE(pane.Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), &m_main, 2));
    g_now = 5000;
    if (row.withSet) pane.SetBackupSet(&m_set);
    pane.refreshes.clear();
    pane.stale = row.stale;
    pane.refreshResult = row.result;
    if (!row.visible) pane.ShowWindow(SW_HIDE);
    if (row.ownLock) {
      ASSERT_TRUE(m_set.LockProcess(nullptr));
    }
    g_now = 6000;
    ASSERT_TRUE(ui::test::FireTimer(pane, CBasePanelView::kRefreshTimer));
    if (row.ownLock) m_set.UnLockProcess();
    EXPECT_EQ(static_cast<int>(pane.refreshes.size()), row.refreshes);
    if (row.refreshes) {
      EXPECT_EQ(pane.refreshes[0], TRUE);
    }
    EXPECT_EQ(pane.GetLastRefreshTime(), row.timeMoved ? 6000 : (row.withSet ? 5000 : 0));
    EXPECT_EQ(pane.asked, row.withSet && row.visible ? 1 : 0);
    pane.DestroyWindow();
  }
}

TEST_F(BasePanelViewTest, TwoDeferredRequestsGiveOneUpdate) {
  m_pane.PostDeferredUpdate();
  m_pane.PostDeferredUpdate();
  ASSERT_TRUE(ui::test::FireTimer(m_pane, CBasePanelView::kDeferredTimer));
  EXPECT_FALSE(ui::test::FireTimer(m_pane, CBasePanelView::kDeferredTimer));
  EXPECT_EQ(m_pane.deferred, 1);
  // Any timer starts the refresh period again.
  EXPECT_TRUE(ui::test::FireTimer(m_pane, CBasePanelView::kRefreshTimer));
}

// A run's end reloads the pane once even when its file looks unchanged to
// the timer (written in the second of the last refresh): a visible pane at
// once, a hidden one at its first tick once shown and not before, so that
// it never reads the set while the shown pane loads it. A pane that loads
// in its deferred update loads once, not twice. Nothing more after that.
TEST_F(BasePanelViewTest, ARunsEndReloadsThePaneOnceWhateverItsFileTimeSays) {
  for (bool visible : {true, false}) {
    for (bool posts : {false, true}) {
      SCOPED_TRACE(std::string(visible ? "visible" : "hidden") + (posts ? ", loads in its deferred update" : ""));
      Pane pane;
      ASSERT_TRUE(pane.Create(nullptr, WS_CHILD | (visible ? WS_VISIBLE : 0), CRect(0, 0, 400, 300), &m_main, 2));
      g_now = 5000;
      pane.SetBackupSet(&m_set);
      ui::test::FireTimer(pane, CBasePanelView::kDeferredTimer);
      pane.refreshes.clear();
      pane.deferred = 0;
      pane.posts = posts;
      g_now = 5000;  // the run ended in the same second
      pane.stale = FALSE;
      pane.RefreshAfterRun();
      ASSERT_TRUE(ui::test::FireTimer(pane, CBasePanelView::kDeferredTimer));
      if (!visible) {
        // Hidden: nothing read, also at a tick while still hidden.
        EXPECT_TRUE(pane.refreshes.empty());
        EXPECT_EQ(pane.deferred, 0);
        ASSERT_TRUE(ui::test::FireTimer(pane, CBasePanelView::kRefreshTimer));
        EXPECT_TRUE(pane.refreshes.empty());
        EXPECT_EQ(pane.asked, 0);
        pane.ShowWindow(SW_SHOW);
        ASSERT_TRUE(ui::test::FireTimer(pane, CBasePanelView::kRefreshTimer));
      }
      // The run's reload, not the timer's (whose pane may ask first).
      EXPECT_EQ(pane.refreshes, std::vector<BOOL>{FALSE});
      EXPECT_EQ(pane.GetLastRefreshTime(), 5000);
      // The load a pane asks for comes once.
      EXPECT_EQ(ui::test::FireTimer(pane, CBasePanelView::kDeferredTimer), posts);
      EXPECT_FALSE(ui::test::FireTimer(pane, CBasePanelView::kDeferredTimer));
      EXPECT_EQ(pane.deferred, posts ? 1 : 0);
      // Once: the next deferred update and tick reload nothing.
      pane.refreshes.clear();
      pane.posts = false;
      pane.PostDeferredUpdate();
      ASSERT_TRUE(ui::test::FireTimer(pane, CBasePanelView::kDeferredTimer));
      ASSERT_TRUE(ui::test::FireTimer(pane, CBasePanelView::kRefreshTimer));
      EXPECT_TRUE(pane.refreshes.empty());
      pane.DestroyWindow();
    }
  }
}

TEST_F(BasePanelViewTest, FileTimesCompareToTheSecond) {
  ov::test::TempFolder folder;
  const std::string file = folder.Write("log.txt", "x");
  const auto written = std::filesystem::last_write_time(file);
  const int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch()).count();
  struct Row {
    int64_t refreshedAt;
    bool changed;
  } rows[] = {{seconds - 1, true}, {seconds, false}, {seconds + 1, false}};
  for (const Row& row : rows) {
    g_now = row.refreshedAt;
    m_pane.SetBackupSet(&m_set);
    EXPECT_EQ(m_pane.IsFileChangedSinceRefresh(folder.Path("log.txt")) != 0, row.changed);
  }
  EXPECT_FALSE(m_pane.IsFileChangedSinceRefresh(folder.Path("missing.txt")));
}

TEST_F(BasePanelViewTest, ContentBelowTheToolbarAndCommandsGoToTheMainWindow) {
  EXPECT_EQ(m_pane.GetContentRect().top, 2);
  m_pane.CreateToolBar(_T("LOG_TOOLBAR"), nullptr);
  CRect bar;
  m_pane.GetToolBar().GetClientRect(&bar);
  EXPECT_GT(bar.Height(), 10);
  EXPECT_EQ(m_pane.GetContentRect().top, bar.Height() + 2);
  m_pane.SendMessage(WM_COMMAND, 32804, 0);
  EXPECT_EQ(m_main.commands, std::vector<UINT>{32804});
}

}  // namespace
