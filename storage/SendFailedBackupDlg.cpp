#include "storage/SendFailedBackupDlg.h"

#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "platform/ui/Gdi.h"

CSendFailedBackupDlg::CSendFailedBackupDlg(CWnd* parent) : CDialog(IDD, parent) {}

void CSendFailedBackupDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SENDFAIL_ICON, m_Icon);
  DDX_Radio(dx, IDC_SENDFAIL_RETRY, m_nChoice);
}

BOOL CSendFailedBackupDlg::OnInitDialog() {
  if (m_nChoice == -1) m_nChoice = CHOICE_NEXT_RUN;
  CDialog::OnInitDialog();
  m_Icon.SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_QUESTION)));
  if (!m_strSetName.IsEmpty() && g_pLangManager) {
    const KString prompt =
        m_strReason.IsEmpty()
            ? g_pLangManager->GetMessage(IDS_SENDFAIL_PROMPT_NAMED, static_cast<const TCHAR*>(m_strSetName),
                                         static_cast<const TCHAR*>(m_strStorage))
            : g_pLangManager->GetMessage(IDS_SENDFAIL_PROMPT_WHY, static_cast<const TCHAR*>(m_strSetName),
                                         static_cast<const TCHAR*>(m_strStorage), static_cast<const TCHAR*>(m_strReason));
    SetDlgItemText(IDC_SENDFAIL_PROMPT, prompt);
  }
  // The storage's reason may run to several lines: the question after it
  // is never cut off.
  FitStaticToText(this, IDC_SENDFAIL_PROMPT);
  // A withheld choice that was preset falls back to the default one, so
  // that OK never returns a choice the user could not pick.
  if (m_bThirdChoiceUnavailable) {
    // Disabled, it says why: every run of the set sends what waits first.
    if (CWnd* third = GetDlgItem(IDC_SENDFAIL_BEFORE_BACKUP)) {
      third->EnableWindow(FALSE);
      const KString reason = GetLangText(IDS_SENDFAIL_SENT_FIRST_ANYWAY);
      if (!reason.IsEmpty()) third->SetWindowText(static_cast<const TCHAR*>(reason));
    }
    if (m_nChoice == CHOICE_BEFORE_BACKUP) {
      m_nChoice = CHOICE_NEXT_RUN;
      UpdateData(FALSE);
    }
  }
  return TRUE;
}
