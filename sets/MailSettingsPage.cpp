/*
 * Moves the mail settings between the page's controls and the caller's CConfigurationInfo, and
 * offers the accounts of mail programs in the sender combo. The combo's entries and m_AccountPaths
 * are parallel, so whatever changes one must change the other at the same index. Choosing an
 * account fills only the controls; the record follows when UpdateData(TRUE) runs in OnWizardNext.
 * OnApply and OnTest both go through OnWizardNext, so leaving, applying and testing share one
 * check for missing fields.
 */
#include "sets/MailSettingsPage.h"

#include "engine/storages/BackupStorage.h"
#include "engine/core/DirInfo.h"
#include "engine/base/ReserveState.h"
#include "gui/AdviserWnd.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/WizardHeaderLogo.h"
#include "platform/ui/WinApp.h"
#include "sets/MailAccounts.h"

namespace {

constexpr int kOptionText = 2227;
constexpr int kIncompleteText = 2214;
constexpr int kTestSentText = 3354;
constexpr int kTestFailedText = 3355;
constexpr int kTestMessageText = 1;
constexpr int kMailStorageKind = 5;
constexpr TCHAR kConsoleAddress[] = _T("$(email)");

// DDX_Text works on a CString, so the value passes through a temporary; it is written back only
// when saving, and loading leaves the record untouched.
void ExchangeText(CDataExchange* dx, int id, KString& value) {
  CString text(static_cast<const TCHAR*>(value));
  DDX_Text(dx, id, text);
  if (dx->m_bSaveAndValidate) value = text.GetString();
}

// The port travels as text and is parsed by hand, digit by digit from the left, up to the first
// character that is not a digit. "587" goes 5, 58, 587; "25x" gives 25; an empty field or "x25"
// gives 0.
void ExchangePort(CDataExchange* dx, int id, int& value) {
  CString text;
  if (!dx->m_bSaveAndValidate) {
    KString number;
    number.Format(_T("%u"), static_cast<unsigned>(value));
    text = static_cast<const TCHAR*>(number);
  }
  DDX_Text(dx, id, text);
  if (!dx->m_bSaveAndValidate) return;
  unsigned port = 0;
  for (int i = 0; i < text.GetLength() && text[i] >= _T('0') && text[i] <= _T('9'); ++i)
    port = port * 10 + static_cast<unsigned>(text[i] - _T('0'));
  value = static_cast<int>(port);
}

}  // namespace

CMailSettingsPage::CMailSettingsPage(CConfigurationInfo* config, UINT templateId)
    : CBaseSettingsPage(config, templateId) {}

const MessageMap* CMailSettingsPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CMailSettingsPage>(CBaseSettingsPage::GetMessageMap())
                                    .Control(CBN_SELCHANGE, IDC_MAIL_SENDER, &CMailSettingsPage::OnAccountSelected)
                                    .Control(BN_CLICKED, IDC_MAIL_TEST, &CMailSettingsPage::OnTest);
  return &map;
}

void CMailSettingsPage::DoDataExchange(CDataExchange* dx) {
  CBaseSettingsPage::DoDataExchange(dx);
  // Attaches the combo before m_Sender is used below, and ahead of the null check, so the list
  // works even on a page without a configuration.
  DDX_Control(dx, IDC_MAIL_SENDER, m_Sender);
  CConfigurationInfo* config = GetConfiguration();
  if (!config) return;
  CSMTPMailInfo& mail = config->m_SMTPInfo;
  ExchangeText(dx, IDC_MAIL_SMTP_SERVER, mail.m_strSMTPServer);
  ExchangeText(dx, IDC_MAIL_POP3_SERVER, mail.m_strPOP3Server);
  ExchangePort(dx, IDC_MAIL_SMTP_PORT, mail.m_nSMTPPort);
  ExchangePort(dx, IDC_MAIL_POP3_PORT, mail.m_nPOP3Port);
  // The sender is the edit part of the account list.
  if (dx->m_bSaveAndValidate) {
    CString sender;
    m_Sender.GetWindowText(sender);
    mail.m_strSender = sender.GetString();
  } else {
    m_Sender.SetWindowText(CString(static_cast<const TCHAR*>(mail.m_strSender)));
  }
  ExchangeText(dx, IDC_MAIL_POP3_USER, mail.m_strPOP3User);
  ExchangeText(dx, IDC_MAIL_PASSWORD, mail.m_strPassword);
  DDX_Check(dx, IDC_MAIL_OPTION, config->m_nMailOption);
}

BOOL CMailSettingsPage::OnSetActive() {
  if (g_pLangManager)
    SetDlgItemText(IDC_MAIL_OPTION, CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(kOptionText))));
  SetWizardHeaderLogo(this);
  CAdviserWnd::ShowAdvice(g_pAdviser, 0, FALSE);
  // Back is offered only when another page comes before this one: at index 0 the wizard shows Next
  // alone.
  if (CPropertySheet* sheet = GetParentSheet(); sheet && sheet->IsWizard())
    sheet->SetWizardButtons(PSWIZB_NEXT | (sheet->GetPageIndex(this) > 0 ? PSWIZB_BACK : 0));

  // List and paths are emptied together and built anew at each activation. m_Sender is used here
  // before this method's own UpdateData, so an earlier exchange must have attached it.
  m_Sender.ResetContent();
  m_AccountPaths.RemoveAll();
  const BOOL console = CReserveState::IsNetworkAdminMode();
  // Both are empty here, so the placeholder and its empty path share index 0. Added after the
  // import, a sorted list could put the address in the middle while Add puts the path at the end.
  if (console) {
    m_Sender.AddString(kConsoleAddress);
    m_AccountPaths.Add(_T(""));
  }
  ImportMailAccountSettings(m_Sender, m_AccountPaths);
  if (CWnd* test = GetDlgItem(IDC_MAIL_TEST)) test->ShowWindow(console ? SW_HIDE : SW_SHOW);
  // Must follow the filling of the list: ResetContent also clears the combo's edit part, and this
  // call puts the record's sender back into it.
  UpdateData(FALSE);
  return CBaseSettingsPage::OnSetActive();
}

void CMailSettingsPage::OnAccountSelected() {
  const int selected = m_Sender.GetCurSel();
  // GetCurSel gives -1 when nothing is selected; the upper bound guards the lookup in the parallel
  // array.
  if (selected < 0 || selected >= m_AccountPaths.GetSize() || !GetConfiguration()) return;
  CString text;
  m_Sender.GetLBText(selected, text);
  // CBN_SELCHANGE can arrive while the edit part still shows the former text, so the chosen
  // address is set explicitly.
  m_Sender.SetWindowText(text);
  // The console's placeholder has no account behind it.
  if (m_AccountPaths[selected].IsEmpty()) return;
  // The account goes to the controls alone, and the password box keeps what it held, since it is
  // not among the fields set below.
  CSMTPMailInfo account;
  ReadMailAccount(m_AccountPaths[selected], account);
  auto number = [](int value) {
    KString text;
    text.Format(_T("%d"), value);
    return CString(static_cast<const TCHAR*>(text));
  };
  SetDlgItemText(IDC_MAIL_SMTP_SERVER, CString(static_cast<const TCHAR*>(account.m_strSMTPServer)));
  SetDlgItemText(IDC_MAIL_POP3_SERVER, CString(static_cast<const TCHAR*>(account.m_strPOP3Server)));
  SetDlgItemText(IDC_MAIL_POP3_USER, CString(static_cast<const TCHAR*>(account.m_strPOP3User)));
  SetDlgItemText(IDC_MAIL_SMTP_PORT, number(account.m_nSMTPPort));
  SetDlgItemText(IDC_MAIL_POP3_PORT, number(account.m_nPOP3Port));
}

LRESULT CMailSettingsPage::OnWizardNext() {
  CConfigurationInfo* config = GetConfiguration();
  // A page without a window has no controls to read: the record stays as it is and 0 lets the
  // sheet go on.
  if (!config || !GetSafeHwnd()) return 0;
  UpdateData(TRUE);
  config->m_nStorageKind = kMailStorageKind;
  // An empty mail address lets incomplete account fields pass; with an address, every field
  // IsAllFieldsExist asks for must be there. The record has taken the controls' values by now, so
  // -1 only keeps the page open.
  if (config->m_strMailAddress.IsEmpty() || config->m_SMTPInfo.IsAllFieldsExist()) return 0;
  ShowInfoMessage(kIncompleteText, 0);
  return -1;
}

BOOL CMailSettingsPage::OnApply() {
  if (OnWizardNext() == -1) return FALSE;
  return CBaseSettingsPage::OnApply();
}

void CMailSettingsPage::OnTest() {
  CConfigurationInfo* config = GetConfiguration();
  // OnWizardNext first brings the controls into the record, so the test uses what is on screen. It
  // also accepts an empty address, which leaves nobody to send to, hence the separate check.
  if (!config || OnWizardNext() == -1 || config->m_strMailAddress.IsEmpty()) return;

  CDirInfo set;
  set.m_nStorageType = config->m_nStorageKind;
  set.m_strStoragePath = config->m_strMailAddress;
  set.m_SMTPInfo = config->m_SMTPInfo;
  KStringArray errors;
  BOOL sent = FALSE;
  {
    // The inner block ends the wait cursor before a message box opens. When OpenStorage gives
    // null, sent stays FALSE and the failure text below lists what was gathered in errors.
    CScopedWaitCursor wait(this);
    if (CBackupStorage* storage = set.OpenStorage(errors)) {
      const KString body = g_pLangManager ? g_pLangManager->GetMessage(kTestMessageText) : KString();
      sent = storage->SendText(0, body, _T("TEST"), errors);
    }
    set.CloseStorage();
  }
  if (sent) {
    ShowMessage(kTestSentText, MB_ICONINFORMATION);
    return;
  }
  KString text = g_pLangManager ? g_pLangManager->GetMessage(kTestFailedText) : KString();
  text += _T("\n\n");
  for (int i = 0; i < errors.GetSize(); ++i) {
    text += errors[i];
    text += _T("\n");
  }
  AfxMessageBox(text, MB_ICONERROR, 0);
}
