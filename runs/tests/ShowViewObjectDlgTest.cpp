// The set viewer over a real backup of a set (files and a registry key):
// each mode as its callers open it, the fill that the window waits for
// before it can close, the side page, and a key written back from the
// saved registry file a restore offered.
#include "runs/ShowViewObjectDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "engine/catalog/BackedFilesList.h"
#include "engine/registry/WinRegistryBackup.h"
#include "engine/restore/RestoreInfo.h"
#include "resources/runs.h"
#include "resources/shell.h"
#include "runs/AnswerProcessMessage.h"
#include "runs/tests/RunWindowTestSupport.h"

namespace {

// Some of these texts are compared in the tests: "Write back?" gets IDYES from the answer in
// SetUp, "Busy" is expected while the set is locked, and "%d written." comes back as "1 written.".
// A change here needs the same change there.
const char* kViewerTexts =
    "BLOCK MessageStrings\r\n"
    "17=Restore\r\n471=Cancel\r\n472=Close\r\n512=Nothing more\r\n1335=Refresh\r\n1345=Busy\r\n2077=Write back?\r\n"
    "2267=Storage\r\n2454=Print\r\n2490=Save as\r\n2520=Files\r\n2521=Registry\r\n2558=Open\r\n2906=succeeded\r\n"
    "3127=Delete log\r\n3128=Reading the log\r\n3129=Reading catalogs\r\n3130=Building\r\n3335=Information\r\n"
    "3336=Delete\r\n3337=Download\r\n3338=Session %d (%s, %s)\r\n3343=Reading the storage\r\n"
    "3474=Reading the file\r\n3475=Building the tree\r\n3476=Import\r\n3477=Restore checked\r\n"
    "28022=Log\r\n28023=Backed-up files\r\n28024=Catalogs\r\n28025=Find\r\n28026=Find next\r\n28028=of\r\n"
    "43181=Imported.\r\n43182=%d written.\r\n43183=%d failed, %d written.\r\n"
    "BLOCK ShowViewObjectDlg\r\n";


// Hands the engine's offer of a saved registry file to the program's
// handler of the engine's questions, as a run window does.
class CRestoreController : public IProcessMessageController {
 public:
  // Other questions get the default answer, so the restore runs through without a window for them.
  int ProcessMessage(int type, void* data) override {
    if (type == PM_SHOW_REGISTRY_BACKUP) return AnswerProcessMessage(type, data, nullptr);
    return CProcessObject::DefaultAnswer(type, data);
  }
};

// What a test saw of an open viewer once its fill had ended.
struct Seen {
  int mode = 0;
  std::u16string caption;
  bool controlShown = false;
  CRect control;
  // Starts at the value the tests do not expect, as do the shown flags beside it with false, so a
  // viewer that did not open cannot pass for a good one.
  bool statusShown = true;
  bool titleShown = false;
  int titlePicture = 0;  // pixels of the round picture at the band's left, apart from its face
  std::vector<std::pair<UINT, bool>> buttons;  // command, enabled
  // Stays 0 when the mode's control is not a tree.
  int items = 0;
};

// Each test starts with a set that has one full backup, holding the registry key made in SetUp.
// Open drives a viewer through the modal hook, since the call that shows the viewer does not
// return until it is closed.
class ShowViewObjectDlgTest : public runtest::CRunWindowTest {
 protected:
  void SetUp() override {
    runtest::CRunWindowTest::SetUp();
    ASSERT_TRUE(m_texts.Load(ov::test::FromUtf8(m_textFolder.Write("v.lng", kViewerTexts))));
    g_pLangManager = &m_texts;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Viewer", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    const std::string name = ov::test::RegistrySz(u"alpha");
    RegSetValueExW(key, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.data()), static_cast<DWORD>(name.size()));
    RegCloseKey(key);
    // The key has to exist and be in the include list before the backup runs, or there would be no
    // saved registry file for the restore to offer.
    set.m_IncludeList.Add(_T("HKEY_CURRENT_USER\\Software\\Viewer"), 1);
    ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
    ASSERT_EQ(0, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << LogText();
    // The question before a write-back is answered with yes; other boxes are closed with OK.
    answer = [](const std::u16string& text, UINT) { return text == u"Write back?" ? IDYES : IDOK; };
  }
  void TearDown() override {
    // The hook set by Open refers to local variables of that call, so it must not outlive a test
    // that ended early.
    ui::SetModalHook(nullptr);
    runtest::CRunWindowTest::TearDown();
  }

  // Opens the viewer through `open`; `act` works on it once its fill has
  // ended, then Escape closes it.
  Seen Open(const std::function<void()>& open, const std::function<void(CShowViewObjectDlg&, HWND)>& act = {}) {
    Seen seen;
    // Declared apart from its body because the lambda names itself by reference.
    std::function<void(HWND)> hook;
    hook = [&](HWND hwnd) {
      // Set again from within, so that a window opened over the viewer, such as the search dialog,
      // comes to this same hook.
      ui::SetModalHook(hook);
      // The cast gives null for a window that is not a viewer. Such a window is counted and
      // cancelled, which lets the key press or command that opened it return.
      auto* viewer = dynamic_cast<CShowViewObjectDlg*>(CWnd::FromHandlePermanent(hwnd));
      if (!viewer) {
        ++otherWindows;
        ui::test::Click(hwnd, IDCANCEL);
        return;
      }
      // Messages go on being handled while the fill runs. The state is read after it has ended,
      // because during the fill the buttons are off and the items are not complete.
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !viewer->IsFilling(); }, 60000));
      ui::test::Flush();
      seen.mode = viewer->GetMode();
      CString caption;
      viewer->GetWindowText(caption);
      seen.caption = caption.str();
      CWnd* control = viewer->GetDlgItem(IDC_VIEW_CONTROL);
      seen.controlShown = control && control->IsWindowVisible();
      if (control) {
        // GetWindowRect gives screen coordinates; they are turned into the viewer's own, so that
        // the margins can be compared wherever the window stands.
        control->GetWindowRect(&seen.control);
        viewer->ScreenToClient(&seen.control);
      }
      seen.statusShown = ::IsWindowVisible(::GetDlgItem(hwnd, IDC_VIEW_STATUS));
      seen.titleShown = ::IsWindowVisible(::GetDlgItem(hwnd, IDC_VIEW_TITLE));
      const ui::test::Image title = ui::test::Render(::GetDlgItem(hwnd, IDC_VIEW_TITLE));
      // The band's face at its right end, where nothing is drawn.
      const COLORREF face = title.Pixel(title.width - 1, 0);
      for (int y = 0; y < title.height; ++y)
        for (int x = 0; x < std::min(title.width, 8); ++x) {
          const COLORREF pixel = title.Pixel(x, y);
          // Adds 1 for a pixel whose three channel differences sum to more than 60. Against a face
          // of (240, 240, 240), the pixel (220, 220, 220) differs by exactly 60 and is not
          // counted, while (219, 220, 220) is. Small shades of the band therefore do not pass for
          // a picture.
          seen.titlePicture += std::abs(GetRValue(pixel) - GetRValue(face)) + std::abs(GetGValue(pixel) - GetGValue(face)) +
                                   std::abs(GetBValue(pixel) - GetBValue(face)) > 60;
        }
      CListToolBar& bar = viewer->GetToolBar();
      // Separators have the command 0 and are left out, so the tests list real buttons in their
      // order on the bar.
      for (int i = 0; i < bar.GetCount(); ++i)
        if (bar.GetItemID(i)) seen.buttons.push_back({bar.GetItemID(i), !(bar.GetButtonStyle(i) & TBBS_DISABLED)});
      if (auto* tree = dynamic_cast<CTreeCtrl*>(viewer->GetModeControl())) seen.items = static_cast<int>(tree->GetCount());
      // Runs while the window and its controls still exist; what a test needs later must be copied
      // out here.
      if (act) act(*viewer, hwnd);
      // Ends the modal loop, and with it the call to open below.
      ui::test::PressKey(hwnd, VK_ESCAPE);
    };
    ui::SetModalHook(hook);
    // Returns after the hook has closed the viewer, so seen is filled by then.
    open();
    ui::SetModalHook(nullptr);
    return seen;
  }

  // A restore that leaves the registry alone: the engine offers the saved
  // registry file it put among the restored files (to the program's handler
  // when `offered`).
  void RestoreWithoutTheRegistry(bool offered = true) {
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    CRestoreInfo info;
    for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    info.Target = scratch.Path("out/");
    // The saved registry file is still written among the restored files; just the registry itself
    // stays as it is.
    info.RestoreRegistry = 0;
    CRestoreController controller;
    // Without a controller no viewer opens, which leaves the file on disk for a test that opens
    // its own viewer on it.
    EXPECT_EQ(0, set.RunRestore(info, offered ? &controller : nullptr)) << LogText();
  }

  ov::test::TempFolder m_textFolder;
  CLangManager m_texts;
  // Counts on over the whole test, so a test that checks it sets it to 0 right before the step it
  // looks at.
  int otherWindows = 0;  // windows opened over the viewer (closed at once)
};

TEST_F(ShowViewObjectDlgTest, EachCallerOpensItsModeFilledWithTheSet) {
  const struct {
    const char* what;
    std::function<void()> open;
    int mode;
    std::u16string caption;
    // The expected commands in bar order with their enabled state; a button that is added, moved
    // or disabled fails the row.
    std::vector<std::pair<UINT, bool>> buttons;
  } rows[] = {
      {"log", [&] { ShowBackupLog(&set); }, 1, u"Log of Documents",
       {{33006, true}, {33009, true}, {33007, true}, {33010, true}, {IDCANCEL, true}}},
      // The set's archives lie in a folder here: nothing to fetch first.
      {"backed-up files", [&] { ShowBackedUpFiles(&set); }, 2, u"Backed-up files of Documents",
       {{ID_SAVED_FILES_4, false}, {ID_SAVED_FILES_1, true}, {ID_SAVED_FILES_2, true}, {ID_RESTORE, true},
        {IDCANCEL, true}}},
      {"storage", [&] { ShowStorageContents(&set); }, 3, u"Storage of Documents",
       {{32903, true}, {32904, true}, {32905, true}, {32906, true}, {IDCANCEL, true}}},
      {"registry file offered by a restore", [&] { RestoreWithoutTheRegistry(); }, 4, u"Registry of Viewer.ovreg",
       {{ID_REGISTRY_IMPORT_FILE, true}, {ID_REGISTRY_RESTORE_CHECKED, true}, {IDCANCEL, true}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The last row runs a whole restore here, and its viewer opens from inside that restore
    // through the controller.
    const Seen seen = Open(row.open);
    EXPECT_EQ(seen.mode, row.mode);
    EXPECT_EQ(seen.caption, row.caption);
    EXPECT_TRUE(seen.controlShown);
    EXPECT_FALSE(seen.statusShown);
    EXPECT_TRUE(seen.titleShown);
    // A band without its picture would give a count near 0, as its left edge would have the same
    // colour as its face.
    EXPECT_GT(seen.titlePicture, 20) << "the title band's round picture";
    EXPECT_EQ(seen.buttons, row.buttons);
    EXPECT_GT(seen.items, 0);
    EXPECT_EQ(seen.control.top, CShowViewObjectDlg::kTopMargin);
    EXPECT_EQ(seen.control.left, CShowViewObjectDlg::kSideMargin);
  }
}

TEST_F(ShowViewObjectDlgTest, AKeyOfTheOfferedRegistryFileIsWrittenBack) {
  // The key is deleted first, so the value read at the end can come from nowhere but the
  // write-back.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Viewer"));
  KString shownFile;
  Open([&] { RestoreWithoutTheRegistry(); },
       [&](CShowViewObjectDlg& viewer, HWND hwnd) {
         CRegistryFileTreeCtrl& tree = viewer.GetRegistryTree();
         shownFile = tree.GetFilePath();
         // Checks the root before its branches are opened; the write-back below works from this
         // check.
         tree.OnCheckClicked(tree.GetRootItem(), 0, 1);
         // The loop goes along the siblings and the recursion goes down. An item is expanded
         // before its first child is asked for, so children that are added on expansion are walked
         // too.
         std::function<void(HTREEITEM)> expand = [&](HTREEITEM item) {
           for (; item; item = tree.GetNextSiblingItem(item)) {
             tree.Expand(item, TVE_EXPAND);
             expand(tree.GetChildItem(item));
           }
         };
         expand(tree.GetRootItem());
         ::SendMessageW(hwnd, WM_COMMAND, ID_REGISTRY_RESTORE_CHECKED, 0);
       });
  // The path follows the key: the hive and the parent keys become folders, and the last key,
  // Viewer, gives the file its name.
  EXPECT_EQ(shownFile, scratch.Path("out/ovindo-registry/HKEY_CURRENT_USER/Software/Viewer.ovreg"));
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Viewer", 0, KEY_READ, &key));
  // The buffer starts zeroed and has room for 16 characters, so the five of "alpha" are followed
  // by a zero whether or not the stored value brings its own. The size passed along is in bytes,
  // here 32.
  char16_t value[16] = {};
  DWORD size = sizeof value, type = 0;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(value), &size));
  RegCloseKey(key);
  EXPECT_EQ(std::u16string(value), u"alpha");
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), u"1 written."), boxes.end());
}

TEST_F(ShowViewObjectDlgTest, TheFilesAreNotListedWhileARunHoldsTheSet) {
  // Another object of the set holds its lock, as a running backup does.
  std::unique_ptr<CDirInfo> running = LoadSet();
  ASSERT_TRUE(running);
  // The lock must be held before the viewer opens, or its fill would list the files.
  ASSERT_EQ(1, running->LockProcess(nullptr));
  const Seen held = Open([&] { ShowBackedUpFiles(&set); });
  EXPECT_EQ(held.items, 0);
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), u"Busy"), boxes.end());
  running->UnLockProcess();
  // Drops the "Busy" of the first try, so that the last check sees just the boxes of the second.
  boxes.clear();
  // The same call lists the files once the lock is gone, which shows that the lock alone kept the
  // first list empty.
  const Seen free = Open([&] { ShowBackedUpFiles(&set); });
  EXPECT_GT(free.items, 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ShowViewObjectDlgTest, F3StartsANewSearchAndF4GoesOnWithTheLastOne) {
  // The search dialog opens when the criteria are needed; a search for a
  // name that is there shows nothing else.
  const struct {
    const char* what;
    const char16_t* pattern;
    int checkFound;
    UINT key;
    int dialogs;
    // Whether the name is still there afterwards. F3 clears it before the dialog opens, and the
    // hook cancels that dialog, so cancelling is not expected to bring the old name back. An empty
    // name counts as kept when it stays empty.
    bool patternKept;
  } rows[] = {
      {"F4 with a name", u"a.txt", 0, VK_F4, 0, true},
      {"F4 without criteria", u"", 0, VK_F4, 1, true},
      {"F4 checking what it finds", u"a.txt", 1, VK_F4, 1, true},
      {"F3 clears the name first", u"a.txt", 0, VK_F3, 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A count no run can give, so the row fails if the work on the viewer did not take place.
    int dialogs = -1;
    size_t shown = 0;
    CString pattern;
    Open([&] { ShowBackedUpFiles(&set); },
         [&](CShowViewObjectDlg& viewer, HWND hwnd) {
           // A reference to the tree's own criteria: setting them here is what the key press below
           // finds.
           CFindCriteria& criteria = viewer.GetFilesTree().GetCriteria();
           criteria.strPattern = row.pattern;
           criteria.bOption1 = row.checkFound;
           // Reset after the fill, so that just the windows and boxes caused by the key are
           // counted.
           otherWindows = 0;
           boxes.clear();
           ui::test::PressKey(hwnd, row.key);
           dialogs = otherWindows;
           // Copied out, because the criteria belong to a viewer that is gone when the checks run.
           pattern = criteria.strPattern;
           shown = boxes.size();
         });
    EXPECT_EQ(dialogs, row.dialogs);
    EXPECT_EQ(shown, 0u);
    EXPECT_EQ(pattern == CString(row.pattern), row.patternKept);
  }
}

// A viewer whose fill waits until the test lets it go.
class CHeldViewer : public CShowViewObjectDlg {
 public:
  using CShowViewObjectDlg::CShowViewObjectDlg;
  void Release() {
    {
      // The flag changes under the lock, so the waiting fill cannot miss it between its test and
      // its sleep. The lock is dropped before the notify, which lets the woken thread take it at
      // once.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_released = true;
    }
    m_changed.notify_all();
  }

 protected:
  // Runs on another thread than the window's: the test calls Release from the window's thread
  // while this one waits.
  void Fill() override {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before sleeping and after each wake-up, so a Release that came first
    // does not leave the fill waiting for good.
    m_changed.wait(lock, [this] { return m_released; });
    // The real fill runs without the mutex, which guards nothing but the flag.
    lock.unlock();
    CShowViewObjectDlg::Fill();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_released = false;
};

TEST_F(ShowViewObjectDlgTest, ClosingWaitsForTheFillAndThenEmptiesTheControl) {
  // Pairs of a text number and a command; {0, 0} is a separator.
  const CListToolBar::CButtonText buttons[] = {{1335, 32782}, {0, 0}, {3476, ID_REGISTRY_IMPORT_FILE}, {0, 0},
                                               {3477, ID_REGISTRY_RESTORE_CHECKED}, {0, 0}, {471, IDCANCEL}, {0, 0}};
  // Puts the saved registry file on disk without the offer, so that the held viewer below is the
  // one that opens.
  RestoreWithoutTheRegistry(false);
  CDirInfo file;
  file.m_strArchiveFile = scratch.Path("out/ovindo-registry/HKEY_CURRENT_USER/Software/Viewer.ovreg");
  file.m_strDescription = _T("Viewer.ovreg");
  // Lives past DoModal, so its tree can still be asked for its count after the window has closed.
  CHeldViewer viewer(_T("REGISTRY_RESTORE_TOOLBAR"), buttons, &file, CShowViewObjectDlg::MODE_REGISTRY);
  bool openDuringFill = false, buttonsOffDuringFill = false;
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    // Both ways to close are tried while the fill is held; neither may take the window away under
    // the thread that fills it.
    ui::test::PressKey(hwnd, VK_ESCAPE);
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    ui::test::Flush();
    openDuringFill = ::IsWindow(hwnd) && ::IsWindowVisible(hwnd);
    CListToolBar& bar = viewer.GetToolBar();
    // Starts from a bar that has buttons at all, so an empty one does not count as switched off.
    buttonsOffDuringFill = bar.GetCount() > 0;
    for (int i = 0; i < bar.GetCount(); ++i)
      if (bar.GetItemID(i) && !(bar.GetButtonStyle(i) & TBBS_DISABLED)) buttonsOffDuringFill = false;
    viewer.Release();
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !viewer.IsFilling(); }, 60000));
    // Without items at this point, the empty tree checked after closing would prove nothing.
    EXPECT_GT(viewer.GetRegistryTree().GetCount(), 0u);
    ui::test::PressKey(hwnd, VK_ESCAPE);
  });
  EXPECT_EQ(viewer.DoModal(), IDCANCEL);
  EXPECT_TRUE(openDuringFill);
  EXPECT_TRUE(buttonsOffDuringFill);
  EXPECT_EQ(viewer.GetRegistryTree().GetCount(), 0u);
}

TEST_F(ShowViewObjectDlgTest, ASidePageTakesTheRightQuarter) {
  const struct {
    const char* what;
    int width;
    bool side;
    // With a side page, the page starts at the width less a quarter and ends 10 before the edge,
    // and the control ends 10 before the page. For 800: the quarter is 200, the page runs from 600
    // to 790, the control from 10 to 590. For 803 the quarter is rounded down to 200, so both
    // right edges and the page's left move by 3.
    CRect control, page;
  } rows[] = {
      {"none", 800, false, CRect(10, 60, 790, 560), CRect(0, 0, 0, 0)},
      {"side page", 800, true, CRect(10, 60, 590, 560), CRect(600, 60, 790, 560)},
      // A quarter of 803 is 200.
      {"odd width", 803, true, CRect(10, 60, 593, 560), CRect(603, 60, 793, 560)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const CRect client(0, 0, row.width, 600);
    CRect control, page;
    CShowViewObjectDlg::Layout(client, row.side, control, page);
    EXPECT_EQ(control, row.control);
    EXPECT_EQ(page, row.page);
  }
  // A branding with a side page: the viewer shows it beside the tree.
  m_oem.m_AdviserUrls.RemoveAll();
  // The two empty entries hold the places before it, so that the address becomes the third one.
  for (const TCHAR* url : {_T(""), _T(""), _T("https://side.example/page?")}) m_oem.m_AdviserUrls.Add(url);
  CRect page;
  const Seen seen = Open([&] { ShowBackupLog(&set); }, [&](CShowViewObjectDlg& viewer, HWND) {
    ASSERT_TRUE(viewer.GetSidePage());
    EXPECT_TRUE(viewer.GetSidePage()->IsWindowVisible());
    // Taken while the viewer is open and turned into the same client coordinates as seen.control,
    // so the two can be compared after it has closed.
    viewer.GetSidePage()->GetWindowRect(&page);
    viewer.ScreenToClient(&page);
  });
  EXPECT_EQ(seen.control.right, page.left - CShowViewObjectDlg::kSideMargin);
}

}  // namespace
