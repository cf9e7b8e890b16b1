/*
 * Lets a set keep old versions either by count or by days. The page derives the choice from the
 * version count whenever it becomes active, the radio buttons change it, and OK zeroes the value
 * not chosen.
 */
#include "sets/AdvancedRetensionProps.h"

#include "engine/core/ReserveSet.h"
#include "gui/LangManager.h"
#include "platform/ui/MessageMap.h"

void CAdvancedRetensionProps::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Radio(dx, IDC_ADVR_BY_VERSIONS, m_nChoice);
  DDX_Text(dx, IDC_ADVR_VERSIONS, m_pSet->m_nVersionsToKeep);
  DDX_Text(dx, IDC_ADVR_DAYS, m_pSet->m_nDaysToKeep);
  DDX_Text(dx, IDC_ADVR_NUMBER, m_pSet->m_nRetentionNumber);
  DDX_Check(dx, IDC_ADVR_FLAG, m_pSet->m_nRetentionFlag);
}

BOOL CAdvancedRetensionProps::OnSetActive() {
  if (g_pLangManager) {
    SetDlgItemText(IDC_ADVR_TEXT1, g_pLangManager->GetMessage(IDS_RETENTION_HINT));
    SetDlgItemText(IDC_ADVR_VERSIONS_LABEL, g_pLangManager->GetMessage(IDS_BACKUPS_KEPT_LABEL));
  }
  // A count of 5 selects versions even if days are set too; 0 selects days. This precedes
  // UpdateData(FALSE), which puts m_nChoice on the radio buttons.
  m_nChoice = m_pSet->m_nVersionsToKeep < 1 ? BY_DAYS : BY_VERSIONS;
  UpdateData(FALSE);
  UpdateEnabling();
  return CPropertyPage::OnSetActive();
}

void CAdvancedRetensionProps::UpdateEnabling() {
  for (int id : {IDC_ADVR_VERSIONS, IDC_ADVR_VERSIONS_LABEL})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(m_nChoice == BY_VERSIONS);
  for (int id : {IDC_ADVR_DAYS, IDC_ADVR_DAYS_LABEL})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(m_nChoice == BY_DAYS);
}

// Reads the clicked button into m_nChoice before the enabling that depends on it; the same
// exchange also writes the edits into the set.
void CAdvancedRetensionProps::OnChoice() {
  UpdateData(TRUE);
  UpdateEnabling();
}

BOOL CAdvancedRetensionProps::OnApply() {
  // A failed exchange stops the apply before either value is cleared.
  if (!UpdateData(TRUE)) return FALSE;
  if (m_nChoice == BY_VERSIONS)
    m_pSet->m_nDaysToKeep = 0;
  else
    m_pSet->m_nVersionsToKeep = 0;
  return CPropertyPage::OnApply();
}

const MessageMap* CAdvancedRetensionProps::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CAdvancedRetensionProps>(CPropertyPage::GetMessageMap())
                                    .Command(IDC_ADVR_BY_VERSIONS, &CAdvancedRetensionProps::OnChoice)
                                    .Command(IDC_ADVR_BY_DAYS, &CAdvancedRetensionProps::OnChoice);
  return &map;
}
