#pragma once
// Programs a test starts as their users start them: a given environment,
// nothing to read, what they print kept in a file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

extern char** environ;

namespace ov::test {

// This process's environment without the variables whose "NAME=" (or
// start of a name) is listed.
inline std::vector<std::string> EnvironmentWithout(std::initializer_list<const char*> dropped) {
  std::vector<std::string> kept;
  for (char** e = environ; *e; ++e) {
    const std::string variable(*e);
    bool drop = false;
    for (const char* name : dropped) drop = drop || variable.rfind(name, 0) == 0;
    if (!drop) kept.push_back(variable);
  }
  return kept;
}

// Starts argv[0] (a path) with exactly the environment `env`, standard
// input from /dev/null and its output and errors into the file `output`, in
// a process group of its own, so that one that hangs goes with everything
// it started (kill(-pid, ...)). Its process id, or -1.
inline pid_t SpawnInOwnGroup(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                             const std::string& output) {
  if (argv.empty()) return -1;
  std::vector<char*> args, envp;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  for (const std::string& variable : env) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

}  // namespace ov::test
