/*
 * Checks a set's external commands at three depths. The text tests split command lines and fill in
 * variables without starting a program. ExternalCommandsTest then starts real programs through
 * CBackupExternalCommands::Run and judges them by its return value, by the text of a log file and
 * by marker files that the commands touch. CommandRunTest goes through whole backups and restores,
 * where a marker file per moment shows which commands ran. In both fixtures the commands are added
 * to the set before the run, and the log is read after it.
 */
#include "engine/core/BackupExternalCommands.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/catalog/BackedFilesList.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/base/ProcessObject.h"
#include "engine/restore/RestoreInfo.h"
#include "testing/TestHome.h"
#include "util/CharSet.h"

namespace fs = std::filesystem;

namespace {

KString KText(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }
std::string Utf8Of(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }

// Answers that the process must stop.
class CStopAtOnce : public IProcessMessageController {
 public:
  // Only PM_CONTINUE, the question whether to go on, is answered with 0; other messages get 1.
  int ProcessMessage(int type, void*) override { return type == PM_CONTINUE ? 0 : 1; }
};

// The archive path holds a blank ("s 1") on purpose, so a test can see that a replaced value is
// not split again. The time is fixed and matches the one in LocalTime().
CBackupExternalCommands::CVariables Variables() {
  CBackupExternalCommands::CVariables variables;
  variables.SetName = _T("docs");
  variables.Archive = _T("/store/docs/s 1/docs_1.zip");
  variables.LogFile = _T("/home/u/sets/docs.log.txt");
  variables.Time = 1700000000;
  return variables;
}

// Reads raw bytes, so archives can be compared too. A file that cannot be opened gives an empty
// string, which makes a later search in it fail instead of throwing.
std::string CommandTestRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Formats the same instant as Variables().Time in the machine's own time zone, so the expected
// date and clock hold wherever the tests run. The buffer of 64 is ample for the formats used,
// which give 10 and 8 characters.
std::string LocalTime(const char* format) {
  const time_t when = 1700000000;
  struct tm local {};
  localtime_r(&when, &local);
  char text[64];
  strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace

// Each argument is split first and then gets its variables, so a value with
// blanks or quotes stays one argument and is never read as more.
TEST(BackupExternalCommandsText, VariablesAreReplacedInsideEachArgument) {
  const std::string date = LocalTime("%Y-%m-%d");
  const std::string clock = LocalTime("%H-%M-%S");
  CBackupExternalCommands::CVariables tricky = Variables();
  // Holds a quote, blanks, a semicolon and another variable's name. The expected argument still
  // contains %DATE%, so a value that was put in is not searched for variables again.
  tricky.SetName = KText("x\" $(touch y); \"%DATE%");
  // The rows also fix the finer rules: names match in any case (%log%, %Date%), a lone percent
  // sign, an unknown name and "%%" stay as typed, neighbouring variables join into one argument,
  // and a blank line gives no arguments at all.
  const struct {
    const char* Line;
    CBackupExternalCommands::CVariables Values;
    std::vector<std::string> Arguments;
  } rows[] = {
      {"printf [%s] %SET%", Variables(), {"printf", "[%s]", "docs"}},
      {"cp %ARCHIVE% \"/mnt/copies/%SET%_%DATE%_%TIME%.zip\"",
       Variables(),
       {"cp", "/store/docs/s 1/docs_1.zip", "/mnt/copies/docs_" + date + "_" + clock + ".zip"}},
      {"\"/opt/my tools/scan\" --log=%log% %Date%", Variables(), {"/opt/my tools/scan", "--log=/home/u/sets/docs.log.txt", date}},
      {"echo 100% %UNKNOWN% %%", Variables(), {"echo", "100%", "%UNKNOWN%", "%%"}},
      {"echo %SET%%SET%", Variables(), {"echo", "docsdocs"}},
      {"printf %s %SET%", tricky, {"printf", "%s", "x\" $(touch y); \"%DATE%"}},
      {"  ", Variables(), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Line);
    std::vector<std::string> arguments;
    for (const KString& argument : CBackupExternalCommands::GetArguments(KText(row.Line), row.Values))
      arguments.push_back(Utf8Of(argument));
    EXPECT_EQ(row.Arguments, arguments);
  }
}

TEST(BackupExternalCommandsText, TheReadFileTagNamesTheFileAsTyped) {
  // The tag takes the whole rest of the line as one path, so blanks need no quotes, while outer
  // quotes and surrounding blanks are dropped. It must be the first word and match in full:
  // "#READ_FILE_IN_LOGS" and a tag after "scan" give an empty name, as does a tag without a path.
  const struct {
    const char* Line;
    const char* File;
  } rows[] = {
      {"#READ_FILE_IN_LOG /var/log/scan report.txt", "/var/log/scan report.txt"},
      {"  #READ_FILE_IN_LOG \"/var/log/scan report.txt\" ", "/var/log/scan report.txt"},
      {"#READ_FILE_IN_LOG /tmp/%SET%.txt", "/tmp/docs.txt"},
      {"#READ_FILE_IN_LOG", ""},
      {"#READ_FILE_IN_LOGS /x", ""},
      {"scan #READ_FILE_IN_LOG /x", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Line);
    EXPECT_EQ(std::string(row.File), Utf8Of(CBackupExternalCommands::GetFileToReadInLog(KText(row.Line), Variables())));
  }
}

namespace {

// Commands of a set run for real, their log in a file of the test.
class ExternalCommandsTest : public ov::test::TestHome {
 protected:
  // The base fixture is set up first. The flag must be 1 or Run() would skip the commands, and the
  // log is opened here so that a test can call Run() straight away.
  void SetUp() override {
    ov::test::TestHome::SetUp();
    set.m_strName = _T("docs");
    set.m_bExternalCommands = 1;
    log.SetProcessLogFileName(scratch.Path("log.txt"));
    log.OpenLog(_T("Commands"));
  }
  void Add(int moment, const std::string& line) { set.m_ExternalCommands[moment].Add(KText(line)); }
  // Closes the log before reading its file. A test that wants to run more commands afterwards has
  // to open the log again.
  std::string Log() {
    log.CloseLog();
    return scratch.Read("log.txt");
  }
  // Declared before the log, whose file lies in this folder, so it is destroyed after it.
  ov::test::TempFolder scratch;
  CReserveSet set;
  CProcessLogger log;
};

}  // namespace

TEST_F(ExternalCommandsTest, OutputAndExitCodeReachTheLog) {
  // One line writes to both output streams; both are expected in the log as INFO, since text on
  // the error stream alone does not make a command fail.
  Add(CReserveSet::COMMANDS_AFTER_BACKUP, "/bin/sh -c \"echo out; echo err >&2; exit 0\"");
  // The program receives a backslash and an "n", and printf itself turns them into the line break.
  // "%s" is no variable and passes through unchanged.
  Add(CReserveSet::COMMANDS_AFTER_BACKUP, "printf \"[%s]\\n\" %SET%");
  CBackupExternalCommands commands(set, log, nullptr);
  EXPECT_TRUE(commands.Run(CReserveSet::COMMANDS_AFTER_BACKUP, Variables(), false));
  const std::string text = Log();
  EXPECT_NE(std::string::npos, text.find("INFO\tRunning the command after the backup: /bin/sh -c")) << text;
  EXPECT_NE(std::string::npos, text.find("INFO\t  out\n")) << text;
  EXPECT_NE(std::string::npos, text.find("INFO\t  err\n")) << text;
  EXPECT_NE(std::string::npos, text.find("INFO\t  [docs]\n")) << text;
  EXPECT_NE(std::string::npos, text.find("The command ended with exit code 0.")) << text;
  EXPECT_EQ(std::string::npos, text.find("ERROR")) << text;
}

// Before a run the first failure ends the moment and is an error; at the
// other moments it is a warning and the commands after it still run.
TEST_F(ExternalCommandsTest, AFailureStopsTheCommandsBeforeARunOnly) {
  const struct {
    const char* What;
    bool StopAtFailure;
    const char* Level;
    bool SecondRan;
  } rows[] = {
      {"before a run", true, "ERROR", false},
      {"after a run", false, "WARNING", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    // Both rows share the set and the folder. Without clearing the list, the second row would run
    // the first row's commands as well.
    set.m_ExternalCommands[0].RemoveAll();
    fs::remove(scratch.Native("second"));
    Add(0, "/bin/sh -c \"exit 3\"");
    Add(0, "touch " + scratch.Native("second"));
    CBackupExternalCommands commands(set, log, nullptr);
    // False in both rows: when the second command runs and succeeds, it does not make up for the
    // first one's failure.
    EXPECT_FALSE(commands.Run(0, Variables(), row.StopAtFailure));
    EXPECT_EQ(row.SecondRan, scratch.Exists("second"));
    const std::string text = Log();
    EXPECT_NE(std::string::npos,
              text.find(std::string(row.Level) + "\tThe command before the backup failed with exit code 3:"))
        << text;
    // Log() closed the log, and the next row writes to it again.
    log.OpenLog(_T("Commands"));
  }
}

TEST_F(ExternalCommandsTest, AProgramThatCannotStartIsAFailure) {
  // Unquoted, the line splits at its blanks, so the program sought is the path ending in "no"; the
  // quotes in the next line keep the full name together. Run() is told to go on after a failure,
  // so both are tried.
  Add(0, scratch.Native("no such program") + " --help");
  Add(0, "\"" + scratch.Native("no such program") + "\" --help");
  CBackupExternalCommands commands(set, log, nullptr);
  EXPECT_FALSE(commands.Run(0, Variables(), false));
  const std::string text = Log();
  EXPECT_NE(std::string::npos, text.find("WARNING\tThe command before the backup could not be started")) << text;
}

// No shell stands between the line and the program: what a variable holds
// reaches it as one argument, quotes, semicolons and substitutions and all.
TEST_F(ExternalCommandsTest, AVariableNeverBecomesACommand) {
  CBackupExternalCommands::CVariables variables = Variables();
  const std::string marker = scratch.Native("marker");
  // Three ways to smuggle in a command: after a closing quote and semicolon, in $(...) and in
  // backticks. If a shell read the value, the marker file would appear.
  variables.SetName = KText("a\"; touch " + marker + "; \"$(touch " + marker + ")`touch " + marker + "`");
  Add(0, "printf \"<%s>\\n\" %SET%");
  CBackupExternalCommands commands(set, log, nullptr);
  EXPECT_TRUE(commands.Run(0, variables, true));
  EXPECT_FALSE(fs::exists(marker));
  const std::string text = Log();
  // The angle brackets come from the printf format, so this finds the program's output and shows
  // that the value arrived unaltered.
  EXPECT_NE(std::string::npos, text.find("<" + Utf8Of(variables.SetName) + ">")) << text;
}

// A password given to the program stays out of the log (and so out of the
// notice mail that quotes it): the line is quoted up to it.
TEST_F(ExternalCommandsTest, APasswordOfAFailingCommandStaysOutOfTheLog) {
  // With "sh -c", the words after the script are only its parameters, so the command still ends
  // with code 3 whatever options follow.
  Add(0, "/bin/sh -c \"exit 3\" dump --user=anna --password=hunter2 --all");
  CBackupExternalCommands commands(set, log, nullptr);
  EXPECT_FALSE(commands.Run(0, Variables(), true));
  const std::string text = Log();
  EXPECT_EQ(std::string::npos, text.find("hunter2")) << text;
  // The line break right after "[hidden]" shows that the rest of the line, here "--all", is cut
  // off too.
  EXPECT_NE(std::string::npos, text.find("Running the command before the backup: /bin/sh -c \"exit 3\" dump "
                                         "--user=anna --password=[hidden]\n"))
      << text;
  // The search starts at the failure message, so the earlier "Running" line cannot satisfy it. If
  // that message is absent, the start is npos and the check fails as well.
  EXPECT_NE(std::string::npos, text.find("--password=[hidden]\n", text.find("failed with exit code 3"))) << text;
}

TEST_F(ExternalCommandsTest, ACommandPastItsTimeLimitIsEndedWithWhatItStarted) {
  Add(0, "/bin/sh -c \"echo begun; sleep 600; echo never\"");
  CBackupExternalCommands commands(set, log, nullptr);
  // The limit is in seconds, far below the sleep of 600, so the command can only end by being
  // stopped.
  commands.SetTimeLimit(1);
  EXPECT_FALSE(commands.Run(0, Variables(), true));
  const std::string text = Log();
  EXPECT_NE(std::string::npos, text.find("  begun")) << text;
  // Searched with the level and indent of an output line, because the log also quotes the command
  // line, which itself contains the word "never". The two blanks before "begun" serve the same
  // purpose.
  EXPECT_EQ(std::string::npos, text.find("INFO\t  never")) << text;
  EXPECT_NE(std::string::npos, text.find("ERROR\tThe command before the backup was ended after its time limit of 1 second(s):"))
      << text;
}

// Something a command leaves running keeps its output open; the command is
// done when its own program ends.
TEST_F(ExternalCommandsTest, ACommandIsDoneWhenItsProgramEnds) {
  const std::string pidFile = scratch.Native("pid");
  // The shell puts the sleep in the background, writes its process id to the file and ends. The
  // sleep inherits the shell's output, so waiting for that output to close would take 600 seconds.
  Add(0, "/bin/sh -c \"sleep 600 & echo $! > '" + pidFile + "'; echo left running\"");
  CBackupExternalCommands commands(set, log, nullptr);
  EXPECT_TRUE(commands.Run(0, Variables(), true));
  const pid_t left = static_cast<pid_t>(std::stol(scratch.Read("pid")));
  // kill() returns 0 only if the process still exists, which proves that Run() left it alone; the
  // signal also clears it away after the test.
  EXPECT_EQ(0, kill(left, SIGKILL));
  EXPECT_NE(std::string::npos, Log().find("  left running"));
}

TEST_F(ExternalCommandsTest, ACancelledRunEndsItsCommand) {
  CDirInfo process;
  CStopAtOnce stopper;
  // The stopper has to be in place before Run(), which learns of the cancel through the process
  // object given to the constructor. The other tests of this fixture pass nullptr there.
  ASSERT_TRUE(process.LockProcess(&stopper));
  Add(0, "sleep 600");
  CBackupExternalCommands commands(set, log, &process);
  EXPECT_FALSE(commands.Run(0, Variables(), true));
  process.UnLockProcess();
  EXPECT_NE(std::string::npos, Log().find("ERROR\tThe command before the backup was ended: the run was cancelled:"));
}

TEST_F(ExternalCommandsTest, TheReadFileTagCopiesTheFileIntoTheLog) {
  // Covers a CRLF ending, a plain LF ending and a byte that is not valid UTF-8. The blank after
  // \xff matters: without it the "e" of "end" would be read as another hex digit.
  scratch.Write("report dir/scan report.txt", std::string("Scanned: 12 files\r\nInfected: 0\n\xff end\n"));
  Add(CReserveSet::COMMANDS_AFTER_BACKUP, "#READ_FILE_IN_LOG " + scratch.Native("report dir/scan report.txt"));
  Add(CReserveSet::COMMANDS_AFTER_BACKUP, "#READ_FILE_IN_LOG " + scratch.Native("missing.txt"));
  CBackupExternalCommands commands(set, log, nullptr);
  // False because of the missing file alone: a file that cannot be read counts as a failed
  // command.
  EXPECT_FALSE(commands.Run(CReserveSet::COMMANDS_AFTER_BACKUP, Variables(), false));
  const std::string text = Log();
  EXPECT_NE(std::string::npos, text.find("INFO\tContents of the file " + scratch.Native("report dir/scan report.txt")))
      << text;
  // The line break directly after "files" shows that the carriage return was dropped.
  EXPECT_NE(std::string::npos, text.find("INFO\t  Scanned: 12 files\n")) << text;
  EXPECT_NE(std::string::npos, text.find("INFO\t  Infected: 0\n")) << text;
  // Only the text after the invalid byte is checked, which leaves open how that byte itself is
  // written.
  EXPECT_NE(std::string::npos, text.find(" end\n")) << text;
  EXPECT_NE(std::string::npos, text.find("WARNING\tThe file to copy into the log cannot be read:")) << text;
}

TEST_F(ExternalCommandsTest, NothingRunsWhileTheSetDoesNotRunItsCommands) {
  set.m_bExternalCommands = 0;
  Add(0, "touch " + scratch.Native("ran"));
  CBackupExternalCommands commands(set, log, nullptr);
  // Commands that are switched off count as success, so a caller that stops at a failure goes on.
  EXPECT_TRUE(commands.Run(0, Variables(), true));
  EXPECT_FALSE(scratch.Exists("ran"));
}

namespace {

// Backups and restores of a set with commands at every moment.
class CommandRunTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    scratch.Write("src/a.txt", "alpha");
    set.m_strName = _T("docs");
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T(""));
    set.m_bExternalCommands = 1;
    // Gives each moment a command that leaves a file named after its number and the set, such as
    // "ran0-docs". Tests put a command before it with InsertAt(0, ...) or after it with Add().
    for (int moment = 0; moment < CReserveSet::COMMANDS_COUNT; ++moment)
      Add(moment, "touch \"" + scratch.Native("ran") + std::to_string(moment) + "-%SET%\"");
  }
  void Add(int moment, const std::string& line) { set.m_ExternalCommands[moment].Add(KText(line)); }
  // Which moments' commands ran, as "0-docs ..." in order.
  std::string Ran() {
    // Only the moment's digit is collected: the files "ran1-docs" and "ran4-docs" give "14". The
    // digits stand in numeric order, not in the order in which the commands ran.
    std::string ran;
    for (int moment = 0; moment < CReserveSet::COMMANDS_COUNT; ++moment)
      if (scratch.Exists("ran" + std::to_string(moment) + "-docs")) ran += std::to_string(moment);
    return ran;
  }
  int Archives() {
    int count = 0;
    // A run that was stopped early may not have created the folder, and the iterator would throw
    // on a missing one.
    if (!fs::exists(scratch.Native("store"))) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(scratch.Native("store")))
      count += entry.path().extension() == ".zip";
    return count;
  }
  std::string Log() { return CommandTestRead(Utf8Of(set.GetLogFileName())); }
  ov::test::TempFolder scratch;
  CDirInfo set;
};

}  // namespace

TEST_F(CommandRunTest, ABackupRunsItsCommandsAroundItAndHandsThemTheArchive) {
  // Runs after the fixture's touch command. The copy can only succeed if the archive is finished
  // and in its place by then.
  Add(CReserveSet::COMMANDS_AFTER_BACKUP, "cp %ARCHIVE% \"" + scratch.Native("copy of the archive.zip") + "\"");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  EXPECT_EQ("01", Ran());
  ASSERT_EQ(1, Archives());
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  const CBackedFilesList::CBackupEntry& backup = list.GetBackup(0);
  const std::string session = Utf8Of(set.GetStorageSetFolder() + backup.SessionFolder + _T("/"));
  // The name of the log copy is built from the key below by cutting the 5 characters of "docs_"
  // and the 4 of ".zip", 9 in all: "docs_1.zip" would give "log_1.txt".
  const std::string archive = Utf8Of(backup.ArchiveName);  // "docs_<key>.zip"
  EXPECT_EQ(CommandTestRead(session + archive), scratch.Read("copy of the archive.zip"));
  // The commands' lines are in the run's log copy on the storage too.
  const std::string logCopy = CommandTestRead(session + "log_" + archive.substr(5, archive.size() - 9) + ".txt");
  EXPECT_NE(std::string::npos, logCopy.find("Running the command after the backup: cp ")) << logCopy;
}

// A failing command before the backup means no backup: nothing reaches the
// storage, the run fails, and the commands after the run and for a failure
// still run (they may have to undo what came before).
TEST_F(CommandRunTest, AFailingCommandBeforeTheBackupStopsIt) {
  // Inserted ahead of the touch command, so the absence of "0" from Ran() shows that the moment
  // ended at the failure.
  set.m_ExternalCommands[CReserveSet::COMMANDS_BEFORE_BACKUP].InsertAt(0, _T("false"));
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_EQ("14", Ran());  // the before-command after `false` never ran
  EXPECT_EQ(0, Archives());
  EXPECT_FALSE(set.IsCatalogFilesExist());
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("ERROR\tA command before the backup failed: the backup was not made.")) << log;
  EXPECT_EQ(LOG_RESULT_ERRORS, set.GetProcessResult());
}

TEST_F(CommandRunTest, AFailingCommandAfterTheBackupLeavesWarnings) {
  Add(CReserveSet::COMMANDS_AFTER_BACKUP, "false");
  EXPECT_EQ(CBackupExecutor::RESULT_WARNINGS, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  // No "4" here: a backup that ends with warnings does not run the commands meant for a failure.
  EXPECT_EQ("01", Ran());
  EXPECT_EQ(1, Archives());
}

// A cancel ends the command before the backup and the run; the command
// after it still runs to its end (it may have to undo what came before),
// and a cancel is no failure.
TEST_F(CommandRunTest, ACancelDuringTheCommandBeforeTheBackupCancelsTheRun) {
  set.m_ExternalCommands[CReserveSet::COMMANDS_BEFORE_BACKUP].InsertAt(0, _T("sleep 600"));
  set.m_ExternalCommands[CReserveSet::COMMANDS_AFTER_BACKUP].RemoveAll();
  // Waits a second before it leaves its file, so the file appears only if the pending cancel does
  // not end this command too. %SET% is replaced inside the quoted script before the shell sees it.
  Add(CReserveSet::COMMANDS_AFTER_BACKUP, "/bin/sh -c \"sleep 1; touch '" + scratch.Native("ran1-%SET%") + "'\"");
  CStopAtOnce stopper;
  ASSERT_TRUE(set.LockProcess(&stopper));
  // The executor is built directly instead of through RunBackup(), so that its logger can be asked
  // about the cancel afterwards.
  CBackupExecutor executor(set, 0);
  EXPECT_EQ(CBackupExecutor::RESULT_CANCELED, executor.Run(CReserveSet::BACKUP_FULL));
  set.UnLockProcess();
  EXPECT_EQ(0, Archives());
  // Neither "0", as the sleep was ended before the touch command, nor "4", as a cancel does not
  // count as a failure.
  EXPECT_EQ("1", Ran());
  EXPECT_TRUE(executor.GetLogger().IsProcessWasCanceled());
}

TEST_F(CommandRunTest, ARestoreRunsItsCommandsAndAFailingFirstOneRestoresNothing) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  // Clears the files left by the backup, so Ran() below reports the restore's commands alone.
  // Removing a file that does not exist is no error.
  for (int moment = 0; moment < CReserveSet::COMMANDS_COUNT; ++moment)
    fs::remove(scratch.Native("ran" + std::to_string(moment) + "-docs"));
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo info;
  info.Target = scratch.Path("out/");
  info.AddLatestVersionToRestoreList(list.Find(scratch.Path("src/a.txt")), nullptr);
  ASSERT_EQ(0, set.RunRestore(info, nullptr)) << Log();
  EXPECT_EQ("23", Ran());
  // The file is restored under the target with its full original path, so "/x/src/a.txt" ends up
  // as "out/x/src/a.txt".
  EXPECT_EQ("alpha", scratch.Read("out" + scratch.Native("src/a.txt")));

  for (int moment = 0; moment < CReserveSet::COMMANDS_COUNT; ++moment)
    fs::remove(scratch.Native("ran" + std::to_string(moment) + "-docs"));
  // The first restore's result must go, or the check that the second one restored nothing would
  // find the old file.
  fs::remove_all(scratch.Native("out"));
  set.m_ExternalCommands[CReserveSet::COMMANDS_BEFORE_RESTORE].InsertAt(0, _T("false"));
  CRestoreInfo again;
  again.Target = scratch.Path("out/");
  again.AddLatestVersionToRestoreList(list.Find(scratch.Path("src/a.txt")), nullptr);
  EXPECT_EQ(1, set.RunRestore(again, nullptr));
  // As with a backup, the commands after the run and for a failure still run, while the touch
  // command behind "false" does not.
  EXPECT_EQ("34", Ran());
  EXPECT_FALSE(scratch.Exists("out" + scratch.Native("src/a.txt")));
  EXPECT_NE(std::string::npos, Log().find("ERROR\tA command before the restore failed: nothing was restored."));
}
