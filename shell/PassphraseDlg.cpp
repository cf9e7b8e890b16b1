#include "shell/PassphraseDlg.h"

#include "engine/agentclient/PassphraseQuality.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/TextMessageBox.h"

CPassphraseDlg::CPassphraseDlg(Mode mode, CWnd* parent) : CDialog(IDD, parent), m_nMode(mode) {}

BOOL CPassphraseDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const bool fresh = m_nMode == MODE_NEW;
  SetDlgItemText(IDC_PASSPHRASE_WHY, GetLangText(fresh ? IDS_WHY_NEW : IDS_WHY_OPEN));
  SetDlgItemText(IDC_PASSPHRASE_LABEL, GetLangText(fresh ? IDS_NEW_LABEL : IDS_OPEN_LABEL));
  // Opening asks for the passphrase once: a mistyped one is simply refused.
  for (int id : {IDC_PASSPHRASE_CONFIRM_LABEL, IDC_PASSPHRASE_CONFIRM})
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(fresh ? SW_SHOW : SW_HIDE);
  if (CWnd* field = GetDlgItem(IDC_PASSPHRASE)) field->SetFocus();
  return FALSE;
}

void CPassphraseDlg::OnOK() {
  CString typed, again;
  GetDlgItemText(IDC_PASSPHRASE, typed);
  GetDlgItemText(IDC_PASSPHRASE_CONFIRM, again);
  // The library's reason, where it gives one, goes into the text.
  const auto refuse = [this](int text, const KString& reason = KString()) {
    if (reason.IsEmpty())
      ShowInfoMessage(text, 0);
    else
      ShowTextMessage(GetLangText(text, static_cast<const TCHAR*>(reason)), MB_OK | MB_ICONINFORMATION);
    SetDlgItemText(IDC_PASSPHRASE_CONFIRM, _T(""));
    if (CWnd* field = GetDlgItem(IDC_PASSPHRASE)) field->SetFocus();
  };
  if (typed.IsEmpty()) return;
  // A passphrase set earlier, whatever its length, still opens its key.
  if (m_nMode == MODE_NEW) {
    if (typed.GetLength() < MIN_LENGTH) return refuse(IDS_TOO_SHORT);
    if (typed != again) return refuse(IDS_DIFFERENT);
    KString reason;
    if (!CPassphraseQuality::Check(KString(typed.GetString()), KString(), reason)) return refuse(IDS_TOO_EASY, reason);
  }
  m_strPassphrase = KString(typed.GetString());
  CDialog::OnOK();
}
