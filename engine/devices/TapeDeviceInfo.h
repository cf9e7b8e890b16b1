#pragma once
// CTapeDeviceInfo: the tape unit a set writes to, local or shared by another
// computer (then server, port and password of the sharing computer, which
// the tape-sharing client reaches over TLS only; see CTapeSharingClient).
#include "engine/base/FieldRecord.h"
#include "util/KString.h"

class CTapeDeviceInfo {
 public:
  // The port a tape-sharing computer listens on unless told otherwise.
  static constexpr int DEFAULT_SHARING_PORT = 17250;

  void SaveFields(CFieldRecord& record, const TCHAR* prefix) const;
  void LoadFields(const CFieldRecord& record, const TCHAR* prefix);
  // The same unit: the same unit name on the same computer (exact
  // comparison), whatever its port and password.
  BOOL IsSameDevice(const CTapeDeviceInfo& other) const {
    return m_strUnitName == other.m_strUnitName && m_strServer == other.m_strServer;
  }

  KString m_strUnitName;  // first field
  int m_nFlags = 0;
  KString m_strServer;    // empty = a unit of this computer
  int m_nPort = DEFAULT_SHARING_PORT;
  KString m_strPassword;
};
