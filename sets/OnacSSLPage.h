#pragma once
// COnacSSLPage: the certificate and private-key files through which the
// network administration console speaks TLS, kept in the user's program key,
// the pass phrase of an enciphered key (a secret of that key), and the
// command that makes a new pair.
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"

class COnacSSLPage : public CPropertyPage {
 public:
  enum { IDD = IDD_ONAC_SSL_PAGE };
  LPCTSTR GetLangBlock() const override { return _T("OnacSSLPage"); }

  COnacSSLPage() : CPropertyPage(IDD) {}

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  const MessageMap* GetMessageMap() const override;

  void OnBrowsePublicFile();
  void OnBrowsePrivateFile();
  void OnGenerateCertificate();

  void LoadFilePaths();
  // Both stored paths name existing files.
  BOOL HasCertificateFiles();

  CString m_strPublicFile;
  CString m_strPrivateFile;
  CString m_strKeyPassword;

 protected:
  void Browse(int editId);
};
