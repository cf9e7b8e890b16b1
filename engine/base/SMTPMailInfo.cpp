/*
 * Checks a mail account and moves it to and from a field record. SaveFields and LoadFields must
 * use the same names, since a field renamed in one only would read back as its default. The prefix
 * goes in front of each name, which lets one record hold several accounts.
 */
#include "engine/base/SMTPMailInfo.h"

namespace {

KString Field(const TCHAR* prefix, const TCHAR* name) { return KString(prefix) + name; }

}  // namespace

BOOL CSMTPMailInfo::IsAllFieldsExist() const {
  // Ports 1 to 65535 pass. The POP3 fields, the password and the certificate are not checked.
  return !m_strSMTPServer.IsEmpty() && !m_strSender.IsEmpty() && m_nSMTPPort > 0 && m_nSMTPPort < 65536;
}

void CSMTPMailInfo::SaveFields(CFieldRecord& record, const TCHAR* prefix) const {
  record.Set(Field(prefix, _T("SMTPServer")), m_strSMTPServer);
  record.Set(Field(prefix, _T("POP3Server")), m_strPOP3Server);
  record.SetInt(Field(prefix, _T("SMTPPort")), m_nSMTPPort);
  record.SetInt(Field(prefix, _T("POP3Port")), m_nPOP3Port);
  record.Set(Field(prefix, _T("Sender")), m_strSender);
  record.Set(Field(prefix, _T("POP3User")), m_strPOP3User);
  record.Set(Field(prefix, _T("Password")), m_strPassword);
  record.SetInt(Field(prefix, _T("RequireTLS")), m_bRequireTLS);
  record.Set(Field(prefix, _T("ServerCertificate")), m_strServerCertificate);
}

void CSMTPMailInfo::LoadFields(const CFieldRecord& record, const TCHAR* prefix) {
  m_strSMTPServer = record.Get(Field(prefix, _T("SMTPServer")));
  m_strPOP3Server = record.Get(Field(prefix, _T("POP3Server")));
  // A record without the port fields gets 25 and 110, the same defaults as a new object.
  m_nSMTPPort = static_cast<int>(record.GetInt(Field(prefix, _T("SMTPPort")), 25));
  m_nPOP3Port = static_cast<int>(record.GetInt(Field(prefix, _T("POP3Port")), 110));
  m_strSender = record.Get(Field(prefix, _T("Sender")));
  m_strPOP3User = record.Get(Field(prefix, _T("POP3User")));
  m_strPassword = record.Get(Field(prefix, _T("Password")));
  // A record without this field loads as 0, so TLS is not required.
  m_bRequireTLS = static_cast<int>(record.GetInt(Field(prefix, _T("RequireTLS")), 0));
  m_strServerCertificate = record.Get(Field(prefix, _T("ServerCertificate")));
}
