/*
 * Serves three tasks with one dialog template, taking out the rows a mode does not need before the
 * window shows. OnOK tests the input in stages and returns at the first failure with the window
 * still open. The results are stored only after the last test, so they stay empty when the user
 * cancels.
 */
#include "shell/PassphraseDlg.h"

#include "engine/agentclient/PassphraseQuality.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/TextMessageBox.h"

CPassphraseDlg::CPassphraseDlg(Mode mode, CWnd* parent) : CDialog(IDD, parent), m_nMode(mode) {}

void CPassphraseDlg::TakeOutRow(int labelId, int fieldId) {
  // Hiding comes in addition to the collapse, as a hidden control also drops out of the tab order.
  for (int id : {labelId, fieldId})
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_HIDE);
  // The field first: the label's collapse then takes the field along.
  SetControlHeight(this, fieldId, 0, TRUE);
  SetControlHeight(this, labelId, 0, TRUE);
}

BOOL CPassphraseDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const int why = m_nMode == MODE_NEW ? IDS_WHY_NEW : m_nMode == MODE_OPEN ? IDS_WHY_OPEN : IDS_WHY_CHANGE;
  SetDlgItemText(IDC_PASSPHRASE_WHY, GetLangText(why));
  SetDlgItemText(IDC_PASSPHRASE_LABEL, GetLangText(m_nMode == MODE_OPEN ? IDS_OPEN_LABEL : IDS_NEW_LABEL));
  // A new passphrase loses only this row, opening loses this one and the confirmation, and a
  // change keeps all.
  if (m_nMode != MODE_CHANGE) TakeOutRow(IDC_PASSPHRASE_OLD_LABEL, IDC_PASSPHRASE_OLD);
  // Opening asks for the passphrase once: a mistyped one is simply refused.
  if (m_nMode == MODE_OPEN) TakeOutRow(IDC_PASSPHRASE_CONFIRM_LABEL, IDC_PASSPHRASE_CONFIRM);
  if (CWnd* field = GetDlgItem(m_nMode == MODE_CHANGE ? IDC_PASSPHRASE_OLD : IDC_PASSPHRASE)) field->SetFocus();
  // FALSE tells the dialog manager that the focus is already set; TRUE would move it to the first
  // control.
  return FALSE;
}

void CPassphraseDlg::OnOK() {
  CString old, typed, again;
  GetDlgItemText(IDC_PASSPHRASE_OLD, old);
  GetDlgItemText(IDC_PASSPHRASE, typed);
  GetDlgItemText(IDC_PASSPHRASE_CONFIRM, again);
  const auto focus = [this](int id) {
    if (CWnd* field = GetDlgItem(id)) field->SetFocus();
  };
  // The library's reason, where it gives one, goes into the text.
  const auto refuse = [this, &focus](int text, const KString& reason = KString()) {
    if (reason.IsEmpty())
      ShowInfoMessage(text, 0);
    else
      ShowTextMessage(GetLangText(text, static_cast<const TCHAR*>(reason)), MB_OK | MB_ICONINFORMATION);
    // Only the confirmation is emptied; the passphrase itself stays for correction.
    SetDlgItemText(IDC_PASSPHRASE_CONFIRM, _T(""));
    focus(IDC_PASSPHRASE);
  };
  if (m_nMode == MODE_CHANGE) {
    // An empty field just gets the focus, without a message.
    if (old.IsEmpty()) return focus(IDC_PASSPHRASE_OLD);
    if (m_CurrentCheck && !m_CurrentCheck(KString(old.GetString()))) {
      ShowInfoMessage(IDS_WRONG_OLD, 0);
      SetDlgItemText(IDC_PASSPHRASE_OLD, _T(""));
      return focus(IDC_PASSPHRASE_OLD);
    }
  }
  if (typed.IsEmpty()) return focus(IDC_PASSPHRASE);
  // A passphrase set earlier, whatever its length, still opens its key.
  if (m_nMode != MODE_OPEN) {
    // Five characters are refused, six go on to the comparison. The quality check comes last and
    // also gets the old passphrase, which is empty for a new one.
    if (typed.GetLength() < MIN_LENGTH) return refuse(IDS_TOO_SHORT);
    if (typed != again) return refuse(IDS_DIFFERENT);
    KString reason;
    if (!CPassphraseQuality::Check(KString(typed.GetString()), KString(old.GetString()), reason))
      return refuse(IDS_TOO_EASY, reason);
  }
  m_strOldPassphrase = KString(old.GetString());
  m_strPassphrase = KString(typed.GetString());
  CDialog::OnOK();
}
