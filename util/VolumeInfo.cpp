/*
 * Cuts a "//server/share" path down to its share root, queries the volume there, and keeps the
 * answer for later comparison.
 */
#include "util/VolumeInfo.h"

#include "platform/win32/Volume.h"

int CVolumeInfo::GetInfo(const TCHAR* path) {
  if (!path || !*path) return 0;
  KString root = path;
  if (root.GetLength() > 2 && root[0] == TCHAR('/') && root[1] == TCHAR('/') && root[2] != TCHAR('/')) {
    // "//server/share[/...]": the share's root; a path without a share fails.
    int server = root.Find(TCHAR('/'), 2);
    if (server < 0 || server == root.GetLength() - 1) return 0;
    int share = root.Find(TCHAR('/'), server + 1);
    // "//srv/data/x" has share = 10 and becomes "//srv/data/"; "//srv/data" just gains the slash.
    root = share < 0 ? root + TCHAR('/') : root.Left(share + 1);
  }
  TCHAR label[1024], fileSystem[256];
  DWORD serial = 0, maxName = 0, flags = 0;
  if (!GetVolumeInformation(static_cast<const TCHAR*>(root), label, 1024, &serial, &maxName, &flags, fileSystem, 256))
    return 0;
  // Stored only after the query succeeded, so a failed call keeps the earlier values.
  m_strLabel = label;
  m_strFileSystemName = fileSystem;
  m_nFileSystemFlags = flags;
  m_nSerialNumber = serial;
  return 1;
}

// Two objects never filled compare equal.
int CVolumeInfo::operator==(const CVolumeInfo& other) const {
  return m_strLabel == other.m_strLabel && m_nSerialNumber == other.m_nSerialNumber;
}
