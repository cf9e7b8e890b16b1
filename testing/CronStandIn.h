#pragma once
// Whether cron runs is the machine's, and other test programs start and end
// stand-ins of their own while one runs. A test that needs a process of that
// name (a child of the test looks for it too) holds its own CCronStandIn; a
// test that judges what the program says about it fixes the answer in the
// test's own process with CFixedCronAnswer.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/schedule/WindowsScheduleAPI.h"

extern char** environ;

namespace ov::test {

// A process named "cron" for as long as the object lives: what the
// scheduler's checks look for (CWindowsScheduleAPI::IsDaemonRunning). It is
// a copy of sleep under that name and reads no table.
class CCronStandIn {
 public:
  CCronStandIn() = default;
  ~CCronStandIn() { Stop(); }
  CCronStandIn(const CCronStandIn&) = delete;
  CCronStandIn& operator=(const CCronStandIn&) = delete;

  // Starts it from a copy in `folder` and waits until the scheduler sees it
  // (a new process may not show its name at once on a busy machine). Call
  // through ASSERT_NO_FATAL_FAILURE.
  void Start(const std::string& folder) {
    const std::string path = folder + "/cron";
    ASSERT_EQ(std::system(("cp /bin/sleep '" + path + "'").c_str()), 0);
    chmod(path.c_str(), 0755);
    const char* argv[] = {path.c_str(), "3600", nullptr};
    ASSERT_EQ(posix_spawn(&m_Pid, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    BOOL seen = FALSE;
    for (int tries = 0; tries < 400 && !(seen = CWindowsScheduleAPI::IsDaemonRunning()); ++tries) usleep(25 * 1000);
    ASSERT_TRUE(seen);
  }
  void Stop() {
    if (m_Pid <= 0) return;
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
  }

 private:
  pid_t m_Pid = -1;
};

// IsDaemonRunning answers `running` in this process while the object lives.
class CFixedCronAnswer {
 public:
  explicit CFixedCronAnswer(bool running) {
    CWindowsScheduleAPI::SetDaemonCheck(running ? +[]() -> BOOL { return TRUE; } : +[]() -> BOOL { return FALSE; });
  }
  ~CFixedCronAnswer() { CWindowsScheduleAPI::SetDaemonCheck(nullptr); }
  CFixedCronAnswer(const CFixedCronAnswer&) = delete;
  CFixedCronAnswer& operator=(const CFixedCronAnswer&) = delete;
};

}  // namespace ov::test
