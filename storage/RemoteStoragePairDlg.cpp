#include "storage/RemoteStoragePairDlg.h"

#include "engine/storages/online/OnlineStorageAddress.h"
#include "gui/FolderBrowse.h"
#include "gui/LangManager.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/FileAttributes.h"

namespace {

KString TrimmedText(const CString& text) {
  KString trimmed(text);
  trimmed.TrimLeft();
  trimmed.TrimRight();
  return trimmed;
}

// A host name, an IPv4 address or a bracketed IPv6 one, with the TLS suffix
// the FTP logon keeps in the server text already cut off. Anything with a
// scheme, a path, a user part or a blank would reach another server than
// the one the user sees, or none.
bool IsFtpHostName(const KString& host) {
  if (host.IsEmpty() || host.GetLength() > 255) return false;
  for (int i = 0; i < host.GetLength(); ++i) {
    const TCHAR c = host[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
    if (!plain) return false;
  }
  return host[0] != '.' && host[0] != '-';
}

void ShowPairProblem(int text, const KString& detail) {
  const KString message =
      g_pLangManager ? g_pLangManager->GetMessage(text, static_cast<const TCHAR*>(detail)) : detail;
  ShowTextMessage(message, MB_OK | MB_ICONERROR);
}

}  // namespace

CRemoteStoragePairDlg::CRemoteStoragePairDlg(CLocalRemoteBackupStorages* pair, CWnd* parent)
    : CDialog(IDD, parent), m_pPair(pair) {}

const MessageMap* CRemoteStoragePairDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CRemoteStoragePairDlg>(CDialog::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_RSPAIR_BROWSE, &CRemoteStoragePairDlg::OnBrowse)
                                    .Control(EN_CHANGE, IDC_RSPAIR_SERVER, &CRemoteStoragePairDlg::OnServerChanged);
  return &map;
}

BOOL CRemoteStoragePairDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const CBackupStorageInfo& local = m_pPair->GetLocal();
  const CBackupStorageInfo& remote = m_pPair->GetRemote();
  // A pair never set shows empty boxes and the FTP port; a remote side
  // that is no sending kind (written by hand) is shown as FTP, which is
  // what OK makes of it.
  SetDlgItemText(IDC_RSPAIR_FOLDER, local.IsNeedSend() ? KString() : local.GetLocalStorageRoot());
  const bool sends = remote.IsNeedFTPSend() != FALSE;
  SetDlgItemText(IDC_RSPAIR_SERVER, sends ? remote.m_FTPLogon.m_strServer : KString());
  SetDlgItemInt(IDC_RSPAIR_PORT, sends && remote.m_FTPLogon.m_nPort > 0 ? remote.m_FTPLogon.m_nPort : 21, FALSE);
  SetDlgItemText(IDC_RSPAIR_USER, sends ? remote.m_FTPLogon.m_strUser : KString());
  SetDlgItemText(IDC_RSPAIR_PASSWORD, sends ? remote.m_FTPLogon.m_strPassword : KString());
  SetDlgItemText(IDC_RSPAIR_PATH, sends ? remote.m_strFTPPath : KString());
  OnServerChanged();
  return TRUE;
}

void CRemoteStoragePairDlg::OnBrowse() {
  const KString title = g_pLangManager ? g_pLangManager->GetMessage(IDS_RSPAIR_BROWSE_TITLE) : KString();
  InvokeSelectDirectoryDlg(m_hWnd, title, IDC_RSPAIR_FOLDER);
}

void CRemoteStoragePairDlg::OnServerChanged() {
  // An online storage's address names its own endpoint and port.
  CString server;
  GetDlgItemText(IDC_RSPAIR_SERVER, server);
  const bool online = COnlineStorageAddress::GetKind(TrimmedText(server)) != COnlineStorageAddress::KIND_NONE;
  if (CWnd* port = GetDlgItem(IDC_RSPAIR_PORT)) port->EnableWindow(!online);
}

BOOL CRemoteStoragePairDlg::ReadFields(CBackupStorageInfo& local, CBackupStorageInfo& remote) {
  CString text;
  GetDlgItemText(IDC_RSPAIR_FOLDER, text);
  local.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  local.m_strStoragePath = TrimmedText(text);
  local.m_strArchiveFile.Empty();
  if (remote.m_nStorageType != CBackupStorageInfo::STORAGE_ZIP_COPY_FTP)
    remote.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  GetDlgItemText(IDC_RSPAIR_SERVER, text);
  remote.m_FTPLogon.m_strServer = TrimmedText(text);
  GetDlgItemText(IDC_RSPAIR_USER, text);
  remote.m_FTPLogon.m_strUser = TrimmedText(text);
  // A password keeps its blanks: they may be part of it.
  GetDlgItemText(IDC_RSPAIR_PASSWORD, text);
  remote.m_FTPLogon.m_strPassword = KString(text);
  GetDlgItemText(IDC_RSPAIR_PATH, text);
  remote.m_strFTPPath = TrimmedText(text);
  // An online storage takes no port: whatever the disabled box holds.
  const bool online = COnlineStorageAddress::GetKind(remote.m_FTPLogon.m_strServer) != COnlineStorageAddress::KIND_NONE;
  GetDlgItemText(IDC_RSPAIR_PORT, text);
  const KString port = TrimmedText(text);
  remote.m_FTPLogon.m_nPort = online ? 21 : 0;
  if (port.IsEmpty() || port.GetLength() > 5) return online;
  int value = 0;
  for (int i = 0; i < port.GetLength(); ++i) {
    if (port[i] < '0' || port[i] > '9') return online;
    value = value * 10 + (port[i] - '0');
  }
  remote.m_FTPLogon.m_nPort = value;
  return TRUE;
}

int CRemoteStoragePairDlg::CheckPair(const CBackupStorageInfo& local, const CBackupStorageInfo& remote,
                                     KString& detail) {
  detail = local.m_strStoragePath;
  if (detail.IsEmpty()) return IDS_RSPAIR_NO_FOLDER;
  const DWORD attributes = GetFileAttributesW(static_cast<const TCHAR*>(detail));
  if (detail[0] != '/' || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return IDS_RSPAIR_NOT_A_FOLDER;

  const CFTPclient::CLogonInfo& logon = remote.m_FTPLogon;
  detail = logon.m_strServer;
  if (detail.IsEmpty()) return IDS_RSPAIR_NO_SERVER;
  const COnlineStorageAddress::EKind kind = COnlineStorageAddress::GetKind(logon.m_strServer);
  if (kind == COnlineStorageAddress::KIND_NONE) {
    if (!IsFtpHostName(logon.GetHostName())) return IDS_RSPAIR_BAD_SERVER;
    if (logon.m_nPort < 1 || logon.m_nPort > 65535) return IDS_RSPAIR_BAD_PORT;
    if (logon.m_strUser.IsEmpty()) return IDS_RSPAIR_NO_USER;
    return 0;
  }
  COnlineStorageAddress address;
  KString why;
  if (!address.Parse(logon.m_strServer, remote.m_strFTPPath, why)) {
    // The text ends the sentence itself.
    while (!why.IsEmpty() && why[why.GetLength() - 1] == '.') why = why.Left(why.GetLength() - 1);
    detail = why;
    return IDS_RSPAIR_BAD_ADDRESS;
  }
  // Azure takes the account from the address when the user is empty.
  if (kind == COnlineStorageAddress::KIND_AZURE) return logon.m_strPassword.IsEmpty() ? IDS_RSPAIR_NO_ACCOUNT_KEY : 0;
  return logon.m_strUser.IsEmpty() || logon.m_strPassword.IsEmpty() ? IDS_RSPAIR_NO_KEY : 0;
}

void CRemoteStoragePairDlg::OnOK() {
  CBackupStorageInfo local = m_pPair->GetLocal(), remote = m_pPair->GetRemote();
  KString detail;
  int problem = ReadFields(local, remote) ? CheckPair(local, remote, detail) : IDS_RSPAIR_BAD_PORT;
  if (problem) {
    struct {
      int text, control;
    } const focus[] = {{IDS_RSPAIR_NO_FOLDER, IDC_RSPAIR_FOLDER},    {IDS_RSPAIR_NOT_A_FOLDER, IDC_RSPAIR_FOLDER},
                       {IDS_RSPAIR_NO_SERVER, IDC_RSPAIR_SERVER},    {IDS_RSPAIR_BAD_SERVER, IDC_RSPAIR_SERVER},
                       {IDS_RSPAIR_BAD_ADDRESS, IDC_RSPAIR_SERVER},  {IDS_RSPAIR_BAD_PORT, IDC_RSPAIR_PORT},
                       {IDS_RSPAIR_NO_USER, IDC_RSPAIR_USER},        {IDS_RSPAIR_NO_KEY, IDC_RSPAIR_USER},
                       {IDS_RSPAIR_NO_ACCOUNT_KEY, IDC_RSPAIR_PASSWORD}};
    ShowPairProblem(problem, detail);
    for (const auto& entry : focus)
      if (entry.text == problem)
        if (CWnd* control = GetDlgItem(entry.control)) control->SetFocus();
    return;
  }
  local.m_strStoragePath = local.GetLocalStorageRoot();  // ends with '/'
  const CBackupStorageInfo oldLocal = m_pPair->GetLocal(), oldRemote = m_pPair->GetRemote();
  m_pPair->GetLocal() = local;
  m_pPair->GetRemote() = remote;
  if (!m_pPair->Save()) {
    // The file is as it was; so is the caller's pair.
    m_pPair->GetLocal() = oldLocal;
    m_pPair->GetRemote() = oldRemote;
    ShowPairProblem(IDS_RSPAIR_NOT_SAVED, CLocalRemoteBackupStorages::GetFileName());
    return;
  }
  CDialog::OnOK();
}

INT_PTR RunRemoteStoragePairDialog(CWnd* parent) {
  CLocalRemoteBackupStorages pair;
  CRemoteStoragePairDlg dialog(&pair, parent ? parent : AfxGetMainWnd());
  return dialog.DoModal();
}
