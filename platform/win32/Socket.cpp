/*
 * Wraps POSIX TCP sockets in calls that report failure through the thread's last error as Windows
 * Sockets codes. System calls fail with errno, which FailErrno translates, while FailWith stores a
 * code chosen here; both return -1 so that callers can fail in one expression. Connecting and
 * accepting run on non-blocking descriptors with poll doing the waiting, whereas connected sockets
 * block under kernel time-outs. SocketStartup sets the process-wide SIGPIPE handling, and
 * SocketConnect and SocketListen call it themselves.
 */
#include "platform/win32/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>

namespace {

// INVALID_SOCKET becomes -1, so the system call fails with EBADF, which WSAErrorFromErrno turns
// into WSAENOTSOCK; callers need no check of their own.
int Fd(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket); }

// Must run before any other call can change errno, which is why the cleanup paths save and restore
// it around close.
int FailErrno() {
  WSASetLastError(WSAErrorFromErrno(errno));
  return -1;
}

int FailWith(int error) {
  WSASetLastError(error);
  return -1;
}

// Milliseconds left until `end` for poll; -1 for no end.
int PollTimeout(bool infinite, std::chrono::steady_clock::time_point end) {
  if (infinite) return -1;
  // Rounds down to whole milliseconds, so with 0.9 ms left poll only looks and returns at once.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// poll that resumes after signals until the time is up; its result.
int PollFor(pollfd* fds, nfds_t count, DWORD timeoutMs) {
  bool infinite = timeoutMs == INFINITE;
  // The end is fixed once, so signals do not lengthen the wait: a 1000 ms wait interrupted after
  // 400 ms goes on with about 600. For INFINITE the value is never looked at.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
  for (;;) {
    int rc = poll(fds, count, PollTimeout(infinite, end));
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

// 1500 ms becomes 1 s and 500000 µs; the split keeps tv_usec below one million, as the kernel
// demands.
timeval ToTimeval(DWORD milliseconds) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(milliseconds / 1000);
  value.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  return value;
}

// Call it straight after getaddrinfo: for EAI_SYSTEM the real cause is still in errno. Codes
// without a case count as an unknown host.
int ResolverError(int rc) {
  switch (rc) {
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_NODATA: return WSANO_DATA;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_SYSTEM: return WSAErrorFromErrno(errno);
    default: return WSAHOST_NOT_FOUND;
  }
}

bool SetBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// Connects one address; the descriptor or -1 with the last error set.
int ConnectAddress(const addrinfo& address, DWORD timeoutMs) {
  // Non-blocking from the start, so that connect returns at once and poll can apply the caller's
  // time-out instead of the kernel's much longer one.
  int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
  if (fd < 0) return FailErrno();
  int rc = ::connect(fd, address.ai_addr, address.ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd wait{fd, POLLOUT, 0};
    // Here 0 means no limit of our own: poll then waits until the kernel completes or gives up the
    // attempt.
    rc = PollFor(&wait, 1, timeoutMs == 0 ? INFINITE : timeoutMs);
    if (rc == 0) {
      close(fd);
      return FailWith(WSAETIMEDOUT);
    }
    // A writable descriptor says only that the attempt has ended, not that it succeeded. SO_ERROR
    // holds the outcome, 0 for a connection, and it goes into errno because the shared failure
    // path below reads it there.
    int error = 0;
    socklen_t size = sizeof(error);
    if (rc < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    errno = error;
    rc = error == 0 ? 0 : -1;
  }
  // The descriptor goes back to blocking mode, so later sends and receives wait in the kernel,
  // bounded by the time-outs set here.
  if (rc != 0 || !SetBlocking(fd, true) || !SocketSetTimeouts(static_cast<SOCKET>(fd), timeoutMs)) {
    int saved = errno;
    close(fd);
    errno = saved;
    return FailErrno();
  }
  return fd;
}

int ListenOn(const sockaddr* address, socklen_t size, int backlog) {
  // Non-blocking, because a connection can vanish between the poll and the accept in SocketAccept;
  // a blocking accept would then hang past the time-out.
  int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return FailErrno();
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // Without this an IPv6 socket on the any address would normally claim IPv4 too and collide with
  // the IPv4 listener that SocketListen has already bound to the same port.
  if (address->sa_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
  if (::bind(fd, address, size) != 0 || ::listen(fd, backlog) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return FailErrno();
  }
  return fd;
}

// Tells which port the kernel picked when the bind asked for port 0.
int LocalPort(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof(address);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
  int port = 0;
  SocketAddressText(address, &port);
  return port;
}

}  // namespace

int WSAGetLastError() { return static_cast<int>(GetLastError()); }

void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

// Several errno values share one code, so the translation cannot be reversed, and values without a
// case become WSAEINVAL. EAGAIN is how the kernel reports that a socket's receive or send time-out
// passed, hence WSAETIMEDOUT.
int WSAErrorFromErrno(int err) {
  switch (err) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAETIMEDOUT;
    case EINPROGRESS: return WSAEINPROGRESS;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH:
    case EHOSTDOWN: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// Returns string literals, so the caller never frees the text and it stays valid for the life of
// the process.
const char* WSAErrorText(int error) {
  switch (error) {
    case WSAEINTR: return "A blocking operation was interrupted.";
    case WSAEBADF:
    case WSAENOTSOCK: return "An operation was attempted on something that is not a socket.";
    case WSAEACCES: return "An attempt was made to access a socket in a way forbidden by its access permissions.";
    case WSAEFAULT: return "The system detected an invalid pointer address.";
    case WSAEINVAL: return "An invalid argument was supplied.";
    case WSAEMFILE: return "Too many open sockets.";
    case WSAEWOULDBLOCK: return "A non-blocking socket operation could not be completed immediately.";
    case WSAEINPROGRESS: return "A blocking operation is currently executing.";
    case WSAEMSGSIZE: return "A message was larger than the buffer or limit for it.";
    case WSAEPROTONOSUPPORT: return "The requested protocol is not supported.";
    case WSAEOPNOTSUPP: return "The operation is not supported by this socket.";
    case WSAEAFNOSUPPORT: return "An address incompatible with the requested protocol was used.";
    case WSAEADDRINUSE: return "Only one usage of each socket address (protocol/network address/port) is normally permitted.";
    case WSAEADDRNOTAVAIL: return "The requested address is not valid in its context.";
    case WSAENETDOWN: return "The network is down.";
    case WSAENETUNREACH: return "The network cannot be reached.";
    case WSAENETRESET: return "The connection was broken by activity on the network.";
    case WSAECONNABORTED: return "An established connection was aborted by the software in your host machine.";
    case WSAECONNRESET: return "An existing connection was forcibly closed by the remote host.";
    case WSAENOBUFS: return "No buffer space was available for the socket operation.";
    case WSAEISCONN: return "The socket is already connected.";
    case WSAENOTCONN: return "The socket is not connected.";
    case WSAESHUTDOWN: return "The socket had already been shut down.";
    case WSAETIMEDOUT: return "The connected party did not respond in time.";
    case WSAECONNREFUSED: return "No connection could be made because the target machine actively refused it.";
    case WSAEHOSTUNREACH: return "The host cannot be reached.";
    case WSANOTINITIALISED: return "The socket library was not started.";
    case WSAHOST_NOT_FOUND: return "No such host is known.";
    case WSATRY_AGAIN: return "The host name could not be resolved now; try again later.";
    case WSANO_RECOVERY: return "The name server failed.";
    case WSANO_DATA: return "The name is known but has no address.";
    default: return "";
  }
}

BOOL SocketStartup() {
  // The signal setting belongs to the whole process, so it is looked at once, however many threads
  // arrive together; a handler installed later is not touched by further calls.
  static std::once_flag once;
  std::call_once(once, [] {
    // A peer that goes away must fail the send, as on Windows, rather than
    // end the process; a handler the program set itself is left in place.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGPIPE, &ignore, nullptr);
    }
  });
  return TRUE;
}

SOCKET SocketConnect(const char* host, int port, DWORD timeoutMs) {
  SocketStartup();
  if (!host || !*host || port <= 0 || port > 65535) {
    FailWith(!host || !*host ? WSAHOST_NOT_FOUND : WSAEINVAL);
    return INVALID_SOCKET;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host, service.c_str(), &hints, &list);
  if (rc != 0) {
    FailWith(ResolverError(rc));
    return INVALID_SOCKET;
  }
  // Starts as -1 so that the loop runs, with an error already set should the list be empty. Each
  // failed address overwrites the error, so the caller sees that of the last one tried. The
  // time-out counts per address: three silent addresses at 5000 ms can take 15 seconds.
  int fd = FailWith(WSAHOST_NOT_FOUND);
  for (addrinfo* address = list; address && fd < 0; address = address->ai_next) fd = ConnectAddress(*address, timeoutMs);
  freeaddrinfo(list);
  return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(fd);
}

int SocketListen(const char* address, int port, int backlog, SOCKET sockets[2]) {
  SocketStartup();
  sockets[0] = sockets[1] = INVALID_SOCKET;
  // The comma sets the error and then returns 0, this function's failure value, in place of
  // FailWith's -1.
  if (port < 0 || port > 65535) return FailWith(WSAEINVAL), 0;
  // A backlog of 0, a negative one or one above the limit all become SOMAXCONN.
  if (backlog <= 0 || backlog > SOMAXCONN) backlog = SOMAXCONN;
  if (address && *address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(address, service.c_str(), &hints, &list);
    if (rc != 0) return FailWith(ResolverError(rc)), 0;
    // Only the first address the resolver gives is used, so a given address yields a single
    // listener.
    int fd = ListenOn(list->ai_addr, list->ai_addrlen, backlog);
    freeaddrinfo(list);
    if (fd < 0) return 0;
    sockets[0] = static_cast<SOCKET>(fd);
    return 1;
  }
  sockaddr_in any4{};
  any4.sin_family = AF_INET;
  any4.sin_addr.s_addr = htonl(INADDR_ANY);
  any4.sin_port = htons(static_cast<uint16_t>(port));
  int fd4 = ListenOn(reinterpret_cast<sockaddr*>(&any4), sizeof(any4), backlog);
  if (fd4 < 0) return 0;
  sockets[0] = static_cast<SOCKET>(fd4);
  // IPv6 is a bonus: a computer without it still listens on IPv4.
  sockaddr_in6 any6{};
  any6.sin6_family = AF_INET6;
  any6.sin6_addr = in6addr_any;
  // Takes the port from the bound IPv4 socket rather than from the argument: with port 0 the
  // kernel may have picked 40123, and IPv6 must use the same.
  any6.sin6_port = htons(static_cast<uint16_t>(LocalPort(fd4)));
  // A failed IPv6 attempt changes the last error although the call as a whole succeeds, so the
  // earlier value is put back.
  int saved = WSAGetLastError();
  int fd6 = ListenOn(reinterpret_cast<sockaddr*>(&any6), sizeof(any6), backlog);
  WSASetLastError(saved);
  if (fd6 < 0) return 1;
  sockets[1] = static_cast<SOCKET>(fd6);
  return 2;
}

SOCKET SocketAccept(const SOCKET* sockets, int count, DWORD timeoutMs, SOCKADDR_STORAGE* peer) {
  pollfd fds[2];
  int n = 0;
  // Entries that are INVALID_SOCKET are left out, so the array SocketListen filled can be passed
  // whole, even when only its first slot holds a listener.
  for (int i = 0; i < count && n < 2; ++i)
    if (sockets[i] != INVALID_SOCKET) fds[n++] = pollfd{Fd(sockets[i]), POLLIN, 0};
  if (n == 0) return FailWith(WSAENOTSOCK), INVALID_SOCKET;
  bool infinite = timeoutMs == INFINITE;
  // One end for the whole call: connections that vanish and send the loop round again do not
  // extend the wait.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
  for (;;) {
    int rc = poll(fds, static_cast<nfds_t>(n), PollTimeout(infinite, end));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return FailErrno(), INVALID_SOCKET;
    if (rc == 0) return FailWith(WSAETIMEDOUT), INVALID_SOCKET;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].revents & POLLNVAL) return FailWith(WSAENOTSOCK), INVALID_SOCKET;
      sockaddr_storage address{};
      socklen_t size = sizeof(address);
      // The accepted socket does not inherit the listener's non-blocking mode on Linux, so the
      // caller gets a blocking one. It has no time-outs until SocketSetTimeouts is called.
      int fd = accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (peer) *peer = address;
        return static_cast<SOCKET>(fd);
      }
      // The connection went away between the wake-up and the accept, or a
      // signal came: wait again. Anything else (a listener shut down) ends.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
        return FailErrno(), INVALID_SOCKET;
    }
  }
}

// A signal restarts the receive, and with it the socket's full receive time-out.
int SocketRecv(SOCKET socket, char* buffer, int size) {
  if (size < 0) return FailWith(WSAEINVAL);
  for (;;) {
    ssize_t n = ::recv(Fd(socket), buffer, static_cast<size_t>(size), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return FailErrno();
  }
}

int SocketSend(SOCKET socket, const char* data, int size) {
  if (size < 0) return FailWith(WSAEINVAL);
  int sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL makes a broken connection come back as EPIPE, reported as WSAECONNRESET. After
    // a failure part way the result is -1, and the count already sent is not told.
    ssize_t n = ::send(Fd(socket), data + sent, static_cast<size_t>(size - sent), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno();
    }
    sent += static_cast<int>(n);
  }
  return sent;
}

long long SocketSendFile(SOCKET socket, int file, long long count) {
  long long sent = 0;
  while (sent < count) {
    long long step = count - sent;
    // Keeps each request below the most that sendfile moves in one call, about 2 GiB. A count of
    // 2.5 GiB goes out as 1, 1 and 0.5 GiB if the kernel takes each step whole.
    if (step > (1LL << 30)) step = 1LL << 30;
    // The null offset makes the kernel read from the file's own position and advance it. sendfile
    // has no counterpart to MSG_NOSIGNAL, so a broken connection fails here without a signal only
    // while SIGPIPE is ignored or handled, as SocketStartup arranges.
    ssize_t n = ::sendfile(Fd(socket), file, nullptr, static_cast<size_t>(step));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno();
    }
    if (n == 0) break;
    sent += n;
  }
  return sent;
}

// Leaves the descriptor open, so its number cannot be reused while other threads are still waking
// from their calls; closesocket gives it up afterwards.
void SocketShutdown(SOCKET socket) {
  if (socket != INVALID_SOCKET) ::shutdown(Fd(socket), SHUT_RDWR);
}

int closesocket(SOCKET socket) {
  if (socket == INVALID_SOCKET) return FailWith(WSAENOTSOCK);
  // Not repeated on an error: Linux has released the descriptor even when close reports EINTR, and
  // a second close could hit a new owner of the number.
  return ::close(Fd(socket)) == 0 ? 0 : FailErrno();
}

BOOL SocketSetBlocking(SOCKET socket, BOOL blocking) {
  if (SetBlocking(Fd(socket), blocking != FALSE)) return TRUE;
  FailErrno();
  return FALSE;
}

BOOL SocketSetTimeouts(SOCKET socket, DWORD milliseconds) {
  timeval value = ToTimeval(milliseconds);
  // Both options are tried even if the first fails, so one of them may be in force when the result
  // is FALSE.
  bool receive = setsockopt(Fd(socket), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value)) == 0;
  bool send = setsockopt(Fd(socket), SOL_SOCKET, SO_SNDTIMEO, &value, sizeof(value)) == 0;
  if (!receive || !send) FailErrno();
  return receive && send;
}

BOOL SocketWait(SOCKET socket, DWORD timeoutMs, int* readable, int* writable, int* failed) {
  if (socket == INVALID_SOCKET) return FailWith(WSAENOTSOCK), FALSE;
  // poll reports POLLERR, POLLHUP and POLLNVAL without being asked, so a broken connection ends
  // the wait whichever states were requested.
  pollfd wait{Fd(socket), 0, 0};
  if (readable) wait.events |= POLLIN;
  if (writable) wait.events |= POLLOUT;
  if (failed) wait.events |= POLLPRI;
  // A time-out is no failure: poll gives 0, revents stays empty, and the call returns TRUE with
  // each given flag set to 0.
  if (PollFor(&wait, 1, timeoutMs) < 0) return FailErrno(), FALSE;
  if (wait.revents & POLLNVAL) return FailWith(WSAENOTSOCK), FALSE;
  // A closed or failed connection reads at once (with 0 or an error), as
  // select reports it readable.
  if (readable) *readable = (wait.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  if (writable) *writable = (wait.revents & POLLOUT) != 0;
  if (failed) *failed = (wait.revents & (POLLPRI | POLLERR)) != 0;
  return TRUE;
}

// A family other than IPv4 and IPv6 gives "" and port 0. SocketGetAddress relies on the empty text
// to answer FALSE for such sockets.
std::string SocketAddressText(const SOCKADDR_STORAGE& address, int* port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
    if (port) *port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text));
    if (port) *port = ntohs(v6.sin6_port);
  } else if (port) {
    *port = 0;
  }
  return text;
}

BOOL SocketGetAddress(SOCKET socket, BOOL peer, std::string& address, int& port) {
  sockaddr_storage storage{};
  socklen_t size = sizeof(storage);
  auto* raw = reinterpret_cast<sockaddr*>(&storage);
  int rc = peer ? getpeername(Fd(socket), raw, &size) : getsockname(Fd(socket), raw, &size);
  if (rc != 0) return FailErrno(), FALSE;
  address = SocketAddressText(storage, &port);
  return !address.empty();
}

std::string SocketHostName(BOOL qualified) {
  char name[1025] = "";
  // One byte less than the zero-filled buffer, so a name cut to fit still ends with a zero.
  if (gethostname(name, sizeof(name) - 1) != 0) return "";
  if (!qualified) return name;
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  // The plain host name stands unless the resolver supplies a canonical one, so a failed lookup
  // still gives a usable result.
  std::string result = name;
  if (getaddrinfo(name, nullptr, &hints, &list) == 0) {
    if (list && list->ai_canonname && *list->ai_canonname) result = list->ai_canonname;
    freeaddrinfo(list);
  }
  return result;
}

bool MakeUnixSocketAddress(const std::string& path, sockaddr_un& address, int& folderFd) {
  folderFd = -1;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string target = path;
  // Equal length is already too long, since sun_path must keep room for the terminating zero that
  // the memset put there.
  if (target.size() >= sizeof address.sun_path) {
    size_t slash = path.rfind('/');
    folderFd = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return false;
    // With descriptor 7 and a path ending in "/control", the address becomes
    // "/proc/self/fd/7/control". The kernel follows that link to the folder, so folderFd must stay
    // open until the bind or connect is done.
    target = "/proc/self/fd/" + std::to_string(folderFd) + path.substr(slash);
    if (target.size() >= sizeof address.sun_path) {
      close(folderFd);
      folderFd = -1;
      errno = ENAMETOOLONG;
      return false;
    }
  }
  memcpy(address.sun_path, target.c_str(), target.size());
  return true;
}
