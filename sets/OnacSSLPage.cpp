/*
 * Keeps the paths of the two PEM files and the key's password in the user's registry key and shows
 * them for editing. Each activation loads them from the registry into the members and then the
 * controls; leaving the page goes the other way. The browse buttons change only the edit fields,
 * so a chosen path reaches the registry when the page is left.
 */
#include "sets/OnacSSLPage.h"

#include "gui/Globals.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/ui/FileDialog.h"
#include "sets/CertificatePropDlg.h"
#include "util/FileUtil.h"

namespace {
constexpr TCHAR kPublicValue[] = _T("OnacSSLPublicFile");
constexpr TCHAR kPrivateValue[] = _T("OnacSSLPrivateFile");
}  // namespace

const MessageMap* COnacSSLPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<COnacSSLPage>(CPropertyPage::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_SSL_BROWSE_PUBLIC, &COnacSSLPage::OnBrowsePublicFile)
                                    .Control(BN_CLICKED, IDC_SSL_BROWSE_PRIVATE, &COnacSSLPage::OnBrowsePrivateFile)
                                    .Control(BN_CLICKED, IDC_SSL_GENERATE, &COnacSSLPage::OnGenerateCertificate);
  return &map;
}

void COnacSSLPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_SSL_PUBLIC_FILE, m_strPublicFile);
  DDX_Text(dx, IDC_SSL_PRIVATE_FILE, m_strPrivateFile);
  DDX_Text(dx, IDC_SSL_KEY_PASSWORD, m_strKeyPassword);
}

void COnacSSLPage::LoadFilePaths() {
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  m_strPublicFile = static_cast<const TCHAR*>(key.GetStringValue(kPublicValue));
  m_strPrivateFile = static_cast<const TCHAR*>(key.GetStringValue(kPrivateValue));
  m_strKeyPassword = static_cast<const TCHAR*>(key.GetStringValue(g_strSSLKeyPasswordValue));
}

// Reloads the members from the registry first, so the answer concerns the stored paths and
// replaces edits not yet stored. It touches no control and so needs no window.
BOOL COnacSSLPage::HasCertificateFiles() {
  LoadFilePaths();
  return !m_strPublicFile.IsEmpty() && !m_strPrivateFile.IsEmpty() && IsFileExist(m_strPublicFile) &&
         IsFileExist(m_strPrivateFile);
}

BOOL COnacSSLPage::OnSetActive() {
  LoadFilePaths();
  UpdateData(FALSE);
  return CPropertyPage::OnSetActive();
}

BOOL COnacSSLPage::OnKillActive() {
  // Has to come first: Browse writes to the edit fields, not to the members tested below.
  UpdateData(TRUE);
  // The three values are stored together or not at all. With only a public file given, or a path
  // that names no file, the registry keeps its former values and the next activation shows those
  // again.
  if (!m_strPublicFile.IsEmpty() && !m_strPrivateFile.IsEmpty() && IsFileExist(m_strPublicFile) &&
      IsFileExist(m_strPrivateFile)) {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    key.SetStringValue(kPublicValue, m_strPublicFile);
    key.SetStringValue(kPrivateValue, m_strPrivateFile);
    // No password: none is kept (a key file without one needs none).
    if (m_strKeyPassword.IsEmpty())
      key.DeleteValue(g_strSSLKeyPasswordValue);
    else
      key.SetStringValue(g_strSSLKeyPasswordValue, m_strKeyPassword);
  }
  return CPropertyPage::OnKillActive();
}

void COnacSSLPage::Browse(int editId) {
  CFileDialog open(TRUE, _T("pem"), _T("*.pem"), OFN_HIDEREADONLY | OFN_NOCHANGEDIR, nullptr, this);
  // Cancelling the dialog leaves the field as it was.
  if (open.DoModal() == IDOK) SetDlgItemText(editId, open.GetPathName());
}

void COnacSSLPage::OnBrowsePublicFile() { Browse(IDC_SSL_PUBLIC_FILE); }

void COnacSSLPage::OnBrowsePrivateFile() { Browse(IDC_SSL_PRIVATE_FILE); }

void COnacSSLPage::OnGenerateCertificate() { RunCertificateGeneration(this); }
