/*
 * Shows the picture and translated texts each time the page becomes active and exchanges the radio
 * choice with m_nChoice.
 */
#include "recovery/RepairDiskPage.h"

#include "gui/LangManager.h"
#include "recovery/RepairWizardPicture.h"

namespace {

constexpr int kDiskNextText = 2741;

}  // namespace

CRepairDiskPage::CRepairDiskPage() : CPropertyPage(IDD_REPAIR_DISK) {}

void CRepairDiskPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  // The hidden first button still counts as 0, so the default 1 ticks the second.
  DDX_Radio(dx, IDC_REPAIR_DISK_HIDDEN, m_nChoice);
}

BOOL CRepairDiskPage::OnSetActive() {
  ShowRepairWizardPicture(this);
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_NEXT);
  ui::TranslateDialogWindow(m_hWnd, _T("RepairDiskPage"), nullptr);
  SetDlgItemText(IDC_REPAIR_STATUS, CString(static_cast<const TCHAR*>(GetLangText(kDiskNextText))));
  return CPropertyPage::OnSetActive();
}
