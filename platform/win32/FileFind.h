#pragma once
// Folder searches: FindFirstFile/FindNextFile over readdir. The last component
// of the searched path is a mask of '*' and '?' ("*" and "*.*" match every
// name, case matters as it does for paths); a last component without them
// names one entry. Entries come in the order of the folder, "." and ".."
// included. Symbolic links report their target's data with
// FILE_ATTRIBUTE_REPARSE_POINT added (a dangling one reports the link).

#include <cstdint>

#include "platform/win32/FileSystem.h"
#include "platform/win32/WinTypes.h"

// The Windows record, followed by the POSIX identity of the entry, which
// Windows has no room for and our stat records carry.
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH * 3];  // a native name is at most 255 bytes
  CHAR cAlternateFileName[14];
  uint64_t ovDevice;
  uint64_t ovInode;
  uint32_t ovMode;
  uint32_t ovLinks;
  uint32_t ovUid;
  uint32_t ovGid;
};
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
  uint64_t ovDevice;
  uint64_t ovInode;
  uint32_t ovMode;
  uint32_t ovLinks;
  uint32_t ovUid;
  uint32_t ovGid;
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

// FindExSearchLimitToDirectories is a hint, as on Windows: entries the
// folder lists as plain files, devices and the like are passed over before
// their status is read, but links and entries of unknown type still come
// (a link may lead to a folder), so callers check the attributes.
enum FINDEX_INFO_LEVELS { FindExInfoStandard, FindExInfoBasic };
enum FINDEX_SEARCH_OPS { FindExSearchNameMatch, FindExSearchLimitToDirectories };

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
HANDLE FindFirstFileExA(const char* pattern, FINDEX_INFO_LEVELS level, WIN32_FIND_DATAA* data,
                        FINDEX_SEARCH_OPS search, void* filter, DWORD flags);
HANDLE FindFirstFileExW(const WCHAR* pattern, FINDEX_INFO_LEVELS level, WIN32_FIND_DATAW* data,
                        FINDEX_SEARCH_OPS search, void* filter, DWORD flags);
HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE search);
inline HANDLE FindFirstFile(const char* p, WIN32_FIND_DATAA* d) { return FindFirstFileA(p, d); }
inline HANDLE FindFirstFileEx(const char* p, FINDEX_INFO_LEVELS l, WIN32_FIND_DATAA* d, FINDEX_SEARCH_OPS s, void* f,
                              DWORD flags) {
  return FindFirstFileExA(p, l, d, s, f, flags);
}
inline HANDLE FindFirstFileEx(const WCHAR* p, FINDEX_INFO_LEVELS l, WIN32_FIND_DATAW* d, FINDEX_SEARCH_OPS s, void* f,
                              DWORD flags) {
  return FindFirstFileExW(p, l, d, s, f, flags);
}
inline HANDLE FindFirstFile(const WCHAR* p, WIN32_FIND_DATAW* d) { return FindFirstFileW(p, d); }
inline BOOL FindNextFile(HANDLE h, WIN32_FIND_DATAA* d) { return FindNextFileA(h, d); }
inline BOOL FindNextFile(HANDLE h, WIN32_FIND_DATAW* d) { return FindNextFileW(h, d); }

// Windows wildcard matching of one name ("*" and "*.*" match everything; a
// mask ending in ".*" also matches the name without an extension).
bool MatchFileMask(const char* mask, const char* name);
bool MatchFileMask(const WCHAR* mask, const WCHAR* name);

// FILETIME (100 ns since 1601 UTC) and POSIX seconds and nanoseconds.
FILETIME FileTimeFromUnix(int64_t seconds, long nanoseconds);
int64_t UnixFromFileTime(const FILETIME& time);
