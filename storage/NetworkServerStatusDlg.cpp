#include "storage/NetworkServerStatusDlg.h"

#include "gui/Globals.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/MainIcon.h"
#include "gui/MessageBoxes.h"
#include "platform/ui/WinApi.h"

namespace {
constexpr UINT WM_HIDE_SERVER_TO_TRAY = WM_USER + 0x417;
}  // namespace

CNetworkServerStatusDlg::CNetworkServerStatusDlg() : CDialog(IDD, nullptr) {}

CNetworkServerStatusDlg::~CNetworkServerStatusDlg() {
  RemoveTrayIcon();
  m_Server.Stop();
}

const MessageMap* CNetworkServerStatusDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CNetworkServerStatusDlg>(CDialog::GetMessageMap())
                                    .On(WM_SIZE, &CNetworkServerStatusDlg::OnSize)
                                    .On(WM_TIMER, &CNetworkServerStatusDlg::OnTimer)
                                    .Message(WM_TRAY_NOTIFY, &CNetworkServerStatusDlg::OnTrayNotify)
                                    .Message(WM_HIDE_SERVER_TO_TRAY, &CNetworkServerStatusDlg::OnHideToTray);
  return &map;
}

BOOL CNetworkServerStatusDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SendMessage(WM_SETICON, 0, reinterpret_cast<LPARAM>(GetMainIcon()));
  KString text = GetLangText(IDS_STATUS_TEXT);
  // Said first: without a password the server refuses every command.
  if (m_Server.GetPassword().IsEmpty()) text = GetLangText(IDS_NO_PASSWORD) + _T("\n\n") + text;
  const KString fingerprint = CNetworkSocket::GetCertificateFingerprint(m_Server.GetCertificate());
  // Sixteen pairs a line, so that the whole fingerprint shows.
  if (!fingerprint.IsEmpty()) text += _T("\n\nSHA-256:\n") + fingerprint.Left(48) + _T("\n") + fingerprint.Mid(48);
  SetDlgItemText(IDC_NETWORK_SERVER_TEXT, text);
  // The text is longer without a password: the log follows it closely
  // either way.
  FitStaticToText(this, IDC_NETWORK_SERVER_TEXT);
  SetWindowText(m_strTitle);
  ShowLog();
  SetTimer(TIMER_ID, TIMER_MS, nullptr);
  m_TrayData.cbSize = 952;
  m_TrayData.hWnd = m_hWnd;
  m_TrayData.uID = TRAY_ICON_ID;
  m_TrayData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_TrayData.uCallbackMessage = WM_TRAY_NOTIFY;
  m_TrayData.hIcon = GetMainIcon();
  int length = 0;
  for (const TCHAR* p = m_strTitle; *p && length < 63; ++p) m_TrayData.szTip[length++] = *p;
  m_TrayData.szTip[length] = 0;
  // The server starts out of sight, in the notification area, where the
  // desktop has one; else its window is the only way to it.
  m_bUsesTray = ui::IsSystemTrayAvailable();
  if (m_bUsesTray) OnSize(SIZE_MINIMIZED, 0, 0);
  else ShowWindow(SW_SHOW);
  return TRUE;
}

void CNetworkServerStatusDlg::AddTrayIcon() {
  if (!m_bInTray && Shell_NotifyIcon(NIM_ADD, &m_TrayData)) m_bInTray = TRUE;
}

void CNetworkServerStatusDlg::RemoveTrayIcon() {
  if (m_bInTray && Shell_NotifyIcon(NIM_DELETE, &m_TrayData)) m_bInTray = FALSE;
}

void CNetworkServerStatusDlg::ShowLog() {
  const CNetworkClientLog& log = m_Server.GetLog();
  const uint64_t changes = log.GetChangeCount();
  if (changes == m_nShownLog) return;
  m_nShownLog = changes;
  const KStringArray lines = log.GetRecent();
  KString text;
  for (int i = 0; i < lines.GetSize(); ++i) text += (i ? _T("\r\n") : _T("")) + lines[i];
  SetDlgItemText(IDC_NETWORK_SERVER_LOG, text);
  // The newest line in view.
  if (CWnd* edit = GetDlgItem(IDC_NETWORK_SERVER_LOG)) {
    edit->SendMessage(EM_SETSEL, text.GetLength(), text.GetLength());
    edit->SendMessage(EM_SCROLLCARET);
  }
}

void CNetworkServerStatusDlg::OnTimer(UINT_PTR id) {
  if (id == TIMER_ID) ShowLog();
}

void CNetworkServerStatusDlg::OnSize(UINT type, int, int) {
  if (type == SIZE_MINIMIZED) {
    // Without a notification area a minimised window stays on the desktop's
    // task list, where the user finds it again.
    if (!m_bUsesTray) return;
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
    ShowLog();
    return 1;
  }
  return 0;
}

void CNetworkServerStatusDlg::OnCancel() {
  if (AskQuestion(IDS_STOP_QUESTION, MB_YESNO) != IDYES) return;
  if (m_Server.GetCommandCount() && AskQuestion(IDS_STOP_WHILE_BUSY, MB_YESNO | MB_DEFBUTTON2) != IDYES) return;
  End();
}

void CNetworkServerStatusDlg::End() {
  if (m_bEnded) return;
  // No new connection is taken; those under way finish.
  m_Server.Stop();
  m_Server.GetLog().Write(GetLangText(IDS_STOPPED));
  RemoveTrayIcon();
  m_bEnded = TRUE;
  if (m_hWnd) KillTimer(TIMER_ID);
  DestroyWindow();
  PostQuitMessage(0);
}
