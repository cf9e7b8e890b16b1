/*
 * Finds the control socket of a service and carries the messages between the manager and a
 * service's dispatcher. Ask is the client's whole path: it derives the socket's path from the
 * service name, connects, checks the peer's user id, sends an encoded request and reads the reply.
 * The other side uses ReadRequest and WriteAll on a connection it accepted. Both sides must come
 * to the same folder and file name, so they depend on the same environment variables and user. No
 * state is kept between calls, and each connection carries one exchange.
 */
#include "platform/win32/ServiceChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "platform/win32/CodePage.h"
#include "platform/win32/Socket.h"
#include "platform/win32/KnownFolders.h"

namespace service_channel {
namespace {

// Parents are made with 0755 and their errors ignored, since most exist already; the test at the
// end decides. It wants a real folder (a symbolic link fails lstat's S_ISDIR), owned by us or
// root, not writable by group or others.
bool MakeFolders(const std::string& folder, mode_t mode) {
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
    mkdir(folder.substr(0, slash).c_str(), 0755);
  // mkdir's mode is cut by the umask, so chmod sets it in full, but just for a folder made here;
  // an existing one keeps its mode.
  if (mkdir(folder.c_str(), mode) == 0) chmod(folder.c_str(), mode);
  struct stat info;
  // A folder that someone else could have planted is not trusted.
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         (info.st_uid == geteuid() || info.st_uid == 0) && (info.st_mode & 022) == 0 &&
         access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string Environment(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// OVINDO_HOME, when set, is the sole candidate, even for root. Otherwise the first folder that
// passes MakeFolders wins. Root's folder gets 0755 so that other users can reach the sockets in
// it; a user's own gets 0700.
std::string ControlFolder() {
  std::vector<std::string> candidates;
  std::string home = Environment("OVINDO_HOME");
  bool root = geteuid() == 0;
  if (!home.empty()) {
    candidates.push_back(home + "/run/ovindo/services");
  } else if (root) {
    candidates.push_back("/run/ovindo/services");
  } else {
    std::string runtime = Environment("XDG_RUNTIME_DIR");
    if (!runtime.empty()) candidates.push_back(runtime + "/ovindo/services");
    std::string user = OvindoUserDataFolder();
    if (!user.empty()) candidates.push_back(user + "/services");
  }
  for (const std::string& folder : candidates)
    if (MakeFolders(folder, root ? 0755 : 0700)) return folder;
  return "";
}

void Put(std::string& out, DWORD value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads exactly `size` bytes before `end`.
bool ReadExactly(int fd, char* buffer, size_t size, std::chrono::steady_clock::time_point end) {
  // The end is a fixed point in time, so a peer that sends one byte at a time cannot stretch the
  // wait. Less than a whole millisecond left counts as a time-out, and a size of 0 succeeds at
  // once.
  size_t done = 0;
  while (done < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{fd, POLLIN, 0};
    int rc = poll(&wait, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    ssize_t n = recv(fd, buffer + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadWord(int fd, DWORD& value, std::chrono::steady_clock::time_point end) {
  unsigned char bytes[4];
  if (!ReadExactly(fd, reinterpret_cast<char*>(bytes), 4, end)) return false;
  // The top byte is widened to DWORD first: as an int, a value of 0x80 or more shifted by 24 would
  // run into the sign bit.
  value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24);
  return true;
}

std::chrono::steady_clock::time_point Deadline(int timeoutMs) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

std::string SocketPath(const std::u16string& name) {
  // The name is lowercased, and other bytes than a-z, 0-9, '_' and '-' become %xx, so no slash or
  // dot of a name reaches the path: "My Svc" gives "my%20svc.ctl".
  std::string folder = ControlFolder();
  if (folder.empty() || name.empty()) return "";
  std::u16string lower;
  for (char16_t c : name) lower += static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
  std::string utf8 = Utf16ToUtf8(lower);
  static const char hex[] = "0123456789abcdef";
  std::string file;
  for (unsigned char c : utf8) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      file += static_cast<char>(c);
    } else {
      file += '%';
      file += hex[c >> 4];
      file += hex[c & 15];
    }
  }
  // A name too long for a socket's address, even reached through its
  // folder's descriptor, goes by its 64-bit FNV-1a hash.
  if (file.size() > 80) {
    // The hash runs over the lowercased UTF-8 bytes, so case still does not matter; the file is
    // "h" and 16 hex digits.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : utf8) hash = (hash ^ c) * 1099511628211ull;
    file = "h";
    for (int shift = 60; shift >= 0; shift -= 4) file += hex[(hash >> shift) & 15];
  }
  return folder + "/" + file + ".ctl";
}

std::string Encode(const Request& request) {
  std::string out;
  Put(out, request.operation);
  Put(out, request.control);
  Put(out, static_cast<DWORD>(request.arguments.size()));
  for (const std::u16string& argument : request.arguments) {
    Put(out, static_cast<DWORD>(argument.size()));
    for (char16_t c : argument) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
  }
  return out;
}

std::string Encode(const Reply& reply) {
  std::string out;
  Put(out, reply.error);
  const SERVICE_STATUS& s = reply.status;
  // ReadReply fills its fields in this same order; a change here needs the same change there.
  for (DWORD value : {s.dwServiceType, s.dwCurrentState, s.dwControlsAccepted, s.dwWin32ExitCode,
                      s.dwServiceSpecificExitCode, s.dwCheckPoint, s.dwWaitHint})
    Put(out, value);
  Put(out, reply.processId);
  return out;
}

bool ReadRequest(int fd, Request& request, int timeoutMs) {
  auto end = Deadline(timeoutMs);
  DWORD count = 0;
  if (!ReadWord(fd, request.operation, end) || !ReadWord(fd, request.control, end) || !ReadWord(fd, count, end))
    return false;
  // This limit and the one on the length below are checked before memory is taken for what the
  // peer announces. On false the request may be partly filled.
  if (count > 1024) return false;
  request.arguments.clear();
  for (DWORD i = 0; i < count; ++i) {
    DWORD length = 0;
    if (!ReadWord(fd, length, end) || length > 32768) return false;
    std::string bytes(length * 2, '\0');
    if (!ReadExactly(fd, bytes.data(), bytes.size(), end)) return false;
    std::u16string argument(length, u'\0');
    for (DWORD k = 0; k < length; ++k)
      argument[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                          (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
    request.arguments.push_back(std::move(argument));
  }
  return true;
}

bool ReadReply(int fd, Reply& reply, int timeoutMs) {
  auto end = Deadline(timeoutMs);
  SERVICE_STATUS& s = reply.status;
  DWORD* fields[] = {&reply.error,
                     &s.dwServiceType,
                     &s.dwCurrentState,
                     &s.dwControlsAccepted,
                     &s.dwWin32ExitCode,
                     &s.dwServiceSpecificExitCode,
                     &s.dwCheckPoint,
                     &s.dwWaitHint,
                     &reply.processId};
  for (DWORD* field : fields)
    if (!ReadWord(fd, *field, end)) return false;
  return true;
}

bool WriteAll(int fd, const std::string& bytes, int timeoutMs) {
  auto end = Deadline(timeoutMs);
  size_t done = 0;
  while (done < bytes.size()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{fd, POLLOUT, 0};
    int rc = poll(&wait, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE error here instead of a SIGPIPE
    // that would end the process.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool PeerUser(int fd, uid_t& user) {
  // The kernel supplies these ids, not the peer. On the connecting side Linux gives those of the
  // process that called listen, at that time.
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  user = credentials.uid;
  return true;
}

DWORD Ask(const std::u16string& name, const Request& request, Reply& reply, int timeoutMs) {
  std::string path = SocketPath(name);
  if (path.empty()) return ERROR_INVALID_NAME;
  sockaddr_un address{};
  int folderFd = -1;
  if (!MakeUnixSocketAddress(path, address, folderFd)) return ERROR_SERVICE_NOT_ACTIVE;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  // Kept before the close below can overwrite errno. The folder's descriptor stays open until
  // after connect because the address may lead through it.
  const int saved = errno;
  if (folderFd >= 0) close(folderFd);
  if (fd < 0) return Win32ErrorFromErrno(saved);
  if (!connected) {
    close(fd);
    return ERROR_SERVICE_NOT_ACTIVE;
  }
  DWORD error = ERROR_SUCCESS;
  uid_t peer = 0;
  // Only root (the manager's side when root runs services) or our own
  // account may answer for a service of ours.
  if (!PeerUser(fd, peer) || (peer != 0 && peer != geteuid() && geteuid() != 0)) {
    error = ERROR_ACCESS_DENIED;
  } else if (!WriteAll(fd, Encode(request), timeoutMs) || !ReadReply(fd, reply, timeoutMs)) {
    // A dispatcher that closed the connection unanswered is ending (it had
    // just stopped): the service is no longer active. Only silence is a
    // timeout.
    char byte = 0;
    // Peeking without waiting tells the two failures apart: 0 bytes means the peer closed, EAGAIN
    // means it is still connected but silent.
    const ssize_t peeked = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    const bool closed = peeked == 0 || (peeked < 0 && (errno == ECONNRESET || errno == EPIPE));
    error = closed ? ERROR_SERVICE_NOT_ACTIVE : ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  close(fd);
  return error;
}

}  // namespace service_channel
