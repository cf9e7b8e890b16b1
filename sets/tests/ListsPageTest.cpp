// The file-type lists: a new type typed by hand goes through the wizard
// into the database, a title already taken or a bad extension list keeps
// the wizard on its page, and a type can be deleted again.
#include "sets/ListsPage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/base/BackupFileNames.h"
#include "engine/core/FileTypesDatabase.h"
#include "sets/SetOperations.h"
#include "sets/ListsWizardPage1.h"
#include "sets/tests/PageHost.h"
#include "sets/tests/WizardTestHome.h"

namespace {

class ListsPageTest : public WizardTestHome {
 protected:
  KString Database() const { return m_files.Path("types.dat"); }
  // Runs the new-type wizard typing `title` and `masks` by hand; its result.
  // A page that refuses what was typed is left with Cancel.
  INT_PTR NewType(CListsPage& page, const char16_t* title, const char16_t* masks) {
    ui::SetModalHook([&](HWND h) {
      CPropertySheet* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(h));
      ASSERT_NE(sheet, nullptr);
      CWnd* name = sheet->GetActivePage();
      ASSERT_TRUE(ui::test::TypeText(name->m_hWnd, IDC_LISTSW_EDIT, title));
      ASSERT_TRUE(ui::test::Click(name->m_hWnd, IDC_LISTSW_TYPE));
      sheet->PressButton(PSBTN_NEXT);
      if (sheet->GetActivePage() == name) {
        sheet->PressButton(PSBTN_CANCEL);
        return;
      }
      CWnd* manual = sheet->GetActivePage();
      ASSERT_TRUE(ui::test::TypeText(manual->m_hWnd, IDC_LISTSW_EDIT, masks));
      // The hand-typed list is the wizard's last step: Next finishes it.
      sheet->PressButton(PSBTN_NEXT);
    });
    CFileTypeInfo type;
    return page.RunTypeWizard(1, type);
  }
};

TEST_F(ListsPageTest, NewTypesAreCheckedSavedAndDeleted) {
  CListsPage page(Database());
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  struct Row {
    const char* what;
    const char16_t* title;
    const char16_t* masks;
    INT_PTR result;
    int message;
  };
  const Row rows[] = {
      {"a new type", u"Ledgers", u"*.ldg;*.led", ID_WIZFINISH, 0},
      {"the same title again", u"Ledgers", u"*.x", IDCANCEL, 3279},
      {"no title", u"", u"*.x", IDCANCEL, 2537},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_messages.clear();
    EXPECT_EQ(NewType(page, row.title, row.masks), row.result);
    if (row.message) {
      ASSERT_EQ(m_messages.size(), 1u);
      EXPECT_EQ(CString(m_messages[0].c_str()), CString(m_lang.GetMessage(row.message)));
    }
  }
  {
    CFileTypesDatabase database(Database());
    const CFileTypeInfo* saved = database.FindByTitle(_T("Ledgers"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->GetExtensions(), KString(_T("*.ldg;*.led")));
  }
  // The list shows it; deleting it (after the question) removes it.
  auto* list = dynamic_cast<CListCtrl*>(page.GetDlgItem(IDC_LISTS_TYPES));
  ASSERT_NE(list, nullptr);
  int row = -1;
  for (int i = 0; i < list->GetItemCount(); ++i)
    if (list->GetItemText(i, 0) == CString(u"Ledgers")) row = i;
  ASSERT_GE(row, 0);
  list->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDYES; });
  ASSERT_TRUE(ui::test::Click(page.m_hWnd, IDC_LISTS_DELETE));
  CFileTypesDatabase database(Database());
  EXPECT_EQ(database.FindByTitle(_T("Ledgers")), nullptr);
}

// The main window's file-types command edits a copy of the database: OK
// puts the copy in its place, Cancel leaves the database as it was, and the
// copy never outlives the command.
TEST_F(ListsPageTest, TheFileTypesCommandSavesOnOkOnly) {
  const std::string temporary = m_files.MakeFolder("tmp");
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", temporary.c_str(), 1);
  struct Row {
    const char* what;
    const char16_t* title;
    int button;
    bool saved;
  };
  const Row rows[] = {
      {"cancelled", u"Drafts", PSBTN_CANCEL, false},
      {"confirmed", u"Sketches", PSBTN_OK, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ui::SetModalHook([&](HWND h) {
      auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(h));
      ASSERT_NE(sheet, nullptr);
      EXPECT_FALSE(sheet->IsWizard());
      CWnd* page = sheet->GetActivePage();
      ASSERT_NE(page, nullptr);
      ui::SetModalHook([&](HWND w) {
        auto* wizard = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(w));
        ASSERT_NE(wizard, nullptr);
        CWnd* name = wizard->GetActivePage();
        ASSERT_TRUE(ui::test::TypeText(name->m_hWnd, IDC_LISTSW_EDIT, row.title));
        ASSERT_TRUE(ui::test::Click(name->m_hWnd, IDC_LISTSW_TYPE));
        wizard->PressButton(PSBTN_NEXT);
        ASSERT_TRUE(ui::test::TypeText(wizard->GetActivePage()->m_hWnd, IDC_LISTSW_EDIT, u"*.one;*.two"));
        wizard->PressButton(PSBTN_NEXT);
      });
      ASSERT_TRUE(ui::test::Click(page->m_hWnd, IDC_LISTS_NEW));
      // The page shows the new type before the sheet ends.
      auto* list = dynamic_cast<CListCtrl*>(page->GetDlgItem(IDC_LISTS_TYPES));
      ASSERT_NE(list, nullptr);
      bool listed = false;
      for (int i = 0; i < list->GetItemCount(); ++i) listed = listed || list->GetItemText(i, 0) == CString(row.title);
      EXPECT_TRUE(listed);
      sheet->PressButton(row.button);
    });
    EditFileTypeLists();
    CFileTypesDatabase database(CBackupFileNames::GetFileTypesDB());
    EXPECT_EQ(database.FindByTitle(row.title) != nullptr, row.saved);
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
  }
  EXPECT_TRUE(m_messages.empty());
  if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1); else unsetenv("TMPDIR");
}

}  // namespace
