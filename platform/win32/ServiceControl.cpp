// The manager's side of the service stand-in: records in the registry,
// starting as a detached process, and the control socket's client.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/Process.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Service.h"
#include "platform/win32/ServiceChannel.h"
#include "platform/win32/Socket.h"

extern char** environ;

// One type serves both kinds of handle, told apart by `manager`. A service handle holds just the
// name, no open registry key, so the calls open the record again and notice when it is gone.
// `access` is what the caller asked for; later calls test their right's bit in it.
struct SC_HANDLE__ {
  bool manager = false;
  DWORD access = 0;
  std::u16string name;
};

namespace {

namespace channel = service_channel;

// Also the wait of ControlService.
constexpr int kStartTimeoutMs = 30000;
const char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services";

// The name becomes one key below the services key. ValidName refuses backslashes, so a caller's
// name cannot point at a deeper key.
std::u16string KeyOf(const std::u16string& name) { return std::u16string(kServicesKey) + u"\\" + name; }

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

SC_HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// True for a service's handle, false for null and for a manager's.
bool IsService(SC_HANDLE handle) { return handle && !handle->manager; }

// One open service key, closed on leaving.
class Key {
 public:
  Key() = default;
  // Not copyable, because two owners would close the same key twice.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // Meant for one call per object: a second one would overwrite key_ without closing the first
  // key.
  LSTATUS Open(const std::u16string& name, REGSAM access) {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyOf(name).c_str(), 0, access, &key_);
  }
  HKEY Get() const { return key_; }
  // Lets RegCreateKeyExW store its new key here, which the destructor then closes.
  HKEY* Out() { return &key_; }

  DWORD Number(const char16_t* value, DWORD fallback) const {
    // A missing value and one of another type both give the fallback, so callers need no error
    // path for incomplete records.
    DWORD data = 0, size = sizeof(data), type = 0;
    if (RegQueryValueExW(key_, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
      return fallback;
    return data;
  }
  // String or multi-string data without the final terminator.
  std::u16string Text(const char16_t* value) const {
    // The first query gives the size in bytes, the second the data. Less than one UTF-16 unit
    // counts as empty, as does a missing value.
    DWORD size = 0, type = 0;
    if (RegQueryValueExW(key_, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size < 2) return u"";
    std::u16string data(size / 2, u'\0');
    if (RegQueryValueExW(key_, value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
      return u"";
    while (!data.empty() && data.back() == u'\0' && type != REG_MULTI_SZ) data.pop_back();
    // A list loses one terminator, not all, since the zero behind its last item belongs to the
    // data: "A\0B\0\0" comes back as "A\0B\0", the same form MultiString gives.
    if (type == REG_MULTI_SZ && !data.empty() && data.back() == u'\0') data.pop_back();
    return data;
  }
  LSTATUS SetNumber(const char16_t* value, DWORD data) {
    return RegSetValueExW(key_, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
  }
  LSTATUS SetText(const char16_t* value, const std::u16string& data, DWORD type = REG_SZ) {
    // The size counts bytes and includes the terminator that c_str() supplies: "ab" is stored as 6
    // bytes.
    return RegSetValueExW(key_, value, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * 2));
  }

 private:
  HKEY key_ = nullptr;
};

// A double-zero-terminated list as one string with its inner terminators.
std::u16string MultiString(const char16_t* list) {
  std::u16string data;
  if (!list) return data;
  while (*list) {
    // Each item is copied with its own terminator; the empty item that ends the list is left out.
    // "A\0B\0\0" gives the four units "A\0B\0", and the callers store size() + 1 units to bring
    // the last zero back.
    size_t length = WideLength(list);
    data.append(list, length + 1);
    list += length + 1;
  }
  return data;
}

// Accepts 1 to 256 units without a slash of either kind, as the name has to be a single registry
// key.
bool ValidName(const char16_t* name) {
  if (!name || !*name) return false;
  size_t length = WideLength(name);
  if (length > 256) return false;
  for (size_t i = 0; i < length; ++i)
    if (name[i] == u'/' || name[i] == u'\\') return false;
  return true;
}

// The names of the services recorded (none when none was ever installed).
std::vector<std::u16string> RecordedServices() {
  std::vector<std::u16string> names;
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return names;
  // Larger than the 256 units ValidName allows, with room for the terminator.
  char16_t name[300];
  for (DWORD index = 0;; ++index) {
    // Set again on each round because RegEnumKeyExW replaces it with the length of the name it
    // returned.
    DWORD length = 300;
    if (RegEnumKeyExW(root, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  RegCloseKey(root);
  return names;
}

// The status of a service, STOPPED when its dispatcher does not answer.
DWORD QueryStatus(const std::u16string& name, DWORD type, channel::Reply& reply) {
  // A missing answer is no error here: the reply is cleared of anything half read and rebuilt as a
  // stopped service with the type from its record. Other errors, such as ERROR_ACCESS_DENIED, are
  // passed on, so callers must check the result before they take the state as known.
  channel::Request request;
  request.operation = channel::Query;
  DWORD error = channel::Ask(name, request, reply, 5000);
  if (error == ERROR_SERVICE_NOT_ACTIVE || error == ERROR_SERVICE_REQUEST_TIMEOUT) {
    reply = channel::Reply{};
    reply.status.dwServiceType = type;
    reply.status.dwCurrentState = SERVICE_STOPPED;
    return ERROR_SUCCESS;
  }
  if (error == ERROR_SUCCESS) error = reply.error;
  return error;
}

// Deletes a record marked for deletion once its service has stopped.
void FinishDeletion(const std::u16string& name) {
  // Does nothing unless the record has DeleteFlag set and the status query succeeds with STOPPED.
  // CreateServiceW and OpenServiceW call it first, so a marked record goes the next time its name
  // is used after the service ended.
  Key key;
  if (key.Open(name, KEY_READ) != ERROR_SUCCESS || !key.Number(u"DeleteFlag", 0)) return;
  channel::Reply reply;
  if (QueryStatus(name, key.Number(u"Type", SERVICE_WIN32_OWN_PROCESS), reply) == ERROR_SUCCESS &&
      reply.status.dwCurrentState == SERVICE_STOPPED)
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, KeyOf(name).c_str());
}

// The account a service runs as: uid, gid, name and home.
struct Account {
  // For a system account just uid and gid are set, to the caller's own. `groups` is filled when
  // the service runs as another user than the caller, the one case in which Spawn uses it.
  uid_t uid;
  gid_t gid;
  std::string user;
  std::string home;
  std::vector<gid_t> groups;
};

bool IsSystemAccount(const std::u16string& account) {
  std::string text = Utf16ToUtf8(account);
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // rfind with position 0 is a prefix test, so "NT AUTHORITY\NetworkService" counts, whatever its
  // case.
  return text.empty() || text == "localsystem" || text == ".\\localsystem" || text.rfind("nt authority\\", 0) == 0;
}

// Turns the recorded account into ids. A system account means the caller itself. Another name must
// be a local user, and one that is not the caller needs root, else ERROR_SERVICE_LOGON_FAILED.
DWORD ResolveAccount(const std::u16string& account, Account& out) {
  std::string user;
  if (IsSystemAccount(account)) {
    out.uid = geteuid();
    out.gid = getegid();
    return ERROR_SUCCESS;
  }
  user = Utf16ToUtf8(account);
  if (size_t slash = user.rfind('\\'); slash != std::string::npos) user = user.substr(slash + 1);
  if (size_t at = user.find('@'); at != std::string::npos) user = user.substr(0, at);
  // The strings that `found` points to live in this buffer, so they are copied into `out` before
  // it goes.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return ERROR_SERVICE_LOGON_FAILED;
  out.uid = found->pw_uid;
  out.gid = found->pw_gid;
  out.user = found->pw_name;
  out.home = found->pw_dir ? found->pw_dir : "/";
  if (out.uid != geteuid()) {
    if (geteuid() != 0) return ERROR_SERVICE_LOGON_FAILED;
    int count = 64;
    out.groups.resize(static_cast<size_t>(count));
    // A negative result means the array was too small; `count` then holds the number needed, and
    // the second call gets an array of that size.
    if (getgrouplist(found->pw_name, found->pw_gid, out.groups.data(), &count) < 0) {
      out.groups.resize(static_cast<size_t>(count));
      getgrouplist(found->pw_name, found->pw_gid, out.groups.data(), &count);
    }
    out.groups.resize(static_cast<size_t>(count));
  }
  return ERROR_SUCCESS;
}

// The service's listening control socket, bound at a fresh path.
int MakeControlSocket(const std::string& path, const Account& account) {
  // The caller must have found the service stopped, because a socket left at the path is removed
  // here: bind fails on a path that exists. lstat does not follow links, so a link or an ordinary
  // file there is refused and left alone.
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) return -1;
    unlink(path.c_str());
  }
  sockaddr_un address{};
  int folderFd = -1;
  if (!MakeUnixSocketAddress(path, address, folderFd)) return -1;
  // Close-on-exec keeps the descriptor out of other programs started meanwhile. Spawn hands it on
  // by dup2, whose copy does not have the flag.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (folderFd >= 0) close(folderFd);
  if (fd < 0) return -1;
  // Listening starts before the program runs, so the manager can connect right after Spawn; the
  // connection waits in the queue until the dispatcher accepts it.
  if (!bound || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  // Anyone who can reach the folder may ask; the dispatcher checks who
  // controls the service.
  chmod(path.c_str(), 0666);
  (void)account;
  return fd;
}

// Starts the program detached (a grandchild in a session of its own) with
// the control socket as descriptor 3; 0 or the Win32 error of the start.
DWORD Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int control,
            const Account& account) {
  // Both arrays are built before fork, since the child may not allocate memory. They point into
  // the caller's strings, which must outlive the call.
  std::vector<char*> argv, envp;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  // When false, the ids and groups are left as they are, which is the case for system accounts.
  bool switchUser = account.uid != geteuid();
  int report[2];
  // Carries the error of the start. Both ends close on exec, so a successful execve shows as end
  // of file in the parent, and a failure as one errno value.
  if (pipe2(report, O_CLOEXEC) != 0) return Win32ErrorFromErrno(errno);
  pid_t child = fork();
  if (child < 0) {
    int saved = errno;
    close(report[0]);
    close(report[1]);
    return Win32ErrorFromErrno(saved);
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    setsid();
    // The first child exits at once and is reaped below, so the service is no child of the manager
    // and leaves no zombie there. As it does not lead the session setsid made, it cannot gain a
    // controlling terminal by opening one.
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    int err = 0;
    // Copies numbered 10 or more come first, so that the dup2 calls to 0 through 4 cannot
    // overwrite a descriptor still needed, for instance when `control` itself is 1.
    int listening = fcntl(control, F_DUPFD, 10);
    int pipeEnd = fcntl(report[1], F_DUPFD_CLOEXEC, 10);
    // Without a copy, the original pipe end still carries the error.
    int out = pipeEnd >= 0 ? pipeEnd : report[1];
    int null = open("/dev/null", O_RDWR);
    if (listening < 0 || pipeEnd < 0 || null < 0) err = errno;
    // dup2 clears close-on-exec, which 0 to 3 need to reach the program. Descriptor 4, the report
    // pipe, gets the flag back, or the parent's read would not end while the service runs.
    if (!err && (dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || dup2(listening, 3) < 0 ||
                 dup2(pipeEnd, 4) < 0 || fcntl(4, F_SETFD, FD_CLOEXEC) < 0))
      err = errno;
    if (!err) {
      out = 4;
      // Closes what else was inherited, including the copies made above, so that none of the
      // manager's files stay open in the service.
      close_range(5, ~0U, 0);
    }
    // The order matters: setuid gives up root's rights, after which the groups and the gid could
    // no longer be set.
    if (!err && switchUser &&
        (setgroups(account.groups.size(), account.groups.data()) != 0 || setgid(account.gid) != 0 ||
         setuid(account.uid) != 0))
      err = errno;
    if (!err && chdir("/") != 0) err = errno;
    if (!err) {
      // Returns just on failure; then errno goes to the parent through the pipe.
      execve(argv[0], argv.data(), envp.data());
      err = errno;
    }
    ssize_t ignored = write(out, &err, sizeof(err));
    (void)ignored;
    _exit(127);
  }
  // The parent's own write end must be closed, or the read below would wait for ever after a
  // successful start.
  close(report[1]);
  int status = 0;
  // Waits for the short-lived first child, not for the service.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do n = read(report[0], &err, sizeof(err));
  while (n < 0 && errno == EINTR);
  close(report[0]);
  // A whole errno value means the start failed. EPERM is reported as a failed logon, since
  // switching the account is the step that needs rights.
  if (n == sizeof(err)) return err == EPERM ? ERROR_SERVICE_LOGON_FAILED : Win32ErrorFromErrno(err);
  // Nothing came through the pipe, but the first child exited with 1: its fork failed and there is
  // no service process.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  return ERROR_SUCCESS;
}

// Builds the service's variables from the manager's. With a change of user, HOME, USER and LOGNAME
// are replaced, and XDG_RUNTIME_DIR is dropped because it names the starting user's folder.
std::vector<std::string> ServiceEnvironment(const std::u16string& name, const Account& account) {
  std::vector<std::string> environment;
  bool switchUser = account.uid != geteuid();
  auto dropped = [&](const std::string& variable) {
    // Dropped in any case, so that a service which starts another one does not pass on its own
    // values beside the new ones.
    for (const char* prefix : {"OVINDO_SERVICE_CONTROL=", "OVINDO_SERVICE_NAME="})
      if (variable.rfind(prefix, 0) == 0) return true;
    if (!switchUser) return false;
    for (const char* prefix : {"HOME=", "USER=", "LOGNAME=", "XDG_RUNTIME_DIR="})
      if (variable.rfind(prefix, 0) == 0) return true;
    return false;
  };
  for (char** variable = environ; variable && *variable; ++variable)
    if (!dropped(*variable)) environment.push_back(*variable);
  if (switchUser) {
    environment.push_back("HOME=" + account.home);
    environment.push_back("USER=" + account.user);
    environment.push_back("LOGNAME=" + account.user);
  }
  // The number must match the descriptor Spawn puts the socket on.
  environment.push_back(std::string(channel::kControlVariable) + "=3");
  environment.push_back(std::string(channel::kNameVariable) + "=" + Utf16ToUtf8(name));
  return environment;
}

}  // namespace

// The access asked for is recorded, not checked against the user's rights; later calls test its
// bits, and the registry decides about writing.
SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR /*database*/, DWORD access) {
  if (machine && *machine) {
    std::u16string name(machine);
    while (!name.empty() && name.front() == u'\\') name.erase(0, 1);
    char host[256] = "";
    // One byte less than the array, so the name stays terminated even when it is cut.
    gethostname(host, sizeof(host) - 1);
    std::string given = Utf16ToUtf8(name);
    auto lower = [](std::string s) {
      for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      return s;
    };
    // The part before the first dot, so for a host "pc.example" both "pc" and "pc.example" mean
    // this computer. Without a dot it is the whole name.
    std::string shortHost = lower(host).substr(0, lower(host).find('.'));
    if (given != "." && lower(given) != lower(host) && lower(given) != shortHost && lower(given) != "localhost")
      return FailHandle(RPC_S_SERVER_UNAVAILABLE);
  }
  auto* handle = new SC_HANDLE__;
  handle->manager = true;
  handle->access = access;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  // Frees the handle alone; the service and its record are untouched.
  delete handle;
  return TRUE;
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR name, LPCWSTR displayName, DWORD access, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCWSTR binaryPath, LPCWSTR loadOrderGroup,
                         LPDWORD tagId, LPCWSTR dependencies, LPCWSTR account, LPCWSTR /*password*/) {
  if (!manager || !manager->manager) return FailHandle(ERROR_INVALID_HANDLE);
  if (!(manager->access & SC_MANAGER_CREATE_SERVICE)) return FailHandle(ERROR_ACCESS_DENIED);
  if (!ValidName(name)) return FailHandle(ERROR_INVALID_NAME);
  if (!binaryPath || !*binaryPath || startType > SERVICE_DISABLED) return FailHandle(ERROR_INVALID_PARAMETER);
  std::u16string serviceName(name);
  // Removes a marked record whose service has ended, so that its name can be used again at once.
  FinishDeletion(serviceName);
  {
    Key existing;
    if (existing.Open(serviceName, KEY_READ) == ERROR_SUCCESS)
      return FailHandle(existing.Number(u"DeleteFlag", 0) ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
  }
  Key key;
  DWORD disposition = 0;
  LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyOf(serviceName).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               key.Out(), &disposition);
  if (rc != ERROR_SUCCESS) return FailHandle(static_cast<DWORD>(rc));
  // The values are written as one batch, and the result of ending it decides whether the service
  // counts as created.
  rc = RegBeginWriteBatch(key.Get());
  if (rc == ERROR_SUCCESS) {
    key.SetText(u"ImagePath", binaryPath, REG_EXPAND_SZ);
    key.SetText(u"DisplayName", displayName && *displayName ? displayName : name);
    key.SetNumber(u"Type", serviceType);
    key.SetNumber(u"Start", startType);
    key.SetNumber(u"ErrorControl", errorControl);
    // An empty or missing account is recorded as LocalSystem, which ResolveAccount maps to the
    // starting user.
    key.SetText(u"ObjectName", account && *account ? account : u"LocalSystem");
    if (loadOrderGroup && *loadOrderGroup) key.SetText(u"Group", loadOrderGroup);
    if (dependencies && *dependencies) {
      std::u16string list = MultiString(dependencies);
      RegSetValueExW(key.Get(), u"DependOnService", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.c_str()),
                     static_cast<DWORD>((list.size() + 1) * 2));
    }
    rc = RegEndWriteBatch(key.Get(), TRUE);
  }
  if (rc != ERROR_SUCCESS) {
    // Takes back the half-made record. The check above found no record of this name, so no earlier
    // one is lost.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, KeyOf(serviceName).c_str());
    return FailHandle(static_cast<DWORD>(rc));
  }
  if (tagId) *tagId = 0;
  auto* handle = new SC_HANDLE__;
  handle->access = access;
  handle->name = serviceName;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access) {
  if (!manager || !manager->manager) return FailHandle(ERROR_INVALID_HANDLE);
  if (!ValidName(name)) return FailHandle(ERROR_INVALID_NAME);
  std::u16string serviceName(name);
  // Comes before the open, so a marked service that has stopped is reported as not existing; one
  // still running can be opened.
  FinishDeletion(serviceName);
  Key key;
  if (key.Open(serviceName, KEY_READ) != ERROR_SUCCESS) return FailHandle(ERROR_SERVICE_DOES_NOT_EXIST);
  auto* handle = new SC_HANDLE__;
  handle->access = access;
  handle->name = serviceName;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL DeleteService(SC_HANDLE service) {
  if (!IsService(service)) return Fail(ERROR_INVALID_HANDLE);
  if (!(service->access & DELETE)) return Fail(ERROR_ACCESS_DENIED);
  Key key;
  LSTATUS rc = key.Open(service->name, KEY_ALL_ACCESS);
  if (rc == ERROR_FILE_NOT_FOUND) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (rc != ERROR_SUCCESS) return Fail(static_cast<DWORD>(rc));
  if (key.Number(u"DeleteFlag", 0)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  channel::Reply reply;
  // The result is not needed: on an error the reply keeps state 0, which is not SERVICE_STOPPED,
  // so a service of unknown state is marked rather than removed.
  QueryStatus(service->name, key.Number(u"Type", SERVICE_WIN32_OWN_PROCESS), reply);
  if (reply.status.dwCurrentState != SERVICE_STOPPED) {
    rc = key.SetNumber(u"DeleteFlag", 1);
  } else {
    rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, KeyOf(service->name).c_str());
  }
  return rc == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(rc));
}

BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCWSTR binaryPath, LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies,
                          LPCWSTR account, LPCWSTR /*password*/, LPCWSTR displayName) {
  if (!IsService(service)) return Fail(ERROR_INVALID_HANDLE);
  if (!(service->access & SERVICE_CHANGE_CONFIG)) return Fail(ERROR_ACCESS_DENIED);
  // SERVICE_NO_CHANGE is 0xFFFFFFFF and would fail the range test, so it is let through first.
  if (startType != SERVICE_NO_CHANGE && startType > SERVICE_DISABLED) return Fail(ERROR_INVALID_PARAMETER);
  Key key;
  LSTATUS rc = key.Open(service->name, KEY_ALL_ACCESS);
  if (rc == ERROR_FILE_NOT_FOUND) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (rc != ERROR_SUCCESS) return Fail(static_cast<DWORD>(rc));
  if (key.Number(u"DeleteFlag", 0)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  rc = RegBeginWriteBatch(key.Get());
  if (rc != ERROR_SUCCESS) return Fail(static_cast<DWORD>(rc));
  // A null text or SERVICE_NO_CHANGE keeps the recorded value, while an empty text is written. A
  // changed program or account counts from the next start, when StartServiceW reads the record.
  if (serviceType != SERVICE_NO_CHANGE) key.SetNumber(u"Type", serviceType);
  if (startType != SERVICE_NO_CHANGE) key.SetNumber(u"Start", startType);
  if (errorControl != SERVICE_NO_CHANGE) key.SetNumber(u"ErrorControl", errorControl);
  if (binaryPath) key.SetText(u"ImagePath", binaryPath, REG_EXPAND_SZ);
  if (loadOrderGroup) key.SetText(u"Group", loadOrderGroup);
  if (dependencies) {
    // An empty list gives an empty string, stored as a single terminator, which clears the
    // dependencies.
    std::u16string list = MultiString(dependencies);
    RegSetValueExW(key.Get(), u"DependOnService", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.c_str()),
                   static_cast<DWORD>((list.size() + 1) * 2));
  }
  // Empty means LocalSystem here too; null keeps the account.
  if (account) key.SetText(u"ObjectName", *account ? account : u"LocalSystem");
  if (displayName) key.SetText(u"DisplayName", displayName);
  rc = RegEndWriteBatch(key.Get(), TRUE);
  if (tagId) *tagId = 0;
  return rc == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(rc));
}

BOOL QueryServiceConfigW(SC_HANDLE service, LPQUERY_SERVICE_CONFIGW config, DWORD size, LPDWORD needed) {
  if (!IsService(service) || !needed) return Fail(!needed ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  if (!(service->access & SERVICE_QUERY_CONFIG)) return Fail(ERROR_ACCESS_DENIED);
  Key key;
  if (key.Open(service->name, KEY_READ) != ERROR_SUCCESS) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  const std::u16string texts[] = {key.Text(u"ImagePath"), key.Text(u"Group"), key.Text(u"DependOnService"),
                                  key.Text(u"ObjectName"), key.Text(u"DisplayName")};
  // The size is the structure plus each text with two terminators, so five empty texts add 20
  // bytes. It is set before the buffer is looked at, so a call without a buffer learns what to
  // allocate.
  DWORD total = sizeof(QUERY_SERVICE_CONFIGW);
  for (const std::u16string& text : texts) total += static_cast<DWORD>((text.size() + 2) * 2);
  *needed = total;
  if (!config || size < total) return Fail(ERROR_INSUFFICIENT_BUFFER);
  config->dwServiceType = key.Number(u"Type", SERVICE_WIN32_OWN_PROCESS);
  config->dwStartType = key.Number(u"Start", SERVICE_DEMAND_START);
  config->dwErrorControl = key.Number(u"ErrorControl", SERVICE_ERROR_NORMAL);
  config->dwTagId = 0;
  auto* cursor = reinterpret_cast<WCHAR*>(config + 1);
  // Same order as `texts`, since the loop pairs them by index. The pointers lead into the caller's
  // buffer, behind the structure, and are valid as long as it is.
  LPWSTR* slots[] = {&config->lpBinaryPathName, &config->lpLoadOrderGroup, &config->lpDependencies,
                     &config->lpServiceStartName, &config->lpDisplayName};
  for (size_t i = 0; i < 5; ++i) {
    *slots[i] = cursor;
    std::memcpy(cursor, texts[i].data(), texts[i].size() * 2);
    cursor += texts[i].size();
    *cursor++ = 0;
    *cursor++ = 0;  // the dependency list ends with two terminators
  }
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
  if (!IsService(service) || !status) return Fail(!status ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  if (!(service->access & SERVICE_QUERY_STATUS)) return Fail(ERROR_ACCESS_DENIED);
  Key key;
  if (key.Open(service->name, KEY_READ) != ERROR_SUCCESS) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  channel::Reply reply;
  // The recorded type fills in the status when no dispatcher answers.
  DWORD error = QueryStatus(service->name, key.Number(u"Type", SERVICE_WIN32_OWN_PROCESS), reply);
  if (error != ERROR_SUCCESS) return Fail(error);
  *status = reply.status;
  return TRUE;
}

BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv) {
  if (!IsService(service)) return Fail(ERROR_INVALID_HANDLE);
  if (!(service->access & SERVICE_START)) return Fail(ERROR_ACCESS_DENIED);
  Key key;
  if (key.Open(service->name, KEY_READ) != ERROR_SUCCESS) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (key.Number(u"DeleteFlag", 0)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (key.Number(u"Start", SERVICE_DEMAND_START) == SERVICE_DISABLED) return Fail(ERROR_SERVICE_DISABLED);
  DWORD type = key.Number(u"Type", SERVICE_WIN32_OWN_PROCESS);
  if (!(type & SERVICE_WIN32)) return Fail(ERROR_NOT_SUPPORTED);
  channel::Reply reply;
  // Must come before the socket is made, as MakeControlSocket would remove the socket of a running
  // service.
  if (QueryStatus(service->name, type, reply) == ERROR_SUCCESS && reply.status.dwCurrentState != SERVICE_STOPPED)
    return Fail(ERROR_SERVICE_ALREADY_RUNNING);

  std::vector<std::string> arguments;
  for (const std::u16string& argument : SplitCommandLineArgs(key.Text(u"ImagePath")))
    arguments.push_back(Utf16ToUtf8(argument));
  // The path has to be absolute: execve does not search PATH, and the child changes to "/" before
  // it.
  if (arguments.empty() || arguments[0].empty() || arguments[0][0] != '/') return Fail(ERROR_FILE_NOT_FOUND);
  if (access(arguments[0].c_str(), X_OK) != 0) return Fail(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  Account account{};
  // Resolved before the socket is made, so an unknown account leaves nothing behind.
  DWORD error = ResolveAccount(key.Text(u"ObjectName"), account);
  if (error != ERROR_SUCCESS) return Fail(error);
  std::string path = channel::SocketPath(service->name);
  if (path.empty()) return Fail(ERROR_INVALID_NAME);
  int control = MakeControlSocket(path, account);
  if (control < 0) return Fail(Win32ErrorFromErrno(errno));
  error = Spawn(arguments, ServiceEnvironment(service->name, account), control, account);
  // If the manager kept a copy, the socket would go on taking connections after the service ended,
  // and Ask would wait instead of being refused.
  close(control);  // the service holds it now
  if (error != ERROR_SUCCESS) {
    unlink(path.c_str());
    return Fail(error);
  }
  channel::Request request;
  request.operation = channel::Start;
  // The service's name goes first, followed by the caller's arguments; a null one is sent as an
  // empty string.
  request.arguments.push_back(service->name);
  for (DWORD i = 0; i < argc; ++i) request.arguments.push_back(argv && argv[i] ? argv[i] : u"");
  error = channel::Ask(service->name, request, reply, kStartTimeoutMs);
  // Right after a start, a refused or closed connection means the program ended or did not serve
  // the socket, which callers get as the time-out.
  if (error == ERROR_SERVICE_NOT_ACTIVE) error = ERROR_SERVICE_REQUEST_TIMEOUT;
  if (error == ERROR_SUCCESS) error = reply.error;
  // Removes the path so that later queries find no socket there.
  if (error == ERROR_SERVICE_REQUEST_TIMEOUT) unlink(path.c_str());
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL ControlServiceWithTimeout(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status, DWORD timeoutMs) {
  if (!IsService(service)) return Fail(ERROR_INVALID_HANDLE);
  // Maps the control to the right it needs. 0 marks a control that may not be sent this way:
  // SERVICE_CONTROL_SHUTDOWN (5) is refused, while 200 passes as a user-defined one.
  DWORD right = control == SERVICE_CONTROL_STOP                                          ? SERVICE_STOP
                : control == SERVICE_CONTROL_INTERROGATE                                 ? SERVICE_INTERROGATE
                : control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE ? SERVICE_PAUSE_CONTINUE
                : control >= 128 && control <= 255                                       ? SERVICE_USER_DEFINED_CONTROL
                                                                                         : 0;
  if (right == 0) return Fail(ERROR_INVALID_SERVICE_CONTROL);
  if (!(service->access & right)) return Fail(ERROR_ACCESS_DENIED);
  Key key;
  if (key.Open(service->name, KEY_READ) != ERROR_SUCCESS) return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  channel::Request request;
  request.operation = channel::Control;
  request.control = control;
  channel::Reply reply;
  // Ask takes an int, so larger values, such as 0xFFFFFFFF, are cut to 0x7FFFFFFF instead of
  // turning negative.
  int wait = timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
  DWORD error = channel::Ask(service->name, request, reply, wait);
  if (error == ERROR_SUCCESS) error = reply.error;
  // Filled in on failure too; its fields are zero when no part of a reply arrived.
  if (status) *status = reply.status;
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  return ControlServiceWithTimeout(service, control, status, kStartTimeoutMs);
}

BOOL EnumServicesStatusW(SC_HANDLE manager, DWORD serviceType, DWORD serviceState, LPENUM_SERVICE_STATUSW services,
                         DWORD size, LPDWORD needed, LPDWORD returned, LPDWORD resume) {
  if (!manager || !manager->manager) return Fail(ERROR_INVALID_HANDLE);
  if (!(manager->access & SC_MANAGER_ENUMERATE_SERVICE)) return Fail(ERROR_ACCESS_DENIED);
  if (!needed || !returned || serviceState == 0 || serviceState > SERVICE_STATE_ALL)
    return Fail(ERROR_INVALID_PARAMETER);
  *needed = 0;
  *returned = 0;
  struct Entry {
    std::u16string name, display;
    SERVICE_STATUS status;
  };
  std::vector<Entry> entries;
  for (const std::u16string& name : RecordedServices()) {
    Key key;
    if (key.Open(name, KEY_READ) != ERROR_SUCCESS) continue;
    DWORD type = key.Number(u"Type", SERVICE_WIN32_OWN_PROCESS);
    // The filter is a set of bits, so one shared bit is enough.
    if (!(type & serviceType)) continue;
    channel::Reply reply;
    // Services are asked one after another, so one that is connected but silent holds up the list
    // for QueryStatus's 5 s.
    if (QueryStatus(name, type, reply) != ERROR_SUCCESS) continue;
    bool active = reply.status.dwCurrentState != SERVICE_STOPPED;
    if (!((active && (serviceState & SERVICE_ACTIVE)) || (!active && (serviceState & SERVICE_INACTIVE)))) continue;
    entries.push_back({name, key.Text(u"DisplayName"), reply.status});
  }
  // An index into the filtered list, which is built anew on each call; services that start, stop
  // or vanish between two calls can shift it.
  DWORD first = resume ? *resume : 0;
  DWORD fit = 0, used = 0;
  for (DWORD i = first; i < entries.size(); ++i) {
    // A record and its two texts with their terminators, 2 bytes per unit. Counting both together
    // keeps the records growing upwards from meeting the texts growing downwards.
    DWORD bytes = static_cast<DWORD>(sizeof(ENUM_SERVICE_STATUSW) +
                                     (entries[i].name.size() + entries[i].display.size() + 2) * 2);
    if (used + bytes > size || !services) break;
    used += bytes;
    ++fit;
  }
  // The texts follow all records, from the end of the buffer downwards.
  auto* tail = reinterpret_cast<char*>(services) + size;
  for (DWORD k = 0; k < fit; ++k) {
    const Entry& entry = entries[first + k];
    for (const std::u16string* text : {&entry.name, &entry.display}) {
      tail -= (text->size() + 1) * 2;
      std::memcpy(tail, text->c_str(), (text->size() + 1) * 2);
      (text == &entry.name ? services[k].lpServiceName : services[k].lpDisplayName) = reinterpret_cast<LPWSTR>(tail);
    }
    services[k].ServiceStatus = entry.status;
  }
  *returned = fit;
  if (first + fit < entries.size()) {
    // Counts just the entries not returned. With five matches of which three fit, *returned is 3,
    // *resume 3 and *needed the size of the last two.
    for (DWORD i = first + fit; i < entries.size(); ++i)
      *needed += static_cast<DWORD>(sizeof(ENUM_SERVICE_STATUSW) +
                                    (entries[i].name.size() + entries[i].display.size() + 2) * 2);
    if (resume) *resume = first + fit;
    return Fail(ERROR_MORE_DATA);
  }
  if (resume) *resume = 0;
  return TRUE;
}

std::vector<CAutomaticServiceStart> StartAutomaticServices() {
  std::vector<CAutomaticServiceStart> starts;
  std::vector<std::u16string> names;
  for (const std::u16string& name : RecordedServices()) {
    Key key;
    if (key.Open(name, KEY_READ) != ERROR_SUCCESS) continue;
    // Marked records are passed over here, so they do not show up in the result.
    if (key.Number(u"Start", SERVICE_DEMAND_START) == SERVICE_AUTO_START && !key.Number(u"DeleteFlag", 0))
      names.push_back(name);
  }
  // Sorted by UTF-16 units, so capitals come before small letters. DependOnService plays no part
  // in the order.
  std::sort(names.begin(), names.end());
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  for (const std::u16string& service : names) {
    CAutomaticServiceStart start;
    start.Name = service;
    SC_HANDLE handle = OpenServiceW(manager, service.c_str(), SERVICE_START | SERVICE_QUERY_STATUS);
    if (!handle) {
      start.Error = GetLastError();
    } else {
      // A service that already runs counts as started, with Error 0. Each start is waited for
      // before the next, so one that does not answer can delay the rest by about 30 s.
      if (!StartServiceW(handle, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) start.Error = GetLastError();
      CloseServiceHandle(handle);
    }
    starts.push_back(start);
  }
  CloseServiceHandle(manager);
  return starts;
}

bool IsSystemdRunning() {
  struct stat info;
  // lstat does not follow a link, so just a real folder at this path counts.
  return lstat("/run/systemd/system", &info) == 0 && S_ISDIR(info.st_mode);
}
