#include "tools/uninstall/RemovalGuard.h"

#include <pwd.h>

#include <cstdlib>

#include "platform/win32/PathEntry.h"

namespace {

// The folder part of an absolute path ("/" for a top-level name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The path without a final separator (the root stays "/").
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool IsPathWithin(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string RealPathOf(const std::string& path) {
  return CPathEntry::Resolved(path);
}

CRemovalGuard::CRemovalGuard(const std::string& installFolder, std::vector<std::string> homes) {
  m_strInstallFolder = RealPathOf(installFolder);
  if (m_strInstallFolder.empty()) m_strInstallFolder = Trimmed(installFolder);
  for (const std::string& home : homes) {
    std::string real = RealPathOf(home);
    if (!real.empty()) m_homes.push_back(real);
  }
}

std::vector<std::string> CRemovalGuard::SystemHomes() {
  std::vector<std::string> homes;
  ::setpwent();
  while (passwd* account = ::getpwent())
    if (account->pw_dir && account->pw_dir[0] == '/') homes.emplace_back(account->pw_dir);
  ::endpwent();
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') homes.emplace_back(home);
  return homes;
}

void CRemovalGuard::AddListedFolder(const std::string& path) {
  std::string real = RealPathOf(path);
  // A listed folder that is itself one of the places never removed widens
  // nothing.
  if (!real.empty() && Refusal(path).empty()) m_listedFolders.push_back(real);
}

bool CRemovalGuard::InsideAllowedFolder(const std::string& realPath) const {
  if (IsPathWithin(realPath, m_strInstallFolder)) return true;
  for (const std::string& folder : m_listedFolders)
    if (IsPathWithin(realPath, folder)) return true;
  return false;
}

std::string CRemovalGuard::Refusal(const std::string& path) const {
  if (path.empty() || path[0] != '/') return "it is not an absolute path";
  // Components are judged as written: "." and ".." are never resolved.
  for (size_t begin = 1; begin <= path.size();) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (path.compare(begin, end - begin, "..") == 0) return "it climbs out through \"..\"";
    begin = end + 1;
  }
  const std::string lexical = Trimmed(path);
  if (lexical == "/") return "it is the root folder";
  const bool isFolder = CPathEntry::KindOf(lexical) == CPathEntry::kFolder;
  if (isFolder && FolderOf(lexical) == "/") return "it is a top-level folder";
  const std::string folder = FolderOf(lexical);
  const std::string realFolder = RealPathOf(folder);
  if (realFolder.empty()) return {};  // nothing there to remove
  const std::string name = lexical.substr(lexical.find_last_of('/') + 1);
  const std::string real = realFolder == "/" ? "/" + name : realFolder + "/" + name;
  if (isFolder) {
    for (const std::string& home : m_homes)
      if (real == home) return "it is a home folder";
    if (FolderOf(real) == "/") return "it is a top-level folder";
  }
  // Its folder is reached through a symbolic link: only a link that stays
  // among the installation's folders is followed.
  if (realFolder != folder && !InsideAllowedFolder(real)) return "it is reached through a symbolic link";
  return {};
}
