#pragma once
// Loopback ports for the servers under test. The servers take a port
// number, never 0, so a test hands them a port that was free a moment ago;
// but any program's outgoing connection takes a free port as its source,
// and on a machine where a neighbour opens thousands of connections a
// second the one just found free is often taken before the server listens.
// So a server under test starts through StartOnFreePort, which offers it
// another port for as long as its start fails; and a server that must come
// back on the port it had (a client keeps the number) starts again through
// StartAgainOnPort, which waits until the port is free again.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace ov::test {

// A loopback port that nothing held a moment ago (0 when none could be
// had). Only StartOnFreePort should rely on it.
inline unsigned FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  unsigned port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// Starts a server with `start(port)` (true once it listens on that port),
// offering a new free port after each failed start; the port it listens
// on, or 0 when `attempts` starts failed (a server that cannot start at all
// fails them quickly).
template <class Start>
unsigned StartOnFreePort(Start&& start, int attempts = 100) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const unsigned port = FreeLoopbackPort();
    if (port && start(port)) return port;
  }
  return 0;
}

// Starts a server again on the port it had: another program's connection
// may hold the port for a while after the server let it go. True once
// `start(port)` succeeded, false after about `seconds`.
template <class Start>
bool StartAgainOnPort(unsigned port, Start&& start, int seconds = 90) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (start(port)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace ov::test
