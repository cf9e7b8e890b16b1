#include "engine/catalog/ProcessLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/base/BackupSettingNames.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/catalog/LogSessionInformation.h"
#include "engine/catalog/ReserveLogFileParser.h"
#include "util/FileAPI.h"
#include "util/KDateUtil.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"

namespace {

class ProcessLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { logger.SetProcessLogFileName(folder.Path("set.log")); }

  ov::test::TempFolder folder;
  CProcessLogger logger;
};

}  // namespace

TEST_F(ProcessLoggerTest, SectionsHaveTheReadersFormat) {
  ASSERT_NE(0, logger.OpenLog(_T("Backup Documents")));
  EXPECT_EQ(0, logger.GetLogStartPosition());
  logger.WriteToLog(_T("BACKUP FILE"), _T("/home/u/a.txt"));
  logger.LogInfo(_T("line one\nline two"));
  EXPECT_EQ(0, logger.IsProcessHasErrors());
  ASSERT_NE(0, logger.CloseLog());
  EXPECT_EQ(0, logger.CloseLog()) << "closed once";
  EXPECT_EQ("BEGIN\tBackup Documents\n"
            "BACKUP FILE\t/home/u/a.txt\n"
            "INFO\tline one line two\n"
            "RESULT\t2906\n",
            folder.Read("set.log"));
}

TEST_F(ProcessLoggerTest, AListIsInTheLogWhenItsCallReturns) {
  // A viewer following the log reads a list as soon as it was written,
  // before the section ends; each of its lines counts as its block does.
  ASSERT_NE(0, logger.OpenLog(_T("Restore")));
  KStringArray restored, failed;
  for (int i = 0; i < 300; ++i) restored.Add(KString(_T("/home/u/f")) + ov::test::FromUtf8(std::to_string(i)));
  failed.Add(_T("/home/u/a: disk full"));
  failed.Add(_T("/home/u/b: disk full"));
  const std::string before = folder.Read("set.log");
  logger.WriteStringsToLog(CProcessLogger::LOG_INFO, _T("Files restored:"), _T(""), restored);
  logger.WriteStringsToLog(CProcessLogger::LOG_ERROR, _T("Files not restored:"), _T("- "), failed);
  std::string expected = "INFO\tFiles restored:\n";
  for (int i = 0; i < 300; ++i) expected += "INFO\t/home/u/f" + std::to_string(i) + "\n";
  expected += "ERROR\tFiles not restored:\nERROR\t- /home/u/a: disk full\nERROR\t- /home/u/b: disk full\n";
  EXPECT_EQ(before + expected, folder.Read("set.log"));
  EXPECT_NE(0, logger.IsProcessHasErrors());
  logger.CloseLog();
}

// A section's title is the one its process gives, whatever came before it
// and whenever it opens: runs of one set within one second included.
TEST_F(ProcessLoggerTest, ASectionIsTitledAsItsProcessAsks) {
  logger.SetLogClock([]() -> int64_t { return 1772373909; });
  const struct {
    const char* before;  // the log before the section opens
    const char16_t* title;
  } rows[] = {
      {"", u"Backup: Documents daily"},
      {"BEGIN\tBackup: Documents daily\nRESULT\t2906\n", u"Backup: Documents daily"},
      {"BEGIN\tBackup: Documents daily\nRESULT\t2906\nBEGIN\tBackup: Documents daily\nRESULT\t2906\n",
       u"Backup: Documents daily"},
      {"BEGIN\tRestore: Documents daily\nRESULT\t2906\n", u"Backup: Documents daily"},
      {"", u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.before);
    folder.Write("set.log", row.before);
    ASSERT_NE(0, logger.OpenLog(row.title));
    logger.CloseLog();
    EXPECT_EQ(std::string(row.before) + "BEGIN\t" + ov::test::ToUtf8(KString(row.title)) + "\nRESULT\t2906\n",
              folder.Read("set.log"));
  }
  logger.SetLogClock(nullptr);
}

TEST_F(ProcessLoggerTest, ResultsFollowWhatWasLogged) {
  struct {
    const char* what;
    int errors, warnings, canceled, result;
  } const rows[] = {
      {"clean", 0, 0, 0, LOG_RESULT_SUCCESS},
      {"warning", 0, 1, 0, LOG_RESULT_WARNINGS},
      {"error wins", 1, 1, 0, LOG_RESULT_ERRORS},
      {"cancel wins", 1, 0, 1, LOG_RESULT_CANCELED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_NE(0, logger.OpenLog(_T("run")));
    if (row.errors) logger.LogError(_T("disk full"));
    if (row.warnings) logger.LogWarning(_T("skipped"));
    if (row.canceled) logger.SetProcessCanceled();
    EXPECT_EQ(row.errors, logger.IsProcessHasErrors());
    EXPECT_EQ(row.warnings, logger.IsProcessHasWarnings());
    EXPECT_EQ(row.canceled, logger.IsProcessWasCanceled());
    logger.CloseLog();
    std::string log = folder.Read("set.log");
    EXPECT_EQ("RESULT\t" + std::to_string(row.result) + "\n", log.substr(log.rfind("RESULT")));
  }
}

TEST_F(ProcessLoggerTest, SectionStartsOnItsOwnLineAfterATornWrite) {
  folder.Write("set.log", "BEGIN\told\nERROR\thalf a li");
  ASSERT_NE(0, logger.OpenLog(_T("new")));
  logger.CloseLog();
  std::string log = folder.Read("set.log");
  EXPECT_EQ(static_cast<size_t>(logger.GetLogStartPosition()), log.find("BEGIN\tnew"));
  EXPECT_EQ('\n', log[static_cast<size_t>(logger.GetLogStartPosition()) - 1]);
}

TEST_F(ProcessLoggerTest, UnwritableLogLeavesTheProcessWithoutOne) {
  logger.SetProcessLogFileName(folder.Path("no/such/folder/set.log"));
  EXPECT_EQ(0, logger.OpenLog(_T("x")));
  logger.LogError(_T("still counted"));
  EXPECT_NE(0, logger.IsProcessHasErrors());
  EXPECT_EQ(-1, logger.GetLogStartPosition());
}

TEST_F(ProcessLoggerTest, ParserFindsTheLastSessionsFromTheEnd) {
  // Enough sessions that the search crosses its read blocks.
  std::string bulk(1000, 'x');
  for (int i = 0; i < 60; ++i) {
    ASSERT_NE(0, logger.OpenLog(KString().Format(_T("session %d"), i)));
    for (int j = 0; j < 3; ++j) logger.WriteToLog(_T("BACKUP FILE"), KString::GetStringFromANSI(bulk.c_str()));
    logger.WriteToLog(_T("INFO"), _T("not a BEGIN\tline"));
    logger.CloseLog();
  }
  int64_t last = logger.GetLogStartPosition();
  CAutoCloseFileHandle file(CFileAPI::open_rb(folder.Path("set.log")));
  ASSERT_TRUE(file.IsOK());
  EXPECT_EQ(last, CReserveLogFileParser::GetBeginOfLastLogSessions(file, 1));
  EXPECT_EQ(last, file.tell());
  EXPECT_EQ(0, CReserveLogFileParser::GetBeginOfLastLogSessions(file, 60));
  EXPECT_EQ(-1, CReserveLogFileParser::GetBeginOfLastLogSessions(file, 61));
  int64_t third = CReserveLogFileParser::GetBeginOfLastLogSessions(file, 3);
  std::string log = folder.Read("set.log");
  EXPECT_EQ("BEGIN\tsession 57", log.substr(static_cast<size_t>(third), 16));

  ASSERT_NE(0, CReserveLogFileParser::SaveLastLogSessions(folder.Path("last2.log"), folder.Path("set.log"), 2));
  EXPECT_EQ(log.substr(log.find("BEGIN\tsession 58")), folder.Read("last2.log"));
  EXPECT_EQ(0, CReserveLogFileParser::SaveLastLogSessions(folder.Path("x.log"), folder.Path("missing.log"), 2));
}

TEST_F(ProcessLoggerTest, SessionSummaryIsReadBack) {
  ASSERT_NE(0, logger.OpenLog(_T("backup")));
  logger.LogSessionValue(CLogSessionInformation::TYPE, _T("1680"));
  logger.LogSessionValue(CLogSessionInformation::STORAGE, _T("/mnt/backup"));
  logger.LogSessionValue(CLogSessionInformation::FILES, _T("1234"));
  logger.LogSessionValue(CLogSessionInformation::BYTES, _T("2097152"));
  logger.LogSessionValue(CLogSessionInformation::SENT_BYTES, _T("3145728"));
  logger.LogSessionValue(CLogSessionInformation::DURATION, _T("3725"));
  logger.LogSessionValue(CLogSessionInformation::KEY, _T("default"));
  logger.LogWarning(_T("one file skipped"));
  logger.CloseLog();
  // A later test of the archive writes a section without a summary.
  ASSERT_NE(0, logger.OpenLog(_T("test")));
  logger.CloseLog();

  CAutoCloseFileHandle file(CFileAPI::open_rb(folder.Path("set.log")));
  CLogSessionInformation info;
  auto text = [](int id) { return KString().Format(_T("text %d"), id); };
  ASSERT_EQ(logger.GetLogStartPosition(), CReserveLogFileParser::GetBeginOfLastLogSessions(file, 1));
  EXPECT_EQ(0, info.ParseLogFile(file, text)) << "the test section has no summary";
  ASSERT_EQ(0, CReserveLogFileParser::GetBeginOfLastLogSessions(file, 2));
  ASSERT_NE(0, info.ParseLogFile(file, text));
  EXPECT_NE(0, info.Result) << "warnings are no errors";
  EXPECT_EQ(LOG_RESULT_WARNINGS, info.ResultNumber);
  EXPECT_EQ(KString(_T("text 1680")), info.BackupType);
  EXPECT_EQ(KString(_T("/mnt/backup")), info.Storage);
  EXPECT_EQ(KString(_T("1,234")), info.TotalFiles);
  EXPECT_DOUBLE_EQ(3.0, info.SentMegabytes);
  EXPECT_EQ(KString(_T("01:02:05")), info.SessionTime);
  EXPECT_EQ(KString(_T("default")), info.EncryptionKey);
}

// A session's summary frames its section whatever way it ends; it belongs
// to the next section only, opened or not.
TEST_F(ProcessLoggerTest, ASessionSummaryFramesItsSection) {
  int closing = 0;
  logger.SetNextSessionSummary({{CLogSessionInformation::KEY, _T("office key")}}, [&] {
    ++closing;
    logger.LogSessionValue(CLogSessionInformation::SENT_FILES, _T("1"));
  });
  const int64_t before = static_cast<int64_t>(time(nullptr));
  ASSERT_NE(0, logger.OpenLog(_T("backup")));
  logger.LogError(_T("The storage cannot be used:"));
  logger.LogError(_T("The medium is not there: /media/usb/"));
  logger.CloseLog();
  EXPECT_EQ(closing, 1);
  ASSERT_NE(0, logger.OpenLog(_T("restore")));
  logger.CloseLog();
  EXPECT_EQ(closing, 1) << "the next section is no session";

  const std::string log = folder.Read("set.log");
  const size_t restore = log.find("BEGIN\trestore");
  ASSERT_NE(restore, std::string::npos);
  EXPECT_EQ(log.find("SESSION", restore), std::string::npos);
  EXPECT_LT(log.find("SESSION\tSENT_FILES=1"), log.find("SESSION\tDURATION="));
  EXPECT_LT(log.find("SESSION\tDURATION="), log.find("RESULT"));

  CAutoCloseFileHandle file(CFileAPI::open_rb(folder.Path("set.log")));
  CLogSessionInformation info;
  std::vector<int64_t> sections;
  ASSERT_NE(0, CReserveLogFileParser::ForEachSectionFromEnd(file, [&](int64_t at) {
    sections.push_back(at);
    return !(file.seek(at, SEEK_SET) == at && info.ParseLogFile(file, nullptr));
  }));
  EXPECT_EQ(sections, (std::vector<int64_t>{static_cast<int64_t>(restore), 0}));
  EXPECT_EQ(info.ResultNumber, LOG_RESULT_ERRORS);
  EXPECT_EQ(info.Problem, KString(_T("The storage cannot be used: The medium is not there: /media/usb/")));
  EXPECT_EQ(info.EncryptionKey, KString(_T("office key")));
  EXPECT_EQ(info.SentFiles, 1u);
  // The section's own time, from the clock when it opened.
  const int64_t opened = std::atoll(log.c_str() + log.find("SESSION\tTIME=") + 13);
  EXPECT_GE(opened, before);
  EXPECT_LE(opened, static_cast<int64_t>(time(nullptr)));
  KString when;
  ASSERT_TRUE(KDateUtil::TimeToString(opened, when));
  EXPECT_EQ(info.LastDate, when);
  EXPECT_EQ(info.SessionTime.Left(6), KString(_T("00:00:")));

  // A summary asked for a section that cannot be opened goes with it.
  CProcessLogger nowhere;
  nowhere.SetProcessLogFileName(folder.Path("missing/set.log"));
  nowhere.SetNextSessionSummary({}, [&] { ++closing; });
  EXPECT_EQ(0, nowhere.OpenLog(_T("backup")));
  nowhere.SetProcessLogFileName(folder.Path("other.log"));
  ASSERT_NE(0, nowhere.OpenLog(_T("test")));
  nowhere.CloseLog();
  EXPECT_EQ(closing, 1);
  EXPECT_EQ(folder.Read("other.log").find("SESSION"), std::string::npos);
}

TEST_F(ProcessLoggerTest, UnfinishedSectionIsNoSession) {
  folder.Write("set.log", "BEGIN\tcrashed\nSESSION\tTOTAL_FILES=3\nBEGIN\tnext\nRESULT\t2906\n");
  CAutoCloseFileHandle file(CFileAPI::open_rb(folder.Path("set.log")));
  CLogSessionInformation info;
  EXPECT_EQ(0, info.ParseLogFile(file, nullptr));
}

// The problem a section's summary names (the status page's line): its first
// error, or the first warning of a run that ended with warnings; an entry
// that heads a list takes the list's first line along, and so does each
// line that heads a list of its own, down to the reason.
TEST_F(ProcessLoggerTest, TheProblemReachesTheReasonUnderItsHeads) {
  const struct {
    const char* name;
    const char* entries;  // the section's lines between its summary and its result
    int result;
    const char16_t* problem;
  } rows[] = {
      {"one error", "ERROR\tThe disk is full.\nERROR\tA second one\n", 2908, u"The disk is full."},
      {"a head and its first line", "ERROR\tThe storage cannot be used:\nERROR\tThe medium is not there: /media/usb/\n"
       "ERROR\tA second line\n", 2908, u"The storage cannot be used: The medium is not there: /media/usb/"},
      {"two heads over the reason",
       "ERROR\tThe storage cannot be used:\nERROR\tThe online storage azure://acct/c cannot be used:\n"
       "ERROR\t  Listing azure://acct/c/: the server answered 404 ResourceNotFound  \nERROR\tWhat to do\n", 2908,
       u"The storage cannot be used: The online storage azure://acct/c cannot be used: Listing azure://acct/c/: the "
       u"server answered 404 ResourceNotFound"},
      {"a head whose list another entry broke off",
       "ERROR\tThe storage cannot be used:\nINFO\tsomething else\nERROR\tnot its line\n", 2908,
       u"The storage cannot be used:"},
      {"warnings: the first warning, its heads followed",
       "WARNING\tSome files were skipped:\nWARNING\tThese could not be read:\nWARNING\t/home/a.txt\n"
       "ERROR\tno error counts\n", 2907, u"Some files were skipped: These could not be read: /home/a.txt"},
      {"a success names none", "WARNING\tan old warning\n", 2906, u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    folder.Write("set.log", std::string("BEGIN\tBackup\nSESSION\tTIME=1500000000\n") + row.entries + "RESULT\t" +
                                std::to_string(row.result) + "\n");
    CAutoCloseFileHandle file(CFileAPI::open_rb(folder.Path("set.log")));
    CLogSessionInformation info;
    ASSERT_NE(0, info.ParseLogFile(file, nullptr));
    EXPECT_EQ(std::u16string(row.problem), std::u16string(static_cast<const TCHAR*>(info.Problem)));
  }
}

namespace {

// A home of its own: the setting lives in its settings store.
class DebugLoggingTest : public ov::test::TestHome {};

}  // namespace

// Detailed lines are written only while the advanced setting is exactly
// "yes" when the section opens; a change during the section changes nothing.
TEST_F(DebugLoggingTest, DebugLinesFollowTheSettingOfTheSectionsStart) {
  const struct {
    const TCHAR* Value;  // null: no value
    bool Written;
  } rows[] = {{nullptr, false}, {_T("YES"), false}, {_T("no"), false}, {_T("yes"), true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Value ? ov::test::ToUtf8(row.Value) : std::string("none"));
    ov::test::TempFolder own;
    CProcessLogger log;
    log.SetProcessLogFileName(own.Path("set.log"));
    if (row.Value) ASSERT_TRUE(CReserveConfDB().SetValue(_T("EnableDebugLogging"), row.Value));
    else CReserveConfDB().DeleteValue(_T("EnableDebugLogging"));
    ASSERT_NE(0, log.OpenLog(_T("Backup")));
    CReserveConfDB().SetValue(_T("EnableDebugLogging"), row.Written ? _T("no") : _T("yes"));
    EXPECT_EQ(row.Written, log.IsDebugLogging());
    log.LogDebug(_T("one detail"));
    KStringArray details;
    details.Add(_T("a"));
    log.WriteStringsToLog(CProcessLogger::LOG_DEBUG, _T("details:"), _T("- "), details);
    ASSERT_NE(0, log.CloseLog());
    const std::string text = own.Read("set.log");
    EXPECT_EQ(row.Written ? "DEBUG\tone detail\nDEBUG\tdetails:\nDEBUG\t- a\nRESULT\t2906\n" : "RESULT\t2906\n",
              text.substr(text.find('\n') + 1));
  }
  CReserveConfDB().DeleteValue(_T("EnableDebugLogging"));
}

namespace {

class LogSizeLimitTest : public ov::test::TestHome {
 protected:
  // One run: a section of `lines` file lines of 100 bytes each.
  int64_t Run(CProcessLogger& logger, const TCHAR* title, int lines) {
    EXPECT_NE(0, logger.OpenLog(title));
    for (int i = 0; i < lines; ++i) logger.WriteToLog(_T("BACKUP FILE"), KString(_T('x'), 87));
    EXPECT_NE(0, logger.CloseLog());
    return logger.GetLogStartPosition();
  }
  static std::vector<std::string> Titles(const std::string& log) {
    std::vector<std::string> titles;
    for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
      if (log.compare(at, 6, "BEGIN\t") == 0) titles.push_back(log.substr(at + 6, log.find('\n', at) - at - 6));
      if (log.find('\n', at) == std::string::npos) break;
    }
    return titles;
  }
  ov::test::TempFolder folder;
};

}  // namespace

// The settings' maximum log size (KB) bounds the log: the oldest runs'
// sections go first, whole; the newest run's stays whole even when it alone
// is larger, and its start follows. No bound (0, or none set) keeps all.
TEST_F(LogSizeLimitTest, TheOldestRunsGoFirst) {
  CProcessLogger logger;
  logger.SetProcessLogFileName(folder.Path("set.log"));
  // About 2 KB a run: five runs with no bound stay.
  for (const TCHAR* title : {_T("one"), _T("two"), _T("three"), _T("four"), _T("five")}) Run(logger, title, 20);
  EXPECT_EQ((std::vector<std::string>{"one", "two", "three", "four", "five"}), Titles(folder.Read("set.log")));
  CReserveConfDB().SetIntValue(CBackupSettingNames::MAX_LOG_SIZE_KEY, 0);
  Run(logger, _T("six"), 20);
  EXPECT_EQ(6u, Titles(folder.Read("set.log")).size());

  // 5 KB: the two newest runs fit, the third would not.
  CReserveConfDB().SetIntValue(CBackupSettingNames::MAX_LOG_SIZE_KEY, 5);
  int64_t start = Run(logger, _T("seven"), 20);
  std::string log = folder.Read("set.log");
  EXPECT_LE(log.size(), 5u * 1024);
  EXPECT_EQ((std::vector<std::string>{"six", "seven"}), Titles(log));
  EXPECT_EQ(0, log.compare(static_cast<size_t>(start), 11, "BEGIN\tseven"));

  // A run larger than the bound: it alone is kept, whole, from the start.
  start = Run(logger, _T("eight"), 80);
  log = folder.Read("set.log");
  EXPECT_EQ((std::vector<std::string>{"eight"}), Titles(log));
  EXPECT_EQ(0, start);
  EXPECT_NE(std::string::npos, log.find("RESULT\t2906\n"));
  EXPECT_EQ(0u, log.find("BEGIN\teight"));

  // The bound given as text, as the set-up writes it, is read the same.
  CReserveConfDB().SetValue(CBackupSettingNames::MAX_LOG_SIZE_KEY, _T("5"));
  Run(logger, _T("nine"), 20);
  Run(logger, _T("ten"), 20);
  EXPECT_EQ((std::vector<std::string>{"nine", "ten"}), Titles(folder.Read("set.log")));
}

namespace {

int64_t g_loggerNow = 0;
int64_t LoggerNow() { return g_loggerNow; }

// A section's length is the wall clock: from its opening, or from the
// start of the run it belongs to when its window marked one (the window
// asked the user before the engine opened the section), to its close.
TEST_F(ProcessLoggerTest, TheSectionsLengthIsTheWallClockFromItsRunsStart) {
  logger.SetLogClock(&LoggerNow);
  const struct {
    const char* what;
    int64_t markAt, secondsAgo;  // the run's start marked at markAt, so many seconds ago; markAt 0: none
    bool cleared;                // and forgotten before the section opens
    int64_t duration;            // the section is open from 1010 to 1100
  } rows[] = {
      {"no run's start: from the opening", 0, 0, false, 90},
      {"the run began at 1000", 1005, 5, false, 100},
      {"the run began as the section opened", 1010, 0, false, 90},
      {"a start forgotten", 1005, 5, true, 90},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.markAt) {
      g_loggerNow = row.markAt;
      logger.MarkRunStart(row.secondsAgo);
    }
    if (row.cleared) logger.ClearRunStart();
    g_loggerNow = 1010;
    logger.SetNextSessionSummary({});
    ASSERT_NE(0, logger.OpenLog(_T("backup")));
    g_loggerNow = 1100;
    logger.CloseLog();
    logger.ClearRunStart();
    const std::string log = folder.Read("set.log");
    const size_t section = log.rfind("BEGIN\t");
    EXPECT_NE(std::string::npos, log.find("SESSION\tDURATION=" + std::to_string(row.duration) + "\n", section))
        << log.substr(section);
  }
}

}  // namespace

// The status page names the last backup that ended well and saved files:
// when the bound takes that backup's section and no later run is such a
// backup, its summary stays in front of the runs kept, read as that backup;
// the log still fits, and the newest run stays whole where it begins. Once
// a later backup ends well, the summary goes like any old section.
TEST_F(LogSizeLimitTest, TheLastGoodBackupsSummaryStaysWhenItsRunGoes) {
  CProcessLogger logger;
  logger.SetProcessLogFileName(folder.Path("set.log"));
  const auto backup = [&](const TCHAR* title, const TCHAR* files, bool fails) {
    logger.SetNextSessionSummary({{CLogSessionInformation::FILES, files}, {CLogSessionInformation::BYTES, _T("4096")}});
    EXPECT_NE(0, logger.OpenLog(title));
    for (int i = 0; i < 20; ++i) logger.WriteToLog(_T("BACKUP FILE"), KString(_T('x'), 87));
    if (fails) logger.LogError(_T("The storage could not be reached."));
    EXPECT_NE(0, logger.CloseLog());
    return logger.GetLogStartPosition();
  };
  // The newest section the status page takes for the last good backup, as
  // it reads the log: from the end.
  const auto lastGood = [&] {
    CAutoCloseFileHandle file(CFileAPI::open_rb(folder.Path("set.log")));
    std::string files;
    CReserveLogFileParser::ForEachSectionFromEnd(file, [&](int64_t start) {
      CLogSessionInformation session;
      if (file.seek(start, SEEK_SET) != start || !session.ParseLogFile(file, {}) || !session.Result ||
          session.FileCount == 0)
        return true;
      files = ov::test::ToUtf8(session.TotalFiles);
      return false;
    });
    return files;
  };
  backup(_T("first"), _T("12"), false);
  backup(_T("second"), _T("0"), false);  // nothing had changed
  CReserveConfDB().SetIntValue(CBackupSettingNames::MAX_LOG_SIZE_KEY, 5);
  for (const TCHAR* title : {_T("third"), _T("fourth"), _T("fifth")}) {
    SCOPED_TRACE(ov::test::ToUtf8(title));
    const int64_t start = backup(title, _T("3"), true);
    const std::string log = folder.Read("set.log");
    EXPECT_LE(log.size(), 5u * 1024);
    EXPECT_EQ("12", lastGood());
    EXPECT_EQ("first", Titles(log).front());
    EXPECT_EQ(0, log.compare(static_cast<size_t>(start), 6 + KString(title).GetLength(),
                             "BEGIN\t" + ov::test::ToUtf8(title)));
  }
  const std::string summary = folder.Read("set.log").substr(0, folder.Read("set.log").find("BEGIN\tfourth"));
  EXPECT_EQ(std::string::npos, summary.find("BACKUP FILE")) << summary;
  EXPECT_NE(std::string::npos, summary.find("SESSION\tTOTAL_FILES=12\n")) << summary;
  EXPECT_NE(std::string::npos, summary.find("RESULT\t")) << summary;

  backup(_T("sixth"), _T("7"), false);
  backup(_T("seventh"), _T("0"), true);
  EXPECT_EQ("7", lastGood());
  EXPECT_EQ((std::vector<std::string>{"sixth", "seventh"}), Titles(folder.Read("set.log")));
}

