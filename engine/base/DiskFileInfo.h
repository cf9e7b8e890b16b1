#pragma once
// CDiskFileInfo: one file of a storage listing. Laid out like
// CFileSearcher::CFileInfo (name, attribute word, stat record); the name is
// the file's path below the storage root, '/'-separated.
#include "util/FileSearcher.h"

class CDiskFileInfo : public CFileSearcher::CFileInfo {
 public:
  CDiskFileInfo() = default;
  // Orders by name (exact code units), then by size: the order in which a
  // listing is shown.
  int Compare(const CDiskFileInfo& other) const;
};
