#include "agentless/AgentlessNetworkServer.h"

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

TEST_F(CServerTest, TheRunLoopStopsTheServerWhenNothingHappens) {
  ASSERT_TRUE(Start());
  m_server->WaitForIdle(1);
  CAgentClient client;
  EXPECT_FALSE(client.Connect(m_settings.nPort));
}

}  // namespace
