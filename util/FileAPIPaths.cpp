// CFileAPI's operations on paths: status, removal, renaming, attributes,
// times and security.

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/win32/FileAttributes.h"
#include "platform/win32/Security.h"
#include "util/DynamicMemoryBlock.h"
#include "util/FileAPI.h"

// A missing or empty argument fails with ENOENT before any lookup. A plug-in's own result is
// passed on as it is, while a local failure of whatever cause is reported as ENOENT.
int CFileAPI::stat(const TCHAR* path, _stat64* st) {
  if (!path || !*path || !st) {
    errno = ENOENT;
    return -1;
  }
  if (CFileSystem* plugin = find_file_system(path)) return plugin->Stat(path, st);
  if (StatPath(path, st) == 0) return 0;
  errno = ENOENT;
  return -1;
}

// Returns 0 on success and -1 on failure. A null or empty path also gives 0, so a caller that must
// tell these apart has to test the path first.
int CFileAPI::remove_file(const TCHAR* path) {
  if (!path || !*path) return 0;
  if (CFileSystem* plugin = find_file_system(path)) return plugin->Remove(path);
  if (DeleteFile(path)) return 0;
  errno = ErrnoFromWin32(GetLastError());
  return -1;
}

// The file system of the old path does the work and is told which one serves the new path.
int CFileAPI::rename_file(const TCHAR* oldPath, const TCHAR* newPath) {
  if (!oldPath || !newPath) {
    errno = EINVAL;
    return -1;
  }
  if (CFileSystem* plugin = find_file_system(oldPath)) return plugin->Rename(oldPath, find_file_system(newPath), newPath);
  // As the C runtime's rename: an existing target is never replaced.
  if (MoveFileEx(oldPath, newPath, MOVEFILE_COPY_ALLOWED)) return 0;
  // The error is saved at once, because later calls may change it.
  DWORD error = GetLastError();
  errno = error == ERROR_ALREADY_EXISTS ? EEXIST : ErrnoFromWin32(error);
  return -1;
}

unsigned long CFileAPI::RetrieveFileAttributes(const TCHAR* path) {
  if (!path) return BAD_FILE_ATTR;
  if (CFileSystem* plugin = find_file_system(path)) return plugin->GetAttributes(path);
  return GetFileAttributes(path);
}

// For a local path one status reading fills both results, so they describe the same moment, and
// *attributes stays untouched on failure. For a plug-in path two calls are made, and *attributes
// is written even if the second one fails.
int CFileAPI::StatWithAttributes(const TCHAR* path, _stat64* st, unsigned long* attributes) {
  if (!path || !*path || !st || !attributes) {
    errno = ENOENT;
    return -1;
  }
  if (find_file_system(path)) {
    *attributes = RetrieveFileAttributes(path);
    return stat(path, st);
  }
  DWORD found = INVALID_FILE_ATTRIBUTES;
  if (StatPathWithAttributes(path, st, &found) != 0) {
    errno = ENOENT;
    return -1;
  }
  *attributes = found;
  return 0;
}

// Returns 1 on success and 0 on failure, unlike the operations above that use 0 and -1.
int CFileAPI::ChangeFileAttributes(const TCHAR* path, unsigned long attributes) {
  if (!path) return 0;
  if (CFileSystem* plugin = find_file_system(path)) return plugin->SetAttributes(path, attributes);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  // Compression is not offered here: asking for it succeeds and changes nothing.
  return SetFileAttributes(path, static_cast<DWORD>(attributes)) ? 1 : 0;
}

// Returns the attributes as they were before the change, or -1 on failure. With attributes 0x21
// and mask 0x07, it writes 0x20 and returns 0x21. When no bit of the mask is set, nothing is
// written.
long CFileAPI::RemoveAttributes(const TCHAR* path, unsigned long mask) {
  unsigned long attributes = RetrieveFileAttributes(path);
  if (attributes == BAD_FILE_ATTR) return -1;
  if ((attributes & mask) && !ChangeFileAttributes(path, attributes & ~mask)) return -1;
  return static_cast<long>(attributes);
}

long CFileAPI::RemoveReadOnlyAttributes(const TCHAR* path) {
  return RemoveAttributes(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

int CFileAPI::SetArchiveAttribute(const TCHAR* path) {
  unsigned long attributes = RetrieveFileAttributes(path);
  if (attributes == BAD_FILE_ATTR) return 0;
  return ChangeFileAttributes(path, attributes | FILE_ATTRIBUTE_ARCHIVE);
}

// Source and target may lie on different file systems, since the reading and the writing each look
// up their own.
int CFileAPI::CopyFileAttributes(const TCHAR* from, const TCHAR* to) {
  unsigned long attributes = RetrieveFileAttributes(from);
  if (attributes == BAD_FILE_ATTR) return 0;
  return ChangeFileAttributes(to, attributes);
}

int CFileAPI::SetFileTime(const TCHAR* path, int64_t accessTime, int64_t modificationTime) {
  if (!path) return 0;
  if (CFileSystem* plugin = find_file_system(path)) return plugin->SetTimes(path, accessTime, modificationTime);
  // For a local file a time of 0 stands for the current time, each of the two on its own. A
  // plug-in receives the zeros unchanged.
  int64_t now = static_cast<int64_t>(time(nullptr));
  return SetPathTimes(path, accessTime ? accessTime : now, modificationTime ? modificationTime : now) == 0 ? 1 : 0;
}

int CFileAPI::CopyFileTime(const TCHAR* from, const TCHAR* to) {
  _stat64 st;
  if (stat(from, &st) != 0) return 0;
  // Whole seconds are carried over; the fraction of a second is dropped.
  return SetFileTime(to, st.st_atim.tv_sec, st.st_mtim.tv_sec);
}

// The status record is used by plug-ins alone. A local file with no security data succeeds and
// leaves the block empty; if the reading fails, the block keeps its former content.
int CFileAPI::read_security(const TCHAR* path, const _stat64& st, CDynamicMemoryBlock& block) {
  if (!path) return 0;
  if (CFileSystem* plugin = find_file_system(path)) return plugin->ReadSecurity(path, st, block);
  std::string bytes;
  if (!ReadSecurityBlock(path, bytes)) return 0;
  block.SetSize(0);
  if (!bytes.empty() &&
      !block.Append(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return 1;
}

int CFileAPI::write_security(const TCHAR* path, const CDynamicMemoryBlock& block) {
  if (!path) return 0;
  if (CFileSystem* plugin = find_file_system(path)) return plugin->WriteSecurity(path, block);
  return WriteSecurityBlock(path, block.GetData(), block.GetSize()) ? 1 : 0;
}

int CFileAPI::CopyFileSecurity(const TCHAR* from, const TCHAR* to) {
  _stat64 st;
  // The plug-in form of read_security needs this record, so it is fetched first. The target is not
  // touched unless the source was read successfully.
  if (stat(from, &st) != 0) return 0;
  CDynamicMemoryBlock block(0, 10240);
  if (!read_security(from, st, block)) return 0;
  return write_security(to, block);
}
