// The simple set wizard for Anna's documents and mail, onto her disk every
// evening.
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"
#include "sets/BSRegularWizardFactory.h"
#include "sets/BSWizardPage.h"
#include "shell/pictures/PictureHome.h"
#include "testing/ui/TestHelper.h"

namespace {

class SetWizardPictures : public pictures::PictureHome {
 protected:
  static CBSWizardPage* Page(CBSWizardFactory& factory) {
    return dynamic_cast<CBSWizardPage*>(factory.GetSheet().GetActivePage());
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

}  // namespace
