/*
 * Derives Windows attributes from a file's status, its name and a 16-byte record in an extended
 * attribute, and writes them back as mode bits and that record. The reading functions look at the
 * entry itself first and then at a link's target, and meet in AttributesFromStatAt, which puts the
 * bits together. The archive bit is not stored as such: the record holds the modification time at
 * which it was cleared, and a different time brings the bit back. The GetFileAttributes and
 * SetFileAttributes functions report failure through the last error, the Stat functions through
 * errno.
 */
#include "platform/win32/FileAttributes.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/win32/CodePage.h"
#include "platform/win32/CrtIo.h"

namespace {

constexpr const char* kAttributeName = "user.ovindo.attrib";
constexpr DWORD kStoredBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// Exists only in the stored record. It lies outside kStoredBits, so the mask applied on reading
// keeps it out of the reported attributes.
constexpr DWORD kArchiveCleared = 0x80000000u;

// The extended attribute: bits (little-endian 32), then the modification time
// (seconds, little-endian 64; nanoseconds, little-endian 32) at which the
// archive bit was cleared.
struct Stored {
  DWORD bits = 0;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// Writes the lowest byte first whatever the host's byte order, so 0x0102 in 4 bytes becomes 02 01
// 00 00. Get reverses it.
void Put(unsigned char* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}
uint64_t Get(const unsigned char* in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

// Layout: bits at offset 0, seconds at 4, nanoseconds at 12, 16 bytes in all. A shorter record is
// refused and leaves `out` as it was. Encode must keep the same offsets.
bool Decode(const unsigned char* data, ssize_t size, Stored& out) {
  if (size < 16) return false;
  out.bits = static_cast<DWORD>(Get(data, 4));
  out.seconds = static_cast<int64_t>(Get(data + 4, 8));
  out.nanoseconds = static_cast<uint32_t>(Get(data + 12, 4));
  return true;
}

void Encode(const Stored& in, unsigned char* data) {
  Put(data, in.bits, 4);
  Put(data + 4, static_cast<uint64_t>(in.seconds), 8);
  Put(data + 12, in.nanoseconds, 4);
}

// Final slashes are ignored: for "/a/b//" the last other character is at 3 and the slash before it
// at 2, which gives "b". The result may point into `holder`, which must outlive it and stay
// unchanged. An empty path, or one of slashes only, gives "/".
const char* LastComponent(const std::string& path, std::string& holder) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  size_t slash = path.find_last_of('/', end);
  holder = path.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1) + 1);
  return holder.c_str();
}

// True for ".a" and "..a", false for "." and "..", which name folders and are not hidden entries.
bool IsDotName(const char* name) { return name[0] == '.' && name[1] && !(name[1] == '.' && !name[2]); }

}  // namespace

namespace {

// The stored attribute bits of an entry. Beside an open folder the entry is
// read by its name in that folder, which spares the kernel a walk of the
// whole path; kernels without that call read it by its path.
ssize_t ReadStoredBits(int folder, const char* entry, const char* path, unsigned char* data, size_t size) {
  // Shared by all threads. Relaxed order is enough, since a thread that sees the old value merely
  // makes one more refused call.
  static std::atomic<bool> noCallAtFolder{false};
  if (folder != AT_FDCWD && entry && !noCallAtFolder.load(std::memory_order_relaxed)) {
    // getxattrat(2): the value is described by a small record.
    struct {
      uint64_t value;
      uint32_t size;
      uint32_t flags;
    } args{reinterpret_cast<uintptr_t>(data), static_cast<uint32_t>(size), 0};
    constexpr long kGetXattrAt = 464;
    const long read = ::syscall(kGetXattrAt, folder, entry, AT_SYMLINK_NOFOLLOW, kAttributeName, &args, sizeof args);
    if (read >= 0) return read;
    // An older kernel, or a sandbox that refuses calls it does not know.
    if (errno != ENOSYS && errno != EPERM) return -1;
    // Remembered for the rest of the process, so later entries go straight to the path. Other
    // errors, such as a missing attribute, returned above without a second try by path.
    noCallAtFolder.store(true, std::memory_order_relaxed);
  }
  // getxattr follows links, which is harmless here because the caller does not ask for the record
  // of a link.
  return path ? ::getxattr(path, kAttributeName, data, size) : -1;
}

DWORD AttributesFromStatAt(const struct stat& st, int folder, const char* entry, const char* path, const char* name,
                           bool link) {
  DWORD attributes = 0;
  // One write bit for anybody is enough to make a file writable: 0444 is read-only, 0464 is not.
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  else if (S_ISREG(st.st_mode) && !(st.st_mode & 0222)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (link) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (name && IsDotName(name)) attributes |= FILE_ATTRIBUTE_HIDDEN;
  // Assumed set until the record proves otherwise, so a file without a record, or with one too
  // short, counts as changed.
  bool archive = true;
  if ((path || entry) && !link) {
    unsigned char data[16];
    ssize_t size = ReadStoredBits(folder, entry, path, data, sizeof data);
    Stored stored;
    if (size > 0 && Decode(data, size, stored)) {
      attributes |= stored.bits & kStoredBits;
      // Seconds and nanoseconds must both match. If the bit was cleared at 100 s and a write moved
      // the time to 107 s, the record is stale and the file is archive again.
      if ((stored.bits & kArchiveCleared) && stored.seconds == st.st_mtim.tv_sec &&
          stored.nanoseconds == static_cast<uint32_t>(st.st_mtim.tv_nsec))
        archive = false;
    }
  }
  if (archive && !link) attributes |= FILE_ATTRIBUTE_ARCHIVE;
  // FILE_ATTRIBUTE_NORMAL is reported only when no other bit is, as for a writable, visible file
  // whose archive bit was cleared.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace

DWORD AttributesFromStat(const struct stat& st, const char* path, const char* name, bool link) {
  return AttributesFromStatAt(st, AT_FDCWD, nullptr, path, name, link);
}

// No cleared mark is stored, so the new file counts as archive. The result of the write is
// ignored: where it fails, the bits are simply not kept.
void StoreAttributeBitsFd(int fd, DWORD attributes) {
  Stored stored;
  stored.bits = attributes & kStoredBits;
  unsigned char data[16];
  Encode(stored, data);
  ::fsetxattr(fd, kAttributeName, data, sizeof data, 0);
}

DWORD GetFileAttributesA(const char* path) {
  std::string native;
  if (!win32fs::NativePath(path, native)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (::lstat(native.c_str(), &st) != 0) {
    SetLastError(win32fs::ErrorFromErrno(errno, native));
    return INVALID_FILE_ATTRIBUTES;
  }
  bool link = S_ISLNK(st.st_mode);
  if (link) {
    // Kept apart from `st`, so that when the target cannot be reached the link's own status is
    // still there to describe it.
    struct stat target;
    if (::stat(native.c_str(), &target) == 0) st = target;
  }
  std::string holder;
  return AttributesFromStat(st, native.c_str(), LastComponent(native, holder), link);
}

int StatPathWithAttributesA(const char* path, struct stat* st, DWORD* attributes) {
  std::string native;
  if (!path || !st || !attributes || !win32fs::NativePath(path, native) || native.empty()) {
    errno = ENOENT;
    return -1;
  }
  struct stat own;
  // For anything but a link this one status call is enough; only links need a second one.
  if (StatAt(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW, &own) != 0) return -1;
  const bool link = S_ISLNK(own.st_mode);
  if (!link) {
    *st = own;
  } else if (StatAt(AT_FDCWD, native.c_str(), 0, st) != 0) {
    // Only a missing target makes a link dangling and lets it be described itself. Other errors
    // fail the call with errno kept.
    if (errno != ENOENT) return -1;
    *st = own;
  }
  std::string holder;
  *attributes = AttributesFromStat(*st, native.c_str(), LastComponent(native, holder), link);
  return 0;
}

int StatEntryWithAttributes(int folder, const char* name, const char* path, struct stat* st, DWORD* attributes) {
  // `name` must be a single component, since it is looked up directly in `folder`. `path` is
  // required even though it serves only as the fallback.
  if (folder < 0 || !name || !*name || std::strchr(name, '/') || !path || !st || !attributes) {
    errno = ENOENT;
    return -1;
  }
  struct stat own;
  if (StatAt(folder, name, AT_SYMLINK_NOFOLLOW, &own) != 0) return -1;
  const bool link = S_ISLNK(own.st_mode);
  if (!link) {
    *st = own;
  } else if (StatAt(folder, name, 0, st) != 0) {
    if (errno != ENOENT) return -1;
    *st = own;
  }
  *attributes = AttributesFromStatAt(*st, folder, name, path, name, link);
  return 0;
}

int StatPathWithAttributesW(const WCHAR* path, struct stat* st, DWORD* attributes) {
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  return StatPathWithAttributesA(Utf16ToUtf8(path).c_str(), st, attributes);
}

DWORD GetFileAttributesW(const WCHAR* path) {
  if (!path) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesA(Utf16ToUtf8(path).c_str());
}

BOOL SetFileAttributesA(const char* path, DWORD attributes) {
  std::string native;
  if (!win32fs::NativePath(path, native)) return FALSE;
  struct stat st;
  if (::lstat(native.c_str(), &st) != 0) {
    SetLastError(win32fs::ErrorFromErrno(errno, native));
    return FALSE;
  }
  if (S_ISLNK(st.st_mode)) return TRUE;  // links carry no attributes of their own
  if (S_ISREG(st.st_mode)) {
    bool readOnly = !(st.st_mode & 0222);
    bool wanted = attributes & FILE_ATTRIBUTE_READONLY;
    if (readOnly != wanted) {
      // Making a file read-only drops all write bits; undoing it gives back only the owner's. So
      // 0664 becomes 0444 and then 0644, not 0664 again.
      mode_t mode = wanted ? (st.st_mode & 07777 & ~0222) : ((st.st_mode & 07777) | S_IWUSR);
      if (::chmod(native.c_str(), mode) != 0) {
        SetLastError(win32fs::ErrorFromErrno(errno, native));
        return FALSE;
      }
    }
  }
  Stored stored;
  stored.bits = attributes & kStoredBits;
  if (!(attributes & FILE_ATTRIBUTE_ARCHIVE)) {
    stored.bits |= kArchiveCleared;
    // Neither chmod nor writing an extended attribute moves the modification time, so the time
    // read above still matches afterwards.
    stored.seconds = st.st_mtim.tv_sec;
    stored.nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  }
  int result;
  // Zero means neither hidden nor system, with archive set, which is what a file without a record
  // reports. The record is removed, and having had none (ENODATA) counts as success.
  if (stored.bits == 0) {
    result = ::removexattr(native.c_str(), kAttributeName);
    if (result != 0 && errno == ENODATA) result = 0;
  } else {
    unsigned char data[16];
    Encode(stored, data);
    result = ::setxattr(native.c_str(), kAttributeName, data, sizeof data, 0);
  }
  // A file system without extended attributes keeps only what the mode says.
  if (result != 0 && errno != ENOTSUP && errno != EOPNOTSUPP) {
    SetLastError(win32fs::ErrorFromErrno(errno, native));
    return FALSE;
  }
  return TRUE;
}

BOOL SetFileAttributesW(const WCHAR* path, DWORD attributes) {
  if (!path) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  return SetFileAttributesA(Utf16ToUtf8(path).c_str(), attributes);
}
