#pragma once
// CStorageFolderState: whether a storage folder of this computer is there,
// can be made, or lies where a removable disk is mounted while none is.
//
// Disks that come and go are mounted below /media, /run/media or /mnt. A
// folder there whose path no mount below those folders holds lies on the
// computer's own disk, under a mount point that is empty now: backups
// written there would land on the internal disk and be lost for the medium.
// Such a folder is never made, nor written into when it is there already.
#include <string>
#include <vector>

#include "platform/win32/Volume.h"
#include "util/KString.h"

class CStorageFolderState {
 public:
  enum {
    READY = 0,           // the folder is there (on a mounted medium when below a media folder)
    MISSING = 1,         // the folder is not there and may be made
    MEDIUM_MISSING = 2,  // below a media folder, and no medium is mounted there
  };

  // The state of `folder` with this computer's mounts.
  static int Examine(const KString& folder);
  // The same with the given mount table and media folders (without a final
  // '/').
  static int Examine(const KString& folder, const std::vector<MountEntry>& mounts,
                     const std::vector<std::string>& mediaFolders);
  // The media folder that holds `folder` (empty when none does).
  static std::string GetMediaFolder(const KString& folder, const std::vector<std::string>& mediaFolders);

  // "/media", "/run/media", "/mnt"; tests put folders of their own in place
  // (empty: these again).
  static std::vector<std::string> GetMediaFolders();
  static void SetMediaFolders(const std::vector<std::string>& folders);

  // The line that tells why a folder in MEDIUM_MISSING cannot be used.
  static KString DescribeMissingMedium(const KString& folder);
};
