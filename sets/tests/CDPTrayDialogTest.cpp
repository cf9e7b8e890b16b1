// The continuous-protection tool's window over a real set: a protection
// backup shown and ended, the window in and out of the notification area,
// its icon's menu, the questions it answers itself, and the set defined
// from the window when there is none.
#include "sets/CDPTrayDialog.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "engine/catalog/BackedUpFileInfo.h"
#include "engine/core/BackupExecutor.h"
#include "engine/base/BackupFileNames.h"
#include "engine/base/BackupSettingNames.h"
#include "gui/LangManager.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/WindowRoads.h"
#include "engine/cdp/CDPToolAPI.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/base/ProcessMessages.h"
#include "platform/ui/Menu.h"
#include "resources/runs.h"
#include "resources/sets.h"
#include "sets/BSWizardFactory.h"
#include "sets/BSWizardPage.h"
#include "sets/tests/WizardTestHome.h"

namespace {

class CDPTrayDialogTest : public WizardTestHome {
 protected:
  void SetUp() override {
    WizardTestHome::SetUp();
    ui::test::SetSystemTray(true);
    CCDP::Title = _T("Ovindo CDP tool");
  }
  void TearDown() override {
    ui::test::RestoreSystemTray();
    ui::SetPopupMenuHook(nullptr);
    WizardTestHome::TearDown();
  }
  // A set of the docs folder kept in the storage folder, watched every
  // `interval` seconds.
  void DefineSet(int storageType = CReserveSet::STORAGE_FOLDER, bool repairSaved = true) {
    // The repair information was saved before, unless the case says not.
    CProgramRegistryKey(HKEY_CURRENT_USER).SetIntValue(CBackupSettingNames::BACKUP_REPAIR_INFORMATION, repairSaved ? 1 : 0);
    CDirInfo set;
    set.m_strDescription = _T("Docs");
    set.m_nStorageType = storageType;
    set.m_strStoragePath = Folder("storage");
    set.m_IncludeList.Add(TRUE, Folder("docs"), _T(""), _T(""));
    ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
    CFileMonitoringBackupAPI::CBackupConfiguration configuration;
    configuration.m_strSetName = _T("Docs");
    configuration.m_nInterval = 2;
    ASSERT_TRUE(configuration.Save(CCDPToolAPI::GetIniFileName()));
  }
  static std::u16string Text(HWND window, int id) {
    CWnd* control = CWnd::FromHandle(window)->GetDlgItem(id);
    if (!control) return u"<none>";
    CString text;
    control->GetWindowText(text);
    return std::u16string(static_cast<LPCTSTR>(text));
  }
  static bool Enabled(HWND window, int id) { return CWnd::FromHandle(window)->GetDlgItem(id)->IsWindowEnabled(); }
  int Archives() {
    int count = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(m_files.Native("storage")))
      count += e.path().extension() == ".zip";
    return count;
  }
};

}  // namespace

TEST_F(CDPTrayDialogTest, AProtectionBackupIsShownWhileItRunsAndItsEndTold) {
  DefineSet();
  CCDPTrayDialog dialog(nullptr);
  EXPECT_EQ(CString(_T("Ovindo CDP tool [Docs]")), dialog.GetCaption());
  const HWND h = dialog.CreateUI(0);
  ASSERT_NE(nullptr, h);
  EXPECT_TRUE(dialog.IsWindowVisible());
  EXPECT_TRUE(dialog.IsInTray());
  EXPECT_EQ(u"Protected set: Docs", Text(h, IDC_CDP_SET_TEXT));
  EXPECT_TRUE(Enabled(h, IDC_CDP_SHOW_LOG));
  EXPECT_TRUE(Enabled(h, IDC_CDP_BACKED_UP_FILES));
  EXPECT_NE(std::u16string::npos, Text(h, IDC_CDP_WATCH_TEXT).find(u"Folders watched: 2."));

  dialog.TimerAction(dialog.GetNextBackupTime());
  ASSERT_TRUE(dialog.IsBackupRunning());
  EXPECT_EQ(1, dialog.IsBackupRunningFlag());
  dialog.WaitForBackup();
  EXPECT_EQ(0, dialog.IsBackupRunningFlag());
  EXPECT_EQ(1, Archives());
  EXPECT_EQ(u"", Text(h, IDC_RUN_STATUS));
  EXPECT_EQ(u"", Text(h, IDC_RUN_OBJECT));
  EXPECT_FALSE(dialog.GetDlgItem(IDC_RUN_PROGRESS)->IsWindowVisible());
  EXPECT_EQ(0u, Text(h, IDC_CDP_BACKUP_TEXT).rfind(u"Last backup: ", 0)) << ov::test::ToUtf8(Text(h, IDC_CDP_BACKUP_TEXT).c_str());

  // A new folder with a file in it, at the next interval.
  m_files.Write("docs/new/deeper/n.txt", "new");
  dialog.OnTimer(CCDP::TIMER_ID);
  dialog.TimerAction(dialog.GetNextBackupTime());
  dialog.WaitForBackup();
  EXPECT_EQ(2, Archives());
}

TEST_F(CDPTrayDialogTest, TheEndOfABackupAloneEmptiesTheRunLines) {
  DefineSet();
  CCDPTrayDialog dialog(nullptr);
  const HWND h = dialog.CreateUI(0);
  ASSERT_NE(nullptr, h);
  dialog.SetStatusText(_T("Saving"));
  dialog.SetObjectText(_T("/docs/a.txt"));
  dialog.SetProgress(500, FALSE);
  dialog.ChangeLogUI(CCDP::LOG_BACKUP_ENDED, _T("Last backup: now, done."));
  EXPECT_EQ(u"", Text(h, IDC_RUN_STATUS));
  EXPECT_EQ(u"", Text(h, IDC_RUN_OBJECT));
  EXPECT_FALSE(dialog.GetDlgItem(IDC_RUN_PROGRESS)->IsWindowVisible());
  EXPECT_EQ(u"Last backup: now, done.", Text(h, IDC_CDP_BACKUP_TEXT));
}

// The bar follows the progress the statistics pass on, in per mille: the
// engine's step of 9 of 10 stands at 900 whatever the byte counters beside
// it say; a step done hides it, and so does the end of the backup.
TEST_F(CDPTrayDialogTest, TheBarFollowsTheProgressOfTheStatistics) {
  DefineSet();
  CCDPTrayDialog dialog(nullptr);
  const HWND h = dialog.CreateUI(0);
  ASSERT_NE(nullptr, h);
  dialog.ChangeLogUI(CCDP::LOG_BACKUP_STARTED, _T("Backing up"));
  auto* bar = static_cast<CProgressCtrl*>(dialog.GetDlgItem(IDC_RUN_PROGRESS));
  for (uint64_t size : {1000u, 3000u}) dialog.ProcessMessage(nullptr, PM_ADD_FILE, &size);
  dialog.ProcessMessage(nullptr, PM_BYTES_DONE, ProcessMessageValue(1000));
  const struct {
    uint64_t done, total;
    bool shown;
    int pos;
  } steps[] = {{9, 10, true, 900}, {1, 4, true, 250}, {10, 10, false, 250}, {3, 4, true, 750}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.done);
    CProgressPair pair{step.total, step.done};
    dialog.ProcessMessage(nullptr, PM_PROGRESS, &pair);
    EXPECT_EQ(step.shown, static_cast<bool>(bar->IsWindowVisible()));
    EXPECT_EQ(step.pos, bar->GetPos());
  }
  dialog.ChangeLogUI(CCDP::LOG_BACKUP_ENDED, _T("Last backup: now, done."));
  EXPECT_FALSE(bar->IsWindowVisible());
}

TEST_F(CDPTrayDialogTest, HiddenTheWindowLeavesItsIconWhichBringsItBack) {
  DefineSet();
  struct Case {
    const char* what;
    bool trayAtStart;  // the desktop has a notification area when the tool starts
    bool trayAfter;    // and when the window is put away
    std::function<void(CCDPTrayDialog&)> hide;
    bool hidden;  // afterwards: hidden in the notification area, else minimised
  };
  auto escape = [](CCDPTrayDialog& d) { ui::test::PressKey(d.m_hWnd, VK_ESCAPE); };
  const Case cases[] = {
      {"minimised", true, true, [](CCDPTrayDialog& d) { d.ShowWindow(SW_MINIMIZE); }, true},
      {"Escape", true, true, escape, true},
      {"Escape without a notification area", false, false, escape, false},
      {"Escape once the notification area went away", true, false, escape, false},
      {"minimised once the notification area went away", true, false,
       [](CCDPTrayDialog& d) { d.ShowWindow(SW_MINIMIZE); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::test::SetSystemTray(c.trayAtStart);
    CCDPTrayDialog dialog(nullptr);
    const HWND h = dialog.CreateUI(0);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(c.trayAtStart, dialog.IsInTray() != FALSE);
    ui::test::SetSystemTray(c.trayAfter);
    c.hide(dialog);
    ui::test::Flush();
    // Never hidden without an icon to bring it back: then it stays on the
    // task bar, minimised.
    EXPECT_EQ(!c.hidden, dialog.IsWindowVisible() != FALSE);
    if (!c.hidden) {
      EXPECT_TRUE(dialog.IsIconic());
      continue;
    }
    EXPECT_EQ(1, dialog.SendMessage(CCDP::MM_TRAY_DCLICK, CCDPTrayDialog::TRAY_ICON_ID, WM_LBUTTONDOWN));
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_FALSE(dialog.IsIconic());
  }
}

// Started without repair information, the tool shows itself and offers
// to save it, whatever its start asked, and says it is missing.
TEST_F(CDPTrayDialogTest, StartedWithoutRepairInformationItOffersIt) {
  DefineSet(CReserveSet::STORAGE_FOLDER, false);
  // The program opens the road to the repair wizard at its start.
  const auto road = GetWindowRoads().RunRepairWizard;
  int wizards = 0;
  GetWindowRoads().RunRepairWizard = [&](int, const KString&, CWnd*) { return ++wizards, 0; };
  CCDPTrayDialog dialog(nullptr);
  m_messages.clear();
  const HWND h = dialog.CreateUI(1);
  ASSERT_NE(nullptr, h);
  EXPECT_TRUE(dialog.IsWindowVisible());
  ASSERT_EQ(1u, m_messages.size());
  EXPECT_EQ(std::u16string(static_cast<const TCHAR*>(GetLangText(2753))), m_messages[0]);
  EXPECT_EQ(std::u16string(static_cast<const TCHAR*>(GetLangText(IDS_REPAIR_INFO_NOT_SAVED))), Text(h, IDC_CDP_REPAIR_HINT));
  EXPECT_EQ(0, wizards);  // the question was not answered Yes
  GetWindowRoads().RunRepairWizard = road;
}

// With "Save repair information automatically" the protection backups put
// it on the set's storage, where a repair restore finds it.
TEST_F(CDPTrayDialogTest, ProtectionBackupsSaveRepairInformationWhenAsked) {
  DefineSet();
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    std::filesystem::remove_all(m_files.Native("storage"));
    m_files.MakeFolder("storage");
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    key.SetIntValue(CBackupSettingNames::BACKUP_REPAIR_INFORMATION, 0);
    if (asked)
      key.SetStringValue(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY, CBackupSettingNames::REPAIR_AUTO_BACKUP);
    else
      key.DeleteValue(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY);
    CCDPTrayDialog dialog(nullptr);
    ASSERT_NE(nullptr, dialog.CreateUI(0));
    dialog.TimerAction(dialog.GetNextBackupTime());
    dialog.WaitForBackup();
    EXPECT_EQ(1, Archives());
    EXPECT_EQ(asked, std::filesystem::exists(m_files.Native("storage") + "/" +
                                             ov::test::ToUtf8(CBackupFileNames::REPAIR_DATABASE_FILE)));
    EXPECT_EQ(asked ? 1 : 0, key.GetIntOrDefault(CBackupSettingNames::BACKUP_REPAIR_INFORMATION, 0));
  }
}

TEST_F(CDPTrayDialogTest, AHiddenStartShowsOnlyTheIcon) {
  DefineSet();
  CCDPTrayDialog dialog(nullptr);
  ASSERT_NE(nullptr, dialog.CreateUI(1));
  EXPECT_FALSE(dialog.IsWindowVisible());
  EXPECT_TRUE(dialog.IsInTray());
  EXPECT_TRUE(dialog.IsMonitoring());
}

TEST_F(CDPTrayDialogTest, TheIconsMenuPausesBacksUpAndExits) {
  DefineSet();
  NoteMessageBoxes();
  CCDPTrayDialog dialog(nullptr);
  const HWND h = dialog.CreateUI(1);
  ASSERT_NE(nullptr, h);
  UINT pick = 0;
  bool pauseChecked = false, backupEnabled = false;
  ui::SetPopupMenuHook([&](HMENU menu) -> UINT {
    pauseChecked = (::GetMenuState(menu, ID_CDP_TRAY_PAUSE, MF_BYCOMMAND) & MF_CHECKED) != 0;
    backupEnabled = false;
    ui::MenuHasCommand(menu, ID_CDP_TRAY_BACKUP_NOW, &backupEnabled);
    return pick;
  });
  auto rightClick = [&](UINT command) {
    pick = command;
    return dialog.SendMessage(CCDP::MM_TRAY_DCLICK, CCDPTrayDialog::TRAY_ICON_ID, WM_RBUTTONUP);
  };

  EXPECT_EQ(1, rightClick(ID_CDP_TRAY_PAUSE));
  EXPECT_FALSE(pauseChecked);
  EXPECT_TRUE(dialog.IsPaused());
  EXPECT_FALSE(dialog.IsMonitoring());
  EXPECT_NE(std::u16string::npos, Text(h, IDC_CDP_WATCH_TEXT).find(u"paused"));
  rightClick(ID_CDP_TRAY_PAUSE);
  EXPECT_TRUE(pauseChecked);
  EXPECT_FALSE(backupEnabled) << "nothing is watched while paused";
  EXPECT_TRUE(dialog.IsMonitoring());

  // Backing up now does not wait for the interval.
  rightClick(ID_CDP_TRAY_BACKUP_NOW);
  EXPECT_TRUE(backupEnabled);
  ASSERT_TRUE(dialog.IsBackupRunning());
  dialog.WaitForBackup();
  EXPECT_EQ(1, Archives());

  rightClick(ID_CDP_TRAY_SHOW);
  EXPECT_TRUE(dialog.IsWindowVisible());

  m_boxAnswer = IDNO;
  rightClick(ID_CDP_TRAY_EXIT);
  EXPECT_FALSE(dialog.IsQuitRequested());
  EXPECT_TRUE(dialog.IsMonitoring());
  m_boxAnswer = IDYES;
  ASSERT_TRUE(ui::test::Click(h, IDC_CDP_EXIT));
  EXPECT_TRUE(dialog.IsQuitRequested());
  EXPECT_FALSE(dialog.IsMonitoring());
  EXPECT_EQ(2u, m_boxes.size());
}

TEST_F(CDPTrayDialogTest, MailStoresSavedLatelyAreLeftToTheSetsRuns) {
  CCDPTrayDialog dialog(nullptr);
  const int64_t now = static_cast<int64_t>(time(nullptr));
  const int64_t day = 86400;
  struct Case {
    const TCHAR* file;
    int64_t savedDaysAgo;  // -1: never saved
    int answer;
  };
  const Case cases[] = {
      {_T("/home/u/Mail/Archive.PST"), 79, 2}, {_T("/home/u/Mail/archive.pst"), 1, 2},
      {_T("/home/u/Mail/archive.pst"), 81, 1}, {_T("/home/u/Mail/archive.pst"), -1, 1},
      {_T("/home/u/report.doc"), 1, 1},        {_T("/home/u/pst"), 1, 1},
      {_T("/home/u/a.pst.bak"), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << ov::test::ToUtf8(c.file) << " " << c.savedDaysAgo);
    CFilesToBackupArray files;
    CFileToBackupInfo* file = files.Add(c.file);
    CBackedFileVersionInfo version;
    version.m_nBackupTime = now - c.savedDaysAgo * day;
    CCDPBackupQuestion question;
    question.File = file;
    question.LastVersion = c.savedDaysAgo >= 0 ? &version : nullptr;
    EXPECT_EQ(c.answer, dialog.ProcessMessage(nullptr, PM_CDP_BACKUP_NOW, &question));
  }
  EXPECT_EQ(2, dialog.ProcessMessage(nullptr, PM_CDP_BACKUP_NOW, nullptr));
}

TEST_F(CDPTrayDialogTest, WithoutASetTheWindowOpensOnTheSettings) {
  HomeFolder().Write("home/Documents/plan.txt", "plan");
  int wizards = 0;
  // Cancelled the first time, finished the second.
  auto drive = [&](HWND hwnd) {
    auto& sheet = *dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hwnd));
    ++wizards;
    auto* page = dynamic_cast<CBSWizardPage*>(sheet.GetActivePage());
    if (!page || page->GetTemplateId() != IDD_BSW_CDP_SIMPLE || wizards == 1) {
      EXPECT_TRUE(page && page->GetTemplateId() == IDD_BSW_CDP_SIMPLE);
      sheet.PressButton(PSBTN_CANCEL);
      return;
    }
    const HWND h = page->m_hWnd;
    if (!page->IsDlgButtonChecked(IDC_SIMPLE_DOCUMENTS)) ui::test::Click(h, IDC_SIMPLE_DOCUMENTS);
    ui::test::Click(h, IDC_SIMPLE_FOLDER);
    ui::test::TypeText(h, IDC_SIMPLE_FOLDER_PATH, m_files.Wide("storage"));
    ui::test::Click(h, IDC_BSW_REPAIR_AUTO_SAVE);
    if (!sheet.PressButton(PSBTN_FINISH)) {
      ADD_FAILURE() << "the page kept the wizard open";
      sheet.PressButton(PSBTN_CANCEL);
    }
  };
  ui::SetModalHook(drive);
  CCDPTrayDialog dialog(nullptr);
  const HWND h = dialog.CreateUI(1);
  ASSERT_NE(nullptr, h);
  // Cancelled: nothing to watch, and the set's buttons do nothing.
  EXPECT_EQ(1, wizards);
  EXPECT_TRUE(dialog.IsWindowVisible()) << "shown although started hidden";
  EXPECT_FALSE(dialog.IsMonitoring());
  // The window says so once, on the set's line.
  EXPECT_EQ(u"No backup set is protected: choose Settings to define one.", Text(h, IDC_CDP_SET_TEXT));
  for (int line : {IDC_CDP_WATCH_TEXT, IDC_CDP_BACKUP_TEXT}) EXPECT_NE(Text(h, IDC_CDP_SET_TEXT), Text(h, line)) << line;
  EXPECT_FALSE(Enabled(h, IDC_CDP_SHOW_LOG));
  EXPECT_FALSE(Enabled(h, IDC_CDP_BACKED_UP_FILES));
  EXPECT_TRUE(Enabled(h, IDC_CDP_STORAGE));
  const int64_t before = dialog.GetConfigurationTime();

  ui::SetModalHook(drive);
  ASSERT_TRUE(ui::test::Click(h, IDC_CDP_SETTINGS));
  EXPECT_EQ(2, wizards);
  EXPECT_GT(dialog.GetConfigurationTime(), before);
  CDirInfo* set = FindSaved(_T("CDPTask"));
  ASSERT_NE(nullptr, set);
  EXPECT_FALSE(set->m_Trigger.IsOn()) << "the tool starts its backups, not the scheduler";
  CDirInfoDatabase::Delete(set);
  EXPECT_TRUE(dialog.IsMonitoring());
  EXPECT_TRUE(Enabled(h, IDC_CDP_SHOW_LOG));
  EXPECT_EQ(u"Protected set: CDPTask", Text(h, IDC_CDP_SET_TEXT));
  // The configuration is the tool's file from now on.
  CFileMonitoringBackupAPI::CBackupConfiguration saved;
  ASSERT_TRUE(saved.Load(CCDPToolAPI::GetIniFileName()));
  EXPECT_EQ(KString(_T("CDPTask")), saved.m_strSetName);
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  EXPECT_EQ(KString(CBackupSettingNames::REPAIR_AUTO_BACKUP),
            key.GetStringValue(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY));
}

TEST_F(CDPTrayDialogTest, ASetStoredOnAnFtpServerIsMarkedRemote) {
  struct Case {
    int storage;
    int remote;
  };
  for (const Case& c : {Case{CReserveSet::STORAGE_FOLDER, 0}, Case{CReserveSet::STORAGE_FTP, 1},
                        Case{CReserveSet::STORAGE_ZIP_COPY_FTP, 1}, Case{CReserveSet::STORAGE_ZIP_COPY_FOLDER, 0}}) {
    SCOPED_TRACE(c.storage);
    DefineSet(c.storage);
    {
      CCDPTrayDialog dialog(nullptr);
      EXPECT_EQ(c.remote, dialog.GetConfiguration()->m_bRemoteStorage);
    }
    CDirInfo* set = FindSaved(_T("Docs"));
    ASSERT_NE(nullptr, set);
    EXPECT_TRUE(set->DeleteFromDiskDatabase());
    CDirInfoDatabase::Delete(set);
  }
}

TEST_F(CDPTrayDialogTest, ARunningToolTakesTheSetAndIntervalItsFileNamesNow) {
  DefineSet();
  CCDPTrayDialog dialog(nullptr);
  const int64_t before = dialog.GetConfigurationTime();

  // Read again unchanged: the watching goes on as it was.
  dialog.ReloadConfiguration();
  EXPECT_EQ(before, dialog.GetConfigurationTime());

  // The set wizard names another set and interval.
  CFileMonitoringBackupAPI::CBackupConfiguration changed;
  changed.m_strSetName = _T("Photos");
  changed.m_nInterval = 600;
  ASSERT_TRUE(changed.Save(CCDPToolAPI::GetIniFileName()));
  dialog.ReloadConfiguration();
  EXPECT_GT(dialog.GetConfigurationTime(), before);
  EXPECT_EQ(KString(_T("Photos")), dialog.GetConfiguration()->m_strSetName);
  EXPECT_EQ(600, dialog.GetConfiguration()->m_nInterval);
  EXPECT_EQ(CString(_T("Ovindo CDP tool [Photos]")), dialog.GetCaption());

  // A file that cannot be read changes nothing.
  const int64_t after = dialog.GetConfigurationTime();
  std::filesystem::remove(std::filesystem::path(ov::test::ToUtf8(CCDPToolAPI::GetIniFileName())));
  dialog.ReloadConfiguration();
  EXPECT_EQ(after, dialog.GetConfigurationTime());
  EXPECT_EQ(KString(_T("Photos")), dialog.GetConfiguration()->m_strSetName);
}
