/*
 * Exchanges the value and the prompt with their controls and shows the prompt as the window title
 * too.
 */
#include "gui/InputDialog.h"

#include "gui/LangManager.h"

CInputDialog::CInputDialog(const TCHAR* value, const TCHAR* prompt, BOOL password, CWnd* parent)
    : CDialog(IDD, parent), m_strValue(value ? value : u""), m_strPrompt(prompt ? prompt : u""), m_bPassword(password) {}

void CInputDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_INPUT_VALUE, m_strValue);
  DDX_Text(dx, IDC_INPUT_PROMPT, m_strPrompt);
}

BOOL CInputDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_strPrompt);
  // A password character of 0 leaves the typed text readable.
  SendDlgItemMessage(IDC_INPUT_VALUE, EM_SETPASSWORDCHAR, m_bPassword ? '*' : 0);
  return TRUE;
}
