#pragma once
// CUDisksClient: the desktop's own way to unmount and eject a removable
// medium, udisks2 over the system's D-Bus, as a file manager does (the
// user's session may be allowed to do so where this program alone may
// not). Calls answer ERROR_NOT_SUPPORTED when there is no system bus or no
// udisks on it, so that the caller can go its own way.
#include <string>

#include "platform/win32/WinTypes.h"
#include "util/KString.h"

class CUDisksClient {
 public:
  virtual ~CUDisksClient() = default;

  // The block device ("/dev/sdb1") unmounted wherever it is mounted.
  virtual DWORD Unmount(const std::string& blockDevice, KString& reason);
  // The drive that holds the block device ejected (a disc comes out, a
  // stick is powered off).
  virtual DWORD Eject(const std::string& blockDevice, KString& reason);

  // The name udisks gives a block device's object
  // ("/org/freedesktop/UDisks2/block_devices/sdb1").
  static std::string GetBlockObjectPath(const std::string& blockDevice);

  // The process's client: udisks2's unless a test put a stand-in in place.
  static CUDisksClient& Get();
  static void Set(CUDisksClient* client);
};
