/*
 * Small wrappers over lstat, unlink, rmdir and realpath that keep no state between calls.
 */
#include "platform/win32/PathEntry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

CPathEntry::Kind CPathEntry::KindOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return kMissing;
  return S_ISDIR(st.st_mode) ? kFolder : kOther;
}

int CPathEntry::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

bool CPathEntry::RemoveEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

std::string CPathEntry::Resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string result(real);
  // realpath was given null and allocated the buffer itself, so it must be released with free once
  // it is copied.
  std::free(real);
  return result;
}
