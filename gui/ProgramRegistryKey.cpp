/*
 * Opens the program's settings key under the chosen root, and turns the missing-value mark -1 into
 * the caller's default.
 */
#include "gui/ProgramRegistryKey.h"

CProgramRegistryKey::CProgramRegistryKey() : CProgramRegistryKey(HKEY_LOCAL_MACHINE) {}

CProgramRegistryKey::CProgramRegistryKey(HKEY root) {
  SetRoot(root);
  Open(_T("Vorlish"), _T("OVShell"), TRUE, kProgramKeyAccess);
}

int CProgramRegistryKey::GetIntOrDefault(const TCHAR* name, int defaultValue) {
  int value = GetIntValue(name, 0);
  return value == -1 ? defaultValue : value;
}
