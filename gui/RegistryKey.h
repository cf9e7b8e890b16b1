#pragma once
// CRegistryKey: the program's handle on one open registry key. It remembers
// the root under which keys are opened (HKEY_CURRENT_USER unless set) and the
// path of the open key, builds the paths of the program's settings keys
// ("SOFTWARE\" + maker and program), and reads and writes values through the
// library's registry functions (util/RegUtil.h).

#include "platform/win32/Registry.h"
#include "util/KString.h"

class CRegistryKey {
 public:
  // Query and set values, create and enumerate subkeys.
  static constexpr REGSAM kDefaultAccess = 0xF000F;

  CRegistryKey();
  // Opens "SOFTWARE\<path>\<subKey>" under HKEY_CURRENT_USER, creating it.
  CRegistryKey(const TCHAR* path, const TCHAR* subKey);
  ~CRegistryKey();
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  HKEY GetHandle() const { return m_hKey; }
  // The path of the open key below the root; empty when closed.
  const KString& GetPath() const { return m_strPath; }
  void Close();
  // The root for later opens; an open key stays open.
  BOOL SetRoot(HKEY root);
  // "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" or
  // "HKEY_USERS", exactly; FALSE for anything else, the root unchanged.
  BOOL SetRootByName(const TCHAR* name);

  // "SOFTWARE\" + path, then "\" + subKey when one is given.
  int Open(const TCHAR* path, const TCHAR* subKey = nullptr, BOOL create = TRUE, REGSAM access = kDefaultAccess);
  // Opens (with `create`, makes) the key at `fullPath` below the root; on
  // failure the wrapper is closed. Paths of any length are kept.
  int OpenPath(const TCHAR* fullPath, BOOL create, REGSAM access);

  // -1 when the value is missing or no key is open; see ruGetIntValue.
  int GetIntValue(const TCHAR* name, int increment = 0);
  // Empty when missing or longer than 499 characters (a buffer of 501 keeps two
  // bytes free); a DWORD as its decimal text.
  KString GetStringValue(const TCHAR* name);
  int GetValue(const TCHAR* name, void* buffer, DWORD size);
  // The subkey at `index` (names up to 260 characters); 0 past the last.
  int EnumKey(DWORD index, KString& name);
  // The value at `index`: name (up to 260 characters), type, and up to *size
  // bytes of data; the stored size is not reported. 0 past the last.
  int EnumValue(DWORD index, KString& name, DWORD* type, void* data, DWORD* size);

  int SetStringValue(const TCHAR* name, const TCHAR* text);
  int SetIntValue(const TCHAR* name, DWORD value);
  int SetBinaryValue(const TCHAR* name, const void* data, DWORD type, DWORD size);
  BOOL DeleteValue(const TCHAR* name);
  BOOL Flush();
  // Deletes the subkey of the open key (of the root when none is open) with
  // everything below it, in one step; a missing subkey is made first, so
  // that deleting what is not there succeeds. The wrapper ends open on its
  // former path with all access. TRUE when the subkey was deleted.
  BOOL DeleteKeyTree(const TCHAR* subKey);

  // Writes one value from a line "name=dword:number", "name=bin:ddd..." (three
  // decimal digits per byte) or "name=text". TRUE on success; a failure
  // throws the message text itself (const TCHAR*).
  BOOL ImportValueLine(const TCHAR* line);

  // Groups the writes of this thread under this wrapper's root into one
  // transaction until the matching EndBatch (or the destructor, which
  // commits). Meanwhile other writers of that root wait, so keep it short:
  // a settings sheet's save, not a dialog's lifetime.
  BOOL BeginBatch();
  BOOL EndBatch(BOOL commit = TRUE);

 private:
  HKEY m_hKey = nullptr;
  HKEY m_hRoot = HKEY_CURRENT_USER;
  KString m_strPath;
  HKEY m_hBatchRoot = nullptr;
  int m_nBatchDepth = 0;
};
