#pragma once
// CWinRegistryBackup: registry keys saved into a saved registry file
// (CRegistryFile) and put back from one, and the repair of registry database
// files that a restore put back on disk.
//
// The registry here keeps each root in an SQLite database file of ours
// ("HKEY_CURRENT_USER.db", ...): those are the "hive files" of this system.
// A restore that brings such a file back asks (PM_HIVE_FILES) which of them
// to repair, and RegistryHiveFileFix checks and mends them.
#include <string>

#include "engine/registry/RegistryFile.h"
#include "util/KStringArray.h"

// PM_SHOW_REGISTRY_BACKUP: a saved registry file to show to the user; the
// second field is its path.
struct CRegistryBackupFileInfo {
  KString KeyPath;   // the registry key it holds
  KString FilePath;  // the saved registry file
};

class CWinRegistryBackup {
 public:
  // The extension of saved registry files, with its dot.
  static const TCHAR* const FILE_EXT;

  // The key path with its root in full ("HKCU\x" gives
  // "HKEY_CURRENT_USER\x") and without a final '\'; "" when it does not
  // begin with a root.
  static KString NormalizeKeyPath(const TCHAR* path);

  // Adds the keys (full paths) with everything below them to `file`, each
  // marked whole; subkeys named in `excluded` (full paths) are left out. A
  // key that is not there is skipped and named in `missing`. FALSE when a
  // key could not be read (`error` tells which).
  static BOOL ExportKeys(const KStringArray& keys, const KStringArray& excluded, CRegistryFile& file,
                         KStringArray* missing, KString* error);

  // Writes a whole saved registry file into the registry. The file is read
  // and checked completely first: a damaged file writes nothing. Each root
  // is written in one step (a failure rolls it back); keys marked whole are
  // made exactly as saved. Nonzero on success.
  static BOOL Import(const TCHAR* path);
  static BOOL Import(const TCHAR* path, KString* error);
  static BOOL Import(const CRegistryFile& file, KString* error);

  // The file is a registry database of ours.
  static BOOL IsRegistryHiveFile(const TCHAR* path);
  // Checks a registry database file and makes it whole: an intact one gets
  // its write-ahead log folded in; a damaged one is rebuilt from every key
  // and value that can still be read (keys whose parents were lost and
  // values of lost keys are dropped) and replaces the file in one step.
  // Nonzero when the file is intact afterwards.
  static BOOL RegistryHiveFileFix(const TCHAR* path);
  static BOOL RegistryHiveFileFix(const TCHAR* path, KString* error);

  // The archive entry that holds the saved registry file of a key, so that
  // each key path has an entry name of its own:
  // "ovindo-registry/HKEY_CURRENT_USER/Software/Maker.ovreg", with '%', '/'
  // and a leading '.' of a name written %HH.
  static KString GetArchiveEntryName(const TCHAR* keyPath);
};
