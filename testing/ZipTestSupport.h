#pragma once
// Helpers for the archive tests: files with chosen times and modes, and
// whether the system's unzip tool can check our archives.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "util/KString.h"
#include "testing/TempFolder.h"

inline void SetTimes(const std::string& path, long long seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline struct stat StatOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

inline bool HaveUnzip() { return std::system("command -v unzip >/dev/null 2>&1") == 0; }
inline bool Have7z() { return std::system("command -v 7z >/dev/null 2>&1") == 0; }

inline int Shell(const std::string& command) { return std::system(command.c_str()); }

inline KString K(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }
