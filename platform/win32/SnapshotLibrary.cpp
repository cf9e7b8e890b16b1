/*
 * Loads the snapshot helper library at run time and holds its two entry points until Unload or
 * another Load.
 */
#include "platform/win32/SnapshotLibrary.h"

#include <dlfcn.h>

#include <string>

#include "platform/win32/CodePage.h"

BOOL CSnapshotLibrary::Load(const WCHAR* path) {
  if (!path) return FALSE;
  return Load(Utf16ToUtf8(path).c_str());
}

BOOL CSnapshotLibrary::Load(const char* path) {
  // Comes before the path check, so a null or empty path here still drops the library loaded
  // before.
  Unload();
  if (!path || !*path) return FALSE;
  m_pModule = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!m_pModule) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  m_pCreate = reinterpret_cast<SnapshotCreateProc>(dlsym(m_pModule, "CreateSnapshotForDrives"));
  m_pFree = reinterpret_cast<SnapshotFreeProc>(dlsym(m_pModule, "FreeSnapshots"));
  return TRUE;
}

void CSnapshotLibrary::Unload() {
  if (m_pModule) dlclose(m_pModule);
  m_pModule = nullptr;
  m_pCreate = nullptr;
  m_pFree = nullptr;
}
