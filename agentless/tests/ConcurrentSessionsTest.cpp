#include <fstream>
#include <iterator>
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
  // A hundred passwords checked at once (each PAM check starts a program):
  // on a slow machine the last may take longer than the default deadline.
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

// The PAM service as Debian's pam_unix makes it behave: a failed check
// waits two seconds (pam_faildelay stands in for pam_unix's own delay).
class CGuessedAgentTest : public CAgentServerHome {
 protected:
  void SetUp() override {
    CAgentServerHome::SetUp();
    const std::string file = m_home + "/pam.d/ovindo-agentless";
    std::ifstream in(file);
    const std::string rest((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(file) << "auth optional pam_faildelay.so delay=2000000\n" << rest;
  }
};

// Sixteen addresses guess passwords as fast as the agent lets them; the
// account's user, from an address of their own, logs on within the
// deadline: no check waits for another, nor for another's failure delay.
TEST_F(CGuessedAgentTest, ALegitimateLogonSucceedsWhileSixteenAddressesGuess) {
  ASSERT_TRUE(Start());
  CGuessers guessers(m_settings.nPort, 16);
  ASSERT_TRUE(guessers.WaitForFailures(1, std::chrono::seconds(120))) << "the guessers are under way";
  CAgentClient user;
  ASSERT_TRUE(user.ConnectFrom("127.0.0.2", m_settings.nPort));
  user.Socket().SetTimeouts(10000);  // the deadline
  EXPECT_EQ(user.Request(std::string("LIST ") + PASSWORD).Last(), "100 OK");
  EXPECT_EQ(user.Request("NULL NULL").Last(), "100 OK");
}

}  // namespace
