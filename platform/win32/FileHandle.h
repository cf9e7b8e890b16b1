#pragma once
// File handles: CreateFile, ReadFile, WriteFile and their companions over
// POSIX file descriptors. A file handle is a KernelObject that owns one
// descriptor; it is closed when the last handle to it is closed.
//
// How the Windows notions map here:
// - Paths are native as FileSystem.h has them: UTF-8 (the W form converts
//   from UTF-16 losslessly), a mounted "//server/share" at its mount point.
// - Share modes are whole-file `flock` locks, taken before anything is
//   truncated: a handle that shares neither reading nor writing holds an
//   exclusive lock, any other handle a shared one, and a handle opened for
//   no data access (attributes only) takes none. So a file opened without
//   sharing cannot be opened again, by this or any other of our processes,
//   until it is closed (ERROR_SHARING_VIOLATION, after trying again for
//   some 20 ms, as a handle closed a moment ago may live on briefly in a
//   child that another thread is starting). File systems without locks open
//   without them.
// - Inheritance: a handle is inherited by child processes only when its
//   SECURITY_ATTRIBUTES say so (otherwise the descriptor is close-on-exec).
// - FILE_ATTRIBUTE_READONLY on creation makes the file read-only for all;
//   FILE_ATTRIBUTE_TEMPORARY makes it private to the user (mode 0600), as the
//   per-user temporary folder of Windows keeps such files private while
//   the temporary folder here is shared.
// - FILE_FLAG_WRITE_THROUGH writes synchronously (O_DSYNC),
//   FILE_FLAG_DELETE_ON_CLOSE removes the file when its last handle closes,
//   a folder opens only with FILE_FLAG_BACKUP_SEMANTICS (else access denied).
//   Asynchronous (overlapped) input and output are not offered.

#include "platform/win32/Handle.h"

// A kernel object that stands on a file descriptor (a file, a pipe, a
// socket): what a child process can take as one of its standard handles.
class DescriptorObject : public KernelObject {
 public:
  virtual int Descriptor() const = 0;
};

// The descriptor behind a handle, or -1 when the handle has none.
int DescriptorFromHandle(HANDLE handle);

// Access rights specific to files.
constexpr DWORD FILE_READ_DATA = 0x0001;
constexpr DWORD FILE_WRITE_DATA = 0x0002;
constexpr DWORD FILE_APPEND_DATA = 0x0004;
constexpr DWORD FILE_READ_EA = 0x0008;
constexpr DWORD FILE_WRITE_EA = 0x0010;
constexpr DWORD FILE_EXECUTE = 0x0020;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;

// Move methods of SetFilePointer.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

// The last error is ERROR_ALREADY_EXISTS after CREATE_ALWAYS or OPEN_ALWAYS
// found the file, 0 otherwise on success.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);

// Synchronous only: `overlapped` must be null. Reading at the end of a file
// succeeds with 0 bytes; a write that cannot complete fails with the bytes
// written so far in *written (ERROR_DISK_FULL when the disk ran full).
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
