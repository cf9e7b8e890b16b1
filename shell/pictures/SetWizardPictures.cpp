// The set wizards: the simple one for Anna's documents and mail, onto her
// disk every evening; the full one page by page for a new set of her
// letters and mail, enciphered with her key, with the large selection of
// its sources; and the tape page of a set written to her tape unit.
#include <filesystem>

#include "gui/Globals.h"
#include "gui/WindowRoads.h"
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"
#include "runs/BackupFileListCtrl.h"
#include "runs/BackupFileTreeCtrl.h"
#include "runs/LargeFileSelectionDlg.h"
#include "sets/BSRegularWizardFactory.h"
#include "sets/BSWizardPage.h"
#include "sets/SelectFileTypesPage.h"
#include "sets/SetsWindowRoads.h"
#include "shell/pictures/PictureHome.h"
#include "shell/pictures/PictureTapes.h"
#include "testing/TapeTestSupport.h"
#include "testing/ui/TestHelper.h"

namespace {

class SetWizardPictures : public pictures::PictureHome {
 protected:
  void SetUp() override {
    PictureHome::SetUp();
    // The program's own roads: a ticked folder asks for its file types in
    // the file-type wizard, as in the program.
    RegisterSetsWindowRoads();
  }
  void TearDown() override {
    GetWindowRoads() = CWindowRoads();
    PictureHome::TearDown();
  }
  static CBSWizardPage* Page(CBSWizardFactory& factory) {
    return dynamic_cast<CBSWizardPage*>(factory.GetSheet().GetActivePage());
  }

  // Goes through the full wizard of a new set as Anna would, calling
  // `onPage` on each page (true: the page is done, the walk goes on with
  // Next; false: the walk ends there and the wizard is cancelled). The
  // file-type wizard of a ticked folder is finished with every file; the
  // other windows the pages open go to `others` (true: handled), else are
  // cancelled.
  void WalkFullWizard(const std::function<bool(CBSWizardFactory&, CBSWizardPage&)>& onPage,
                      const std::function<bool(CWnd*)>& others = nullptr) {
    CBSRegularWizardFactory factory(nullptr, 1, _T(""));
    bool walked = false;
    Drive([&](CWnd* window) {
      CPropertySheet& sheet = factory.GetSheet();
      if (window != &sheet) {
        if (others && others(window)) return;
        auto* other = dynamic_cast<CPropertySheet*>(window);
        if (other && dynamic_cast<CSelectFileTypesPage*>(other->GetActivePage()))
          ui::test::Click(other->m_hWnd, ID_WIZFINISH);
        else
          ui::test::Click(window->m_hWnd, IDCANCEL);
        return;
      }
      walked = true;
      for (int step = 0; step < 12; ++step) {
        CBSWizardPage* page = Page(factory);
        if (!page) {
          ADD_FAILURE() << "no page";
          break;
        }
        if (!onPage(factory, *page) || testing::Test::HasFailure()) break;
        sheet.PressButton(PSBTN_NEXT);
        if (Page(factory) == page) {
          ADD_FAILURE() << "page " << page->GetTemplateId() << " stayed";
          break;
        }
      }
      m_boxAnswer = IDYES;
      sheet.PressButton(PSBTN_CANCEL);
    });
    factory.Run(0, 1);
    Drive(nullptr);
    EXPECT_TRUE(walked);
  }

  // Ticks the folder of Anna's home in a sources tree and chooses it.
  void Tick(CBSWizardPage& page, const std::string& folder) {
    auto* tree = dynamic_cast<CBackupFileTreeCtrl*>(page.GetDlgItem(IDC_BSW_SOURCE_TREE));
    ASSERT_NE(tree, nullptr);
    Tick(*tree, folder);
  }
  void Tick(CBackupFileTreeCtrl& treeCtrl, const std::string& folder) {
    CBackupFileTreeCtrl* tree = &treeCtrl;
    const KString path = ov::test::FromUtf8((Home(folder) / "").string());
    HTREEITEM item = tree->FindPathItem(path, CBackupFileTreeCtrl::KIND_FOLDER);
    ASSERT_NE(item, nullptr) << folder;
    tree->SelectItem(item);
    tree->OnCheckClicked(item, 0, 1);
    EXPECT_EQ(tree->GetItemCheck(item), 1) << folder;
  }

  static void ChooseKind(CBSWizardPage& page, int radio) {
    ASSERT_TRUE(ui::test::Click(page.m_hWnd, radio));
  }
};

TEST_F(SetWizardPictures, TheSimpleWizard) {
  CBSRegularWizardFactory factory(nullptr, 1, _T(""));
  bool drawn = false;
  Drive([&](CWnd* window) {
    CPropertySheet& sheet = factory.GetSheet();
    if (window != &sheet) {
      ui::test::Click(window->m_hWnd, IDCANCEL);
      return;
    }
    m_boxAnswer = IDYES;
    CBSWizardPage* page = Page(factory);
    if (page) {
      ui::test::TypeText(page->m_hWnd, IDC_BSW_DESCRIPTION, u"My documents");
      sheet.PressButton(PSBTN_NEXT);
      page = Page(factory);
    }
    if (!page || page->GetTemplateId() != IDD_BSW_SIMPLE) {
      ADD_FAILURE() << "no simple page";
      sheet.PressButton(PSBTN_CANCEL);
      return;
    }
    const HWND h = page->m_hWnd;
    if (!page->IsDlgButtonChecked(IDC_SIMPLE_DOCUMENTS)) ui::test::Click(h, IDC_SIMPLE_DOCUMENTS);
    if (!page->IsDlgButtonChecked(IDC_SIMPLE_MAIL)) ui::test::Click(h, IDC_SIMPLE_MAIL);
    ui::test::Click(h, IDC_SIMPLE_FOLDER);
    ui::test::TypeText(h, IDC_SIMPLE_FOLDER_PATH, pictures::kMedia.u16string());
    if (!page->IsDlgButtonChecked(IDC_SIMPLE_DAILY)) ui::test::Click(h, IDC_SIMPLE_DAILY);
    ui::test::TypeText(h, IDC_SIMPLE_HOUR, u"22");
    Picture(sheet.m_hWnd, "set-wizard-simple.png");
    drawn = true;
    sheet.PressButton(PSBTN_CANCEL);
  });
  factory.Run(1, 1);
  EXPECT_TRUE(drawn);
}

// A new set of Anna's letters and mail: the sources ticked in her home,
// her key on the storage page, her disk, every evening at half past ten.
TEST_F(SetWizardPictures, TheFullWizardPageByPage) {
  std::vector<std::string> drawn;
  WalkFullWizard([&](CBSWizardFactory& factory, CBSWizardPage& page) {
    const HWND sheet = factory.GetSheet().m_hWnd;
    const HWND h = page.m_hWnd;
    switch (page.GetTemplateId()) {
      case IDD_BSW_NAME:
        ui::test::TypeText(h, IDC_BSW_DESCRIPTION, u"Letters and mail");
        return true;
      case IDD_BSW_SOURCES:
        Tick(page, "Mail");
        Tick(page, "Documents");
        // The files of the chosen folder are listed beside the tree.
        if (auto* files = dynamic_cast<CBackupFileListCtrl*>(page.GetDlgItem(IDC_BSW_SOURCE_FILES)))
          files->FinishFilling();
        Picture(sheet, "set-wizard-sources.png");
        drawn.push_back("sources");
        return true;
      case IDD_BSW_STORAGE_KIND_KEY: {
        ChooseKind(page, IDC_BSW_KIND_FOLDER);
        auto* keys = static_cast<CComboBox*>(page.GetDlgItem(IDC_BSW_KEY));
        const int key = keys->FindStringExact(-1, CString(pictures::kKey));
        EXPECT_GT(key, 0) << "the key is offered";
        keys->SetCurSel(key);
        Picture(sheet, "set-wizard-key.png");
        drawn.push_back("key");
        return true;
      }
      case IDD_BSW_FOLDER:
        ui::test::TypeText(h, IDC_BSW_FOLDER_FIELD, (pictures::kMedia / "").u16string());
        Picture(sheet, "set-wizard-storage.png");
        drawn.push_back("storage");
        return true;
      case IDD_BSW_SCHEDULE: {
        auto* kinds = dynamic_cast<CComboBox*>(page.GetDlgItem(IDC_SCHED_KIND));
        EXPECT_NE(kinds, nullptr);
        if (!kinds) return false;
        kinds->SetCurSel(1);  // daily
        page.OnTriggerKindChanged();
        ui::test::TypeText(h, IDC_SCHED_HOUR, u"22");
        ui::test::TypeText(h, IDC_SCHED_MINUTE, u"30");
        Picture(sheet, "set-wizard-schedule.png");
        drawn.push_back("schedule");
        return false;
      }
      default:
        ADD_FAILURE() << "page " << page.GetTemplateId();
        return false;
    }
  });
  EXPECT_EQ(drawn, (std::vector<std::string>{"sources", "key", "storage", "schedule"}));
}

// The large selection of the sources page ("More..."): the holiday
// photographs added beside the letters and mail.
TEST_F(SetWizardPictures, TheLargeSourceSelection) {
  bool drawn = false;
  WalkFullWizard(
      [&](CBSWizardFactory&, CBSWizardPage& page) {
        switch (page.GetTemplateId()) {
          case IDD_BSW_NAME:
            ui::test::TypeText(page.m_hWnd, IDC_BSW_DESCRIPTION, u"Letters and mail");
            return true;
          case IDD_BSW_SOURCES:
            Tick(page, "Mail");
            Tick(page, "Documents");
            ui::test::Click(page.m_hWnd, IDC_BSW_LARGE_SELECTION);
            return false;
          default:
            ADD_FAILURE() << "page " << page.GetTemplateId();
            return false;
        }
      },
      [&](CWnd* window) {
        auto* large = dynamic_cast<CLargeFileSelectionDlg*>(window);
        if (!large) return false;
        Tick(large->GetTree(), "Pictures/Holiday 2026");
        large->GetFileList().FinishFilling();
        Picture(large->m_hWnd, "large-file-selection.png");
        drawn = true;
        ui::test::Click(large->m_hWnd, IDCANCEL);
        return true;
      });
  EXPECT_TRUE(drawn);
}

// A set written to the office's tape unit, /dev/nst0 (a unit file the
// tape driver's stand-in plays).
TEST_F(SetWizardPictures, TheTapePage) {
  tapetest::CTapeUnitFixture fixture;
  const KString first = pictures::MakeOfficeTapeUnits(fixture).First;
  // The program lists the units once, at its start.
  g_TapeUnits->Get();
  bool drawn = false;
  WalkFullWizard([&](CBSWizardFactory& factory, CBSWizardPage& page) {
    switch (page.GetTemplateId()) {
      case IDD_BSW_NAME:
        ui::test::TypeText(page.m_hWnd, IDC_BSW_DESCRIPTION, u"Office archive");
        return true;
      case IDD_BSW_SOURCES:
        Tick(page, "Documents");
        return true;
      case IDD_BSW_STORAGE_KIND_KEY:
        ChooseKind(page, IDC_BSW_KIND_TAPE);
        return true;
      case IDD_BSW_TAPE: {
        CListBox& list = page.GetTapeList();
        int row = -1;
        for (int i = 0; i < list.GetCount(); ++i) {
          const auto* unit = reinterpret_cast<const CTapeDeviceInfo*>(list.GetItemData(i));
          if (unit && unit->m_strUnitName == first) row = i;
        }
        EXPECT_GE(row, 0) << "the unit is listed";
        list.SetCurSel(row);
        Picture(factory.GetSheet().m_hWnd, "set-wizard-tape.png");
        drawn = true;
        return false;
      }
      default:
        ADD_FAILURE() << "page " << page.GetTemplateId();
        return false;
    }
  });
  g_TapeUnits->Free();
  EXPECT_TRUE(drawn);
}

}  // namespace
