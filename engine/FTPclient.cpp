/*
 * Checks, orders, saves and loads the logon record of an FTP server. SaveFields and LoadFields
 * must use the same prefix, which lets several logons share one field record.
 */
#include "engine/FTPclient.h"

#include "util/CaseTables.h"

BOOL CFTPclient::CLogonInfo::IsHasAllFields() const {
  return !m_strServer.IsEmpty() && !m_strUser.IsEmpty() && m_nPort > 0 && m_nPort < 65536;
}

int CFTPclient::CLogonInfo::Compare(const CLogonInfo& other) const {
  // Results are brought to -1, 0 or 1, whatever size the comparison returns.
  if (const int byServer = CompareStringsNoCase(m_strServer, other.m_strServer)) return byServer < 0 ? -1 : 1;
  if (m_nPort != other.m_nPort) return m_nPort < other.m_nPort ? -1 : 1;
  if (m_strUser == other.m_strUser) return 0;
  // Exact order of the code units: user names are case-sensitive on a server.
  const KString& a = m_strUser;
  const KString& b = other.m_strUser;
  // The names are known to differ here, so the loop stops at the first difference, at the latest
  // at the shorter one's closing zero: "ab" against "abc" gives 0 < 'c' and thus -1.
  for (int i = 0;; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
}

void CFTPclient::CLogonInfo::SaveFields(CFieldRecord& record, const TCHAR* prefix) const {
  record.Set(KString(prefix) + _T("Server"), m_strServer);
  record.SetInt(KString(prefix) + _T("Port"), m_nPort);
  record.Set(KString(prefix) + _T("User"), m_strUser);
  record.Set(KString(prefix) + _T("Password"), m_strPassword);
}

void CFTPclient::CLogonInfo::LoadFields(const CFieldRecord& record, const TCHAR* prefix) {
  m_strServer = record.Get(KString(prefix) + _T("Server"));
  // A record without a port gets 21, the standard FTP port.
  m_nPort = static_cast<int>(record.GetInt(KString(prefix) + _T("Port"), 21));
  m_strUser = record.Get(KString(prefix) + _T("User"));
  m_strPassword = record.Get(KString(prefix) + _T("Password"));
}
