#pragma once
// CBackupServiceProviderInfo: an online backup service the program may log
// on to (a record of the branding list, copied into the configuration).
#include "engine/base/FieldRecord.h"
#include "util/KString.h"

class CBackupServiceProviderInfo {
 public:
  void SaveFields(CFieldRecord& record, const TCHAR* prefix) const;
  void LoadFields(const CFieldRecord& record, const TCHAR* prefix);

  KString m_strName;    // first field: the provider's name
  KString m_strServer;  // address of its storage server
  int m_nPort = 0;      // 0 = the protocol's default
  KString m_strURL;     // its web address
};
