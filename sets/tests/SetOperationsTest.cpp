// Starting the continuous-protection tool: the real start of the program
// with the tool's switch (the program here is a small script that hands its
// arguments back through a pipe), its automatic start, and a failed start.
#include "sets/SetOperations.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/CDPToolAPI.h"
#include "gui/tests/ShellTestHome.h"
#include "testing/TempFolder.h"
#include "util/PathUtil.h"

namespace {

class SetOperationsTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ShellTestHome::SetUp();
    NoteMessageBoxes();
    m_program = GetCurrentModuleFileName();
    m_starter = g_pfnStartCDPTool;
  }
  void TearDown() override {
    g_pfnStartCDPTool = m_starter;
    SetCurrentModuleFileName(m_program);
    ShellTestHome::TearDown();
  }
  static KString AutostartCommand() {
    int enabled = 0;
    KString command;
    CCDPToolAPI::ExchangeAutoStartupKey(0, enabled, command);
    return enabled ? command : KString();
  }

  KString m_program;
  int (*m_starter)(const TCHAR*) = nullptr;
  ov::test::TempFolder m_folder;
};

TEST_F(SetOperationsTest, ToolIsStartedInTheNotificationAreaAndStartsWithTheSession) {
  // The "program" writes its arguments into a pipe that the test reads.
  const std::string pipe = m_folder.Native("arguments");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string script =
      m_folder.Write("ovshell", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + pipe + "'\n");
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  ASSERT_TRUE(SetCurrentModuleFileName(m_folder.Path("ovshell")));
  const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);

  RunCDPTool(1);

  // A start that went wrong never writes: the wait ends after ten seconds.
  std::string arguments;
  pollfd wait{fd, POLLIN, 0};
  while (poll(&wait, 1, 10000) == 1) {
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    arguments.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  EXPECT_EQ(arguments, "/CDPTOOLMIN\n");
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_EQ(ov::test::ToUtf8(AutostartCommand()), script + " /CDPTOOLMIN");
}

TEST_F(SetOperationsTest, FailedToolStartIsShownAndKeepsTheAutomaticStart) {
  ASSERT_TRUE(CCDPToolAPI::UpdateAutoStartupKey(1));
  const KString before = AutostartCommand();
  ASSERT_FALSE(before.IsEmpty());
  g_pfnStartCDPTool = [](const TCHAR*) { return 0; };
  // Asked to take the automatic start away, a failed start leaves it.
  RunCDPTool(0);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(KString(m_boxes.front().c_str()), m_lang.GetMessage(114));
  EXPECT_EQ(AutostartCommand(), before);
}

}  // namespace
