#include "storage/MapTapeUnitLoginProp.h"

#include "engine/storages/media/TapeSharingClient.h"
#include "engine/storages/media/TapeSharingTrust.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"

namespace {
constexpr int kPasswordLabelText = 1156;
constexpr int kNoPasswordText = 2341;
constexpr int kNoUnitText = 2901;
constexpr int kNotReachedText = 1284;

KString PortText(int port) {
  KString text;
  text.Format(_T("%d"), port);
  return text;
}
}  // namespace

BOOL CMapTapeUnitLoginProp::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_Units.SubclassDlgItem(IDC_MAPTAPE_UNITS, this);
  SetDlgItemText(IDC_MAPTAPE_PASSWORD_LABEL, GetLangText(kPasswordLabelText));
  return TRUE;
}

BOOL CMapTapeUnitLoginProp::ListUnits(KStringArray& names, KStringArray& lines) {
  std::vector<CTapeSharingClient::CSharedUnit> units;
  auto take = [&] {
    // Each unit as the computer names it; its model, where the computer
    // tells one, beside the name.
    for (const CTapeSharingClient::CSharedUnit& unit : units) {
      names.Add(unit.Name);
      lines.Add(unit.Model.IsEmpty() || !g_pLangManager
                    ? unit.Name
                    : g_pLangManager->GetMessage(IDS_TAPE_SHARED_UNIT_MODEL, static_cast<const TCHAR*>(unit.Name),
                                                 static_cast<const TCHAR*>(unit.Model)));
    }
    return TRUE;
  };
  const unsigned port = static_cast<unsigned>(m_pDevice->m_nPort);
  const KString server = CTapeSharingClient::GetServerName(m_pDevice->m_strServer);
  KString known, error;
  const BOOL met = CTapeSharingTrust::Find(server, port, known);
  BOOL listed;
  {
    CScopedWaitCursor wait(this);
    listed = ListSharedTapeUnits(m_pDevice->m_strServer, port, units, error);
  }
  if (listed) return take();
  // A computer met before that now shows another certificate is either
  // set up anew or not the computer it claims to be: only the user can
  // tell, and only a Yes takes the new certificate.
  KString check;
  if (met && CTapeSharingTrust::Find(server, port, check) && check == known &&
      g_pLangManager && !error.IsEmpty() &&
      ShowTextMessage(g_pLangManager->GetMessage(IDS_TAPE_SERVER_CERTIFICATE_CHANGED, static_cast<const TCHAR*>(error)),
                      MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES) {
    CTapeSharingTrust::Forget(server, port);
    units.clear();
    error.Empty();
    CScopedWaitCursor wait(this);
    listed = ListSharedTapeUnits(m_pDevice->m_strServer, port, units, error);
    if (listed) return take();
  }
  // Below the message, which computer and port were asked and what went
  // wrong: the user corrects them on the computer's page.
  KStringArray why;
  if (g_pLangManager)
    why.Add(g_pLangManager->GetMessage(IDS_TAPE_SERVER_UNREACHABLE, static_cast<const TCHAR*>(server),
                                       static_cast<const TCHAR*>(PortText(m_pDevice->m_nPort)),
                                       static_cast<const TCHAR*>(error)));
  ShowMessageWithList(GetLangText(kNotReachedText), why);
  return FALSE;
}

BOOL CMapTapeUnitLoginProp::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  m_Units.ResetContent();
  m_Names.RemoveAll();
  KStringArray lines;
  // The wizard stays on the computer's page when it cannot be asked.
  if (!ListUnits(m_Names, lines)) return FALSE;
  for (int i = 0; i < lines.GetSize(); ++i) m_Units.AddString(lines[i]);
  if (m_Units.GetCount() == 1) m_Units.SetCurSel(0);
  return CPropertyPage::OnSetActive();
}

KString CMapTapeUnitLoginProp::GetUnitName(int row) const {
  return row >= 0 && row < m_Names.GetSize() ? m_Names[row] : KString();
}

BOOL CMapTapeUnitLoginProp::CheckLogon(const KString& unit, const KString& password) {
  CTapeSharingClient client;
  KString reason;
  DWORD connected, logon;
  {
    CScopedWaitCursor wait(this);
    // The certificate was taken when the units were listed: this connection
    // must meet the same one before the password goes out.
    connected = client.Connect(m_pDevice->m_strServer, static_cast<unsigned>(m_pDevice->m_nPort), false, reason);
    logon = connected ? connected : client.Logon(unit, password, reason);
    client.Close();
  }
  // The computer opens the unit only once it took the password: a unit that
  // has no tape in it now is no reason to refuse the set's storage.
  if (connected == 0 && logon != ERROR_LOGON_FAILURE && logon != ERROR_BROKEN_PIPE) return TRUE;
  if (g_pLangManager)
    ShowTextMessage(g_pLangManager->GetMessage(IDS_TAPE_LOGON_REFUSED, static_cast<const TCHAR*>(unit),
                                               static_cast<const TCHAR*>(reason)),
                    MB_ICONINFORMATION);
  return FALSE;
}

BOOL CMapTapeUnitLoginProp::OnWizardFinish() {
  const int selected = m_Units.GetCurSel();
  CString password;
  GetDlgItemText(IDC_MAPTAPE_PASSWORD, password);
  if (selected < 0) {
    ShowMessage(kNoUnitText, MB_ICONINFORMATION);
    return FALSE;
  }
  if (password.IsEmpty()) {
    ShowMessage(kNoPasswordText, MB_ICONINFORMATION);
    return FALSE;
  }
  const KString unit = GetUnitName(selected);
  if (!CheckLogon(unit, KString(password))) return FALSE;
  m_pDevice->m_strUnitName = unit;
  m_pDevice->m_strPassword = password;
  return CPropertyPage::OnWizardFinish();
}
