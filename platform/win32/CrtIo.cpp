/*
 * Opens, reads, writes, resizes, stats and closes files through the process's own Linux
 * descriptors while giving results in Windows terms. An open runs in a fixed order: argument and
 * status checks, the open itself, the share claim, and only then truncation, attributes and append
 * mode. The share claim lives in kernel locks on the open file description, so it needs no table
 * here. The only state kept in the process is a mutex-guarded map from descriptor to Windows
 * handle, filled by _get_osfhandle and emptied by _close, so a descriptor that was given a handle
 * has to be closed through _close.
 */
#include "platform/win32/CrtIo.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/win32/CodePage.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/FileHandle.h"
#include "platform/win32/FileSystem.h"

namespace {

// Lies just below the largest signed 64-bit offset, leaving room for the eight bytes up to
// kShareEnd without overflow.
constexpr off_t kShareBase = 0x7FFFFFFF00000000LL;
// One byte apart, so that the kernel never merges two of them into one lock.
constexpr off_t kHasRead = kShareBase + 1;
constexpr off_t kHasWrite = kShareBase + 3;
constexpr off_t kDeniesRead = kShareBase + 5;
constexpr off_t kDeniesWrite = kShareBase + 7;
constexpr off_t kShareEnd = kShareBase + 8;

// The lock is a shared one, so any number of openers can hold the same byte together; conflicts
// come only from HeldByOther. A shared lock is refused on a descriptor that is not open for
// reading.
void LockByte(int fd, off_t byte) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  fcntl(fd, F_OFD_SETLK, &lock);  // a file system without locks shares freely
}

// Another open file description holds `byte` with a lock of ours. Locks of
// other programs (process-owned, or reaching outside our bytes) do not count.
bool HeldByOther(int fd, off_t byte) {
  // A write lock is only asked about here, never taken. It conflicts with any lock on the byte, so
  // the kernel reports a shared one too, while locks of this same open file description are never
  // reported back.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  // The kernel gives -1 as l_pid for open-file-description locks and a real process id for
  // process-owned ones. The range test then drops locks reaching outside our eight bytes, such as
  // a whole-file lock with length 0 or a start below kShareBase.
  return lock.l_type != F_UNLCK && lock.l_pid <= 0 && lock.l_start >= kShareBase && lock.l_len > 0 &&
         lock.l_start + lock.l_len <= kShareEnd;
}

// Takes this opener's bytes first and looks for a conflict afterwards: two
// racing openers may then both fail, but never both pass.
bool ClaimShareModeImpl(int fd, bool read, bool write, bool denyRead, bool denyWrite) {
  // On a conflict the bytes taken here stay locked, so after false the caller has to close the
  // descriptor to withdraw its claim.
  if (read) LockByte(fd, kHasRead);
  if (write) LockByte(fd, kHasWrite);
  if (denyRead) LockByte(fd, kDeniesRead);
  if (denyWrite) LockByte(fd, kDeniesWrite);
  // Each access is checked against the others' denials and each denial against the others'
  // accesses. For example, a reader that denies writing holds kHasRead and kDeniesWrite; a later
  // writer finds kDeniesWrite held and fails, while a second reader passes.
  return !((read && HeldByOther(fd, kDeniesRead)) || (write && HeldByOther(fd, kDeniesWrite)) ||
           (denyRead && HeldByOther(fd, kHasRead)) || (denyWrite && HeldByOther(fd, kHasWrite)));
}

// Windows handles handed out for descriptors, released when the descriptor closes.
class CrtDescriptorObject final : public DescriptorObject {
 public:
  // The object only borrows the descriptor: nothing in this class closes it, and _close does that
  // after closing the handle.
  explicit CrtDescriptorObject(int fd) : fd_(fd) {}
  // Reports the descriptor as signaled at once, whatever the timeout.
  DWORD Wait(DWORD) override { return WAIT_OBJECT_0; }
  int Descriptor() const override { return fd_; }

 private:
  int fd_;
};

// Guards the map in Handles(); hold it for every lookup, insertion and removal.
std::mutex g_handlesLock;
std::unordered_map<int, HANDLE>& Handles() {
  // The map is allocated once and never destroyed, so it stays usable while static objects are
  // torn down at exit.
  static auto* handles = new std::unordered_map<int, HANDLE>;
  return *handles;
}

}  // namespace

bool ClaimShareMode(int fd, bool read, bool write, bool denyRead, bool denyWrite) {
  return ClaimShareModeImpl(fd, read, write, denyRead, denyWrite);
}

DWORD OpenFileDescriptorA(const char* path, int flags, int share, DWORD attributes, int* fd) {
  *fd = -1;
  int access = flags & 3;
  // Valid share values are the multiples of 16 from 0x10 to 0x40: 0x50 fails the range test and
  // 0x25 fails the test of the low four bits.
  if (access == 3 || share < _SH_DENYRW || share > _SH_DENYNO || (share & 0xF)) return ERROR_INVALID_PARAMETER;
  std::string native;
  if (!win32fs::NativePath(path, native)) return GetLastError();
  if (native.empty()) return ERROR_PATH_NOT_FOUND;
  bool read = access != _O_WRONLY;
  bool write = access != _O_RDONLY;
  bool denyRead = share == _SH_DENYRW || share == _SH_DENYRD;
  bool denyWrite = share == _SH_DENYRW || share == _SH_DENYWR;

  struct stat st;
  // A failed stat counts as "not there" whatever its cause; the open below then reports the real
  // error.
  bool exists = ::stat(native.c_str(), &st) == 0;
  bool create = flags & _O_CREAT;
  bool exclusive = create && (flags & _O_EXCL);
  // Tested before the folder check, so an exclusive create on an existing folder reports
  // ERROR_FILE_EXISTS.
  if (exists && exclusive) return ERROR_FILE_EXISTS;
  if (exists && S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  // Root passes the kernel's permission check, so the write bits are tested here by hand. 0222
  // covers owner, group and others: only a file with none of the three counts as read-only.
  if (exists && write && S_ISREG(st.st_mode) && !(st.st_mode & 0222)) return ERROR_ACCESS_DENIED;

  // A share lock needs a readable descriptor: write-only opens read as well
  // where they may.
  int base = O_NOCTTY | ((flags & _O_NOINHERIT) ? O_CLOEXEC : 0);
  if (attributes & FILE_FLAG_WRITE_THROUGH) base |= O_DSYNC;
  // The mode governs later opens only: the descriptor that creates a read-only file can still
  // write to it.
  mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  // _O_WRONLY gives {O_RDWR, O_WRONLY}; the other two access modes have a single try, and -1 ends
  // the list.
  int tries[2] = {read || write ? (write ? O_RDWR : O_RDONLY) : O_RDONLY, access == _O_WRONLY ? O_WRONLY : -1};
  int descriptor = -1, err = 0;
  bool created = false;
  for (int how : tries) {
    if (how < 0) break;
    // Creating with O_EXCL first tells for certain whether this call made the file. If it exists,
    // a plain open follows; if it vanished in between (ENOENT), the pair is repeated, at most 16
    // times, so that a dangling link cannot loop forever.
    for (int race = 0; race < 16; ++race) {
      if (create) {
        descriptor = ::open(native.c_str(), how | base | O_CREAT | O_EXCL, mode);
        created = descriptor >= 0;
        if (descriptor >= 0 || errno != EEXIST || exclusive) break;
      }
      descriptor = ::open(native.c_str(), how | base);
      if (descriptor >= 0 || errno != ENOENT || !create) break;
    }
    if (descriptor >= 0) break;
    err = errno;
    // Only a refused permission is worth the second, write-only try; any other error would meet it
    // as well.
    if (err != EACCES) break;
  }
  if (descriptor < 0) return err == EEXIST ? ERROR_FILE_EXISTS : win32fs::ErrorFromErrno(err, native);

  // A descriptor that ended up write-only cannot hold the shared locks, so it is opened without a
  // share claim.
  bool canLock = (fcntl(descriptor, F_GETFL) & O_ACCMODE) != O_WRONLY;
  if (canLock && !ClaimShareModeImpl(descriptor, read, write, denyRead, denyWrite)) {
    ::close(descriptor);
    if (created) ::unlink(native.c_str());
    return ERROR_SHARING_VIOLATION;
  }
  // O_TRUNC is not passed to open because the file would be emptied before the share claim was
  // judged. A file just created is empty already.
  if (!created && (flags & _O_TRUNC) && ::ftruncate(descriptor, 0) != 0) {
    // Without write access ftruncate fails because of the descriptor's mode, which is reported as
    // denied access.
    DWORD error = write ? Win32ErrorFromErrno(errno) : ERROR_ACCESS_DENIED;
    ::close(descriptor);
    return error;
  }
  if (created && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
    StoreAttributeBitsFd(descriptor, attributes);
  if (flags & _O_APPEND) {
    // O_APPEND makes the kernel move to the end before each write; the seek below also puts the
    // starting position there.
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_APPEND);
    ::lseek(descriptor, 0, SEEK_END);
  }
  *fd = descriptor;
  return ERROR_SUCCESS;
}

DWORD OpenFileDescriptorW(const WCHAR* path, int flags, int share, DWORD attributes, int* fd) {
  *fd = -1;
  if (!path) return ERROR_INVALID_NAME;
  return OpenFileDescriptorA(Utf16ToUtf8(path).c_str(), flags, share, attributes, fd);
}

int _read(int fd, void* buffer, unsigned count) {
  ssize_t n;
  // A signal that arrives before any byte was read only repeats the call.
  do n = ::read(fd, buffer, count);
  while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EISDIR) errno = EACCES;
  return static_cast<int>(n);
}

int _write(int fd, const void* buffer, unsigned count) {
  const char* data = static_cast<const char*>(buffer);
  unsigned done = 0;
  // The kernel may take fewer bytes than asked, so the rest is offered again. If 100 bytes are
  // asked, 60 are taken and the next call fails, the result is 60; -1 is returned only when
  // nothing was written.
  while (done < count) {
    ssize_t n = ::write(fd, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? static_cast<int>(done) : -1;
    if (n == 0) {
      errno = ENOSPC;
      break;
    }
    done += static_cast<unsigned>(n);
  }
  return static_cast<int>(done);
}

int64_t _lseeki64(int fd, int64_t offset, int origin) { return ::lseek(fd, offset, origin); }

int _close(int fd) {
  HANDLE handle = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_handlesLock);
    auto it = Handles().find(fd);
    if (it != Handles().end()) {
      handle = it->second;
      // The entry has to go before the descriptor closes: the kernel reuses the number at once,
      // and a new file would otherwise inherit the old handle.
      Handles().erase(it);
    }
  }
  // Runs after the lock is released, so closing the handle does not hold up other threads using
  // the map.
  if (handle) CloseHandle(handle);
  return ::close(fd);
}

// EINVAL means the descriptor is of a kind that cannot be synchronized, such as a pipe, and counts
// as success.
int _commit(int fd) { return ::fsync(fd) == 0 || errno == EINVAL ? 0 : -1; }

int _chsize_s(int fd, int64_t size) {
  if (size < 0) return EINVAL;
  int rc;
  do rc = ::ftruncate(fd, size);
  while (rc < 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

int64_t _filelengthi64(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

intptr_t _get_osfhandle(int fd) {
  // F_GETFD is a cheap test that the descriptor is open; it keeps closed numbers out of the map.
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) {
    errno = EBADF;
    return -1;
  }
  std::lock_guard<std::mutex> guard(g_handlesLock);
  // A missing entry is inserted as null and filled under the same lock, so repeated or
  // simultaneous calls for one descriptor get the same handle.
  HANDLE& handle = Handles()[fd];
  if (!handle) handle = HandleFromObject(new CrtDescriptorObject(fd));
  return reinterpret_cast<intptr_t>(handle);
}

int _getmaxstdio() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return -1;
  // An unlimited soft limit is the largest rlim_t and is therefore reported as INT_MAX.
  return files.rlim_cur > static_cast<rlim_t>(INT_MAX) ? INT_MAX : static_cast<int>(files.rlim_cur);
}

int _setmaxstdio(int count) {
  rlimit files{};
  if (count < 20 || getrlimit(RLIMIT_NOFILE, &files) != 0 || static_cast<rlim_t>(count) > files.rlim_max) {
    errno = EINVAL;
    return -1;
  }
  // Only the soft limit changes; the hard limit is written back as it was read.
  files.rlim_cur = static_cast<rlim_t>(count);
  if (setrlimit(RLIMIT_NOFILE, &files) != 0) {
    errno = EINVAL;
    return -1;
  }
  return count;
}

int StatAt(int folder, const char* path, int flags, struct stat* st) {
  struct statx sx;
  if (::statx(folder, path, flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return -1;
  memset(st, 0, sizeof *st);
  st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st->st_ino = sx.stx_ino;
  st->st_mode = sx.stx_mode;
  st->st_nlink = sx.stx_nlink;
  st->st_uid = sx.stx_uid;
  st->st_gid = sx.stx_gid;
  st->st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
  st->st_size = static_cast<off_t>(sx.stx_size);
  st->st_blksize = sx.stx_blksize;
  st->st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
  st->st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
  st->st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  // The mask tells whether the file system really supplied a creation time.
  if (sx.stx_mask & STATX_BTIME) {
    st->st_ctim = {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
  } else {
    // Seconds are compared first and nanoseconds only on a tie. With a change time of 100.5 and a
    // modification time of 100.7 the result is 100.5; a modification time set back to 50 gives 50.
    bool changedEarlier = sx.stx_ctime.tv_sec < sx.stx_mtime.tv_sec ||
                          (sx.stx_ctime.tv_sec == sx.stx_mtime.tv_sec && sx.stx_ctime.tv_nsec < sx.stx_mtime.tv_nsec);
    st->st_ctim = changedEarlier ? timespec{sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec} : st->st_mtim;
  }
  return 0;
}

int StatPathA(const char* path, _stat64* st) {
  std::string native;
  if (!path || !st || !win32fs::NativePath(path, native) || native.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (StatAt(AT_FDCWD, native.c_str(), 0, st) == 0) return 0;
  // Only ENOENT can mean a dangling link, so only then is the link itself examined; a path that is
  // truly missing fails again with ENOENT.
  if (errno != ENOENT) return -1;
  return StatAt(AT_FDCWD, native.c_str(), AT_SYMLINK_NOFOLLOW, st);
}

int StatPathW(const WCHAR* path, _stat64* st) {
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  return StatPathA(Utf16ToUtf8(path).c_str(), st);
}

int SetPathTimesA(const char* path, int64_t accessTime, int64_t modificationTime) {
  std::string native;
  if (!path || !win32fs::NativePath(path, native) || native.empty()) {
    errno = ENOENT;
    return -1;
  }
  // utimensat expects the access time first; the nanoseconds are zero because callers give whole
  // seconds.
  struct timespec times[2] = {{static_cast<time_t>(accessTime), 0}, {static_cast<time_t>(modificationTime), 0}};
  return ::utimensat(AT_FDCWD, native.c_str(), times, 0);
}

int SetPathTimesW(const WCHAR* path, int64_t accessTime, int64_t modificationTime) {
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  return SetPathTimesA(Utf16ToUtf8(path).c_str(), accessTime, modificationTime);
}

int64_t CopyDescriptorRange(int in, int out, int64_t count) {
  ssize_t n;
  // Null offsets make the kernel use and advance both file positions. It may copy less than count,
  // so a caller wanting everything calls again until 0.
  do n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(count), 0);
  while (n < 0 && errno == EINTR);
  return n;
}
