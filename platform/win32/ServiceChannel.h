#pragma once
// What the service manager and the dispatcher of a service share: where a
// service's control socket lives and the messages on it.
//
// One request per connection, all numbers 32-bit little-endian:
//   request: operation, control code, argument count, then per argument its
//            length in UTF-16 units and the units;
//   reply:   Win32 error code, the seven fields of SERVICE_STATUS, the
//            service's process id.

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/win32/Service.h"

namespace service_channel {

enum Operation : DWORD { Start = 1, Control = 2, Query = 3 };

// The environment variables that hand the control socket (its descriptor
// number) and the service's name to the service's program.
constexpr const char* kControlVariable = "OVINDO_SERVICE_CONTROL";
constexpr const char* kNameVariable = "OVINDO_SERVICE_NAME";

// The control socket's path for a service name (made case-insensitive), ""
// when no folder can be used or the name is too long for a socket path.
std::string SocketPath(const std::u16string& name);

struct Request {
  DWORD operation = 0;
  DWORD control = 0;
  std::vector<std::u16string> arguments;
};

struct Reply {
  DWORD error = 0;
  SERVICE_STATUS status{};
  DWORD processId = 0;
};

std::string Encode(const Request& request);
std::string Encode(const Reply& reply);

// Reads one message from a connected socket, waiting at most `timeoutMs`
// in all; false on a closed connection, a time-out or a malformed message.
bool ReadRequest(int fd, Request& request, int timeoutMs);
bool ReadReply(int fd, Reply& reply, int timeoutMs);
bool WriteAll(int fd, const std::string& bytes, int timeoutMs);

// The user id of the peer of a Unix-domain connection; false when unknown.
bool PeerUser(int fd, uid_t& user);

// Asks the service's dispatcher. ERROR_SERVICE_NOT_ACTIVE when nothing
// answers at the socket, ERROR_SERVICE_REQUEST_TIMEOUT when it took no
// reply in time or ended meanwhile, ERROR_ACCESS_DENIED when the socket
// belongs to an account that may not run services for us.
DWORD Ask(const std::u16string& name, const Request& request, Reply& reply, int timeoutMs);

}  // namespace service_channel
