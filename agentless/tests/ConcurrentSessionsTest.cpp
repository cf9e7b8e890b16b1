#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AgentlessTestSupport.h"
#include "agentless/AgentlessNetworkServer.h"

using namespace agenttest;

namespace {

constexpr int kSessions = 100;

class CConcurrentSessionsTest : public CAgentServerHome {};

// Every session is connected and logged on before any of them reads, so
// that all of them are open in the agent at the same time.
TEST_F(CConcurrentSessionsTest, AHundredSessionsEachReadTheirOwnFile) {
  for (int i = 0; i < kSessions; ++i) WriteFile("f" + std::to_string(i), Pattern(1000 + 37 * i, i + 1));
  m_settings.nMaxConnections = kSessions;  // far more than the engine needs, to see them run side by side
  // Passwords are checked one at a time: on a slow machine the last of a
  // hundred logons waits longer than the default deadline for its turn.
  m_settings.nLogonDeadline = 600;
  ASSERT_TRUE(Start());
  std::vector<std::string> errors(kSessions);
  std::latch loggedOn(kSessions);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSessions; ++i) {
    threads.emplace_back([&, i] {
      std::string& error = errors[static_cast<size_t>(i)];
      CAgentClient client;
      bool ok = client.Connect(m_settings.nPort);
      CReply logon = ok ? client.Request(std::string("LIST ") + PASSWORD) : CReply();
      loggedOn.count_down();
      if (!ok) {
        error = "no connection";
        return;
      }
      if (logon.Last() != "100 OK") {
        error = "logon: " + logon.Last();
        return;
      }
      loggedOn.wait();
      COpenReply open = ParseOpen(client.Request("OPEN 0 0 0 0 " + AgentPath(Data("f" + std::to_string(i)))));
      if (open.id.empty()) {
        error = "open failed";
        return;
      }
      std::string read;
      for (int step = 0; step < 10; ++step) {
        CReply reply = client.Request("READ " + open.id + " 512");
        if (reply.Last() != "100 OK") {
          error = "read: " + reply.Last();
          return;
        }
        read += reply.data;
        if (reply.data.size() < 512) break;
      }
      if (read != Pattern(1000 + 37 * i, i + 1)) error = "wrong bytes";
      if (client.Request("CLOSE " + open.id).Last() != "100 OK") error = "close failed";
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kSessions; ++i) EXPECT_EQ(errors[static_cast<size_t>(i)], "") << "session " << i;
  m_server->Stop();
  EXPECT_EQ(m_server->GetSessionCount(), 0);
}

}  // namespace
