#pragma once
// CFileAPI::CDriveArray: the drives of get_drive_list, an owning list of
// CFileAPI::CDriveInfo records.

#include "util/ClassLinkList2.h"
#include "util/FileAPI.h"

class CFileAPI::CDriveArray : public ClassLinkList2<CFileAPI::CDriveInfo> {
 public:
  CDriveArray() : ClassLinkList2<CDriveInfo>(1) {}
  // Appends a record and returns it (null when out of memory).
  CDriveInfo* Add(const TCHAR* root, const TCHAR* title, unsigned type);
  // Removes and deletes every record.
  void Release() { RemoveAll(1); }
};
