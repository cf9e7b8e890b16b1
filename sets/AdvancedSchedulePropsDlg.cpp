/*
 * Names the seven weekday checks and exchanges them, the schedule number and the full-run interval
 * directly with the set.
 */
#include "sets/AdvancedSchedulePropsDlg.h"

#include "engine/core/ReserveSet.h"
#include "gui/LangManager.h"

BOOL CAdvancedSchedulePropsDlg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  if (g_pLangManager)
    for (int i = 0; i < 7; ++i) SetDlgItemText(IDC_ADVS_MONDAY + i, g_pLangManager->GetMessage(60 + i));
  return TRUE;
}

void CAdvancedSchedulePropsDlg::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_ADVS_NUMBER, m_pSet->m_nScheduleNumber);
  DDX_Text(dx, IDC_ADVS_INTERVAL, m_pSet->m_nFullRunInterval);
  // The exchange runs more than once, for loading and for saving, so each control is attached only
  // while it has no window.
  if (!m_IntervalText.m_hWnd) DDX_Control(dx, IDC_ADVS_INTERVAL_HTML, m_IntervalText);
  if (!m_NumberText.m_hWnd) DDX_Control(dx, IDC_ADVS_NUMBER_HTML, m_NumberText);
  for (int i = 0; i < 7; ++i) DDX_Check(dx, IDC_ADVS_MONDAY + i, m_pSet->m_bFullRunWeekDays[i]);
}
