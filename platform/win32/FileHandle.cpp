#include "platform/win32/FileHandle.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <string>
#include <thread>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/CrtIo.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/NamedPipe.h"

namespace {

constexpr DWORD kReadRights = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteRights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;
constexpr DWORD kDataRights = kReadRights | kWriteRights | GENERIC_EXECUTE | FILE_EXECUTE;
constexpr int kShareRetries = 20;

class FileObject final : public DescriptorObject {
 public:
  FileObject(int fd, bool canRead, bool canWrite, std::string deleteOnClose)
      : fd_(fd), canRead_(canRead), canWrite_(canWrite), deleteOnClose_(std::move(deleteOnClose)) {}
  ~FileObject() override {
    if (!deleteOnClose_.empty()) unlink(deleteOnClose_.c_str());
    close(fd_);
  }

  // A file is always signalled: its input and output are synchronous.
  DWORD Wait(DWORD) override { return WAIT_OBJECT_0; }
  int Descriptor() const override { return fd_; }
  bool CanRead() const { return canRead_; }
  bool CanWrite() const { return canWrite_; }

 private:
  int fd_;
  bool canRead_;
  bool canWrite_;
  std::string deleteOnClose_;
};

DescriptorObject* DescriptorObjectFromHandle(HANDLE handle) {
  return dynamic_cast<DescriptorObject*>(ObjectFromHandle(handle));
}

DWORD OpenError(int err, const std::string& path) {
  return err == EEXIST ? ERROR_FILE_EXISTS : win32fs::ErrorFromErrno(err, path);
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int TruncateRetrying(int fd) {
  int rc;
  do rc = ftruncate(fd, 0);
  while (rc < 0 && errno == EINTR);
  return rc;
}

// Claims the share mode among our own openers of the file (the same claim
// the C-runtime layer makes, so both see each other). False means another
// handle holds the file in a way this one may not share.
bool LockForShareMode(int fd, DWORD access, DWORD shareMode) {
  if (!(access & kDataRights)) return true;
  if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) return true;  // a file we may not read: no claim
  const bool read = (access & (kReadRights | GENERIC_EXECUTE | FILE_EXECUTE)) != 0;
  const bool write = (access & kWriteRights) != 0;
  // A handle just closed may live on for a moment in a child that another
  // thread is starting (its copy of our descriptors lasts until it runs its
  // program), so a conflict is tried again a few times before it counts.
  for (int attempt = 0;; ++attempt) {
    if (ClaimShareMode(fd, read, write, !(shareMode & FILE_SHARE_READ), !(shareMode & FILE_SHARE_WRITE)))
      return true;
    if (attempt == kShareRetries) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

template <class C>
HANDLE CreateFileT(const C* pathText, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags) {
  std::string name;
  if (!pathText) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (IsNamedPipePath(pathText)) return OpenNamedPipeClient(pathText, access, disposition);
  if (!win32fs::NativePath(pathText, name)) return INVALID_HANDLE_VALUE;
  const char* path = name.c_str();
  if (name.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (flags & FILE_FLAG_OVERLAPPED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  const bool canRead = access & (kReadRights | GENERIC_EXECUTE | FILE_EXECUTE);
  const bool canWrite = access & kWriteRights;
  if (disposition == TRUNCATE_EXISTING && !canWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const bool creates = disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;

  // Descriptors are never inherited at the kernel level: a child started by
  // another thread at the same moment would otherwise keep this file open and
  // locked. An inheritable handle reaches a child only as one of its standard
  // handles, which CreateProcess hands over explicitly.
  int oflags = O_NOCTTY | O_CLOEXEC;
  (void)security;
  if (canRead && canWrite) {
    oflags |= O_RDWR;
  } else if (canWrite) {
    oflags |= O_WRONLY;
  } else if (canRead || creates) {
    oflags |= O_RDONLY;
  } else {
    oflags |= O_PATH;  // attributes only: no data access, no lock
  }
  const bool appendOnly = (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
  if (appendOnly) oflags |= O_APPEND;
  if (flags & FILE_FLAG_WRITE_THROUGH) oflags |= O_DSYNC;
  mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (flags & FILE_ATTRIBUTE_TEMPORARY) mode &= 0600;

  // Create-or-open in two steps so that we know whether the file was there,
  // and truncate only after the share lock is ours.
  // A writer is opened for reading too where the file allows it: the share
  // claim is made of read locks, which a write-only descriptor cannot take.
  // The handle itself still reads only with read rights.
  auto open = [&](int more, mode_t createMode) {
    if ((oflags & O_ACCMODE) == O_WRONLY) {
      int fd = OpenRetrying(path, (oflags & ~O_ACCMODE) | O_RDWR | more, createMode);
      if (fd >= 0 || errno != EACCES) return fd;
    }
    return OpenRetrying(path, oflags | more, createMode);
  };
  int fd = -1;
  bool existed = false;
  if (disposition == CREATE_NEW) {
    fd = open(O_CREAT | O_EXCL, mode);
  } else if (creates) {
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
      fd = open(O_CREAT | O_EXCL, mode);
      if (fd >= 0 || errno != EEXIST) break;
      fd = open(0, 0);
      if (fd >= 0) existed = true;
      else if (errno != ENOENT) break;  // else it vanished in between: try again
    }
  } else {
    fd = open(0, 0);
    existed = true;
  }
  if (fd < 0) {
    SetLastError(OpenError(errno, name));
    return INVALID_HANDLE_VALUE;
  }

  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (!LockForShareMode(fd, access, shareMode)) {
    close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
    int rc = 0;
    if (canWrite && !appendOnly) {
      rc = TruncateRetrying(fd);
    } else {
      int writer = OpenRetrying(path, O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
      rc = writer < 0 ? -1 : TruncateRetrying(writer);
      int err = errno;
      if (writer >= 0) close(writer);
      errno = err;
    }
    if (rc != 0) {
      DWORD error = Win32ErrorFromErrno(errno);
      close(fd);
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }

  // Without system buffering: the file's cached pages are dropped, so that
  // what is read comes from the medium itself (a read-back check of a copy
  // must not be answered from memory). Pages not yet written stay.
  if (flags & FILE_FLAG_NO_BUFFERING) {
    if (canWrite) fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }

  std::string deleteOnClose;
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) {
    deleteOnClose = name;
    if (deleteOnClose[0] != '/') {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) deleteOnClose = std::string(cwd) + "/" + name;
    }
  }
  auto* object = new FileObject(fd, canRead, canWrite, std::move(deleteOnClose));
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
  return HandleFromObject(object);
}

// The descriptor of a handle for data transfer, checking the handle's rights;
// `isFile` tells a file from a pipe or socket.
int DataDescriptor(HANDLE handle, bool write, bool* isFile = nullptr) {
  DescriptorObject* object = DescriptorObjectFromHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  auto* file = dynamic_cast<FileObject*>(object);
  if (file && (write ? !file->CanWrite() : !file->CanRead())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  if (isFile) *isFile = file != nullptr;
  return object->Descriptor();
}

// The checks ReadFile and WriteFile share; the descriptor or -1.
int TransferDescriptor(HANDLE handle, const void* buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped,
                       bool write, bool* isFile = nullptr) {
  if (done) *done = 0;
  if (overlapped || (!buffer && count)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return DataDescriptor(handle, write, isFile);
}

// One write. A socket whose peer went away fails with EPIPE instead of
// raising SIGPIPE: how the process treats that signal is its own business,
// and a library must not have to change it. `socket` turns false once the
// descriptor turns out to be none.
ssize_t WriteSome(int fd, const void* data, size_t size, bool& socket) {
  if (socket) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n >= 0 || errno != ENOTSOCK) return n;
    socket = false;
  }
  return ::write(fd, data, size);
}

bool Seek(HANDLE handle, int64_t distance, DWORD method, int64_t* position) {
  int fd = DescriptorFromHandle(handle);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (whence == SEEK_SET && distance < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  off_t result = lseek(fd, static_cast<off_t>(distance), whence);
  if (result < 0) {
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : Win32ErrorFromErrno(errno));
    return false;
  }
  *position = result;
  return true;
}

bool FileSize(HANDLE handle, int64_t* size) {
  int fd = DescriptorFromHandle(handle);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
  }
  *size = st.st_size;
  return true;
}

}  // namespace

int DescriptorFromHandle(HANDLE handle) {
  DescriptorObject* object = DescriptorObjectFromHandle(handle);
  return object ? object->Descriptor() : -1;
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE) {
  return CreateFileT(path, access, shareMode, security, disposition, flagsAndAttributes);
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE) {
  return CreateFileT(path, access, shareMode, security, disposition, flagsAndAttributes);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  int fd = TransferDescriptor(file, buffer, toRead, read, overlapped, false);
  if (fd < 0) return FALSE;
  auto* at = static_cast<unsigned char*>(buffer);
  DWORD done = 0;
  while (done < toRead) {
    size_t chunk = std::min<size_t>(toRead - done, 0x40000000);
    ssize_t n = ::read(fd, at + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (read) *read = done;
      SetLastError(errno == EISDIR ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno));
      return FALSE;
    }
    if (n == 0) break;  // end of file
    done += static_cast<DWORD>(n);
    // A pipe or socket delivers what it has; only files are read to the full
    // count. Asked only after a short read, the common full read costs no
    // extra system call.
    struct stat st;
    if (done < toRead && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) break;
  }
  if (read) *read = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  bool isFile = true;
  int fd = TransferDescriptor(file, buffer, toWrite, written, overlapped, true, &isFile);
  if (fd < 0) return FALSE;
  const auto* at = static_cast<const unsigned char*>(buffer);
  DWORD done = 0;
  bool socket = !isFile;
  while (done < toWrite) {
    size_t chunk = std::min<size_t>(toWrite - done, 0x40000000);
    ssize_t n = WriteSome(fd, at + done, chunk, socket);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (written) *written = done;
      SetLastError(n == 0 ? ERROR_DISK_FULL : Win32ErrorFromErrno(errno));
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
  int64_t move = distanceHigh
                     ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                            static_cast<uint32_t>(distance))
                     : distance;
  int64_t before = 0, position;
  if (!distanceHigh && !Seek(file, 0, FILE_CURRENT, &before)) return INVALID_SET_FILE_POINTER;
  if (!Seek(file, move, moveMethod, &position)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) {
    *distanceHigh = static_cast<LONG>(position >> 32);
  } else if (position > 0xFFFFFFFFll) {
    // The position does not fit the one result: Windows refuses the move.
    Seek(file, before, FILE_BEGIN, &position);
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod) {
  int64_t position;
  if (!Seek(file, distance.QuadPart, moveMethod, &position)) return FALSE;
  if (newPosition) newPosition->QuadPart = position;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  int64_t size;
  if (!FileSize(file, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  int64_t value;
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!FileSize(file, &value)) return FALSE;
  size->QuadPart = value;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
  int fd = DataDescriptor(file, true);
  if (fd < 0) return FALSE;
  off_t position = lseek(fd, 0, SEEK_CUR);
  int rc;
  do rc = position < 0 ? -1 : ftruncate(fd, position);
  while (rc < 0 && errno == EINTR);
  if (rc != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  int fd = DataDescriptor(file, true);
  if (fd < 0) return FALSE;
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {  // pipes and the like have nothing to flush
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}
