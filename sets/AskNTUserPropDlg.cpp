/*
 * Collects a Windows account name, a password and its confirmation, and leaves them in public
 * members for the caller to read after the dialog ends. DoDataExchange moves values both ways:
 * OnInitDialog runs it to fill the controls, OnOK to read them. OnOK then tests for a blank
 * account, for differing passwords and for a refusal by the account check, in that order, and only
 * the last can be overruled by the user. A caller that wants the save-password box must set its
 * choice to 0 or 1 before opening the dialog.
 */
#include "sets/AskNTUserPropDlg.h"

#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/schedule/WindowsAccountUtil.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "platform/ui/MessageMap.h"
#include "resources/storage.h"

namespace {
CString Text(int number) { return g_pLangManager ? CString(g_pLangManager->GetMessage(number)) : CString(); }
}  // namespace

CAskNTUserPropDlg::CAskNTUserPropDlg(CWnd* parent, int promptText) : CDialog(IDD, parent), m_nPromptText(promptText) {}

void CAskNTUserPropDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_ASKNT_ACCOUNT, m_strAccount);
  DDX_Text(dx, IDC_ASKNT_PASSWORD, m_strPassword);
  DDX_Text(dx, IDC_ASKNT_CONFIRM, m_strConfirm);
  // An undecided choice (-1) has no check box state, so it takes no part in the transfer.
  if (m_nSavePassword >= 0) {
    int checked = m_nSavePassword;
    DDX_Check(dx, IDC_ASKNT_SAVE_PASSWORD, checked);
    m_nSavePassword = checked ? 1 : 0;
  }
}

BOOL CAskNTUserPropDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_Prompt.SubclassDlgItem(IDC_ASKNT_PROMPT, this);
  m_Prompt.SetWindowText(Text(m_nPromptText));
  SetDlgItemText(IDC_ASKNT_USER_LABEL, Text(IDS_USER_NAME_LABEL));
  SetDlgItemText(IDC_ASKNT_PASSWORD_LABEL, Text(IDS_PASSWORD_LABEL));
  // The choice drops to 0 along with the hidden box, before the transfer below; otherwise a 1 set
  // by the caller would be returned without the user having seen it.
  if (m_nSavePassword == -1 || CDirInfoScheduleManagerAPI::isDisableSavedPasswords == 1) {
    if (CWnd* box = GetDlgItem(IDC_ASKNT_SAVE_PASSWORD)) box->ShowWindow(SW_HIDE);
    m_nSavePassword = 0;
  } else if (g_pOEMInfo && g_pOEMInfo->ASK_NT_USER_DIALOG_V2) {
    m_Prompt.SetWindowText(Text(IDS_SCHEDULE_ACCOUNT_HINT));
    if (CWnd* box = GetDlgItem(IDC_ASKNT_SAVE_PASSWORD)) box->ShowWindow(SW_HIDE);
    m_nSavePassword = 0;
  }
  UpdateData(FALSE);
  if (CWnd* edit = GetDlgItem(IDC_ASKNT_PASSWORD)) GotoDlgCtrl(edit);
  // FALSE says the focus has already been placed, so the dialog manager leaves it on the password
  // field.
  return FALSE;
}

void CAskNTUserPropDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (m_strAccount.IsEmpty()) {
    ShowInfoMessage(IDS_SCHEDULE_ACCOUNT_MISSING, 0);
    return;
  }
  if (m_strPassword != m_strConfirm) {
    ShowInfoMessage(IDS_PASSWORDS_DIFFER, 0);
    return;
  }
  const KString error = CWindowsAccountUtil::CheckAccountInfo(m_strAccount, m_strPassword);
  // An empty text means the account was accepted. After a refusal, Yes closes the dialog with the
  // account as typed.
  if (!error.IsEmpty()) {
    const CString question = g_pLangManager ? CString(g_pLangManager->GetMessage(IDS_SCHEDULE_ACCOUNT_REFUSED, static_cast<const TCHAR*>(error))) : CString(error);
    if (MessageBox(question, nullptr, MB_YESNO | MB_ICONSTOP) != IDYES) return;
  }
  EndDialog(IDOK);
}

void CAskNTUserPropDlg::OnCancel() { EndDialog(IDCANCEL); }

void CAskNTUserPropDlg::OnSavePasswordClicked() { UpdateData(TRUE); }

const MessageMap* CAskNTUserPropDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CAskNTUserPropDlg>(CDialog::GetMessageMap())
                                    .Command(IDC_ASKNT_SAVE_PASSWORD, &CAskNTUserPropDlg::OnSavePasswordClicked);
  return &map;
}
