#include "agentless/AgentlessNetworkServer.h"

#include <arpa/inet.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "AgentlessTestSupport.h"

using namespace agenttest;

namespace {

class CServerTest : public CAgentServerHome {};

TEST_F(CServerTest, ASilentSessionIsClosedAfterItsIdleLimit) {
  m_settings.nConnectionIdleLimit = 1;
  ASSERT_TRUE(Start());
  CAgentClient client;
  ASSERT_TRUE(client.Connect(m_settings.nPort));
  EXPECT_EQ(client.Request("NULL NULL").Last(), "100 OK");
  // The cleanup pass after the limit closes it; its thread then leaves the list.
  EXPECT_TRUE(client.IsClosedByPeer());
  m_server->Stop();
  EXPECT_EQ(m_server->GetSessionCount(), 0);
}

TEST_F(CServerTest, StopEndsConnectedSessionsAndTheRunLoop) {
  m_settings.nConnectionIdleLimit = 0;  // no limit
  ASSERT_TRUE(Start());
  CAgentClient first, second;
  ASSERT_TRUE(first.Connect(m_settings.nPort));
  ASSERT_TRUE(second.Connect(m_settings.nPort));
  EXPECT_EQ(first.Request("NULL NULL").Last(), "100 OK");
  EXPECT_EQ(second.Request("NULL NULL").Last(), "100 OK");
  EXPECT_EQ(m_server->GetSessionCount(), 2);
  std::thread loop([this] { m_server->WaitForIdle(3600); });
  m_server->RequestStop();
  loop.join();
  EXPECT_TRUE(first.IsClosedByPeer());
  EXPECT_TRUE(second.IsClosedByPeer());
  EXPECT_EQ(m_server->GetSessionCount(), 0);
}

// Failed logons count for the client's address, not for its connection:
// a guesser that connects anew for each password is refused at once after
// its third failure, without a check, as one that stays connected is.
TEST_F(CServerTest, FailedLogonsCountPerAddressAcrossConnections) {
  ASSERT_TRUE(Start());
  std::chrono::steady_clock::time_point lastFailure;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    CAgentClient client;
    ASSERT_TRUE(client.Connect(m_settings.nPort));
    const bool early = std::chrono::steady_clock::now() - lastFailure < std::chrono::milliseconds(1000);
    const std::string reply = client.Request("LIST guess " + std::to_string(i)).Last();
    // Only a machine that stalled a whole second between two requests sees
    // the fourth password checked.
    EXPECT_EQ(reply, i == 3 && early ? "500 Too many failed logons from this address: try again later. (1326)"
                                     : "500 The user name or password is incorrect. (1326)");
    if (i < 3) lastFailure = std::chrono::steady_clock::now();
  }
  EXPECT_GE(m_server->GetLogonGuard().GetFailures("127.0.0.1", CAgentlessLogonGuard::Clock::now()), 3);
}

// A connection that does not log on is closed after its logon deadline,
// even when sessions may otherwise stay silent for ever; one that logged on
// stays.
TEST_F(CServerTest, AConnectionThatDoesNotLogOnIsClosedAfterItsDeadline) {
  m_settings.nConnectionIdleLimit = 0;  // no limit
  // Long enough for a logon on a loaded machine under the sanitizer.
  m_settings.nLogonDeadline = 4;
  ASSERT_TRUE(Start());
  CAgentClient stranger, engine;
  ASSERT_TRUE(engine.Connect(m_settings.nPort));
  ASSERT_EQ(engine.Request(std::string("LIST ") + PASSWORD).Last(), "100 OK");
  ASSERT_TRUE(stranger.Connect(m_settings.nPort));
  // Bounded, so that a session that stays open fails the test instead of hanging it.
  stranger.Socket().SetTimeouts(30000);
  char byte;
  EXPECT_EQ(stranger.Socket().Recv(&byte, 1), 0) << "closed by the agent";
  EXPECT_EQ(engine.Request("NULL NULL").Last(), "100 OK");
}

// Thousands of connections that never log on hold at most the limit of
// sessions (and of threads), and the engine, connecting after all of them,
// is served at once.
TEST_F(CServerTest, TheEngineIsServedWhileThousandsOfHostileConnectionsAreOpen) {
  constexpr int kHostile = 3000;
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  const rlimit saved = files;
  if (files.rlim_cur < kHostile + 500) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, kHostile + 500);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < kHostile + 500) GTEST_SKIP() << "no room for " << kHostile << " descriptors";
  ASSERT_TRUE(Start());
  WriteFile("wanted.txt", "served");
  CAgentClient probe;
  const std::string partialLength("\x08\x00", 2);
  const std::string frame = probe.Frame("NULL NULL");

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(m_settings.nPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> hostile;
  for (int i = 0; i < kHostile; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    hostile.push_back(fd);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
    // Some say nothing, some stop inside a frame, some send a request and
    // never read the reply.
    if (i % 3 == 1) send(fd, partialLength.data(), partialLength.size(), MSG_NOSIGNAL);
    if (i % 3 == 2) send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  }

  CAgentClient engine;
  ASSERT_TRUE(engine.Connect(m_settings.nPort));
  EXPECT_EQ(engine.Request(std::string("LIST ") + PASSWORD).Last(), "100 OK");
  EXPECT_EQ(engine.Request("OPEN 1 0 0 0 " + AgentPath(Data("wanted.txt"))).data, "served");
  const int limit = static_cast<int>(CAgentlessSettings::DEFAULT_MAX_CONNECTIONS);
  EXPECT_LE(m_server->GetServedCount(), limit);
  EXPECT_LE(m_server->GetSessionCount(), 2 * limit) << "threads, those that end included";

  for (int fd : hostile) close(fd);
  m_server->Stop();
  setrlimit(RLIMIT_NOFILE, &saved);
}

// Every place taken by a logged-on session: a further connection is refused,
// not left waiting, and the sessions go on.
TEST_F(CServerTest, AConnectionBeyondTheLimitOfLoggedOnSessionsIsRefused) {
  m_settings.nMaxConnections = 2;
  ASSERT_TRUE(Start());
  CAgentClient first, second, third;
  for (CAgentClient* client : {&first, &second}) {
    ASSERT_TRUE(client->Connect(m_settings.nPort));
    ASSERT_EQ(client->Request(std::string("LIST ") + PASSWORD).Last(), "100 OK");
  }
  ASSERT_TRUE(third.Connect(m_settings.nPort));
  EXPECT_TRUE(third.Request("NULL NULL").closed);
  EXPECT_EQ(first.Request("NULL NULL").Last(), "100 OK");
  EXPECT_EQ(second.Request("NULL NULL").Last(), "100 OK");
}

// Without TLS a password crosses the network as good as in clear: the log says so.
TEST_F(CServerTest, StartingWithoutTlsWritesAWarningToTheLog) {
  for (int ssl : {0, 1}) {
    SCOPED_TRACE(ssl);
    std::filesystem::remove(m_home + "/agent.log");
    m_settings.nSSLFlags = ssl;
    ASSERT_TRUE(Start());
    m_server->Stop();
    std::ifstream in(m_home + "/agent.log");
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("Started server"), std::string::npos);
    EXPECT_EQ(log.find("without TLS") != std::string::npos, ssl == 0) << log;
  }
}

TEST_F(CServerTest, TheRunLoopStopsTheServerWhenNothingHappens) {
  ASSERT_TRUE(Start());
  m_server->WaitForIdle(1);
  CAgentClient client;
  EXPECT_FALSE(client.Connect(m_settings.nPort));
}

}  // namespace
