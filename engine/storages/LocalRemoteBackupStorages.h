#pragma once
// CLocalRemoteBackupStorages: the program's pair of backup storages that
// are kept in line with each other: a local one (a folder, where the sets
// write) and a remote one (an FTP server or an online storage, which the
// folder's archives are sent to). The remote storage synchronisation
// ("/REMOTESYNC") compares and copies between the two, and the repair
// search reads repair files from the remote one.
//
// File "remotestorages.dat" in the per-user data folder, a UTF-8 text
// database, private (0600) since the remote logon's password (an access
// key's secret) is in it:
//   # Ovindo local and remote storages
//   Format=1
//   [local]
//   <the storage's fields, name=value, as a set keeps them>
//   [remote]
//   <the storage's fields>
// Fields this build does not know are kept through a load and a save.
#include <memory>

#include "engine/storages/BackupStorage.h"
#include "engine/storages/BackupStorageInfo.h"
#include "engine/base/FieldRecord.h"

class CLocalRemoteBackupStorages {
 public:
  // Loads the pair (an empty pair while none was saved).
  CLocalRemoteBackupStorages();

  static KString GetFileName();

  // Reads the file; a missing one gives the empty pair. FALSE when it
  // cannot be read or holds damaged lines (which are kept for the save).
  BOOL Load();
  // Writes the file privately; FALSE (the file as it was) on failure.
  BOOL Save() const;

  CBackupStorageInfo& GetLocal() { return m_Local; }
  CBackupStorageInfo& GetRemote() { return m_Remote; }
  const CBackupStorageInfo& GetLocal() const { return m_Local; }
  const CBackupStorageInfo& GetRemote() const { return m_Remote; }

  // Both sides are set: a local folder, and a remote storage that archives
  // are sent to.
  BOOL IsConfigured() const;
  // Both storages opened, for a comparison or a copy. FALSE, with the
  // reasons, when the pair is not configured or a side cannot be used;
  // then neither is returned.
  BOOL Open(std::unique_ptr<CBackupStorage>& local, std::unique_ptr<CBackupStorage>& remote,
            KStringArray& errors) const;

 private:
  CBackupStorageInfo m_Local;
  CBackupStorageInfo m_Remote;
  CFieldRecord m_LocalRecord, m_RemoteRecord;  // as loaded
};
