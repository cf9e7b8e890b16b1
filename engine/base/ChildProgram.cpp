/*
 * Runs a child with its input on /dev/null and hands its two output streams, piece by piece, to
 * the receivers on the calling thread. One poll loop serves both pipes, so neither stream can fill
 * up while the other is being read. The exit status is collected after that loop.
 */
#include "engine/base/ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

int CChildProgram::Run(const std::vector<std::string>& args, const Receiver& output, const Receiver& errors,
                       std::string* error) {
  if (args.empty()) return -1;
  int pipes[2][2] = {{-1, -1}, {-1, -1}};
  const Receiver* receivers[2] = {&output, &errors};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (int i = 0; i < 2; ++i) {
    // Close-on-exec keeps the original pipe ends out of the child; the copy that dup2 puts at 1 or
    // 2 has no such flag and survives.
    if (*receivers[i] && pipe2(pipes[i], O_CLOEXEC) == 0) posix_spawn_file_actions_adddup2(&actions, pipes[i][1], i + 1);
    else posix_spawn_file_actions_addopen(&actions, i + 1, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  pollfd fds[2];
  int open = 0;
  for (int i = 0; i < 2; ++i) {
    // The parent's write ends must go before reading starts: while one stays open, read never
    // reports the end and the loop below would not finish.
    if (pipes[i][1] >= 0) close(pipes[i][1]);
    fds[i] = {pipes[i][0], POLLIN, 0};
    if (pipes[i][0] >= 0) ++open;
  }
  if (spawned != 0) {
    for (auto& p : pipes)
      if (p[0] >= 0) close(p[0]);
    if (error) *error = args[0] + ": " + std::strerror(spawned);
    return -1;
  }
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[8192];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (*receivers[i])(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // For example, a child ended by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
