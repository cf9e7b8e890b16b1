/*
 * Turns the chosen radio button into the number of a moment. Labels, button ids and moment numbers
 * share one order, so the ids from IDC_MOMENT_FIRST to IDC_MOMENT_LAST must stay consecutive.
 */
#include "sets/ExtCommandMomentsPage.h"

#include "gui/LangManager.h"

void CExtCommandMomentsPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Radio(dx, IDC_MOMENT_FIRST, m_nIndex);
}

BOOL CExtCommandMomentsPage::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_NEXT);
  if (g_pLangManager) {
    SetDlgItemText(IDC_MOMENT_TITLE, g_pLangManager->GetMessage(IDS_COMMAND_WHEN_QUESTION));
    for (int i = 0; i <= IDC_MOMENT_LAST - IDC_MOMENT_FIRST; ++i)
      SetDlgItemText(IDC_MOMENT_FIRST + i, g_pLangManager->GetMessage(2760 + i));
  }
  return CPropertyPage::OnSetActive();
}

LRESULT CExtCommandMomentsPage::OnWizardNext() {
  UpdateData(TRUE);
  // DDX_Radio gives -1 when no button is set; the first moment is then taken. Index 2 gives 2760 +
  // 2 = 2762.
  if (m_nIndex < 0 || m_nIndex > IDC_MOMENT_LAST - IDC_MOMENT_FIRST) m_nIndex = 0;
  m_nMoment = 2760 + m_nIndex;
  return CPropertyPage::OnWizardNext();
}
