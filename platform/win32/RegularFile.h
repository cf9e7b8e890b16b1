#pragma once
// A regular file opened for reading by programs that must not be held or
// fooled by what a name points to: a FIFO or device would block open() or a
// read for ever, and a check by name followed by an open races with whoever
// renames in between. The descriptor is judged (fstat), not the name.

#include <sys/stat.h>

#include <string>

class CRegularFile {
 public:
  enum Outcome {
    kOpened,      // `fd` is open (close-on-exec, blocking reads) and `st` is its status
    kCannotOpen,  // nothing is open; errno says why
    kNotRegular,  // a folder, FIFO, device or socket: nothing is left open, `st` says what it is
  };

  // Opens `path` (UTF-8, taken as it is) without waiting on a FIFO or device
  // and without making a terminal the caller's. A link is followed, as open()
  // follows it; the file reached is what `st` describes.
  static Outcome OpenForReading(const std::string& path, int& fd, struct stat& st);
};
