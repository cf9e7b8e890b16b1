#pragma once
// Files and folders: existence, sizes, moving, copying, comparing, making
// and deleting folder trees, dated names, and the volume of a path.

#include <cstdint>

#include "platform/win32/WinTypes.h"
#include "util/KString.h"
#include "util/PathUtil.h"

// Nonzero when the path names an existing file (not a folder).
int IsFileExist(const TCHAR* path);
// Whether the path names an existing folder (a link to one counts).
bool IsExistingFolder(const TCHAR* path);
// The size of a file; all ones when it is missing or a folder.
uint64_t GetFileLength(const TCHAR* path);
// Nonzero when the file was removed.
int RemoveFile(const TCHAR* path);
// Moves a file, replacing the target (copying and removing the source where
// a move is not possible). A target that is the source itself (same device
// and inode, whatever the spelling) fails with ERROR_FILE_EXISTS and nothing
// is touched; a failed copy leaves the target as it was.
int DoMoveFile(const TCHAR* from, const TCHAR* to);
// Removes the read-only, hidden and system attributes and puts the move (or,
// with `to` null, the deletion) of `from` off until the next start.
int MoveFileAtRestart(const TCHAR* from, const TCHAR* to);
// Creates the folder and every missing parent; nonzero when it exists
// afterwards. The current folder is never changed.
int MakeDirectory(const TCHAR* path);
// MakeDirectory of the file's folder; 0 when the path has none.
int MakeFileFolder(const TCHAR* path);
// Deletes the folder tree: read-only, hidden and system removed from each
// entry first; a symbolic link is removed, never followed. A nonzero *cancel
// stops the walk (1). 0 when an entry or the folder itself cannot be removed.
int DeleteDirectory(const TCHAR* path, const int* cancel = nullptr);
// Copies the folder tree into `to` (made when missing), each file with its
// attributes and times; a symbolic link to a folder is copied as a link. 0
// on the first failure, also when the source cannot be listed.
int CopyDirectory(const TCHAR* from, const TCHAR* to);

// Progress of CopyFileWithProgress: nonzero to go on.
typedef int (*CopyProgressCallback)(void* context, const TCHAR* from, const TCHAR* to, uint64_t total,
                                    uint64_t done);
// Copies a file with progress reports; nonzero on success, else the reason
// in the last error (ERROR_FILE_EXISTS also when `to` is `from` itself,
// ERROR_DISK_FULL, ERROR_CANCELLED). A failed copy removes the target only
// when this call created it; a target that existed is written only after the
// copy is complete (the copy is made beside it and renamed over it). The
// copy has its original's mode, less what the umask takes from a new file:
// never more open than the original (a private archive stays private).
int CopyFileWithProgress(const TCHAR* from, const TCHAR* to, int failIfExists, CopyProgressCallback callback,
                         void* context, int writeThrough);
// The process's umask, read without changing it (umask() would change it for
// every thread until it is set back).
unsigned GetFileCreationMask();
// Nonzero when both files have the same length and contents; `quick`
// compares sampled blocks only.
int CompareFiles(const TCHAR* a, const TCHAR* b, int quick);
// The sum of the sizes of the folder's files (and of its sub-folders' with `recursive`).
uint64_t GetDirectorySize(const TCHAR* folder, int recursive);
// Puts ".YYYYMMDD.hhmmss" of the local time before the path's extension,
// waiting for the next second while such a file exists.
void MakeDatedFileName(KString& path);

// Bytes free for the caller and total bytes of the volume that holds `path`
// (or its nearest existing folder); `total` may be null.
int GetDiscFreeSpace(const TCHAR* path, uint64_t* free, uint64_t* total);
// The device of the volume that holds `path` ("/dev/sda1", "//server/share");
// with `strip` a leading "/dev/" removed. Empty on failure.
KString GetDosDeviceName(const TCHAR* path, int strip);
// Nonzero for a fixed volume on a disk of this machine (a block device that
// is not a loop device), or one whose device name is empty.
int IsHardDiskVolume(const TCHAR* root);
// Nonzero when the volume's FILE_* flags contain any of `flags`.
int HasVolumeFlags(const TCHAR* path, unsigned long flags);
