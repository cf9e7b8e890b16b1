/*
 * Holds the process-wide choice of database files, the configuration loaded and the settings
 * store. The two file names start empty, which makes the getters fall back to CBackupFileNames;
 * setting or resetting the configuration name also reloads confInfo. One mutex guards the names
 * and the mode flag.
 */
#include "engine/base/ReserveState.h"

#include "engine/base/BackupFileNames.h"

namespace {

CReserveConfDB g_ConfDB;

}  // namespace

CConfigurationInfo CReserveState::confInfo;
CReserveConfDB* CReserveState::pConfDB = &g_ConfDB;
std::mutex CReserveState::s_lock;
KString CReserveState::s_strSetsFile;
KString CReserveState::s_strConfigFile;
BOOL CReserveState::s_bNetworkAdminMode = FALSE;

void CReserveState::SetFileNames(const TCHAR* setsFile, const TCHAR* configFile) {
  // Switching back to the same file reloads it too: the caller may have
  // changed it meanwhile.
  const bool reload = configFile && *configFile;
  {
    std::lock_guard<std::mutex> guard(s_lock);
    if (setsFile && *setsFile) s_strSetsFile = setsFile;
    if (reload) s_strConfigFile = configFile;
  }
  // Loaded after the guard's block has ended: std::mutex is not recursive, so a load that asks
  // GetConfigFile for the name would deadlock under the lock.
  if (reload) confInfo.Load(nullptr);
}

void CReserveState::ResetFileNames() {
  {
    std::lock_guard<std::mutex> guard(s_lock);
    s_strSetsFile.Empty();
    s_strConfigFile.Empty();
  }
  // Both names are emptied first, so that GetConfigFile already answers with the default file.
  confInfo.Load(nullptr);
}

KString CReserveState::GetSetsFile() {
  std::lock_guard<std::mutex> guard(s_lock);
  return s_strSetsFile.IsEmpty() ? CBackupFileNames::GetSetDB() : s_strSetsFile;
}

KString CReserveState::GetConfigFile() {
  std::lock_guard<std::mutex> guard(s_lock);
  return s_strConfigFile.IsEmpty() ? CBackupFileNames::GetConfigDB() : s_strConfigFile;
}

BOOL CReserveState::IsNetworkAdminMode() {
  std::lock_guard<std::mutex> guard(s_lock);
  return s_bNetworkAdminMode;
}

void CReserveState::SetNetworkAdminMode(BOOL on) {
  std::lock_guard<std::mutex> guard(s_lock);
  s_bNetworkAdminMode = on;
}
