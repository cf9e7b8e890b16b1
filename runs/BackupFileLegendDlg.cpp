/*
 * Fills the legend's four icon controls with pictures cut from one bitmap when the dialog opens.
 */
#include "runs/BackupFileLegendDlg.h"

#include "gui/LangManager.h"
#include "platform/ui/Gdi.h"
#include "resources/gui.h"

BOOL CBackupFileLegendDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (g_pLangManager) SetDlgItemText(IDCANCEL, g_pLangManager->GetMessage(IDS_CLOSE_BUTTON));
  CBitmap checks;
  if (checks.LoadBitmap(u"IDB_CHECKS") && m_Checks.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 0)) {
    m_Checks.Add(&checks, RGB(255, 0, 255));
    for (int state = 0; state < 4; ++state) {
      // The control numbers must follow each other in the order of the pictures; a missing control
      // is passed over.
      if (CWnd* icon = GetDlgItem(IDC_LEGEND_ICON_FIRST + state))
        icon->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(m_Checks.ExtractIcon(state)));
    }
  }
  return TRUE;
}
