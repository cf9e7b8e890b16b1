#pragma once
// CVolumeInfo: label, file-system name, flags and serial number of the volume
// that holds a path.

#include "platform/win32/WinTypes.h"
#include "util/KString.h"

class CVolumeInfo {
 public:
  CVolumeInfo() : m_nFileSystemFlags(0), m_nSerialNumber(0) {}
  // Reads the volume of `path`: the mounted share for "//server/share/..."
  // (0 when the path names no share, or it is not mounted), else the volume
  // that holds the path. Nonzero on success.
  int GetInfo(const TCHAR* path);
  const KString& GetLabel() const { return m_strLabel; }
  const KString& GetFileSystemName() const { return m_strFileSystemName; }
  unsigned long GetFileSystemFlags() const { return m_nFileSystemFlags; }
  unsigned long GetSerialNumber() const { return m_nSerialNumber; }
  // Same label (code unit by code unit) and serial number.
  int operator==(const CVolumeInfo& other) const;

  KString m_strLabel;
  KString m_strFileSystemName;
  unsigned long m_nFileSystemFlags;
  unsigned long m_nSerialNumber;
};
