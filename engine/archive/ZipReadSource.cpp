/*
 * Gives libzip a read-only source over a file descriptor, and reads the central directory on its
 * own to find where entries lie. OpenZipForReading ties the descriptor to a state object that
 * libzip then drives through the PreadSource callback, until its free command closes and deletes
 * both. The second half takes a plain descriptor: the end record leads to the directory, its
 * records to the local headers, and a local header to the entry's data. Every read names its
 * offset, so the descriptor's own position is neither used nor moved.
 */
#include "engine/archive/ZipReadSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Small reads (the directory's records one by one, an entry's local
// header) are served from a buffer filled where they start, as a stream's
// are; larger ones go straight to the caller's memory.
constexpr size_t READ_BUFFER_BYTES = 16384;

// The state behind one libzip source, which owns the descriptor. The buffer mirrors the file from
// BufferStart for BufferLength bytes; a length of 0 means that it holds nothing.
struct CPreadSource {
  int Fd = -1;
  zip_uint64_t Size = 0;
  time_t ModificationTime = 0;
  // The position of the next read, kept here because pread does not move the descriptor's.
  zip_uint64_t At = 0;
  zip_error_t Error;
  char Buffer[READ_BUFFER_BYTES];
  zip_uint64_t BufferStart = 0;
  size_t BufferLength = 0;

  // Reads from the file at `offset`; the bytes read (short only at the
  // file's end), or -1 with the error set.
  ssize_t ReadAt(char* to, size_t length, zip_uint64_t offset) {
    size_t got = 0;
    while (got < length) {
      const ssize_t n = pread(Fd, to + got, length - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        zip_error_set(&Error, ZIP_ER_READ, errno);
        return -1;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
  }
};

zip_int64_t PreadSource(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<CPreadSource*>(userdata);
  switch (command) {
    // The descriptor is open already, so opening only goes back to the start and forgets the
    // buffer.
    case ZIP_SOURCE_OPEN:
      source->At = 0;
      source->BufferLength = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      auto* to = static_cast<char*>(data);
      zip_uint64_t got = 0;
      // Each round takes one of three ways: copy what the buffer has, read a large rest directly,
      // or refill the buffer and go round again. With 0 to 16383 buffered, a read of 20000 bytes
      // at 30 copies 16354, refills at 16384 and copies the other 3646.
      while (got < length && source->At < source->Size) {
        const zip_uint64_t left = length - got;
        if (source->At >= source->BufferStart && source->At < source->BufferStart + source->BufferLength) {
          const size_t skip = static_cast<size_t>(source->At - source->BufferStart);
          const size_t take = static_cast<size_t>(std::min<zip_uint64_t>(left, source->BufferLength - skip));
          std::memcpy(to + got, source->Buffer + skip, take);
          got += take;
          source->At += take;
          continue;
        }
        if (left >= READ_BUFFER_BYTES) {
          const ssize_t n = source->ReadAt(to + got, static_cast<size_t>(left), source->At);
          if (n < 0) return -1;
          got += static_cast<zip_uint64_t>(n);
          source->At += static_cast<zip_uint64_t>(n);
          break;  // short only at the end
        }
        const ssize_t n = source->ReadAt(source->Buffer, READ_BUFFER_BYTES, source->At);
        if (n < 0) return -1;
        source->BufferStart = source->At;
        source->BufferLength = static_cast<size_t>(n);
        // The file has become shorter than Size. Without this the loop would not end, as `At`
        // stays below Size and no byte arrives.
        if (n == 0) break;
      }
      return static_cast<zip_int64_t>(got);
    }
    // The descriptor stays open, since libzip may open the source again; it goes with the free
    // command.
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      if (length < sizeof *st) {
        zip_error_set(&source->Error, ZIP_ER_INVAL, 0);
        return -1;
      }
      zip_stat_init(st);
      st->size = source->Size;
      st->mtime = source->ModificationTime;
      // libzip looks only at fields whose bit is set in `valid`.
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->Error, data, length);
    // libzip's helper works out the target from start, position or end and refuses one outside the
    // file. The buffer is kept, so a seek that lands within it costs no system call.
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(source->At, source->Size, data, length, &source->Error);
      if (to < 0) return -1;
      source->At = static_cast<zip_uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(source->At);
    case ZIP_SOURCE_ACCEPT_EMPTY:
      return 0;  // an empty file is no archive to read, as libzip's file source says
    case ZIP_SOURCE_FREE:
      close(source->Fd);
      zip_error_fini(&source->Error);
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_ACCEPT_EMPTY, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&source->Error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_t* OpenZipForReading(const std::string& path, int flags, int* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    // The codes libzip's own file source gives.
    if (error) *error = errno == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN;
    // Closed only after errno has been looked at, as close may change it.
    if (fd >= 0) close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    // A folder, a pipe, a device: libzip reads only files it can seek in.
    close(fd);
    if (error) *error = ZIP_ER_OPNOTSUPP;
    return nullptr;
  }
  auto* state = new CPreadSource;
  state->Fd = fd;
  state->Size = static_cast<zip_uint64_t>(st.st_size);
  state->ModificationTime = st.st_mtime;
  zip_error_init(&state->Error);
  zip_error_t failure;
  zip_error_init(&failure);
  zip_source_t* source = zip_source_function_create(PreadSource, state, &failure);
  // No source exists to receive the free command, so the descriptor and the state are released by
  // hand here. Once the source exists it owns both, and doing this again would release them twice.
  if (!source) {
    close(fd);
    zip_error_fini(&state->Error);
    delete state;
    if (error) *error = zip_error_code_zip(&failure);
    zip_error_fini(&failure);
    return nullptr;
  }
  zip_t* zip = zip_open_from_source(source, flags, &failure);
  // libzip takes over the source only when the open succeeds; after a failure it is still ours to
  // free.
  if (!zip) {
    zip_source_free(source);  // closes the descriptor
    if (error) *error = zip_error_code_zip(&failure);
  }
  zip_error_fini(&failure);
  return zip;
}

namespace {

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The high half is widened before the shift: as a plain int, 0x8000 or more shifted by 16 would
// not fit.
uint32_t Le32(const unsigned char* p) { return static_cast<uint32_t>(Le16(p)) | static_cast<uint32_t>(Le16(p + 2)) << 16; }
uint64_t Le64(const unsigned char* p) { return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

// Signatures are compared as little-endian numbers, so this one stands in the file as 'P', 'K', 3,
// 4.
constexpr uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
constexpr uint32_t DIRECTORY_END_SIGNATURE = 0x06054b50;
constexpr uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr size_t CENTRAL_HEADER_BYTES = 46;
constexpr size_t END_BYTES = 22;
constexpr size_t ZIP64_END_BYTES = 56;
constexpr size_t ZIP64_LOCATOR_BYTES = 20;
constexpr uint16_t ZIP64_SIZES_EXTRA = 0x0001;

// The start and size of the central directory, from the end record (and
// its ZIP64 record where the end record's fields are full); false when
// none is found.
bool FindCentralDirectory(int fd, uint64_t fileSize, uint64_t& start, uint64_t& size, uint64_t& entries) {
  // The end record lies within the last 22 bytes plus a comment of up to
  // 65,535 bytes: the last signature whose comment reaches the file's end.
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(fileSize, END_BYTES + 65535));
  if (tail < END_BYTES) return false;
  std::vector<unsigned char> bytes(tail);
  if (!ReadExactlyAt(fd, bytes.data(), tail, fileSize - tail)) return false;
  // Goes backwards from the last place where an end record fits. The decrement sits in the test so
  // that offset 0 is tried as well and the unsigned counter does not wrap inside the loop.
  for (size_t at = tail - END_BYTES + 1; at-- > 0;) {
    const unsigned char* end = bytes.data() + at;
    // A signature that merely occurs within the comment is passed over unless its own comment
    // length also ends exactly at the file's end.
    if (Le32(end) != DIRECTORY_END_SIGNATURE || at + END_BYTES + Le16(end + 20) != tail) continue;
    entries = Le16(end + 10);
    size = Le32(end + 12);
    start = Le32(end + 16);
    // One field filled with ones is enough to send the reader to the ZIP64 record for all three
    // values.
    if (entries != 0xFFFF && size != 0xFFFFFFFF && start != 0xFFFFFFFF) return true;
    // From an index in the tail to an offset in the file: with 100000 bytes the tail is 65557, and
    // index 65535 is offset 99978.
    const uint64_t endAt = fileSize - tail + at;
    unsigned char locator[ZIP64_LOCATOR_BYTES], end64[ZIP64_END_BYTES];
    // The locator stands directly before the end record and tells where the ZIP64 record begins.
    if (endAt < ZIP64_LOCATOR_BYTES || !ReadExactlyAt(fd, locator, sizeof locator, endAt - ZIP64_LOCATOR_BYTES) ||
        Le32(locator) != ZIP64_LOCATOR_SIGNATURE)
      return false;
    const uint64_t end64At = Le64(locator + 8);
    if (end64At > fileSize || !ReadExactlyAt(fd, end64, sizeof end64, end64At) || Le32(end64) != ZIP64_END_SIGNATURE)
      return false;
    entries = Le64(end64 + 32);
    size = Le64(end64 + 40);
    start = Le64(end64 + 48);
    return true;
  }
  return false;
}

}  // namespace

// Goes on after short reads and interrupted calls. A size of 0 succeeds without touching the file.
bool ReadExactlyAt(int fd, void* to, size_t size, uint64_t offset) {
  auto* bytes = static_cast<char*>(to);
  while (size > 0) {
    const ssize_t n = pread(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool ReadLocalHeaderOffsets(int fd, uint64_t fileSize, uint64_t count, std::vector<uint64_t>& offsets) {
  offsets.clear();
  uint64_t start = 0, size = 0, entries = 0;
  // `start` is tested before it is subtracted, so the difference cannot wrap. Each record takes at
  // least 46 bytes, which bounds `count` before memory is reserved for it.
  if (!FindCentralDirectory(fd, fileSize, start, size, entries) || entries != count || start > fileSize ||
      size > fileSize - start || count > size / CENTRAL_HEADER_BYTES)
    return false;
  offsets.reserve(static_cast<size_t>(count));
  // A window over the directory, refilled where the next record starts.
  constexpr size_t WINDOW_BYTES = size_t(1) << 20;
  std::vector<unsigned char> window;
  uint64_t windowAt = start;
  // Points `bytes` at `length` directory bytes, refilling the window if they are not all in it.
  // The pointer holds only until the next call, which may move or overwrite the window.
  auto have = [&](uint64_t at, size_t length, const unsigned char*& bytes) {
    if (at < start || length > size || at - start > size - length) return false;
    if (at < windowAt || at + length > windowAt + window.size()) {
      const size_t fill = static_cast<size_t>(std::min<uint64_t>(std::max(WINDOW_BYTES, length), start + size - at));
      window.resize(fill);
      if (!ReadExactlyAt(fd, window.data(), fill, at)) return false;
      windowAt = at;
    }
    bytes = window.data() + (at - windowAt);
    return true;
  };
  uint64_t at = start;
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* record = nullptr;
    if (!have(at, CENTRAL_HEADER_BYTES, record) || Le32(record) != CENTRAL_HEADER_SIGNATURE) break;
    // Everything needed from the record is copied out now, because fetching the extra field below
    // may refill the window under `record`.
    const size_t nameLength = Le16(record + 28), extraLength = Le16(record + 30), commentLength = Le16(record + 32);
    const bool sizeFull = Le32(record + 24) == 0xFFFFFFFF, compressedFull = Le32(record + 20) == 0xFFFFFFFF;
    uint64_t offset = Le32(record + 42);
    if (offset == 0xFFFFFFFF) {
      // The ZIP64 field holds the full values of the fields that are full,
      // in this order: size, compressed size, offset.
      const unsigned char* extra = nullptr;
      if (!have(at + CENTRAL_HEADER_BYTES + nameLength, extraLength, extra)) break;
      bool found = false;
      for (size_t e = 0; e + 4 <= extraLength && !found;) {
        const size_t length = Le16(extra + e + 2);
        if (e + 4 + length > extraLength) break;
        if (Le16(extra + e) == ZIP64_SIZES_EXTRA) {
          // Only full fields are present, so the offset's place varies: with both sizes full it
          // follows 16 bytes and the field needs 24, with neither it comes first.
          const size_t skip = (sizeFull ? 8 : 0) + (compressedFull ? 8 : 0);
          if (length < skip + 8) break;
          offset = Le64(extra + e + 4 + skip);
          found = true;
        }
        e += 4 + length;
      }
      if (!found) break;
    }
    if (offset >= fileSize) break;
    offsets.push_back(offset);
    at += CENTRAL_HEADER_BYTES + nameLength + extraLength + commentLength;
  }
  // Each break above leaves the list short. It is all or nothing, since an offset's index must be
  // its entry's number.
  if (offsets.size() != count) {
    // Swapping gives the reserved memory back, which clear() would not.
    std::vector<uint64_t>().swap(offsets);
    return false;
  }
  return true;
}

// The lengths come from the local header itself, as its extra field may differ from the
// directory's. A name of 9 bytes and an extra field of 28 give 67.
size_t LocalHeaderSize(const unsigned char* header) {
  if (Le32(header) != LOCAL_HEADER_SIGNATURE) return 0;
  return LOCAL_HEADER_BYTES + Le16(header + 26) + Le16(header + 28);
}

bool FindEntryData(int fd, uint64_t fileSize, uint64_t headerOffset, uint64_t& dataOffset) {
  unsigned char header[LOCAL_HEADER_BYTES];
  if (headerOffset > fileSize || !ReadExactlyAt(fd, header, sizeof header, headerOffset)) return false;
  const size_t size = LocalHeaderSize(header);
  // Written even when the result is false, so the value counts only after true.
  dataOffset = headerOffset + size;
  return size != 0 && dataOffset <= fileSize;
}
