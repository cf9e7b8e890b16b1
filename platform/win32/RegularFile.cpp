#include "platform/win32/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

CRegularFile::Outcome CRegularFile::OpenForReading(const std::string& path, int& fd, struct stat& st) {
  fd = -1;
  if (path.empty()) {
    errno = ENOENT;
    return kCannotOpen;
  }
  const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return kCannotOpen;
  Outcome outcome = kOpened;
  if (::fstat(opened, &st) != 0) {
    outcome = kCannotOpen;
  } else if (!S_ISREG(st.st_mode)) {
    outcome = kNotRegular;
  } else {
    // Regular files never block on open; reads of the caller should wait as
    // reads of any file do.
    const int flags = ::fcntl(opened, F_GETFL);
    if (flags < 0 || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      errno = EIO;
      outcome = kCannotOpen;
    }
  }
  if (outcome != kOpened) {
    const int error = errno;
    ::close(opened);
    errno = error;
    return outcome;
  }
  fd = opened;
  return kOpened;
}
