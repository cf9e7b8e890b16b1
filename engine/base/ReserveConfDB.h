#pragma once
// CReserveConfDB: the engine's settings by value name, kept in the program
// key of the current user's registry (CBackupSettingNames names them).
#include "platform/win32/Registry.h"
#include "util/KString.h"

class CReserveConfDB {
 public:
  // The program key of `root` (the current user unless a test says else).
  explicit CReserveConfDB(HKEY root = HKEY_CURRENT_USER);

  // A text value as it is, a DWORD or QWORD value as its decimal text; empty
  // when the value is absent or of another type.
  KString GetValue(const TCHAR* name) const;
  // A DWORD value, or a text value read as a decimal number; the default when
  // absent or unreadable.
  int GetIntValue(const TCHAR* name, int defaultValue) const;
  BOOL SetValue(const TCHAR* name, const TCHAR* value);
  BOOL SetIntValue(const TCHAR* name, DWORD value);
  BOOL DeleteValue(const TCHAR* name);

 private:
  HKEY m_hRoot;
};
