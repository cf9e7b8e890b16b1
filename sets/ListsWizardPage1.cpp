/*
 * Edits one field of the file type that the wizard's pages share: the title on the name page, the
 * extension list on the manual page. DoDataExchange moves that field between the type and the edit
 * box, and OnWizardNext stores it, checks it and decides where the wizard goes. The name page
 * leads to one of the two extension pages, while the manual page ends the wizard itself.
 */
#include "sets/ListsWizardPage1.h"

#include "engine/core/FileTypesDatabase.h"
#include "engine/core/FileTypesUtil.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"

CListsWizardPage1::CListsWizardPage1(CFileTypeInfo* type, CFileTypesDatabase* database, int textBase)
    : CPropertyPage(IDD_LISTS_WIZARD_PAGE1), m_nTextBase(textBase), m_pType(type), m_pDatabase(database) {}

void CListsWizardPage1::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  // When saving, DDX_Text replaces this initial text with the edit box's content, which is trimmed
  // before it is stored.
  CString text(IsNamePage() ? m_pType->GetTitle() : m_pType->GetExtensions());
  DDX_Text(dx, IDC_LISTSW_EDIT, text);
  if (IsNamePage()) DDX_Radio(dx, IDC_LISTSW_CHOOSE, m_nChoice);
  if (!dx->m_bSaveAndValidate) return;
  KString value(text);
  value.TrimLeft();
  value.TrimRight();
  if (IsNamePage())
    m_pType->SetTitle(value);
  else
    m_pType->SetExtensions(value);
}

BOOL CListsWizardPage1::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  if (g_pLangManager) {
    SetDlgItemText(IDC_LISTSW_TEXT1, g_pLangManager->GetMessage(m_nTextBase));
    SetDlgItemText(IDC_LISTSW_TEXT2, g_pLangManager->GetMessage(m_nTextBase + 1));
    SetDlgItemText(IDC_LISTSW_TEXT3, g_pLangManager->GetMessage(m_nTextBase + 2));
  }
  for (int id : {IDC_LISTSW_GROUP, IDC_LISTSW_CHOOSE, IDC_LISTSW_TYPE})
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(IsNamePage() ? SW_SHOW : SW_HIDE);
  if (IsNamePage() && !m_pType->GetTitle().IsEmpty()) {
    // An existing type keeps its title: filters name it by that.
    GetDlgItem(IDC_LISTSW_EDIT)->EnableWindow(FALSE);
    m_bExistingType = 1;
  }
  UpdateData(FALSE);
  return TRUE;
}

BOOL CListsWizardPage1::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet(); sheet && sheet->IsWizard()) {
    const int index = sheet->GetPageIndex(this);
    sheet->SetWizardButtons((index > 0 ? PSWIZB_BACK : 0) |
                            (index == sheet->GetPageCount() - 1 ? PSWIZB_FINISH : PSWIZB_NEXT));
  }
  // Shows the shared type's current value each time the page is entered.
  UpdateData(FALSE);
  return CPropertyPage::OnSetActive();
}

// Returns -1 to stay on the page, 0 to go to the following page, or a template ID to jump to that
// page. By hand means 0, since the manual page comes next; the system's list lies beyond it and
// needs the jump.
LRESULT CListsWizardPage1::OnWizardNext() {
  if (!UpdateData(TRUE)) return -1;
  if (IsNamePage()) {
    if (!CFileTypeInfo::IsGoodTitle(m_pType->GetTitle())) {
      ShowInfoMessage(IDS_FILE_TYPE_NAME_INVALID, 0);
      return -1;
    }
    // A type being edited finds its own title in the database, so the flag lets it pass.
    if (m_pDatabase->FindByTitle(m_pType->GetTitle()) && !m_bExistingType) {
      ShowInfoMessage(IDS_FILE_TYPE_EXISTS, 0);
      return -1;
    }
    return m_nChoice == CHOOSE_FROM_SYSTEM ? IDD_LISTS_WIZARD_PAGE2 : 0;
  }
  KStringArray masks;
  if (!CFileTypesUtil::GetExtsList(masks, m_pType->GetExtensions())) {
    ShowInfoMessage(IDS_FILE_TYPE_BAD_EXTENSIONS, 0);
    return -1;
  }
  // The chooser page follows this one, so a good list closes the sheet here, and -1 keeps the
  // wizard from moving on.
  if (CPropertySheet* sheet = GetSheet()) sheet->EndDialog(ID_WIZFINISH);
  return -1;
}

BOOL CListsWizardPage1::OnWizardFinish() { return OnWizardNext() != -1; }
