/*
 * Takes the kind of run from a radio group into m_nRunKind and fits the choices to the set picked
 * earlier. OnSetActive looks at m_pSet each time, because the user may have gone back and picked
 * another set. OnWizardFinish reads the buttons a last time.
 */
#include "sets/ShortcutWizardPage2.h"

#include "engine/core/DirInfo.h"
#include "platform/ui/Gdi.h"
#include "sets/SetPageHelpers.h"
#include "sets/SetShortcuts.h"

CShortcutWizardPage2::CShortcutWizardPage2(CDirInfo* set) : CPropertyPage(IDD_SHORTCUT_WIZARD_PAGE2), m_pSet(set) {}

CShortcutWizardPage2::~CShortcutWizardPage2() {
  if (m_hPicture) DestroyIcon(m_hPicture);
}

BOOL CShortcutWizardPage2::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_hPicture = ShowPagePicture(this, IDC_SHORTCUT_PICTURE, _T("IDI_SHORTCUT"));
  return TRUE;
}

void CShortcutWizardPage2::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Radio(dx, IDC_SHORTCUT_KIND_FILE_LIST, m_nRunKind);
}

BOOL CShortcutWizardPage2::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet(); sheet && sheet->IsWizard()) sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  const BOOL local = m_pSet && m_pSet->IsLocalArchive();
  if (CWnd* copy = GetDlgItem(IDC_SHORTCUT_KIND_COPY)) copy->ShowWindow(local ? SW_SHOW : SW_HIDE);
  // A copy chosen for another set must not stay chosen behind a hidden
  // button.
  if (!local && m_nRunKind == SHORTCUT_COPY) {
    m_nRunKind = SHORTCUT_RUN;
    // Pushes the corrected kind to the buttons; otherwise the next exchange would read the hidden
    // choice back.
    UpdateData(FALSE);
  }
  return CPropertyPage::OnSetActive();
}

BOOL CShortcutWizardPage2::OnWizardFinish() {
  // A failed exchange keeps the wizard open.
  if (!UpdateData(TRUE)) return FALSE;
  return CPropertyPage::OnWizardFinish();
}
