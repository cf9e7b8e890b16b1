/*
 * Asks for an FTP logon and writes the input straight into the record behind m_pLogon. The server
 * text decides the state of the two check boxes: a click rewrites the suffix through SetSuffix,
 * and OnServerChanged then derives both boxes from the text again. Choosing a listed server copies
 * that earlier logon over the record. RunFTPLogonDialog moves the dialog to the GUI thread, and
 * AskFTPLogon uses it for a storage's logon.
 */
#include "storage/FTPLogonDlg.h"

#include "engine/storages/BackupStorageInfo.h"
#include "engine/storages/online/OnlineStorageAddress.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/StorageHelpers.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"

namespace {

const TCHAR* const kControlSuffix = _T("(ctrl)");
const TCHAR* const kBothSuffix = _T("(both)");

}  // namespace

CFTPLogonDlg::CFTPLogonDlg(CFTPclient::CLogonInfo* logon, CWnd* parent, int hintText)
    : CDialog(IDD, parent), m_pLogon(logon), m_nHintText(hintText) {}

CFTPLogonDlg::~CFTPLogonDlg() = default;

const MessageMap* CFTPLogonDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CFTPLogonDlg>(CDialog::GetMessageMap())
                                    .Control(CBN_SELCHANGE, IDC_FTPLOGON_SERVER, &CFTPLogonDlg::OnServerSelChange)
                                    .Control(CBN_KILLFOCUS, IDC_FTPLOGON_SERVER, &CFTPLogonDlg::OnServerChanged)
                                    .Control(BN_CLICKED, IDC_FTPLOGON_CTRL, &CFTPLogonDlg::OnControlClicked)
                                    .Control(BN_CLICKED, IDC_FTPLOGON_BOTH, &CFTPLogonDlg::OnBothClicked);
  return &map;
}

// The exchange binds directly to the caller's record, so every UpdateData(TRUE) changes it even if
// the user cancels later.
void CFTPLogonDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_FTPLOGON_SERVER, m_Server);
  DDX_KString(dx, IDC_FTPLOGON_SERVER, m_pLogon->m_strServer);
  DDX_Control(dx, IDC_FTPLOGON_HINT, m_Hint);
  DDX_Text(dx, IDC_FTPLOGON_PORT, m_pLogon->m_nPort);
  DDX_KString(dx, IDC_FTPLOGON_USER, m_pLogon->m_strUser);
  DDX_KString(dx, IDC_FTPLOGON_PASSWORD, m_pLogon->m_strPassword);
  DDX_Check(dx, IDC_FTPLOGON_CTRL, m_bControlConnection);
  DDX_Check(dx, IDC_FTPLOGON_BOTH, m_bBothConnections);
}

BOOL CFTPLogonDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (g_pLangManager) {
    SetWindowText(g_pLangManager->GetMessage(IDS_FTP_LOGON_TITLE));
    const struct {
      int id, text;
    } texts[] = {{IDC_FTPLOGON_SERVER_LABEL, 1151}, {IDC_FTPLOGON_PORT_LABEL, 1152}, {IDC_FTPLOGON_USER_LABEL, 1155},
                 {IDC_FTPLOGON_PASSWORD_LABEL, 1156}, {IDOK, 1283},                  {IDCANCEL, 471}};
    // Ids without a control in the dialog are skipped.
    for (const auto& text : texts)
      if (GetDlgItem(text.id)) SetDlgItemText(text.id, g_pLangManager->GetMessage(text.text));
    m_Hint.SetWindowText(g_pLangManager->GetMessage(m_nHintText));
    g_pLangManager->SelectBlock(_T("BSWizardPage"));
    SetDlgItemText(IDC_FTPLOGON_CTRL, g_pLangManager->GetText(_T("2356")));
    SetDlgItemText(IDC_FTPLOGON_BOTH, g_pLangManager->GetText(_T("2357")));
  }
  CScopedWaitCursor wait(this);
  CollectFTPLogons(m_EarlierLogons);
  m_EarlierLogons.Sort();
  for (CFTPclient::CLogonInfo* logon = m_EarlierLogons.GetFirst(); logon; logon = m_EarlierLogons.GetNext()) {
    const int index = m_Server.AddString(logon->m_strServer);
    // The item data points into m_EarlierLogons, so that list has to keep its elements for as long
    // as the box offers them.
    m_Server.SetItemData(index, reinterpret_cast<DWORD_PTR>(logon));
  }
  // A server of its own that no earlier logon names stays first and keeps
  // the record's values; otherwise the first earlier logon fills the record.
  const KString server = m_pLogon->m_strServer;
  // The inserted entry gets no item data. OnServerSelChange therefore finds a null pointer for it
  // and returns before it could overwrite the record.
  if (!server.IsEmpty() && m_Server.FindStringExact(-1, server) == CB_ERR) m_Server.InsertString(0, server);
  m_Server.SetCurSel(0);
  // SetCurSel sends no CBN_SELCHANGE, so the handler is called by hand. OnServerChanged follows
  // because the handler returns early for an entry without a logon, and the boxes must be set in
  // that case too.
  OnServerSelChange();
  OnServerChanged();
  return FALSE;
}

void CFTPLogonDlg::OnServerSelChange() {
  const int index = m_Server.GetCurSel();
  if (index == CB_ERR) return;
  auto* logon = reinterpret_cast<CFTPclient::CLogonInfo*>(m_Server.GetItemData(index));
  // CB_ERR is what GetItemData returns on failure, so it must not be used as a pointer either.
  if (!logon || logon == reinterpret_cast<CFTPclient::CLogonInfo*>(CB_ERR)) return;
  *m_pLogon = *logon;
  // The copied logon must reach the controls first: OnServerChanged begins with a save pass, which
  // would otherwise read the old texts back into the record.
  UpdateData(FALSE);
  OnServerChanged();
}

void CFTPLogonDlg::OnServerChanged() {
  UpdateData(TRUE);
  // Whatever the save pass read from the boxes is dropped, since the server text alone decides
  // them.
  m_bControlConnection = m_bBothConnections = 0;
  // "host(ctrl)" ticks the first box, "host(both)" ticks both, and plain "host" ticks neither.
  if (m_pLogon->m_strServer.Find(kControlSuffix) >= 0)
    m_bControlConnection = 1;
  else if (m_pLogon->m_strServer.Find(kBothSuffix) >= 0)
    m_bControlConnection = m_bBothConnections = 1;
  // "(both)" includes the control connection, so its box cannot be unticked separately while both
  // are on.
  if (CWnd* control = GetDlgItem(IDC_FTPLOGON_CTRL)) control->EnableWindow(m_bBothConnections == 0);
  UpdateData(FALSE);
}

void CFTPLogonDlg::OnControlClicked() {
  UpdateData(TRUE);
  SetSuffix(m_bControlConnection ? kControlSuffix : _T(""));
}

void CFTPLogonDlg::OnBothClicked() {
  UpdateData(TRUE);
  // Unticking this box steps back to "(ctrl)" and not to a plain server, so the control box stays
  // ticked.
  SetSuffix(m_bBothConnections ? kBothSuffix : kControlSuffix);
}

void CFTPLogonDlg::SetSuffix(const TCHAR* suffix) {
  KString& server = m_pLogon->m_strServer;
  // An online storage's address says itself how it is reached (https
  // unless it names a plain http endpoint): it takes no suffix.
  if (COnlineStorageAddress::GetKind(server) != COnlineStorageAddress::KIND_NONE) {
    // The click has already changed a box; this sets both back to what the unchanged address says.
    OnServerChanged();
    return;
  }
  // An old suffix is cut before the new one is added: "ftp.example.com(both)" has its bracket at
  // index 15, keeps the 15 characters before it and becomes "ftp.example.com(ctrl)".
  const int bracket = server.Find(TCHAR('('));
  if (bracket >= 0) server = server.Left(bracket);
  server += suffix;
  // The control must hold the new text before OnServerChanged, whose save pass copies the control
  // into the record.
  m_Server.SetWindowText(server);
  OnServerChanged();
}

void CFTPLogonDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  // An incomplete record keeps the dialog open, though the values entered so far are already in
  // it.
  if (!m_pLogon->IsHasAllFields()) {
    ShowInfoMessage(IDS_FTP_LOGON_INCOMPLETE, MB_OK);
    return;
  }
  CDialog::OnOK();
}

int RunFTPLogonDialog(CFTPclient::CLogonInfo* logon, CWnd* parent, int hintText) {
  if (!logon) return 0;
  int result = 0;
  // The lambda captures the locals by reference, so this relies on RunOnGuiThread returning only
  // after the dialog has closed.
  ui::RunOnGuiThread([&] {
    CFTPLogonDlg dialog(logon, parent ? parent : AfxGetMainWnd(), hintText);
    result = dialog.DoModal() == IDOK ? 1 : 0;
  });
  return result;
}

int AskFTPLogon(CBackupStorageInfo* storage, int hintText) {
  if (!storage) return 0;
  // Set before the dialog runs, so the storage stays an FTP storage even when the user cancels and
  // 0 is returned.
  storage->m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  return RunFTPLogonDialog(&storage->m_FTPLogon, nullptr, hintText);
}
