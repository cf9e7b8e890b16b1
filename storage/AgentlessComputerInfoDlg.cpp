/*
 * Edits one computer's record in a dialog that works on its own copy, m_Record, which the caller
 * reads after DoModal returns IDOK. DoDataExchange links three layers: a load pass goes from the
 * record through the plain members to the controls, a save pass goes the other way. Handlers
 * therefore call UpdateData(TRUE) before they read the record and UpdateData(FALSE) after they
 * change it. OnOK checks the record, names its log file and may run TestConnection, which can add
 * a confirmed fingerprint to the record before the dialog closes.
 */
#include "storage/AgentlessComputerInfoDlg.h"

#include "engine/base/BackupFileNames.h"
#include "util/PathUtil.h"

#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "gui/WindowRoads.h"
#include "platform/ui/FileDialog.h"
#include "storage/SealedPasswordFields.h"

namespace {

CString C(const KString& text) { return CString(static_cast<const TCHAR*>(text)); }
KString K(const CString& text) { return KString(text.GetString()); }

}  // namespace

CAgentlessComputerInfoDlg::CAgentlessComputerInfoDlg(const CAgentlessFileSystem::CComputerData& record, CWnd* parent)
    : CDialog(IDD, parent), m_Record(record) {}

const MessageMap* CAgentlessComputerInfoDlg::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CAgentlessComputerInfoDlg>(CDialog::GetMessageMap())
          .Control(EN_KILLFOCUS, IDC_AGENTLESS_COMPUTER, &CAgentlessComputerInfoDlg::OnComputerKillFocus)
          .Command(IDC_AGENTLESS_PEM1_BROWSE, &CAgentlessComputerInfoDlg::OnBrowseFirst)
          .Command(IDC_AGENTLESS_PEM2_BROWSE, &CAgentlessComputerInfoDlg::OnBrowseSecond)
          .Command(IDC_AGENTLESS_CERTIFICATE, &CAgentlessComputerInfoDlg::OnGenerateCertificate);
  return &map;
}

void CAgentlessComputerInfoDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // A load pass starts from the record, so a change made directly to m_Record shows after
  // UpdateData(FALSE), while text typed since the last save pass is replaced.
  if (!dx->m_bSaveAndValidate) {
    m_strComputer = C(m_Record.m_strComputerName);
    m_strUser = C(m_Record.m_strUserName);
    m_strPassword = C(m_Record.m_strPassword);
    m_strFirstPEM = C(m_Record.m_strFirstPEMFile);
    m_strSecondPEM = C(m_Record.m_strSecondPEMFile);
    m_strFolder = C(m_Record.m_strAgentFolder);
    m_nPort = static_cast<UINT>(m_Record.m_nPort);
    m_nTimeout = static_cast<UINT>(m_Record.m_nTimeout);
    m_bTLS = m_Record.m_bTLS;
  }
  DDX_Text(dx, IDC_AGENTLESS_COMPUTER, m_strComputer);
  DDX_Text(dx, IDC_AGENTLESS_USER, m_strUser);
  DDX_Text(dx, IDC_AGENTLESS_PASSWORD, m_strPassword);
  DDX_Check(dx, IDC_AGENTLESS_TLS, m_bTLS);
  DDX_Text(dx, IDC_AGENTLESS_PORT, m_nPort);
  DDX_Text(dx, IDC_AGENTLESS_TIMEOUT, m_nTimeout);
  DDX_Text(dx, IDC_AGENTLESS_PEM1, m_strFirstPEM);
  DDX_Text(dx, IDC_AGENTLESS_PEM2, m_strSecondPEM);
  DDX_Text(dx, IDC_AGENTLESS_FOLDER, m_strFolder);
  // This copy has to follow the DDX calls, which have just brought the controls' contents into the
  // members.
  if (dx->m_bSaveAndValidate) {
    m_Record.m_strComputerName = K(m_strComputer);
    m_Record.m_strUserName = K(m_strUser);
    // A locked field's text is never taken: its password stays sealed.
    if (m_Record.m_strSealedPassword.IsEmpty()) m_Record.m_strPassword = K(m_strPassword);
    m_Record.m_strFirstPEMFile = K(m_strFirstPEM);
    m_Record.m_strSecondPEMFile = K(m_strSecondPEM);
    m_Record.m_strAgentFolder = K(m_strFolder);
    m_Record.m_nPort = static_cast<int>(m_nPort);
    m_Record.m_nTimeout = static_cast<int>(m_nTimeout);
    m_Record.m_bTLS = m_bTLS;
  }
}

BOOL CAgentlessComputerInfoDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(IDC_AGENTLESS_USER_LABEL, GetLangText(IDS_USER_NAME_LABEL));
  SetDlgItemText(IDC_AGENTLESS_PASSWORD_LABEL, GetLangText(IDS_PASSWORD_LABEL));
  if (g_pLangManager)
    SetDlgItemText(IDC_AGENTLESS_EXPLANATION,
                   g_pLangManager->GetMessage(IDS_AGENTLESS_HINT, static_cast<const TCHAR*>(GetAgentFolder(_T("COMPUTER")))));
  // The field is locked only when a sealed password exists without its clear text. This runs after
  // the base call and the general hint, so the locked display and the reason replace what those
  // put there.
  if (m_Record.m_strPassword.IsEmpty() && !m_Record.m_strSealedPassword.IsEmpty()) {
    ShowSealedPasswordField(this, IDC_AGENTLESS_PASSWORD, m_Record.m_strSealedPassword);
    if (g_pLangManager)
      SetDlgItemText(IDC_AGENTLESS_EXPLANATION,
                     g_pLangManager->GetMessage(IDS_AGENTLESS_PASSWORD_SEALED,
                                                static_cast<const TCHAR*>(m_Record.m_strPasswordProblem)));
  }
  // The certificate dialog belongs to a higher window folder: without its
  // road (a program that has no such dialog) the button is not offered.
  if (CWnd* generate = GetDlgItem(IDC_AGENTLESS_CERTIFICATE))
    generate->ShowWindow(GetWindowRoads().GenerateCertificate ? SW_SHOW : SW_HIDE);
  return TRUE;
}

// Both replacements act on the name alone, before the folder is put in front: "srv.example/a"
// becomes "srv_example_a.txt" inside agentless.logs. A null name counts as empty.
KString CAgentlessComputerInfoDlg::GetAgentlessLogFileName(const TCHAR* computerName) {
  KString name = computerName ? computerName : _T("");
  name.Replace(_T("."), _T("_"));
  // The name is a file name of its own: no separator may lead elsewhere.
  name.Replace(_T("/"), _T("_"));
  KString path;
  path.Format(_T("%s%s%s.txt"), static_cast<const TCHAR*>(GetFNFromSessionBackupHome(_T("agentless.logs"), 0)), _T("/"),
              static_cast<const TCHAR*>(name));
  return path;
}

// The argument is ignored, which is why OnInitDialog can pass a placeholder name and still show
// the folder that OnComputerKillFocus fills in.
KString CAgentlessComputerInfoDlg::GetAgentFolder(const TCHAR*) { return GetProgramFolder(); }

void CAgentlessComputerInfoDlg::OnComputerKillFocus() {
  if (!UpdateData(TRUE)) return;
  // The folder is proposed only while it is empty, so one the user typed is kept. The save pass
  // above makes this test see the current text, and the load pass below shows the proposal.
  if (m_Record.m_strAgentFolder.IsEmpty() && !m_Record.m_strComputerName.IsEmpty()) {
    m_Record.m_strAgentFolder = GetAgentFolder(m_Record.m_strComputerName);
    UpdateData(FALSE);
  }
}

void CAgentlessComputerInfoDlg::OnBrowseFirst() { Browse(IDC_AGENTLESS_PEM1); }
void CAgentlessComputerInfoDlg::OnBrowseSecond() { Browse(IDC_AGENTLESS_PEM2); }

void CAgentlessComputerInfoDlg::OnGenerateCertificate() {
  // The generation reports its own success or failure; the PEM fields stay
  // as they are.
  if (GetWindowRoads().GenerateCertificate) GetWindowRoads().GenerateCertificate(this);
}

void CAgentlessComputerInfoDlg::Browse(int editId) {
  CFileDialog dialog(TRUE, _T("pem"), _T("*.pem"), OFN_HIDEREADONLY | OFN_NOCHANGEDIR, nullptr, this);
  // Only the edit control changes here; the record receives the path at the next save pass, at the
  // latest in OnOK. Cancelling the file dialog leaves the field alone.
  if (dialog.DoModal() == IDOK) SetDlgItemText(editId, dialog.GetPathName());
}

// Each check that fails returns without EndDialog, so the dialog stays open with the user's input.
void CAgentlessComputerInfoDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (!m_Record.IsValid()) {
    ShowInfoMessage(IDS_AGENTLESS_INCOMPLETE, MB_OK);
    return;
  }
  if (!CheckPasswordsCanBeKept(m_bCanKeepPassword, {&m_Record.m_strPassword})) return;
  // The log file name is derived from the computer name just saved, and must be set before the
  // test because TestConnection builds its connection object from m_Record.
  m_Record.m_strLogFile = GetAgentlessLogFileName(m_Record.m_strComputerName);
  // Answering No skips the test and accepts the entry untested; after Yes, a FALSE from
  // TestConnection keeps the dialog open.
  if (AskQuestion(IDS_AGENTLESS_TEST_QUESTION, MB_YESNO) == IDYES && !TestConnection()) return;
  EndDialog(IDOK);
}

BOOL CAgentlessComputerInfoDlg::TestConnection() {
  // A second pass happens only after a fingerprint was pinned. Since pinning requires an empty
  // m_strAgentFingerprint and fills it, the second pass cannot pin again and the loop ends there
  // at the latest.
  for (;;) {
    // Constructed anew in each pass, so that the repeated request works from the record with the
    // pinned fingerprint.
    CAgentlessFileSystem::CComputerInfo computer(m_Record);
    int answered;
    {
      // The inner scope ends the wait cursor before a message box or question appears.
      CScopedWaitCursor wait(this);
      answered = computer.Request(_T("NULL NULL"), nullptr, 0);
    }
    if (answered) {
      ShowMessage(IDS_AGENTLESS_TEST_WORKS, MB_ICONINFORMATION);
      return TRUE;
    }
    // The engine sent nothing to an agent it does not know: the user
    // compares the fingerprint it showed with the agent's log, and a
    // confirmed one is pinned in the record before the test goes on.
    const KString shown = computer.GetPresentedFingerprint();
    // The question comes last in the condition, so the user is asked only when a fingerprint was
    // presented and the record holds neither a pinned one nor a second PEM file. A refusal falls
    // through to the error message.
    if (!shown.IsEmpty() && m_Record.m_strAgentFingerprint.IsEmpty() && m_Record.m_strSecondPEMFile.IsEmpty() &&
        ConfirmFingerprint(shown)) {
      m_Record.m_strAgentFingerprint = shown;
      continue;
    }
    const KString text = GetLangText(IDS_AGENTLESS_UNREACHABLE) + _T("\n\n") + computer.GetErrorText();
    // OK keeps the entry although the agent did not answer; Cancel returns FALSE and leads back to
    // the fields.
    return ShowTextMessage(text, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
  }
}

BOOL CAgentlessComputerInfoDlg::ConfirmFingerprint(const KString& fingerprint) {
  // Without a language manager the bare fingerprint serves as the question, so the user still sees
  // what is being confirmed.
  const KString text = g_pLangManager ? g_pLangManager->GetMessage(IDS_AGENTLESS_CONFIRM_CERTIFICATE,
                                                                   static_cast<const TCHAR*>(m_Record.m_strComputerName),
                                                                   static_cast<const TCHAR*>(fingerprint))
                                      : fingerprint;
  return ShowTextMessage(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}
