#pragma once
// CSMTPMailInfo: the mail account a set or the configuration sends with.
#include "engine/base/FieldRecord.h"
#include "util/KString.h"

class CSMTPMailInfo {
 public:
  // Every field a mail needs is filled in (the password may be empty).
  BOOL IsAllFieldsExist() const;
  // As fields "<prefix>Name=value" of a record.
  void SaveFields(CFieldRecord& record, const TCHAR* prefix) const;
  void LoadFields(const CFieldRecord& record, const TCHAR* prefix);

  KString m_strSMTPServer;
  KString m_strPOP3Server;
  int m_nSMTPPort = 25;
  int m_nPOP3Port = 110;
  KString m_strSender;
  KString m_strPOP3User;
  KString m_strPassword;
  // Nonzero: the connection must be TLS (STARTTLS or port 465), else no
  // mail is sent. A password is only ever sent over TLS in any case.
  int m_bRequireTLS = 0;
  // PEM file of the server's certificate; when set the server must show
  // exactly it (or one it signed) instead of one the system trusts.
  KString m_strServerCertificate;
};
