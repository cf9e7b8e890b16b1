/*
 * Asks for the data of a new certificate, checks it and hands it to the generator.
 * RunCertificateGeneration drives the sequence: the dialog runs modally, a save dialog asks for
 * the path, and GenerateCertificate copies the fields into a CCertificateGenerator. The dialog
 * object outlives its window, so its members can still be read after DoModal has returned. The
 * failure texts and the save dialog's title come from one language block, looked up by short
 * number keys.
 */
#include "sets/CertificatePropDlg.h"

#include "engine/keys/CertificateGenerator.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/WinApp.h"

namespace {

constexpr TCHAR kMessageBlock[] = _T("NetworkServerMessageString");

// The limits the dialog enforces on OK.
struct CLimit {
  int id;
  int length;
};
// Used twice: OnInitDialog limits the typing with it and DoDataExchange checks the lengths, so a
// field added here gets both.
constexpr CLimit kLimits[] = {{IDC_CERT_LOCALITY, 128}, {IDC_CERT_COUNTRY, 2},       {IDC_CERT_EMAIL, 128},
                              {IDC_CERT_COMMON_NAME, 64}, {IDC_CERT_ORGANISATION, 64}, {IDC_CERT_STATE, 128},
                              {IDC_CERT_UNIT, 64}};

// The message key of a failure: the country, the key size, or anything else.
const TCHAR* MessageKeyOf(int error) {
  switch (error) {
    case CCertificateGenerator::ERR_COUNTRY: return _T("3");
    case CCertificateGenerator::ERR_KEY_SIZE: return _T("4");
    // OnOK asks for this text too, so an empty password is told in the same words whether the
    // dialog notices it or the generator reports it.
    case CCertificateGenerator::ERR_NO_PASSWORD: return _T("5");
    default: return _T("2");
  }
}

}  // namespace

KString GetNetworkServerMessageString(const TCHAR* key) {
  if (g_pLangManager)
    if (CLangIdentInfo* item = g_pLangManager->FindKeyInNamedBlock(kMessageBlock, key)) return item->m_strValue;
  return _T("???");
}

KString GetCertificateErrorText(int number) {
  KString key;
  key.Format(_T("%d"), number);
  return GetNetworkServerMessageString(key);
}

CCertificatePropDlg::CCertificatePropDlg(CWnd* parent, UINT templateId) : CDialog(templateId, parent) {}

void CCertificatePropDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_CERT_LOCALITY, m_strLocality);
  DDX_Text(dx, IDC_CERT_COUNTRY, m_strCountry);
  DDX_Text(dx, IDC_CERT_EMAIL, m_strEmail);
  DDX_Text(dx, IDC_CERT_COMMON_NAME, m_strCommonName);
  DDX_Text(dx, IDC_CERT_ORGANISATION, m_strOrganisation);
  DDX_Text(dx, IDC_CERT_STATE, m_strState);
  DDX_Text(dx, IDC_CERT_UNIT, m_strUnit);
  DDX_Text(dx, IDC_CERT_DAYS, m_nDays);
  DDX_CBString(dx, IDC_CERT_KEY_SIZE, m_strKeySize);
  DDX_Text(dx, IDC_CERT_PASSWORD, m_strPassword);
  // Runs only when the controls are read. The check reads the controls again by id, so one loop
  // serves all the limited fields. A country of three characters fails (3 > 2), and OnOK then
  // leaves the dialog open.
  if (dx->m_bSaveAndValidate)
    for (const CLimit& limit : kLimits) {
      CString text;
      GetDlgItemText(limit.id, text);
      if (text.GetLength() > limit.length) {
        dx->Fail();
      }
    }
}

BOOL CCertificatePropDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // EM_LIMITTEXT restricts what the user types or pastes, not text the program sets, so the length
  // check in DoDataExchange is still needed.
  for (const CLimit& limit : kLimits)
    if (CWnd* edit = GetDlgItem(limit.id)) edit->SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(limit.length), 0);
  if (auto* sizes = static_cast<CComboBox*>(GetDlgItem(IDC_CERT_KEY_SIZE))) {
    sizes->ResetContent();
    for (const TCHAR* size : {_T("3072"), _T("4096"), _T("8192")}) sizes->AddString(size);
    // Must come after ResetContent, which also clears the edit part of a combo box and with it the
    // size the base class put there.
    sizes->SetWindowText(m_strKeySize);
  }
  return TRUE;
}

void CCertificatePropDlg::OnOK() {
  // The exchange has to come first: the password test below reads the member, not the control.
  if (!UpdateData(TRUE)) return;
  if (m_strPassword.IsEmpty()) {
    AfxMessageBox(GetNetworkServerMessageString(MessageKeyOf(CCertificateGenerator::ERR_NO_PASSWORD)), MB_ICONINFORMATION,
                  0);
    if (CWnd* password = GetDlgItem(IDC_CERT_PASSWORD)) password->SetFocus();
    return;
  }
  CDialog::OnOK();
}

// Uses only the members and no control, which lets RunCertificateGeneration call it once the
// dialog is closed.
int CCertificatePropDlg::GenerateCertificate(const TCHAR* path) {
  CCertificateGenerator generator;
  generator.m_strCountry = m_strCountry.GetString();
  generator.m_strState = m_strState.GetString();
  generator.m_strLocality = m_strLocality.GetString();
  generator.m_strOrganisation = m_strOrganisation.GetString();
  generator.m_strUnit = m_strUnit.GetString();
  generator.m_strCommonName = m_strCommonName.GetString();
  generator.m_strEmail = m_strEmail.GetString();
  generator.m_strKeySize = m_strKeySize.GetString();
  generator.m_nDays = m_nDays;
  generator.m_strPassword = m_strPassword.GetString();
  const int error = generator.Generate(path);
  if (error == CCertificateGenerator::OK) {
    // No window's fields take the file: the message names it and says
    // where it is to be chosen.
    ShowTextMessage(g_pLangManager ? g_pLangManager->GetMessage(IDS_CERTIFICATE_WRITTEN, path) : KString(path),
                    MB_ICONINFORMATION);
    return 1;
  }
  AfxMessageBox(GetNetworkServerMessageString(MessageKeyOf(error)), MB_ICONERROR, 0);
  return 0;
}

int RunCertificateGeneration(CWnd* parent) {
  CCertificatePropDlg dialog(parent);
  if (dialog.DoModal() != IDOK) return 0;
  CFileDialog save(FALSE, _T("pem"), _T("*.pem"), OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT, nullptr, parent);
  // Despite the function's name this is no error: text 1 of the block serves as the title of the
  // save dialog.
  save.m_strTitle = static_cast<const TCHAR*>(GetCertificateErrorText(1));
  if (save.DoModal() != IDOK) return 0;
  CScopedWaitCursor wait(&dialog);
  return dialog.GenerateCertificate(save.GetPathName());
}
