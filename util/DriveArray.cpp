/*
 * Allocates a drive record without throwing and links it into the owning list.
 */
#include "util/DriveArray.h"

#include <new>

CFileAPI::CDriveInfo* CFileAPI::CDriveArray::Add(const TCHAR* root, const TCHAR* title, unsigned type) {
  auto* info = new (std::nothrow) CDriveInfo(root, title, type);
  if (!info) return nullptr;
  InsertAfter(info, nullptr);
  return info;
}
