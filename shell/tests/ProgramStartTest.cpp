// The OVShell program started as a process: without a display it shows no
// window, so a mode that needs one ends with a clear message instead of the
// window system aborting the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/TempFolder.h"

extern char** environ;

namespace {

TEST(ProgramStartTest, WithoutADisplayAWindowModeEndsWithAClearMessage) {
  ov::test::TempFolder folder;
  const std::string errors = folder.Native("errors.txt");
  // The environment without any display, as a login over the network or a
  // service has it.
  std::vector<std::string> kept;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("OVINDO_HOME=", 0) == 0)
      continue;
    kept.push_back(entry);
  }
  kept.push_back("OVINDO_HOME=" + folder.Native("home"));
  std::vector<char*> env;
  for (std::string& entry : kept) env.push_back(entry.data());
  env.push_back(nullptr);

  for (const char* argument : {"/?", "/SETUP"}) {
    SCOPED_TRACE(argument);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char program[] = OV_OVSHELL_PROGRAM;
    std::string arg = argument;
    char* argv[] = {program, arg.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the program ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("no display"), std::string::npos) << text.str();
  }
}

}  // namespace
