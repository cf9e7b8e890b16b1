// The real agent program: console mode with and without TLS, the service
// through the service manager, /CRYPT and the usage message.

#include "agentless/AgentlessMain.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "AgentlessTestSupport.h"
#include "agentless/AgentlessConnection.h"
#include "platform/win32/Security.h"
#include "util/ServiceManager.h"
#include "testing/TempFolder.h"
#include "util/tests/NetTestSupport.h"

using namespace agenttest;
namespace fs = std::filesystem;

namespace {

// The agent copied into a folder of its own, as it is installed: the
// snapshot helper beside it (the tests' copying one) and its log there.
class CAgentProgramTest : public CAgentHome {
 protected:
  // m_folder ends in a slash so that file names can be appended directly. copy_file keeps the
  // permissions, so the copied program can still be executed.
  void SetUp() override {
    CAgentHome::SetUp();
    m_folder = m_home + "/program/";
    fs::create_directories(m_folder);
    fs::copy_file(OV_AGENTLESS_PROGRAM, m_folder + "agentless");
    fs::copy_file(OV_COPY_SNAPSHOT_LIBRARY, m_folder + "libovsnapshot.so");
  }
  // The program is ended before the base class cleans up, so it no longer works in the home folder
  // by then.
  void TearDown() override {
    Stop();
    CAgentHome::TearDown();
  }

  // Runs the program with `arguments`; its standard output comes through a pipe.
  void Run(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    m_pid = fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      dup2(pipeEnds[1], 1);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
      std::string program = m_folder + "agentless";
      std::vector<char*> argv{program.data()};
      std::vector<std::string> copies = arguments;
      // execv wants writable strings, so the arguments are copied. The copies do not change once
      // their addresses are in argv, and a null pointer ends the list.
      for (std::string& argument : copies) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers this
      // child shares in copy with the test; Wait then returns 127.
      _exit(127);
    }
    // As long as the parent holds the writing end too, ReadLine would not see the end of the
    // output after the program is gone.
    close(pipeEnds[1]);
    m_output = fdopen(pipeEnds[0], "r");
  }
  // Gives an empty string at the end of the output, so a program that dies early fails a
  // comparison instead of blocking.
  std::string ReadLine() {
    char line[512] = {};
    return m_output && fgets(line, sizeof(line), m_output) ? line : "";
  }
  // Returns the exit code, or -1 for a program ended by a signal. The process id and the stream
  // are reset, so TearDown can call this again through Stop without harm.
  int Wait() {
    int status = 0;
    if (m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid) m_pid = -1;
    if (m_output) fclose(m_output);
    m_output = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Waiting after the kill collects the process, so no zombie is left behind.
  void Stop() {
    if (m_pid > 0) kill(m_pid, SIGKILL);
    Wait();
  }
  // Starts the console agent on a free port (another program may take the
  // port first: then it tries another one).
  unsigned StartConsole(int ssl, const std::string& extra = "", const std::string& idleSeconds = "5") {
    // The start line is read before the port counts as taken, so a client can connect as soon as
    // this returns. After a failed try Wait clears the process and its pipe for the next
    // candidate. If no port works the result is 0, which callers must check.
    const unsigned port = ov::test::StartOnFreePort([&](unsigned candidate) {
      std::vector<std::string> arguments = {"/APP", std::to_string(ssl), COMPUTER, std::to_string(candidate),
                                            idleSeconds, "0", m_home + "/agent.log"};
      if (!extra.empty()) arguments.push_back(extra);
      Run(arguments);
      if (ReadLine() == "Server was started. Waiting for income connections...\n") return true;
      Wait();
      return false;
    });
    if (!port) ADD_FAILURE() << "the agent did not start";
    return port;
  }

  // The whole round of an engine: logon, open, read, seek, stat, find, security.
  void ExerciseSession(CAgentClient& client) {
    EXPECT_EQ(client.Request("NULL NULL").Last(), "100 OK");
    // The wrong password comes first on the same connection: one failed logon must not cost the
    // engine its session.
    EXPECT_EQ(client.Request("LIST wrong").Last(), "500 The user name or password is incorrect. (1326)");
    ASSERT_EQ(client.Request(std::string("LIST ") + PASSWORD).Last(), "100 OK");

    EXPECT_EQ(client.Request("OPEN 1 0 0 0 " + AgentPath(Data("tree/small.txt"))).data, "as it was");
    // Changed after the snapshot: the session keeps reading the snapshot.
    WriteFile("tree/small.txt", "changed");
    EXPECT_EQ(client.Request("OPEN 1 0 0 0 " + AgentPath(Data("tree/small.txt"))).data, "as it was");

    // Flags 7 join inline data (1), the security block (2) and closing at the end (4). At 1500000
    // bytes the file is too large for an inline reply, so it stays open under its id.
    COpenReply open = ParseOpen(client.Request("OPEN 7 0 0 0 " + AgentPath(Data("tree/big.bin"))));
    ASSERT_EQ(open.id.size(), 36u);
    std::string read;
    // Two reads are enough: 1048576 bytes, then the remaining 451424, which come up short and
    // report both the end and the close.
    for (int i = 0; i < 10; ++i) {
      CReply reply = client.Request("READ " + open.id + " 1048576");
      ASSERT_EQ(reply.Last(), "100 OK");
      read += reply.data;
      if (reply.First().find(",1,1") != std::string::npos) break;
    }
    EXPECT_EQ(read, Pattern(1500000, 9));
    EXPECT_EQ(client.Request("READ " + open.id + " 10").First(), "200 -1,0,0");  // closed at its end

    open = ParseOpen(client.Request("OPEN 0 0 0 0 " + AgentPath(Data("tree/big.bin"))));
    EXPECT_EQ(client.Request("SEEK " + open.id + " 1000000 0").First(), "200 1000000");
    // Compared with the same 1000 bytes of the pattern, so a seek that answers correctly but does
    // not move the file is noticed.
    EXPECT_EQ(client.Request("READ " + open.id + " 1000").data, Pattern(1500000, 9).substr(1000000, 1000));
    EXPECT_EQ(client.Request("CLOSE " + open.id).Last(), "100 OK");

    CReply stat = client.Request("STAT " + AgentPath(Data("tree/big.bin")));
    EXPECT_NE(stat.First().find(" 1500000 "), std::string::npos) << stat.First();
    CReply find = client.Request("FIND " + AgentPath(Data("tree")) + "|*.bin");
    ASSERT_EQ(find.lines.size(), 2u);
    // The eight characters are the blank and the name; the other line of the reply is "100 OK".
    EXPECT_EQ(find.First().substr(find.First().size() - 8), " big.bin");
    std::string block;
    ASSERT_TRUE(ReadSecurityBlockA(Data("tree/big.bin").c_str(), block));
    EXPECT_EQ(client.Request("READ_SECURITY " + AgentPath(Data("tree/big.bin"))).data, block);
  }
  // The program inherits the variable when it is forked, so this has to run before StartConsole.
  // The files must exist by then as well, for the snapshot to hold them.
  void MakeTree() {
    WriteFile("tree/small.txt", "as it was");
    WriteFile("tree/big.bin", Pattern(1500000, 9));
    setenv("OV_TEST_SNAPSHOT_SOURCE", Data("tree/").c_str(), 1);
  }

  std::string m_folder;
  pid_t m_pid = -1;
  FILE* m_output = nullptr;
};

// The soft and hard limits of a process's open files.
std::pair<unsigned long, unsigned long> OpenFileLimits(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Max open files", 0) == 0) {
      // "Max open files" is 14 characters long; the two numbers after it are the soft and the hard
      // limit.
      std::istringstream fields(line.substr(14));
      unsigned long soft = 0, hard = 0;
      fields >> soft >> hard;
      return {soft, hard};
    }
  // A process that is gone, or a list without that line, gives zeros.
  return {0, 0};
}

TEST_F(CAgentProgramTest, ServesASessionWithoutTLSAndEndsWhenIdle) {
  MakeTree();
  unsigned port = StartConsole(0);
  ASSERT_NE(port, 0u);
  // Room for the descriptors of every session it may serve.
  const unsigned long needed =
      CAgentlessSettings::DEFAULT_MAX_CONNECTIONS * (CAgentlessConnection::MAX_OPEN_FILES + 1ul) + 64;
  auto [soft, hard] = OpenFileLimits(m_pid);
  // A process can raise its soft limit only up to the hard one without special rights, so a lower
  // hard limit is accepted as the best it can reach.
  EXPECT_GE(soft, std::min(needed, hard));
  {
    CAgentClient client;
    ASSERT_TRUE(client.Connect(port));
    ExerciseSession(client);
  }
  // The client went out of scope above and closed its connection; only then can the idle time of 5
  // seconds run out.
  EXPECT_EQ(Wait(), 0);  // ends by itself once idle
  std::ifstream log(m_home + "/agent.log");
  std::string text(std::istreambuf_iterator<char>(log), {});
  EXPECT_NE(text.find("][V3.00][TESTPC][" + Utf8(GetUserNameW()) + "] Started server\n"), std::string::npos);
  EXPECT_NE(text.find("] VSS Link: " + Data("tree/") + " = "), std::string::npos);
  EXPECT_NE(text.find("] Stopped server\n"), std::string::npos);
  // The logon went through this agent, yet the password must not show up in its log.
  EXPECT_EQ(text.find(PASSWORD), std::string::npos);
}

// A request the agent works on for longer than its idle limit (a slow
// snapshot) is activity: the agent answers it and only then, idle, ends.
TEST_F(CAgentProgramTest, ARequestLongerThanTheIdleLimitIsAnswered) {
  MakeTree();
  // The delay of 4 seconds is twice the idle limit of 2 passed below, so an agent that counted
  // only finished requests would end in the middle of the OPEN.
  setenv("OV_TEST_SNAPSHOT_DELAY_MS", "4000", 1);
  unsigned port = StartConsole(0, "", "2");
  // The running agent has its own copy of the environment, so the variable can go at once and does
  // not slow down later tests.
  unsetenv("OV_TEST_SNAPSHOT_DELAY_MS");
  ASSERT_NE(port, 0u);
  {
    CAgentClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_EQ(client.Request(std::string("LIST ") + PASSWORD).Last(), "100 OK");
    EXPECT_EQ(client.Request("OPEN 1 0 0 0 " + AgentPath(Data("tree/small.txt"))).data, "as it was");
  }
  EXPECT_EQ(Wait(), 0);
}

TEST_F(CAgentProgramTest, ServesOverTLSToThePinnedEngineOnly) {
  if (!CNetworkSocket::IsSSLEnabled()) GTEST_SKIP() << "no TLS library";
  ov::test::TempFolder certificates;
  nettest::CertificatePair engine, stranger;
  ASSERT_TRUE(nettest::MakeCertificate(certificates, "engine", engine));
  ASSERT_TRUE(nettest::MakeCertificate(certificates, "stranger", stranger));
  MakeTree();
  unsigned port = StartConsole(1, engine.certificate);
  ASSERT_NE(port, 0u);
  {
    CAgentClient client;
    ASSERT_TRUE(client.Connect(port));
    // The engine opens the TCP connection but takes the server's part in TLS: it presents the
    // certificate, and the agent compares it with the one given on its command line.
    ASSERT_TRUE(client.Socket().SetSSLServerMode(nettest::Text(engine.key), nettest::Text(engine.certificate)));
    ExerciseSession(client);
  }
  {
    // Another engine is refused before a request is read.
    CAgentClient client;
    ASSERT_TRUE(client.Connect(port));
    // The result is left unchecked, since the refusal may show during the handshake or only
    // afterwards. What counts is that the request gets no answer.
    client.Socket().SetSSLServerMode(nettest::Text(stranger.key), nettest::Text(stranger.certificate));
    EXPECT_TRUE(client.Request(std::string("LIST ") + PASSWORD).closed);
  }
  // The refused engine did not bring the agent down: it still ends by itself with 0.
  EXPECT_EQ(Wait(), 0);
}

TEST_F(CAgentProgramTest, ASecondAgentOnTheSamePortDoesNotRun) {
  unsigned port = StartConsole(0);
  ASSERT_NE(port, 0u);
  // Run overwrites both fields, so the first agent's values are kept aside and put back at the
  // end. Without that TearDown would not stop it.
  pid_t first = m_pid;
  FILE* firstOutput = m_output;
  Run({"/APP", "0", COMPUTER, std::to_string(port), "5"});
  EXPECT_EQ(ReadLine(), "Cannot start network server. Check the command line\n");
  EXPECT_EQ(Wait(), 1);
  m_pid = first;
  m_output = firstOutput;
}

TEST_F(CAgentProgramTest, UsageCryptAndInstallFailures) {
  // The idle timeout is missing, which is enough to get the usage line and exit code 1.
  Run({"/APP", "0", COMPUTER, "4355"});
  EXPECT_EQ(ReadLine(), "Usage: agentless /APP ssl_flags computer_name port idle_timeout\n");
  EXPECT_EQ(Wait(), 1);

  WriteFile("plain", "thirteen byte");
  Run({"/CRYPT", "key text", Data("plain"), Data("crypt")});
  EXPECT_EQ(Wait(), 0);
  // Blowfish works on blocks of 8 bytes, so 13 bytes are filled up to 16.
  ASSERT_EQ(fs::file_size(Data("crypt")), 16u);
  std::ifstream in(Data("crypt"), std::ios::binary);
  std::string cipher(std::istreambuf_iterator<char>(in), {});
  CBlowFish blowfish;
  SetBlowfishKeyFromText(blowfish, _T("key text"));
  blowfish.DecryptBuffer(reinterpret_cast<unsigned char*>(cipher.data()),
                         reinterpret_cast<unsigned char*>(cipher.data()), 16);
  // The length of 16 is given explicitly so that the three zero bytes used as filling are part of
  // the comparison.
  EXPECT_EQ(cipher, std::string("thirteen byte\0\0\0", 16));

  Run({"/CRYPT", "key", Data("missing"), Data("out")});
  EXPECT_EQ(Wait(), 1);
  // The missing input is noticed before the output is created, so no empty file is left.
  EXPECT_FALSE(fs::exists(Data("out")));
}

TEST_F(CAgentProgramTest, RunsAsAServiceUntilStopped) {
  Run({"/INSTALL", "OvAgentTest", "LocalSystem", "unused password"});
  int installed = Wait();
  CServiceManager manager(SC_MANAGER_ALL_ACCESS);
  if (installed != 0) {
    // Installing needs the right to write the machine's registry.
    EXPECT_FALSE(manager.IsServiceInstalled(_T("OvAgentTest")));
    GTEST_SKIP() << "services cannot be installed by this account";
  }
  ASSERT_TRUE(manager.IsServiceInstalled(_T("OvAgentTest")));
  const unsigned port = ov::test::StartOnFreePort([&](unsigned candidate) {
    // An idle limit of 600 seconds keeps the service from ending by itself during the test.
    std::vector<std::u16string> texts = {u"0", u"TESTPC", Utf8ToUtf16(std::to_string(candidate)), u"600", u"0",
                                         Utf8ToUtf16(m_home + "/service.log")};
    // The pointers lead into texts, which is complete by now and outlives the call.
    std::vector<const TCHAR*> arguments;
    for (const std::u16string& text : texts) arguments.push_back(text.c_str());
    if (!manager.StartService(_T("OvAgentTest"), static_cast<int>(arguments.size()), arguments.data())) return false;
    // The start returns once the service took it; it listens once it reports running.
    SC_HANDLE service = manager.OpenServiceW(_T("OvAgentTest"), SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    // At most 300 looks with 100 ms between them, so a service stuck in starting holds the test
    // for about 30 seconds and no longer.
    for (int look = 0; look < 300 && service && QueryServiceStatus(service, &status) &&
                       status.dwCurrentState == SERVICE_START_PENDING;
         ++look)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (service) CloseServiceHandle(service);
    CAgentClient probe;
    // Another program may own the port, so a connection alone proves little. NULL needs no logon,
    // and its answer shows that the agent is listening.
    if (probe.Connect(candidate) && probe.Request("NULL NULL").Last() == "100 OK") return true;
    // The service has to be stopped before it can be started again with the next port.
    manager.StopService(_T("OvAgentTest"));
    return false;
  }, 20);
  if (!port) {
    std::ifstream log(m_home + "/service.log");
    // FAIL leaves the test at once, so the service is removed first; otherwise it would stay
    // registered on the machine.
    manager.RemoveDriver(_T("OvAgentTest"));
    FAIL() << "the service did not serve: " << std::string(std::istreambuf_iterator<char>(log), {});
  }
  EXPECT_TRUE(manager.IsServiceRunning(_T("OvAgentTest")));
  CAgentClient client;
  ASSERT_TRUE(client.Connect(port));
  EXPECT_EQ(client.Request(std::string("LIST ") + PASSWORD).Last(), "100 OK");
  // Stopping the service ends the connected session.
  EXPECT_TRUE(manager.StopService(_T("OvAgentTest")));
  // The client made no request since the stop, so the closing must come from the service.
  EXPECT_TRUE(client.IsClosedByPeer());
  EXPECT_FALSE(manager.IsServiceRunning(_T("OvAgentTest")));
  manager.RemoveDriver(_T("OvAgentTest"));
  // The log is read after the stop, when the line about it has been written.
  std::ifstream log(m_home + "/service.log");
  std::string text(std::istreambuf_iterator<char>(log), {});
  EXPECT_NE(text.find("Service 'OvAgentTest' was started on " + std::to_string(port) + " port."), std::string::npos);
  EXPECT_NE(text.find("Service 'OvAgentTest' was stopped."), std::string::npos);
}

}  // namespace
