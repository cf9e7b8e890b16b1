#pragma once
// CRemovalGuard: the places the uninstaller never removes, whatever its list
// says: the root, a top-level folder, a home folder, a path that climbs out
// through "..", and a path whose folder is reached through a symbolic link
// that leads out of the installation folder and out of every folder the
// list names.

#include <string>
#include <vector>

class CRemovalGuard {
 public:
  // `installFolder` is absolute; `homes` are the accounts' home folders.
  CRemovalGuard(const std::string& installFolder, std::vector<std::string> homes);

  // The home folders of every account of this system, and $HOME.
  static std::vector<std::string> SystemHomes();

  // A folder of the list: what lies inside it may be reached through links
  // that stay inside it.
  void AddListedFolder(const std::string& path);

  // Why `path` (absolute) must not be removed, or empty when it may be.
  std::string Refusal(const std::string& path) const;

 private:
  bool InsideAllowedFolder(const std::string& realPath) const;

  std::string m_strInstallFolder;          // its real path
  std::vector<std::string> m_homes;        // real paths
  std::vector<std::string> m_listedFolders;  // real paths
};

// Whether `path` is `folder` or lies inside it (both absolute and normal).
bool IsPathWithin(const std::string& path, const std::string& folder);
// The real path of an existing path, or empty.
std::string RealPathOf(const std::string& path);
