// The set views and their content manager: which tabs an item gets, views
// found again by the set's identity (never by a description compared
// without case), the mark-and-remove pass after a reload, removal by
// description, the first activation loading the status page, and the
// mouse hook that keeps double-clicks from the tab rows.
#include "shell/ChildFrame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveState.h"
#include "gui/OEMInfo.h"
#include "gui/TourWnd.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/FrameWndEx.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/WindowHooks.h"
#include "runs/SavedFilesFrm.h"
#include "shell/BackupSetStatusPage.h"
#include "shell/TabMouseHook.h"
#include "testing/ui/TestHelper.h"

namespace {

// Kinds come back in tab order, so comparing the result with a row's list checks the order of the
// tabs as well as which ones exist.
std::vector<int> KindsOf(const CBackupSetView* view) {
  std::vector<int> kinds;
  for (const auto& tab : view->GetTabs()) kinds.push_back(tab.m_nKind);
  return kinds;
}

// Each test gets a real main frame, a content manager built on it, and four items that differ just
// enough to tell identity from description. The frame has to exist before the manager, which is
// given a pointer to it, and has to outlive it.
class BackupSetViewTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    // A failure here skips the test body, but gtest still runs TearDown, where resetting the then
    // empty m_content does nothing.
    ASSERT_TRUE(m_frame.Create(nullptr, u"main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600)));
    m_frame.EnableDocking(CBRS_ALIGN_ANY);
    m_app.m_pMainWnd = &m_frame;
    m_frame.ShowWindow(SW_SHOW);
    m_content = std::make_unique<CChildFrame>(&m_frame);
    // The first two sets differ in their id, while their descriptions differ only in case. A
    // lookup by description that ignores case would take one for the other.
    Set(m_docs, _T("1"), _T("Docs"));
    Set(m_docsUpper, _T("2"), _T("DOCS"));
    Set(m_ftp, _T("3"), _T("Offsite"));
    m_ftp.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    // The group item has a group name and no id or description of its own.
    m_group.m_strGroupName = _T("Daily");
  }
  void TearDown() override {
    // The manager goes first, while the frame its views were built on still exists.
    m_content.reset();
    m_app.m_pMainWnd = nullptr;
    m_frame.DestroyWindow();
    ov::test::ShellTestHome::TearDown();
  }
  static void Set(CDirInfo& set, const TCHAR* id, const TCHAR* description) {
    set.m_strId = id;
    set.m_strName = description;
    set.m_strDescription = description;
  }
  // Returns the view that is current after the call, whether it was just built or found again. The
  // pointer belongs to the manager and dangles once that view is removed.
  CBackupSetView* Show(const CDirInfo* item, int tab = -1) {
    m_content->ShowBackupSet(item, CRect(0, 0, 600, 500), tab);
    return m_content->GetCurrentView();
  }

  CWinApp m_app;
  CFrameWndEx m_frame;
  std::unique_ptr<CChildFrame> m_content;
  CDirInfo m_docs, m_docsUpper, m_ftp, m_group;
};

TEST_F(BackupSetViewTest, TabsOfSetsGroupsAndNoSelection) {
  // The last row differs from the one before it only in the online manual flag, which costs the
  // item tab 7.
  struct Row {
    const char* name;
    const CDirInfo* item;
    int onlineManual;
    std::vector<int> kinds;
    int mode;
  } rows[] = {
      {"set",
       &m_docs,
       0,
       {CBackupSetView::TAB_STATUS, CBackupSetView::TAB_SAVED_FILES, CBackupSetView::TAB_LOG},
       CBackupSetView::TAB_STATUS},
      {"set on an FTP server",
       &m_ftp,
       0,
       {CBackupSetView::TAB_STATUS, CBackupSetView::TAB_SAVED_FILES, CBackupSetView::TAB_LOG,
        CBackupSetView::TAB_STORAGE},
       CBackupSetView::TAB_STATUS},
      {"group", &m_group, 0, {5, 6, 7}, 5},
      {"nothing", nullptr, 0, {5, 6, 7}, 5},
      {"nothing, online manual", nullptr, 1, {5, 6}, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set before the view is built, and in every row, so that no row inherits the flag of the one
    // before.
    m_oem.IS_ONLINE_MANUAL = row.onlineManual;
    // Built directly on the frame, without the manager, so each view is gone at the end of its
    // round.
    CBackupSetView view(row.item, &m_frame, CRect(0, 0, 100, 100));
    EXPECT_EQ(KindsOf(&view), row.kinds);
    EXPECT_EQ(view.GetViewMode(), row.mode);
    EXPECT_EQ(view.GetHolder().GetTabCount(), static_cast<int>(row.kinds.size()));
  }
}

TEST_F(BackupSetViewTest, ViewsAreFoundBySetIdentityNotByDescription) {
  CBackupSetView* docs = Show(&m_docs);
  CBackupSetView* upper = Show(&m_docsUpper);
  EXPECT_NE(docs, upper) << "two sets whose descriptions differ only in case have a view each";
  EXPECT_EQ(m_content->GetViews().GetSize(), 2);
  EXPECT_FALSE(docs->GetHolder().IsWindowVisible()) << "the view shown before is hidden";
  EXPECT_TRUE(upper->GetHolder().IsWindowVisible());

  // The same set, renamed since: the same view, showing the new name.
  CDirInfo renamed;
  // Same id as m_docs but a new name and description: only the id can lead back to the first view.
  Set(renamed, _T("1"), _T("Documents"));
  EXPECT_EQ(Show(&renamed), docs);
  EXPECT_EQ(docs->GetSet()->m_strDescription, KString(_T("Documents")));
  EXPECT_NE(docs->GetSet(), &renamed) << "the view keeps its own copy";

  CDirInfo daily;
  daily.m_strGroupName = _T("DAILY");
  CBackupSetView* group = Show(&m_group);
  EXPECT_EQ(Show(&daily), group) << "group names compare without regard to case";
  CBackupSetView* none = Show(nullptr);
  EXPECT_NE(none, group);
  EXPECT_EQ(Show(nullptr), none);
  // Docs, DOCS, the group and no selection: the three repeated calls added no view.
  EXPECT_EQ(m_content->GetViews().GetSize(), 4);
}

TEST_F(BackupSetViewTest, MarkAndRemoveKeepsTheViewsOfItemsStillThere) {
  CBackupSetView* docs = Show(&m_docs);
  Show(&m_docsUpper);
  Show(&m_group);
  CBackupSetView* none = Show(nullptr);
  // A reload marks everything, unmarks what it finds again, then removes the rest. Of the four
  // views here only docs and the one without an item are unmarked, so DOCS and the group go.
  m_content->MarkAllViews();
  EXPECT_EQ(m_content->FindAndUnmarkView(&m_docs), docs);
  EXPECT_EQ(m_content->FindAndUnmarkView(nullptr), none);
  m_content->RemoveMarkedViews();
  ASSERT_EQ(m_content->GetViews().GetSize(), 2);
  EXPECT_EQ(m_content->GetViews().GetAt(0), docs);
  // The view without an item was shown last and survives, so it stays current.
  EXPECT_EQ(m_content->GetCurrentView(), none);

  // Builds a new view for DOCS, whose first one was just removed. Nothing is unmarked this time,
  // so all three views go, the current one included.
  Show(&m_docsUpper);
  m_content->MarkAllViews();
  m_content->RemoveMarkedViews();
  EXPECT_EQ(m_content->GetViews().GetSize(), 0);
  EXPECT_EQ(m_content->GetCurrentView(), nullptr) << "the current view was removed";
  EXPECT_EQ(g_TabMouseHook.GetCount(), 0);
  EXPECT_FALSE(g_TabMouseHook.IsInstalled()) << "the hook goes with the last tab row";
  EXPECT_NE(Show(&m_docs), nullptr) << "a removed docked view leaves nothing dangling";
}

TEST_F(BackupSetViewTest, RemovalByDescriptionIsExact) {
  Show(&m_docs);
  Show(&m_docsUpper);
  // Matches neither "Docs" nor "DOCS", so both views stay.
  m_content->RemoveViewByDescription(_T("docs"));
  EXPECT_EQ(m_content->GetViews().GetSize(), 2);
  m_content->RemoveViewByDescription(_T("DOCS"));
  ASSERT_EQ(m_content->GetViews().GetSize(), 1);
  // The id tells which of the two is left: the view of set 2 was removed, and as it was the
  // current one, no view is current now.
  EXPECT_EQ(m_content->GetViews().GetAt(0)->GetSet()->m_strId, KString(_T("1")));
  EXPECT_EQ(m_content->GetCurrentView(), nullptr);
}

TEST_F(BackupSetViewTest, TheFirstActivationLoadsTheStatusPageOnce) {
  CBackupSetView* view = Show(&m_docs);
  auto* page = dynamic_cast<CBackupSetStatusPage*>(view->FindTabWindow(CBackupSetView::TAB_STATUS));
  ASSERT_NE(page, nullptr);
  // The page points at the view's own copy of the set, not at m_docs.
  EXPECT_EQ(page->GetBackupSet(), view->GetSet());
  EXPECT_TRUE(view->GetTabs()[0].m_bActivated);
  EXPECT_FALSE(page->GetPageText().IsEmpty());
  const int64_t loaded = page->GetLastRefreshTime();
  // Leaving for another item and coming back activates the status tab a second time.
  Show(nullptr);
  Show(&m_docs);
  EXPECT_EQ(page->GetLastRefreshTime(), loaded) << "shown again, the tab does not reload";
  auto* log = dynamic_cast<CBasePanelView*>(view->FindTabWindow(CBackupSetView::TAB_LOG));
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->GetBackupSet(), nullptr) << "a tab not shown yet has loaded nothing";
  // A click on the tab shows and loads it.
  ASSERT_TRUE(ui::test::ClickAt(view->GetHolder(), view->GetHolder().GetTabRect(2).CenterPoint()));
  EXPECT_EQ(log->GetBackupSet(), view->GetSet());
  EXPECT_TRUE(log->IsWindowVisible());
  EXPECT_EQ(view->GetViewMode(), CBackupSetView::TAB_LOG);
  // With a tab other than the saved files in front, the status is a fixed message; with no set
  // shown, at the end of this test, it is a different one.
  EXPECT_EQ(m_content->GetSavedFilesStatusText(), KString(g_pLangManager->GetMessage(2552)));
  // The saved-files tab's status is what its tree has checked.
  auto* saved = dynamic_cast<CSavedFilesFrm*>(view->FindTabWindow(CBackupSetView::TAB_SAVED_FILES));
  ASSERT_NE(saved, nullptr);
  ASSERT_TRUE(ui::test::ClickAt(view->GetHolder(), view->GetHolder().GetTabRect(1).CenterPoint()));
  EXPECT_EQ(saved->GetBackupSet(), view->GetSet());
  EXPECT_TRUE(m_content->IsSavedFilesTabActive());
  EXPECT_EQ(m_content->GetSavedFilesStatusText(), saved->GetSelectionStatusText());
  Show(nullptr);
  EXPECT_EQ(m_content->GetSavedFilesStatusText(), KString(g_pLangManager->GetMessage(2510)));
}

// The tour shown without a selection greets a user without sets, and only
// such a user: it follows the sets database each time it is shown.
TEST_F(BackupSetViewTest, TheWelcomeTourIsForAUserWithoutSets) {
  struct Row {
    const char* what;
    int sets;  // saved before the tour is shown; -1: one saved, then removed
    const char16_t* tour;
  };
  const Row rows[] = {
      {"no sets database", 0, u"full_tour0.dat"},
      {"one set", 1, u"full_tour.dat"},
      {"the only set removed", -1, u"full_tour0.dat"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts without a sets file. The result is ignored because there may be none to
    // remove.
    std::remove(ov::test::ToUtf8(CReserveState::GetSetsFile()).c_str());
    CDirInfo set;
    set.m_strDescription = _T("Letters");
    set.m_strStoragePath = HomeFolder().Path("storage") + _T("/");
    // True for -1 as well: that row saves its set first and removes it below.
    if (row.sets != 0) {
      ASSERT_NE(set.Save(), 0);
    }
    if (row.sets < 0) {
      CDirInfoDatabase database(0);
      // The set is read back from the database, and the copy so loaded is the one deleted. GetNext
      // hands over an object the caller must free.
      std::unique_ptr<CDirInfo> saved(database.GetNext());
      ASSERT_NE(saved, nullptr);
      ASSERT_TRUE(saved->DeleteFromDiskDatabase());
    }
    // From the second row on, the view without a selection already exists from the round before.
    // Going to a set and back makes sure it is shown anew after the database changed.
    CBackupSetView* view = Show(nullptr);
    Show(&m_docs);
    view = Show(nullptr);
    auto* tour = dynamic_cast<CTourWnd*>(view->FindTabWindow(CBackupSetView::TAB_TOUR));
    ASSERT_NE(tour, nullptr);
    const std::u16string file(tour->GetTourFile().str());
    // Only the name after the last slash counts. Without a slash, find_last_of gives npos, npos +
    // 1 wraps to 0, and the whole text is compared.
    EXPECT_EQ(file.substr(file.find_last_of(u'/') + 1), std::u16string(row.tour)) << ov::test::ToUtf8(KString(file.c_str()));
  }
}

TEST_F(BackupSetViewTest, DoubleClicksNeverReachATabRow) {
  // The hook is installed only while there are tab rows, so a view has to be shown first.
  CBackupSetView* view = Show(&m_docs);
  HWND holder = view->GetHolder().GetSafeHwnd();
  ASSERT_TRUE(g_TabMouseHook.IsInstalled());
  // An answer of 1 means the hook swallows the message; 0 lets it go on to its window. Only the
  // pair of tab row and double-click is swallowed, and the other two rows change one half of that
  // pair each.
  struct Row {
    const char* name;
    HWND window;
    UINT message;
    LRESULT answer;
  } rows[] = {
      {"double-click on the tab row", holder, WM_LBUTTONDBLCLK, 1},
      {"click on the tab row", holder, WM_LBUTTONDOWN, 0},
      {"double-click elsewhere", m_frame.GetSafeHwnd(), WM_LBUTTONDBLCLK, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MOUSEHOOKSTRUCT mouse{};
    mouse.hwnd = row.window;
    // Calls the mouse hooks directly, as the system would before delivering a message: the message
    // travels as wParam, and the structure naming the target window as lParam.
    EXPECT_EQ(ui::detail::RunHooks(WH_MOUSE, HC_ACTION, row.message, reinterpret_cast<LPARAM>(&mouse)), row.answer);
  }
}

}  // namespace
