#include "storage/NetworkServerStatusDlg.h"

#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/MainIcon.h"
#include "gui/MessageBoxes.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "util/CaseTables.h"

namespace {
constexpr UINT WM_HIDE_SERVER_TO_TRAY = WM_USER + 0x417;
constexpr int kNetworkClientTitle = 2975;
constexpr int kCannotShowWindow = 109;
constexpr int kPasswordOnCommandLine = 44131;
}  // namespace

CNetworkServerStatusDlg::CNetworkServerStatusDlg() : CDialog(IDD, nullptr) {}

CNetworkServerStatusDlg::~CNetworkServerStatusDlg() {
  RemoveTrayIcon();
  m_Server.Stop();
}

const MessageMap* CNetworkServerStatusDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CNetworkServerStatusDlg>(CDialog::GetMessageMap())
                                    .On(WM_SIZE, &CNetworkServerStatusDlg::OnSize)
                                    .Message(WM_TRAY_NOTIFY, &CNetworkServerStatusDlg::OnTrayNotify)
                                    .Message(WM_HIDE_SERVER_TO_TRAY, &CNetworkServerStatusDlg::OnHideToTray);
  return &map;
}

BOOL CNetworkServerStatusDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SendMessage(WM_SETICON, 0, reinterpret_cast<LPARAM>(GetMainIcon()));
  KString text = GetLangText(IDS_STATUS_TEXT);
  const KString fingerprint = CNetworkSocket::GetCertificateFingerprint(m_Server.GetCertificate());
  // Sixteen pairs a line, so that the whole fingerprint shows.
  if (!fingerprint.IsEmpty()) text += _T("\n\nSHA-256:\n") + fingerprint.Left(48) + _T("\n") + fingerprint.Mid(48);
  SetDlgItemText(IDC_NETWORK_SERVER_TEXT, text);
  SetWindowText(m_strTitle);
  m_TrayData.cbSize = 952;
  m_TrayData.hWnd = m_hWnd;
  m_TrayData.uID = TRAY_ICON_ID;
  m_TrayData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_TrayData.uCallbackMessage = WM_TRAY_NOTIFY;
  m_TrayData.hIcon = GetMainIcon();
  int length = 0;
  for (const TCHAR* p = m_strTitle; *p && length < 63; ++p) m_TrayData.szTip[length++] = *p;
  m_TrayData.szTip[length] = 0;
  // The server starts out of sight, in the notification area.
  OnSize(SIZE_MINIMIZED, 0, 0);
  return TRUE;
}

void CNetworkServerStatusDlg::AddTrayIcon() {
  if (!m_bInTray && Shell_NotifyIcon(NIM_ADD, &m_TrayData)) m_bInTray = TRUE;
}

void CNetworkServerStatusDlg::RemoveTrayIcon() {
  if (m_bInTray && Shell_NotifyIcon(NIM_DELETE, &m_TrayData)) m_bInTray = FALSE;
}

void CNetworkServerStatusDlg::OnSize(UINT type, int, int) {
  if (type == SIZE_MINIMIZED) {
    AddTrayIcon();
    // Hidden right away, the window would be shown again by the minimising
    // itself.
    PostMessage(WM_HIDE_SERVER_TO_TRAY);
    return;
  }
  RemoveTrayIcon();
  SetForegroundWindow();
}

LRESULT CNetworkServerStatusDlg::OnHideToTray(WPARAM, LPARAM) {
  if (m_bInTray) ShowWindow(SW_HIDE);
  return 0;
}

LRESULT CNetworkServerStatusDlg::OnTrayNotify(WPARAM, LPARAM mouse) {
  if (static_cast<UINT>(mouse) == WM_LBUTTONDOWN) {
    ShowWindow(SW_RESTORE);
    ShowWindow(SW_SHOW);
    OnSize(SIZE_RESTORED, 0, 0);
    return 1;
  }
  return 0;
}

void CNetworkServerStatusDlg::OnCancel() {
  if (AskQuestion(IDS_STOP_QUESTION, MB_YESNO) != IDYES) return;
  if (m_Server.GetCommandCount() && AskQuestion(IDS_STOP_WHILE_BUSY, MB_YESNO | MB_DEFBUTTON2) != IDYES) return;
  // No new connection is taken; those under way finish.
  m_Server.Stop();
  RemoveTrayIcon();
  m_bEnded = TRUE;
  DestroyWindow();
  PostQuitMessage(0);
}

int HandleNetworkClientSwitch(const KString& argument) {
  const int colon = argument.Find(_T(':'));
  if (colon < 0) return 0;
  if (colon + 1 < argument.GetLength()) {
    // A password on the command line is for every user of the computer to
    // read: it is refused, not used.
    ShowInfoMessage(kPasswordOnCommandLine, 0);
    return 1;
  }
  int port = 0;
  for (int i = 0; i < colon; ++i) {
    const TCHAR c = argument[i];
    if (c < _T('0') || c > _T('9') || port > 65535) return 1;
    port = port * 10 + (c - _T('0'));
  }
  // Set once, before the server listens; only read afterwards. An empty
  // password lets no console in.
  g_NetworkClientPassword = CProgramRegistryKey(HKEY_CURRENT_USER).GetStringValue(CNetworkClientServer::PASSWORD_VALUE);
  CNetworkServerStatusDlg dialog;
  dialog.m_Server.SetPassword(g_NetworkClientPassword);
  dialog.m_Server.SetAddress(CProgramRegistryKey(HKEY_CURRENT_USER).GetStringValue(CNetworkClientServer::ADDRESS_VALUE));
  if (port < 1 || port > 65535 || !dialog.m_Server.Start(static_cast<unsigned>(port))) return 1;
  KString version = g_pLangManager ? g_pLangManager->GetVersionText() : KString();
  dialog.m_strTitle.Format(_T("%s (%s)"), static_cast<const TCHAR*>(GetLangText(kNetworkClientTitle)),
                           static_cast<const TCHAR*>(version));
  if (!dialog.Create(CNetworkServerStatusDlg::IDD, nullptr)) {
    ShowMessage(kCannotShowWindow, MB_OK | MB_ICONSTOP);
    return 1;
  }
  CWinApp* app = AfxGetApp();
  CWnd* previous = app ? app->m_pMainWnd : nullptr;
  if (app) app->m_pMainWnd = &dialog;
  ui::PumpMessagesUntil([&dialog] { return dialog.HasEnded() || !dialog.m_hWnd || !::IsWindow(dialog.m_hWnd); });
  if (app) app->m_pMainWnd = previous;
  return 1;
}
