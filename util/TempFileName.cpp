#include "util/TempFileName.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "platform/win32/FileHandle.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Thread.h"
#include "util/ProcessStarter.h"
#include "util/WorkFile.h"

namespace {

// The first byte: CrtIo's share-mode locks lie far beyond any file's end.
bool LockFirstByte(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

std::mutex& NameLock() {
  static std::mutex lock;
  return lock;
}
uint32_t g_nameCounter = 0;  // guarded by NameLock()
const TCHAR* const kNamePrefix = _T("vl");
// Gives up only after this many names in a row were taken already.
constexpr int kMaxAttempts = 100000;

[[maybe_unused]] inline HANDLE CreateFileT(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
}
[[maybe_unused]] inline HANDLE CreateFileT(const WCHAR* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

// A text from a Win32 call with the size contract of GetTempPath.
template <class Call>
KString QueryText(Call call) {
  KString text;
  DWORD size = call(0, nullptr);
  while (size) {
    DWORD length = call(size, text.GetBuffer(static_cast<int>(size)));
    if (length < size) {
      text.ReleaseBuffer(static_cast<int>(length));
      return text;
    }
    size = length;  // it grew in between
  }
  return KString();
}

KString FolderFor(const TCHAR* path) {
  if (path && *path) {
    KString given(path);
    int slash = given.ReverseFind(TCHAR('/'));
    if (slash >= 0) return given.Left(slash + 1);
    KString current = QueryText([](DWORD n, TCHAR* b) { return GetCurrentDirectory(n, b); });
    if (current.IsEmpty() || current[current.GetLength() - 1] != TCHAR('/')) current += TCHAR('/');
    return current;
  }
  return QueryText([](DWORD n, TCHAR* b) { return GetTempPath(n, b); });
}

}  // namespace

KString GenerateTempFileName(const TCHAR* path) {
  CProcessStarter::DeletePendingTempFiles();
  KString folder = FolderFor(path);
  if (folder.IsEmpty()) return KString();
  // The counter, the thread and the name counter keep names apart; creating
  // the file exclusively makes the name ours whatever else runs.
  const uint64_t stamp = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const DWORD thread = GetCurrentThreadId();
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    KString name;
    {
      std::lock_guard lock(NameLock());
      ++g_nameCounter;
      name.Format(_T("%s%s_%I64u_%u_%u.tmp"), static_cast<const TCHAR*>(folder), kNamePrefix, stamp, thread,
                  g_nameCounter);
    }
    // No data access, so no share lock either: the caller may open the file
    // without sharing at once.
    HANDLE file = CreateFileT(static_cast<const TCHAR*>(name), 0, 0, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      SetLastError(ERROR_SUCCESS);
      return name;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return KString();
  }
  SetLastError(ERROR_FILE_EXISTS);
  return KString();
}

bool IsGeneratedTempFileName(std::string_view name) {
  // "vl_<digits>_<digits>_<digits>.tmp"
  constexpr std::string_view prefix = "vl_", suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  int numbers = 0;
  for (size_t start = 0; start <= name.size(); ++numbers) {
    const size_t end = std::min(name.find('_', start), name.size());
    if (end == start) return false;
    for (size_t i = start; i < end; ++i)
      if (name[i] < '0' || name[i] > '9') return false;
    start = end + 1;
  }
  return numbers == 3;
}

BOOL HoldTempFile(int fd, const std::string& path) {
  if (fd < 0) return FALSE;
  // Locked first, looked at after: a clean-up that locked it first removes
  // it, and the name then no longer leads here. A file system without
  // locks is written unheld (its clean-up keeps every file).
  if (!LockFirstByte(fd, F_WRLCK) && (errno == EAGAIN || errno == EACCES)) return FALSE;
  return NamesWorkFile(fd, path);
}

BOOL RemoveUnheldTempFile(const std::string& path) {
  // Not blocking: a pipe under the name must not stop the clean-up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FALSE;
  const bool removed = NamesWorkFile(fd, path) && LockFirstByte(fd, F_RDLCK) && NamesWorkFile(fd, path) && unlink(path.c_str()) == 0;
  close(fd);  // and the lock with it
  return removed;
}
