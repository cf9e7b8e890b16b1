#pragma once
// Names in folders as the file system holds them, links not followed: what a
// removal tool works with, which must act on a link itself and never through
// it on what it points to. Paths are UTF-8 and taken as they are.

#include <string>

class CPathEntry {
 public:
  enum Kind {
    kMissing,  // no entry of that name (or it cannot be looked at)
    kFolder,   // a real folder, not a link to one
    kOther,    // a file, a link (to anything), a FIFO, a device or a socket
  };
  static Kind KindOf(const std::string& path);

  // Removes a file or a link itself (never a folder): 0, or the errno value
  // of the failure (ENOENT and ENOTDIR: there was no such entry).
  static int Remove(const std::string& path);

  // Removes a folder only when it is empty; false otherwise.
  static bool RemoveEmptyFolder(const std::string& path);

  // The path with every link, "." and ".." resolved; empty when some part of
  // it does not exist.
  static std::string Resolved(const std::string& path);
};
