#pragma once
// Files and folders by path: the Win32 path calls over POSIX.
//
// Paths are native (see the porting guide): '/' separates, "//server/share/x"
// names a mounted network share and resolves to its mount point. The A
// functions take UTF-8, the W functions UTF-16; each W function converts and
// calls the A one. C++ overloads without the suffix pick the width of the
// argument, so code built in either width calls `DeleteFile(path)`.

#include <string>

#include "platform/win32/FileHandle.h"
#include "platform/win32/Handle.h"
#include "platform/win32/WinTypes.h"

// CreateFile, ReadFile, WriteFile and the handle calls live in FileHandle.h;
// this file adds what works on paths.
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
constexpr DWORD FILE_ATTRIBUTE_SPARSE_FILE = 0x200;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD FILE_ATTRIBUTE_COMPRESSED = 0x800;
constexpr DWORD FILE_ATTRIBUTE_OFFLINE = 0x1000;
constexpr DWORD FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000;
constexpr DWORD FILE_ATTRIBUTE_ENCRYPTED = 0x4000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

BOOL DeleteFileA(const char* path);
BOOL DeleteFileW(const WCHAR* path);
BOOL CreateDirectoryA(const char* path, LPSECURITY_ATTRIBUTES security);
BOOL CreateDirectoryW(const WCHAR* path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(const char* path);
BOOL RemoveDirectoryW(const WCHAR* path);
// Replacing never puts a file over a folder, and a move onto the same file
// (same device and inode, whatever the spelling) fails with ERROR_FILE_EXISTS
// without touching it. MOVEFILE_DELAY_UNTIL_REBOOT records the move in the
// pending list (PendingMoves.h) instead.
BOOL MoveFileExA(const char* from, const char* to, DWORD flags);
BOOL MoveFileExW(const WCHAR* from, const WCHAR* to, DWORD flags);
BOOL MoveFileA(const char* from, const char* to);
BOOL MoveFileW(const WCHAR* from, const WCHAR* to);
// Copies contents, mode bits and times to a new file and renames it into
// place, so that a failed copy leaves an existing target as it was. Copying
// a file onto itself fails with ERROR_FILE_EXISTS (as an existing target with
// failIfExists does) and touches nothing.
BOOL CopyFileA(const char* from, const char* to, BOOL failIfExists);
BOOL CopyFileW(const WCHAR* from, const WCHAR* to, BOOL failIfExists);

// Makes `to` a symbolic link with the target of the link `from` (an
// existing `to` is not replaced: ERROR_ALREADY_EXISTS).
BOOL CopySymbolicLinkA(const char* from, const char* to);
BOOL CopySymbolicLinkW(const WCHAR* from, const WCHAR* to);

DWORD GetCurrentDirectoryA(DWORD size, char* buffer);
DWORD GetCurrentDirectoryW(DWORD size, WCHAR* buffer);
BOOL SetCurrentDirectoryA(const char* path);
BOOL SetCurrentDirectoryW(const WCHAR* path);
// $TMPDIR (when it names a folder), else /tmp; with a final '/'.
DWORD GetTempPathA(DWORD size, char* buffer);
DWORD GetTempPathW(DWORD size, WCHAR* buffer);
// Paths have one form here: the path itself.
DWORD GetLongPathNameA(const char* path, char* buffer, DWORD size);
DWORD GetLongPathNameW(const WCHAR* path, WCHAR* buffer, DWORD size);
// Only the running program (module null): its resolved executable path.
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, WCHAR* buffer, DWORD size);

// Width-picking forms for code built in either width.
inline BOOL DeleteFile(const char* p) { return DeleteFileA(p); }
inline BOOL DeleteFile(const WCHAR* p) { return DeleteFileW(p); }
inline BOOL CreateDirectory(const char* p, LPSECURITY_ATTRIBUTES s) { return CreateDirectoryA(p, s); }
inline BOOL CreateDirectory(const WCHAR* p, LPSECURITY_ATTRIBUTES s) { return CreateDirectoryW(p, s); }
inline BOOL RemoveDirectory(const char* p) { return RemoveDirectoryA(p); }
inline BOOL RemoveDirectory(const WCHAR* p) { return RemoveDirectoryW(p); }
inline BOOL MoveFileEx(const char* a, const char* b, DWORD f) { return MoveFileExA(a, b, f); }
inline BOOL MoveFileEx(const WCHAR* a, const WCHAR* b, DWORD f) { return MoveFileExW(a, b, f); }
inline BOOL MoveFile(const char* a, const char* b) { return MoveFileA(a, b); }
inline BOOL MoveFile(const WCHAR* a, const WCHAR* b) { return MoveFileW(a, b); }
inline BOOL CopyFile(const char* a, const char* b, BOOL f) { return CopyFileA(a, b, f); }
inline BOOL CopyFile(const WCHAR* a, const WCHAR* b, BOOL f) { return CopyFileW(a, b, f); }
inline BOOL CopySymbolicLink(const char* a, const char* b) { return CopySymbolicLinkA(a, b); }
inline BOOL CopySymbolicLink(const WCHAR* a, const WCHAR* b) { return CopySymbolicLinkW(a, b); }
inline DWORD GetCurrentDirectory(DWORD n, char* b) { return GetCurrentDirectoryA(n, b); }
inline DWORD GetCurrentDirectory(DWORD n, WCHAR* b) { return GetCurrentDirectoryW(n, b); }
inline BOOL SetCurrentDirectory(const char* p) { return SetCurrentDirectoryA(p); }
inline BOOL SetCurrentDirectory(const WCHAR* p) { return SetCurrentDirectoryW(p); }
inline DWORD GetTempPath(DWORD n, char* b) { return GetTempPathA(n, b); }
inline DWORD GetTempPath(DWORD n, WCHAR* b) { return GetTempPathW(n, b); }
inline DWORD GetLongPathName(const char* p, char* b, DWORD n) { return GetLongPathNameA(p, b, n); }
inline DWORD GetLongPathName(const WCHAR* p, WCHAR* b, DWORD n) { return GetLongPathNameW(p, b, n); }
inline DWORD GetModuleFileName(HMODULE m, char* b, DWORD n) { return GetModuleFileNameA(m, b, n); }
inline DWORD GetModuleFileName(HMODULE m, WCHAR* b, DWORD n) { return GetModuleFileNameW(m, b, n); }

// Helpers shared by the file stand-ins.
namespace win32fs {
// The native form of a path: UTF-8, a mounted "//server/share" replaced by its
// mount point. False (last error ERROR_PATH_NOT_FOUND) for a share that is not
// mounted, ERROR_INVALID_NAME for a null path.
bool NativePath(const char* path, std::string& out);
bool NativePath(const WCHAR* path, std::string& out);
// The Win32 error of a failed call on `path`: ENOENT becomes
// ERROR_PATH_NOT_FOUND when the path's folder is missing too.
DWORD ErrorFromErrno(int err, const std::string& path);
// Copies a UTF-8 result into a caller's buffer with the Win32 size contract:
// the length without terminator when it fits, else the size needed with it.
DWORD CopyOut(const std::string& text, char* buffer, DWORD size);
DWORD CopyOut(const std::string& text, WCHAR* buffer, DWORD size);
}  // namespace win32fs
