#pragma once
// Read-only snapshots of whole volumes, for the snapshot helper library.
//
// On btrfs, a volume whose mount point is the root of a subvolume gets a
// read-only snapshot subvolume in "<mount point>.ovindo-snapshots/" (made
// with mode 0700). Deleting one needs the right to delete subvolumes (root,
// or the mount option user_subvol_rm_allowed). Other file systems have no
// snapshot here: CreateVolumeSnapshot fails with ERROR_NOT_SUPPORTED.

#include <string>

#include "platform/win32/WinTypes.h"

// Makes a snapshot of the volume mounted at `root` (ending with '/'); on
// success `snapshot` is the folder that shows it, ending with '/'.
BOOL CreateVolumeSnapshot(const std::string& root, std::string& snapshot);
// Deletes a snapshot made by CreateVolumeSnapshot.
BOOL FreeVolumeSnapshot(const std::string& snapshot);
