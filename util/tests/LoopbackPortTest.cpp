// The suite's own way of starting servers on loopback ports, beside a busy
// neighbour: a port found free and then taken by another program's
// outgoing connection before the server listens costs a start, never the
// test. The neighbour here takes the offered port on purpose for the first
// starts, and another one opens and closes connections as fast as it can
// while servers start.
#include "testing/LoopbackPort.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/TempFolder.h"
#include "util/NetworkServerInfo.h"
#include "util/ThreadManager.h"
#include "util/tests/NetTestSupport.h"

namespace {

// Answers one line with the same line, then closes.
DWORD EchoOneLine(LPVOID argument) {
  CNetworkSocket socket(static_cast<SOCKET>(reinterpret_cast<UINT_PTR>(argument)));
  KString line;
  if (socket.RecvLine(line)) socket.SendLine(line);
  return 0;
}

std::string EchoOn(unsigned port, const TCHAR* text) {
  CNetworkSocket client;
  if (!client.Connect(_T("127.0.0.1"), static_cast<int>(port))) return "(no connection)";
  client.SetTimeouts(30000);
  KString line;
  if (!client.SendLine(text) || !client.RecvLine(line)) return "(no answer)";
  return nettest::Utf8(line);
}

// An outgoing loopback connection from `port` to `listener`, as any
// program's connection takes a free port as its source; -1 when the port
// could not be had.
int ConnectOutFrom(unsigned port, unsigned listener) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{}, remote{};
  local.sin_family = remote.sin_family = AF_INET;
  local.sin_addr.s_addr = remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(static_cast<uint16_t>(port));
  remote.sin_port = htons(static_cast<uint16_t>(listener));
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

class LoopbackPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The port locks of the servers live under this folder.
    const char* old = getenv("OVINDO_HOME");
    hadHome = old != nullptr;
    if (old) oldHome = old;
    setenv("OVINDO_HOME", home.Native().c_str(), 1);
    ASSERT_NE(0, nettest::ListenOnAnyPort(target, 4096));
    int port = 0;
    char address[CNetworkSocket::ADDRESS_LENGTH];
    ASSERT_TRUE(target.GetAddress(address, &port, 0));
    targetPort = static_cast<unsigned>(port);
  }
  void TearDown() override {
    EXPECT_TRUE(CThreadManager::WaitForAllAttachedThreads(30000));
    if (hadHome)
      setenv("OVINDO_HOME", oldHome.c_str(), 1);
    else
      unsetenv("OVINDO_HOME");
  }

  ov::test::TempFolder home;
  std::string oldHome;
  bool hadHome = false;
  CNetworkSocket target;  // where the neighbour's connections go
  unsigned targetPort = 0;
};

// Each of the first offers is taken by the neighbour's connection between
// the look and the start (the server cannot listen there); the server
// listens on the port reported, and answers there.
TEST_F(LoopbackPortTest, APortTakenBeforeTheServerListensCostsOnlyAStart) {
  CNetworkServerInfo server;
  server.m_strAddress = _T("127.0.0.1");
  std::vector<int> taken;
  int refused = 0;
  const unsigned port = ov::test::StartOnFreePort([&](unsigned offered) {
    if (taken.size() < 8) {
      const int neighbour = ConnectOutFrom(offered, targetPort);
      if (neighbour >= 0) taken.push_back(neighbour);
    }
    if (server.Start(EchoOneLine, offered)) return true;
    ++refused;
    return false;
  });
  for (int fd : taken) close(fd);
  ASSERT_NE(0u, port) << nettest::Utf8(server.GetErrorText());
  EXPECT_EQ(8u, taken.size());
  EXPECT_EQ(8, refused) << "each port the neighbour held refused the server";
  EXPECT_EQ(port, server.GetPort());
  EXPECT_EQ("here", EchoOn(port, _T("here")));
  server.Stop();
}

// A neighbour opens and closes loopback connections as fast as it can
// (thousands a second) while servers start one after the other: every one
// listens and answers on the port it was given.
TEST_F(LoopbackPortTest, ServersStartBesideANeighbourThatChurnsConnections) {
  std::atomic<bool> stop{false};
  std::atomic<long> opened{0};
  std::vector<std::thread> neighbours;
  for (int i = 0; i < 4; ++i)
    neighbours.emplace_back([&] {
      while (!stop) {
        CNetworkSocket client;
        if (client.Connect(_T("127.0.0.1"), static_cast<int>(targetPort))) ++opened;
      }
    });
  // The neighbour's server takes its connections and lets them go at once.
  std::thread acceptor([&] {
    while (!stop) {
      const SOCKET accepted = target.Accept(nullptr, 100);
      if (accepted != INVALID_SOCKET) closesocket(accepted);
    }
  });
  int started = 0;
  for (int i = 0; i < 100; ++i) {
    CNetworkServerInfo server;
    server.m_strAddress = _T("127.0.0.1");
    const unsigned port = ov::test::StartOnFreePort([&server](unsigned offered) {
      return server.Start(EchoOneLine, offered) != nullptr;
    });
    if (port && EchoOn(port, _T("up")) == "up") ++started;
    server.Stop();
  }
  stop = true;
  for (std::thread& neighbour : neighbours) neighbour.join();
  acceptor.join();
  EXPECT_EQ(100, started);
  EXPECT_GT(opened.load(), 100) << "the neighbour was busy meanwhile";
}

}  // namespace
