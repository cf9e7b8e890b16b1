// The service's side of the service stand-in: the dispatcher that serves
// the control socket handed over by the manager, the control handler and
// the status.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Handle.h"
#include "platform/win32/Service.h"
#include "platform/win32/ServiceChannel.h"
#include "platform/win32/Thread.h"

// Runs one service inside this process and answers requests about it over a listening socket
// inherited through an environment variable. The dispatcher loop accepts one connection at a time,
// reads a request, lets Handle act on it and writes the reply back. A start request launches the
// service's main function on its own thread, which registers a handler and reports its progress
// through SetServiceStatus. Both threads meet in one shared state guarded by a mutex, and an
// eventfd wakes the loop when the service reports that it has stopped. Registration fails unless
// the dispatcher is already running.
struct SERVICE_STATUS_HANDLE__ {};

namespace {

namespace channel = service_channel;

constexpr int kRequestTimeoutMs = 5000;
constexpr DWORD kMainThreadGraceMs = 30000;

// The one service this process runs.
struct ServiceState : SERVICE_STATUS_HANDLE__ {
  std::mutex lock;
  std::u16string name;
  SERVICE_STATUS status{};
  LPHANDLER_FUNCTION handler = nullptr;
  LPHANDLER_FUNCTION_EX handlerEx = nullptr;
  LPVOID context = nullptr;
  // True from the dispatcher's setup until its cleanup; Register refuses handlers outside that
  // span.
  bool dispatching = false;
  int wake = -1;  // eventfd, told when the service reports SERVICE_STOPPED
  LPSERVICE_MAIN_FUNCTIONW main = nullptr;
  // Arguments of the service's main function, alive while it runs.
  std::vector<std::u16string> arguments;
  // Points into the strings of arguments, so it must be rebuilt whenever that vector changes.
  std::vector<LPWSTR> argv;
};

// The object is never destroyed, so a main function that outlasts the dispatcher's grace period
// can still use it.
ServiceState& State() {
  static ServiceState* state = new ServiceState;  // lives as long as the process
  return *state;
}

// Compares without regard to case and needs equal lengths: "Abc" matches "aBC", but "abc" against
// "ab" stops at i = 2 and fails because a has a character left. A null b matches nothing.
bool NamesMatch(const std::u16string& a, const char16_t* b) {
  if (!b) return false;
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return i == a.size() && !b[i];
}

// Reads the state without the lock: Handle fills main and argv before it creates this thread, and
// refuses another start while the thread's handle is set.
DWORD RunMain(LPVOID) {
  ServiceState& state = State();
  state.main(static_cast<DWORD>(state.argv.size()), state.argv.data());
  return 0;
}

SERVICE_STATUS_HANDLE Register(LPCWSTR name, LPHANDLER_FUNCTION handler, LPHANDLER_FUNCTION_EX handlerEx,
                               LPVOID context) {
  ServiceState& state = State();
  std::lock_guard lock(state.lock);
  (void)name;  // a process runs one service, whatever name it asks for
  if (!state.dispatching) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  // Each registration replaces both handler kinds, so at most one of the two pointers is set.
  state.handler = handler;
  state.handlerEx = handlerEx;
  state.context = context;
  return &state;
}

// Runs on the dispatcher's thread. A query is answered before the permission check, so a peer
// without control rights can still read the status. mainThread belongs to the caller and is filled
// in by a successful start.
channel::Reply Handle(const channel::Request& request, const SERVICE_TABLE_ENTRYW* table, bool mayControl,
                      HANDLE& mainThread) {
  ServiceState& state = State();
  channel::Reply reply;
  reply.processId = static_cast<DWORD>(getpid());
  if (request.operation == channel::Query) {
    std::lock_guard lock(state.lock);
    reply.status = state.status;
    return reply;
  }
  if (!mayControl) {
    reply.error = ERROR_ACCESS_DENIED;
    return reply;
  }
  if (request.operation == channel::Start) {
    std::lock_guard lock(state.lock);
    if (mainThread || request.arguments.empty()) {
      reply.error = mainThread ? ERROR_SERVICE_ALREADY_RUNNING : ERROR_INVALID_PARAMETER;
      reply.status = state.status;
      return reply;
    }
    const SERVICE_TABLE_ENTRYW* entry = nullptr;
    size_t count = 0;
    // The table ends at the entry with a null lpServiceProc. If several names match, the last one
    // wins.
    for (const SERVICE_TABLE_ENTRYW* e = table; e->lpServiceProc; ++e, ++count)
      if (NamesMatch(request.arguments[0], e->lpServiceName)) entry = e;
    // A program of one service serves it under any name it was installed with.
    if (!entry && count == 1) entry = table;
    if (!entry) {
      reply.error = ERROR_SERVICE_DOES_NOT_EXIST;
      return reply;
    }
    state.name = request.arguments[0];
    state.arguments = request.arguments;
    state.argv.clear();
    for (std::u16string& argument : state.arguments) state.argv.push_back(argument.data());
    state.main = entry->lpServiceProc;
    state.status = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
    // The lock is still held here, so the new thread's first Register or SetServiceStatus waits
    // until the reply has copied the start-pending status.
    mainThread = CreateThread(nullptr, 0, RunMain, nullptr, 0, nullptr);
    if (!mainThread) {
      // mainThread stays null after a failure, so the dispatcher keeps running despite the stopped
      // status and a later start can try again.
      state.status.dwCurrentState = SERVICE_STOPPED;
      reply.error = ERROR_SERVICE_NO_THREAD;
    }
    reply.status = state.status;
    return reply;
  }
  // A control: the handler runs here, on the dispatcher's thread.
  LPHANDLER_FUNCTION handler;
  LPHANDLER_FUNCTION_EX handlerEx;
  LPVOID context;
  {
    std::lock_guard lock(state.lock);
    reply.status = state.status;
    handler = state.handler;
    handlerEx = state.handlerEx;
    context = state.context;
    DWORD accepted = state.status.dwControlsAccepted;
    // Interrogate needs no accept bit, and neither do codes 128 to 255: 200 passes, while 127 is
    // refused. Stop, pause, continue and shutdown depend on what the service last declared in
    // dwControlsAccepted.
    bool acceptable = request.control == SERVICE_CONTROL_INTERROGATE ||
                      (request.control == SERVICE_CONTROL_STOP && (accepted & SERVICE_ACCEPT_STOP)) ||
                      ((request.control == SERVICE_CONTROL_PAUSE || request.control == SERVICE_CONTROL_CONTINUE) &&
                       (accepted & SERVICE_ACCEPT_PAUSE_CONTINUE)) ||
                      (request.control == SERVICE_CONTROL_SHUTDOWN && (accepted & SERVICE_ACCEPT_SHUTDOWN)) ||
                      (request.control >= 128 && request.control <= 255);
    if (state.status.dwCurrentState == SERVICE_STOPPED) {
      reply.error = ERROR_SERVICE_NOT_ACTIVE;
      return reply;
    }
    if (!acceptable || (!handler && !handlerEx)) {
      // Interrogate gets here just when no handler is registered, and then succeeds with the
      // stored status.
      reply.error = request.control == SERVICE_CONTROL_INTERROGATE ? ERROR_SUCCESS : ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
      return reply;
    }
  }
  // The lock is released before the call because a handler may call SetServiceStatus, which takes
  // the same non-recursive mutex and would deadlock.
  if (handlerEx) {
    handlerEx(request.control, 0, nullptr, context);
  } else {
    handler(request.control);
  }
  // Read the status again, since the handler may have changed it.
  std::lock_guard lock(state.lock);
  reply.status = state.status;
  return reply;
}

}  // namespace

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table) {
  if (!table || !table->lpServiceProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const char* handed = getenv(channel::kControlVariable);
  int listening = handed ? atoi(handed) : -1;
  int accepting = 0;
  socklen_t size = sizeof(accepting);
  // An unset variable gives -1 and text without a number gives 0; both fall below 3, as do the
  // standard streams. SO_ACCEPTCONN then confirms that the descriptor is a listening socket.
  if (listening < 3 || getsockopt(listening, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 || !accepting) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  // Programs that this service starts are no services of ours.
  unsetenv(channel::kControlVariable);
  unsetenv(channel::kNameVariable);
  // A child that inherited the descriptor would keep the socket listening after the dispatcher
  // closes its own copy.
  fcntl(listening, F_SETFD, FD_CLOEXEC);
  ServiceState& state = State();
  {
    std::lock_guard lock(state.lock);
    if (state.dispatching) {
      SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
      return FALSE;
    }
    state.dispatching = true;
    state.wake = eventfd(0, EFD_CLOEXEC);
    state.status.dwCurrentState = SERVICE_START_PENDING;
    state.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  }
  HANDLE mainThread = nullptr;
  const uid_t self = geteuid();
  for (;;) {
    {
      std::lock_guard lock(state.lock);
      // Checked before every wait, so a stop reported from within a control handler also ends the
      // loop. Without a main thread a stopped status means a failed start, and the loop goes on.
      if (mainThread && state.status.dwCurrentState == SERVICE_STOPPED) break;
    }
    pollfd waits[2] = {{listening, POLLIN, 0}, {state.wake, POLLIN, 0}};
    // The dispatcher serves for the service's whole life; the status and
    // the controls wake it.
    if (poll(waits, state.wake >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (waits[1].revents & POLLIN) {
      // Reading resets the eventfd counter; otherwise poll would return at once on every pass.
      uint64_t count;
      ssize_t ignored = read(state.wake, &count, sizeof(count));
      (void)ignored;
    }
    if (!(waits[0].revents & POLLIN)) continue;
    int connection = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    uid_t peer = 0;
    // Control is limited to root and the user this process runs as; if the peer cannot be
    // identified, it is refused.
    bool mayControl = channel::PeerUser(connection, peer) && (peer == 0 || peer == self);
    channel::Request request;
    if (channel::ReadRequest(connection, request, kRequestTimeoutMs)) {
      channel::Reply reply = Handle(request, table, mayControl, mainThread);
      channel::WriteAll(connection, channel::Encode(reply), kRequestTimeoutMs);
    }
    close(connection);
  }
  // Nothing answers any more: the manager sees the service stopped.
  close(listening);
  if (mainThread) {
    // The main function reported the end; it gets a while to return.
    WaitForSingleObject(mainThread, kMainThreadGraceMs);
    CloseHandle(mainThread);
  }
  {
    std::lock_guard lock(state.lock);
    state.dispatching = false;
    // Closed under the lock so that SetServiceStatus cannot write to a descriptor that is already
    // closed.
    if (state.wake >= 0) close(state.wake);
    state.wake = -1;
  }
  return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR name, LPHANDLER_FUNCTION handler) {
  return Register(name, handler, nullptr, nullptr);
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR name, LPHANDLER_FUNCTION_EX handler, LPVOID context) {
  return Register(name, nullptr, handler, context);
}

// Accepts just the handle that Register returns, which is the address of the shared state.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  ServiceState& state = State();
  if (handle != &state || !status) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(state.lock);
  state.status = *status;
  // The status is stored before the wake-up, so the dispatcher finds SERVICE_STOPPED when it looks
  // again.
  if (status->dwCurrentState == SERVICE_STOPPED && state.wake >= 0) {
    uint64_t one = 1;
    ssize_t ignored = write(state.wake, &one, sizeof(one));
    (void)ignored;
  }
  return TRUE;
}
