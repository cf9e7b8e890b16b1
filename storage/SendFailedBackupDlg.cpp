#include "storage/SendFailedBackupDlg.h"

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
  if (m_Tips.Create(this, TTS_NOPREFIX)) {
    m_Tips.SetMaxTipWidth(400);
    m_Tips.Activate(TRUE);
  }
  // The set, its storage and the storage's own reason stand in the tip of
  // the question, which names none of them.
  if (!m_strSetName.IsEmpty() && g_pLangManager && m_Tips.GetSafeHwnd()) {
    const KString named =
        m_strReason.IsEmpty()
            ? g_pLangManager->GetMessage(IDS_SENDFAIL_PROMPT_NAMED, static_cast<const TCHAR*>(m_strSetName),
                                         static_cast<const TCHAR*>(m_strStorage))
            : g_pLangManager->GetMessage(IDS_SENDFAIL_PROMPT_WHY, static_cast<const TCHAR*>(m_strSetName),
                                         static_cast<const TCHAR*>(m_strStorage), static_cast<const TCHAR*>(m_strReason));
    for (int id : {IDC_SENDFAIL_PROMPT, IDC_SENDFAIL_ICON})
      if (CWnd* control = GetDlgItem(id)) m_Tips.AddTool(control, named);
  }
  if (m_bThirdChoiceUnavailable) {
    if (CWnd* third = GetDlgItem(IDC_SENDFAIL_BEFORE_BACKUP)) {
      third->EnableWindow(FALSE);
      if (m_Tips.GetSafeHwnd()) m_Tips.AddTool(third, GetLangText(IDS_SENDFAIL_SENT_FIRST_ANYWAY));
    }
    // A withheld choice that was preset falls back to the default one, so
    // that OK never returns a choice the user could not pick.
    if (m_nChoice == CHOICE_BEFORE_BACKUP) {
      m_nChoice = CHOICE_NEXT_RUN;
      UpdateData(FALSE);
    }
  }
  return TRUE;
}
