/*
 * Wraps one open registry key together with its root and path. SetRoot chooses where the next open
 * looks, Open or OpenPath fills m_hKey, and the read, write and enumeration calls work on that
 * handle until Close. Write batches are tied to the root rather than to the key, and are counted
 * so that they can nest. ImportValueLine builds on the setters to store one line of text as a
 * typed value.
 */
#include "gui/RegistryKey.h"

#include <vector>

#include "util/RegUtil.h"

namespace {

constexpr DWORD kNameChars = 261;
constexpr DWORD kStringChars = 501;

const TCHAR kNoNameText[] = _T("Can't locate name of variable. Can't find \":\"");
const TCHAR kSaveErrorText[] = _T("Error while save data to register");

bool StartsWith(const KString& text, const TCHAR* prefix) { return text.Find(prefix) == 0; }

// "bin:" data: whole groups of three decimal digits, one byte each (the low
// eight bits of the group's value). Anything else is refused, so that a
// damaged line writes nothing rather than some of its bytes.
bool ParseBinary(const KString& digits, std::vector<BYTE>& bytes) {
  // No digits at all pass this test and give an empty value. "001255" gives the bytes 1 and 255.
  if (digits.GetLength() % 3 != 0) return false;
  for (int i = 0; i < digits.GetLength(); i += 3) {
    int value = 0;
    for (int k = 0; k < 3; ++k) {
      TCHAR c = digits[i + k];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    // A group above 255 wraps: 300 is stored as 44.
    bytes.push_back(static_cast<BYTE>(value & 0xFF));
  }
  return true;
}

}  // namespace

CRegistryKey::CRegistryKey() = default;

CRegistryKey::CRegistryKey(const TCHAR* path, const TCHAR* subKey) { Open(path, subKey, TRUE, kDefaultAccess); }

// Batches still open are committed, not dropped. The loop ends even when a commit fails, because
// EndBatch lowers the depth first.
CRegistryKey::~CRegistryKey() {
  while (m_nBatchDepth > 0) EndBatch(TRUE);
  Close();
}

void CRegistryKey::Close() {
  if (!m_hKey) return;
  RegCloseKey(m_hKey);
  m_hKey = nullptr;
  m_strPath.Empty();
}

BOOL CRegistryKey::SetRoot(HKEY root) {
  // A key that is already open stays open under its old root; the new one counts from the next
  // open.
  m_hRoot = root;
  return TRUE;
}

BOOL CRegistryKey::SetRootByName(const TCHAR* name) {
  static const struct {
    const TCHAR* name;
    HKEY root;
  } kRoots[] = {
      {_T("HKEY_CLASSES_ROOT"), HKEY_CLASSES_ROOT},
      {_T("HKEY_CURRENT_USER"), HKEY_CURRENT_USER},
      {_T("HKEY_LOCAL_MACHINE"), HKEY_LOCAL_MACHINE},
      {_T("HKEY_USERS"), HKEY_USERS},
  };
  if (!name) return FALSE;
  for (const auto& entry : kRoots) {
    if (KString(name) == entry.name) return SetRoot(entry.root);
  }
  return FALSE;
}

int CRegistryKey::Open(const TCHAR* path, const TCHAR* subKey, BOOL create, REGSAM access) {
  KString fullPath = KString(_T("SOFTWARE\\")) + path;
  // Path "A" with sub key "B" opens SOFTWARE\A\B; a null or empty sub key opens SOFTWARE\A.
  if (subKey && *subKey) fullPath += KString(_T("\\")) + subKey;
  return OpenPath(fullPath, create, access);
}

int CRegistryKey::OpenPath(const TCHAR* fullPath, BOOL create, REGSAM access) {
  KString path(fullPath);  // the argument may be our own path, which the close empties
  m_strPath.Empty();
  // The path is recorded only after success, so a failed open leaves both the handle and the path
  // empty.
  int result = ruOpenKey(m_hRoot, path, &m_hKey, create ? 1 : 2, access);
  if (result)
    m_strPath = path;
  else
    Close();
  return result;
}

int CRegistryKey::GetIntValue(const TCHAR* name, int increment) { return ruGetIntValue(m_hKey, name, increment); }

KString CRegistryKey::GetStringValue(const TCHAR* name) {
  TCHAR buffer[kStringChars];
  // The size is given in bytes here, while the enumeration calls below pass theirs in characters.
  // A failed read and a stored empty text both come back as an empty string.
  if (!ruGetValue(m_hKey, name, buffer, sizeof buffer)) return KString();
  return KString(buffer);
}

int CRegistryKey::GetValue(const TCHAR* name, void* buffer, DWORD size) { return ruGetValue(m_hKey, name, buffer, size); }

int CRegistryKey::EnumKey(DWORD index, KString& name) {
  TCHAR buffer[kNameChars];
  int result = ruGetKeyName(m_hKey, index, buffer, kNameChars);
  // On failure the caller's name keeps its former content.
  if (result) name = buffer;
  return result;
}

int CRegistryKey::EnumValue(DWORD index, KString& name, DWORD* type, void* data, DWORD* size) {
  TCHAR buffer[kNameChars];
  int result = ruGetValueInfo(m_hKey, index, buffer, kNameChars, type, data, size ? *size : 0);
  if (result) name = buffer;
  return result;
}

int CRegistryKey::SetStringValue(const TCHAR* name, const TCHAR* text) { return ruSetValue(m_hKey, name, text); }

int CRegistryKey::SetIntValue(const TCHAR* name, DWORD value) { return ruSetIntValue(m_hKey, name, value); }

int CRegistryKey::SetBinaryValue(const TCHAR* name, const void* data, DWORD type, DWORD size) {
  return ruSetDataValue(m_hKey, name, data, type, size);
}

BOOL CRegistryKey::DeleteValue(const TCHAR* name) { return RegDeleteValue(m_hKey, name) == ERROR_SUCCESS; }

BOOL CRegistryKey::Flush() { return RegFlushKey(m_hKey) == ERROR_SUCCESS; }

BOOL CRegistryKey::DeleteKeyTree(const TCHAR* subKey) {
  if (!subKey || !*subKey) return FALSE;  // the key itself is not a subkey of it
  // A copy is needed, because OpenPath empties m_strPath.
  KString parent = m_strPath;
  KString target = parent.IsEmpty() ? KString(subKey) : parent + _T("\\") + subKey;
  // Opening with create makes a missing target exist, so the delete below has something to remove.
  // The result is not checked; reopening the parent decides whether to go on.
  OpenPath(target, TRUE, KEY_ALL_ACCESS);
  // The object ends up on its former key again, now with full access whatever it was opened with.
  if (!OpenPath(parent, TRUE, KEY_ALL_ACCESS)) return FALSE;
  // One call, so that no other process ever sees the tree half deleted.
  return RegDeleteTree(m_hKey, subKey) == ERROR_SUCCESS;
}

BOOL CRegistryKey::ImportValueLine(const TCHAR* line) {
  KString text(line);
  // The first equals sign splits the line, so a name cannot contain one but a value can.
  int equals = text.Find(TCHAR('='));
  if (equals < 0) throw static_cast<const TCHAR*>(kNoNameText);
  KString name = text.Left(equals);
  KString rest = text.Mid(equals + 1);
  int written;
  if (StartsWith(rest, _T("dword:"))) {
    written = SetIntValue(name, static_cast<DWORD>(ruTextToInt(KString(rest.Mid(6)))));
  } else if (StartsWith(rest, _T("bin:"))) {
    std::vector<BYTE> bytes;
    if (!ParseBinary(rest.Mid(4), bytes)) throw static_cast<const TCHAR*>(kSaveErrorText);
    written = SetBinaryValue(name, bytes.data(), REG_BINARY, static_cast<DWORD>(bytes.size()));
  } else {
    // Text without a known prefix is stored as a string, which means a string that itself begins
    // with "dword:" or "bin:" cannot be imported as text.
    written = SetStringValue(name, rest);
  }
  // The thrown pointers refer to static arrays, so they remain valid in the handler.
  if (!written) throw static_cast<const TCHAR*>(kSaveErrorText);
  return TRUE;
}

BOOL CRegistryKey::BeginBatch() {
  if (m_nBatchDepth > 0 && m_hRoot != m_hBatchRoot) return FALSE;  // one root per batch
  if (RegBeginWriteBatch(m_hRoot) != ERROR_SUCCESS) return FALSE;
  // Remembered so that EndBatch closes the batch on the root it began on, even if SetRoot is
  // called in between.
  m_hBatchRoot = m_hRoot;
  ++m_nBatchDepth;
  return TRUE;
}

BOOL CRegistryKey::EndBatch(BOOL commit) {
  if (m_nBatchDepth == 0) return FALSE;
  // The level counts as ended even if the call below fails, so a failed commit cannot be repeated
  // through EndBatch.
  --m_nBatchDepth;
  return RegEndWriteBatch(m_hBatchRoot, commit) == ERROR_SUCCESS;
}
