/*
 * Checks the helpers around the tool: its automatic start, the test for a running tool and the
 * places of its files. The automatic start is written and read back through the same exchange
 * function, and once also read as plain text from the desktop entry. The fixture's own home takes
 * the entry and the files, so the user's real autostart folder is left alone.
 */
#include "engine/cdp/CDPToolAPI.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/schedule/AutostartTask.h"
#include "testing/RunningCDPToolLock.h"
#include "testing/TestHome.h"
#include "testing/TestText.h"

namespace {

class CDPToolAPITest : public ov::test::TestHome {};

// A file that cannot be opened reads as an empty string, so the searches in its text fail.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(CDPToolAPITest, AutomaticStartIsADesktopEntryOfTheUser) {
  const std::string file = CAutostartTask::GetEntryFile(CCDPToolAPI::kAutostartEntry);
  // rfind with position 0 tries the start alone: a result of 0 means the path begins with the
  // home.
  EXPECT_EQ(0u, file.rfind(Home(), 0)) << "the test home's autostart folder: " << file;
  ASSERT_TRUE(CCDPToolAPI::UpdateAutoStartupKey(1));
  const std::string text = ReadFile(file);
  EXPECT_NE(std::string::npos, text.find("[Desktop Entry]"));
  EXPECT_NE(std::string::npos, text.find("\"/CDPTOOLMIN\"")) << text;
  // The validator is run where it is installed; elsewhere this check is skipped.
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0)
    EXPECT_EQ(0, std::system(("desktop-file-validate '" + file + "'").c_str())) << text;

  int enabled = 0;
  KString command;
  // A first argument of 0 reads the entry into the other two, 1 writes them.
  ASSERT_TRUE(CCDPToolAPI::ExchangeAutoStartupKey(0, enabled, command));
  EXPECT_EQ(1, enabled);
  EXPECT_EQ(ov::test::ToUtf8(CCDPToolAPI::GetProgramPath()) + " /CDPTOOLMIN", ov::test::ToUtf8(command));
  // It is not one of the scheduler's start-up tasks.
  EXPECT_TRUE(CAutostartTask::List().empty());

  ASSERT_TRUE(CCDPToolAPI::UpdateAutoStartupKey(0));
  ASSERT_TRUE(CCDPToolAPI::ExchangeAutoStartupKey(0, enabled, command));
  EXPECT_EQ(0, enabled);
  EXPECT_TRUE(command.IsEmpty());
  EXPECT_TRUE(CCDPToolAPI::UpdateAutoStartupKey(0)) << "off when already off";
}

TEST_F(CDPToolAPITest, TheCommandLineIsKeptArgumentByArgument) {
  int enabled = 1;
  // Without the C++ escapes these are three arguments: a path with a space, a plain switch, and a
  // text with quotes inside.
  KString command = _T("\"/opt/my programs/OVShell\" /CDPTOOLMIN \"a \\\"quoted\\\" word\"");
  ASSERT_TRUE(CCDPToolAPI::ExchangeAutoStartupKey(1, enabled, command));
  int readEnabled = 0;
  KString read;
  ASSERT_TRUE(CCDPToolAPI::ExchangeAutoStartupKey(0, readEnabled, read));
  EXPECT_EQ(command, read);
  KString empty;
  // Switching on without a command is refused.
  EXPECT_FALSE(CCDPToolAPI::ExchangeAutoStartupKey(1, enabled, empty));
}

TEST_F(CDPToolAPITest, ARunningToolIsSeenByItsLock) {
  EXPECT_FALSE(CCDPToolAPI::IsRunning());
  ov::test::CRunningCDPToolLock tool;
  EXPECT_TRUE(CCDPToolAPI::IsRunning());
  tool.Release();
  EXPECT_FALSE(CCDPToolAPI::IsRunning());
}

TEST_F(CDPToolAPITest, FilesLieInTheUsersDataFolder) {
  for (const KString& file : {CCDPToolAPI::GetIniFileName(), CCDPToolAPI::GetLogFileName()})
    EXPECT_EQ(0u, ov::test::ToUtf8(file).rfind(Home(), 0)) << ov::test::ToUtf8(file);
  EXPECT_TRUE(CCDPToolAPI::Run(1, _T("")));
}
