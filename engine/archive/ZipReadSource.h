#pragma once
// OpenZipForReading: opens an archive for reading through a libzip source of
// its own over a file descriptor, read with pread. libzip's own file source
// reads through a stdio stream: every entry costs a seek system call and a
// refill of the stream's buffer for its local header before its data is
// read, which a restore of many small files pays for each one (and pays
// again on every thread that reads the archive). Everything else is
// libzip's as with zip_open: the same checks, the same errors.
#include <cstdint>
#include <string>
#include <vector>

struct zip;

// As zip_open(path, flags, error) for flags without ZIP_CREATE (read only):
// the archive, or null with a libzip error code in `error`.
struct zip* OpenZipForReading(const std::string& path, int flags, int* error);

// Reads where each entry's local header lies from the central directory of
// the archive open as `fd` (`fileSize` bytes), in the directory's order (as
// libzip numbers the entries), through a window of its own: the directory
// is never held whole. False, with `offsets` empty, when the directory is
// not one this reader follows to the end or names other than `count`
// entries; the caller then reads through libzip alone.
bool ReadLocalHeaderOffsets(int fd, uint64_t fileSize, uint64_t count, std::vector<uint64_t>& offsets);

// The bytes a local header takes before its entry's data (its fixed part,
// name and extra field), from its first LOCAL_HEADER_BYTES; 0 when they are
// no local header.
constexpr size_t LOCAL_HEADER_BYTES = 30;
size_t LocalHeaderSize(const unsigned char* header);

// Where the data of the entry whose local header lies at `headerOffset`
// begins; false when no local header lies there.
bool FindEntryData(int fd, uint64_t fileSize, uint64_t headerOffset, uint64_t& dataOffset);

// Reads exactly `size` bytes at `offset`; false when the file ends before or
// the read fails (errno set).
bool ReadExactlyAt(int fd, void* to, size_t size, uint64_t offset);
