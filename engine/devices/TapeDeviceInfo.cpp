/*
 * Saves a tape unit's description to a field record and loads it back, each field under the
 * caller's prefix plus a fixed name that must be the same in both methods.
 */
#include "engine/devices/TapeDeviceInfo.h"

void CTapeDeviceInfo::SaveFields(CFieldRecord& record, const TCHAR* prefix) const {
  record.Set(KString(prefix) + _T("Unit"), m_strUnitName);
  record.SetInt(KString(prefix) + _T("Flags"), m_nFlags);
  record.Set(KString(prefix) + _T("Server"), m_strServer);
  record.SetInt(KString(prefix) + _T("Port"), m_nPort);
  record.Set(KString(prefix) + _T("Password"), m_strPassword);
}

void CTapeDeviceInfo::LoadFields(const CFieldRecord& record, const TCHAR* prefix) {
  m_strUnitName = record.Get(KString(prefix) + _T("Unit"));
  m_nFlags = static_cast<int>(record.GetInt(KString(prefix) + _T("Flags"), 0));
  m_strServer = record.Get(KString(prefix) + _T("Server"));
  // A record without a port gets 17250, the default for sharing.
  m_nPort = static_cast<int>(record.GetInt(KString(prefix) + _T("Port"), DEFAULT_SHARING_PORT));
  m_strPassword = record.Get(KString(prefix) + _T("Password"));
}
