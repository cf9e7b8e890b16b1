/*
 * Shows the dial-up, proxy and FTP settings of a configuration record and writes the user's
 * changes back into it. Activating the page fills the two lists first and then loads the controls
 * from the record through DoDataExchange. OnApply runs the same exchange the other way, and Next
 * goes through OnApply, so both leave the record updated.
 */
#include "shell/ConnectionSettings.h"

#include "engine/storages/BackupStorage.h"
#include "gui/AdviserWnd.h"
#include "gui/LangManager.h"

namespace {

// The texts of the record are the engine's; the controls exchange the
// layer's.
void ExchangeText(CDataExchange* dx, int id, KString& value) {
  // The control works on a copy, so loading the page leaves the record's text untouched; only the
  // saving direction assigns it.
  CString text(static_cast<const TCHAR*>(value));
  DDX_Text(dx, id, text);
  if (dx->m_bSaveAndValidate) value = text.GetString();
}

CString LangText(int number) {
  return g_pLangManager ? CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(number))) : CString();
}

constexpr int kNoDialUpText = 740;
constexpr int kUserNameText = 1155;
constexpr int kPasswordText = 1156;
// The type names are nine messages in a row, 1170 to 1178, so the number of a type is also its
// offset from the first text.
constexpr int kFirstProxyTypeText = 1170;
constexpr int kProxyTypeCount = 9;
constexpr int kConnectionAdvice = 5023;

}  // namespace

CConnectionSettings::CConnectionSettings(CConfigurationInfo* config, UINT templateId)
    : CBaseSettingsPage(config, templateId) {}

void CConnectionSettings::DoDataExchange(CDataExchange* dx) {
  CBaseSettingsPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_CONN_PROXY_TYPE, m_ProxyType);
  DDX_Control(dx, IDC_CONN_DIALUP_LINE, m_DialUpLine);
  CConfigurationInfo* config = GetConfiguration();
  // Without a record the two lists are still attached to their controls, but no value is
  // exchanged.
  if (!config) return;

  CString line(static_cast<const TCHAR*>(config->m_strDialUpConnection));
  DDX_CBString(dx, IDC_CONN_DIALUP_LINE, line);
  // An empty list offers no choice, so the connection is stored as an empty text whatever the box
  // returned.
  if (dx->m_bSaveAndValidate) config->m_strDialUpConnection = m_DialUpLine.GetCount() == 0 ? _T("") : line.GetString();
  ExchangeText(dx, IDC_CONN_DIALUP_USER, config->m_strDialUpUser);
  ExchangeText(dx, IDC_CONN_DIALUP_PASSWORD, config->m_strDialUpPassword);
  ExchangeText(dx, IDC_CONN_PROXY_SERVER, config->m_strProxyServer);
  // No port is shown as an empty box, not as a port 0 that no proxy has;
  // an empty box stores 0 again.
  if (dx->m_bSaveAndValidate) {
    // The box is read as text first, because only that tells an empty box from a number. Blanks
    // alone count as empty, and then port keeps its 0.
    CString text;
    GetDlgItemText(IDC_CONN_PROXY_PORT, text);
    text.Trim();
    int port = 0;
    if (!text.IsEmpty()) DDX_Text(dx, IDC_CONN_PROXY_PORT, port);
    config->m_nProxyPort = port;
  } else {
    KString text;
    if (config->m_nProxyPort != 0) text.Format(_T("%d"), config->m_nProxyPort);
    SetDlgItemText(IDC_CONN_PROXY_PORT, CString(static_cast<const TCHAR*>(text)));
  }
  ExchangeText(dx, IDC_CONN_PROXY_USER, config->m_strProxyUser);
  ExchangeText(dx, IDC_CONN_PROXY_PASSWORD, config->m_strProxyPassword);
  int passive = config->m_bFTPPassiveMode ? 1 : 0;
  DDX_Check(dx, IDC_CONN_FTP_PASSIVE, passive);
  if (dx->m_bSaveAndValidate) config->m_bFTPPassiveMode = passive != 0;
  CString type(static_cast<const TCHAR*>(config->m_strProxyType));
  DDX_CBString(dx, IDC_CONN_PROXY_TYPE, type);
  if (dx->m_bSaveAndValidate) config->m_strProxyType = type.GetString();
}

BOOL CConnectionSettings::OnSetActive() {
  CAdviserWnd::ShowAdvice(g_pAdviser, kConnectionAdvice, FALSE);
  SetDlgItemText(IDC_CONN_DIALUP_USER_LABEL, LangText(kUserNameText));
  SetDlgItemText(IDC_CONN_PROXY_USER_LABEL, LangText(kUserNameText));
  SetDlgItemText(IDC_CONN_DIALUP_PASSWORD_LABEL, LangText(kPasswordText));
  SetDlgItemText(IDC_CONN_PROXY_PASSWORD_LABEL, LangText(kPasswordText));
  // Back is offered only when a page stands before this one in the wizard.
  if (CPropertySheet* sheet = GetParentSheet(); sheet && sheet->IsWizard())
    sheet->SetWizardButtons(PSWIZB_NEXT | (sheet->GetPageIndex(this) > 0 ? PSWIZB_BACK : 0));

  // The page can be activated more than once; without the reset each visit would add the entries
  // again.
  m_DialUpLine.ResetContent();
  m_DialUpLine.AddString(LangText(kNoDialUpText));
  m_DialUpLine.SetCurSel(0);
  const KStringArray lines = CBackupStorage::GetDialUpLines();
  for (int i = 0; i < lines.GetSize(); ++i) m_DialUpLine.AddString(CString(static_cast<const TCHAR*>(lines[i])));
  if (lines.GetSize() == 0) HideDialUp();

  m_ProxyType.ResetContent();
  // The engine reads a stored type by the number in front of its text.
  for (int i = 0; i < kProxyTypeCount; ++i) {
    // The entry for i = 2 is "2 ", followed by message 1172. The order of the messages must
    // therefore match the engine's type numbers.
    KString entry;
    entry.Format(_T("%d %s"), i, LangText(kFirstProxyTypeText + i).GetString());
    m_ProxyType.AddString(CString(static_cast<const TCHAR*>(entry)));
  }
  // The lists must be full by now, since the exchange looks up the stored texts among their
  // entries.
  UpdateData(FALSE);
  return CBaseSettingsPage::OnSetActive();
}

// Runs its moves once: a second pass would shift the proxy controls up again. The flag is set only
// when both frames exist, so a call that finds one missing changes nothing and can be repeated.
void CConnectionSettings::HideDialUp() {
  if (m_bDialUpHidden) return;
  CWnd* dialUp = GetDlgItem(IDC_CONN_FRAME_DIALUP);
  CWnd* proxy = GetDlgItem(IDC_CONN_FRAME_PROXY);
  if (!dialUp || !proxy) return;
  m_bDialUpHidden = TRUE;
  auto placeOf = [this](CWnd* control) {
    CRect r;
    control->GetWindowRect(&r);
    ScreenToClient(&r);
    return r;
  };
  // The distance is taken before anything moves. With the dial-up frame at 10 and the proxy frame
  // at 90 the shift is 80, and a control at 100 goes to 20.
  const int shift = placeOf(proxy).top - placeOf(dialUp).top;
  for (int id : {IDC_CONN_FRAME_DIALUP, IDC_CONN_DIALUP_LINE_LABEL, IDC_CONN_DIALUP_LINE, IDC_CONN_DIALUP_USER_LABEL,
                 IDC_CONN_DIALUP_USER, IDC_CONN_DIALUP_PASSWORD_LABEL, IDC_CONN_DIALUP_PASSWORD})
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_HIDE);
  for (int id : {IDC_CONN_FRAME_PROXY, IDC_CONN_PROXY_TYPE_LABEL, IDC_CONN_PROXY_TYPE, IDC_CONN_PROXY_SERVER_LABEL,
                 IDC_CONN_PROXY_SERVER, IDC_CONN_PROXY_PORT_LABEL, IDC_CONN_PROXY_PORT, IDC_CONN_PROXY_USER_LABEL,
                 IDC_CONN_PROXY_USER, IDC_CONN_PROXY_PASSWORD_LABEL, IDC_CONN_PROXY_PASSWORD, IDC_CONN_FTP_PASSIVE}) {
    CWnd* control = GetDlgItem(id);
    if (!control) continue;
    CRect r = placeOf(control);
    r.OffsetRect(0, -shift);
    control->MoveWindow(&r);
  }
}

BOOL CConnectionSettings::OnApply() {
  UpdateData(TRUE);
  return CBaseSettingsPage::OnApply();
}

// In a property sheet's wizard -1 keeps the page open and 0 goes on to the next one, so a refused
// apply holds the user here.
LRESULT CConnectionSettings::OnWizardNext() { return OnApply() ? 0 : -1; }
