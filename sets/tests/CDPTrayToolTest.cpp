// The tool's start: one per user (a second start asks the first to show
// itself), and the tool kept in the user's automatic start.
#include "sets/CDPTrayTool.h"

#include <gtest/gtest.h>

#include <future>

#include "engine/schedule/AutostartTask.h"
#include "engine/cdp/CDP.h"
#include "engine/cdp/CDPToolAPI.h"
#include "testing/RunningCDPToolLock.h"
#include "gui/InstanceChannel.h"
#include "gui/tests/ShellTestHome.h"

namespace {

class CDPTrayToolTest : public ov::test::ShellTestHome {};

}  // namespace

// A second start asks the running tool to read its file again: shown
// when a person started it, in the background when the set wizard did.
TEST_F(CDPTrayToolTest, ASecondStartShowsTheRunningTool) {
  for (const int hidden : {1, 0}) {
    SCOPED_TRACE(hidden);
    // The running tool: it holds the user's lock and serves its pipe.
    ov::test::CRunningCDPToolLock running;
    std::promise<KString> received;
    CInstanceChannel channel;
    ASSERT_TRUE(channel.Start(kCDPToolPipeName, [&](const KString& message) { received.set_value(message); }));

    EXPECT_EQ(0, RunCDPTrayTool(hidden, nullptr));
    std::future<KString> message = received.get_future();
    ui::PumpMessagesUntil([&] { return message.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
    ASSERT_EQ(std::future_status::ready, message.wait_for(std::chrono::seconds(0)));
    EXPECT_EQ(KString(hidden ? kCDPToolReloadMessage : kCDPToolShowMessage), message.get());
    channel.Stop();
    running.Release();
  }

  // Even so the tool stays in the automatic start, minimised.
  const std::vector<std::string> command = CAutostartTask::GetEntryCommand(CCDPToolAPI::kAutostartEntry);
  ASSERT_EQ(2u, command.size());
  EXPECT_EQ("/CDPTOOLMIN", command[1]);
}

TEST_F(CDPTrayToolTest, TheGlobalsNameTheToolAndItsHelp) {
  InitCDPGlobals();
  EXPECT_EQ(0, ov::test::ToUtf8(CCDP::Title).rfind(ov::test::ToUtf8(GetProgramName()), 0));
  EXPECT_NE(std::string::npos, ov::test::ToUtf8(CCDP::HelpURL).find("cdp_props.htm"));
  EXPECT_NE(nullptr, CCDP::hAppIcon);
  EXPECT_NE(nullptr, CCDP::hErrorIcon);
}
