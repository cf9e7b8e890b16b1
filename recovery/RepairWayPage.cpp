#include "recovery/RepairWayPage.h"

#include "recovery/RepairWizardPicture.h"

CRepairWayPage::CRepairWayPage() : CPropertyPage(IDD_REPAIR_WAY) {}

void CRepairWayPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_REPAIR_WAY_HEADER, m_Header);
  DDX_Control(dx, IDC_REPAIR_WAY_SAVE_TEXT, m_SaveText);
  DDX_Control(dx, IDC_REPAIR_WAY_RESTORE_TEXT, m_RestoreText);
  DDX_Radio(dx, IDC_REPAIR_WAY_MEDIA, m_nWay);
}

BOOL CRepairWayPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // The reduced wizard's texts first; this page's own win where both have one.
  ui::TranslateDialogWindow(m_hWnd, _T("RepairDiskPage"), nullptr);
  ui::TranslateDialogWindow(m_hWnd, _T("RepairWayPage"), nullptr);
  // Recovery media cannot be made by this build: saving is where to start.
  if (!m_bMediaPages) {
    if (m_nWay == 0) m_nWay = 1;
    UpdateData(FALSE);
    if (CWnd* media = GetDlgItem(IDC_REPAIR_WAY_MEDIA)) media->EnableWindow(FALSE);
  }
  return TRUE;
}

BOOL CRepairWayPage::OnSetActive() {
  ShowRepairWizardPicture(this);
  // Each choice right below what comes before it: the media under the
  // question, the repair information under the media's few lines.
  PlaceBelowText(this, m_Header,
                 {IDC_REPAIR_WAY_MEDIA, IDC_REPAIR_WAY_SAVE_TEXT, IDC_REPAIR_WAY_RULE, IDC_REPAIR_WAY_SAVE,
                  IDC_REPAIR_WAY_RESTORE, IDC_REPAIR_WAY_RESTORE_TEXT});
  PlaceBelowText(this, m_SaveText,
                 {IDC_REPAIR_WAY_RULE, IDC_REPAIR_WAY_SAVE, IDC_REPAIR_WAY_RESTORE, IDC_REPAIR_WAY_RESTORE_TEXT});
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_NEXT);
  return CPropertyPage::OnSetActive();
}

LRESULT CRepairWayPage::OnWizardNext() {
  UpdateData(TRUE);
  // Without the media pages the media choice is disabled and never chosen.
  return m_nWay != 0 ? IDD_REPAIR_DESTINATION : 0;
}
