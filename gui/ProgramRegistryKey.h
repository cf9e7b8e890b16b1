#pragma once
// CProgramRegistryKey: the program's own settings key,
// "SOFTWARE\Vorlish\OVShell", under a given root, opened and created when
// missing for one operation on the caller's stack. When it can be neither
// opened nor created the wrapper stays closed: reads give their defaults
// and writes do nothing.

#include "gui/RegistryKey.h"

class CProgramRegistryKey : public CRegistryKey {
 public:
  // Query and set values, create and enumerate subkeys.
  static constexpr REGSAM kProgramKeyAccess = 0xF;

  // The key under HKEY_LOCAL_MACHINE; callers after the user's settings pass
  // HKEY_CURRENT_USER.
  CProgramRegistryKey();
  explicit CProgramRegistryKey(HKEY root);

  // The value read, or `defaultValue` when it is missing or no key is open.
  // A stored DWORD with all bits set reads as the default too, as the
  // missing-value mark and that value cannot be told apart.
  int GetIntOrDefault(const TCHAR* name, int defaultValue);
};
