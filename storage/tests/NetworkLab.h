#pragma once
// A network of the test's own, for the console at scale: the console's
// process is root of an unprivileged user namespace with a network and a
// mount namespace of its own, holding a bridge with the console's address;
// each managed computer has a network namespace of its own, joined to the
// bridge by a veth pair and holding an address of its own on the
// bridge's network. Nothing of it reaches the machine's own network, and it
// all goes when the processes that hold it end.
//
// The case runs twice: the test program starts itself again inside the
// namespaces (RunInside), and the copy inside (IsInside) does the work.
// The namespaces are held by descriptors of this process, not by names in
// /run/netns, which needs root of the machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace netlab {

constexpr char kInsideVariable[] = "OV_NETLAB_INSIDE";
constexpr char kBridge[] = "ovlab0";

// This process's peak resident memory (kB; -1 when unknown).
inline long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

inline bool IsInside() {
  const char* inside = std::getenv(kInsideVariable);
  return inside && std::strcmp(inside, "1") == 0;
}

// Runs `argv` and waits; its exit status (128 + the signal when one ended
// it, -1 when it did not start), with what it wrote (both streams) in
// `output` when given, or on this process's own streams.
inline int Run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               std::string* output = nullptr) {
  std::vector<std::string> args = argv, env = environment;
  std::vector<char*> a, e;
  for (std::string& arg : args) a.push_back(arg.data());
  a.push_back(nullptr);
  for (std::string& entry : env) e.push_back(entry.data());
  e.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  if (output && pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  }
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t got;
    while (!failed && ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR)))
      if (got > 0) output->append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
  }
  if (failed) {
    if (output) *output = std::string("cannot start ") + argv[0] + ": " + std::strerror(failed);
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// This process's environment without the variables that deal test cases out
// to shards (the copy inside runs the one case it is given).
inline std::vector<std::string> InsideEnvironment() {
  std::vector<std::string> kept;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("GTEST_SHARD_INDEX=", 0) == 0 || entry.rfind("GTEST_TOTAL_SHARDS=", 0) == 0 ||
        entry.rfind("GTEST_SHARD_STATUS_FILE=", 0) == 0 || entry.rfind(kInsideVariable, 0) == 0)
      continue;
    kept.push_back(entry);
  }
  kept.push_back(std::string(kInsideVariable) + "=1");
  return kept;
}

inline const std::vector<std::string>& NamespaceCommand() {
  // Killed with its child: a test that is stopped leaves no computer behind.
  static const std::vector<std::string> command = {"/usr/bin/unshare", "--user", "--map-root-user", "--net", "--mount",
                                                   "--kill-child"};
  return command;
}

// Why this machine gives no user namespace with a network of its own
// (empty: it does).
inline std::string NamespaceRefusal() {
  std::vector<std::string> probe = NamespaceCommand();
  probe.push_back("ip");
  probe.insert(probe.end(), {"link", "add", kBridge, "type", "bridge"});
  std::string output;
  const int status = Run(probe, InsideEnvironment(), &output);
  if (status == 0) return {};
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return "no unprivileged user namespace with a network of its own (" + output + ")";
}

// Runs this test program again, inside the namespaces, with `arguments`;
// its output goes to this process's streams. Its exit status. The copy and
// all it started are killed when this thread ends (a test killed at its
// time-out leaves nothing behind).
inline int RunInside(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = NamespaceCommand();
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return -1;
  command.push_back(std::string(self, static_cast<size_t>(length)));
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = InsideEnvironment();
  std::vector<char*> a, e;
  for (std::string& arg : command) a.push_back(arg.data());
  a.push_back(nullptr);
  for (std::string& entry : environment) e.push_back(entry.data());
  e.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class CNetworkLab {
 public:
  CNetworkLab() = default;
  CNetworkLab(const CNetworkLab&) = delete;
  CNetworkLab& operator=(const CNetworkLab&) = delete;
  ~CNetworkLab() {
    for (const int fd : m_Namespaces) close(fd);
  }

  static std::string ConsoleAddress() { return "10.58.0.1"; }
  // The address of computer `index` (0 to 62499).
  static std::string Address(int index) {
    return "10.58." + std::to_string(1 + index / 250) + "." + std::to_string(1 + index % 250);
  }

  // The bridge with the console's address, and `count` computers, each
  // with its address and its network up. False with `error`.
  bool Build(int count, std::string& error) {
    // A thread of its own makes the namespaces (a thread may leave its
    // process's network namespace alone) and keeps a descriptor of each.
    std::thread maker([&] {
      for (int i = 0; i < count && error.empty(); ++i) {
        if (unshare(CLONE_NEWNET) != 0) {
          error = std::string("a network namespace cannot be made: ") + std::strerror(errno);
          break;
        }
        const int fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (fd < 0) error = std::string("the namespace cannot be held: ") + std::strerror(errno);
        else m_Namespaces.push_back(fd);
      }
    });
    maker.join();
    if (!error.empty()) return false;
    // The veth pairs, in one run of the network tool: each pair's far end
    // is born in its computer's namespace, named eth0 there.
    const std::string self = "/proc/" + std::to_string(getpid()) + "/fd/";
    std::string batch = std::string("link set lo up\nlink add ") + kBridge + " type bridge\naddr add " +
                        ConsoleAddress() + "/16 dev " + kBridge + "\nlink set " + kBridge + " up\n";
    for (int i = 0; i < count; ++i) {
      const std::string near = "ovc" + std::to_string(i);
      batch += "link add " + near + " type veth peer name eth0 netns " + self + std::to_string(m_Namespaces[i]) + "\n";
      batch += "link set " + near + " master " + kBridge + "\nlink set " + near + " up\n";
    }
    char name[] = "/tmp/ovnetlab_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
      error = std::string("no temporary file: ") + std::strerror(errno);
      return false;
    }
    const bool written = write(fd, batch.data(), batch.size()) == static_cast<ssize_t>(batch.size());
    close(fd);
    std::string output;
    const int status = written ? Run({"ip", "-batch", name}, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, &output) : -1;
    unlink(name);
    if (status != 0) {
      error = "the bridge and its links cannot be made: " + output;
      return false;
    }
    for (int i = 0; i < count && error.empty(); ++i) InNamespace(i, [&] {
      if (!Configure("lo", nullptr, true, error) || !Configure("eth0", Address(i).c_str(), true, error))
        error = Address(i) + ": " + error;
    });
    return error.empty();
  }

  // Takes computer `index` off the network (its link down, as a computer
  // switched off) or back on.
  bool SetLink(int index, bool up, std::string& error) {
    InNamespace(index, [&] { Configure("eth0", nullptr, up, error); });
    return error.empty();
  }

  // Starts `program` in computer `index`'s namespace, its standard input
  // empty and its output into `log`; the process id, -1 when it did not
  // start. The process is killed when this thread ends.
  pid_t Spawn(int index, const std::string& program, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment, const std::string& log) const {
    std::vector<std::string> args = arguments, env = environment;
    std::string name = program;
    std::vector<char*> a{name.data()}, e;
    for (std::string& arg : args) a.push_back(arg.data());
    a.push_back(nullptr);
    for (std::string& entry : env) e.push_back(entry.data());
    e.push_back(nullptr);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int space = m_Namespaces.at(static_cast<size_t>(index));
    const pid_t parent = getpid();
    const pid_t pid = input >= 0 && output >= 0 ? fork() : -1;
    if (pid == 0) {
      // Only calls that are safe after a fork of a process with threads.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      if (setns(space, CLONE_NEWNET) != 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0)
        _exit(126);
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
    if (input >= 0) close(input);
    if (output >= 0) close(output);
    return pid;
  }

  int GetCount() const { return static_cast<int>(m_Namespaces.size()); }

 private:
  // Runs `work` on a thread that has entered computer `index`'s namespace.
  template <class Work>
  void InNamespace(int index, Work work) const {
    std::thread inside([&] {
      if (setns(m_Namespaces.at(static_cast<size_t>(index)), CLONE_NEWNET) == 0) work();
    });
    inside.join();
  }

  // Gives the interface of this thread's namespace its address (/16; none:
  // left as it is) and brings it up or down.
  static bool Configure(const char* interface, const char* address, bool up, std::string& error) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
      error = std::string("no socket: ") + std::strerror(errno);
      return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, interface, IFNAMSIZ - 1);
    bool ok = true;
    if (address) {
      auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
      in->sin_family = AF_INET;
      inet_pton(AF_INET, address, &in->sin_addr);
      ok = ioctl(s, SIOCSIFADDR, &request) == 0;
      in = reinterpret_cast<sockaddr_in*>(&request.ifr_netmask);
      in->sin_family = AF_INET;
      inet_pton(AF_INET, "255.255.0.0", &in->sin_addr);
      ok = ok && ioctl(s, SIOCSIFNETMASK, &request) == 0;
    }
    ok = ok && ioctl(s, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
      if (up) request.ifr_flags |= IFF_UP;
      else request.ifr_flags &= ~IFF_UP;
      ok = ioctl(s, SIOCSIFFLAGS, &request) == 0;
    }
    if (!ok) error = std::string(interface) + ": " + std::strerror(errno);
    close(s);
    return ok;
  }

  std::vector<int> m_Namespaces;
};

}  // namespace netlab
