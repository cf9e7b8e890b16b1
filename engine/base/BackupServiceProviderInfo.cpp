/*
 * Writes a provider's four fields to a record and reads them back, each under the caller's prefix
 * plus a fixed name, so both methods must use the same names.
 */
#include "engine/base/BackupServiceProviderInfo.h"

void CBackupServiceProviderInfo::SaveFields(CFieldRecord& record, const TCHAR* prefix) const {
  record.Set(KString(prefix) + _T("Name"), m_strName);
  record.Set(KString(prefix) + _T("Server"), m_strServer);
  record.SetInt(KString(prefix) + _T("Port"), m_nPort);
  record.Set(KString(prefix) + _T("URL"), m_strURL);
}

void CBackupServiceProviderInfo::LoadFields(const CFieldRecord& record, const TCHAR* prefix) {
  m_strName = record.Get(KString(prefix) + _T("Name"));
  m_strServer = record.Get(KString(prefix) + _T("Server"));
  // A record without a port loads as 0, the protocol's default.
  m_nPort = static_cast<int>(record.GetInt(KString(prefix) + _T("Port"), 0));
  m_strURL = record.Get(KString(prefix) + _T("URL"));
}
