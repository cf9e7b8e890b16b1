// The main frame: its commands driven by id, the rules that grey them, the
// hot keys of the user's database, the registered messages of runs and
// links, refusing to close while a set of this program runs, and pictures
// of the frame with sets in two looks (OV_SCREENSHOT_DIR: main-frame-*.png).
#include "shell/MainFrame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/BackupFileNames.h"
#include "engine/BackupSetGroupArray.h"
#include "engine/DirInfo.h"
#include "gui/HelpPages.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/RegisteredMessages.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DockingManager.h"
#include "platform/ui/FolderPicker.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WinApi.h"
#include "recovery/RepairWizardSheet.h"
#include "resources/runs.h"
#include "resources/sets.h"
#include "resources/shell.h"
#include "runs/CopyFolderDlg.h"
#include "sets/BackupCalendarDlg.h"
#include "shell/StartModes.h"
#include "shell/tests/SetTreeTestSupport.h"
#include "storage/FTPLogonDlg.h"
#include "storage/RemoteStoragePairDlg.h"
#include "runs/RemoteStorageSyncPage.h"
#include "engine/tests/OnlineServerSupport.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"

namespace ui::detail {
bool QuitRequested(int* code);
void ClearQuit();
}  // namespace ui::detail

namespace {

class MainFrameTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    g_bInteractiveStart = TRUE;
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_boxes.push_back(text);
      return IDNO;
    });
    SetUrlOpener([this](const CString& address) {
      m_opened.emplace_back(static_cast<const char16_t*>(address));
      return TRUE;
    });
    CBackupSetGroupArray groups;
    groups.AddGroup(u"Daily");
    AddSet(u"Documents", u"Daily");
    AddSet(u"Mail", u"daily");
    AddSet(u"Photos", u"");
  }
  void TearDown() override {
    if (m_pFrame) {
      if (m_pFrame->GetSafeHwnd()) m_pFrame->CMDIFrameWndEx::DestroyWindow();
      delete m_pFrame;
    }
    int code = 0;
    if (ui::detail::QuitRequested(&code)) ui::detail::ClearQuit();
    SetCurrentModuleFileName(m_strProgram);
    SetUrlOpener(nullptr);
    ui::SetMessageBoxHook(nullptr);
    ov::test::ShellTestHome::TearDown();
  }

  void AddSet(const char16_t* description, const char16_t* group) {
    CDirInfo set;
    set.m_strDescription = description;
    set.m_strGroupName = group;
    set.m_strStoragePath = m_scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, m_scratch.Path("src/"), _T(""), _T(""));
    ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
  }

  void Create() {
    m_pFrame = new CMainFrame;
    ASSERT_TRUE(m_pFrame->Create(nullptr, u"Ovindo", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1100, 700)));
  }
  // Selects the set of that description in the tree, as a click does.
  CDirInfo* Select(const char16_t* description) {
    return shelltest::SelectSet(*m_pFrame->GetFoldersView(), description);
  }
  void Command(UINT id) { m_pFrame->SendMessage(WM_COMMAND, id, 0); }
  bool BoxHas(const std::u16string& text) const {
    for (const std::u16string& box : m_boxes)
      if (box.find(text) != std::u16string::npos) return true;
    return false;
  }
  bool OpenedHas(const std::u16string& text) const {
    for (const std::u16string& address : m_opened)
      if (address.find(text) != std::u16string::npos) return true;
    return false;
  }
  // This program, for the commands that start it again: a script that notes
  // its arguments, one line each.
  std::string InstallFakeProgram() {
    const std::string args = m_scratch.Native("args");
    m_scratch.Write("fake-ovshell", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + args + "'\n");
    chmod(m_scratch.Native("fake-ovshell").c_str(), 0700);
    m_strProgram = GetCurrentModuleFileName();
    SetCurrentModuleFileName(m_scratch.Path("fake-ovshell"));
    return args;
  }
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  static void Save(CMainFrame& frame, const char* name) {
    const char* dir = std::getenv("OV_SCREENSHOT_DIR");
    const ui::test::Image image = ui::test::Render(frame.GetSafeHwnd());
    EXPECT_GT(image.width, 0);
    if (dir && *dir) {
      EXPECT_TRUE(image.SavePng((std::filesystem::path(dir) / name).u16string()));
    }
  }

  CMainFrame* m_pFrame = nullptr;
  std::vector<std::u16string> m_boxes;
  std::vector<std::u16string> m_opened;
  ov::test::TempFolder m_scratch;
  KString m_strProgram = GetCurrentModuleFileName();
};

TEST_F(MainFrameTest, CommandsDriveTheirWindowsPagesAndPrograms) {
  const std::string args = InstallFakeProgram();
  Create();
  ASSERT_NE(Select(u"Photos"), nullptr);
  struct Row {
    UINT command;
    const char16_t* opened;   // a part of the address opened
    const char16_t* box;      // a part of the box shown
    const char* started;      // the argument this program was started with
  } rows[] = {
      {ID_HELP_CONTENTS, u"contents.htm", nullptr, nullptr},
      {ID_LOCAL_MANUAL, u"index.htm", nullptr, nullptr},
      {ID_QUICK_START, u"stdwin/quickstart.htm", nullptr, nullptr},
      {ID_FAQ, u"stdwin/faq.htm", nullptr, nullptr},
      {ID_HOME_PAGE, static_cast<const TCHAR*>(m_oem.HOME), nullptr, nullptr},
      {ID_ONLINE_MANUAL, static_cast<const TCHAR*>(m_oem.MANUAL), nullptr, nullptr},
      {ID_DELETE_SET, nullptr, u"Delete this backup set", nullptr},
      {ID_TAPE_CONSOLE, nullptr, nullptr, "/TAPE"},
      {ID_FTP_STORAGE, nullptr, nullptr, "/FTP:"},
      {ID_NETWORK_ADMIN, nullptr, nullptr, "/NETWORK_ADMIN"},
      {ID_AGENTLESS_COMPUTERS, nullptr, nullptr, "/AL"},
  };
  size_t started = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    m_boxes.clear();
    m_opened.clear();
    Command(row.command);
    if (row.opened) {
      EXPECT_TRUE(OpenedHas(row.opened));
    } else {
      EXPECT_TRUE(m_opened.empty());
    }
    if (row.box) {
      EXPECT_TRUE(BoxHas(row.box)) << (m_boxes.empty() ? "no box" : ov::test::ToUtf8(m_boxes[0].c_str()));
    }
    if (row.started) {
      ++started;
      ASSERT_TRUE(ui::PumpMessagesUntil([&] { return Lines(args).size() >= started; }, 20000));
      EXPECT_EQ(Lines(args).back(), row.started);
    }
  }
  // The delete was answered no: every set is still there.
  EXPECT_EQ(m_pFrame->GetFoldersView()->GetSetCount(), 3);
  // The calendar command brings up the set tree's calendar.
  CBackupCalendarDlg* calendar = m_pFrame->GetFoldersView()->GetCalendar();
  ASSERT_NE(calendar, nullptr);
  EXPECT_FALSE(calendar->IsWindowVisible());
  Command(ID_BACKUP_CALENDAR);
  EXPECT_TRUE(calendar->IsWindowVisible());
}

// The shortcut command opens the wizard on the selected set: its first
// step asks where the shortcut goes.
TEST_F(MainFrameTest, TheShortcutCommandWritesTheSelectedSetsShortcut) {
  Create();
  ASSERT_NE(Select(u"Photos"), nullptr);
  m_scratch.MakeFolder("links");
  ui::SetModalHook([this](HWND h) {
    auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(h));
    ASSERT_NE(sheet, nullptr);
    HWND page = sheet->GetActivePage()->m_hWnd;
    ASSERT_TRUE(ui::test::Click(page, IDC_SHORTCUT_OTHER_FOLDER));
    ASSERT_TRUE(ui::test::TypeText(page, IDC_SHORTCUT_FOLDER, static_cast<const TCHAR*>(m_scratch.Path("links"))));
    sheet->PressButton(PSBTN_NEXT);
    sheet->PressButton(PSBTN_FINISH);
  });
  Command(ID_SET_SHORTCUT);
  ui::SetModalHook(nullptr);
  EXPECT_TRUE(std::filesystem::exists(m_scratch.Native("links/Run Photos.desktop")));
  EXPECT_TRUE(m_boxes.empty());
}

// The copy-folder command opens its dialog, which first asks for the folder
// to copy.
TEST_F(MainFrameTest, TheCopyFolderCommandOpensItsDialog) {
  Create();
  std::vector<std::u16string> pickerTitles;
  ui::SetFolderPickerHook([&](const std::u16string& title, const std::u16string&) {
    pickerTitles.push_back(title);
    return std::u16string();
  });
  std::string opened;
  ui::SetModalHook([&](HWND dialog) {
    CWnd* window = CWnd::FromHandle(dialog);
    opened = typeid(*window).name();
    ui::test::Click(dialog, IDCANCEL);
  });
  Command(ID_COPY_FOLDER);
  ui::SetModalHook(nullptr);
  ui::SetFolderPickerHook(nullptr);
  EXPECT_EQ(typeid(CCopyFolderDlg).name(), opened);
  EXPECT_EQ(std::vector<std::u16string>{std::u16string(m_lang.GetMessage(IDS_COPY_FOLDER_SOURCE_TITLE))}, pickerTitles);
  EXPECT_TRUE(m_boxes.empty());
}

// The repair command opens the whole repair wizard.
TEST_F(MainFrameTest, TheRepairCommandOpensTheRepairWizard) {
  Create();
  int mode = 0;
  ui::SetModalHook([&](HWND dialog) {
    if (auto* sheet = dynamic_cast<CRepairWizardSheet*>(CWnd::FromHandle(dialog))) mode = sheet->GetMode();
    ui::test::Click(dialog, IDCANCEL);
  });
  Command(ID_REPAIR_WIZARD);
  ui::SetModalHook(nullptr);
  EXPECT_EQ(CRepairWizardSheet::MODE_REPAIR, mode);
  EXPECT_TRUE(m_boxes.empty());
}

// The storage information asks for the FTP logon first (a cancelled logon
// shows no report); forgetting the scheduler's password removes a stored
// one and says so.
TEST_F(MainFrameTest, StorageInformationAndForgettingThePasswordRunInTheFrame) {
  Create();
  std::vector<std::string> opened;
  ui::SetModalHook([&](HWND dialog) {
    CWnd* window = CWnd::FromHandle(dialog);
    opened.push_back(typeid(*window).name());
    ui::test::Click(dialog, IDCANCEL);
  });
  Command(ID_STORAGE_INFORMATION);
  ui::SetModalHook(nullptr);
  EXPECT_EQ(opened, std::vector<std::string>{typeid(CFTPLogonDlg).name()});

  CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(_T("SchedInfo"), _T("old blob"));
  m_boxes.clear();
  Command(ID_FORGET_SCHEDULER_PASSWORD);
  EXPECT_TRUE(CProgramRegistryKey(HKEY_CURRENT_USER).GetStringValue(_T("SchedInfo")).IsEmpty());
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0], std::u16string(m_lang.GetMessage(3148)));
}

// The pair of storages set through the Tools command is the one that
// "/REMOTESYNC" then brings into line: the folder's archive reaches the S3
// server.
TEST_F(MainFrameTest, ThePairSetThroughToolsIsWhatTheSynchronisationUses) {
  ASSERT_EQ("", onlinetest::MissingServers()) << "the test servers are not installed";
  onlinetest::CS3Server s3;
  ASSERT_TRUE(s3.Start(m_scratch.Native("s3server")));
  m_scratch.Write("local/docs/docs_s1/docs_1.zip", "made here");
  const std::string address = "s3://ovbucket/office?endpoint=http://127.0.0.1:" + std::to_string(s3.Port()) +
                              "&region=" + onlinetest::CS3Server::REGION;
  Create();
  std::vector<std::string> opened;
  ui::SetModalHook([&](HWND dialog) {
    ui::SetModalHook(nullptr);
    CWnd* window = CWnd::FromHandle(dialog);
    opened.push_back(typeid(*window).name());
    window->SetDlgItemText(IDC_RSPAIR_FOLDER, m_scratch.Path("local"));
    window->SetDlgItemText(IDC_RSPAIR_SERVER, onlinetest::Wide(address));
    window->SetDlgItemText(IDC_RSPAIR_USER, onlinetest::Wide(onlinetest::CS3Server::KEY));
    window->SetDlgItemText(IDC_RSPAIR_PASSWORD, onlinetest::Wide(onlinetest::CS3Server::SECRET));
    ui::test::Click(dialog, IDOK);
    if (::IsWindowVisible(dialog)) ui::test::Click(dialog, IDCANCEL);
  });
  Command(ID_REMOTE_STORAGE_PAIR);
  EXPECT_EQ(opened, std::vector<std::string>{typeid(CRemoteStoragePairDlg).name()});
  EXPECT_TRUE(m_boxes.empty()) << ov::test::ToUtf8(m_boxes.front().c_str());

  int windows = 0;
  ui::SetModalHook([&](HWND) { ++windows; });  // silent: it closes by itself
  EXPECT_EQ(0, RunRemoteStorageSync());
  ui::SetModalHook(nullptr);
  EXPECT_EQ(1, windows);
  EXPECT_TRUE(m_boxes.empty());

  const CLocalRemoteBackupStorages pair;
  KStringArray errors;
  std::unique_ptr<CBackupStorage> near, far;
  ASSERT_TRUE(pair.Open(near, far, errors));
  ASSERT_TRUE(far->GetFile(_T("docs/docs_s1/docs_1.zip"), m_scratch.Path("fetched"), errors));
  EXPECT_EQ("made here", m_scratch.Read("fetched"));
}

TEST_F(MainFrameTest, LooksAreStoredAndMarked) {
  Create();
  EXPECT_EQ(m_pFrame->GetCurrentSkin(), ID_LOOK_BLUE) << "no stored look: blue";
  for (UINT look : {ID_LOOK_BLACK, ID_LOOK_OFFICE_2003, ID_LOOK_PLAIN, ID_LOOK_AQUA}) {
    SCOPED_TRACE(look);
    Command(look);
    EXPECT_EQ(m_pFrame->GetCurrentSkin(), static_cast<int>(look));
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    EXPECT_EQ(key.GetIntOrDefault(u"CurrentSkin", -1), static_cast<int>(look));
  }
}

TEST_F(MainFrameTest, CommandsAreGreyedByTheirRules) {
  Create();
  CDirInfo running;
  struct State {
    const char* name;
    const char16_t* selected;  // null: nothing selected
    bool run;                  // another set of this program runs
  } states[] = {{"nothing selected", nullptr, false}, {"set selected", u"Photos", false}, {"a set runs", u"Photos", true}};
  struct Row {
    UINT command;
    bool enabled[3];
  } rows[] = {
      {ID_RUN_REGULAR, {false, true, true}},  {ID_EDIT_SET, {false, true, false}},
      {ID_DELETE_SET, {false, true, false}},  {ID_CLONE_SET, {false, true, false}},
      {ID_NEW_SET, {true, true, false}},      {ID_SETTINGS, {true, true, false}},
      {ID_COPY_OR_SPLIT_ARCHIVE, {false, false, false}},
      {ID_OPEN_ARCHIVE_FOLDER, {false, true, true}},
      {ID_SAVED_FILES_3, {false, false, false}},
      {ID_ADVISER, {true, true, true}},       {ID_HOME_PAGE, {true, true, true}},
  };
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(states[s].name);
    if (states[s].selected) {
      ASSERT_NE(Select(states[s].selected), nullptr);
    }
    if (states[s].run) {
      CFoldersView* tree = m_pFrame->GetFoldersView();
      CDirInfo* mail = tree->FindSetByName(u"Mail");
      ASSERT_NE(mail, nullptr);
      running.Copy(mail);
      ASSERT_EQ(running.LockProcess(nullptr), 1);
      EXPECT_EQ(CMainFrame::GetRunningSetCount(), 1);
    }
    for (const Row& row : rows) {
      SCOPED_TRACE(row.command);
      EXPECT_EQ(m_pFrame->IsCommandEnabled(row.command) != FALSE, row.enabled[s]);
    }
  }
  // A greyed command that arrives all the same does nothing.
  m_boxes.clear();
  Command(ID_DELETE_SET);
  EXPECT_TRUE(m_boxes.empty());
  running.UnLockProcess();
}

// The ribbon's buttons follow those rules as the user sees them: greyed
// while no set exists or none is selected, live once one is, and greyed
// again for a run another process starts (the frame's timer notices it).
TEST_F(MainFrameTest, RibbonButtonsFollowTheSelectionAndRuns) {
  CMFCRibbonBar* ribbon = nullptr;
  auto disabled = [&](UINT command) {
    CMFCRibbonBaseElement* button = ribbon->FindByID(command);
    EXPECT_NE(button, nullptr) << command;
    return button && button->IsDisabled();
  };
  const UINT setCommands[] = {ID_RUN_REGULAR, ID_EDIT_SET, ID_DELETE_SET, ID_CLONE_SET, ID_RESTORE};
  const UINT freeCommands[] = {ID_NEW_SET, ID_SETTINGS};
  struct Step {
    const char* name;
    bool noSets;               // the registry holds no set at all
    const char16_t* selected;  // null: nothing selected
    bool run;                  // another set of this program runs
    bool setCommandsLive;
    bool freeCommandsLive;
  } steps[] = {
      {"no set exists", true, nullptr, false, false, true},
      {"sets but none selected", false, nullptr, false, false, true},
      {"a set selected", false, u"Photos", false, true, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (m_pFrame) {
      m_pFrame->CMDIFrameWndEx::DestroyWindow();
      delete m_pFrame;
      m_pFrame = nullptr;
    }
    if (step.noSets) {
      // The fixture's sets go, as a user's last set does.
      Create();
      std::vector<std::unique_ptr<CDirInfo>> sets;
      CFoldersView* tree = m_pFrame->GetFoldersView();
      for (CDirInfo* set = tree->GetFirstSetEntry(); set; set = tree->GetNextSetEntry()) {
        sets.push_back(std::make_unique<CDirInfo>());
        sets.back()->Copy(set);
      }
      ASSERT_EQ(sets.size(), 3u);
      for (auto& set : sets) EXPECT_TRUE(set->DeleteFromDiskDatabase());
      m_pFrame->CMDIFrameWndEx::DestroyWindow();
      delete m_pFrame;
      m_pFrame = nullptr;
    }
    Create();
    ribbon = &m_pFrame->GetRibbon().GetRibbonBar();
    if (step.noSets) {
      EXPECT_EQ(m_pFrame->GetFoldersView()->GetFirstSetEntry(), nullptr);
    }
    if (step.selected) {
      ASSERT_NE(Select(step.selected), nullptr);
    }
    for (UINT command : setCommands) {
      SCOPED_TRACE(command);
      EXPECT_EQ(!disabled(command), step.setCommandsLive);
    }
    for (UINT command : freeCommands) {
      SCOPED_TRACE(command);
      EXPECT_EQ(!disabled(command), step.freeCommandsLive);
    }
    if (step.noSets) {
      AddSet(u"Photos", u"");
      AddSet(u"Mail", u"");
    }
  }
  // A run of another set greys what must wait for it once the timer ticks.
  CDirInfo running;
  running.Copy(m_pFrame->GetFoldersView()->FindSetByName(u"Mail"));
  ASSERT_EQ(running.LockProcess(nullptr), 1);
  ASSERT_TRUE(ui::test::FireTimer(m_pFrame->GetSafeHwnd(), CMainFrame::kCommandStateTimer));
  EXPECT_TRUE(disabled(ID_EDIT_SET));
  EXPECT_TRUE(disabled(ID_NEW_SET));
  EXPECT_FALSE(disabled(ID_RUN_REGULAR));
  running.UnLockProcess();
  ASSERT_TRUE(ui::test::FireTimer(m_pFrame->GetSafeHwnd(), CMainFrame::kCommandStateTimer));
  EXPECT_FALSE(disabled(ID_EDIT_SET));
  EXPECT_FALSE(disabled(ID_NEW_SET));
}

// The set tree's pane is widened and narrowed by dragging the splitter at
// its right edge; it keeps a usable width, leaves the views room, and opens
// again as wide as it was left.
TEST_F(MainFrameTest, TheSetPaneIsWidenedByItsSplitterAndKeepsItsWidth) {
  struct Row {
    const char* name;
    int dragBy;        // how far the splitter is dragged to the right
    int expectedWide;  // the pane's width after it; 0: as wide as the frame allows
  } rows[] = {
      {"wider", 150, 290 + 150},
      {"narrower", -100, 290 - 100},
      {"not below the least width", -1000, CDockingManager::kMinPaneThickness},
      {"not over the views", 2000, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      CProgramRegistryKey key(HKEY_CURRENT_USER);
      key.DeleteValue(u"Win_BarWndRect");
    }
    Create();
    auto paneRect = [&] {
      CRect r;
      m_pFrame->GetFoldersPane().GetWindowRect(&r);
      m_pFrame->ScreenToClient(&r);
      return r;
    };
    const CRect before = paneRect();
    ASSERT_EQ(before.Width(), 290);
    const CPoint grip(before.right + CDockingManager::kSplitter / 2, before.CenterPoint().y);
    ASSERT_TRUE(ui::test::DragTo(m_pFrame->GetSafeHwnd(), grip, CPoint(grip.x + row.dragBy, grip.y)));
    const int wide = paneRect().Width();
    if (row.expectedWide) {
      EXPECT_EQ(wide, row.expectedWide);
    } else {
      EXPECT_GT(wide, 290);
      EXPECT_EQ(m_pFrame->GetContentRect().Width(), CDockingManager::kMinContent);
    }
    // The tree fills the widened pane.
    CRect tree;
    m_pFrame->GetFoldersPane().GetFoldersView().GetWindowRect(&tree);
    CRect paneClient;
    m_pFrame->GetFoldersPane().GetClientRect(&paneClient);
    EXPECT_EQ(tree.Width(), paneClient.Width());
    m_pFrame->SendMessage(WM_CLOSE, 0, 0);
    delete m_pFrame;
    m_pFrame = nullptr;
    Create();
    EXPECT_EQ(paneRect().Width(), wide) << "opened again as wide as it was left";
    m_pFrame->SendMessage(WM_CLOSE, 0, 0);
    delete m_pFrame;
    m_pFrame = nullptr;
  }
}

// "Open the archive folder" opens the folder that holds the set's backups,
// or says why it cannot; a set whose storage is not a folder here has none.
TEST_F(MainFrameTest, TheArchiveFolderOpensOrSaysWhyNot) {
  Create();
  CDirInfo* photos = Select(u"Photos");
  ASSERT_NE(photos, nullptr);
  const std::string folder = ov::test::ToUtf8(photos->GetStorageSetFolder());
  ASSERT_EQ(folder.find(m_scratch.Native("store/")), 0u);
  // Before the first backup the folder is not there.
  Command(ID_OPEN_ARCHIVE_FOLDER);
  EXPECT_TRUE(m_opened.empty());
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find(static_cast<const TCHAR*>(photos->GetStorageSetFolder())), std::u16string::npos);
  EXPECT_NE(m_boxes[0].find(u"\"Photos\""), std::u16string::npos);
  EXPECT_NE(m_boxes[0].find(u"is not there"), std::u16string::npos);
  // Once a backup made it, it opens.
  m_boxes.clear();
  std::filesystem::create_directories(folder);
  Command(ID_OPEN_ARCHIVE_FOLDER);
  EXPECT_TRUE(m_boxes.empty());
  ASSERT_EQ(m_opened.size(), 1u);
  EXPECT_EQ(m_opened[0], u"file://" + std::u16string(static_cast<const TCHAR*>(photos->GetStorageSetFolder())));
  // An FTP set keeps nothing in a folder here.
  photos->m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  EXPECT_FALSE(m_pFrame->IsCommandEnabled(ID_OPEN_ARCHIVE_FOLDER));
}

TEST_F(MainFrameTest, TheFrameStaysOpenWhileASetOfThisProgramRuns) {
  Create();
  ASSERT_TRUE(m_pFrame->IsWindowVisible());
  ASSERT_NE(Select(u"Mail"), nullptr);
  CDirInfo running;
  running.Copy(m_pFrame->GetSelectedSet());
  ASSERT_EQ(running.LockProcess(nullptr), 1);
  for (UINT message : {UINT(WM_CLOSE), UINT(WM_COMMAND)}) {
    SCOPED_TRACE(message);
    m_pFrame->SendMessage(message, message == WM_COMMAND ? ID_APP_EXIT : 0, 0);
    ASSERT_NE(m_pFrame->GetSafeHwnd(), nullptr);
    EXPECT_TRUE(m_pFrame->IsWindowVisible());
  }
  EXPECT_TRUE(m_boxes.empty()) << "refused without a word";
  int code = 0;
  EXPECT_FALSE(ui::detail::QuitRequested(&code));

  running.UnLockProcess();
  m_pFrame->SendMessage(WM_CLOSE, 0, 0);
  EXPECT_EQ(m_pFrame->GetSafeHwnd(), nullptr);
  // The closed frame left its state for the next start.
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  EXPECT_EQ(key.GetStringValue(u"Win_LastBSTitle"), KString(u"Mail"));
  EXPECT_NE(key.GetIntOrDefault(u"Win_IsMaximize", -1), -1);
  EXPECT_EQ(key.GetIntOrDefault(u"Win_BarHide", -1), 0);
}

TEST_F(MainFrameTest, TheLastSetIsSelectedAgainAndAHiddenFrameStoresNothing) {
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    key.SetStringValue(u"Win_LastBSTitle", u"Mail");
  }
  Create();
  ASSERT_NE(m_pFrame->GetSelectedSet(), nullptr);
  EXPECT_EQ(m_pFrame->GetSelectedSet()->m_strDescription, KString(u"Mail"));
  m_pFrame->SendMessage(WM_CLOSE, 0, 0);
  delete m_pFrame;
  m_pFrame = nullptr;

  // A start with a command line keeps the frame hidden and its state as it was.
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    key.DeleteValue(u"Win_IsMaximize");
  }
  g_bInteractiveStart = FALSE;
  Create();
  EXPECT_FALSE(m_pFrame->IsWindowVisible());
  m_pFrame->SendMessage(WM_CLOSE, 0, 0);
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  EXPECT_EQ(key.GetIntOrDefault(u"Win_IsMaximize", -1), -1);
}

// Hovering a ribbon command shows its prompt in the status bar, gives the
// ribbon's tip the same text, and leaving the commands brings the frame's
// own status text back.
TEST_F(MainFrameTest, HoveredCommandsShowTheirPromptAndTip) {
  Create();
  m_pFrame->SetStatusText(u"frame status");
  CMFCRibbonBar& ribbon = m_pFrame->GetRibbon().GetRibbonBar();
  CMFCRibbonCategory* category = ribbon.GetActiveCategory();
  ASSERT_NE(category, nullptr);
  CMFCRibbonBaseElement* hovered = nullptr;
  KString prompt;
  for (int p = 0; p < category->GetPanelCount() && !hovered; ++p)
    for (int e = 0; e < category->GetPanel(p)->GetCount() && !hovered; ++e) {
      CMFCRibbonBaseElement* element = category->GetPanel(p)->GetElement(e);
      if (m_pFrame->GetCommandPrompt(element->GetID(), prompt) > 0 && !prompt.IsEmpty()) hovered = element;
    }
  ASSERT_NE(hovered, nullptr);
  auto pane = [&] { return CString(m_pFrame->GetStatusBar().FindElement(ID_STATUS_PANE)->GetText()); };

  const CPoint centre = hovered->GetRect().CenterPoint();
  ribbon.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(centre.x, centre.y));
  EXPECT_EQ(ribbon.GetHoveredCommand(), hovered->GetID());
  EXPECT_EQ(pane(), CString(prompt));
  WCHAR text[80] = {};
  TOOLINFOW info{};
  info.lpszText = text;
  ASSERT_TRUE(ribbon.GetToolTip().GetToolInfo(info, &ribbon, 1));
  EXPECT_EQ(CString(text), CString(prompt).Left(79));

  ribbon.SendMessage(WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(ribbon.GetHoveredCommand(), 0u);
  EXPECT_EQ(pane(), CString(u"frame status"));

  // A tip is at most 79 characters, whatever the prompt.
  NMTTDISPINFOW tip{};
  tip.hdr.hwndFrom = ribbon.m_hWnd;
  tip.hdr.idFrom = hovered->GetID();
  tip.hdr.code = TTN_NEEDTEXTW;
  EXPECT_TRUE(m_pFrame->OnToolTipText(&tip));
  EXPECT_EQ(CString(tip.lpszText), CString(prompt).Left(79));
  tip.hdr.idFrom = 12345;
  EXPECT_FALSE(m_pFrame->OnToolTipText(&tip));
}

TEST_F(MainFrameTest, HotKeysNameThemselvesInPromptsAndBecomeAccelerators) {
  {
    std::ofstream keys(ov::test::ToUtf8(CBackupFileNames::GetHotKeyDB()));
    keys << ID_ONLINE_MANUAL << "&" << (VK_F5 | 0x200) << "\r\n" << "not a key line\r\n";
  }
  Create();
  KString prompt;
  EXPECT_EQ(m_pFrame->GetCommandPrompt(ID_ONLINE_MANUAL, prompt), 2159);
  EXPECT_GE(prompt.Find(u" ( Ctrl + F5 ) "), 0) << ov::test::ToUtf8(prompt);
  EXPECT_LT(prompt.Find(u" ( Ctrl + F5 ) "), prompt.GetLength() - 14) << "the key comes last";
  EXPECT_EQ(m_pFrame->GetCommandPrompt(ID_NEW_SET, prompt), 0);
  EXPECT_TRUE(prompt.IsEmpty());
  EXPECT_EQ(m_pFrame->GetCommandPrompt(12345, prompt), -1);

  ASSERT_NE(m_pFrame->GetAccelerators(), nullptr);
  ACCEL entries[8];
  ASSERT_EQ(CopyAcceleratorTableW(m_pFrame->GetAccelerators(), entries, 8), 1);
  EXPECT_EQ(entries[0].cmd, ID_ONLINE_MANUAL);
  EXPECT_EQ(entries[0].key, VK_F5);
  EXPECT_TRUE(entries[0].fVirt & FCONTROL);
}

// A hot key pressed as a user presses it, wherever the focus is in the
// frame, runs its command (here the online manual is opened); the same key
// without its modifier does not.
TEST_F(MainFrameTest, AHotKeyPressedInTheFrameRunsItsCommand) {
  {
    std::ofstream keys(ov::test::ToUtf8(CBackupFileNames::GetHotKeyDB()));
    keys << ID_ONLINE_MANUAL << "&" << (VK_F6 | 0x200) << "\r\n";
  }
  m_oem.MANUAL = _T("https://manual.example/");
  Create();
  ASSERT_NE(m_pFrame->GetAccelerators(), nullptr);
  CWnd* tree = m_pFrame->GetFoldersView();
  ASSERT_NE(tree, nullptr);
  struct Row {
    const char* what;
    CWnd* focus;
    bool ctrl;
    size_t opened;
  } rows[] = {
      {"focus on the frame", m_pFrame, true, 1},
      {"focus in the set tree", tree, true, 1},
      {"without the modifier", tree, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_opened.clear();
    row.focus->SetFocus();
    EXPECT_TRUE(ui::test::PressKey(m_pFrame->GetSafeHwnd(), VK_F6, row.ctrl, false, false));
    EXPECT_EQ(m_opened.size(), row.opened);
  }
}

TEST_F(MainFrameTest, RunProgressLinksAndNotificationsReachTheFrame) {
  Create();
  CMFCRibbonProgressBar* progress = m_pFrame->GetProgressBar();
  ASSERT_NE(progress, nullptr);
  struct Row {
    WPARAM kind;
    LPARAM value;
    int position;
  } rows[] = {{1, 0, 0}, {2, 50, 50}, {3, 0, 0}, {2, 100, 100}, {9, 20, 100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    EXPECT_EQ(m_pFrame->SendMessage(STATUS_PROCESS_MESSAGE, row.kind, row.value), 1);
    EXPECT_EQ(progress->GetPos(), row.position);
    EXPECT_EQ(progress->GetRangeMax(), 100);
  }
  m_pFrame->SendMessage(STATUS_PROCESS_MESSAGE, 4, reinterpret_cast<LPARAM>(u"Copying files"));
  EXPECT_EQ(m_pFrame->GetStatusText(), CString(u"Copying files"));

  m_opened.clear();
  m_pFrame->SendMessage(FormatTextOutCtrl_LINK_WAS_CLICKED, reinterpret_cast<WPARAM>(u"faq.htm"), 0);
  m_pFrame->SendMessage(FormatTextOutCtrl_LINK_WAS_CLICKED, reinterpret_cast<WPARAM>(u"HTTPS://EXAMPLE.ORG/x"), 0);
  ASSERT_EQ(m_opened.size(), 2u);
  EXPECT_NE(m_opened[0].find(u"stdwin/faq.htm"), std::u16string::npos);
  EXPECT_EQ(m_opened[1], u"HTTPS://EXAMPLE.ORG/x");

  // The adviser's "next" link shows the next tip and remembers it.
  m_pFrame->OnNotifyCode(5000, 0);
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  EXPECT_NE(key.GetIntOrDefault(u"LastActionAdviseID", -1), -1);
  // Codes out of range do nothing.
  m_boxes.clear();
  m_pFrame->OnNotifyCode(-3, 0);
  m_pFrame->OnNotifyCode(6000, 0);
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(MainFrameTest, PicturesOfTheFrameWithSetsInTwoLooks) {
  Create();
  ASSERT_NE(Select(u"Documents"), nullptr);
  ui::test::Flush();
  Save(*m_pFrame, "main-frame-blue.png");
  m_pFrame->SendMessage(WM_COMMAND, ID_LOOK_BLACK, 0);
  ui::test::Flush();
  Save(*m_pFrame, "main-frame-black.png");
}

}  // namespace
