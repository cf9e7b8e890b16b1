// The full set wizard, page by page, as a user goes through it: sources
// checked in a real folder tree, a folder storage, a daily schedule and a
// command; the set is saved, its cron task written, and it runs. Editing
// it again shows and keeps every field. The continuous-protection choice
// of the schedule page goes into the protection tool's own file (read back
// as the tool reads it) and starts the tool.
#include "sets/BSRegularWizardFactory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "engine/catalog/BackedFilesList.h"
#include "engine/core/BackupExecutor.h"
#include "engine/cdp/CDPToolAPI.h"
#include "engine/core/FileTypesDatabase.h"
#include "engine/base/ReserveSettingStorage.h"
#include "engine/base/ReserveState.h"
#include "engine/restore/RestoreInfo.h"
#include "engine/storages/StorageKind.h"
#include "testing/OnlineServerSupport.h"
#include "gui/BrowseFolderTreeCtrl.h"
#include "gui/WindowRoads.h"
#include "sets/BSWizardPage.h"
#include "sets/SetOperations.h"
#include "sets/tests/WizardTestHome.h"
#include "storage/FTPStorageInfoDlg.h"

namespace {

class BSRegularWizardFactoryTest : public WizardTestHome {
 protected:
  void SetUp() override {
    WizardTestHome::SetUp();
    GetWindowRoads().EditFileTypes = [](CBackupListItemInfo* entry, CWnd*) {
      entry->m_IncludeTypes.Add(CFileTypesDatabase::AllFilesType);
      return 1;
    };
    // The protection tool is not started: its starts are noted instead.
    s_toolStarts.clear();
    m_realStarter = g_pfnStartCDPTool;
    g_pfnStartCDPTool = [](const TCHAR* arguments) {
      s_toolStarts.push_back(arguments);
      return 1;
    };
  }
  void TearDown() override {
    g_pfnStartCDPTool = m_realStarter;
    CReserveState::SetNetworkAdminMode(FALSE);
    GetWindowRoads() = CWindowRoads();
    WizardTestHome::TearDown();
  }
  static std::string ToolFile() { return ov::test::ToUtf8(CCDPToolAPI::GetIniFileName()); }
  // The tool's file as it stands; "-" when there is none.
  static std::string ReadToolFile() {
    std::ifstream in(ToolFile(), std::ios::binary);
    if (!in) return "-";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void WriteToolFile(const char* text) {
    if (!text) {
      std::remove(ToolFile().c_str());
      return;
    }
    std::ofstream(ToolFile(), std::ios::binary) << text;
  }
  // The schedule page of the full wizard, once the factory has added it.
  static CBSWizardPage* SchedulePage(CBSRegularWizardFactory& factory) {
    EXPECT_TRUE(factory.AddPages(0));
    return factory.GetSchedulePage();
  }
  static bool AutostartOn() {
    int enabled = 0;
    KString command;
    CCDPToolAPI::ExchangeAutoStartupKey(0, enabled, command);
    return enabled != 0;
  }
  // Runs `drive` inside the wizard's modal loop; a failed step cancels the
  // wizard so that the test ends instead of waiting for a person.
  template <typename Drive>
  static void OnWizard(CBSWizardFactory& factory, Drive drive) {
    ui::SetModalHook([&factory, drive](HWND) {
      drive();
      if (testing::Test::HasFailure()) factory.GetSheet().PressButton(PSBTN_CANCEL);
    });
  }
  static CBSWizardPage* Page(CBSWizardFactory& factory) {
    return dynamic_cast<CBSWizardPage*>(factory.GetSheet().GetActivePage());
  }
  // Goes through the pages of a new set, doing on each what a user would.
  void DefineNewSet(CBSWizardFactory& factory) {
    CPropertySheet& sheet = factory.GetSheet();
    for (int step = 0; step < 12; ++step) {
      CBSWizardPage* page = Page(factory);
      ASSERT_NE(page, nullptr);
      const HWND h = page->m_hWnd;
      const UINT id = page->GetTemplateId();
      m_visited.push_back(id);
      switch (id) {
        case IDD_BSW_NAME:
          ASSERT_TRUE(ui::test::TypeText(h, IDC_BSW_DESCRIPTION, m_description));
          break;
        case IDD_BSW_SOURCES: {
          auto* tree = dynamic_cast<CBackupFileTreeCtrl*>(page->GetDlgItem(IDC_BSW_SOURCE_TREE));
          ASSERT_NE(tree, nullptr);
          HTREEITEM docs = tree->FindPathItem(Folder("docs"), CBackupFileTreeCtrl::KIND_FOLDER);
          ASSERT_NE(docs, nullptr);
          tree->SelectItem(docs);
          tree->OnCheckClicked(docs, 0, 1);
          EXPECT_EQ(tree->GetItemCheck(docs), 1);
          break;
        }
        case IDD_BSW_STORAGE_KIND:
        case IDD_BSW_STORAGE_KIND_PASSWORD:
        case IDD_BSW_STORAGE_KIND_KEY:
          ASSERT_TRUE(ui::test::Click(h, m_kindRadio));
          break;
        case IDD_BSW_FTP:
          ASSERT_TRUE(ui::test::TypeText(h, IDC_BSW_FTP_SERVER, m_ftpServer));
          ASSERT_TRUE(ui::test::TypeText(h, IDC_BSW_FTP_PORT, u"2121"));
          ASSERT_TRUE(ui::test::TypeText(h, IDC_BSW_FTP_USER, m_ftpUser));
          ASSERT_TRUE(ui::test::TypeText(h, IDC_BSW_FTP_PASSWORD, m_ftpPassword));
          if (page->GetDlgItem(IDC_BSW_FTP_SSL_CONTROL)->IsWindowEnabled()) {
            ASSERT_TRUE(ui::test::Click(h, IDC_BSW_FTP_SSL_CONTROL));
          }
          break;
        case IDD_BSW_FOLDER: {
          auto* tree = dynamic_cast<CBrowseFolderTreeCtrl*>(page->GetDlgItem(IDC_BSW_FOLDER_TREE));
          ASSERT_NE(tree, nullptr);
          // The storage folder typed into the field above the tree is
          // selected in it.
          const CString storage(m_files.Path("storage"));
          ASSERT_TRUE(ui::test::TypeText(h, IDC_BSW_FOLDER_FIELD, storage.str()));
          ASSERT_EQ(tree->GetSelectedPath(), storage + u"/");
          break;
        }
        case IDD_BSW_SCHEDULE: {
          auto* kinds = dynamic_cast<CComboBox*>(page->GetDlgItem(IDC_SCHED_KIND));
          ASSERT_NE(kinds, nullptr);
          kinds->SetCurSel(1);  // daily
          page->OnTriggerKindChanged();
          ASSERT_TRUE(ui::test::TypeText(h, IDC_SCHED_HOUR, u"03"));
          ASSERT_TRUE(ui::test::TypeText(h, IDC_SCHED_MINUTE, u"30"));
          if (m_onSchedule && !m_onSchedule(page)) return;
          break;
        }
        case IDD_BSW_COMMANDS:
          page->AddCommandItem(CBSWizardPage::kMoments[0], _T("true before"));
          page->AddCommandItem(CBSWizardPage::kMoments[1], _T("true after"));
          EXPECT_TRUE(sheet.PressButton(PSBTN_FINISH));
          return;
        default:
          ADD_FAILURE() << "page " << id;
          return;
      }
      ASSERT_TRUE(sheet.PressButton(PSBTN_NEXT)) << id;
      ASSERT_NE(Page(factory), page) << "page " << id << " stayed";
    }
    ADD_FAILURE() << "no last page";
  }

  // Goes through every page of an existing set with Next, changing
  // nothing; on the schedule page opens the Advanced sheet and leaves it
  // with OK after showing each of its pages.
  void WalkThrough(CBSWizardFactory& factory) {
    CPropertySheet& sheet = factory.GetSheet();
    for (int step = 0; step < 12; ++step) {
      CBSWizardPage* page = Page(factory);
      ASSERT_NE(page, nullptr);
      m_visited.push_back(page->GetTemplateId());
      if (page->GetTemplateId() == IDD_BSW_SCHEDULE && m_onSchedule) {
        if (!m_onSchedule(page)) return;
      } else if (page->GetTemplateId() == IDD_BSW_SCHEDULE) {
        ui::SetModalHook([](HWND advanced) {
          CPropertySheet* inner = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(advanced));
          ASSERT_NE(inner, nullptr);
          for (int i = 0; i < inner->GetPageCount(); ++i) inner->SetActivePage(i);
          EXPECT_TRUE(inner->PressButton(PSBTN_OK));
        });
        ASSERT_TRUE(ui::test::Click(page->m_hWnd, IDC_SCHED_ADVANCED));
      }
      if (sheet.GetPageIndex(page) == sheet.GetPageCount() - 1) {
        EXPECT_TRUE(sheet.PressButton(PSBTN_FINISH));
        return;
      }
      ASSERT_TRUE(sheet.PressButton(PSBTN_NEXT));
      ASSERT_NE(Page(factory), page) << "page " << page->GetTemplateId() << " stayed";
    }
    ADD_FAILURE() << "no last page";
  }
  // A set with a value in every field the wizard and the Advanced sheet
  // show, saved.
  void SaveFullSet(CDirInfo& set) {
    set.m_strDescription = _T("Everything");
    set.m_IncludeList.Add(TRUE, Folder("docs"), CFileTypesDatabase::AllFilesType, _T(""));
    set.m_ExcludeList.Add(Folder("docs/letters"), 1);
    set.m_nStorageType = CReserveSet::STORAGE_FOLDER;
    set.m_strStoragePath = Folder("storage");
    set.m_strArchiveFile = Folder("storage") + _T("Everything.zip");
    set.m_Trigger.m_bOn = TRUE;
    set.m_Trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_MONTHLY;
    set.m_Trigger.m_nDayOfMonth = 17;
    set.m_Trigger.m_nHour = 5;
    set.m_Trigger.m_nMinute = 45;
    set.m_ExternalCommands[0].Add(_T("echo before"));
    set.m_ExternalCommands[4].Add(_T("echo failed"));
    set.m_bExternalCommands = 1;
    set.m_nPatchMode = 1;
    set.m_nPatchThresholdKB = 2048;
    set.m_nMiscOptionA = 1;
    set.m_bFullRunWeekDays[2] = 1;
    set.m_nFullRunInterval = 9;
    set.m_nScheduleNumber = 4;
    ASSERT_NE(set.Save(), 0);
  }

  std::vector<UINT> m_visited;
  std::u16string m_description = u"Documents";
  // What the server page is given.
  std::u16string m_ftpServer = u"ftp.example.org", m_ftpUser = u"backup", m_ftpPassword = u"secret";
  int m_kindRadio = IDC_BSW_KIND_FOLDER;
  // Run on the schedule page in place of what the walk does there; false
  // ends the walk (the callback has closed the sheet).
  std::function<bool(CBSWizardPage*)> m_onSchedule;
  int (*m_realStarter)(const TCHAR*) = nullptr;
  static std::vector<KString> s_toolStarts;
};

std::vector<KString> BSRegularWizardFactoryTest::s_toolStarts;

TEST_F(BSRegularWizardFactoryTest, NewSetIsSavedScheduledAndRuns) {
  CBSRegularWizardFactory factory(nullptr, 1, _T(""));
  OnWizard(factory, [&] { DefineNewSet(factory); });
  ASSERT_EQ(factory.Run(0, 1), CBSWizardFactory::RUN_APPLIED);
  const std::vector<UINT> pages = {IDD_BSW_NAME, IDD_BSW_SOURCES, GetStorageKindPageTemplate(), IDD_BSW_FOLDER,
                                   IDD_BSW_SCHEDULE, IDD_BSW_COMMANDS};
  EXPECT_EQ(m_visited, pages);
  EXPECT_TRUE(m_messages.empty()) << ov::test::ToUtf8(KString(m_messages.front().c_str()));

  CDirInfo* set = FindSaved(_T("Documents"));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->m_IncludeList.GetSize(), 1);
  EXPECT_EQ(set->m_IncludeList.GetItem(0)->GetPath(), Folder("docs"));
  EXPECT_EQ(set->m_nStorageType, CReserveSet::STORAGE_FOLDER);
  EXPECT_EQ(GetFileFolder(set->GetLocalStorageRoot() + _T("x")), Folder("storage"));
  EXPECT_TRUE(set->m_Trigger.IsOn());
  EXPECT_EQ(set->m_Trigger.m_nTriggerCode, CScheduleTaskTriggerInfo::TRIGGER_DAILY);
  EXPECT_EQ(set->m_Trigger.m_nHour, 3);
  EXPECT_EQ(set->m_Trigger.m_nMinute, 30);
  ASSERT_EQ(set->m_ExternalCommands[0].GetSize(), 1);
  EXPECT_EQ(set->m_ExternalCommands[0][0], KString(_T("true before")));
  EXPECT_EQ(set->m_ExternalCommands[2].GetSize(), 1);

  // The cron table holds the set's task at the chosen time.
  const std::string table = Crontab();
  EXPECT_NE(table.find("30 3 * * *"), std::string::npos) << table;

  // And the set as saved backs up the checked folder into the storage.
  EXPECT_EQ(set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1), CBackupExecutor::RESULT_OK);
  EXPECT_FALSE(m_files.Names("storage").empty());
  CDirInfoDatabase::Delete(set);
}

TEST_F(BSRegularWizardFactoryTest, EveryStorageKindIsSavedWithItsPage) {
  struct Row {
    const char16_t* description;
    int radio;
    int kind;
    UINT page;
  };
  const Row rows[] = {
      {u"On a medium", IDC_BSW_KIND_REMOVABLE, CReserveSet::STORAGE_REMOVABLE, IDD_BSW_FOLDER},
      {u"Copied to a folder", IDC_BSW_KIND_ZIP_FOLDER, CReserveSet::STORAGE_ZIP_COPY_FOLDER, IDD_BSW_FOLDER},
      {u"On a server", IDC_BSW_KIND_FTP, CReserveSet::STORAGE_FTP, IDD_BSW_FTP},
      {u"Copied to a server", IDC_BSW_KIND_ZIP_FTP, CReserveSet::STORAGE_ZIP_COPY_FTP, IDD_BSW_FTP},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.description)));
    m_visited.clear();
    m_description = row.description;
    m_kindRadio = row.radio;
    CBSRegularWizardFactory factory(nullptr, 1, _T(""));
    OnWizard(factory, [&] { DefineNewSet(factory); });
    ASSERT_EQ(factory.Run(0, 1), CBSWizardFactory::RUN_APPLIED);
    EXPECT_NE(std::find(m_visited.begin(), m_visited.end(), row.page), m_visited.end());
    CDirInfo* set = FindSaved(row.description);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->m_nStorageType, row.kind);
    if (row.page == IDD_BSW_FTP) {
      EXPECT_EQ(set->m_FTPLogon.GetHostName(), KString(_T("ftp.example.org")));
      EXPECT_EQ(set->m_FTPLogon.m_nPort, 2121);
      EXPECT_EQ(set->m_FTPLogon.m_strUser, KString(_T("backup")));
      EXPECT_EQ(set->m_FTPLogon.m_strPassword, KString(_T("secret")));
    } else {
      EXPECT_EQ(set->GetLocalStorageRoot(), Folder("storage"));
    }
    CDirInfoDatabase::Delete(set);
  }
}

TEST_F(BSRegularWizardFactoryTest, SimpleWizardDefinesTheDocumentsSet) {
  HomeFolder().Write("home/Documents/plan.txt", "plan");
  HomeFolder().Write("home/Documents/old/notes.txt", "notes");
  CBSRegularWizardFactory factory(nullptr, 1, _T(""));
  OnWizard(factory, [&] {
    CPropertySheet& sheet = factory.GetSheet();
    CBSWizardPage* page = Page(factory);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetTemplateId(), static_cast<UINT>(IDD_BSW_SIMPLE_NAME));
    ASSERT_TRUE(ui::test::TypeText(page->m_hWnd, IDC_BSW_DESCRIPTION, u"My documents"));
    ASSERT_TRUE(sheet.PressButton(PSBTN_NEXT));
    page = Page(factory);
    ASSERT_EQ(page->GetTemplateId(), static_cast<UINT>(IDD_BSW_SIMPLE))
        << (m_messages.empty() ? std::string() : ov::test::ToUtf8(KString(m_messages.back().c_str())));
    const HWND h = page->m_hWnd;
    if (!page->IsDlgButtonChecked(IDC_SIMPLE_DOCUMENTS)) {
      ASSERT_TRUE(ui::test::Click(h, IDC_SIMPLE_DOCUMENTS));
    }
    for (int other : {IDC_SIMPLE_PICTURES, IDC_SIMPLE_MUSIC, IDC_SIMPLE_MAIL})
      if (page->IsDlgButtonChecked(other)) {
        ASSERT_TRUE(ui::test::Click(h, other));
      }
    ASSERT_TRUE(ui::test::Click(h, IDC_SIMPLE_FOLDER));
    ASSERT_TRUE(ui::test::TypeText(h, IDC_SIMPLE_FOLDER_PATH, m_files.Wide("storage")));
    if (!page->IsDlgButtonChecked(IDC_SIMPLE_DAILY)) {
      ASSERT_TRUE(ui::test::Click(h, IDC_SIMPLE_DAILY));
    }
    ASSERT_TRUE(ui::test::TypeText(h, IDC_SIMPLE_HOUR, u"22"));
    EXPECT_TRUE(sheet.PressButton(PSBTN_FINISH));
  });
  ASSERT_EQ(factory.Run(1, 1), CBSWizardFactory::RUN_APPLIED);
  EXPECT_TRUE(m_messages.empty()) << ov::test::ToUtf8(KString(m_messages.front().c_str()));

  CDirInfo* set = FindSaved(_T("My documents"));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->m_IncludeList.GetSize(), 1);
  EXPECT_EQ(set->m_IncludeList.GetItem(0)->GetPath(), HomeFolder().Path("home/Documents") + _T("/"));
  EXPECT_EQ(set->m_nStorageType, CReserveSet::STORAGE_FOLDER);
  EXPECT_TRUE(set->m_Trigger.IsOn());
  EXPECT_EQ(set->m_Trigger.m_nHour, 22);
  const std::string table = Crontab();
  EXPECT_NE(table.find(" 22 * * *"), std::string::npos) << table;
  EXPECT_EQ(set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1), CBackupExecutor::RESULT_OK);
  EXPECT_FALSE(m_files.Names("storage").empty());
  CDirInfoDatabase::Delete(set);
}

// A set made from a template (with the name of the set it was written
// from, or none) and renamed in the wizard is named by its new description:
// its backups go to a folder of its own on the storage, not the template's.
TEST_F(BSRegularWizardFactoryTest, ASetFromATemplateRenamedInTheWizardKeepsItsBackupsUnderItsNewName) {
  HomeFolder().Write("home/Documents/plan.txt", "plan");
  const struct {
    const char* name;
    const char* nameLine;
  } rows[] = {{"the template names no set", ""}, {"the template names the set it came from", "Name=Documents\n"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(ov::test::ToUtf8(CReserveState::GetSetsFile()));
    std::filesystem::remove_all(m_files.Native("storage"));
    m_files.MakeFolder("storage");
    m_files.Write("Documents.ovt", std::string("OvindoSets=1\n[set]\n") + row.nameLine +
                                       "Description=Documents\nInclude.0=1%26$(Documents)/%26%26\n");
    CDirInfo imported;
    ASSERT_TRUE(imported.Import(m_files.Path("Documents.ovt")));
    CBSRegularWizardFactory factory(&imported, 1, nullptr);
    OnWizard(factory, [&] {
      CPropertySheet& sheet = factory.GetSheet();
      ASSERT_TRUE(ui::test::TypeText(Page(factory)->m_hWnd, IDC_BSW_DESCRIPTION, u"Papers"));
      ASSERT_TRUE(sheet.PressButton(PSBTN_NEXT));
      const HWND h = Page(factory)->m_hWnd;
      ASSERT_TRUE(ui::test::Click(h, IDC_SIMPLE_FOLDER));
      ASSERT_TRUE(ui::test::TypeText(h, IDC_SIMPLE_FOLDER_PATH, m_files.Wide("storage")));
      EXPECT_TRUE(sheet.PressButton(PSBTN_FINISH));
    });
    ASSERT_EQ(factory.Run(1, 1), CBSWizardFactory::RUN_APPLIED);
    CDirInfo* set = FindSaved(_T("Papers"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->m_strName, KString(_T("Papers")));
    EXPECT_EQ(set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1), CBackupExecutor::RESULT_OK);
    EXPECT_EQ(m_files.Names("storage"), std::vector<std::string>{"Papers"});
    CDirInfoDatabase::Delete(set);
  }
}

// "More choices…" on the simple page goes on in the full wizard with what
// was typed there: the name, the folder typed (which chose the folder over
// the server), the daily hour. Each wizard opens with the focus in its
// name field: what the user types goes there.
TEST_F(BSRegularWizardFactoryTest, SimpleChoicesGoOnIntoTheFullWizard) {
  int opened = 0;
  KString name, folderField, storagePath;
  int kind = -1, hour = -1, trigger = -1;
  CBSRegularWizardFactory factory(nullptr, 1, _T(""));
  // What a key typed as each wizard opens did to its name field.
  std::vector<std::string> typedFirst;
  std::function<void()> drive;
  drive = [&] {
    CPropertySheet& sheet = factory.GetSheet();
    CBSWizardPage* page = Page(factory);
    ASSERT_NE(page, nullptr);
    CString before, after;
    page->GetDlgItemText(IDC_BSW_DESCRIPTION, before);
    ASSERT_TRUE(ui::test::PressKey(sheet.m_hWnd, 'K'));
    page->GetDlgItemText(IDC_BSW_DESCRIPTION, after);
    typedFirst.push_back(ov::test::ToUtf8(KString(before)) + " -> " + ov::test::ToUtf8(KString(after)));
    page->SetDlgItemText(IDC_BSW_DESCRIPTION, before);
    if (++opened == 1) {
      ASSERT_EQ(page->GetTemplateId(), static_cast<UINT>(IDD_BSW_SIMPLE_NAME));
      ASSERT_TRUE(ui::test::TypeText(page->m_hWnd, IDC_BSW_DESCRIPTION, u"Carried"));
      ASSERT_TRUE(sheet.PressButton(PSBTN_NEXT));
      page = Page(factory);
      ASSERT_EQ(page->GetTemplateId(), static_cast<UINT>(IDD_BSW_SIMPLE));
      const HWND h = page->m_hWnd;
      ASSERT_TRUE(ui::test::Click(h, IDC_SIMPLE_FTP));
      ASSERT_TRUE(ui::test::TypeText(h, IDC_SIMPLE_FOLDER_PATH, m_files.Wide("storage")));
      EXPECT_TRUE(page->IsDlgButtonChecked(IDC_SIMPLE_FOLDER));
      if (!page->IsDlgButtonChecked(IDC_SIMPLE_DAILY)) {
        ASSERT_TRUE(ui::test::Click(h, IDC_SIMPLE_DAILY));
      }
      ASSERT_TRUE(ui::test::TypeText(h, IDC_SIMPLE_HOUR, u"21"));
      // The hook serves one window: the full wizard needs it again.
      OnWizard(factory, [&] { drive(); });
      ASSERT_TRUE(ui::test::Click(sheet.m_hWnd, ID_BSW_SHEET_BUTTON));
      return;
    }
    ASSERT_EQ(page->GetTemplateId(), static_cast<UINT>(IDD_BSW_NAME));
    CString text;
    page->GetDlgItemText(IDC_BSW_DESCRIPTION, text);
    name = KString(text);
    const CDirInfo* set = page->GetSet();
    kind = set->m_nStorageType;
    storagePath = set->m_strStoragePath;
    hour = set->m_Trigger.m_nHour;
    trigger = set->m_Trigger.m_nTriggerCode;
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      auto* folderPage = dynamic_cast<CBSWizardPage*>(sheet.GetPage(i));
      if (!folderPage || folderPage->GetTemplateId() != IDD_BSW_FOLDER) continue;
      ASSERT_TRUE(sheet.SetActivePage(i));
      ASSERT_EQ(Page(factory), folderPage);
      folderPage->GetDlgItemText(IDC_BSW_FOLDER_FIELD, text);
      folderField = KString(text);
    }
    EXPECT_TRUE(sheet.PressButton(PSBTN_CANCEL));
  };
  OnWizard(factory, [&] { drive(); });
  EXPECT_EQ(factory.Run(1, 1), CBSWizardFactory::RUN_CANCELLED);
  EXPECT_EQ(opened, 2) << "the simple wizard, then the full one";
  EXPECT_EQ(typedFirst, std::vector<std::string>({" -> k", "Carried -> Carriedk"}));
  EXPECT_EQ(name, KString(_T("Carried")));
  EXPECT_EQ(kind, CReserveSet::STORAGE_FOLDER);
  EXPECT_EQ(storagePath, Folder("storage"));
  EXPECT_EQ(folderField.Left(Folder("storage").GetLength() - 1), Folder("storage").Left(Folder("storage").GetLength() - 1))
      << ov::test::ToUtf8(folderField);
  EXPECT_EQ(trigger, CScheduleTaskTriggerInfo::TRIGGER_DAILY);
  EXPECT_EQ(hour, 21);
  EXPECT_TRUE(m_messages.empty()) << ov::test::ToUtf8(KString(m_messages.front().c_str()));
}

TEST_F(BSRegularWizardFactoryTest, EditingKeepsEveryField) {
  CDirInfo original;
  SaveFullSet(original);
  CDirInfo* saved = FindSaved(_T("Everything"));
  ASSERT_NE(saved, nullptr);
  KStringArray before;
  saved->ToFields(before);

  CBSRegularWizardFactory factory(saved, 0, _T(""));
  OnWizard(factory, [&] { WalkThrough(factory); });
  ASSERT_EQ(factory.Run(0, 1), CBSWizardFactory::RUN_APPLIED);
  EXPECT_TRUE(m_messages.empty()) << ov::test::ToUtf8(KString(m_messages.front().c_str()));
  // Every page but the name page, which an existing set skips.
  EXPECT_EQ(m_visited.front(), static_cast<UINT>(IDD_BSW_SOURCES));
  EXPECT_NE(std::find(m_visited.begin(), m_visited.end(), static_cast<UINT>(IDD_BSW_SCHEDULE)), m_visited.end());

  CDirInfo* edited = FindSaved(_T("Everything"));
  ASSERT_NE(edited, nullptr);
  KStringArray after;
  edited->ToFields(after);
  ASSERT_EQ(after.GetSize(), before.GetSize());
  for (int i = 0; i < before.GetSize(); ++i) {
    EXPECT_EQ(after[i], before[i]);
  }
  CDirInfoDatabase::Delete(edited);
  CDirInfoDatabase::Delete(saved);
}

TEST_F(BSRegularWizardFactoryTest, NetworkAdministrationSavesWithoutTouchingThisComputersTasks) {
  HomeFolder().Write("crontab", "# kept as it is\n");
  CDirInfo set;
  SaveFullSet(set);
  CDirInfo* saved = FindSaved(_T("Everything"));
  ASSERT_NE(saved, nullptr);
  CReserveState::SetNetworkAdminMode(TRUE);
  CBSRegularWizardFactory factory(saved, 0, _T(""));
  factory.GetSetCopy().m_Trigger.m_nHour = 6;
  factory.Apply(1);
  CReserveState::SetNetworkAdminMode(FALSE);
  EXPECT_EQ(Crontab(), "# kept as it is\n");
  CDirInfo* edited = FindSaved(_T("Everything"));
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->m_Trigger.m_nHour, 6);
  CDirInfoDatabase::Delete(edited);
  CDirInfoDatabase::Delete(saved);
}

// What the schedule page shows of the tool's file, and what Finish (or
// Cancel) leaves in it, for a new set and for the saved set "Everything".
TEST_F(BSRegularWizardFactoryTest, ProtectionChoiceGoesIntoTheToolsFile) {
  CDirInfo everything;
  SaveFullSet(everything);
  // A file in an order the tool's own writing never makes: when it is
  // still like this, nothing wrote it.
  const char* watchedUnwritten = "INTERVAL=600\nSET=everything\n";
  const auto turn = [](bool on, const char16_t* minutes) {
    return [on, minutes](CBSWizardPage* page) {
      if (page->IsDlgButtonChecked(IDC_BSW_CDP) != (on ? 1u : 0u)) {
        EXPECT_TRUE(ui::test::Click(page->m_hWnd, IDC_BSW_CDP));
      }
      if (minutes) EXPECT_TRUE(ui::test::TypeText(page->m_hWnd, IDC_BSW_CDP_INTERVAL, minutes));
    };
  };
  const auto leave = [](CBSWizardPage*) {};
  struct Row {
    const char* what;
    bool newSet;
    const char* before;  // the tool's file; null: none
    bool shownOn;
    int shownMinutes;
    std::function<void(CBSWizardPage*)> act;
    bool cancel;
    const char* after;  // "-": no file
    bool started;
  };
  const Row rows[] = {
      {"on for a new set, no tool file yet", true, nullptr, false, 1, turn(true, u"5"), false,
       "SET=Documents\nINTERVAL=300\nOPTION=0\nREMOTE=0\n", true},
      {"off when it was the watched set (description in other case)", false, watchedUnwritten, true, 10,
       turn(false, nullptr), false, "SET=\nINTERVAL=600\nOPTION=0\nREMOTE=0\n", false},
      {"on for a set while another is watched", false, "SET=Other\nINTERVAL=120\nOPTION=0\nREMOTE=1\n", false, 1,
       turn(true, u"3"), false, "SET=Everything\nINTERVAL=180\nOPTION=0\nREMOTE=0\n", true},
      {"only the interval changed", false, watchedUnwritten, true, 10, turn(true, u"15"), false,
       "SET=Everything\nINTERVAL=900\nOPTION=0\nREMOTE=0\n", true},
      {"watched set, nothing changed", false, watchedUnwritten, true, 10, leave, false, watchedUnwritten, true},
      {"unwatched set stays off", false, "SET=Other\nINTERVAL=120\n", false, 1, leave, false,
       "SET=Other\nINTERVAL=120\n", false},
      {"unwatched set stays off, no tool file", false, nullptr, false, 1, leave, false, "-", false},
      {"cancel after switching off", false, watchedUnwritten, true, 10, turn(false, nullptr), true, watchedUnwritten,
       false},
      {"cancel after switching on", false, nullptr, false, 1, turn(true, u"5"), true, "-", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteToolFile(row.before);
    s_toolStarts.clear();
    m_visited.clear();
    CDirInfo* saved = row.newSet ? nullptr : FindSaved(_T("Everything"));
    ASSERT_TRUE(row.newSet || saved);
    CBSRegularWizardFactory factory(saved, row.newSet ? 1 : 0, _T(""));
    m_onSchedule = [&](CBSWizardPage* page) {
      EXPECT_TRUE(page->GetDlgItem(IDC_BSW_CDP)->IsWindowVisible());
      EXPECT_EQ(page->IsDlgButtonChecked(IDC_BSW_CDP), row.shownOn ? 1u : 0u);
      EXPECT_EQ(static_cast<int>(page->GetDlgItemInt(IDC_BSW_CDP_INTERVAL)), row.shownMinutes);
      row.act(page);
      if (!row.cancel) return true;
      EXPECT_TRUE(factory.GetSheet().PressButton(PSBTN_CANCEL));
      return false;
    };
    if (row.newSet) {
      OnWizard(factory, [&] { DefineNewSet(factory); });
    } else {
      OnWizard(factory, [&] { WalkThrough(factory); });
    }
    EXPECT_EQ(factory.Run(0, 1), row.cancel ? CBSWizardFactory::RUN_CANCELLED : CBSWizardFactory::RUN_APPLIED);
    EXPECT_NE(std::find(m_visited.begin(), m_visited.end(), static_cast<UINT>(IDD_BSW_SCHEDULE)), m_visited.end());
    EXPECT_EQ(ReadToolFile(), row.after);
    EXPECT_EQ(s_toolStarts.size(), row.started ? 1u : 0u);
    if (row.started) {
      EXPECT_EQ(s_toolStarts.front(), KString(_T("")));
      EXPECT_TRUE(AutostartOn());
    }
    CDirInfoDatabase::Delete(saved);
  }
  m_onSchedule = nullptr;
  if (CDirInfo* documents = FindSaved(_T("Documents"))) CDirInfoDatabase::Delete(documents);
}

// The tool is told whether the watched set stores to a server, for the two
// kinds that do; a kind changed alone rewrites the file.
TEST_F(BSRegularWizardFactoryTest, ServerFlagFollowsTheStorageKind) {
  const struct {
    int kind;
    const char* after;
  } rows[] = {
      {CReserveSet::STORAGE_FOLDER, "SET=Mine\nINTERVAL=120\nOPTION=0\nREMOTE=0\n"},
      {CReserveSet::STORAGE_REMOVABLE, "SET=Mine\nINTERVAL=120\nOPTION=0\nREMOTE=0\n"},
      {CReserveSet::STORAGE_FTP, "SET=Mine\nINTERVAL=120\nOPTION=0\nREMOTE=1\n"},
      {CReserveSet::STORAGE_ZIP_COPY_FOLDER, "SET=Mine\nINTERVAL=120\nOPTION=0\nREMOTE=0\n"},
      {CReserveSet::STORAGE_ZIP_COPY_FTP, "SET=Mine\nINTERVAL=120\nOPTION=0\nREMOTE=1\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    WriteToolFile("SET=Mine\nINTERVAL=120\nOPTION=0\nREMOTE=0\n");
    CDirInfo set;
    set.m_strDescription = _T("Mine");
    CBSRegularWizardFactory factory(&set, 0, _T(""));
    CBSWizardPage* page = SchedulePage(factory);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->m_bCDPAvailable);
    EXPECT_TRUE(page->m_bCDPOn);
    EXPECT_EQ(page->m_nCDPInterval, 2);
    factory.GetSetCopy().m_nStorageType = row.kind;
    factory.OnFinish();
    factory.Apply(0);
    EXPECT_EQ(ReadToolFile(), row.after);
    EXPECT_EQ(set.m_nStorageType, row.kind);
  }
}

// Where the set is not the watched one, or the file must not change.
TEST_F(BSRegularWizardFactoryTest, ProtectionIsLeftAloneWhereItIsNotThisSets) {
  const char* watched = "INTERVAL=600\nSET=Mine\n";
  SaveSet(_T("Taken"));
  SaveSet(_T("Mine"));
  struct Row {
    const char* what;
    int asNew;
    BOOL networkAdmin;
    const TCHAR* newDescription;  // null: kept
    BOOL shownAvailable, shownOn;
    int turnOn;
    bool applied;
  };
  const Row rows[] = {
      // A copy of the watched set is a new set: it neither shows protection
      // on nor ends it for the original when finished with it off.
      {"new set copied from the watched one, left off", 1, FALSE, _T("Copy of mine"), TRUE, FALSE, 0, true},
      // A set that cannot be saved leaves the tool as it was.
      {"on, but the description is another set's", 0, FALSE, _T("Taken"), TRUE, TRUE, 1, false},
      // The console edits other computers' sets: no protection fields.
      {"network administration", 0, TRUE, nullptr, FALSE, FALSE, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteToolFile(watched);
    s_toolStarts.clear();
    CReserveState::SetNetworkAdminMode(row.networkAdmin);
    CDirInfo* saved = FindSaved(_T("Mine"));
    ASSERT_NE(saved, nullptr);
    {
      CBSRegularWizardFactory factory(saved, row.asNew, _T(""));
      CBSWizardPage* page = SchedulePage(factory);
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->m_bCDPAvailable, row.shownAvailable);
      if (row.shownAvailable) EXPECT_EQ(page->m_bCDPOn, row.shownOn);
      page->m_bCDPOn = row.turnOn;
      page->m_nCDPInterval = 7;
      if (row.newDescription) factory.GetSetCopy().m_strDescription = row.newDescription;
      factory.OnFinish();
      if (row.applied) {
        factory.Apply(0);
      } else {
        EXPECT_THROW(factory.Apply(1), int);
      }
    }
    CReserveState::SetNetworkAdminMode(FALSE);
    EXPECT_EQ(ReadToolFile(), watched);
    EXPECT_TRUE(s_toolStarts.empty());
    CDirInfoDatabase::Delete(saved);
  }
}

// With the branding's protection fields off the page hides them, and
// Finish leaves the tool's file alone whatever the page holds.
TEST_F(BSRegularWizardFactoryTest, HiddenProtectionFieldsChangeNothing) {
  m_oem.SHOW_BACKUP_SET_CDP_FIELDS = 0;
  WriteToolFile("SET=Mine\nINTERVAL=60\n");
  CDirInfo set;
  set.m_strDescription = _T("Mine");
  CBSRegularWizardFactory factory(&set, 0, _T(""));
  EXPECT_FALSE(factory.IsCDPAvailable());
  ASSERT_TRUE(factory.AddPages(1));
  CBSWizardPage* page = factory.GetSchedulePage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetTemplateId(), static_cast<UINT>(IDD_BSW_SIMPLE));
  EXPECT_FALSE(page->m_bCDPAvailable);
  page->m_bCDPOn = 0;
  factory.OnFinish();
  factory.Apply(0);
  EXPECT_EQ(ReadToolFile(), "SET=Mine\nINTERVAL=60\n");
  EXPECT_TRUE(s_toolStarts.empty());
}

// When the tool's file cannot be written (here a folder stands in its
// place), the user is told, and the tool is not started on what it held.
TEST_F(BSRegularWizardFactoryTest, UnwritableToolFileIsShownAndTheToolNotStarted) {
  std::filesystem::create_directories(ToolFile());
  CDirInfo set;
  set.m_strDescription = _T("Mine");
  CBSRegularWizardFactory factory(&set, 0, _T(""));
  CBSWizardPage* page = SchedulePage(factory);
  ASSERT_NE(page, nullptr);
  page->m_bCDPOn = 1;
  page->m_nCDPInterval = 5;
  factory.OnFinish();
  factory.Apply(0);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(KString(m_messages.front().c_str()), m_lang.GetMessage(1451));
  EXPECT_TRUE(s_toolStarts.empty());
  EXPECT_TRUE(std::filesystem::is_directory(ToolFile()));
}

}  // namespace

// The simple wizard with the backups kept inside the documents it backs up:
// the page says so when it is left, and the runs leave the folder out, so
// the second backup does not hold the first one.
TEST_F(BSRegularWizardFactoryTest, SimpleWizardTellsOfAStorageInsideTheDocumentsAndRunsLeaveItOut) {
  HomeFolder().Write("home/Documents/plan.txt", "plan");
  HomeFolder().MakeFolder("home/Documents/Backups");
  CBSRegularWizardFactory factory(nullptr, 1, _T(""));
  OnWizard(factory, [&] {
    CPropertySheet& sheet = factory.GetSheet();
    CBSWizardPage* page = Page(factory);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ui::test::TypeText(page->m_hWnd, IDC_BSW_DESCRIPTION, u"Nested"));
    ASSERT_TRUE(sheet.PressButton(PSBTN_NEXT));
    page = Page(factory);
    ASSERT_EQ(page->GetTemplateId(), static_cast<UINT>(IDD_BSW_SIMPLE));
    const HWND h = page->m_hWnd;
    if (!page->IsDlgButtonChecked(IDC_SIMPLE_DOCUMENTS)) {
      ASSERT_TRUE(ui::test::Click(h, IDC_SIMPLE_DOCUMENTS));
    }
    for (int other : {IDC_SIMPLE_PICTURES, IDC_SIMPLE_MUSIC, IDC_SIMPLE_MAIL})
      if (page->IsDlgButtonChecked(other)) {
        ASSERT_TRUE(ui::test::Click(h, other));
      }
    ASSERT_TRUE(ui::test::Click(h, IDC_SIMPLE_FOLDER));
    ASSERT_TRUE(ui::test::TypeText(h, IDC_SIMPLE_FOLDER_PATH, HomeFolder().Wide("home/Documents/Backups")));
    EXPECT_TRUE(sheet.PressButton(PSBTN_FINISH));
  });
  ASSERT_EQ(factory.Run(1, 1), CBSWizardFactory::RUN_APPLIED);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_NE(m_messages[0].find(u"inside the folders this set backs up"), std::u16string::npos);

  CDirInfo* set = FindSaved(_T("Nested"));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1), CBackupExecutor::RESULT_OK);
  ASSERT_EQ(set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1), CBackupExecutor::RESULT_OK);
  CBackedFilesList list;
  ASSERT_TRUE(set->CreateListOfBackedUpFiles(list, 0));
  EXPECT_EQ(list.GetBackupCount(), 2);
  const KString storage = HomeFolder().Path("home/Documents/Backups/");
  for (int i = 0; i < list.GetSize(); ++i)
    EXPECT_NE(list.GetAt(i)->GetFileName().Left(storage.GetLength()), storage)
        << ov::test::ToUtf8(list.GetAt(i)->GetFileName());
  EXPECT_NE(list.Find(HomeFolder().Path("home/Documents/plan.txt")), nullptr);
  CDirInfoDatabase::Delete(set);
}

// An online storage is written on the server page as its address, with the
// access key and its secret as user and password (the protection boxes,
// which mean nothing to it, leave it as it is). The set the wizard saves
// backs up there, the storage report reads what the storage holds, and a
// restore with no catalog left here fetches the catalogs from it, for each
// of the three services, against the real test servers.
TEST_F(BSRegularWizardFactoryTest, AnOnlineStorageDefinedOnTheServerPageHoldsTheSetsBackups) {
  ASSERT_EQ("", onlinetest::MissingServers()) << "the test servers are not installed";
  CReserveSettingStorage::lpGetByID = [](int id) { return id == -21 || id == -20 ? KString(_T("0")) : KString(); };
  struct Restore {
    ~Restore() { CReserveSettingStorage::lpGetByID = nullptr; }
  } restore;
  onlinetest::CS3Server s3;
  ASSERT_TRUE(s3.Start(m_files.Native("s3server")));
  onlinetest::CAzurite azure;
  ASSERT_TRUE(azure.Start(m_files.Native("azserver")));
  ASSERT_TRUE(azure.MakeContainer("backups"));
  const std::string s3Endpoint = "?endpoint=http://127.0.0.1:" + std::to_string(s3.Port()) + "&region=" +
                                 onlinetest::CS3Server::REGION;
  struct Row {
    const char* what;
    std::string server;
    std::string user, password;
  };
  const Row rows[] = {
      {"S3", "s3://ovbucket/office" + s3Endpoint, onlinetest::CS3Server::KEY, onlinetest::CS3Server::SECRET},
      {"Google", "gs://ovbucket/google" + s3Endpoint, onlinetest::CS3Server::KEY, onlinetest::CS3Server::SECRET},
      {"Azure",
       "azure://devstoreaccount1/backups/office?endpoint=http://127.0.0.1:" + std::to_string(azure.Port()) + "/" +
           onlinetest::CAzurite::ACCOUNT,
       onlinetest::CAzurite::ACCOUNT, onlinetest::CAzurite::KEY},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string description = std::string("Online ") + std::to_string(++number);
    m_description = std::u16string(description.begin(), description.end());
    m_ftpServer = std::u16string(row.server.begin(), row.server.end());
    m_ftpUser = std::u16string(row.user.begin(), row.user.end());
    m_ftpPassword = std::u16string(row.password.begin(), row.password.end());
    m_kindRadio = IDC_BSW_KIND_FTP;
    m_visited.clear();
    CBSRegularWizardFactory factory(nullptr, 1, _T(""));
    OnWizard(factory, [&] { DefineNewSet(factory); });
    ASSERT_EQ(factory.Run(0, 1), CBSWizardFactory::RUN_APPLIED);

    std::unique_ptr<CDirInfo> set(FindSaved(KString::GetStringFromANSI(description.c_str())));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(onlinetest::U8(set->m_FTPLogon.m_strServer), row.server);
    EXPECT_TRUE(CStorageKind::Of(*set).Online);
    ASSERT_EQ(set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1), CBackupExecutor::RESULT_OK);

    // The storage report lists the set's folder on the storage.
    CFTPStorageInfoDlg report(set.get(), IDD_FTP_STORAGE_INFO, 3344);
    std::vector<std::string> listed;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !report.IsStarted(); }, 60000));
      ui::test::Flush();
      for (int i = 0; i < report.m_Sets.GetItemCount(); ++i)
        listed.push_back(onlinetest::U8(KString(report.m_Sets.GetItemText(i, 0).GetString())));
      ui::test::Click(hwnd, IDCANCEL);
    });
    report.DoModal();
    EXPECT_EQ(std::vector<std::string>{onlinetest::U8(set->GetStorageSetName())}, listed);

    // With no catalog here, the restore fetches them from the storage.
    ASSERT_TRUE(set->DeleteCatalogFiles());
    CBackedFilesList files;
    ASSERT_TRUE(set->CreateListOfBackedUpFiles(files, 0));
    CRestoreInfo info;
    info.Target = m_files.Path("restored" + std::to_string(number)) + _T("/");
    for (int i = 0; i < files.GetSize(); ++i) info.AddLatestVersionToRestoreList(files.GetAt(i), nullptr);
    ASSERT_EQ(0, set->RunRestore(info, nullptr));
    EXPECT_EQ(3, info.RestoredFiles.GetSize());
    EXPECT_EQ("first letter", m_files.Read("restored" + std::to_string(number) + m_files.Native("docs/letters/a.txt")));
  }
  EXPECT_TRUE(m_messages.empty()) << ov::test::ToUtf8(KString(m_messages.front().c_str()));
}
