#pragma once
// TCP sockets over POSIX sockets, in the shape our socket class needs: a
// SOCKET is the descriptor, failures leave a Windows Sockets error code
// (WSAE...) in the thread's last error, as WSAGetLastError reads it.
//
// - Names resolve to IPv4 and IPv6 addresses in the resolver's order; a
//   connection tries them in turn.
// - A listener on "any address" listens on IPv4 and, where the computer has
//   it, on IPv6 with a second descriptor (the same port).
// - Descriptors are close-on-exec: a child process never inherits a socket.
// - A broken connection is an error of the call (WSAECONNRESET), never a
//   signal that ends the process.
// - Waits are in the kernel (poll), with the time-out given.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

#include "platform/win32/WinTypes.h"

typedef UINT_PTR SOCKET;
constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
constexpr int SOCKET_ERROR = -1;
typedef sockaddr_storage SOCKADDR_STORAGE;

// Windows Sockets error codes.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// The thread's last error, shared with GetLastError as on Windows.
int WSAGetLastError();
void WSASetLastError(int error);
// The Windows Sockets code for an errno value.
int WSAErrorFromErrno(int err);
// A text for a Windows Sockets code (10000 and above); "" for other codes.
const char* WSAErrorText(int error);

// Prepares the process for sockets; TRUE. Safe to call often.
BOOL SocketStartup();

// A connected stream socket to `host` (a numeric IPv4 or IPv6 address or a
// name) and `port`. The connection attempt and every later send and receive
// wait at most `timeoutMs` (0: the kernel's own limits). INVALID_SOCKET with
// WSAHOST_NOT_FOUND, WSAECONNREFUSED, WSAETIMEDOUT, ...
SOCKET SocketConnect(const char* host, int port, DWORD timeoutMs);

// Listening sockets on `address` (null or "": every address, IPv4 and IPv6)
// and `port` (0: a free one, the same for both). The number of descriptors
// put into `sockets` (1 or 2), 0 on failure. Addresses are reusable at once
// after a listener closes.
int SocketListen(const char* address, int port, int backlog, SOCKET sockets[2]);

// Waits up to `timeoutMs` (INFINITE allowed) for a connection on any of the
// sockets and accepts it; INVALID_SOCKET with WSAETIMEDOUT when none came,
// or with the error of a socket that was shut down or closed meanwhile.
SOCKET SocketAccept(const SOCKET* sockets, int count, DWORD timeoutMs, SOCKADDR_STORAGE* peer);

// One receive: the bytes received, 0 when the peer closed, -1 on an error
// (WSAETIMEDOUT when the receive time-out passed).
int SocketRecv(SOCKET socket, char* buffer, int size);
// Sends all bytes (several sends when the kernel takes fewer): `size`, or -1
// on an error.
int SocketSend(SOCKET socket, const char* data, int size);
// Sends `count` bytes of the open file descriptor `file` from its current
// position, inside the kernel; the bytes sent (fewer at the end of the
// file), -1 on an error.
long long SocketSendFile(SOCKET socket, int file, long long count);

// Ends both directions, waking every call that waits on the socket.
void SocketShutdown(SOCKET socket);
int closesocket(SOCKET socket);

// Switches waiting off (calls that cannot go on at once fail with
// WSAEWOULDBLOCK) or on again.
BOOL SocketSetBlocking(SOCKET socket, BOOL blocking);
// Receive and send time-outs (0: none); TRUE when both were set.
BOOL SocketSetTimeouts(SOCKET socket, DWORD milliseconds);
// Waits up to `timeoutMs` for the states asked for (null pointers are not
// asked); each flag given is set. FALSE on an error.
BOOL SocketWait(SOCKET socket, DWORD timeoutMs, int* readable, int* writable, int* failed);
// Numeric address and port of the local end or of the peer.
BOOL SocketGetAddress(SOCKET socket, BOOL peer, std::string& address, int& port);

// The address of a Unix-domain socket at `path`. A path too long for
// sun_path is reached through an open descriptor of its folder
// ("/proc/self/fd/N/name"), which `folderFd` then holds (the caller closes
// it once it has bound or connected); -1 otherwise. False, with errno, when
// not even that fits.
bool MakeUnixSocketAddress(const std::string& path, struct sockaddr_un& address, int& folderFd);
// Numeric text of an address.
std::string SocketAddressText(const SOCKADDR_STORAGE& address, int* port);

// The computer's host name; with `qualified`, its fully qualified name where
// the resolver knows one.
std::string SocketHostName(BOOL qualified);
