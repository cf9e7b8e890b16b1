#pragma once
// CBackupStorageSharedTape: a storage on a tape unit that another computer
// shares (the set's tape record names the computer, its port, the unit and
// its password), reached through the tape-sharing protocol
// (CTapeSharingClient). The files are written and read as on a tape of this
// computer; the other computer's unit is held from Open to Close.
//
// The device operations of the console are not offered for shared units.
#include "engine/storages/media/BaseBackupStorageTape.h"
#include "engine/storages/media/TapeSharingClient.h"

class CBackupStorageSharedTape : public CBaseBackupStorageTape {
 public:
  explicit CBackupStorageSharedTape(const CBackupStorageInfo& info) : CBaseBackupStorageTape(info) {}

  BOOL Open(KStringArray& errors) override;
  void Close() override;
  BOOL GetMediumLabel(KString& label) override;

 protected:
  DWORD ReadFiles(std::vector<CTapeVolume::CEntry>& files, KString& reason) override;
  DWORD PutFile(const KString& localFile, const KString& name, KString& reason) override;
  DWORD FetchFile(const KString& name, const KString& localFile, KString& reason) override;
  DWORD RemoveFile(const KString& name, KString& reason) override;
  DWORD Reopen(KString& reason) override;

 private:
  DWORD Connect(KString& reason);

  CTapeSharingClient m_Client;
  bool m_bConnected = false;
};
