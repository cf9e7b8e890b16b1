/*
 * Shows a path with its error text and lets the user change the path, pick one of three choices
 * and ask for replacement after a reboot. The constructor and OnInitDialog load the members from
 * the caller's question, DoDataExchange moves them to and from the controls, and OnOK writes them
 * back. The question is held by pointer and must outlive the dialog. OnStop ends the dialog with a
 * result of its own and leaves the question as it was.
 */
#include "runs/RestoreFileErrorDlg.h"

#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ReminderDlg.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApp.h"
#include "runs/AskOverWriteDlg.h"
#include "util/PathUtil.h"

namespace {
constexpr int kQuestionText = 3020;
constexpr int kRebootNoticeText = 3022;
}  // namespace

CRestoreFileErrorDlg::CRestoreFileErrorDlg(CRestoreErrorQuestion* question, CWnd* parent)
    : CDialog(IDD, parent), m_pQuestion(question) {
  m_nAfterReboot = question->RebootReplace ? 1 : 0;
  // Choices run from 0 to 2: a 1 is kept, while -1 or 5 falls back to 0.
  m_nChoice = question->Choice >= 0 && question->Choice <= 2 ? question->Choice : 0;
}

const MessageMap* CRestoreFileErrorDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CRestoreFileErrorDlg>(CDialog::GetMessageMap())
                                    .Command(IDC_RFE_BROWSE, &CRestoreFileErrorDlg::OnBrowse)
                                    .Command(IDC_RFE_AFTER_REBOOT, &CRestoreFileErrorDlg::OnAfterReboot)
                                    .Command(IDC_RFE_STOP, &CRestoreFileErrorDlg::OnStop);
  return &map;
}

void CRestoreFileErrorDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_RFE_PATH, m_strPath);
  DDX_Check(dx, IDC_RFE_AFTER_REBOOT, m_nAfterReboot);
  DDX_Radio(dx, IDC_RFE_CHOICE_FIRST, m_nChoice);
}

BOOL CRestoreFileErrorDlg::OnInitDialog() {
  const KString question =
      g_pLangManager ? g_pLangManager->GetMessage(kQuestionText, static_cast<const TCHAR*>(m_pQuestion->Path),
                                                  static_cast<const TCHAR*>(m_pQuestion->ErrorText))
                     : m_pQuestion->Path;
  // Set before the base call, which copies the members into the controls.
  m_strPath = CString(static_cast<const TCHAR*>(m_pQuestion->Path));
  CDialog::OnInitDialog();
  SetDlgItemText(IDC_RFE_QUESTION, CString(static_cast<const TCHAR*>(question)));
  if (m_pQuestion->File) {
    SetDlgItemText(IDC_RFE_SIZE, CString(static_cast<const TCHAR*>(CAskOverWriteDlg::FormatSize(m_pQuestion->File->Size))));
    SetDlgItemText(IDC_RFE_TIME, CString(static_cast<const TCHAR*>(CAskOverWriteDlg::FormatTime(m_pQuestion->File->Time))));
  }
  if (CWnd* icon = GetDlgItem(IDC_RFE_ICON))
    icon->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(AfxGetResourceHandle(), u"IDI_DISK_FILE")), 0);
  return TRUE;
}

void CRestoreFileErrorDlg::OnBrowse() {
  // Fetches every field first, because UpdateData(FALSE) below writes them all back and would undo
  // a tick or choice just made.
  UpdateData(TRUE);
  const KString path(static_cast<const TCHAR*>(m_strPath));
  const TCHAR* name = GetShortFileName(path);
  // The last dot of the name alone counts, not one in a folder: "a.tar.gz" gives "gz", and a name
  // without a dot gives no default extension.
  const TCHAR* dot = nullptr;
  for (const TCHAR* c = name; *c; ++c)
    if (*c == '.') dot = c;
  CFileDialog dialog(FALSE, dot ? dot + 1 : nullptr, name, OFN_HIDEREADONLY | OFN_NOCHANGEDIR, nullptr, this);
  if (dialog.DoModal() != IDOK) return;
  m_strPath = dialog.GetPathName();
  UpdateData(FALSE);
}

void CRestoreFileErrorDlg::OnAfterReboot() {
  UpdateData(TRUE);
  if (m_nAfterReboot) {
    CReminderDlg reminder(this, _T("rRebootNotice"), kRebootNoticeText);
    reminder.DoModal();
  }
}

void CRestoreFileErrorDlg::OnStop() {
  if (AskQuestion(IDS_RESTORE_ERROR_STOP_QUESTION, MB_YESNO) == IDYES) EndDialog(IDC_RFE_STOP);
}

void CRestoreFileErrorDlg::OnOK() {
  UpdateData(TRUE);
  m_pQuestion->RebootReplace = m_nAfterReboot;
  m_pQuestion->Choice = m_nChoice;
  // An emptied field keeps the path the question came with.
  if (!m_strPath.IsEmpty()) m_pQuestion->Path = KString(static_cast<const TCHAR*>(m_strPath));
  EndDialog(IDOK);
}
