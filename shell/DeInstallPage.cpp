/*
 * Shows the two choices of the removal wizard and keeps them in the page's members, where
 * DeinstallCleanup reads them after the wizard has finished.
 */
#include "shell/DeInstallPage.h"

#include "gui/WizardHeaderLogo.h"

void CDeInstallPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Check(dx, IDC_DEINSTALL_SETS, m_bDeleteSets);
  DDX_Check(dx, IDC_DEINSTALL_SETTINGS, m_bDeleteSettings);
}

BOOL CDeInstallPage::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_FINISH);
  SetWizardHeaderLogo(this);
  return CPropertyPage::OnSetActive();
}

BOOL CDeInstallPage::OnWizardFinish() {
  UpdateData(TRUE);
  return CPropertyPage::OnWizardFinish();
}
