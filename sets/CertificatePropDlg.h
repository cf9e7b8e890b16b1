#pragma once
// CCertificatePropDlg: the subject, key size, validity and password of a new
// TLS certificate for the network administration console and the agent.
// GenerateCertificate writes the private key (enciphered with the password)
// and the self-signed certificate into one PEM file.
#include "platform/ui/Dialog.h"
#include "resources/sets.h"
#include "util/KString.h"

class CCertificatePropDlg : public CDialog {
 public:
  LPCTSTR GetLangBlock() const override { return _T("CertificatePropDlg"); }

  explicit CCertificatePropDlg(CWnd* parent, UINT templateId = IDD_CERTIFICATE_PROP);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  // Keeps the dialog, and what was typed in it, open until the key has a
  // password: the private key is never written without one.
  void OnOK() override;

  // 1 after success, 0 after a failure, each with its message (on success
  // language text IDS_CERTIFICATE_WRITTEN naming the file). The file is
  // written whole or not at all.
  int GenerateCertificate(const TCHAR* path);
  enum { IDS_CERTIFICATE_WRITTEN = 3009 };

  CString m_strLocality;
  CString m_strCountry;
  CString m_strEmail;
  CString m_strCommonName;
  CString m_strOrganisation;
  CString m_strState;
  CString m_strUnit;
  int m_nDays = 999;
  CString m_strKeySize{_T("3072")};
  CString m_strPassword;
};

// The text of `key` in language block "NetworkServerMessageString"; "???"
// when it is missing.
KString GetNetworkServerMessageString(const TCHAR* key);
// That text for a number.
KString GetCertificateErrorText(int number);

// The console's and the agent's command: the certificate dialog, then where
// to save, then the generation. 1 when a file was written. The caller's
// fields stay as they are: the message says where the file is chosen.
int RunCertificateGeneration(CWnd* parent);
