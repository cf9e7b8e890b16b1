/*
 * Gives byte-stream named pipes over Unix domain sockets, where a pipe name becomes a socket file
 * in a folder closed to other users. Creating a server binds and listens at once, so clients can
 * queue before ConnectNamedPipe accepts one of them. Accepting removes the socket file, and
 * disconnecting binds it anew, so the file's presence tells clients that an instance is listening.
 * Both ends check that the peer runs under the same user. Reads and writes then share one loop
 * that moves a head and a body completely or fails.
 */
#include "platform/win32/NamedPipe.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/win32/CodePage.h"
#include "platform/win32/Socket.h"
#include "platform/win32/KnownFolders.h"

namespace {

// Counted in bytes after conversion to UTF-8: 100 characters of three bytes each make 300 and are
// refused.
constexpr size_t kMaxNameBytes = 200;

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// Works from the top down: for "/a/b" it makes "/a" first. A parent that could not be made is
// accepted if it exists. EEXIST counts as success even when the last level is not a folder, so the
// caller must still check with IsPrivateFolder.
bool MakePrivateFolders(const std::string& folder) {
  if (folder.empty()) return false;
  size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakePrivateFolders(folder.substr(0, slash))) {
    struct stat st;
    if (stat(folder.substr(0, slash).c_str(), &st) != 0) return false;
  }
  if (mkdir(folder.c_str(), 0700) == 0) return true;
  return errno == EEXIST;
}

// A pipe is found by anyone who can reach the folder, so the folder must be
// the user's own and closed to everybody else.
bool IsPrivateFolder(const std::string& folder) {
  struct stat st;
  // lstat does not follow links, so a symbolic link in the folder's place fails the S_ISDIR test.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  // A mode of 0755 leaves 055 under the mask, so the folder is narrowed to 0700 or, if that fails,
  // refused.
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

DWORD SocketError(int err) {
  switch (err) {
    case EPIPE:
    case ECONNRESET: return ERROR_NO_DATA;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    // A refused connection means that the socket file was found but nobody listens on it, hence
    // "busy" rather than "not found".
    case ECONNREFUSED: return ERROR_PIPE_BUSY;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    default: return Win32ErrorFromErrno(err);
  }
}

// "\\.\pipe\" in either case, as Windows compares it.
template <class C>
bool HasPipePrefix(const C* path) {
  static const char prefix[] = "\\\\.\\pipe\\";
  if (!path) return false;
  // Stops at the first difference, which includes the terminator of a shorter string, so it does
  // not read past the end of the path.
  for (size_t i = 0; prefix[i]; ++i) {
    C c = path[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<C>(c - 'A' + 'a');
    if (c != static_cast<C>(prefix[i])) return false;
  }
  return true;
}

std::string NameBytes(const char* name) { return name; }
std::string NameBytes(const WCHAR* name) { return Utf16ToUtf8(std::u16string_view(name)); }

// The socket path of a pipe path, or "" with the last error set.
template <class C>
std::string SocketPath(const C* path) {
  if (!HasPipePrefix(path)) {
    SetLastError(ERROR_INVALID_NAME);
    return "";
  }
  // The prefix is 9 characters long, so "\\.\pipe\demo" gives "demo".
  std::string name = NameBytes(path + 9);
  // The name becomes one file name inside the pipe folder; a '/' or the names "." and ".." would
  // lead out of it or to the folder itself.
  if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == ".." ||
      name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return "";
  }
  std::string folder = NamedPipeFolder();
  if (folder.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return "";
  }
  return folder + "/" + name;
}

// The kernel supplies these credentials, not the peer. If they cannot be read, the peer counts as
// a stranger.
bool PeerIsOurUser(int fd) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == geteuid();
}

// One end of a pipe, owning its descriptors. A server has a path and either listens (listenFd_ >=
// 0) or serves a client (connectedFd_ >= 0); a failed Listen after a disconnect leaves it with
// neither. A client has an empty path and just the connected descriptor.
class PipeObject final : public DescriptorObject {
 public:
  // A server instance (listening at `path`) or a connected client.
  PipeObject(std::string path, int listenFd, int connectedFd)
      : path_(std::move(path)), listenFd_(listenFd), connectedFd_(connectedFd) {
    if (listenFd_ >= 0) RememberSocketFile();
  }
  ~PipeObject() override {
    StopListening();
    if (connectedFd_ >= 0) close(connectedFd_);
  }

  // A wait on a pipe handle succeeds at once, whether or not a client is connected or data is
  // there.
  DWORD Wait(DWORD) override { return WAIT_OBJECT_0; }
  int Descriptor() const override { return connectedFd_; }
  bool IsServer() const { return !path_.empty(); }

  BOOL Connect() {
    if (connectedFd_ >= 0) {
      SetLastError(ERROR_PIPE_CONNECTED);
      return FALSE;
    }
    // An instance whose Listen failed in Disconnect has no listening socket, so it is tried again
    // here.
    if (listenFd_ < 0 && !Listen()) return FALSE;
    for (;;) {
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // These errors concern one interrupted or dropped attempt, so the server goes on waiting.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        SetLastError(SocketError(errno));
        return FALSE;
      }
      // A client of another user is dropped without ending the call; the server keeps waiting for
      // one of its own.
      if (!PeerIsOurUser(fd)) {
        close(fd);
        continue;
      }
      connectedFd_ = fd;
      // One client per instance: nobody else finds the name until the
      // server disconnects this one.
      StopListening();
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
  }

  BOOL Disconnect() {
    if (connectedFd_ >= 0) {
      // shutdown ends the connection itself, even if a duplicate of the descriptor is still open
      // elsewhere; close alone would not.
      shutdown(connectedFd_, SHUT_RDWR);
      close(connectedFd_);
      connectedFd_ = -1;
    }
    // Bringing the name back lets the next client find this instance. If it is still listening,
    // nothing changes and the call succeeds.
    if (listenFd_ < 0 && !Listen()) return FALSE;
    return TRUE;
  }

  // Binds and listens at the pipe's path; false with the last error set.
  bool Listen() {
    sockaddr_un address;
    int folderFd;
    if (!MakeUnixSocketAddress(path_, address, folderFd)) {
      SetLastError(SocketError(errno));
      return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Kept before the close calls below, which may overwrite errno.
    int err = errno;
    if (folderFd >= 0) close(folderFd);
    if (ok && listen(fd, 16) != 0) {
      err = errno;
      // bind has already made the socket file; left behind, it would make the next bind at this
      // path fail with EADDRINUSE.
      unlink(path_.c_str());
      ok = false;
    }
    if (!ok) {
      if (fd >= 0) close(fd);
      // bind refuses a path that exists, so a second server for a name that is still listening
      // gets ERROR_ACCESS_DENIED.
      SetLastError(err == EADDRINUSE ? ERROR_ACCESS_DENIED : SocketError(err));
      return false;
    }
    listenFd_ = fd;
    RememberSocketFile();
    return true;
  }

 private:
  void RememberSocketFile() {
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0) {
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
  }

  // Removes the name, but only while it is still the socket this instance
  // made: a server that started later under the same name keeps its own.
  void StopListening() {
    if (listenFd_ < 0) return;
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) unlink(path_.c_str());
    close(listenFd_);
    listenFd_ = -1;
  }

  std::string path_;
  int listenFd_;
  int connectedFd_;
  // Device and inode together identify the socket file, since an inode number is unique only
  // within one file system.
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Returns a borrowed pointer. A client's handle gives ERROR_INVALID_FUNCTION, and a handle that is
// no pipe gives ERROR_INVALID_HANDLE.
PipeObject* ServerFromHandle(HANDLE handle) {
  auto* pipe = dynamic_cast<PipeObject*>(ObjectFromHandle(handle));
  if (!pipe || !pipe->IsServer()) {
    SetLastError(pipe ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return pipe;
}

template <class C>
HANDLE CreateNamedPipeT(const C* name, DWORD openMode, DWORD pipeMode) {
  constexpr DWORD kAccessModes = PIPE_ACCESS_DUPLEX;
  // At least one direction must be asked for. Overlapped, message and non-blocking modes are
  // refused because the pipe is a blocking byte stream; with no direction given,
  // ERROR_INVALID_PARAMETER takes precedence.
  if ((openMode & kAccessModes) == 0 || (openMode & FILE_FLAG_OVERLAPPED) ||
      (pipeMode & (PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT))) {
    SetLastError((openMode & kAccessModes) == 0 ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = SocketPath(name);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  auto* pipe = new PipeObject(path, -1, -1);
  if (!pipe->Listen()) {
    // Saved because destroying the object could change the last error before the caller reads it.
    DWORD error = GetLastError();
    pipe->Release();
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return HandleFromObject(pipe);
}

template <class C>
HANDLE OpenClientT(const C* pathText, DWORD access, DWORD disposition) {
  // A client can only open a pipe that a server has made, so dispositions that demand a new file
  // are refused.
  if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  (void)access;
  std::string path = SocketPath(pathText);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  sockaddr_un address;
  int folderFd;
  if (!MakeUnixSocketAddress(path, address, folderFd)) {
    SetLastError(SocketError(errno));
    return INVALID_HANDLE_VALUE;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Stays -1 when socket() fails, so the one test below covers both failures.
  int rc = -1;
  if (fd >= 0) {
    do rc = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    while (rc < 0 && errno == EINTR);
  }
  int err = errno;
  if (folderFd >= 0) close(folderFd);
  if (rc != 0) {
    if (fd >= 0) close(fd);
    SetLastError(SocketError(err));
    return INVALID_HANDLE_VALUE;
  }
  // The client checks the server too, before any data is sent to it.
  if (!PeerIsOurUser(fd)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  // The empty path marks a client, which makes ServerFromHandle refuse it for connecting and
  // disconnecting.
  return HandleFromObject(new PipeObject("", -1, fd));
}

// Polls for the socket file, which is there while an instance listens. TRUE reserves nothing:
// another client may connect first, and opening the pipe can then still fail.
template <class C>
BOOL WaitNamedPipeT(const C* name, DWORD timeOut) {
  std::string path = SocketPath(name);
  if (path.empty()) return FALSE;
  if (timeOut == NMPWAIT_USE_DEFAULT_WAIT) timeOut = 50;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeOut);
  for (;;) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return TRUE;
    // Tested after the look, so even a very short time-out looks at least once. With a time-out of
    // 1 ms the 5 ms sleep still runs in full before the second look.
    if (timeOut != NMPWAIT_WAIT_FOREVER && std::chrono::steady_clock::now() >= end) {
      SetLastError(ERROR_SEM_TIMEOUT);
      return FALSE;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Gives -1 both for a handle that is no pipe and for a server without a client; callers report
// either as ERROR_INVALID_HANDLE.
int ConnectedSocket(HANDLE handle) {
  auto* pipe = dynamic_cast<PipeObject*>(ObjectFromHandle(handle));
  return pipe ? pipe->Descriptor() : -1;
}

// Every byte of both parts, in as few calls as the socket allows: reads wait
// for the whole count (MSG_WAITALL) and writes go out gathered; SIGPIPE is
// never raised for a gone peer.
BOOL Transfer(int fd, iovec (&parts)[2], bool write) {
  // Empty parts are skipped first, so two empty parts succeed without touching the socket, and a
  // result of 0 below can only mean that the peer closed.
  int first = 0;
  while (first < 2 && parts[first].iov_len == 0) ++first;
  while (first < 2) {
    msghdr message{};
    message.msg_iov = parts + first;
    message.msg_iovlen = static_cast<size_t>(2 - first);
    ssize_t n = write ? sendmsg(fd, &message, MSG_NOSIGNAL) : recvmsg(fd, &message, MSG_WAITALL);
    if (n < 0 && errno == EINTR) continue;
    // If the peer closes midway, the call fails although the buffers may already hold some of the
    // bytes.
    if (n <= 0) {
      // The codes ReadFile and WriteFile give for the same failures.
      SetLastError(n == 0 ? ERROR_BROKEN_PIPE : Win32ErrorFromErrno(errno));
      return FALSE;
    }
    // A call may move less than asked. With a head of 8 bytes, a body of 100 and 20 moved, the
    // head is finished, 12 remain for the body, and the next call starts at body + 12 with 88 to
    // go.
    size_t left = static_cast<size_t>(n);
    while (first < 2 && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (first < 2) {
      parts[first].iov_base = static_cast<unsigned char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

// Servers and clients both get their folder here, so they meet only if their environment leads to
// the same base. The folder is made and checked again at each call, and "" means that it cannot be
// used.
std::string NamedPipeFolder() {
  std::string base;
  std::string home = Env("OVINDO_HOME");
  if (!home.empty()) {
    base = home + "/run/user/ovindo";
  } else if (!Env("XDG_RUNTIME_DIR").empty()) {
    base = Env("XDG_RUNTIME_DIR") + "/ovindo";
  } else {
    std::string user = OvindoUserDataFolder();
    if (user.empty()) return "";
    base = user + "/run";
  }
  std::string folder = base + "/pipes";
  if (!MakePrivateFolders(folder) || !IsPrivateFolder(folder)) return "";
  return folder;
}

// The instance limit, buffer sizes, default time-out and security attributes are accepted but have
// no effect.
HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD, DWORD, DWORD, DWORD,
                        LPSECURITY_ATTRIBUTES) {
  return CreateNamedPipeT(name, openMode, pipeMode);
}

HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD, DWORD, DWORD, DWORD,
                        LPSECURITY_ATTRIBUTES) {
  return CreateNamedPipeT(name, openMode, pipeMode);
}

BOOL ConnectNamedPipe(HANDLE handle, LPOVERLAPPED overlapped) {
  // Connect blocks in accept until a client comes, so there is no pending state to report through
  // an OVERLAPPED.
  if (overlapped) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  PipeObject* pipe = ServerFromHandle(handle);
  return pipe ? pipe->Connect() : FALSE;
}

BOOL DisconnectNamedPipe(HANDLE handle) {
  PipeObject* pipe = ServerFromHandle(handle);
  return pipe ? pipe->Disconnect() : FALSE;
}

BOOL WaitNamedPipeW(LPCWSTR name, DWORD timeOut) { return WaitNamedPipeT(name, timeOut); }
BOOL WaitNamedPipeA(LPCSTR name, DWORD timeOut) { return WaitNamedPipeT(name, timeOut); }

// Tells whether this end holds a connected socket. It stays true after the peer has gone, until
// the server disconnects.
bool IsConnectedNamedPipe(HANDLE handle) { return ConnectedSocket(handle) >= 0; }

// Returns TRUE only once both buffers are full, so the caller must know both sizes beforehand.
BOOL ReadNamedPipeParts(HANDLE pipe, void* head, DWORD headSize, void* body, DWORD bodySize) {
  int fd = ConnectedSocket(pipe);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  iovec parts[2] = {{head, headSize}, {body, bodySize}};
  return Transfer(fd, parts, false);
}

BOOL WriteNamedPipeParts(HANDLE pipe, const void* head, DWORD headSize, const void* body, DWORD bodySize) {
  int fd = ConnectedSocket(pipe);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // iovec has no const form; sendmsg only reads from these buffers.
  iovec parts[2] = {{const_cast<void*>(head), headSize}, {const_cast<void*>(body), bodySize}};
  return Transfer(fd, parts, true);
}

bool IsNamedPipePath(const WCHAR* path) { return HasPipePrefix(path); }
bool IsNamedPipePath(const char* path) { return HasPipePrefix(path); }

HANDLE OpenNamedPipeClient(const WCHAR* path, DWORD access, DWORD disposition) {
  return OpenClientT(path, access, disposition);
}
HANDLE OpenNamedPipeClient(const char* path, DWORD access, DWORD disposition) {
  return OpenClientT(path, access, disposition);
}
