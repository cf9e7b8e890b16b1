#include "exchange/esestub/RemoteCommandServer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "exchange/RemoteCommandArguments.h"
#include "exchange/esestub/RemoteCommand.h"
#include "exchange/esestub/tests/ScriptedHost.h"
#include "testing/TestHome.h"

namespace {

using Step = CScriptedHost::Step;

class RemoteCommandServerTest : public ov::test::TestHome {
 protected:
  // A request for the node list.
  static DWORD Nodes(CRemoteCommandServer& server, CRemoteCommand& call) {
    call.AddString(u"computer");
    return call.Execute(&server);
  }
};

// The demo answers only when the switch is a number other than 0; else the
// call is forwarded, which without a 64-bit library gives 2.
TEST_F(RemoteCommandServerTest, TheDemoAnswersOnlyWhenSwitchedOn) {
  const struct {
    const char* what;
    int dword;  // -1: a text value, -2: no value
    const char* text;
    DWORD status;
  } rows[] = {
      {"missing", -2, nullptr, REMOTE_STATUS_NO_SERVER_FILE},
      {"text 0", -1, "0", REMOTE_STATUS_NO_SERVER_FILE},
      {"DWORD 0", 0, nullptr, REMOTE_STATUS_NO_SERVER_FILE},
      {"text 1", -1, "1", 0},
      {"DWORD 1", 1, nullptr, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TearDown();
    SetUp();
    if (row.dword >= 0) SetBridgeDword("CustomBackupApiDemo", static_cast<DWORD>(row.dword));
    else if (row.text) SetBridgeSetting("CustomBackupApiDemo", row.text);
    CRemoteCommandServer server(1, 1);
    CRemoteCommand call(REMOTE_GET_NODES);
    ASSERT_EQ(row.status, Nodes(server, call));
    if (row.status == 0) {
      ESE_NODE* tree = call.ReadNodeTree();
      ASSERT_NE(nullptr, tree);
      EXPECT_TRUE(std::u16string(tree->wszName) == u"root server");
      FreeNodeTree(tree);
    }
  }
}

TEST_F(RemoteCommandServerTest, ALibraryPathThatNamesNoFileGivesTwo) {
  SetBridgeSetting("64bitApiDll", Home() + "/missing esebcli2.so");
  CRemoteCommandServer server(1, 1);
  CRemoteCommand call(REMOTE_GET_NODES);
  EXPECT_EQ(REMOTE_STATUS_NO_SERVER_FILE, Nodes(server, call));
}

TEST_F(RemoteCommandServerTest, AConfiguredPipeWithoutServerGivesFiveEveryTime) {
  SetBridgeSetting("CustomBackupApiPipeName", "nobody_listens_here");
  CRemoteCommandServer server(3, 1);
  for (int i = 0; i < 2; ++i) {
    CRemoteCommand call(REMOTE_GET_NODES);
    EXPECT_EQ(REMOTE_STATUS_NO_PIPE, Nodes(server, call));
  }
}

TEST_F(RemoteCommandServerTest, RepliesAreReadWholeWithTheirStatus) {
  CScriptedHost host;
  SetBridgeSetting("CustomBackupApiPipeName", host.Name());
  host.Serve({{CScriptedHost::Reply(0, "abc")}, {CScriptedHost::Reply(0xC7FE1F42u, "")}});
  CRemoteCommandServer server;
  CRemoteCommand first(REMOTE_GET_NODES);
  ASSERT_EQ(0u, Nodes(server, first));
  EXPECT_EQ(3u, first.Reply().GetSize());
  CRemoteCommand second(REMOTE_GET_NODES);
  EXPECT_EQ(0xC7FE1F42u, Nodes(server, second));
  host.Join();
  ASSERT_EQ(2u, host.Requests().size());
  EXPECT_TRUE(host.Requests()[0] == std::string(reinterpret_cast<char*>(first.Request().GetData()),
                                                first.Request().GetSize()));
}

// A reply cut short leaves the pipe in an unknown state: the client closes
// it, and the next exchange connects anew instead of reading stale bytes.
TEST_F(RemoteCommandServerTest, AReplyCutShortGivesTwentyOneAndANewConnection) {
  CScriptedHost host;
  SetBridgeSetting("CustomBackupApiPipeName", host.Name());
  std::string partial = CScriptedHost::Reply(0, std::string(100, 'x')).substr(0, 30);
  host.Serve({{partial, false}, {CScriptedHost::Reply(0, "fresh")}});
  CRemoteCommandServer server;
  CRemoteCommand cut(REMOTE_GET_NODES);
  EXPECT_EQ(REMOTE_STATUS_READ_FAILED, Nodes(server, cut));
  EXPECT_EQ(0u, cut.Reply().GetSize());
  CRemoteCommand next(REMOTE_GET_NODES);
  ASSERT_EQ(0u, Nodes(server, next));
  EXPECT_EQ("fresh", std::string(reinterpret_cast<char*>(next.Reply().GetData()), next.Reply().GetSize()));
}

// A reply that claims more than any reply of esehost's (up to 4 GB) is
// refused before anything is reserved for it; the pipe, left in an
// unknown state, is closed and the next exchange connects anew.
TEST_F(RemoteCommandServerTest, AReplyLongerThanAnyGivesTwentyOneAndReservesNothing) {
  const uint32_t lengths[] = {0xFFFFFFFFu, 0xFFFFFFF0u, CRemoteCommandServer::MAX_REPLY + 1};
  for (const uint32_t length : lengths) {
    SCOPED_TRACE(length);
    CScriptedHost host;
    SetBridgeSetting("CustomBackupApiPipeName", host.Name());
    unsigned char header[8];
    PutU32(header, length);
    PutU32(header + 4, 0);
    host.Serve({{std::string(reinterpret_cast<char*>(header), 8) + "abc", false}, {CScriptedHost::Reply(0, "fresh")}});
    CRemoteCommandServer server;
    CRemoteCommand huge(REMOTE_GET_NODES);
    EXPECT_EQ(REMOTE_STATUS_READ_FAILED, Nodes(server, huge));
    EXPECT_EQ(0u, huge.Reply().GetSize());
    EXPECT_LT(huge.Reply().GetAllocatedSize(), 1u << 20);
    CRemoteCommand next(REMOTE_GET_NODES);
    ASSERT_EQ(0u, Nodes(server, next));
    EXPECT_EQ("fresh", std::string(reinterpret_cast<char*>(next.Reply().GetData()), next.Reply().GetSize()));
  }
  // The bytes of a read may fill the caller's buffer, larger as it may be.
  const std::string data(CRemoteCommandServer::MAX_REPLY + 100, 'r');
  unsigned char count[4];
  PutU32(count, static_cast<uint32_t>(data.size()));
  CScriptedHost host;
  SetBridgeSetting("CustomBackupApiPipeName", host.Name());
  host.Serve({{CScriptedHost::Reply(0, std::string(reinterpret_cast<char*>(count), 4) + data)}});
  CRemoteCommandServer server;
  CRemoteCommand read(REMOTE_GET_NODES);
  read.AddString(u"computer");
  std::string buffer(data.size(), '\0');
  CRemoteCommandServer::CReadTarget target;
  target.buffer = buffer.data();
  target.size = static_cast<DWORD>(buffer.size());
  EXPECT_EQ(0u, read.Execute(&server, &target));
  EXPECT_TRUE(target.received);
  EXPECT_TRUE(buffer == data);
}

// An instance list that claims more instances than its bytes can hold is
// refused before anything is reserved for them.
TEST_F(RemoteCommandServerTest, AnInstanceCountBeyondTheReplysBytesIsRefused) {
  const struct {
    const char* what;
    uint32_t count;
    size_t bytes;  // after the count
  } rows[] = {{"a million in 8 bytes", 1000000, 8}, {"two in 70 bytes", 2, 70}, {"one in none", 1, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CRemoteCommand call(REMOTE_GET_NODES + 1);
    unsigned char count[4];
    PutU32(count, row.count);
    call.Reply().Append(count, 4);
    const std::string rest(row.bytes, '\0');
    if (!rest.empty()) call.Reply().Append(reinterpret_cast<const unsigned char*>(rest.data()), static_cast<unsigned>(rest.size()));
    DWORD read = 7;
    EXPECT_EQ(nullptr, call.ReadInstances(&read));
    EXPECT_EQ(7u, read);
  }
}

TEST_F(RemoteCommandServerTest, AServerGoneBeforeTheRequestGivesTwentyNine) {
  CScriptedHost host;
  SetBridgeSetting("CustomBackupApiPipeName", host.Name());
  host.Serve({{CScriptedHost::Reply(0, "")}});
  CRemoteCommandServer server(2, 1);
  CRemoteCommand first(REMOTE_GET_NODES);
  ASSERT_EQ(0u, Nodes(server, first));
  host.Join();  // the host has closed its pipe for good
  CRemoteCommand lost(REMOTE_GET_NODES);
  EXPECT_EQ(REMOTE_STATUS_WRITE_FAILED, Nodes(server, lost));
  // The failed write closed the pipe: the next call looks for the server again.
  CRemoteCommand again(REMOTE_GET_NODES);
  EXPECT_EQ(REMOTE_STATUS_NO_PIPE, Nodes(server, again));
}

TEST_F(RemoteCommandServerTest, GeneratedPipeNamesDifferAndCarryOneHundredTwentyEightRandomBits) {
  KString a = CRemoteCommandServer::NewPipeName(), b = CRemoteCommandServer::NewPipeName();
  EXPECT_NE(a, b);
  int underscore = a.ReverseFind('_');
  ASSERT_GT(underscore, 0);
  EXPECT_EQ(32, a.GetLength() - underscore - 1) << "32 hexadecimal digits";
}

}  // namespace
