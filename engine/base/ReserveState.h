#pragma once
// CReserveState: the engine's global state: which sets database and which
// configuration file it works on, the configuration loaded from it, and the
// settings store. The network administration console points the engine at a
// managed computer's files and back again, so SetFileNames may be called any
// number of times.
#include <mutex>

#include "engine/base/ConfigurationInfo.h"
#include "engine/base/ReserveConfDB.h"
#include "util/KString.h"

class CReserveState {
 public:
  // Empty setsFile keeps the current sets database; empty configFile keeps
  // the current configuration file. A given configuration file is loaded
  // into confInfo (a missing file gives the defaults).
  static void SetFileNames(const TCHAR* setsFile, const TCHAR* configFile);
  // Back to the program's own files (CBackupFileNames), the configuration
  // reloaded: whoever pointed the engine elsewhere gives it back.
  static void ResetFileNames();
  // The files in use: those set last, else the user's own databases.
  static KString GetSetsFile();
  static KString GetConfigFile();

  // Editing a managed computer's sets rather than this computer's.
  static BOOL IsNetworkAdminMode();
  static void SetNetworkAdminMode(BOOL on);

  static CConfigurationInfo confInfo;
  // The settings store (never null).
  static CReserveConfDB* pConfDB;

 private:
  static std::mutex s_lock;
  static KString s_strSetsFile;
  static KString s_strConfigFile;
  static BOOL s_bNetworkAdminMode;
};
