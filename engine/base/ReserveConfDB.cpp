/*
 * Reads and writes single named values under one registry key below the given root. Each call
 * opens the key for itself and CKeyCloser closes it on every return path, so no handle is kept
 * between calls. GetIntValue builds on GetValue, so numbers pass through their text form.
 */
#include "engine/base/ReserveConfDB.h"

#include <cstring>
#include <vector>

#include "engine/base/BackupSettingNames.h"
#include "util/RegUtil.h"

namespace {

// Closes the key when it leaves scope.
struct CKeyCloser {
  HKEY key = nullptr;
  ~CKeyCloser() {
    if (key) RegCloseKey(key);
  }
};

}  // namespace

CReserveConfDB::CReserveConfDB(HKEY root) : m_hRoot(root) {}

KString CReserveConfDB::GetValue(const TCHAR* name) const {
  CKeyCloser key;
  if (RegOpenKeyExW(m_hRoot, CBackupSettingNames::PROGRAM_KEY, 0, KEY_READ, &key.key) != ERROR_SUCCESS) return KString();
  DWORD type = 0;
  DWORD size = 0;
  // The first query asks only for the type and the byte count; the second fetches the data.
  if (RegQueryValueExW(key.key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return KString();
  // The extra zeroed WCHAR keeps the buffer non-empty even for a value of no bytes.
  std::vector<BYTE> data(size + sizeof(WCHAR));
  if (RegQueryValueExW(key.key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return KString();
  KString text;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    text.AssignCopy(static_cast<int>(size / sizeof(WCHAR)), reinterpret_cast<const WCHAR*>(data.data()));
    // The stored terminator is not part of the text.
    const int end = text.Find(TCHAR(0));
    // Cuts at the first zero: "abc" stored with its terminator is 8 bytes, so 4 characters are
    // copied and 3 remain.
    if (end >= 0) text = text.Left(end);
    while (!text.IsEmpty() && text[text.GetLength() - 1] == 0) text = text.Left(text.GetLength() - 1);
  } else if (type == REG_DWORD && size >= 4) {
    // Copied out with memcpy because the byte buffer promises no alignment for a wider type.
    DWORD value = 0;
    std::memcpy(&value, data.data(), 4);
    text.Format(_T("%u"), value);
  } else if (type == REG_QWORD && size >= 8) {
    unsigned long long value = 0;
    std::memcpy(&value, data.data(), 8);
    text.Format(_T("%I64u"), value);
  }
  return text;
}

int CReserveConfDB::GetIntValue(const TCHAR* name, int defaultValue) const {
  const KString text = GetValue(name);
  // An empty stored text counts as absent and also gives the default.
  if (text.IsEmpty()) return defaultValue;
  return ruTextToInt(text);
}

BOOL CReserveConfDB::SetValue(const TCHAR* name, const TCHAR* value) {
  CKeyCloser key;
  if (!ruOpenKey(m_hRoot, CBackupSettingNames::PROGRAM_KEY, &key.key, 3, KEY_ALL_ACCESS)) return FALSE;
  // A null value is stored as an empty text; it does not delete the value.
  return ruSetValue(key.key, name, value ? value : _T(""));
}

BOOL CReserveConfDB::SetIntValue(const TCHAR* name, DWORD value) {
  CKeyCloser key;
  if (!ruOpenKey(m_hRoot, CBackupSettingNames::PROGRAM_KEY, &key.key, 3, KEY_ALL_ACCESS)) return FALSE;
  return ruSetIntValue(key.key, name, value);
}

BOOL CReserveConfDB::DeleteValue(const TCHAR* name) {
  CKeyCloser key;
  if (RegOpenKeyExW(m_hRoot, CBackupSettingNames::PROGRAM_KEY, 0, KEY_ALL_ACCESS, &key.key) != ERROR_SUCCESS) return FALSE;
  // FALSE also when the value was not there to delete.
  return RegDeleteValueW(key.key, name) == ERROR_SUCCESS;
}
