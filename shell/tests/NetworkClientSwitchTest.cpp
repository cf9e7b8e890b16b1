// "/START_NETWORK_CLIENT:": the managed computer's command server, started
// as the program itself and reached by a console over loopback.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agentless/tests/AgentlessTestSupport.h"
#include "testing/ServerTestSupport.h"
#include "gui/Globals.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/win32/Socket.h"
#include "shell/CommandLine.h"
#include "shell/StartModes.h"
#include "storage/NetworkAdminCommandSender.h"
#include "storage/NetworkClientServer.h"
#include "testing/TempFolder.h"

extern char** environ;

namespace {

class NetworkClientSwitchTest : public ov::test::ShellTestHome {
 protected:
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    ov::test::ShellTestHome::TearDown();
  }
  pid_t m_pid = -1;
};

TEST_F(NetworkClientSwitchTest, APasswordOnTheCommandLineIsRefused) {
  NoteMessageBoxes();
  CCommandLine line(u"/START_NETWORK_CLIENT:8123:secret");
  CStartContext context;
  context.pLine = &line;
  EXPECT_EQ(CStartModeTable::GetDefault().Run(CStartModeTable::STAGE_TOOLS, context), CStartModeTable::DONE);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find(u"only its port"), std::u16string::npos);
  EXPECT_TRUE(g_NetworkClientPassword.IsEmpty());
}

TEST_F(NetworkClientSwitchTest, TheProgramServesTheConsoleWithThePasswordOfItsSettings) {
  if (!InitNetworkLibrary(nullptr) || !CNetworkSocket::IsSSLEnabled()) GTEST_SKIP() << "OpenSSL is not available";
  ov::test::TempFolder files;
  std::string key, certificate;
  ASSERT_TRUE(servertest::MakeServerCertificate(files.Native(), key, certificate));
  CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(CNetworkClientServer::PASSWORD_VALUE, u"s3cret&more");

  // The program as a service starts it: no display, the home of this test.
  const unsigned port = agenttest::FreePort();
  std::vector<std::string> kept;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
      continue;
    kept.push_back(entry);
  }
  std::vector<char*> env;
  for (std::string& entry : kept) env.push_back(entry.data());
  env.push_back(nullptr);
  char program[] = OV_OVSHELL_PROGRAM;
  std::string argument = "/START_NETWORK_CLIENT:" + std::to_string(port) + ":";
  char* argv[] = {program, argument.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  // What the program says on its way out (a sanitizer's report, a fatal
  // error) is kept for the failure message.
  const std::string programLog = files.Native("program.log");
  posix_spawn_file_actions_addopen(&quiet, 2, programLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(posix_spawn(&m_pid, program, &quiet, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&quiet);
  // Waits for the server to listen (it first makes its certificate), or
  // for the program to end, whichever comes first.
  bool listening = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!listening && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    ASSERT_EQ(waitpid(m_pid, &status, WNOHANG), 0) << "the program ended";
    const SOCKET probe = SocketConnect("127.0.0.1", static_cast<int>(port), 1000);
    if (probe != INVALID_SOCKET) {
      listening = true;
      closesocket(probe);
    } else {
      usleep(50 * 1000);
    }
  }
  ASSERT_TRUE(listening);

  CNetworkAdminDatabase database(files.Path("console"));
  CNAClientInfo client;
  client.m_strName = u"127.0.0.1";
  const struct {
    const char16_t* Password;
    const char* Reply;
  } rows[] = {{u"wrong", "Access password is not correct."}, {u"s3cret&more", "OK"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Reply);
    client.m_strAccessPassword = row.Password;
    CNetworkAdminCommandSender sender(database, g_NetworkAdminCommands[7], client, static_cast<int>(port),
                                      KString::GetStringFromANSI(certificate.c_str(), CP_UTF8),
                                      KString::GetStringFromANSI(key.c_str(), CP_UTF8));
    sender.SetConfirmPeer([](const KString&, const KString&) { return true; });
    sender.Run();
    const std::string reply(CImmutableANSIString(sender.GetReply(), CP_UTF8));
    if (reply != row.Reply) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        ADD_FAILURE() << "the program had ended, status " << status;
      }
      std::ifstream log(programLog);
      ADD_FAILURE() << "the program's errors:\n" << std::string(std::istreambuf_iterator<char>(log), {});
    }
    EXPECT_EQ(reply, row.Reply) << std::string(CImmutableANSIString(sender.GetRequestError(), CP_UTF8));
  }
}

}  // namespace
