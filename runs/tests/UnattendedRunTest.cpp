// Runs started as separate processes, as cron and the run commands start
// them: without a display or a runtime folder, with exit codes that tell
// how the run went, and the second process that a run in a process of its
// own starts.
#include <gtest/gtest.h>

#include <string>

#include "engine/base/BackupSettingNames.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/win32/Process.h"
#include "runs/SetRunOperations.h"
#include "runs/tests/RunWindowTestSupport.h"
#include "util/ProcessStarter.h"

namespace {

class UnattendedRunTest : public runtest::CRunWindowTest {
 protected:
  // Runs the probe as cron would: no display, no runtime folder. The exit
  // code, or -1 when it did not start.
  int RunAsCron(const std::string& argument, std::vector<std::string>& output) {
    const std::u16string line = u"/usr/bin/env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u QT_QPA_PLATFORM " +
                                QuoteCommandLineArg(std::u16string(u"" OV_RUN_PROBE), true) + u" " +
                                QuoteCommandLineArg(Utf8ToUtf16(argument), true);
    return Run(line.c_str(), output);
  }
  static int Run(const TCHAR* line, std::vector<std::string>& output) {
    KStringArray out, errors;
    // Expecting 0 tells the code apart: a mismatch reports it in the last
    // error, offset by 1000000.
    const int ran = CProcessStarter::ExecuteWithOutput(line, out, errors, 1, 0, 1);
    const DWORD error = GetLastError();
    output.clear();
    for (int i = 0; i < out.GetSize(); ++i) output.push_back(ov::test::ToUtf8(out[i]));
    // What the program wrote to its error output comes after, marked, for a
    // failure's message.
    for (int i = 0; i < errors.GetSize(); ++i) output.push_back("stderr: " + ov::test::ToUtf8(errors[i]));
    if (ran) return 0;
    return error >= 1000000 ? static_cast<int>(error - 1000000) : -1;
  }
};

bool Has(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const std::string& line : lines)
    if (line == wanted) return true;
  return false;
}

bool HasBox(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (line.rfind("box=", 0) == 0) return true;
  return false;
}

TEST_F(UnattendedRunTest, CronStartsARunWithoutDisplayOrRuntimeFolder) {
  std::vector<std::string> output;
  EXPECT_EQ(0, RunAsCron("/GSI:docs", output)) << testing::PrintToString(output);
  EXPECT_TRUE(Has(output, "platform=offscreen"));
  EXPECT_TRUE(Has(output, "runtime-private=yes"));
  EXPECT_TRUE(Has(output, "ran"));
  EXPECT_FALSE(HasBox(output));
  EXPECT_EQ(1u, Archives().size());
}

TEST_F(UnattendedRunTest, ExitCodesTellFailuresAndSkippedRuns) {
  std::vector<std::string> output;
  EXPECT_EQ(SILENT_RUN_SKIPPED, RunAsCron("/GSF:no such set", output));
  EXPECT_TRUE(Has(output, "no set"));
  set.m_strStoragePath = _T("/proc/no/such/store/");
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  EXPECT_EQ(SILENT_RUN_FAILED, RunAsCron("/GS:docs", output));
  EXPECT_FALSE(HasBox(output));  // nobody is asked, nothing is shown
  EXPECT_NE(std::string::npos, LogText().find("/proc/no/such/store"));
}

TEST_F(UnattendedRunTest, TheSecondProcessFindsTheSetByTheQuotedCommandLine) {
  set.m_strName = _T("docs with \"quotes\" and blanks");
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  const KString line = MakeSeparateRunCommandLine(u"" OV_RUN_PROBE, 1, &set);
  const std::vector<std::u16string> args = SplitCommandLineArgs(std::u16string(static_cast<const TCHAR*>(line)));
  ASSERT_EQ(2u, args.size());
  EXPECT_EQ(u"" OV_RUN_PROBE, args[0]);
  EXPECT_EQ(u"/G:docs with \"quotes\" and blanks", args[1]);
  std::vector<std::string> output;
  // An attended run: it ends with its success message, and exit code 0.
  EXPECT_EQ(0, Run(line, output)) << testing::PrintToString(output);
  EXPECT_TRUE(Has(output, "ran"));
  EXPECT_TRUE(HasBox(output));
  EXPECT_EQ(1u, Archives().size());
}

TEST_F(UnattendedRunTest, TheRunCommandStartsASecondProcessWhenAskedTo) {
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    key.SetIntValue(CBackupSettingNames::SEPARATE_BACKUP_KEY, 1);
  }
  const KString program = GetCurrentModuleFileName();
  ASSERT_TRUE(SetCurrentModuleFileName(u"" OV_RUN_PROBE));
  RunBackup(0, &set, FALSE);  // full, from the main window
  SetCurrentModuleFileName(program);
  // The second process runs the set; this one only waits for its archive.
  EXPECT_TRUE(ui::PumpMessagesUntil([&] { return Archives().size() == 1 && !set.IsGlobalLocked(); }, 120000));
}

}  // namespace
