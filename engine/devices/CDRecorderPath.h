#pragma once
// CCDRecorderPath: the storage path of a set that writes to an optical
// recorder (storage kind 1): "cdrecorder:[<recorder name>]/", the name the
// recorder's address ("/dev/sr0", "stdio:/path/disc.iso"). What follows the
// "]/" (a file name the folder page appends) belongs to no recorder.
#include "util/KString.h"

class CCDRecorderPath {
 public:
  static constexpr const TCHAR* PREFIX = _T("cdrecorder:[");

  static KString MakePath(const TCHAR* name);
  static BOOL IsPath(const TCHAR* path);
  // The recorder's name; empty when the path is none of a recorder.
  static KString GetName(const TCHAR* path);
};
