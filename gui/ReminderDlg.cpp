/*
 * Loads the notice's language text, ends the dialog while it is still initialising if the stored
 * value is already 1, and stores the tick when OK is pressed.
 */
#include "gui/ReminderDlg.h"

#include "gui/LangManager.h"
#include "gui/MainIcon.h"
#include "gui/ProgramRegistryKey.h"

CReminderDlg::CReminderDlg(CWnd* parent, const TCHAR* valueName, int textNumber, const TCHAR* argument)
    : CDialog(IDD, parent),
      m_strValueName(valueName ? valueName : u""),
      m_nTextNumber(textNumber),
      m_strArgument(argument ? argument : _T("")) {}

void CReminderDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_REMINDER_TEXT, m_Text);
  DDX_Check(dx, IDC_REMINDER_CHECK, m_bSuppress);
}

BOOL CReminderDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (GetDlgItem(IDC_REMINDER_TEXT) && g_pLangManager)
    SetDlgItemText(IDC_REMINDER_TEXT, g_pLangManager->GetMessage(m_nTextNumber, static_cast<const TCHAR*>(m_strArgument)));
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    // Exactly 1 suppresses the notice; a stored 0 or any other result leaves it on screen.
    if (key.GetIntValue(m_strValueName, 0) == 1) {
      EndDialog(IDOK);
      return TRUE;
    }
  }
  if (CWnd* icon = GetDlgItem(IDC_STATIC)) icon->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(GetMainIcon()));
  return TRUE;
}

void CReminderDlg::OnOK() {
  // UpdateData moves the box's state into m_bSuppress, which is stored below; if it fails, nothing
  // is written and the dialog stays open.
  if (!UpdateData(TRUE)) return;
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    key.SetIntValue(m_strValueName, m_bSuppress ? 1 : 0);
  }
  EndDialog(IDOK);
}
