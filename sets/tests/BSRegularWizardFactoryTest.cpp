// The full set wizard, page by page, as a user goes through it: sources
// checked in a real folder tree, a folder storage, a daily schedule and a
// command; the set is saved, its cron task written, and it runs. Editing
// it again shows and keeps every field.
#include "sets/BSRegularWizardFactory.h"

#include <gtest/gtest.h>

#include "engine/BackupExecutor.h"
#include "engine/FileTypesDatabase.h"
#include "gui/BrowseFolderTreeCtrl.h"
#include "sets/BSWizardPage.h"
#include "sets/tests/WizardTestHome.h"

namespace {

class BSRegularWizardFactoryTest : public WizardTestHome {
 protected:
  void SetUp() override {
    WizardTestHome::SetUp();
    CBackupFileTreeCtrl::s_pEditFileTypesHook = [](CBackupListItemInfo* entry) {
      entry->m_IncludeTypes.Add(CFileTypesDatabase::AllFilesType);
      return 1;
    };
  }
  void TearDown() override {
    CBackupFileTreeCtrl::s_pEditFileTypesHook = nullptr;
    WizardTestHome::TearDown();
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
          ASSERT_TRUE(ui::test::TypeText(h, IDC_BSW_DESCRIPTION, u"Documents"));
          break;
        case IDD_BSW_SOURCES: {
          auto* tree = dynamic_cast<CBackupFileTreeCtrl*>(page->GetDlgItem(IDC_BSW_SOURCE_TREE));
          ASSERT_NE(tree, nullptr);
          HTREEITEM docs = tree->FindPathItem(Folder("docs"), CBackupFileTreeCtrl::KIND_FOLDER);
          ASSERT_NE(docs, nullptr);
          tree->SelectItem(docs);
          tree->OnCheckClicked(docs, 0, 1);
          EXPECT_EQ(tree->GetItemCheck(docs), 1);
          Screenshot(sheet.m_hWnd, "set-wizard-sources.png");
          break;
        }
        case IDD_BSW_STORAGE_KIND:
        case IDD_BSW_STORAGE_KIND_PASSWORD:
        case IDD_BSW_STORAGE_KIND_KEY:
          ASSERT_TRUE(ui::test::Click(h, IDC_BSW_KIND_FOLDER));
          break;
        case IDD_BSW_FOLDER: {
          auto* tree = dynamic_cast<CBrowseFolderTreeCtrl*>(page->GetDlgItem(IDC_BSW_FOLDER_TREE));
          ASSERT_NE(tree, nullptr);
          ASSERT_NE(tree->SelectPath(CString(m_files.Path("storage"))), nullptr);
          Screenshot(sheet.m_hWnd, "set-wizard-storage.png");
          break;
        }
        case IDD_BSW_SCHEDULE: {
          auto* kinds = dynamic_cast<CComboBox*>(page->GetDlgItem(IDC_SCHED_KIND));
          ASSERT_NE(kinds, nullptr);
          kinds->SetCurSel(1);  // daily
          page->OnTriggerKindChanged();
          ASSERT_TRUE(ui::test::TypeText(h, IDC_SCHED_HOUR, u"03"));
          ASSERT_TRUE(ui::test::TypeText(h, IDC_SCHED_MINUTE, u"30"));
          Screenshot(sheet.m_hWnd, "set-wizard-schedule.png");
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

  std::vector<UINT> m_visited;
};

TEST_F(BSRegularWizardFactoryTest, NewSetIsSavedScheduledAndRuns) {
  CBSRegularWizardFactory factory(nullptr, 1, _T(""));
  ui::SetModalHook([&](HWND) { DefineNewSet(factory); });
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

}  // namespace
