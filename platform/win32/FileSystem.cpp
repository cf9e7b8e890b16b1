/*
 * Carries out Windows calls for deleting, moving and copying files, and for folders, links and
 * well-known paths, with POSIX system calls. A path first goes through NativePath, then the system
 * call runs, and a failing errno is turned into a Windows last error, with ErrorFromErrno telling
 * a missing file from a missing folder. The W forms mostly convert to UTF-8 and hand over to the A
 * forms. A move across file systems falls back on CopyFileA, which writes a hidden file beside the
 * target and renames it into place. Calls that return a path share the size convention of CopyOut.
 */
#include "platform/win32/FileSystem.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/win32/CodePage.h"
#include "platform/win32/PendingMoves.h"
#include "platform/win32/Volume.h"

namespace {

// Works on the text alone: "a.txt" gives ".", "/a" gives "/" and "/a/b" gives "/a". A trailing
// slash counts as a separator, so "/a/b/" gives "/a/b".
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Device and inode together identify a file, so two hard links to it compare equal although their
// paths differ.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A new, exclusively created file beside `target`, for writing a copy that is
// renamed into place when it is complete.
int CreateSibling(const std::string& target, std::string& name) {
  // The name stays in the target's folder because a rename cannot cross file systems. For
  // "/data/a.txt" it looks like "/data/.a.txt.1f2e3d4c.part". O_EXCL makes a taken name fail with
  // EEXIST, which draws a new random suffix, up to 100 times; another error goes straight back to
  // the caller in errno. Mode 0600 keeps the unfinished copy private until CopyFileA sets the
  // final mode.
  std::random_device random;
  std::string folder = FolderOf(target);
  size_t slash = target.find_last_of('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%08x.part", random());
    name = (folder == "/" ? "" : folder) + "/." + base + suffix;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Copies `size` bytes between descriptors, in the kernel where it can.
bool CopyContents(int in, int out, off_t size) {
  off_t done = 0;
  while (done < size) {
    // Null offsets make the kernel advance both descriptors' own positions, so the plain loop
    // below carries on exactly where this one stopped.
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - done), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  if (done >= size) return true;
  // Not supported between these file systems, or the file grew: plain copying.
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // A write may take fewer bytes than offered, so the rest of the block is offered again before
    // the next read.
    for (ssize_t put = 0; put < n;) {
      ssize_t w = ::write(out, buffer + put, static_cast<size_t>(n - put));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      put += w;
    }
  }
}

}  // namespace

namespace win32fs {

bool NativePath(const char* path, std::string& out) {
  if (!path) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // Two slashes followed by a name mark a network path. "//" alone and "///x" do not match and are
  // passed on unchanged, like a local path.
  if (path[0] == '/' && path[1] == '/' && path[2] && path[2] != '/') {
    if (!ResolveNetworkPath(path, out)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    return true;
  }
  out = path;
  return true;
}

bool NativePath(const WCHAR* path, std::string& out) {
  if (!path) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return NativePath(Utf16ToUtf8(path).c_str(), out);
}

// For ENOENT the parent folder decides: with "/a/b.txt", an existing "/a" means the file is
// missing, otherwise the path is. The stat here can overwrite errno, so a caller that needs the
// value afterwards must save it first.
DWORD ErrorFromErrno(int err, const std::string& path) {
  if (err == ENOENT) {
    struct stat st;
    std::string folder = FolderOf(path);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
  }
  if (err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  if (err == EISDIR) return ERROR_ACCESS_DENIED;
  return Win32ErrorFromErrno(err);
}

// A result smaller than `size` means success and is the length without the terminator; otherwise
// it is the size needed with it, and nothing is written. "/tmp/" with size 5 returns 6, with size
// 6 it is copied and returns 5.
DWORD CopyOut(const std::string& text, char* buffer, DWORD size) {
  if (text.size() + 1 > size || !buffer) return static_cast<DWORD>(text.size() + 1);
  memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// Sizes count UTF-16 units, not UTF-8 bytes, so the text is converted before it is measured.
DWORD CopyOut(const std::string& text, WCHAR* buffer, DWORD size) {
  std::u16string wide = Utf8ToUtf16(text);
  if (wide.size() + 1 > size || !buffer) return static_cast<DWORD>(wide.size() + 1);
  memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(wide.size());
}

}  // namespace win32fs

using win32fs::ErrorFromErrno;
using win32fs::NativePath;

BOOL DeleteFileA(const char* path) {
  std::string native;
  if (!NativePath(path, native)) return FALSE;
  struct stat st;
  // lstat looks at a link itself, so deleting a link to a folder or to a read-only file removes
  // the link and leaves its target alone.
  if (::lstat(native.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno, native));
    return FALSE;
  }
  // unlink asks for write permission on the folder, not on the file, so the read-only rule has to
  // be enforced here. A file counts as read-only when nobody may write it: 0444 is refused, 0644
  // is not.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & 0222))) {
    // A folder is no file; a read-only file must lose its attribute first.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(native.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno, native));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(const WCHAR* path) {
  std::string native;
  // The path is already native here, and the second NativePath in the A form leaves it as it is
  // unless it starts with two slashes.
  return NativePath(path, native) && DeleteFileA(native.c_str());
}

BOOL CreateDirectoryA(const char* path, LPSECURITY_ATTRIBUTES) {
  std::string native;
  if (!NativePath(path, native)) return FALSE;
  if (::mkdir(native.c_str(), 0777) != 0) {
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno, native));
    // With mkdir, ENOENT speaks of the parent, never of the new folder. An empty path shows the
    // need: its parent is taken as ".", which exists, so ErrorFromErrno would report a missing
    // file.
    if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryW(const WCHAR* path, LPSECURITY_ATTRIBUTES security) {
  std::string native;
  return NativePath(path, native) && CreateDirectoryA(native.c_str(), security);
}

BOOL RemoveDirectoryA(const char* path) {
  std::string native;
  if (!NativePath(path, native)) return FALSE;
  if (::rmdir(native.c_str()) != 0) {
    // ENOTDIR is caught first because ErrorFromErrno would turn it into ERROR_PATH_NOT_FOUND. A
    // symbolic link to a folder ends here too, as rmdir does not follow it.
    SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno, native));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(const WCHAR* path) {
  std::string native;
  return NativePath(path, native) && RemoveDirectoryA(native.c_str());
}

namespace {

// MOVEFILE_WRITE_THROUGH: the move is on the disk before the call returns.
// A rename lives in the folder that holds the new name: that folder is
// synced (the source's too when the move left another folder). A file
// system that cannot sync a folder has nothing more to wait for.
BOOL SyncMoveFolders(const std::string& source, const std::string& target) {
  auto folderOf = [](const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
  };
  const std::string folders[] = {folderOf(target), folderOf(source)};
  for (const std::string& folder : folders) {
    // The address comparison recognises the first element; the second is skipped when both names
    // lie in the same folder.
    if (&folder != folders && folder == folders[0]) break;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    // errno is kept before close can change it. A failure reported from here does not undo the
    // move, which has already taken place.
    const int synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    ::close(fd);
    if (synced != 0) {
      SetLastError(ErrorFromErrno(synced, target));
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

BOOL MoveFileExA(const char* from, const char* to, DWORD flags) {
  std::string source, target;
  if (!NativePath(from, source)) return FALSE;
  // Comes before the check for a null `to`, since a delayed move accepts one and records it as
  // null.
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    if (to && !NativePath(to, target)) return FALSE;
    return RecordPendingMove(source, to ? &target : nullptr);
  }
  if (!to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!NativePath(to, target)) return FALSE;
  struct stat from_st, to_st;
  if (::lstat(source.c_str(), &from_st) != 0) {
    SetLastError(ErrorFromErrno(errno, source));
    return FALSE;
  }
  if (::lstat(target.c_str(), &to_st) == 0) {
    DWORD refuse = ERROR_SUCCESS;
    // Renaming between two hard links of one file does nothing and still reports success, so that
    // case is refused even when replacing is allowed.
    if (SameFile(from_st, to_st) || !(flags & MOVEFILE_REPLACE_EXISTING))
      refuse = ERROR_FILE_EXISTS;
    else if (S_ISDIR(to_st.st_mode) || S_ISDIR(from_st.st_mode))
      refuse = ERROR_ACCESS_DENIED;
    if (refuse != ERROR_SUCCESS) {
      SetLastError(refuse);
      return FALSE;
    }
  }
  // The check above only picks a fitting error; a target may still appear after it.
  // RENAME_NOREPLACE lets the kernel refuse that case in the same step as the rename.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
                  (flags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE) == 0)
    return !(flags & MOVEFILE_WRITE_THROUGH) || SyncMoveFolders(source, target);
  int err = errno;
  if ((err == EINVAL || err == ENOSYS) && !(flags & MOVEFILE_REPLACE_EXISTING)) {
    // No atomic no-replace rename on this file system: a link cannot replace.
    if (::link(source.c_str(), target.c_str()) == 0) {
      ::unlink(source.c_str());
      return !(flags & MOVEFILE_WRITE_THROUGH) || SyncMoveFolders(source, target);
    }
    err = errno;
  }
  if (err == EXDEV) {
    // Only single files are carried to another file system; a folder would need its whole tree
    // copied.
    if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(from_st.st_mode)) {
      SetLastError(ERROR_NOT_SAME_DEVICE);
      return FALSE;
    }
    if (!CopyFileA(source.c_str(), target.c_str(), !(flags & MOVEFILE_REPLACE_EXISTING))) return FALSE;
    // The source goes only after the copy is complete. If it cannot be removed, the call fails and
    // both files remain.
    if (::unlink(source.c_str()) != 0) {
      SetLastError(ErrorFromErrno(errno, source));
      return FALSE;
    }
    return TRUE;
  }
  // The source was found by lstat earlier, so ENOENT is judged by the target, whose folder is the
  // likely missing part.
  SetLastError(err == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(err, err == ENOENT ? target : source));
  return FALSE;
}

BOOL MoveFileExW(const WCHAR* from, const WCHAR* to, DWORD flags) {
  if (!from) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  std::string target;
  // Held in a local so that the pointer passed below stays valid during the call, while a null
  // `to` stays null.
  if (to) target = Utf16ToUtf8(to);
  return MoveFileExA(Utf16ToUtf8(from).c_str(), to ? target.c_str() : nullptr, flags);
}

// Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
BOOL MoveFileA(const char* from, const char* to) { return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED); }
BOOL MoveFileW(const WCHAR* from, const WCHAR* to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

BOOL CopyFileA(const char* from, const char* to, BOOL failIfExists) {
  std::string source, target;
  if (!NativePath(from, source) || !to || !NativePath(to, target)) {
    if (!to) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetLastError(ErrorFromErrno(errno, source));
    return FALSE;
  }
  struct stat in_st, out_st;
  if (::fstat(in, &in_st) != 0 || S_ISDIR(in_st.st_mode)) {
    ::close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  bool targetExists = ::stat(target.c_str(), &out_st) == 0;
  // A copy onto itself must stop here: the in-place fallback below opens the target with O_TRUNC,
  // which would empty the source. Both status calls follow links, so a link to the source is
  // recognised as well.
  if (targetExists && (failIfExists || SameFile(in_st, out_st))) {
    ::close(in);
    SetLastError(ERROR_FILE_EXISTS);
    return FALSE;
  }
  // Renaming over a read-only file needs rights on the folder only, so the file's own mode is
  // checked here.
  if (targetExists && (S_ISDIR(out_st.st_mode) || (S_ISREG(out_st.st_mode) && !(out_st.st_mode & 0222)))) {
    ::close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::string part;
  int out = CreateSibling(target, part);
  bool inPlace = false;
  if (out < 0 && errno == EACCES && targetExists) {
    // The folder is closed to new names but the file is writable: copy over it.
    out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    // A copy made in place has no part file to rename or remove, and if it fails the old contents
    // are already gone.
    inPlace = out >= 0;
  }
  if (out < 0) {
    DWORD error = ErrorFromErrno(errno, target);
    ::close(in);
    SetLastError(error);
    return FALSE;
  }
  bool ok = CopyContents(in, out, in_st.st_size);
  // Saved at once, because the calls that follow may overwrite errno.
  int err = errno;
  if (ok) {
    ::fchmod(out, in_st.st_mode & 07777);
    // Times are set after the last write, which would otherwise renew them, and before the rename,
    // so the target name appears with contents, mode and times in place. The access time dates
    // from before the copy read the source.
    struct timespec times[2] = {in_st.st_atim, in_st.st_mtim};
    ::futimens(out, times);
  }
  ::close(in);
  // Some file systems report a failed write only on close, so the result counts as part of the
  // copy.
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && !inPlace) {
    // A target created while the contents were being copied must still not be replaced when
    // failIfExists is set. Where the flag is not supported, link gives the same guarantee, and the
    // part name is then dropped as a second name of the finished file.
    int flags = failIfExists ? RENAME_NOREPLACE : 0;
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), flags) != 0) {
      if (failIfExists && (errno == EINVAL || errno == ENOSYS) && ::link(part.c_str(), target.c_str()) == 0) {
        ::unlink(part.c_str());
      } else {
        ok = false;
        err = errno;
      }
    }
  }
  if (!ok) {
    if (!inPlace) ::unlink(part.c_str());
    SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : err == 0 ? ERROR_WRITE_FAULT : ErrorFromErrno(err, target));
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFileW(const WCHAR* from, const WCHAR* to, BOOL failIfExists) {
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return CopyFileA(Utf16ToUtf8(from).c_str(), Utf16ToUtf8(to).c_str(), failIfExists);
}

BOOL CopySymbolicLinkA(const char* from, const char* to) {
  std::string source, target;
  if (!NativePath(from, source) || !to || !NativePath(to, target)) return FALSE;
  std::string link(PATH_MAX, '\0');
  ssize_t n = ::readlink(source.c_str(), link.data(), link.size());
  if (n < 0) {
    SetLastError(errno == EINVAL ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno, source));
    return FALSE;
  }
  // readlink adds no terminator and returns the length, so the string is cut to it. The link text
  // is copied unchanged, so a relative one is resolved from the new link's folder.
  link.resize(static_cast<size_t>(n));
  if (::symlink(link.c_str(), target.c_str()) != 0) {
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno, target));
    return FALSE;
  }
  return TRUE;
}

BOOL CopySymbolicLinkW(const WCHAR* from, const WCHAR* to) {
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return CopySymbolicLinkA(Utf16ToUtf8(from).c_str(), Utf16ToUtf8(to).c_str());
}

DWORD GetCurrentDirectoryA(DWORD size, char* buffer) {
  std::string path(PATH_MAX, '\0');
  // ERANGE means the buffer is too small, so it is doubled until the path fits.
  while (!::getcwd(path.data(), path.size())) {
    if (errno != ERANGE) {
      SetLastError(Win32ErrorFromErrno(errno));
      return 0;
    }
    path.resize(path.size() * 2);
  }
  path.resize(strlen(path.c_str()));
  return win32fs::CopyOut(path, buffer, size);
}

DWORD GetCurrentDirectoryW(DWORD size, WCHAR* buffer) {
  char probe[1];
  // Size 0 makes CopyOut return the bytes needed without touching `probe`: 5 for "/tmp". The
  // second call then fills exactly that many, and strlen cuts off the terminator.
  DWORD need = GetCurrentDirectoryA(0, probe);
  if (!need) return 0;
  std::string path(need, '\0');
  GetCurrentDirectoryA(need, path.data());
  path.resize(strlen(path.c_str()));
  return win32fs::CopyOut(path, buffer, size);
}

BOOL SetCurrentDirectoryA(const char* path) {
  std::string native;
  if (!NativePath(path, native)) return FALSE;
  // The current folder belongs to the whole process, so relative paths in all threads are
  // affected.
  if (::chdir(native.c_str()) != 0) {
    SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno, native));
    return FALSE;
  }
  return TRUE;
}

BOOL SetCurrentDirectoryW(const WCHAR* path) {
  std::string native;
  return NativePath(path, native) && SetCurrentDirectoryA(native.c_str());
}

namespace {
std::string TempFolder() {
  const char* env = getenv("TMPDIR");
  struct stat st;
  // TMPDIR counts only if it names an existing folder. The result is never empty and always ends
  // in a slash, so callers can append a file name directly.
  std::string folder = env && *env && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode) ? env : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string ProgramPath() {
  std::string path(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return std::string();
  path.resize(static_cast<size_t>(n));
  return path;
}
}  // namespace

DWORD GetTempPathA(DWORD size, char* buffer) { return win32fs::CopyOut(TempFolder(), buffer, size); }
DWORD GetTempPathW(DWORD size, WCHAR* buffer) { return win32fs::CopyOut(TempFolder(), buffer, size); }

DWORD GetLongPathNameA(const char* path, char* buffer, DWORD size) {
  std::string native;
  struct stat st;
  if (!NativePath(path, native)) return 0;
  if (::stat(native.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno, native));
    return 0;
  }
  // The status call only proves that the path exists. The path comes back as the caller wrote it,
  // not in its native form.
  return win32fs::CopyOut(path, buffer, size);
}

DWORD GetLongPathNameW(const WCHAR* path, WCHAR* buffer, DWORD size) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string narrow = Utf16ToUtf8(path);
  // Called for its check alone: with no buffer it returns the size needed, which is at least 1, so
  // 0 can only mean failure.
  if (!GetLongPathNameA(narrow.c_str(), nullptr, 0)) return 0;
  return win32fs::CopyOut(narrow, buffer, size);
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  // Only a null module, meaning the running program, is supported.
  if (module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string path = ProgramPath();
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  // Windows contract: a short buffer gets the truncated path and its size back.
  if (path.size() + 1 > size) {
    if (size && buffer) {
      // With size 5, "/usr/bin/x" becomes "/usr" plus the terminator, and 5 is returned.
      memcpy(buffer, path.data(), size - 1);
      buffer[size - 1] = 0;
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return win32fs::CopyOut(path, buffer, size);
}

DWORD GetModuleFileNameW(HMODULE module, WCHAR* buffer, DWORD size) {
  if (module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // Converted before measuring, because `size` counts UTF-16 units here and the cut must fall on
  // those, not on UTF-8 bytes.
  std::u16string path = Utf8ToUtf16(ProgramPath());
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (path.size() + 1 > size) {
    if (size && buffer) {
      memcpy(buffer, path.data(), (size - 1) * sizeof(WCHAR));
      buffer[size - 1] = 0;
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(path.size());
}
