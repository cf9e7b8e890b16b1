#pragma once
// For the fuzz targets of the network administration's readers: the input
// as what a peer sent before it closed, read through a real socket, so that
// the readers run as they do on a connection.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "util/NetworkSocket.h"

namespace ov::fuzz {

class CSocketFeed {
 public:
  // At most this much of an input is sent: it fits into the socket's
  // buffer, so that no writer has to wait for the reader.
  static constexpr size_t INPUT_LIMIT = 1 << 17;

  CSocketFeed(const uint8_t* data, size_t size) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    int buffer = static_cast<int>(INPUT_LIMIT * 2);
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    size = size > INPUT_LIMIT ? INPUT_LIMIT : size;
    for (size_t at = 0; at < size;) {
      const ssize_t sent = send(fds[1], data + at, size - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent <= 0) break;  // the rest does not fit: the reader sees the close early
      at += static_cast<size_t>(sent);
    }
    close(fds[1]);
    m_pSocket = std::make_unique<CNetworkSocket>(fds[0]);
    // Nothing more ever comes; a reader that waits for more would hang.
    m_pSocket->SetTimeouts(1000);
  }
  CNetworkSocket& Get() { return *m_pSocket; }

 private:
  std::unique_ptr<CNetworkSocket> m_pSocket;
};

}  // namespace ov::fuzz
