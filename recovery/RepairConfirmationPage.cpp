/*
 * Asks a question with two radio choices and offers Next only while the first is picked. m_nChoice
 * carries the answer: UpdateButtons reads it from the dialog at each click and each activation,
 * and sets the sheet's buttons from it.
 */
#include "recovery/RepairConfirmationPage.h"

#include "gui/LangManager.h"
#include "recovery/RepairWizardPicture.h"

CRepairConfirmationPage::CRepairConfirmationPage(int baseText)
    : CPropertyPage(IDD_REPAIR_CONFIRMATION), m_nBaseText(baseText) {}

const MessageMap* CRepairConfirmationPage::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CRepairConfirmationPage>(CPropertyPage::GetMessageMap())
          .Control(BN_CLICKED, IDC_REPAIR_CHOICE_FIRST, &CRepairConfirmationPage::UpdateButtons)
          .Control(BN_CLICKED, IDC_REPAIR_CHOICE_SECOND, &CRepairConfirmationPage::UpdateButtons);
  return &map;
}

void CRepairConfirmationPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_REPAIR_CHOICE_TEXT, m_Text);
  // The exchange stores the zero-based place of the ticked button in its group, or -1 when none is
  // ticked.
  DDX_Radio(dx, IDC_REPAIR_CHOICE_FIRST, m_nChoice);
}

BOOL CRepairConfirmationPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  const int ids[] = {IDC_REPAIR_CHOICE_TEXT, IDC_REPAIR_CHOICE_FIRST, IDC_REPAIR_CHOICE_SECOND};
  // With a base text of 100, the page text is 100 and the choices are 101 and 102, so the three
  // must stay consecutive in the language file.
  for (int i = 0; i < 3; ++i) SetDlgItemText(ids[i], CString(static_cast<const TCHAR*>(GetLangText(m_nBaseText + i))));
  return TRUE;
}

void CRepairConfirmationPage::UpdateButtons() {
  UpdateData(TRUE);
  // Both -1 and 1 leave only Back.
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(m_nChoice == 0 ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK);
}

BOOL CRepairConfirmationPage::OnSetActive() {
  ShowRepairWizardPicture(this);
  PlaceBelowText(this, m_Text, {IDC_REPAIR_CHOICE_FIRST, IDC_REPAIR_CHOICE_SECOND});
  UpdateButtons();
  return CPropertyPage::OnSetActive();
}
