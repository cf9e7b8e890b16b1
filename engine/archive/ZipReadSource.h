#pragma once
// OpenZipForReading: opens an archive for reading through a libzip source of
// its own over a file descriptor, read with pread. libzip's own file source
// reads through a stdio stream: every entry costs a seek system call and a
// refill of the stream's buffer for its local header before its data is
// read, which a restore of many small files pays for each one (and pays
// again on every thread that reads the archive). Everything else is
// libzip's as with zip_open: the same checks, the same errors.
#include <string>

struct zip;

// As zip_open(path, flags, error) for flags without ZIP_CREATE (read only):
// the archive, or null with a libzip error code in `error`.
struct zip* OpenZipForReading(const std::string& path, int flags, int* error);
