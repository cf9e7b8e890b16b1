// "/START_NETWORK_CLIENT:": the managed computer's command server, started
// as the program itself and reached by a console over loopback: its
// password from its settings or from its standard input, what it says at
// start, and its end when it is asked to end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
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
#include "engine/base/BackupFileNames.h"
#include "gui/Globals.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Service.h"
#include "platform/win32/Socket.h"
#include "shell/CommandLine.h"
#include "shell/StartModes.h"
#include "storage/NetworkAdminCommandSender.h"
#include "storage/NetworkClientServer.h"
#include "util/PasswordHash.h"
#include "testing/TempFolder.h"

extern char** environ;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class NetworkClientSwitchTest : public ov::test::ShellTestHome {
 protected:
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    ov::test::ShellTestHome::TearDown();
  }

  // Starts the program as a service manager or a user would (no display, the
  // home of this test) with `input` as its standard input (null: nothing to
  // read), and waits until it listens. A program that ends first (another
  // program took its port meanwhile) is started again on another port.
  bool StartClient(const char* input) {
    // The console's certificate (made once: a program started again knows it).
    if (m_Key.empty()) EXPECT_TRUE(servertest::MakeServerCertificate(m_Files.Native(), m_Key, m_Certificate));
    m_nPort = ov::test::StartOnFreePort([&](unsigned port) { return StartClientOn(port, input); }, 10);
    if (!m_nPort) ADD_FAILURE() << "the program ended:\n" << ReadFile(m_strProgramLog);
    return m_nPort != 0;
  }
  bool StartClientOn(unsigned port, const char* input) {
    m_nPort = port;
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
    std::string argument = "/START_NETWORK_CLIENT:" + std::to_string(m_nPort) + ":";
    char* argv[] = {program, argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
      m_Files.Write("input", input);
      posix_spawn_file_actions_addopen(&actions, 0, m_Files.Native("input").c_str(), O_RDONLY, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // What the program says on its way out (a sanitizer's report, a fatal
    // error) is kept for the failure message.
    m_strProgramLog = m_Files.Native("program.log");
    posix_spawn_file_actions_addopen(&actions, 2, m_strProgramLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The program says in its log once it listens. A connection to the port
    // proves nothing: until the program finds its port taken, whoever took
    // it answers there.
    const size_t logged = ClientLog().size();
    const int spawned = posix_spawn(&m_pid, program, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    const std::string listening = ", port " + std::to_string(m_nPort) + ", and presents";
    // The server first makes its certificate.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) != 0) {
        m_pid = -1;
        return false;
      }
      // A log the program started afresh is read from its beginning.
      const std::string log = ClientLog();
      if (log.find(listening, log.size() >= logged ? logged : 0) != std::string::npos) return true;
      usleep(50 * 1000);
    }
    return false;
  }
  // The reply to "schedule.cgi" with this password.
  std::string Send(const char16_t* password) {
    CNetworkAdminDatabase database(m_Files.Path("console"));
    CNAClientInfo client;
    client.m_strName = u"127.0.0.1";
    client.m_strAccessPassword = password;
    CNetworkAdminCommandSender sender(database, g_NetworkAdminCommands[7], client, static_cast<int>(m_nPort),
                                      KString::GetStringFromANSI(m_Certificate.c_str(), CP_UTF8),
                                      KString::GetStringFromANSI(m_Key.c_str(), CP_UTF8));
    sender.SetConfirmPeer([](const KString&, const KString&) { return true; });
    sender.Run();
    const std::string reply(CImmutableANSIString(sender.GetReply(), CP_UTF8));
    if (reply.empty() || reply == "The computer did not answer.")
      ADD_FAILURE() << std::string(CImmutableANSIString(sender.GetRequestError(), CP_UTF8)) << "\nthe program's errors:\n"
                    << ReadFile(m_strProgramLog);
    return reply;
  }
  static std::string ClientLog() {
    return ReadFile(std::string(CImmutableANSIString(GetFNFromSessionBackupHome(_T("netclient.log"), 0), CP_UTF8)));
  }
  // The client writes its log beside serving: a line may follow the first
  // connection its server takes.
  static bool ClientLogSays(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ClientLog().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      usleep(20 * 1000);
    }
    return true;
  }

  ov::test::TempFolder m_Files;
  std::string m_Key, m_Certificate, m_strProgramLog;
  unsigned m_nPort = 0;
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

// A password an older version kept in the clear still lets the console in,
// and is replaced by its hash at the start.
TEST_F(NetworkClientSwitchTest, TheProgramServesTheConsoleWithThePasswordOfItsSettings) {
  if (!InitNetworkLibrary(nullptr) || !CNetworkSocket::IsSSLEnabled()) GTEST_SKIP() << "OpenSSL is not available";
  CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(CNetworkClientServer::PASSWORD_VALUE, u"s3cret&more");
  ASSERT_TRUE(StartClient(nullptr));
  EXPECT_EQ(Send(u"wrong"), "Access password is not correct.");
  EXPECT_EQ(Send(u"s3cret&more"), "OK");
  EXPECT_EQ(ClientLog().find("No access password"), std::string::npos);
  const KString kept = CProgramRegistryKey(HKEY_CURRENT_USER).GetStringValue(CNetworkClientServer::PASSWORD_VALUE);
  EXPECT_TRUE(CPasswordHash::IsHash(kept)) << std::string(CImmutableANSIString(kept, CP_UTF8));
  EXPECT_TRUE(CPasswordHash::Matches(u"s3cret&more", kept));
  // Started again, it serves with the hash alone.
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
  m_pid = -1;
  ASSERT_TRUE(StartClient(nullptr));
  EXPECT_EQ(Send(u"s3cret&more"), "OK");
  EXPECT_EQ(Send(u"s3cret&mor"), "Access password is not correct.");
}

// The password given on standard input serves at once and is kept for the
// next start, which reads nothing.
TEST_F(NetworkClientSwitchTest, APasswordOnStandardInputIsUsedAndKept) {
  if (!InitNetworkLibrary(nullptr) || !CNetworkSocket::IsSSLEnabled()) GTEST_SKIP() << "OpenSSL is not available";
  CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(CNetworkClientServer::PASSWORD_VALUE, u"old one");
  ASSERT_TRUE(StartClient("new: with & and spaces\n"));
  EXPECT_EQ(Send(u"old one"), "Access password is not correct.");
  EXPECT_EQ(Send(u"new: with & and spaces"), "OK");
  // Kept as a hash: a copy of the settings lets no one in.
  const KString kept = CProgramRegistryKey(HKEY_CURRENT_USER).GetStringValue(CNetworkClientServer::PASSWORD_VALUE);
  EXPECT_EQ(std::string(CImmutableANSIString(kept, CP_UTF8)).find("new: with"), std::string::npos);
  EXPECT_TRUE(CPasswordHash::IsHash(kept));
  EXPECT_TRUE(CPasswordHash::Matches(u"new: with & and spaces", kept));
  EXPECT_TRUE(ClientLogSays("taken from the standard input")) << ClientLog();
}

// Without a password the client still starts, and says at once in its log
// that it will refuse every command; asked to end, it stops its server and
// ends by itself.
TEST_F(NetworkClientSwitchTest, WithoutAPasswordItSaysSoAndItEndsWhenAskedTo) {
  if (!InitNetworkLibrary(nullptr) || !CNetworkSocket::IsSSLEnabled()) GTEST_SKIP() << "OpenSSL is not available";
  ASSERT_TRUE(StartClient(nullptr));
  EXPECT_TRUE(ClientLogSays("No access password is set, so the network client refuses every command")) << ClientLog();
  EXPECT_TRUE(ClientLogSays("The network client listens on every address of this computer, port " + std::to_string(m_nPort)))
      << ClientLog();
  EXPECT_EQ(Send(u""), "Access password is not correct.");
  ASSERT_EQ(kill(m_pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(m_pid, &status, 0), m_pid);
  m_pid = -1;
  EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself: " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_NE(ClientLog().find("The network client stopped."), std::string::npos) << ClientLog();
  EXPECT_EQ(SocketConnect("127.0.0.1", static_cast<int>(m_nPort), 1000), INVALID_SOCKET);
}

// Set up as a service that starts with the system, the client is started
// by what the system's start runs (ovservices), serves with the password
// of its service (not the user's settings), and stops when the service
// manager asks.
TEST_F(NetworkClientSwitchTest, AsAServiceItStartsWithTheSystemAndServesWithItsServicesPassword) {
  if (!InitNetworkLibrary(nullptr) || !CNetworkSocket::IsSSLEnabled()) GTEST_SKIP() << "OpenSSL is not available";
  ASSERT_TRUE(servertest::MakeServerCertificate(m_Files.Native(), m_Key, m_Certificate));
  CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(CNetworkClientServer::PASSWORD_VALUE, u"the user's");
  const KString name = u"Ovindo network client";
  KString error;
  const passwd* self = getpwuid(geteuid());
  ASSERT_NE(self, nullptr);
  ASSERT_TRUE(CNetworkClientServer::SaveServicePassword(name, KString::GetStringFromANSI(self->pw_name, CP_UTF8),
                                                        u"the service's", error))
      << std::string(CImmutableANSIString(error, CP_UTF8));
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  // Whatever the test meets, the service goes with it.
  struct CRemove {
    SC_HANDLE service = nullptr, manager;
    void Service() {
      if (!service) return;
      SERVICE_STATUS status{};
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      DeleteService(service);
      CloseServiceHandle(service);
      service = nullptr;
    }
    ~CRemove() {
      Service();
      CloseServiceHandle(manager);
    }
  } remove{nullptr, manager};
  // A service whose port another program took meanwhile stops: it is set up
  // again on another port.
  SERVICE_STATUS status{};
  m_nPort = ov::test::StartOnFreePort(
      [&](unsigned port) {
        remove.Service();
        const std::u16string image =
            Utf8ToUtf16("\"" OV_OVSHELL_PROGRAM "\" /START_NETWORK_CLIENT:" + std::to_string(port) + ":");
        remove.service = CreateServiceW(manager, name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                        SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
        EXPECT_NE(remove.service, nullptr) << GetLastError();
        if (!remove.service) return false;
        const std::vector<CAutomaticServiceStart> started = StartAutomaticServices();
        EXPECT_EQ(started.size(), 1u);
        if (started.size() != 1u || started[0].Error != 0) return false;
        // Running once its server listens (it first makes its certificate).
        for (int i = 0; i < 2400 && QueryServiceStatus(remove.service, &status) &&
                        status.dwCurrentState == SERVICE_START_PENDING;
             ++i)
          usleep(25 * 1000);
        return status.dwCurrentState == static_cast<DWORD>(SERVICE_RUNNING);
      },
      10);
  ASSERT_NE(m_nPort, 0u) << ClientLog();
  SC_HANDLE service = remove.service;
  EXPECT_EQ(Send(u"the user's"), "Access password is not correct.");
  EXPECT_EQ(Send(u"the service's"), "OK");
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  for (int i = 0; i < 400 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
    usleep(25 * 1000);
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_NE(ClientLog().find("The network client stopped."), std::string::npos) << ClientLog();
}

}  // namespace
