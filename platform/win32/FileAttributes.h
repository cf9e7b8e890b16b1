#pragma once
// Windows file attributes over POSIX metadata:
// - read-only: a regular file that nobody may write (no write bit in its mode);
//   folders are never read-only here, as a folder without write permission
//   would refuse new files;
// - hidden: a name beginning with '.', or set explicitly;
// - system, an explicit hidden, and a cleared archive bit: kept in the
//   extended attribute "user.ovindo.attrib" where the file system has them.
//   A file is "archive" (changed since it was last saved) unless its archive
//   bit was cleared and its contents have not changed since: the attribute
//   carries the modification time at which it was cleared;
// - directory, and reparse point for a symbolic link;
// - compressed is never reported, and setting it changes nothing.

#include <sys/stat.h>

#include "platform/win32/FileSystem.h"
#include "platform/win32/WinTypes.h"

DWORD GetFileAttributesA(const char* path);
DWORD GetFileAttributesW(const WCHAR* path);
BOOL SetFileAttributesA(const char* path, DWORD attributes);
BOOL SetFileAttributesW(const WCHAR* path, DWORD attributes);
inline DWORD GetFileAttributes(const char* p) { return GetFileAttributesA(p); }
inline DWORD GetFileAttributes(const WCHAR* p) { return GetFileAttributesW(p); }
inline BOOL SetFileAttributes(const char* p, DWORD a) { return SetFileAttributesA(p, a); }
inline BOOL SetFileAttributes(const WCHAR* p, DWORD a) { return SetFileAttributesW(p, a); }

// The attributes of an entry whose (followed) status is `st`; `path` is its
// native path (for the extended attribute; null skips it), `name` its last
// component, `link` whether the entry itself is a symbolic link.
DWORD AttributesFromStat(const struct stat& st, const char* path, const char* name, bool link);
// A path's status as StatPath gives it (a link followed, a dangling one
// described itself) and its attributes as GetFileAttributes gives them, read
// with the fewest calls: a scan asks both of every file. 0, or -1 with errno.
int StatPathWithAttributesA(const char* path, struct stat* st, DWORD* attributes);
int StatPathWithAttributesW(const WCHAR* path, struct stat* st, DWORD* attributes);
// The same for the entry `name` of the open folder `folder`: read beside the
// folder, so the kernel does not walk the whole path again for each entry of
// a scan. `path` is the entry's full native path, for kernels that cannot
// read an extended attribute beside a folder.
int StatEntryWithAttributes(int folder, const char* name, const char* path, struct stat* st, DWORD* attributes);
inline int StatPathWithAttributes(const char* p, struct stat* st, DWORD* a) { return StatPathWithAttributesA(p, st, a); }
inline int StatPathWithAttributes(const WCHAR* p, struct stat* st, DWORD* a) { return StatPathWithAttributesW(p, st, a); }
// Stores hidden and system bits on a just-created file.
void StoreAttributeBitsFd(int fd, DWORD attributes);
