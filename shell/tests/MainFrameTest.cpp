// The main frame: its commands driven by id, the rules that grey them, the
// hot keys of the user's database, the registered messages of runs and
// links, and refusing to close while a set of this program runs.
#include "shell/MainFrame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/base/ProcessMessages.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/BackupSetGroupArray.h"
#include "engine/core/DirInfo.h"
#include "engine/core/PathVariablesContainer.h"
#include "engine/base/ReserveState.h"
#include "gui/AdviserWnd.h"
#include "gui/HelpPages.h"
#include "gui/InputDialog.h"
#include "gui/InstanceChannel.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/RegisteredMessages.h"
#include "gui/TourWnd.h"
#include "gui/WindowRoads.h"
#include "engine/core/DirInfoDatabase.h"
#include "shell/BackupSetView.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DockingManager.h"
#include "platform/ui/FolderPicker.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/VisualManager.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "recovery/RepairWizardSheet.h"
#include "resources/runs.h"
#include "resources/sets.h"
#include "resources/shell.h"
#include "resources/storage.h"
#include "runs/CopyFolderDlg.h"
#include "runs/LogView.h"
#include "runs/IntBackupDlg.h"
#include "runs/FileSplitterWizard.h"
#include "runs/BackupLogErrorsDlg.h"
#include "runs/tests/RunWindowTestSupport.h"
#include "runs/SavedFilesFrm.h"
#include "runs/SetRunOperations.h"
#include "sets/BSWizardPage.h"
#include "sets/CDPTrayTool.h"
#include "shell/BackupSetStatusPage.h"
#include "storage/FTPStorageView.h"
#include "sets/BackupCalendarDlg.h"
#include "shell/StartModes.h"
#include "shell/tests/SetTreeTestSupport.h"
#include "storage/FTPLogonDlg.h"
#include "storage/RemoteStoragePairDlg.h"
#include "runs/RemoteStorageSyncPage.h"
#include "testing/OnlineServerSupport.h"
#include "testing/RequiredInCI.h"
#include "testing/RunningCDPToolLock.h"
#include "testing/HangWatch.h"
#include "testing/ServerTestSupport.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "util/NativeText.h"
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

// With no set the start panel covers the set tree and offers the set
// templates shipped beside the program; a click on one opens the set wizard
// filled from it, with the folders of the user who chose it. Each shipped
// template is a row: a damaged or misnamed file fails its row.
TEST_F(MainFrameTest, TheStartPanelOffersTheShippedTemplatesAndEachFillsTheWizard) {
  std::filesystem::remove(NativeText(CReserveState::GetSetsFile()));
  // A home with the usual folders: the simple page offers only folders
  // that are there.
  for (const char* folder : {"home/Documents", "home/Pictures", "home/Music"})
    std::filesystem::create_directories(Home(folder));
  CWinApp app;
  Create();
  app.m_pMainWnd = m_pFrame;
  m_pFrame->ShowWindow(SW_SHOW);
  CFoldersView* tree = m_pFrame->GetFoldersView();
  ASSERT_TRUE(tree->IsStartPanelShown());
  CHTMLCtrl& panel = tree->GetStartPanel();
  ASSERT_TRUE(panel.IsWindowVisible());

  // The links as a user finds them: where the panel shows them, top down.
  std::vector<KString> links;
  std::vector<CPoint> places;
  CRect area;
  panel.GetClientRect(&area);
  for (int y = 0; y < area.bottom; y += 2)
    for (int x = 0; x < area.right; x += 4) {
      const CFormatTextOutCtrl::CHTMLItem* item = panel.HitTestLink(CPoint(x, y));
      if (!item || std::find(links.begin(), links.end(), item->GetLink()) != links.end()) continue;
      links.push_back(item->GetLink());
      places.emplace_back(x, y);
    }

  const KString home = HomeFolder().Path("home/");
  struct Row {
    const char16_t* title;  // the file's title, the link's text
    int documents, pictures, music;
    std::vector<const char16_t*> summary;  // folders the summary names when the presets cannot show the set
    std::vector<const char16_t*> excluded;  // folders left out, in the home folder
    const char16_t* hour;
    const char16_t* fullDays;
    int keep;
    const char16_t* keepDays;
  } rows[] = {
      {u"Documents", 1, 0, 0, {}, {}, u"19", u"30", 1, u"90"},
      {u"Home folder", 0, 0, 0, {u""}, {u".cache/", u".local/share/Trash/"}, u"20", u"30", 1, u"60"},
      {u"Pictures and music", 0, 1, 1, {}, {}, u"21", u"60", 0, nullptr},
      {u"Program settings", 0, 0, 0, {u".config/", u".local/share/"}, {u".local/share/Trash/"}, u"18", u"30", 1, u"90"},
  };
  const KStringArray& templates = tree->GetTemplates();
  ASSERT_EQ(templates.GetSize(), static_cast<int>(std::size(rows)));
  // The panel's own link (a set from nothing) comes first; the template
  // links follow, in the order of the files.
  std::vector<KString> templateLinks;
  std::vector<CPoint> templatePlaces;
  for (size_t i = 0; i < links.size(); ++i)
    if (links[i].Find(_T("#TEMPLATE_")) == 0) {
      templateLinks.push_back(links[i]);
      templatePlaces.push_back(places[i]);
    }
  ASSERT_EQ(templateLinks.size(), std::size(rows));

  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.title)));
    EXPECT_EQ(GetFileTitle(templates[static_cast<int>(i)]), KString(row.title));
    KString expectedLink;
    expectedLink.Format(_T("#TEMPLATE_%u"), static_cast<unsigned>(ID_TEMPLATE_FIRST + i));
    EXPECT_EQ(templateLinks[i], expectedLink);

    int wizards = 0;
    KString name, summary, hour, fullDays, keepDays;
    std::vector<KString> excluded;
    UINT second = 0;
    int checks[3] = {-1, -1, -1};
    int daily = -1, keep = -1;
    BOOL summaryShown = FALSE;
    ui::SetModalHook([&](HWND h) {
      ++wizards;
      auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(h));
      ASSERT_NE(sheet, nullptr);
      CPropertyPage* page = sheet->GetActivePage();
      CString text;
      page->GetDlgItemText(IDC_BSW_DESCRIPTION, text);
      name = KString(text);
      ASSERT_TRUE(sheet->PressButton(PSBTN_NEXT));
      auto* simple = dynamic_cast<CBSWizardPage*>(sheet->GetActivePage());
      ASSERT_NE(simple, nullptr);
      second = simple->GetTemplateId();
      if (second == IDD_BSW_SIMPLE) {
        const int ids[3] = {IDC_SIMPLE_DOCUMENTS, IDC_SIMPLE_PICTURES, IDC_SIMPLE_MUSIC};
        for (int c = 0; c < 3; ++c) checks[c] = simple->IsDlgButtonChecked(ids[c]);
        summaryShown = simple->GetDlgItem(IDC_SIMPLE_SUMMARY)->IsWindowVisible();
        simple->GetDlgItemText(IDC_SIMPLE_SUMMARY, text);
        summary = KString(text);
        daily = simple->IsDlgButtonChecked(IDC_SIMPLE_DAILY);
        simple->GetDlgItemText(IDC_SIMPLE_HOUR, text);
        hour = KString(text);
        simple->GetDlgItemText(IDC_SIMPLE_FULL_DAYS, text);
        fullDays = KString(text);
        keep = simple->IsDlgButtonChecked(IDC_SIMPLE_KEEP_VERSIONS);
        simple->GetDlgItemText(IDC_SIMPLE_KEEP_DAYS, text);
        keepDays = KString(text);
        const CFileFilterList& exclusions = simple->GetSet()->m_ExcludeList;
        for (int e = 0; e < exclusions.GetSize(); ++e)
          excluded.push_back(CPathVariablesContainer::GetDecodedPath(exclusions.GetItem(e)->GetPath()));
      }
      sheet->PressButton(PSBTN_CANCEL);
    });
    panel.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(templatePlaces[i].x, templatePlaces[i].y));
    panel.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(templatePlaces[i].x, templatePlaces[i].y));
    ui::SetModalHook(nullptr);

    ASSERT_EQ(wizards, 1);
    EXPECT_EQ(name, KString(row.title));
    ASSERT_EQ(second, static_cast<UINT>(IDD_BSW_SIMPLE)) << "the simple page shows every template";
    EXPECT_EQ(checks[0], row.documents);
    EXPECT_EQ(checks[1], row.pictures);
    EXPECT_EQ(checks[2], row.music);
    EXPECT_EQ(summaryShown, row.summary.empty() ? FALSE : TRUE);
    for (const char16_t* folder : row.summary) {
      const KString path = home + folder;
      EXPECT_GE(summary.Find(path + _T(" (")), 0) << ov::test::ToUtf8(summary);
    }
    EXPECT_EQ(summary.Find(_T("$(")), -1) << "no folder is shown as its variable";
    EXPECT_EQ(daily, 1);
    EXPECT_EQ(hour, KString(row.hour));
    EXPECT_EQ(fullDays, KString(row.fullDays));
    EXPECT_EQ(keep, row.keep);
    std::vector<KString> expectedExcluded;
    for (const char16_t* folder : row.excluded) expectedExcluded.push_back(home + folder);
    EXPECT_EQ(excluded, expectedExcluded);
    if (row.keepDays) {
      EXPECT_EQ(keepDays, KString(row.keepDays));
    }
  }
  // Cancelled wizards leave the start panel as it was.
  EXPECT_EQ(tree->GetSetCount(), 0);
  EXPECT_TRUE(tree->IsStartPanelShown());
  app.m_pMainWnd = nullptr;
}

// With no set shown the status bar says to choose one, on a first start (the
// start panel in the tree's place) as with sets; the first set made changes
// nothing there until a set is shown.
TEST_F(MainFrameTest, TheStatusBarSaysToChooseASetWhileNoneIsShown) {
  const CString chooseSet(static_cast<const TCHAR*>(m_lang.GetMessage(IDS_CHOOSE_SET_IN_TREE)));
  for (const bool sets : {true, false}) {
    SCOPED_TRACE(sets ? "sets, none chosen" : "a first start");
    if (!sets) std::filesystem::remove(NativeText(CReserveState::GetSetsFile()));
    Create();
    m_pFrame->ShowWindow(SW_SHOW);
    ui::test::Flush();
    EXPECT_EQ(m_pFrame->GetFoldersView()->IsStartPanelShown(), !sets);
    EXPECT_EQ(m_pFrame->GetStatusText(), chooseSet);
    m_pFrame->CMDIFrameWndEx::DestroyWindow();
    delete m_pFrame;
    m_pFrame = nullptr;
  }
}

// The status pane keeps the text it was given: reloading the tree, as the
// first set made or the last one deleted does, writes nothing there; the
// set shown next writes its text.
TEST_F(MainFrameTest, TheStatusPaneKeepsItsTextWhileTheTreeReloads) {
  std::filesystem::remove(NativeText(CReserveState::GetSetsFile()));
  Create();
  m_pFrame->ShowWindow(SW_SHOW);
  ui::test::Flush();
  m_pFrame->SetStatusText(u"Copying the files");
  AddSet(u"Documents", u"Daily");
  m_pFrame->RefreshSets();
  EXPECT_FALSE(m_pFrame->GetFoldersView()->IsStartPanelShown());
  EXPECT_EQ(m_pFrame->GetStatusText(), CString(u"Copying the files")) << "the first set was made";
  std::filesystem::remove(NativeText(CReserveState::GetSetsFile()));
  m_pFrame->ReloadSetTree();
  EXPECT_TRUE(m_pFrame->GetFoldersView()->IsStartPanelShown());
  EXPECT_EQ(m_pFrame->GetStatusText(), CString(u"Copying the files")) << "the last set went";
  m_pFrame->SendMessage(CFoldersViewCHANGE_BS, 0, 0);
  EXPECT_EQ(m_pFrame->GetStatusText(), CString(static_cast<const TCHAR*>(m_lang.GetMessage(IDS_CHOOSE_SET_IN_TREE))));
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

// Tools, Continuous protection brings a running tool to the front (it may
// sit minimised or in the notification area); only a tool that cannot be
// reached is merely named.
TEST_F(MainFrameTest, TheProtectionToolCommandShowsTheRunningTool) {
  Create();
  ov::test::CRunningCDPToolLock running;
  std::vector<KString> received;
  CInstanceChannel channel;
  ASSERT_TRUE(channel.Start(kCDPToolPipeName, [&](const KString& message) { received.push_back(message); }));
  Command(ID_CDP_TOOL);
  ui::PumpMessagesUntil([&] { return !received.empty(); }, 10000);
  EXPECT_EQ(received, std::vector<KString>{KString(kCDPToolShowMessage)});
  EXPECT_TRUE(m_boxes.empty());
  channel.Stop();

  Command(ID_CDP_TOOL);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0], std::u16string(m_lang.GetMessage(IDS_CDP_RUNS_ALREADY)));
  running.Release();
}

// The storage information asks for the FTP logon first (a cancelled logon
// shows no report); forgetting the scheduler's password removes a stored
// one and says so.
TEST_F(MainFrameTest, StorageInformationAndForgettingThePasswordRunInTheFrame) {
  Create();
  std::vector<std::string> opened;
  WCHAR hint[1024] = {};
  ui::SetModalHook([&](HWND dialog) {
    CWnd* window = CWnd::FromHandle(dialog);
    opened.push_back(typeid(*window).name());
    ::GetDlgItemTextW(dialog, IDC_FTPLOGON_HINT, hint, 1024);
    ui::test::Click(dialog, IDCANCEL);
  });
  Command(ID_STORAGE_INFORMATION);
  ui::SetModalHook(nullptr);
  EXPECT_EQ(opened, std::vector<std::string>{typeid(CFTPLogonDlg).name()});
  // The logon box says what it is for.
  EXPECT_EQ(std::u16string(hint), std::u16string(m_lang.GetMessage(IDS_STORAGE_INFO_LOGON_HINT)));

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

// What each part of the window shows where it holds nothing: the ribbon's
// empty panel room, the set tree below its items, the status bar's face;
// and how many of the set tree's picture pixels are light ink.
struct WindowFaces {
  COLORREF ribbon, tree, status;
  int lightInk;
};

WindowFaces FacesOf(CMainFrame& frame) {
  ui::test::Flush();
  WindowFaces f{};
  const ui::test::Image ribbon = ui::test::Render(frame.GetRibbon().GetRibbonBar().GetSafeHwnd());
  f.ribbon = ribbon.Pixel(ribbon.width - 30, ribbon.height / 2);
  CTreeCtrl& tree = frame.GetFoldersView()->GetTreeCtrl();
  const ui::test::Image treeImage = ui::test::Render(tree.GetSafeHwnd());
  f.tree = treeImage.Pixel(treeImage.width - 10, treeImage.height - 10);
  CRect text;
  if (tree.GetItemRect(tree.GetRootItem(), &text, TRUE))
    for (int y = text.top; y < text.bottom; ++y)
      for (int x = std::max<LONG>(0, text.left - 20); x < text.left; ++x) {
        const COLORREF c = treeImage.Pixel(x, y);
        const int hi = std::max({GetRValue(c), GetGValue(c), GetBValue(c)});
        const int lo = std::min({GetRValue(c), GetGValue(c), GetBValue(c)});
        f.lightInk += hi - lo < 40 && ui::test::Lightness(c) > 150;
      }
  const ui::test::Image status = ui::test::Render(frame.GetStatusBar().GetSafeHwnd());
  f.status = status.Pixel(status.width / 3, status.height - 3);
  return f;
}

const UINT kLooks[] = {ID_LOOK_PLAIN, ID_LOOK_OFFICE_XP, ID_LOOK_WINDOWS, ID_LOOK_OFFICE_2003, ID_LOOK_VS_2005,
                       ID_LOOK_BLUE,  ID_LOOK_BLACK,     ID_LOOK_SILVER,  ID_LOOK_AQUA};

TEST_F(MainFrameTest, ADarkDesktopDarkensEveryPartOfTheWindowInEveryLook) {
  ui::test::DarkDesktop dark;
  Create();
  m_pFrame->ShowWindow(SW_SHOW);
  for (UINT look : kLooks) {
    SCOPED_TRACE(look);
    Command(look);
    const WindowFaces f = FacesOf(*m_pFrame);
    EXPECT_LT(ui::test::Lightness(f.ribbon), 110) << "ribbon";
    EXPECT_LT(ui::test::Lightness(f.tree), 110) << "set tree";
    EXPECT_LT(ui::test::Lightness(f.status), 110) << "status bar";
    EXPECT_GT(f.lightInk, 10) << "the tree's pictures show on the dark tree";
  }
  Command(ID_LOOK_PLAIN);
}

TEST_F(MainFrameTest, EachLookOfItsOwnRecoloursTheRibbonTheTreeAndTheBars) {
  Create();
  m_pFrame->ShowWindow(SW_SHOW);
  std::vector<std::tuple<COLORREF, COLORREF, COLORREF>> seen;
  for (UINT look : kLooks) {
    SCOPED_TRACE(look);
    Command(look);
    const WindowFaces f = FacesOf(*m_pFrame);
    const CMFCVisualManager* manager = CMFCVisualManager::GetInstance();
    EXPECT_EQ(f.ribbon, manager->GetColor(LookColor::RibbonPanel));
    EXPECT_EQ(f.status, manager->GetColor(LookColor::BarBack));
    EXPECT_EQ(f.tree, GetSysColor(COLOR_WINDOW));
    if (manager->HasOwnPalette()) {
      EXPECT_EQ(f.tree, manager->GetColor(LookColor::TabActive)) << "the trees take the look's colour";
      seen.emplace_back(f.ribbon, f.tree, f.status);
    }
  }
  for (size_t i = 0; i < seen.size(); ++i)
    for (size_t j = i + 1; j < seen.size(); ++j) {
      EXPECT_NE(std::get<0>(seen[i]), std::get<0>(seen[j])) << i << " and " << j << ": ribbon";
      EXPECT_NE(std::get<1>(seen[i]), std::get<1>(seen[j])) << i << " and " << j << ": tree";
      EXPECT_NE(std::get<2>(seen[i]), std::get<2>(seen[j])) << i << " and " << j << ": bars";
    }
  Command(ID_LOOK_PLAIN);
}

// The status page that is shown when the desktop turns dark (or light
// again) takes the new colours at once, its background and its text,
// without another set being chosen; so does the guided tour of the tree's
// root. The black look darkens its frame alone: the page stays light.
TEST_F(MainFrameTest, TheShownStatusPageFollowsAPaletteSwitchAtOnce) {
  Create();
  m_pFrame->ShowWindow(SW_SHOW);
  ASSERT_NE(Select(u"Photos"), nullptr);
  ui::test::Flush();
  CBackupSetView* view = m_pFrame->GetContentManager().GetCurrentView();
  ASSERT_NE(view, nullptr);
  auto* page = dynamic_cast<CBackupSetStatusPage*>(view->FindTabWindow(CBackupSetView::TAB_STATUS));
  ASSERT_NE(page, nullptr);
  CFormatTextOutCtrl* text = &page->GetPage();
  auto check = [&](bool dark) {
    ui::test::Flush();
    const ui::test::Image image = ui::test::Render(text->GetSafeHwnd());
    const COLORREF back = image.Pixel(image.width - 5, image.height - 5);
    EXPECT_EQ(back, GetSysColor(COLOR_INFOBK));
    EXPECT_EQ(text->GetTextColor(), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(ui::test::Lightness(back) < 110, dark) << "background";
    EXPECT_EQ(ui::test::Lightness(text->GetTextColor()) > 110, dark) << "text";
  };
  Command(ID_LOOK_BLUE);
  check(false);
  {
    SCOPED_TRACE("the black look");
    Command(ID_LOOK_BLACK);
    check(false);
  }
  {
    SCOPED_TRACE("back to the blue look");
    Command(ID_LOOK_BLUE);
    check(false);
  }
  {
    SCOPED_TRACE("a dark desktop");
    ui::test::DarkDesktop dark;
    check(true);
  }
  {
    SCOPED_TRACE("the light desktop again");
    check(false);
  }
  // The tree's root shows the guided tour.
  CFoldersView* tree = m_pFrame->GetFoldersView();
  tree->SelectItem(tree->GetTreeCtrl().GetRootItem(), TRUE);
  ui::test::Flush();
  view = m_pFrame->GetContentManager().GetCurrentView();
  ASSERT_NE(view, nullptr);
  auto* tour = dynamic_cast<CTourWnd*>(view->FindTabWindow(CBackupSetView::TAB_TOUR));
  ASSERT_NE(tour, nullptr);
  text = &tour->GetTextCtrl();
  SCOPED_TRACE("the guided tour");
  check(false);
  {
    ui::test::DarkDesktop dark;
    check(true);
  }
  check(false);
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

// "Copy or split the archive" works on the set's archive file, its newest
// backup's archive: greyed until the set has one, then live in the ribbon,
// and both the ribbon's command and the set's own menu test that archive
// and open the window the answer chooses on it.
TEST_F(MainFrameTest, CopyOrSplitTakesTheNewestArchiveFromTheRibbonAndTheSetsMenu) {
  m_scratch.Write("src/a.txt", "first");
  Create();
  CDirInfo* set = Select(u"Photos");
  ASSERT_NE(set, nullptr);
  CMFCRibbonBar& ribbon = m_pFrame->GetRibbon().GetRibbonBar();
  CMFCRibbonBaseElement* button = ribbon.FindByID(ID_COPY_OR_SPLIT_ARCHIVE);
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(m_pFrame->IsCommandEnabled(ID_COPY_OR_SPLIT_ARCHIVE)) << "no backup yet";
  EXPECT_TRUE(button->IsDisabled());

  ASSERT_EQ(set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1), CBackupExecutor::RESULT_OK);
  const KString first = set->GetLocalArchiveFile();
  ASSERT_FALSE(first.IsEmpty());
  m_scratch.Write("src/b.txt", "second");
  ASSERT_EQ(set->RunBackup(CReserveSet::BACKUP_REGULAR, nullptr, 1), CBackupExecutor::RESULT_OK);
  const KString newest = set->GetLocalArchiveFile();
  ASSERT_FALSE(newest.IsEmpty());
  EXPECT_NE(newest, first);
  EXPECT_TRUE(m_pFrame->IsCommandEnabled(ID_COPY_OR_SPLIT_ARCHIVE));
  ASSERT_NE(Select(u"Photos"), nullptr);
  EXPECT_FALSE(button->IsDisabled());

  // The archive test runs, its information shows, and No (the boxes'
  // answer) chooses the splitter, which is offered the newest archive.
  std::vector<std::string> windows;
  KString split;
  std::function<void(HWND)> hook = [&](HWND hwnd) {
    ui::SetModalHook(hook);
    CWnd* window = CWnd::FromHandlePermanent(hwnd);
    if (auto* run = dynamic_cast<CIntBackupDlg*>(window)) {
      windows.push_back("test");
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !run->IsWorkerRunning(); }, 300000));
      ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
      if (::IsWindowVisible(hwnd)) ui::test::Click(hwnd, IDCANCEL);
      return;
    }
    if (auto* splitter = dynamic_cast<CFileSplitterWizard*>(window)) {
      windows.push_back("split");
      split = splitter->GetRequest().strSource;
    } else {
      windows.push_back("other");
    }
    ui::test::Click(hwnd, IDCANCEL);
  };
  const std::vector<std::string> expected{"test", "other", "split"};
  {
    SCOPED_TRACE("the ribbon's command");
    ui::SetModalHook(hook);
    Command(ID_COPY_OR_SPLIT_ARCHIVE);
    ui::SetModalHook(nullptr);
    EXPECT_EQ(windows, expected);
    EXPECT_EQ(split, newest);
  }
  {
    SCOPED_TRACE("the set's menu");
    windows.clear();
    split.Empty();
    bool offered = false;
    ui::SetPopupMenuHook([&](HMENU menu) {
      offered = ::GetMenuState(menu, ID_COPY_OR_SPLIT_ARCHIVE, MF_BYCOMMAND) != static_cast<UINT>(-1);
      return static_cast<UINT>(ID_COPY_OR_SPLIT_ARCHIVE);
    });
    ui::SetModalHook(hook);
    m_pFrame->GetFoldersView()->ShowContextMenu(CPoint(10, 10));
    ui::SetModalHook(nullptr);
    ui::SetPopupMenuHook(nullptr);
    EXPECT_TRUE(offered);
    EXPECT_EQ(windows, expected);
    EXPECT_EQ(split, newest);
  }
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
// again as wide as it was left when that is 50 to 500 pixels, else 290.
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
    EXPECT_EQ(paneRect().Width(), wide >= 50 && wide <= 500 ? wide : 290) << "opened again as wide as it was left";
    m_pFrame->SendMessage(WM_CLOSE, 0, 0);
    delete m_pFrame;
    m_pFrame = nullptr;
  }
}

// The set tree's pane opens as wide as it was left, when that width is 50
// to 500 pixels, else 290 wide; a set name it cuts changes nothing (the
// tree's tip shows the name whole), neither when it opens nor after a
// reload.
TEST_F(MainFrameTest, TheSetPaneOpensAtItsStoredWidthWhateverTheNames) {
  AddSet(u"Documents of the whole family, of the club and of the choir", u"");
  const struct {
    const char16_t* stored;  // null: none
    int width;
  } rows[] = {{nullptr, 290}, {u"0,0,40,300", 290}, {u"0,0,600,300", 290}, {u"0,0,350,300", 350},
              {u"0,0,500,300", 500}, {u"0,0,50,300", 50}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored ? ov::test::ToUtf8(KString(row.stored)) : std::string("none"));
    {
      CProgramRegistryKey key(HKEY_CURRENT_USER);
      if (row.stored) key.SetStringValue(u"Win_BarWndRect", row.stored);
      else key.DeleteValue(u"Win_BarWndRect");
    }
    Create();
    EXPECT_EQ(m_pFrame->GetFoldersPane().CalcThickness(0), row.width);
    m_pFrame->ReloadSetTree();
    EXPECT_EQ(m_pFrame->GetFoldersPane().CalcThickness(0), row.width) << "after a reload";
    m_pFrame->CMDIFrameWndEx::DestroyWindow();
    delete m_pFrame;
    m_pFrame = nullptr;
  }
}

// A set's panes take the whole of their tab at any size of the main window:
// the view under a pane's toolbar reaches the pane's right and bottom edges,
// the toolbar its right edge, also for the panes that were hidden while the
// window changed size. (A child sized once would leave a strip of the pane
// right and below it.)
TEST_F(MainFrameTest, ThePanesFillTheirTabAtEverySizeOfTheWindow) {
  {
    CDirInfo offsite;
    offsite.m_strDescription = u"Offsite";
    offsite.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    offsite.m_FTPLogon.m_strServer = u"127.0.0.1";
    offsite.m_IncludeList.Add(TRUE, m_scratch.Path("src/"), _T(""), _T(""));
    ASSERT_EQ(offsite.Save(), CDirInfo::SAVE_OK);
  }
  Create();
  m_pFrame->ShowWindow(SW_SHOW);
  ASSERT_NE(Select(u"Offsite"), nullptr);
  ui::test::Flush();
  CBackupSetView* view = m_pFrame->GetContentManager().GetCurrentView();
  ASSERT_NE(view, nullptr);
  struct Pane {
    int kind;
    UINT viewId;         // the child under the toolbar
    bool viewToBottom;   // the status page keeps its buttons below its page
  } panes[] = {{CBackupSetView::TAB_STATUS, CBackupSetStatusPage::kPageId, false},
               {CBackupSetView::TAB_SAVED_FILES, CSavedFilesFrm::kTreeId, true},
               {CBackupSetView::TAB_LOG, CLogView::kTreeId, true},
               {CBackupSetView::TAB_STORAGE, IDC_FTP_STORAGE_TREE, true}};
  // Every pane shown once, so that each has made its content.
  for (const Pane& pane : panes) {
    view->SelectTabKind(pane.kind);
    ui::test::Flush();
  }
  auto resize = [&](int cx, int cy) {
    return [this, cx, cy] {
      m_pFrame->ShowWindow(SW_RESTORE);
      m_pFrame->MoveWindow(0, 0, cx, cy);
    };
  };
  // The set tree's pane widened by its splitter: the tabs get narrower
  // while the window keeps its size.
  auto widenSetPane = [this] {
    CRect pane;
    m_pFrame->GetFoldersPane().GetWindowRect(&pane);
    m_pFrame->ScreenToClient(&pane);
    const CPoint grip(pane.right + CDockingManager::kSplitter / 2, pane.CenterPoint().y);
    ASSERT_TRUE(ui::test::DragTo(m_pFrame->GetSafeHwnd(), grip, CPoint(grip.x + 150, grip.y)));
    CRect wider;
    m_pFrame->GetFoldersPane().GetWindowRect(&wider);
    EXPECT_EQ(wider.Width(), pane.Width() + 150);
  };
  struct Change {
    const char* name;
    std::function<void()> apply;
  } changes[] = {{"as opened", resize(1100, 700)},
                 {"wider and taller", resize(1500, 950)},
                 {"narrower and shorter", resize(820, 560)},
                 {"maximised", [this] { m_pFrame->ShowWindow(SW_MAXIMIZE); }},
                 {"back to a small window", resize(900, 600)},
                 {"the set tree's pane widened", widenSetPane}};
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply();
    ui::test::Flush();
    // The tabs take the frame's content area.
    CRect holder;
    view->GetHolder().GetWindowRect(&holder);
    m_pFrame->ScreenToClient(&holder);
    EXPECT_EQ(holder, m_pFrame->GetContentRect());
    for (const Pane& pane : panes) {
      SCOPED_TRACE(pane.kind);
      view->SelectTabKind(pane.kind);
      ui::test::Flush();
      auto* panel = dynamic_cast<CBasePanelView*>(view->FindTabWindow(pane.kind));
      ASSERT_NE(panel, nullptr);
      ASSERT_TRUE(panel->IsWindowVisible());
      // The pane reaches the holder's right edge (inside its border) and
      // the row of tabs.
      CRect area, tabs = view->GetHolder().GetTabRect(0);
      view->GetHolder().GetClientRect(&area);
      CRect outer;
      panel->GetWindowRect(&outer);
      view->GetHolder().ScreenToClient(&outer);
      EXPECT_GE(outer.right, area.right - 1);
      EXPECT_GE(outer.bottom, tabs.top - 1);
      CRect client;
      panel->GetClientRect(&client);
      auto placed = [&](CWnd* child) {
        CRect r;
        child->GetWindowRect(&r);
        panel->ScreenToClient(&r);
        return r;
      };
      CWnd* content = panel->GetDlgItem(static_cast<int>(pane.viewId));
      ASSERT_NE(content, nullptr);
      const CRect inner = placed(content);
      EXPECT_EQ(inner.left, client.left);
      EXPECT_EQ(inner.right, client.right);
      if (pane.viewToBottom) EXPECT_EQ(inner.bottom, client.bottom);
      if (panel->GetToolBar().GetSafeHwnd()) {
        const CRect bar = placed(&panel->GetToolBar());
        EXPECT_EQ(bar.right, client.right);
        EXPECT_LE(bar.bottom, inner.top);
      }
    }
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

// A hovered command of the frame gives its advice, also while a dialog is
// up: the adviser shows the last advice asked for.
TEST_F(MainFrameTest, HoveredCommandsGiveTheirAdvice) {
  Create();
  ASSERT_TRUE(CAdviserWnd::IsActive(g_pAdviser));
  CMFCRibbonBar& ribbon = m_pFrame->GetRibbon().GetRibbonBar();
  CMFCRibbonCategory* category = ribbon.GetActiveCategory();
  ASSERT_NE(category, nullptr);
  // Two commands with prompts, so that a second hover would change the advice.
  std::vector<CMFCRibbonBaseElement*> elements;
  KString prompt;
  for (int p = 0; p < category->GetPanelCount() && elements.size() < 2; ++p)
    for (int e = 0; e < category->GetPanel(p)->GetCount() && elements.size() < 2; ++e) {
      CMFCRibbonBaseElement* element = category->GetPanel(p)->GetElement(e);
      if (m_pFrame->GetCommandPrompt(element->GetID(), prompt) > 0 && !prompt.IsEmpty()) elements.push_back(element);
    }
  ASSERT_EQ(elements.size(), 2u);
  auto hover = [&](CMFCRibbonBaseElement* element) {
    const CPoint centre = element->GetRect().CenterPoint();
    ribbon.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(centre.x, centre.y));
  };
  auto adviceOf = [&](CMFCRibbonBaseElement* element) {
    const int id = m_pFrame->GetCommandPrompt(element->GetID(), prompt);
    const int shown = CAdviserWnd::GetCurrentAdviceId(g_pAdviser);
    return shown == id || shown == id + 1000000;
  };

  hover(elements[0]);
  EXPECT_TRUE(adviceOf(elements[0]));

  bool underDialog = false;
  CInputDialog dialog(u"", u"Name:", FALSE, m_pFrame);
  ui::SetModalHook([&](HWND hwnd) {
    CAdviserWnd::ShowAdvice(g_pAdviser, 5008, FALSE);
    hover(elements[1]);
    underDialog = adviceOf(elements[1]);
    ui::test::Click(hwnd, IDCANCEL);
  });
  dialog.DoModal();
  EXPECT_TRUE(underDialog) << "the frame's hovered command speaks under the dialog too";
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

}  // namespace

namespace {

int64_t g_frameNow = 0;
int64_t FrameTestNow() { return g_frameNow; }

// A run that ends within the second the status page last loaded leaves a
// log the timer's whole-second rule takes for unchanged: the run's end
// (END_PROCESS_MESSAGE with its set) reloads the set's page at once.
TEST_F(MainFrameTest, ARunsEndReloadsTheSetsStatusPageAtOnce) {
  Create();
  m_pFrame->ShowWindow(SW_SHOW);
  CDirInfo* selected = Select(u"Documents");
  ASSERT_NE(selected, nullptr);
  ui::test::Flush();
  CBackupSetView* view = m_pFrame->GetContentManager().GetCurrentView();
  ASSERT_NE(view, nullptr);
  auto* page = dynamic_cast<CBackupSetStatusPage*>(view->FindTabWindow(CBackupSetView::TAB_STATUS));
  ASSERT_NE(page, nullptr);
  EXPECT_NE(page->GetPageText().Find(_T("has not run yet")), -1);
  // Whatever second the run writes its log in, the page's last refresh
  // counts as no earlier: its timer alone would never reload it.
  g_frameNow = std::time(nullptr) + 3600;
  CBasePanelView::SetClock(&FrameTestNow);
  page->SetBackupSet(view->GetSet());
  m_scratch.Write("src/a.txt", "a file");
  CDirInfo run;
  run.Copy(selected);
  ASSERT_EQ(run.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1), 0);
  ASSERT_TRUE(ui::test::FireTimer(*page, CBasePanelView::kRefreshTimer));
  EXPECT_NE(page->GetPageText().Find(_T("has not run yet")), -1);

  m_pFrame->SendMessage(END_PROCESS_MESSAGE, CRunProcessTypes::PROCESS_FULL, reinterpret_cast<LPARAM>(&run));
  ASSERT_TRUE(ui::test::FireTimer(*page, CBasePanelView::kDeferredTimer));
  CBasePanelView::SetClock(nullptr);
  EXPECT_NE(page->GetPageText().Find(_T("ended well")), -1) << ov::test::ToUtf8(page->GetPageText());
}

// After a run of a set on an FTP server, only the pane shown reloads: the
// hidden ones (the saved files, which hold the set while they read its
// catalogs from the server, and the storage, which says the set runs when
// it finds it held) read nothing until shown. So no one says the set runs
// when its run has ended, and the set runs again at once; the storage tab,
// shown afterwards, lists the backup.
TEST_F(MainFrameTest, AnFtpSetRunsAgainAtOnceAfterItsRunWhileItsHiddenPanesWaitToBeShown) {
  if (!servertest::HavePythonModule("pyftpdlib")) OV_SKIP_UNLESS_CI() << "pyftpdlib is not installed";
  servertest::CFtpServer server;
  ASSERT_TRUE(server.Start(m_scratch.Native(""), m_scratch.Native("ftproot")));
  {
    CDirInfo offsite;
    offsite.m_strDescription = u"Offsite";
    offsite.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    offsite.m_FTPLogon.m_strServer = u"127.0.0.1";
    offsite.m_FTPLogon.m_nPort = server.Port();
    offsite.m_FTPLogon.m_strUser = KString::GetStringFromANSI(servertest::CFtpServer::USER);
    offsite.m_FTPLogon.m_strPassword = KString::GetStringFromANSI(servertest::CFtpServer::PASSWORD);
    offsite.m_strFTPPath = u"backups";
    offsite.m_IncludeList.Add(TRUE, m_scratch.Path("src/"), _T(""), _T(""));
    ASSERT_EQ(offsite.Save(), CDirInfo::SAVE_OK);
  }
  m_scratch.Write("src/a.txt", "a file");
  Create();
  m_pFrame->ShowWindow(SW_SHOW);
  CDirInfo* selected = Select(u"Offsite");
  ASSERT_NE(selected, nullptr);
  ui::test::Flush();
  CBackupSetView* view = m_pFrame->GetContentManager().GetCurrentView();
  ASSERT_NE(view, nullptr);
  auto* storage = dynamic_cast<CFTPStorageView*>(view->FindTabWindow(CBackupSetView::TAB_STORAGE));
  ASSERT_NE(storage, nullptr);
  const int kinds[] = {CBackupSetView::TAB_SAVED_FILES, CBackupSetView::TAB_LOG, CBackupSetView::TAB_STORAGE,
                       CBackupSetView::TAB_STATUS};
  std::vector<CBasePanelView*> panes;
  // Every tab shown once, as a user looks at them, and the status page last.
  for (const int kind : kinds) {
    view->SelectTabKind(kind);
    ui::test::Flush();
    panes.push_back(dynamic_cast<CBasePanelView*>(view->FindTabWindow(kind)));
    ASSERT_NE(panes.back(), nullptr);
    ui::test::FireTimer(*panes.back(), CBasePanelView::kDeferredTimer);
  }
  auto backupsListed = [&] {
    int count = 0;
    CFTPStorageTreeCtrl& tree = storage->GetTree();
    for (HTREEITEM session = tree.GetRootItem(); session; session = tree.GetNextSiblingItem(session))
      for (HTREEITEM backup = tree.GetChildItem(session); backup; backup = tree.GetNextSiblingItem(backup)) ++count;
    return count;
  };
  ASSERT_EQ(backupsListed(), 0);

  CDirInfo run;
  run.Copy(selected);
  ASSERT_EQ(run.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1), 0) << ov::test::ToUtf8(run.GetLogFileName());
  std::vector<std::string> windows;
  std::function<void(HWND)> note = [&](HWND hwnd) {
    ui::SetModalHook(note);
    if (CWnd* window = CWnd::FromHandlePermanent(hwnd)) windows.push_back(typeid(*window).name());
  };
  ui::SetModalHook(note);
  m_boxes.clear();
  m_pFrame->SendMessage(END_PROCESS_MESSAGE, CRunProcessTypes::PROCESS_FULL, reinterpret_cast<LPARAM>(&run));
  for (CBasePanelView* pane : panes) ui::test::FireTimer(*pane, CBasePanelView::kDeferredTimer);
  ui::SetModalHook(nullptr);
  EXPECT_TRUE(windows.empty()) << ::testing::PrintToString(windows) << ": a hidden pane read the set";
  EXPECT_EQ(backupsListed(), 0) << "the hidden storage pane read its listing";
  EXPECT_TRUE(m_boxes.empty()) << ov::test::ToUtf8(KString(m_boxes.empty() ? u"" : m_boxes[0].c_str()));

  // At once again: the set is nobody's.
  CDirInfo again;
  again.Copy(selected);
  EXPECT_EQ(LockBackupSetForRunWithWait(&again, nullptr, 1, 0), 1);
  again.UnLockProcess();
  EXPECT_TRUE(m_boxes.empty()) << ov::test::ToUtf8(KString(m_boxes.empty() ? u"" : m_boxes[0].c_str()));

  // The storage tab shown: its first tick reloads it, once.
  view->SelectTabKind(CBackupSetView::TAB_STORAGE);
  ui::test::Flush();
  ASSERT_TRUE(ui::test::FireTimer(*storage, CBasePanelView::kRefreshTimer));
  ASSERT_TRUE(ui::test::FireTimer(*storage, CBasePanelView::kDeferredTimer));
  EXPECT_FALSE(ui::test::FireTimer(*storage, CBasePanelView::kDeferredTimer));
  EXPECT_EQ(backupsListed(), 1);
  EXPECT_TRUE(m_boxes.empty());
}

// The road a run's question takes to a set's saved files (a first run over
// backups the set already has): the set is chosen in the set tree and its
// saved-files tab is shown; a set the tree lacks changes nothing, nor does
// a hidden frame, and the road says so. The road goes with the frame.
TEST_F(MainFrameTest, TheRoadToASetsSavedFilesChoosesTheSetAndItsTab) {
  Create();
  m_pFrame->ShowWindow(SW_SHOW);
  ASSERT_NE(Select(u"Documents"), nullptr);
  ui::test::Flush();
  ASSERT_TRUE(GetWindowRoads().ShowSavedFiles);
  CDirInfoDatabase database(0);
  std::unique_ptr<CDirInfo> mail;
  for (std::unique_ptr<CDirInfo> set(database.GetNext()); set; set.reset(database.GetNext()))
    if (set->m_strDescription == KString(u"Mail")) mail = std::move(set);
  ASSERT_NE(nullptr, mail);
  EXPECT_TRUE(GetWindowRoads().ShowSavedFiles(mail.get()));
  ui::test::Flush();
  ASSERT_NE(nullptr, m_pFrame->GetSelectedSet());
  EXPECT_EQ(KString(u"Mail"), m_pFrame->GetSelectedSet()->m_strDescription);
  CBackupSetView* view = m_pFrame->GetContentManager().GetCurrentView();
  ASSERT_NE(nullptr, view);
  EXPECT_TRUE(view->IsViewOf(mail.get()));
  CWnd* files = view->FindTabWindow(CBackupSetView::TAB_SAVED_FILES);
  ASSERT_NE(nullptr, files);
  EXPECT_TRUE(files->IsWindowVisible());
  CWnd* status = view->FindTabWindow(CBackupSetView::TAB_STATUS);
  if (status) EXPECT_FALSE(status->IsWindowVisible());

  CDirInfo stranger;
  stranger.m_strDescription = u"Not in the tree";
  EXPECT_FALSE(GetWindowRoads().ShowSavedFiles(&stranger));
  EXPECT_EQ(KString(u"Mail"), m_pFrame->GetSelectedSet()->m_strDescription);
  // A hidden frame shows no one the saved files: the caller shows them.
  m_pFrame->ShowWindow(SW_HIDE);
  EXPECT_FALSE(GetWindowRoads().ShowSavedFiles(mail.get()));

  m_pFrame->CMDIFrameWndEx::DestroyWindow();
  EXPECT_FALSE(GetWindowRoads().ShowSavedFiles);
}

}  // namespace


namespace {

// The main window closed while a window of a run is open. Once the run's
// engine has returned (its set is free), what the run still shows (the
// end message, its log, a stop question the engine no longer waits for)
// runs on this thread for a worker that waits for it: the program ends,
// which ends those windows, the run window closes as its worker ends, and
// the frame goes at the program's end. While the set still runs (a
// question before or during the engine) the frame stays, as it does at any
// time a set runs, and the run goes on to its own end.
TEST_F(MainFrameTest, ClosingWhileARunsWindowIsOpenNeverWaitsForTheRun) {
  ov::test::HangWatch watch;
  enum Where { kEndMessage, kLog, kStopQuestion, kFolderQuestion };
  const struct Row {
    const char* what;
    Where where;
    bool ends;  // the program ends; else the frame stays
  } rows[] = {
      {"the end message", kEndMessage, true},
      {"the run's log", kLog, true},
      {"the stop question of a run whose engine returned", kStopQuestion, true},
      {"a question of a run whose set runs", kFolderQuestion, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::error_code error;
    std::filesystem::remove_all(m_scratch.Native("store"), error);
    if (row.where != kFolderQuestion) m_scratch.MakeFolder("store");
    m_scratch.Write("src/a.txt", row.what);
    CWinApp app;
    Create();
    app.m_pMainWnd = m_pFrame;
    m_pFrame->ShowWindow(SW_SHOW);
    CDirInfo* set = Select(u"Documents");
    ASSERT_NE(nullptr, set);
    // A run with a warning shows its log; one that went well says so.
    if (row.where == kLog) set->m_IncludeList.Add(TRUE, m_scratch.Path("gone/"), _T(""), _T(""));
    bool closed = false;
    auto closeFrame = [&] {
      m_pFrame->SendMessage(WM_CLOSE, 0, 0);
      closed = true;
    };
    int logs = 0;
    std::function<void(HWND)> hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      CWnd* window = CWnd::FromHandlePermanent(hwnd);
      if (dynamic_cast<CBackupLogErrorsDlg*>(window)) ++logs;
      if (dynamic_cast<CBackupLogErrorsDlg*>(window) && row.where == kLog) {
        closeFrame();
        return;
      }
      ui::test::Click(hwnd, IDCANCEL);
    };
    ui::SetModalHook(hook);

    runtest::CScriptedRunDlg* scripted = nullptr;
    std::mutex lock;
    std::condition_variable asked;
    bool stopAsked = false;
    std::atomic<bool> engineReturned{false};
    const std::u16string endMessage = static_cast<const TCHAR*>(GetLangText(IDS_BACKUP_ENDED_WITHOUT_ERRORS));
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_boxes.push_back(text);
      if (text == endMessage && !closed) {
        if (row.where == kEndMessage) closeFrame();
        return IDOK;
      }
      if (row.where == kFolderQuestion && !closed) closeFrame();
      if (row.where == kStopQuestion && scripted && !closed) {
        // The question is open; the worker's next word waits for it.
        {
          std::lock_guard<std::mutex> guard(lock);
          stopAsked = true;
        }
        asked.notify_all();
        EXPECT_TRUE(ui::PumpMessagesUntil([&] { return scripted->IsHeldByStopQuestion() != FALSE; }, 120000));
        closeFrame();
      }
      return IDNO;
    });
    if (row.where == kStopQuestion) {
      // The run window the frame's run command makes, with an engine that
      // returns at once and a worker that has one more word after it.
      scripted = new runtest::CScriptedRunDlg(set, CIntBackupDlg::PROCESS_FULL, 0);
      scripted->work = [&](runtest::CScriptedRunDlg& self, CIntBackupDlg::CProcessParams& params) {
        if (!LockBackupSetForRun(params.pSet, &self)) return 0;
        params.pSet->UnLockProcess();
        engineReturned = true;
        ui::WakeGuiThread();
        {
          std::unique_lock<std::mutex> guard(lock);
          asked.wait(guard, [&] { return stopAsked; });
        }
        self.ProcessMessage(PM_STATUS_TEXT, ProcessMessageValue(PROCESS_STATUS_SEARCHING));
        return 0;
      };
      ASSERT_TRUE(scripted->Create(scripted->GetTemplateId(), m_pFrame));
      scripted->ShowWindow(SW_SHOW);
      ASSERT_TRUE(ui::PumpMessagesUntil([&] { return engineReturned.load(); }, 120000));
      scripted->OnCancel();
    } else {
      Command(ID_RUN_REGULAR);
    }
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return closed && !CIntBackupDlg::IsAnyRunWindowOpen(); }, 120000));
    int code = 0;
    EXPECT_EQ(row.ends, ui::detail::QuitRequested(&code));
    ASSERT_NE(nullptr, m_pFrame->GetSafeHwnd()) << "the frame goes with the program";
    EXPECT_EQ(!row.ends, m_pFrame->IsWindowVisible() != FALSE);
    EXPECT_EQ(row.where == kLog ? 1 : 0, logs);
    if (row.ends) {
      CProgramRegistryKey key(HKEY_CURRENT_USER);
      EXPECT_EQ(KString(u"Documents"), key.GetStringValue(u"Win_LastBSTitle"));
    }
    // The program's end takes the frame.
    m_pFrame->CMDIFrameWndEx::DestroyWindow();
    delete m_pFrame;
    m_pFrame = nullptr;
    app.m_pMainWnd = nullptr;
    ui::SetModalHook(nullptr);
    if (ui::detail::QuitRequested(&code)) ui::detail::ClearQuit();
  }
}

}  // namespace

namespace {

// While the message at a run's end is open, the set tree already tells of
// the run, as the set's status page does: the set's item takes the run's
// date as soon as the run's engine returned, not once its last window has
// closed.
TEST_F(MainFrameTest, TheSetTreeTellsOfARunAsSoonAsItsEngineReturns) {
  CWinApp app;
  Create();
  app.m_pMainWnd = m_pFrame;
  m_pFrame->ShowWindow(SW_SHOW);
  m_scratch.MakeFolder("store");
  m_scratch.Write("src/a.txt", "a");
  ASSERT_NE(nullptr, Select(u"Documents"));
  CTreeCtrl& items = m_pFrame->GetFoldersView()->GetTreeCtrl();
  HTREEITEM item = items.GetSelectedItem();
  auto label = [&] { return std::u16string(static_cast<const char16_t*>(items.GetItemText(item))); };
  ASSERT_NE(std::u16string::npos, label().find(u"never")) << ov::test::ToUtf8(KString(label().c_str()));
  std::u16string atEnd;
  bool ended = false;
  const std::u16string endMessage = static_cast<const TCHAR*>(GetLangText(IDS_BACKUP_ENDED_WITHOUT_ERRORS));
  ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
    m_boxes.push_back(text);
    if (text == endMessage) {
      atEnd = label();
      ended = true;
    }
    return IDOK;
  });
  std::function<void(HWND)> hook = [&](HWND hwnd) {
    ui::SetModalHook(hook);
    ui::test::Click(hwnd, IDCANCEL);
  };
  ui::SetModalHook(hook);
  Command(ID_RUN_REGULAR);
  EXPECT_TRUE(ui::PumpMessagesUntil([&] { return ended && !CIntBackupDlg::IsAnyRunWindowOpen(); }, 120000));
  ui::SetModalHook(nullptr);
  EXPECT_EQ(std::u16string::npos, atEnd.find(u"never")) << ov::test::ToUtf8(KString(atEnd.c_str()));
  EXPECT_EQ(label(), atEnd) << "the run's end changes it no more";
  app.m_pMainWnd = nullptr;
}

}  // namespace

namespace {

// A scheduled run is another process: it writes the set's last backup to the
// sets database and nothing else reaches this window. The set's item takes
// it at the frame's next look, as the status page takes the log; an item
// that said "long ago" says so no longer, and the set this window holds
// keeps what was edited here.
TEST_F(MainFrameTest, TheSetTreeTellsOfRunsAnotherProcessWrote) {
  Create();
  m_pFrame->ShowWindow(SW_SHOW);
  CDirInfo* shown = Select(u"Documents");
  ASSERT_NE(nullptr, shown);
  CTreeCtrl& items = m_pFrame->GetFoldersView()->GetTreeCtrl();
  HTREEITEM item = items.GetSelectedItem();
  auto label = [&] { return ov::test::ToUtf8(KString(items.GetItemText(item))); };
  shown->m_strArchiveComment = u"edited here";
  // What the other process did: the set read from the database, its run's
  // time written back.
  auto runElsewhere = [](int64_t when) {
    std::vector<KStringArray> records;
    ASSERT_TRUE(CDirInfoDatabase::ReadSets(CReserveState::GetSetsFile(), records, nullptr, nullptr));
    for (const KStringArray& record : records) {
      CDirInfo set(record);
      if (!set.IsThisBackupSet(u"Documents")) continue;
      set.m_nLastBackupTime = when;
      ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
      return;
    }
    FAIL() << "no Documents in the database";
  };
  auto tick = [&] { ASSERT_TRUE(ui::test::FireTimer(m_pFrame->GetSafeHwnd(), CMainFrame::kCommandStateTimer)); };
  tick();
  ASSERT_NE(std::string::npos, label().find("never")) << label();
  const int64_t now = static_cast<int64_t>(time(nullptr));
  struct Step {
    int64_t when;
    bool longAgo;
  };
  for (const Step& step : {Step{now - 90 * 86400, true}, Step{now, false}, Step{now - 90 * 86400, false}}) {
    SCOPED_TRACE(step.when);
    runElsewhere(step.when);
    tick();
    EXPECT_EQ(std::string::npos, label().find("never")) << label();
    EXPECT_EQ(step.longAgo, label().find("long ago") != std::string::npos) << "an earlier time is no later run: " << label();
  }
  EXPECT_EQ(shown, m_pFrame->GetFoldersView()->GetCurrentSet());
  EXPECT_EQ(KString(u"edited here"), shown->m_strArchiveComment);
}

}  // namespace
