/*
 * Provides whole-file and whole-folder work on top of CFileAPI and the Win32-style calls: moving,
 * copying, comparing, deleting, measuring, and asking about volumes. Folder operations walk their
 * entries with CFileSearcher and call themselves for subfolders, without entering folders that are
 * links. Most functions return 1 for success and 0 for failure, and many leave the reason in the
 * last error through Fail. Copying ties several helpers together: it checks identity and free
 * space, writes the data, and puts the finished file in place as its last step.
 */
#include "util/FileUtil.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/win32/FileAttributes.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Volume.h"
#include "util/FileAPI.h"
#include "util/FileSearcher.h"
#include "util/TempFileName.h"
#include "util/VolumeInfo.h"

namespace {

constexpr TCHAR kSlash = TCHAR('/');
constexpr unsigned kCopyBlock = 32768;
// In-kernel copies move more per call; progress is reported per call.
constexpr int64_t kKernelCopyBlock = 8 << 20;

// "/a/b//" gives "/a/b", a lone "/" is kept, and null gives an empty string.
KString WithoutFinalSlash(const TCHAR* path) {
  KString result = path ? path : _T("");
  while (result.GetLength() > 1 && result[result.GetLength() - 1] == kSlash) result = result.Left(result.GetLength() - 1);
  return result;
}

KString WithFinalSlash(const TCHAR* path) {
  KString result = path ? path : _T("");
  if (result.IsEmpty() || result[result.GetLength() - 1] != kSlash) result += kSlash;
  return result;
}


// Both exist and are one file (same device and inode), whatever their spelling.
bool SameFile(const TCHAR* a, const TCHAR* b) {
  _stat64 first, second;
  // If either path is missing the answer is false, so a move to a new name passes this test.
  if (CFileAPI::stat(a, &first) != 0 || CFileAPI::stat(b, &second) != 0) return false;
  if (first.st_ino == 0 && first.st_dev == 0) return false;  // a plug-in's record has no identity
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

bool IsExistingFolder(const TCHAR* path) {
  _stat64 st;
  return path && CFileAPI::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Folders count as not existing here, because GetFileLength gives them the same all-ones value as
// a missing path.
int IsFileExist(const TCHAR* path) { return path && *path && GetFileLength(path) != static_cast<uint64_t>(-1); }

// An empty file gives 0; a null path, a missing file or a folder gives 18446744073709551615.
// Callers must test for that value before doing arithmetic with the result.
uint64_t GetFileLength(const TCHAR* path) {
  _stat64 st;
  if (!path || CFileAPI::stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return static_cast<uint64_t>(-1);
  return static_cast<uint64_t>(st.st_size);
}

// The path is tested here because remove_file reports success for a null or empty one.
int RemoveFile(const TCHAR* path) { return path && *path && CFileAPI::remove_file(path) != -1; }

int DoMoveFile(const TCHAR* from, const TCHAR* to) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  _stat64 st;
  if (CFileAPI::stat(from, &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
  // Removing the target first would remove the only copy when it is the
  // source under another name; replacing it in one step keeps it until the
  // move is done.
  if (SameFile(from, to)) return Fail(ERROR_FILE_EXISTS);
  return MoveFileEx(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) ? 1 : 0;
}

// Queues the work for the next restart. With a target, its deletion is queued before the move, so
// that the name is free when the move's turn comes; without one, the source itself is queued for
// deletion. Attributes are cleared right away, not at the restart. The result reflects the last
// queued step alone.
int MoveFileAtRestart(const TCHAR* from, const TCHAR* to) {
  if (!from) return Fail(ERROR_INVALID_PARAMETER);
  if (to) {
    CFileAPI::RemoveReadOnlyAttributes(to);
    MoveFileEx(to, static_cast<const TCHAR*>(nullptr), MOVEFILE_DELAY_UNTIL_REBOOT);
  } else {
    CFileAPI::RemoveReadOnlyAttributes(from);
  }
  return MoveFileEx(from, to, MOVEFILE_DELAY_UNTIL_REBOOT) ? 1 : 0;
}

int MakeDirectory(const TCHAR* path) {
  if (!path || !*path) return Fail(ERROR_PATH_NOT_FOUND);
  KString folder = WithoutFinalSlash(path);
  // The whole path is tried first, which is enough when its parent exists. A folder that is
  // already there counts as success.
  if (CreateDirectory(static_cast<const TCHAR*>(folder), nullptr) || IsExistingFolder(folder)) return 1;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return Fail(ERROR_ALREADY_EXISTS);  // a file of that name
  // The levels one by one, tested by their status, never by entering them:
  // the process's current folder belongs to every thread.
  int start = 1;
  // Server and share cannot be created, so the walk starts behind them. For "//srv/pub/a/b" the
  // slash after the share is at 9 and start is 10, which makes "//srv/pub/a" the first level
  // tested. A path that ends with the share has nothing to create and fails.
  if (IsUNCShareRoot(folder) || (folder.GetLength() > 2 && folder[0] == kSlash && folder[1] == kSlash)) {
    int server = folder.Find(kSlash, 2);
    int share = server < 0 ? -1 : folder.Find(kSlash, server + 1);
    if (share < 0) return Fail(ERROR_PATH_NOT_FOUND);
    start = share + 1;
  }
  // The loop runs up to the length itself so that the last level, which has no slash after it, is
  // created too. "/a/b" yields "/a" at 2 and "/a/b" at 4.
  for (int at = start; at <= folder.GetLength(); ++at) {
    if (at < folder.GetLength() && folder[at] != kSlash) continue;
    KString level = folder.Left(at);
    if (level.IsEmpty() || IsExistingFolder(level)) continue;
    // Another thread or process may create the level between the test and this call, so an
    // existing folder is accepted after a failure.
    if (!CreateDirectory(static_cast<const TCHAR*>(level), nullptr) && !IsExistingFolder(level)) {
      DWORD error = GetLastError();
      return Fail(error ? error : ERROR_PATH_NOT_FOUND);
    }
  }
  return 1;
}

int MakeFileFolder(const TCHAR* path) {
  KString folder = GetFileFolder(path);
  if (folder.IsEmpty()) return 0;
  return MakeDirectory(folder);
}

// Empties the folder depth first, then removes it. Setting *cancel stops a level at its next entry
// and makes it return 1 with the rest still in place, so a result of 1 does not prove that the
// folder is gone; the caller should look at its own flag.
int DeleteDirectory(const TCHAR* path, const int* cancel) {
  if (!path || !*path) return Fail(ERROR_PATH_NOT_FOUND);
  KString folder = WithoutFinalSlash(path);
  CFileSearcher searcher;
  CFileSearcher::CFileInfo info;
  unsigned long flags = CFileSearcher::INCLUDE_FILES | CFileSearcher::INCLUDE_FOLDERS | CFileSearcher::FULL_PATHS;
  for (int ok = searcher.Open(folder, _T("*.*"), flags, info); ok; ok = searcher.FindNextFileW(info)) {
    if (cancel && *cancel) return 1;
    // A link is removed as an entry of its own. The tree it points to is neither entered nor
    // changed.
    bool link = info.m_nAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (!link) CFileAPI::RemoveReadOnlyAttributes(info.m_strName);
    if ((info.m_nAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
      if (!DeleteDirectory(info.m_strName, cancel)) return 0;
    } else if (!RemoveFile(info.m_strName)) {
      return 0;
    }
  }
  if (!searcher.IsFinished()) return 0;  // the folder could not be listed to its end
  CFileAPI::RemoveReadOnlyAttributes(folder);
  return RemoveDirectory(static_cast<const TCHAR*>(folder)) ? 1 : 0;
}

// Merges into a target folder that already exists. The first failure ends the copy, and what was
// copied until then stays.
int CopyDirectory(const TCHAR* from, const TCHAR* to) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  KString source = WithFinalSlash(from);
  KString target = WithFinalSlash(to);
  // A copy into its own tree would find its own new folders and never end.
  if (IsPathInsideFolder(source, target)) return Fail(ERROR_INVALID_PARAMETER);
  if (!MakeDirectory(target)) return 0;
  CFileSearcher searcher;
  CFileSearcher::CFileInfo info;
  unsigned long flags = CFileSearcher::INCLUDE_FILES | CFileSearcher::INCLUDE_FOLDERS;
  for (int ok = searcher.Open(source, _T("*.*"), flags, info); ok; ok = searcher.FindNextFileW(info)) {
    KString sourcePath = source + info.m_strName;
    KString targetPath = target + info.m_strName;
    unsigned long attributes = info.m_nAttributes;
    bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    // A link to a folder is recreated as a link, and the step that sets attributes and times is
    // passed over for it.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && link) {
      if (!CopySymbolicLink(static_cast<const TCHAR*>(sourcePath), static_cast<const TCHAR*>(targetPath))) return 0;
      continue;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!CopyDirectory(sourcePath, targetPath)) return 0;
    } else {
      // A target left by an earlier copy of a read-only file is read-only too and could refuse to
      // be overwritten, so it is made writable first. The full attributes are set again after the
      // copy.
      if ((attributes & FILE_ATTRIBUTE_READONLY) && CFileAPI::RetrieveFileAttributes(targetPath) != CFileAPI::BAD_FILE_ATTR)
        CFileAPI::ChangeFileAttributes(targetPath, attributes & ~FILE_ATTRIBUTE_READONLY);
      if (!CopyFile(static_cast<const TCHAR*>(sourcePath), static_cast<const TCHAR*>(targetPath), FALSE)) return 0;
    }
    // For a subfolder this must follow the recursive copy, since creating entries in it changes
    // its modification time.
    if (!CFileAPI::ChangeFileAttributes(targetPath, attributes) ||
        !CFileAPI::SetFileTime(targetPath, info.m_stat.st_atim.tv_sec, info.m_stat.st_mtim.tv_sec))
      return 0;
  }
  // A source that cannot be listed is a failure, not an empty copy.
  return searcher.IsFinished() ? 1 : 0;
}

int CopyFileWithProgress(const TCHAR* from, const TCHAR* to, int failIfExists, CopyProgressCallback callback,
                         void* context, int writeThrough) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  bool targetExists = CFileAPI::RetrieveFileAttributes(to) != CFileAPI::BAD_FILE_ATTR;
  // Comparing the spelling as well catches a path copied onto itself where SameFile cannot tell,
  // as with plug-in records that carry no identity.
  if (KString(from) == to || (failIfExists && targetExists) || SameFile(from, to)) return Fail(ERROR_FILE_EXISTS);
  uint64_t size = GetFileLength(from);
  uint64_t free = 0;
  // The check is skipped if the size or the free space is unknown. The room an existing target
  // takes is not counted as free, because the new copy lies beside it until the end.
  if (size != static_cast<uint64_t>(-1) && GetDiscFreeSpace(to, &free, nullptr) && free < size)
    return Fail(ERROR_DISK_FULL);

  CAutoCloseFileHandle in = CFileAPI::open_rb(from);
  if (in.IsFailed()) {
    DWORD error = GetLastError();
    return Fail(error ? error : ERROR_INVALID_PARAMETER);
  }
  // A new target is written in place and removed on failure. An existing one
  // is left alone until the copy is complete: the copy goes to a new file
  // beside it, which then replaces it (a plug-in's target, which cannot be
  // replaced that way, is written in place and kept on failure).
  const unsigned long attributes = writeThrough ? FILE_FLAG_WRITE_THROUGH : 0;
  const int flags = _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT;
  KString written = to;
  bool created = false;
  CAutoCloseFileHandle out;
  if (!targetExists) {
    // _O_EXCL makes the call fail if the target has appeared since the test above. A local copy
    // then goes on through the temporary file, so the newcomer is not cut to zero length here.
    out = CFileAPI::open_create_path(to, flags | _O_EXCL, _SH_DENYWR, attributes);
    created = out.IsOK();
  }
  if (out.IsFailed() && !CFileAPI::find_file_system(to)) {
    KString part = GenerateTempFileName(to);
    if (!part.IsEmpty()) {
      out = CFileAPI::open(part, flags | _O_TRUNC, _SH_DENYWR, attributes);
      if (out.IsOK()) {
        written = part;
        // The flag marks a file that belongs to this call, the one kind that may be deleted on
        // failure.
        created = true;
      } else {
        CFileAPI::remove_file(part);
      }
    }
  } else if (out.IsFailed()) {
    // A plug-in's target is opened in place, and "created" stays false so that a failed copy does
    // not delete it.
    out = CFileAPI::open_create_path(to, flags | _O_TRUNC, _SH_DENYWR, attributes);
  }
  if (out.IsFailed()) {
    DWORD error = GetLastError();
    if (!error) error = out.GetError() == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER;
    return Fail(error);
  }
  // A file of ours takes its original's mode before any byte is in it.
  _stat64 original;
  // The mode is limited to the permission bits and to what the process's mask allows: 0666 with
  // mask 022 gives 0644.
  if (created && !CFileAPI::get_file_system_slot(out) && CFileAPI::stat(from, &original) == 0)
    fchmod(out.GetHandle(), original.st_mode & 0777 & ~GetFileCreationMask());

  DWORD error = ERROR_SUCCESS;
  std::unique_ptr<char[]> buffer;
  // Local files are copied by the kernel, block by block, without passing
  // through this process; plug-in files and file systems that cannot do
  // that are read and written.
  bool kernelCopy = !CFileAPI::get_file_system_slot(in) && !CFileAPI::get_file_system_slot(out);
  uint64_t done = 0;
  for (;;) {
    int64_t got = -1;
    if (kernelCopy) {
      got = CopyDescriptorRange(in.GetHandle(), out.GetHandle(), kKernelCopyBlock);
      // Falling back is allowed only before the first block is done. After that, the same error
      // numbers end the copy as a write fault.
      if (got < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) && done == 0) {
        kernelCopy = false;
        continue;
      }
      if (got < 0) {
        error = errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
        break;
      }
    } else {
      if (!buffer) buffer.reset(new char[kCopyBlock]);
      // A file of 70000 bytes arrives as 32768, 32768 and 4464 bytes, then 0 ends the loop. The
      // callback sees 32768, 65536 and 70000 as done.
      got = in.read(buffer.get(), kCopyBlock);
      if (got < 0) {
        error = ERROR_READ_FAULT;
        break;
      }
      if (got > 0 && out.write(buffer.get(), static_cast<unsigned>(got)) != got) {
        error = out.GetError() == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
        break;
      }
    }
    if (got == 0) break;
    done += static_cast<uint64_t>(got);
    // A callback that returns 0 cancels the copy, which then takes the same clean-up path as an
    // error. For an empty file it is not called at all.
    if (callback && !callback(context, from, to, size, done)) {
      error = ERROR_CANCELLED;
      break;
    }
  }
  in.close();
  // Some write errors show up only at closing, so this result counts. Closing also has to come
  // before the rename, so that a finished file takes the target's place.
  if (out.close() != 0 && error == ERROR_SUCCESS) error = ERROR_WRITE_FAULT;
  if (error == ERROR_SUCCESS && written != to &&
      !MoveFileEx(static_cast<const TCHAR*>(written), to, MOVEFILE_REPLACE_EXISTING))
    error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  if (error != ERROR_SUCCESS && created) CFileAPI::remove_file(written);
  // The error was kept in a local variable because the clean-up may change the last error. On
  // success the last error is set to ERROR_SUCCESS.
  SetLastError(error);
  return error == ERROR_SUCCESS ? 1 : 0;
}

unsigned GetFileCreationMask() {
  // The kernel's status record tells it (Linux 4.7 and later).
  unsigned mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
      break;
    }
  }
  return mask;
}

// Returns 1 when no difference was found. A file that cannot be opened and files of different
// length both give 0, so 0 does not always mean that the contents were compared.
int CompareFiles(const TCHAR* a, const TCHAR* b, int quick) {
  CAutoCloseFileHandle first = CFileAPI::open_rb(a);
  CAutoCloseFileHandle second = CFileAPI::open_rb(b);
  if (first.IsFailed() || second.IsFailed()) return 0;
  int64_t length = first.length();
  if (length < 0 || length != second.length()) return 0;
  auto compareAt = [&](int64_t offset, unsigned block, char* one, char* two) {
    if (first.seek(offset, SEEK_SET) != offset || second.seek(offset, SEEK_SET) != offset) return false;
    int got = first.read(one, block);
    // The last block is usually shorter than asked, so both reads must return the same count and
    // just that many bytes are compared.
    return got >= 0 && got == second.read(two, block) && memcmp(one, two, static_cast<size_t>(got)) == 0;
  };
  if (!quick) {
    constexpr unsigned kBlock = 262144;
    std::unique_ptr<char[]> one(new char[kBlock]), two(new char[kBlock]);
    for (int64_t offset = 0; offset < length; offset += kBlock)
      if (!compareAt(offset, kBlock, one.get(), two.get())) return 0;
    return 1;
  }
  char one[1024], two[1024];
  // The quick form samples blocks of 1024 bytes. A file of 10485760 bytes has 10240 blocks, so the
  // divisor is 100 and the stride 1024 * 102 = 104448, which gives 101 samples. With 20 blocks or
  // fewer the stride is 1024 and the whole file is read.
  int64_t blocks = length / 1024;
  int64_t divisor = blocks < 256 ? 20 : blocks < 2097152 ? 100 : 1000;
  int64_t stride = blocks > divisor ? 1024 * (blocks / divisor) : 1024;
  for (int64_t offset = 0; offset < length; offset += stride)
    if (!compareAt(offset, 1024, one, two)) return 0;
  // The stride may step over the end of the file, so the last 1024 bytes are compared separately.
  if (length > 1024 && !compareAt(length - 1024, 1024, one, two)) return 0;
  return 1;
}

// Links to folders are not entered, so a link back to a parent cannot make the walk endless.
// Listing errors are not reported; the total then holds what was read.
uint64_t GetDirectorySize(const TCHAR* folder, int recursive) {
  uint64_t total = 0;
  CFileSearcher searcher;
  CFileSearcher::CFileInfo info;
  unsigned long flags = CFileSearcher::INCLUDE_FILES | CFileSearcher::INCLUDE_FOLDERS | CFileSearcher::FULL_PATHS;
  for (int ok = searcher.Open(folder, _T("*.*"), flags, info); ok; ok = searcher.FindNextFileW(info)) {
    if (!(info.m_nAttributes & FILE_ATTRIBUTE_DIRECTORY))
      total += static_cast<uint64_t>(info.m_stat.st_size);
    else if (recursive && !(info.m_nAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      total += GetDirectorySize(info.m_strName, recursive);
  }
  return total;
}

// Puts the local time before the extension, so "report.txt" becomes "report.YYYYMMDD.HHMMSS.txt",
// and repeats until no file has that name.
void MakeDatedFileName(KString& path) {
  KString given = path;
  int dot = given.ReverseFind(TCHAR('.'));
  int slash = given.ReverseFind(kSlash);
  if (dot < slash) dot = -1;  // a dot in a folder name is no extension
  KString extension = dot >= 0 ? given.Mid(dot) : KString();
  KString stem = dot >= 0 ? given.Left(dot) : given;
  time_t last = 0;
  for (;;) {
    time_t now = time(nullptr);
    // The stamp changes once a second, so after a name that is taken the loop waits for the clock
    // to move on. The first pass does not wait, as last starts at 0.
    if (now == last) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    last = now;
    struct tm local;
    localtime_r(&now, &local);
    KString stamp;
    stamp.Format(_T(".%04d%02d%02d.%02d%02d%02d"), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec);
    path = stem + stamp + extension;
    if (CFileAPI::RetrieveFileAttributes(path) == CFileAPI::BAD_FILE_ATTR) return;
  }
}

int GetDiscFreeSpace(const TCHAR* path, uint64_t* free, uint64_t* total) {
  if (!path || !*path) return Fail(ERROR_PATH_NOT_FOUND);
  // The path itself may not exist yet (a file about to be written): its
  // nearest existing folder is on the same volume.
  KString at = path;
  while (CFileAPI::RetrieveFileAttributes(at) == CFileAPI::BAD_FILE_ATTR) {
    KString parent = GetFileFolder(WithoutFinalSlash(at));
    // An empty or unchanged parent means the top was reached. Without this test the loop could go
    // on forever; the current folder is asked instead.
    if (parent.IsEmpty() || parent == at) {
      at = _T(".");
      break;
    }
    at = parent;
  }
  ULARGE_INTEGER available, size;
  if (GetDiskFreeSpaceEx(static_cast<const TCHAR*>(at), &available, &size, nullptr)) {
    if (free) *free = available.QuadPart;
    if (total) *total = size.QuadPart;
    return 1;
  }
  DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
  if (!GetDiskFreeSpace(static_cast<const TCHAR*>(at), &sectors, &bytes, &freeClusters, &clusters)) return 0;
  // Widening the first factor keeps the product from overflowing 32 bits: 8 sectors of 512 bytes
  // and 2000000 clusters make 8192000000.
  if (free) *free = uint64_t(sectors) * bytes * freeClusters;
  if (total) *total = uint64_t(sectors) * bytes * clusters;
  return 1;
}

// With strip set, "/dev/sda1" becomes "sda1". A null path or a failed query gives an empty name.
KString GetDosDeviceName(const TCHAR* path, int strip) {
  KString name;
  if (!path) return name;
  TCHAR buffer[MAX_PATH + 1];
  if (!QueryDosDevice(path, buffer, MAX_PATH + 1)) return name;
  name = buffer;
  if (strip && name.Left(5) == _T("/dev/")) name = name.Mid(5);
  return name;
}

int IsHardDiskVolume(const TCHAR* root) {
  if (!root || GetDriveType(root) != DRIVE_FIXED) return 0;
  KString device = GetDosDeviceName(root, 0);
  // A fixed drive whose device name is unknown is accepted. Otherwise the name must lie under
  // "/dev/" and not be a loop device, which is backed by a file.
  return device.IsEmpty() || (device.Left(5) == _T("/dev/") && device.Left(9) != _T("/dev/loop"));
}

// One matching flag is enough. A volume whose information cannot be read gives 0, the same as a
// volume without the flags.
int HasVolumeFlags(const TCHAR* path, unsigned long flags) {
  CVolumeInfo volume;
  return volume.GetInfo(path) && (volume.GetFileSystemFlags() & flags) != 0;
}
