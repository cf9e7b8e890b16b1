/*
 * Two wizard pages edit a managed computer's record in place: the first takes its name, passwords,
 * e-mail and key, the second the account for scheduled runs. Each page's DoDataExchange copies
 * between controls and record, and its Next or Finish handler saves first and then checks the
 * record, so a refused value is already in it. Passwords that are sealed in the record are shown
 * as locked and are not overwritten from their fields. The helpers at the top tell IPv6 addresses
 * from names that carry a port.
 */
#include "storage/NetworkAdminClientPropPage.h"

#include <arpa/inet.h>

#include "gui/ChoiceLists.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "storage/NetworkAdminComputerPickerDlg.h"
#include "util/NativeText.h"

// CheckFields gives the name of a field that cannot be stored, or an empty text when all can be.
// Without a language manager the message is that bare name.
BOOL CheckStorableFields(const CNAClientInfo& record) {
  const KString field = record.CheckFields();
  if (field.IsEmpty()) return TRUE;
  const KString text = g_pLangManager ? g_pLangManager->GetMessage(CNetworkAdminClientPropPage::IDS_CANNOT_STORE,
                                                                   static_cast<const TCHAR*>(field))
                                      : field;
  ShowTextMessage(text, MB_OK | MB_ICONINFORMATION);
  return FALSE;
}

namespace {

// An IPv6 address, with or without a zone ("fe80::1%eth0").
bool IsIPv6Address(const KString& text) {
  std::string address = NativeText(text);
  // inet_pton does not take a zone, so "fe80::1%eth0" is tested as "fe80::1". A text that is
  // nothing but a zone is left empty and refused.
  const size_t zone = address.find('%');
  if (zone != std::string::npos) address.resize(zone);
  in6_addr parsed{};
  return !address.empty() && inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// An empty text is not a number, so a name ending in a bare colon, such as "host:", does not count
// as having a port.
bool IsDigits(const KString& text) {
  if (text.IsEmpty()) return false;
  for (int i = 0; i < text.GetLength(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace

BOOL CNetworkAdminClientPropPage::NameHasPort(const KString& name) {
  if (name.Left(1) == _T("[")) {
    // In "[::1]:80" the bracket closes at 4, a colon follows at 5 and "80" is the port, giving
    // TRUE. "[::1]" has nothing after the bracket and gives FALSE.
    const int close = name.Find(_T(']'));
    return close > 0 && name.Mid(close + 1, 1) == _T(":") && IsDigits(name.Mid(close + 2));
  }
  // This must come before the colon search: every colon of a bare IPv6 address belongs to the
  // address, even when its last group looks like a port.
  if (IsIPv6Address(name)) return FALSE;
  const int colon = name.Find(_T(':'));
  // Exactly one colon, not in first place, with digits after it: "host:5000" passes, while ":5000"
  // and "a:b:1" do not.
  return colon > 0 && name.Find(_T(':'), colon + 1) < 0 && IsDigits(name.Mid(colon + 1));
}

KString CNetworkAdminClientPropPage::NormalizeName(const KString& name) {
  // "[::1]" becomes "::1", but "[host]" stays as it is because its inside is no IPv6 address. The
  // length test leaves "[]" alone.
  if (name.GetLength() > 2 && name.Left(1) == _T("[") && name.Right(1) == _T("]")) {
    const KString inside = name.Mid(1, name.GetLength() - 2);
    if (IsIPv6Address(inside)) return inside;
  }
  return name;
}

CNetworkAdminClientPropPage::CNetworkAdminClientPropPage(CNAClientInfo* record) : CPropertyPage(IDD), m_pRecord(record) {}

const MessageMap* CNetworkAdminClientPropPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CNetworkAdminClientPropPage>(CPropertyPage::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_NA_CLIENT_BROWSE, &CNetworkAdminClientPropPage::OnBrowseComputer);
  return &map;
}

void CNetworkAdminClientPropPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_NA_CLIENT_KEY, m_KeyCombo);
  CString name(static_cast<const TCHAR*>(m_pRecord->m_strName)),
      access(static_cast<const TCHAR*>(m_pRecord->m_strAccessPassword)),
      user(static_cast<const TCHAR*>(m_pRecord->m_strUser)), password(static_cast<const TCHAR*>(m_pRecord->m_strPassword)),
      email(static_cast<const TCHAR*>(m_pRecord->m_strEmail));
  DDX_Text(dx, IDC_NA_CLIENT_NAME, name);
  DDX_Text(dx, IDC_NA_CLIENT_ACCESS_PASSWORD, access);
  DDX_Text(dx, IDC_NA_CLIENT_USER, user);
  DDX_Text(dx, IDC_NA_CLIENT_PASSWORD, password);
  DDX_Text(dx, IDC_NA_CLIENT_EMAIL, email);
  if (dx->m_bSaveAndValidate) {
    // The resolver takes an IPv6 address without its brackets.
    m_pRecord->m_strName = NormalizeName(KString(static_cast<const TCHAR*>(name)));
    // A locked field's text is never taken: its password stays sealed.
    if (m_pRecord->m_strSealedAccessPassword.IsEmpty()) m_pRecord->m_strAccessPassword = static_cast<const TCHAR*>(access);
    m_pRecord->m_strUser = static_cast<const TCHAR*>(user);
    if (m_pRecord->m_strSealedPassword.IsEmpty()) m_pRecord->m_strPassword = static_cast<const TCHAR*>(password);
    m_pRecord->m_strEmail = static_cast<const TCHAR*>(email);
    // Row 0 and no selection (-1) both mean no key, and the record's key name is then emptied.
    const int selected = m_KeyCombo.GetCurSel();
    CString key;
    if (selected > 0) m_KeyCombo.GetLBText(selected, key);
    m_pRecord->m_strKeyName = selected > 0 ? KString(static_cast<const TCHAR*>(key)) : KString();
  }
}

BOOL CNetworkAdminClientPropPage::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_NEXT);
  SetDlgItemText(IDC_NA_CLIENT_USER_LABEL, GetLangText(IDS_USER));
  SetDlgItemText(IDC_NA_CLIENT_PASSWORD_LABEL, GetLangText(IDS_PASSWORD));
  // An empty name marks a new record. Browsing is open to new records alone, while the name can
  // also be edited when it carries a port.
  const BOOL isNew = m_pRecord->m_strName.IsEmpty();
  // A name kept from before with a port in it can be put right here.
  const BOOL nameEditable = isNew || NameHasPort(m_pRecord->m_strName);
  if (CWnd* name = GetDlgItem(IDC_NA_CLIENT_NAME)) name->EnableWindow(nameEditable);
  if (CWnd* browse = GetDlgItem(IDC_NA_CLIENT_BROWSE)) browse->EnableWindow(isNew);
  {
    CScopedWaitCursor wait(this);
    FillEncryptionKeysCombo(&m_KeyCombo, m_pRecord->m_strKeyName, TRUE);
  }
  const BOOL active = CPropertyPage::OnSetActive();
  // The sealed fields are set up after the base class call, so a data exchange made by it cannot
  // replace what they show.
  ShowSealedPasswordField(this, IDC_NA_CLIENT_ACCESS_PASSWORD, m_pRecord->m_strSealedAccessPassword);
  ShowSealedPasswordField(this, IDC_NA_CLIENT_PASSWORD, m_pRecord->m_strSealedPassword);
  return active;
}

void CNetworkAdminClientPropPage::OnBrowseComputer() {
  CNetworkAdminComputerPickerDlg picker(this, m_Known);
  // The choice goes into the edit field, not the record, which takes it at the next save.
  // Cancelling or choosing nothing keeps the typed name.
  if (picker.DoModal() == IDOK && !picker.GetChosen().IsEmpty()) SetDlgItemText(IDC_NA_CLIENT_NAME, picker.GetChosen());
}

LRESULT CNetworkAdminClientPropPage::OnWizardNext() {
  // Everything below tests the record, so the fields must be saved into it first. Each -1 keeps
  // the wizard on this page.
  if (!UpdateData(TRUE)) return -1;
  if (m_pRecord->m_strName.IsEmpty()) {
    ShowInfoMessage(IDS_NO_NAME, 0);
    return -1;
  }
  // One port serves every computer (the command window's): a name that
  // carries one of its own would only be looked up as a host, in vain.
  if (NameHasPort(m_pRecord->m_strName)) {
    ShowInfoMessage(IDS_NAME_WITH_PORT, 0);
    if (CWnd* name = GetDlgItem(IDC_NA_CLIENT_NAME)) name->SetFocus();
    return -1;
  }
  // A sealed access password counts as given, although its plain text is empty.
  if (m_pRecord->m_strAccessPassword.IsEmpty() && m_pRecord->m_strSealedAccessPassword.IsEmpty()) {
    ShowInfoMessage(IDS_NO_ACCESS_PASSWORD, 0);
    return -1;
  }
  if (!CheckPasswordsCanBeKept(m_bCanKeepPasswords, {&m_pRecord->m_strAccessPassword, &m_pRecord->m_strPassword}))
    return -1;
  if (!CheckStorableFields(*m_pRecord)) return -1;
  return CPropertyPage::OnWizardNext();
}

CNetworkAdminUserAuthPage::CNetworkAdminUserAuthPage(CNAClientInfo* record) : CPropertyPage(IDD), m_pRecord(record) {}

void CNetworkAdminUserAuthPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  // The password field stays empty and off: cron asks for no password, so
  // none is shown or taken here (a record's password from before is left as
  // it is).
  CString user(static_cast<const TCHAR*>(m_pRecord->m_strSchedUser));
  DDX_Text(dx, IDC_NA_AUTH_USER, user);
  // The account name is the one value this page writes to the record.
  if (dx->m_bSaveAndValidate) m_pRecord->m_strSchedUser = static_cast<const TCHAR*>(user);
}

BOOL CNetworkAdminUserAuthPage::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  SetDlgItemText(IDC_NA_AUTH_USER_LABEL, GetLangText(CNetworkAdminClientPropPage::IDS_USER));
  SetDlgItemText(IDC_NA_AUTH_PASSWORD_LABEL, GetLangText(CNetworkAdminClientPropPage::IDS_PASSWORD));
  if (g_pLangManager)
    if (CLangIdentInfo* caption = g_pLangManager->FindKeyInNamedBlock(_T("AskNTUserPropDlg"), _T("CAPTION")))
      SetDlgItemText(IDC_NA_AUTH_GROUP, caption->m_strValue);
  // The page keeps the account and password fields of its record; the line
  // below them says what each does on these computers.
  SetDlgItemText(IDC_NA_AUTH_NOTE, GetLangText(IDS_NA_AUTH_NOTE));
  for (int id : {IDC_NA_AUTH_PASSWORD, IDC_NA_AUTH_PASSWORD_LABEL})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(FALSE);
  return CPropertyPage::OnSetActive();
}

BOOL CNetworkAdminUserAuthPage::OnWizardFinish() {
  if (!UpdateData(TRUE)) return FALSE;
  // CheckFields looks at the record rather than at this page's controls, so a refusal may name a
  // field that is not shown here.
  if (!CheckStorableFields(*m_pRecord)) return FALSE;
  // The page never changes this password, but one kept from before must still pass the check
  // before the wizard can finish.
  if (!CheckPasswordsCanBeKept(m_bCanKeepPasswords, {&m_pRecord->m_strSchedPassword})) return FALSE;
  return CPropertyPage::OnWizardFinish();
}
