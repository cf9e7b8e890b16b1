// The restore road of the main window: the saved files of Anna's documents
// with her letters and invoices ticked, then the restore wizard's options
// and its target.

#include "engine/core/DirInfo.h"
#include "platform/ui/PropertySheet.h"
#include "runs/DownloadWizardPage3.h"
#include "runs/DownloadWizardRestoreOptionPage.h"
#include "runs/SavedFilesFrm.h"
#include "shell/BackupSetView.h"
#include "shell/MainFrame.h"
#include "shell/pictures/PictureHome.h"
#include "testing/ui/TestHelper.h"

namespace {

// Ticks two folders in the saved files of a set, starts their restore and walks the wizard it
// opens, drawing a picture at each stage. `Open` finds the folders in the tree, and the handler
// given to `Drive` answers the windows, so it has to be set before `RestoreSelection` is called.
class RestorePictures : public pictures::PictureHome {
 protected:
  void TearDown() override {
    pictures::CloseMainWindow(m_pFrame);
    m_pFrame = nullptr;
    PictureHome::TearDown();
  }

  // The item of the saved folder `names` (from the root of the files),
  // each folder on the way opened.
  static HTREEITEM Open(CRestoreFilesTreeCtrl& tree, std::initializer_list<const char16_t*> names) {
    HTREEITEM item = tree.GetFilesRoot();
    for (const char16_t* name : names) {
      // The children must be there before the search below, which sees only items already in the
      // tree.
      tree.EnsureChildren(item);
      tree.Expand(item, TVE_EXPAND);
      HTREEITEM child = tree.GetChildItem(item);
      while (child && tree.GetItemText(child) != CString(name)) child = tree.GetNextSiblingItem(child);
      // A name with no exact match ends the search with null, which the test asserts on before it
      // ticks.
      if (!child) return nullptr;
      item = child;
    }
    // The loop opens only the folders above the last one found; this opens that one too.
    tree.EnsureChildren(item);
    tree.Expand(item, TVE_EXPAND);
    return item;
  }

  CMainFrame* m_pFrame = nullptr;
};

TEST_F(RestorePictures, TheDocumentsAsSavedAndTheRestoreWizard) {
  // The documents' three evenings: the wizard offers their times to
  // restore from.
  m_pFrame = pictures::OpenMainWindow();
  ASSERT_NE(m_pFrame, nullptr);
  auto* files = dynamic_cast<CSavedFilesFrm*>(
      pictures::ShowSetTab(*m_pFrame, pictures::kDocuments, CBackupSetView::TAB_SAVED_FILES));
  ASSERT_NE(files, nullptr);
  // `Open` needs a loaded tree: an empty one would give null for both folders.
  ASSERT_TRUE(ui::PumpMessagesUntil([&] { return !files->IsLoading() && files->GetTree().HasContent(); }, 30000));
  CRestoreFilesTreeCtrl& tree = files->GetTree();
  HTREEITEM letters = Open(tree, {u"home", u"anna", u"Documents", u"Letters"});
  HTREEITEM invoices = Open(tree, {u"home", u"anna", u"Documents", u"Invoices"});
  ASSERT_NE(letters, nullptr);
  ASSERT_NE(invoices, nullptr);
  tree.OnCheckClicked(letters, 0, 1);
  tree.OnCheckClicked(invoices, 0, 1);
  tree.SelectItem(letters);
  tree.EnsureVisible(tree.GetParentItem(letters));
  ui::test::Flush();
  Picture(files->m_hWnd, "restore-files-tree.png");

  std::vector<std::string> drawn;
  Drive([&](CWnd* window) {
    auto* sheet = dynamic_cast<CPropertySheet*>(window);
    if (!sheet) {
      ui::test::Click(window->m_hWnd, IDCANCEL);
      return;
    }
    // Step 0 draws the options and presses Next, step 1 draws the target and leaves. A page that
    // stayed would be drawn again, four times at most, and fail the comparison at the end.
    for (int step = 0; step < 4 && ::IsWindow(sheet->m_hWnd); ++step) {
      CPropertyPage* page = sheet->GetActivePage();
      if (dynamic_cast<CDownloadWizardRestoreOptionPage*>(page)) {
        Picture(sheet->m_hWnd, "restore-options.png");
        drawn.push_back("options");
        ui::test::Click(sheet->m_hWnd, ID_WIZNEXT);
      } else if (dynamic_cast<CDownloadWizardPage3*>(page)) {
        Picture(sheet->m_hWnd, "restore-target.png");
        drawn.push_back("target");
        break;
      } else {
        // This failure does not return, so the sheet is still cancelled below.
        ADD_FAILURE() << "another page";
        break;
      }
    }
    // Set before the cancel, so that a box it raises finds its answer.
    m_boxAnswer = IDYES;
    ui::test::Click(sheet->m_hWnd, IDCANCEL);
  });
  files->RestoreSelection();
  // The handler refers to locals of this test.
  Drive(nullptr);
  EXPECT_EQ(drawn, (std::vector<std::string>{"options", "target"}));
}

}  // namespace
