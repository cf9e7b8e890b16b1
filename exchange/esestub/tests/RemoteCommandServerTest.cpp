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
