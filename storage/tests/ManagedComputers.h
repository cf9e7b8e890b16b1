#pragma once
// Managed computers as real processes, for the scale test and the
// benchmark: each is the OVShell program in a home of its own (OVINDO_HOME:
// its own registry, sets, configuration and certificate), set up by its
// blind set-up (the access password, the one loopback address it serves,
// the console it obeys) and then started with "/START_NETWORK_CLIENT:" on the
// console port that all of them share, as the console expects.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/Socket.h"

extern char** environ;

namespace netadmintest {

// This process's environment without a display (the server runs as a
// service would; the set-up, which wants one, gets the offscreen one), with
// `home` as the program's home.
inline std::vector<std::string> ChildEnvironment(const std::string& home, bool offscreen = false) {
  std::vector<std::string> kept;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("OVINDO_HOME=", 0) == 0)
      continue;
    kept.push_back(entry);
  }
  kept.push_back("OVINDO_HOME=" + home);
  if (offscreen) kept.push_back("QT_QPA_PLATFORM=offscreen");
  return kept;
}

// Starts the program quietly (no output); its id, -1 when it did not start.
inline pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                          std::vector<std::string> environment) {
  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(name.data());
  std::vector<std::string> args = arguments;
  for (std::string& argument : args) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // Nothing on standard input: the network client reads its password from it
  // only when it is a pipe or a file.
  posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&quiet);
  return failed ? -1 : pid;
}

class CManagedComputerProcess {
 public:
  CManagedComputerProcess() = default;
  CManagedComputerProcess(const CManagedComputerProcess&) = delete;
  CManagedComputerProcess& operator=(const CManagedComputerProcess&) = delete;
  ~CManagedComputerProcess() { Stop(); }

  // Writes the blind set-up's settings into `home` and starts the set-up
  // (BeginSetUp), which EndSetUp waits for; then Serve starts the server.
  // Split so that many computers set themselves up at once.
  bool BeginSetUp(const std::string& program, const std::string& home, const std::string& address,
                  const std::string& password, const std::string& consoleCertificate) {
    m_strProgram = program;
    m_strHome = home;
    m_strAddress = address;
    mkdir(home.c_str(), 0700);
    const std::string settings = home + "/setup.ini";
    {
      std::ofstream out(settings, std::ios::binary);
      out << "SET_CU_REG_NetworkClientPassword=" << password << "\n"
          << "SET_CU_REG_NetworkClientAddress=" << address << "\n"
          << "NETWORK_CLIENT_CONSOLE_CERTIFICATE=" << consoleCertificate << "\n";
      if (!out) return false;
    }
    chmod(settings.c_str(), 0600);
    m_pid = SpawnProgram(program, {"/BLIND_SETUP:" + settings}, ChildEnvironment(home, true));
    return m_pid > 0;
  }
  // True when the set-up ended well and pinned the console.
  bool EndSetUp() {
    int status = 0;
    const bool ended = m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid;
    m_pid = -1;
    if (!ended || !WIFEXITED(status)) return false;
    std::ifstream log(m_strHome + "/setup.ini.log", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    return text.find("obeys only the console") != std::string::npos;
  }
  // How Serve starts the server (none: SpawnProgram), e.g. in a network
  // namespace of the computer's own.
  typedef std::function<pid_t(const std::string& program, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment)>
      Spawner;
  void SetSpawner(Spawner spawner) { m_Spawn = std::move(spawner); }
  bool Serve(unsigned port) {
    m_nPort = port;
    m_nLogged = ReadClientLog().size();
    const std::vector<std::string> arguments = {"/START_NETWORK_CLIENT:" + std::to_string(port) + ":"};
    m_pid = m_Spawn ? m_Spawn(m_strProgram, arguments, ChildEnvironment(m_strHome))
                    : SpawnProgram(m_strProgram, arguments, ChildEnvironment(m_strHome));
    return m_pid > 0;
  }
  // 1 once the server takes connections, 0 while it does not yet, -1 when
  // the program ended (it could not listen). The program says in its log
  // once it listens: a connection to the port proves nothing, since until
  // the program finds its port taken, whoever took it answers there.
  int Probe() {
    if (m_pid <= 0) return -1;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return -1;
    }
    const std::string log = ReadClientLog();
    const std::string listening = ", port " + std::to_string(m_nPort) + ", and presents";
    return log.find(listening, log.size() >= m_nLogged ? m_nLogged : 0) != std::string::npos ? 1 : 0;
  }
  // Stops the process where it is (it takes no connection, answers
  // nothing, while the system still queues connections for it) and lets
  // it go on.
  void Pause() {
    if (m_pid > 0) kill(m_pid, SIGSTOP);
  }
  void Resume() {
    if (m_pid > 0) kill(m_pid, SIGCONT);
  }
  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  const std::string& GetAddress() const { return m_strAddress; }
  // The network client's log in the computer's home: the program's home is
  // the HOME it inherits where that lies inside the computer's folder, else
  // the folder's "home".
  std::string ReadClientLog() const {
    const char* inherited = getenv("HOME");
    std::string home = inherited ? inherited : "";
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home.compare(0, m_strHome.size() + 1, m_strHome + "/") != 0) home = m_strHome + "/home";
    std::ifstream log(home + "/.local/share/ovindo/netclient.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(log)), {});
  }

 private:
  std::string m_strProgram, m_strHome, m_strAddress;
  unsigned m_nPort = 0;
  size_t m_nLogged = 0;
  pid_t m_pid = -1;
  Spawner m_Spawn;
};

}  // namespace netadmintest
