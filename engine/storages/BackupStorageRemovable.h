#pragma once
// CBackupStorageRemovable: a folder on a removable medium (storage kind 1).
// A medium that is missing, cannot be written or is full is asked for
// through the device question (PM_DEVICE_ERRORS, with the eject offer)
// instead of failing at once: the run goes on when the answer is "retry"
// and the medium is then there. The medium is the folder that holds the
// storage folder: while it is gone nothing is made in its place, so a
// backup never lands on the disk the medium is mounted on.
#include "engine/storages/BackupStorageFolder.h"

class CBackupStorageRemovable : public CBackupStorageFolder {
 public:
  explicit CBackupStorageRemovable(const CBackupStorageInfo& info) : CBackupStorageFolder(info) {}

  BOOL Open(KStringArray& errors) override;
  BOOL GetMediumLabel(KString& label) override;
  BOOL MakeFolder(const KString& folder, KString& reason) const override;
  // Puts the device question with the reason; TRUE when the user wants the
  // step tried again. An unattended run never asks (FALSE at once).
  BOOL AskForMedium(const KString& reason);
  // A silent run: nobody is there to put the medium in, whatever the
  // controller the run reports to would answer, so it fails at once.
  void SetUnattended(bool unattended) { m_bUnattended = unattended; }

 private:
  bool m_bUnattended = false;
};
