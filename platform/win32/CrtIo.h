#pragma once
// C-runtime file descriptors with Windows share modes.
//
// Descriptors are the process's own file descriptors. Share modes are kept
// between the processes of this system with open-file-description locks on
// bytes far beyond the end of any file: each opener holds a byte for every
// kind of access it has and for every kind it denies, and an open that meets
// a conflicting byte of another opener fails with a sharing violation.
// Programs that do not take part are never refused by these locks, and their
// own locks never make an open of ours fail.

#include <sys/stat.h>

#include <cstdint>

#include "platform/win32/Handle.h"
#include "platform/win32/WinTypes.h"

constexpr int _O_RDONLY = 0x0000;
constexpr int _O_WRONLY = 0x0001;
constexpr int _O_RDWR = 0x0002;
constexpr int _O_APPEND = 0x0008;
constexpr int _O_RANDOM = 0x0010;
constexpr int _O_SEQUENTIAL = 0x0020;
constexpr int _O_TEMPORARY = 0x0040;
constexpr int _O_NOINHERIT = 0x0080;
constexpr int _O_CREAT = 0x0100;
constexpr int _O_TRUNC = 0x0200;
constexpr int _O_EXCL = 0x0400;
constexpr int _O_SHORT_LIVED = 0x1000;
constexpr int _O_TEXT = 0x4000;
constexpr int _O_BINARY = 0x8000;

constexpr int _SH_DENYRW = 0x10;
constexpr int _SH_DENYWR = 0x20;
constexpr int _SH_DENYRD = 0x30;
constexpr int _SH_DENYNO = 0x40;

// Opens `path` with C-runtime flags, a share value and CreateFile's
// attributes and flags (FILE_ATTRIBUTE_READONLY/HIDDEN/SYSTEM for a new file,
// FILE_FLAG_WRITE_THROUGH). ERROR_SUCCESS with *fd set, or the Win32 error:
// ERROR_INVALID_PARAMETER for access 3 or an unknown share value (nothing is
// touched then), ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED (also writing a read-only file, even as root, and
// opening a folder), ERROR_SHARING_VIOLATION, ERROR_FILE_EXISTS.
// A file is truncated only after its share check passed.
// Claims the share mode of an open descriptor among the openers of its file
// in all our processes; false when another opener's mode forbids this one.
// The claim is held by the open file description and ends when it closes.
// Locks taken by other programs are never seen as a conflict.
bool ClaimShareMode(int fd, bool read, bool write, bool denyRead, bool denyWrite);

DWORD OpenFileDescriptorA(const char* path, int flags, int share, DWORD attributes, int* fd);
DWORD OpenFileDescriptorW(const WCHAR* path, int flags, int share, DWORD attributes, int* fd);
inline DWORD OpenFileDescriptor(const char* p, int f, int s, DWORD a, int* fd) {
  return OpenFileDescriptorA(p, f, s, a, fd);
}
inline DWORD OpenFileDescriptor(const WCHAR* p, int f, int s, DWORD a, int* fd) {
  return OpenFileDescriptorW(p, f, s, a, fd);
}

// The C-runtime calls on descriptors; errno tells why they failed (the
// Windows runtime numbers: 2, 9, 13, 17, 22, 28 agree with ours).
int _read(int fd, void* buffer, unsigned count);
// Writes everything or fails; a full disk gives the bytes that fit.
int _write(int fd, const void* buffer, unsigned count);
int64_t _lseeki64(int fd, int64_t offset, int origin);
int _close(int fd);
int _commit(int fd);
// 0 or an errno value.
int _chsize_s(int fd, int64_t size);
int64_t _filelengthi64(int fd);
// A Windows handle on the descriptor, valid until the descriptor is closed
// with _close; the caller must not close it. -1 for a bad descriptor.
intptr_t _get_osfhandle(int fd);

// How many files the process may have open at once: the soft limit of its
// descriptors. _setmaxstdio sets it to `count` (20 at least, at most the
// hard limit) and returns it; -1 with errno EINVAL when it cannot.
int _getmaxstdio();
int _setmaxstdio(int count);

// The C runtime's 64-bit status record: the POSIX one (sizes and times are
// 64 bits here), with the file's creation time in st_ctime where the file
// system records one (else the earlier of its change and modification times,
// so that a file is never "created" after its last write).
struct _stat64 : stat {};

// Status of a path, a symbolic link followed (a dangling one describes the
// link). 0, or -1 with errno (ENOENT for a missing path or a share that is
// not mounted).
int StatPathA(const char* path, _stat64* st);
int StatPathW(const WCHAR* path, _stat64* st);
inline int StatPath(const char* p, _stat64* st) { return StatPathA(p, st); }
inline int StatPath(const WCHAR* p, _stat64* st) { return StatPathW(p, st); }
// The same relative to an open folder (AT_FDCWD for none); `flags` as fstatat's.
int StatAt(int folder, const char* path, int flags, struct stat* st);

// Sets the access and modification times (seconds since 1970) of a path, a
// symbolic link followed, as the C runtime's _utime64 does. 0, or -1 with errno.
int SetPathTimesA(const char* path, int64_t accessTime, int64_t modificationTime);
int SetPathTimesW(const WCHAR* path, int64_t accessTime, int64_t modificationTime);
inline int SetPathTimes(const char* p, int64_t a, int64_t m) { return SetPathTimesA(p, a, m); }
inline int SetPathTimes(const WCHAR* p, int64_t a, int64_t m) { return SetPathTimesW(p, a, m); }

// Copies up to `count` bytes from the current position of `in` to the current
// position of `out` inside the kernel, moving both positions. The bytes
// copied (0 at the end of `in`), or -1 with errno; EXDEV, EINVAL, ENOSYS or
// EOPNOTSUPP mean the two files cannot be copied this way and the caller
// reads and writes instead.
int64_t CopyDescriptorRange(int in, int out, int64_t count);
