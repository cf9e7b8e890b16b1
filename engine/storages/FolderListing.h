#pragma once
// CFolderListing: the regular files below a folder of a storage root, each
// with its path below the root ('/'-separated) and its stat record.
//
// A storage folder may hold a million files, and a stat is a system call
// each: the folders are read first, level by level, then their files are
// examined folder by folder, each stat relative to its open folder rather
// than through the whole path; both on as many threads as the process may
// run on (at most four). Each folder's records are made in their place in
// the result. The result is in the order the folders were found, each
// folder's files in the order it gave them.
#include <string>
#include <vector>

#include "engine/base/DiskFileInfo.h"

class CFolderListing {
 public:
  // `root` is the storage root (native, ending with '/'), `start` the
  // folder below it to list (empty: the root itself), all levels down with
  // `recursive`. Folders linked to are not entered; files linked to are
  // listed with their target's record. Transfer work files ("*.ovpart")
  // are left out. FALSE when a folder cannot be read. With `namesOnly`
  // the files are told from the folder's own entry types, without a stat
  // each (only links and entries of unknown type are examined): their
  // records hold the path, a regular file's mode and no size or time.
  static bool List(const std::string& root, const std::string& start, bool recursive,
                   std::vector<CDiskFileInfo>& files, bool namesOnly = false);
  // How many threads examine files (1 when the process may run on one CPU).
  static int GetWorkerCount();
};
