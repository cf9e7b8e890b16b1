#pragma once
// Ejecting the medium of a storage: a disc from its recorder, a tape from
// its unit, a removable medium (a disc, a memory card or stick) from the
// drive it is mounted from.
//
// A removable medium is unmounted first, and ejected then, the desktop's
// own way (udisks2, CUDisksClient); where that is not there, this program
// unmounts it itself (which needs the right to) and asks the drive to
// eject it (CDROMEJECT, or a SCSI START STOP UNIT for other removable
// drives). Nothing is ejected while a program still uses the medium.
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/Volume.h"
#include "util/KString.h"

class CBackupStorageInfo;
class CDeviceDriver;

class CMediumEjector {
 public:
  CMediumEjector();

  // The storage path of a set (a recorder path, a tape unit's name, or a
  // folder on a removable medium). FALSE with the reason.
  BOOL Eject(const KString& path, KString& reason);
  // The removable medium mounted at (or holding) `root`.
  BOOL EjectRemovable(const KString& root, KString& reason);

  // What the ejector works with; the system's unless a test gives others.
  CDeviceDriver* Driver;
  std::function<std::vector<MountEntry>()> Mounts;
  std::function<bool(const MountEntry&)> IsRemovable;
  // The whole drive of a block device ("/dev/sdb1" -> "/dev/sdb").
  std::function<std::string(const std::string&)> WholeDevice;

  static std::string GetWholeDevice(const std::string& device);

 private:
  BOOL EjectDevice(const std::string& device, KString& reason);
};

// The medium of a set's storage path ejected; FALSE when it could not be.
BOOL EjectMedium(const TCHAR* path);
BOOL EjectMedium(const TCHAR* path, KString& reason);
// The removable medium whose volume root is `root`.
BOOL EjectDisk(const TCHAR* root, KString& reason);
// The medium of a set's storage that this computer can take out, as
// EjectMedium takes it: a removable medium's folder or a recorder path (the
// storage path), the tape unit of this computer; empty for every other
// storage, and for a unit another computer shares (not ours to eject).
KString GetEjectableMedium(const CBackupStorageInfo& set);
