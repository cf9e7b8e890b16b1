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

struct CPreadSource {
  int Fd = -1;
  zip_uint64_t Size = 0;
  time_t ModificationTime = 0;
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
    case ZIP_SOURCE_OPEN:
      source->At = 0;
      source->BufferLength = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      auto* to = static_cast<char*>(data);
      zip_uint64_t got = 0;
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
        if (n == 0) break;
      }
      return static_cast<zip_int64_t>(got);
    }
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
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->Error, data, length);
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
  if (!source) {
    close(fd);
    zip_error_fini(&state->Error);
    delete state;
    if (error) *error = zip_error_code_zip(&failure);
    zip_error_fini(&failure);
    return nullptr;
  }
  zip_t* zip = zip_open_from_source(source, flags, &failure);
  if (!zip) {
    zip_source_free(source);  // closes the descriptor
    if (error) *error = zip_error_code_zip(&failure);
  }
  zip_error_fini(&failure);
  return zip;
}
