// The README's tour, the main window and its first dialogs, light and in
// dark mode: the windows a new user meets on the main road.
#include <filesystem>

#include "engine/base/ReserveState.h"
#include "engine/core/DirInfo.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/WinApi.h"
#include "resources/shell.h"
#include "runs/LogView.h"
#include "runs/SavedFilesFrm.h"
#include "shell/BackupSetView.h"
#include "shell/MainFrame.h"
#include "shell/StartModes.h"
#include "shell/WindowRectKey.h"
#include "shell/pictures/PictureHome.h"
#include "shell/tests/SetTreeTestSupport.h"
#include "testing/ui/TestHelper.h"

namespace {

using ui::test::DarkDesktop;

class TourPictures : public pictures::PictureHome {
 protected:
  void SetUp() override {
    PictureHome::SetUp();
    g_bInteractiveStart = TRUE;
  }
  void TearDown() override {
    if (m_pFrame) {
      if (m_pFrame->GetSafeHwnd()) m_pFrame->CMDIFrameWndEx::DestroyWindow();
      delete m_pFrame;
    }
    PictureHome::TearDown();
  }

  void Create() {
    // The window as the user left it, 1100 by 700: without a stored place
    // the frame opens maximised, which the first modal loop (the saved
    // files' load) would carry out on the offscreen screen, and that one
    // picture would come out at the screen's size.
    {
      CWindowRectKey key;
      key.SetIntValue(_T("Win_IsMaximize"), 0);
      key.SetRectValue(_T("Win_MainWndRect"), CRect(0, 0, 1100, 700));
    }
    m_pFrame = new CMainFrame;
    ASSERT_TRUE(m_pFrame->Create(nullptr, u"Ovindo", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1100, 700)));
    m_pFrame->ShowWindow(SW_SHOW);
  }
  CDirInfo* Select(const char16_t* description) {
    CDirInfo* set = shelltest::SelectSet(*m_pFrame->GetFoldersView(), description);
    if (set) ui::test::Flush();
    return set;
  }
  void PictureOfCommand(UINT command, const char* name) {
    PictureOfModal([&] { m_pFrame->SendMessage(WM_COMMAND, command, 0); }, name);
  }

  CMainFrame* m_pFrame = nullptr;
};

TEST_F(TourPictures, TheGuidedTourOfTheSetsRoot) {
  Create();
  CFoldersView* tree = m_pFrame->GetFoldersView();
  tree->SelectItem(tree->GetTreeCtrl().GetRootItem(), TRUE);
  ui::test::Flush();
  Picture(m_pFrame->GetSafeHwnd(), "tour-0-guided-tour.png");
}

TEST_F(TourPictures, TheMainWindowWithASetThatRanWell) {
  Create();
  ASSERT_NE(Select(pictures::kDocuments), nullptr);
  Picture(m_pFrame->GetSafeHwnd(), "tour-1-main-window.png");
}

TEST_F(TourPictures, TheMainWindowInDarkMode) {
  DarkDesktop dark;
  Create();
  ASSERT_NE(Select(pictures::kDocuments), nullptr);
  Picture(m_pFrame->GetSafeHwnd(), "tour-1-main-window-dark.png");
}

TEST_F(TourPictures, TheLastRunOfASetThatWarned) {
  Create();
  ASSERT_NE(Select(pictures::kPhotos), nullptr);
  Picture(m_pFrame->GetSafeHwnd(), "tour-2-set-with-a-warning.png");
}

TEST_F(TourPictures, TheSavedFilesOfASet) {
  Create();
  ASSERT_NE(Select(pictures::kDocuments), nullptr);
  CBackupSetView* view = m_pFrame->GetContentManager().GetCurrentView();
  ASSERT_NE(view, nullptr);
  view->SelectTabKind(CBackupSetView::TAB_SAVED_FILES);
  auto* files = dynamic_cast<CSavedFilesFrm*>(view->FindTabWindow(CBackupSetView::TAB_SAVED_FILES));
  ASSERT_NE(files, nullptr);
  ASSERT_TRUE(ui::PumpMessagesUntil([&] { return !files->IsLoading() && files->GetTree().HasContent(); }, 30000));
  // The letters opened, one of them chosen for a restore.
  CRestoreFilesTreeCtrl& tree = files->GetTree();
  HTREEITEM item = tree.GetFilesRoot();
  for (const char16_t* name : {u"home", u"anna", u"Documents", u"Letters"}) {
    tree.EnsureChildren(item);
    tree.Expand(item, TVE_EXPAND);
    HTREEITEM child = tree.GetChildItem(item);
    while (child && tree.GetItemText(child) != CString(name)) child = tree.GetNextSiblingItem(child);
    ASSERT_NE(child, nullptr) << ov::test::ToUtf8(KString(name));
    item = child;
  }
  tree.Expand(item, TVE_EXPAND);
  if (HTREEITEM letter = tree.GetChildItem(item)) tree.OnCheckClicked(letter, 0, 1);
  tree.SelectItem(item);
  ui::test::Flush();
  Picture(m_pFrame->GetSafeHwnd(), "tour-4-saved-files.png");
}

TEST_F(TourPictures, TheLogOfASetThatWarned) {
  Create();
  ASSERT_NE(Select(pictures::kPhotos), nullptr);
  CBackupSetView* view = m_pFrame->GetContentManager().GetCurrentView();
  ASSERT_NE(view, nullptr);
  view->SelectTabKind(CBackupSetView::TAB_LOG);
  ui::test::Flush();
  // The last run opened, with its warning.
  auto* log = dynamic_cast<CLogView*>(view->FindTabWindow(CBackupSetView::TAB_LOG));
  ASSERT_NE(log, nullptr);
  CTreeCtrl& tree = log->GetTree();
  HTREEITEM last = tree.GetRootItem();
  while (last && tree.GetNextSiblingItem(last)) last = tree.GetNextSiblingItem(last);
  ASSERT_NE(last, nullptr);
  tree.Expand(last, TVE_EXPAND);
  for (HTREEITEM child = tree.GetChildItem(last); child; child = tree.GetNextSiblingItem(child))
    tree.Expand(child, TVE_EXPAND);
  tree.SelectItem(last);
  ui::test::Flush();
  Picture(m_pFrame->GetSafeHwnd(), "tour-5-log.png");
}

TEST_F(TourPictures, TheNewSetWizard) {
  Create();
  PictureOfCommand(ID_NEW_SET, "tour-3-new-set.png");
}

TEST_F(TourPictures, TheNewSetWizardInDarkMode) {
  DarkDesktop dark;
  Create();
  PictureOfCommand(ID_NEW_SET, "tour-3-new-set-dark.png");
}

TEST_F(TourPictures, TheMainWindowInTheBlackLook) {
  Create();
  ASSERT_NE(Select(pictures::kDocuments), nullptr);
  m_pFrame->SendMessage(WM_COMMAND, ID_LOOK_BLACK, 0);
  ui::test::Flush();
  Picture(m_pFrame->GetSafeHwnd(), "main-frame-black.png");
}

// A first start: no set yet, the start panel offers the templates.
TEST_F(TourPictures, TheStartPanelOfAFirstStart) {
  std::filesystem::remove(ov::test::ToUtf8(CReserveState::GetSetsFile()));
  Create();
  ASSERT_TRUE(m_pFrame->GetFoldersView()->IsStartPanelShown());
  ui::test::Flush();
  Picture(m_pFrame->GetSafeHwnd(), "main-frame-start-panel.png");
}

TEST_F(TourPictures, TheSettings) {
  Create();
  PictureOfCommand(ID_SETTINGS, "tour-6-settings.png");
}

TEST_F(TourPictures, TheSettingsInDarkMode) {
  DarkDesktop dark;
  Create();
  PictureOfCommand(ID_SETTINGS, "tour-6-settings-dark.png");
}

// The settings' pages of the connection and of Anna's keys.
TEST_F(TourPictures, TheSettingsPages) {
  Create();
  for (const auto& [pageOfRow, name] : {std::pair{1, "settings-sheet.png"}, std::pair{2, "settings-keys.png"}}) {
    SCOPED_TRACE(name);
    const int page = pageOfRow;  // a lambda may not capture a structured binding in clang's C++20
    PictureOfModal([&] { m_pFrame->SendMessage(WM_COMMAND, ID_SETTINGS, 0); }, name, [&](HWND window) {
      // The sheet's pages are chosen in its tree, as a click chooses them.
      auto* tree = dynamic_cast<CTreeCtrl*>(CWnd::FromHandle(::GetDlgItem(window, IDC_TREESHEET_TREE)));
      ASSERT_NE(tree, nullptr);
      HTREEITEM item = tree->GetRootItem();
      for (int i = 0; i < page && item; ++i) item = tree->GetNextSiblingItem(item);
      ASSERT_NE(item, nullptr);
      tree->SelectItem(item);
    });
  }
}

}  // namespace
