// The summary of a set's last session: read from prepared logs, cached
// beside the log for sets whose storage is not local, reused while the log
// is not newer, and completed with what the page always computes.
#include "shell/CachedSessionInformation.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "engine/core/DirInfo.h"
#include "engine/storages/SendQueueDatabase.h"
#include "engine/schedule/Crontab.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "gui/LangManager.h"
#include "gui/Globals.h"
#include "gui/tests/ShellTestHome.h"
#include "shell/tests/SetCronEntry.h"
#include "testing/CronStandIn.h"
#include "util/CharSet.h"
#include "util/FileUtil.h"
#include "util/KDateUtil.h"
#include "util/KStringArray.h"
#include "util/PathUtil.h"

namespace {

std::string Narrow(const KString& text) {
  CImmutableANSIString bytes(static_cast<const TCHAR*>(text), CP_UTF8);
  return std::string(reinterpret_cast<const char*>(bytes.GetData()), static_cast<size_t>(bytes.GetLength()));
}

// One finished backup section of a set's log.
std::string Section(const char* storage, int files, int result, const char* extra = "") {
  return std::string("BEGIN\tBackup\n") + "INFO\tscanning\n" + "SESSION\tTYPE=Full\n" + "SESSION\tSTORAGE=" +
         storage + "\n" + "SESSION\tTIME=1700000000\n" + "SESSION\tDURATION=75\n" +
         "SESSION\tTOTAL_FILES=" + std::to_string(files) + "\n" + "SESSION\tTOTAL_BYTES=2048\n" + extra +
         "RESULT\tdone " + std::to_string(result) + "\n";
}

class CachedSessionInformationTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    m_set.m_strName = u"Docs";
    m_set.m_strDescription = u"Documents";
    m_set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    m_set.m_FTPLogon.m_strServer = u"backup.example.org(ctrl)";
    MakeFileFolder(m_set.GetLogFileName());
  }
  void TearDown() override {
    ov::test::ShellTestHome::TearDown();
  }

  void WriteLog(const std::string& text) { WriteFile(m_set.GetLogFileName(), text); }
  static void WriteFile(const KString& path, const std::string& text) {
    FILE* f = fopen(Narrow(path).c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  static void SetTime(const KString& path, time_t when) {
    struct utimbuf times = {when, when};
    ASSERT_EQ(utime(Narrow(path).c_str(), &times), 0);
  }
  KString Cache() const { return m_set.GetLogFileName() + u".dat"; }

  CDirInfo m_set;
};

TEST_F(CachedSessionInformationTest, TheLastFinishedSessionIsSummarised) {
  // The last section never finished (a writer died): the one before counts.
  WriteLog(Section("old", 1, 2906) + Section("first", 12, 2908) + "BEGIN\tBackup\nSESSION\tTOTAL_FILES=99\n");
  CCachedSessionInformation info(&m_set);
  info.Load();
  EXPECT_EQ(info.Result, 0);
  EXPECT_EQ(info.TotalFiles, KString(u"12"));
  EXPECT_EQ(info.SessionTime.IsEmpty(), FALSE);
  // Complete: the storage comes from the set, not the log.
  EXPECT_EQ(info.Storage, KString(u"Secure FTP server ( backup.example.org )"));
  EXPECT_EQ(info.EncryptionKey, KString(u"none"));
  // No next run: the text it shares with the toolbar's buttons that lack a caption.
  EXPECT_EQ(info.NextDate, KString(u"(none)"));
  // "Backup type" is the set's, whatever the session names.
  EXPECT_EQ(info.BackupType, KString(u"Regular backup (only new and changed files)"));
  EXPECT_TRUE(IsFileExist(Cache()));
}

// The size of the last run is the formatter's, in whole KB below 1 MB: a
// run of a few small files says "0 KB", and the cache keeps it so. A cache
// newer than the log is taken as it stands.
TEST_F(CachedSessionInformationTest, ASizeIsSaidInWholeKilobytes) {
  const struct {
    const char* bytes;
    const char16_t* shown;
  } rows[] = {{"335", u"0 KB"}, {"1", u"0 KB"}, {"0", u"0 KB"}, {"1024", u"1 KB"}, {"1073741824", u"1,024 MB"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    const std::string size = std::string("SESSION\tTOTAL_BYTES=") + row.bytes + "\n";
    std::remove(Narrow(Cache()).c_str());  // the row before's, as new as this log
    // The good backup, then a run that found nothing new to save.
    WriteLog(Section("s", 2, 2906, size.c_str()) + Section("s", 0, 2906, size.c_str()));
    CCachedSessionInformation info(&m_set);
    info.Load();
    EXPECT_EQ(info.TotalBytes, KString(row.shown));
    CCachedSessionInformation cached(&m_set);
    ASSERT_TRUE(cached.ReadCache());
    EXPECT_EQ(cached.TotalBytes, KString(row.shown));
  }
  WriteLog(Section("s", 2, 2906, "SESSION\tTOTAL_BYTES=335\n"));
  CCachedSessionInformation old(&m_set);
  old.Result = 1;
  old.FileCount = 2;
  old.TotalFiles = u"2";
  old.TotalBytes = KString::FormatSize(7 * 1024);
  ASSERT_TRUE(old.WriteCache());
  SetTime(m_set.GetLogFileName(), 1700000000);
  SetTime(Cache(), 1700000010);
  CCachedSessionInformation info(&m_set);
  info.Load();
  EXPECT_EQ(info.TotalBytes, KString(u"7 KB"));
}

// "Backup type" is the set's own, whatever type its last run was (a first
// run is a full one) or the log names none.
TEST_F(CachedSessionInformationTest, TheBackupTypeIsTheSets) {
  for (const int setType : {CReserveSet::BACKUP_REGULAR, CReserveSet::BACKUP_FULL}) {
    m_set.m_nBackupType = setType;
    const KString shown = setType == CReserveSet::BACKUP_REGULAR ? KString(u"Regular backup (only new and changed files)")
                                                                 : KString(u"Full backup (every file each time)");
    for (const char* type : {"1679", "1680", static_cast<const char*>(nullptr)}) {
      SCOPED_TRACE(testing::Message() << setType << " " << (type ? type : "none"));
      std::string section = Section("s", 3, 2906);
      const size_t at = section.find("SESSION\tTYPE=Full\n");
      section.replace(at, std::string("SESSION\tTYPE=Full\n").size(),
                      type ? std::string("SESSION\tTYPE=") + type + "\n" : std::string());
      WriteLog(section);
      RemoveFile(Cache());
      CCachedSessionInformation info(&m_set);
      info.Load();
      EXPECT_EQ(info.BackupType, shown);
    }
  }
}

// The summary is the last finished backup session alone, whatever it saved
// and however it ended; the cache holds that session and nothing of the
// sessions before it.
TEST_F(CachedSessionInformationTest, TheSummaryIsTheLastFinishedSessionAlone) {
  auto at = [](const std::string& section, const char* time) {
    std::string text = section;
    text.replace(text.find("TIME=1700000000"), 15, std::string("TIME=") + time);
    return text;
  };
  const std::string good = at(Section("s", 12, 2906), "1700000000");
  const std::string unchanged = at(Section("s", 0, 2906), "1700086400");
  const std::string cancelled = at(Section("s", 4, 2910), "1700172800");
  const std::string failed = at(Section("s", 0, 2908), "1700259200");
  struct Row {
    const char* what;
    std::string log;
    time_t last;
    int result;
    const char16_t* files;
  } rows[] = {
      {"a run that found no change", good + unchanged, 1700086400, 1, u"0"},
      {"a cancelled run", good + unchanged + cancelled, 1700172800, 0, u"4"},
      {"a failed one", good + cancelled + failed, 1700259200, 0, u"0"},
      {"a run that saved files", unchanged + good, 1700000000, 1, u"12"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteLog(row.log);
    RemoveFile(Cache());
    CCachedSessionInformation info(&m_set);
    info.Load();
    KString date;
    KDateUtil::TimeToString(row.last, date);
    EXPECT_EQ(date, info.LastDate);
    EXPECT_EQ(row.result, info.Result);
    EXPECT_EQ(KString(row.files), info.TotalFiles);
    CCachedSessionInformation cached(&m_set);
    ASSERT_TRUE(cached.ReadCache());
    EXPECT_EQ(info.LastDate, cached.LastDate);
    EXPECT_EQ(info.FileCount, cached.FileCount);
    // The twelve fields, the result number, the problem and the file count.
    KStringArray fields;
    info.FormatCacheLine().DivideOnParts(fields, '|');
    EXPECT_EQ(fields.GetSize(), 15);
  }
}

// A set brought from another computer (a repair restore) keeps the date of
// its last backup while its log stayed behind: that date is the summary's,
// marked as all there is; a set that never ran has none.
TEST_F(CachedSessionInformationTest, ASetWithoutItsLogKeepsTheDateOfItsLastBackup) {
  RemoveFile(m_set.GetLogFileName());
  m_set.m_nLastBackupTime = 1700000000;
  CCachedSessionInformation info(&m_set);
  info.Load();
  KString date;
  KDateUtil::TimeToString(1700000000, date);
  EXPECT_EQ(date, info.LastDate);
  EXPECT_EQ(1, info.DateFromSetOnly);
  m_set.m_nLastBackupTime = 0;
  CCachedSessionInformation never(&m_set);
  never.Load();
  EXPECT_EQ(0, never.DateFromSetOnly);
  // A log of its own: the log tells.
  WriteLog(Section("s", 3, 2906));
  m_set.m_nLastBackupTime = 1700000000;
  CCachedSessionInformation logged(&m_set);
  logged.Load();
  EXPECT_EQ(0, logged.DateFromSetOnly);
}

// The next date is the scheduler's next run as a date alone, whether cron
// runs or not: where none runs to start it, a note of its own says so, with
// the command that starts it here, for the page to show beside the date.
TEST_F(CachedSessionInformationTest, TheNextDateIsTheTimeAloneAndANoteSaysWhenNoSchedulerRunsToStartIt) {
  WriteLog(Section("first", 12, 2908));
  ASSERT_TRUE(ov::test::AddSetCronEntry(m_set, "0 21 * * *"));
  CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
  const std::string said = "The next backup will not start at its time: the scheduler (cron) does not run. "
                           "An administrator starts it with: " +
                           Narrow(CWindowsScheduleAPI::GetCronStartCommand());
  const struct {
    const char* what;
    bool daemon;
    const char* note;
  } rows[] = {{"no cron", false, said.c_str()}, {"cron runs", true, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ov::test::CFixedCronAnswer cron(row.daemon);
    SYSTEMTIME next{};
    KString when;
    ASSERT_TRUE(scheduler.GetTaskInfo(&m_set, next));
    ASSERT_TRUE(KDateUtil::SystemTimeToString(next, when));
    CCachedSessionInformation info(&m_set);
    info.Load();
    EXPECT_EQ(Narrow(when), Narrow(info.NextDate));
    EXPECT_NE(Narrow(info.NextDate).find(" 21:00"), std::string::npos);
    EXPECT_EQ(row.note, Narrow(info.NextRunNote));
    // The note is not kept with the summary: it follows cron, not the log.
    EXPECT_EQ(Narrow(info.FormatCacheLine()).find("cron"), std::string::npos);
  }
}

// A set without a next run reads "(none)", whether it has no schedule or its
// schedule's entry is not in the cron table; one whose entry is there reads
// its time.
TEST_F(CachedSessionInformationTest, ASetWithoutANextRunReadsNone) {
  WriteLog(Section("first", 12, 2908));
  const struct {
    const char* what;
    bool scheduled;  // the set's trigger is on (daily at 12)
    bool entry;      // its task is in the table
    const char* next;
  } rows[] = {
      {"no schedule", false, false, "(none)"},
      {"scheduled, its entry missing", true, false, "(none)"},
      {"scheduled, its entry there", true, true, " 12:00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    m_set.m_Trigger.m_bOn = row.scheduled ? TRUE : FALSE;
    CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
    scheduler.DeleteTask(&m_set, nullptr);
    if (row.entry) {
      ASSERT_TRUE(ov::test::AddSetCronEntry(m_set, "0 12 * * *"));
    }
    CCachedSessionInformation info(&m_set);
    info.Load();
    const std::string next = Narrow(info.NextDate);
    if (row.entry)
      EXPECT_NE(std::string::npos, next.find(row.next)) << next;
    else
      EXPECT_EQ(row.next, next);
  }
}

TEST_F(CachedSessionInformationTest, TheCacheServesWhileTheLogIsNotNewer) {
  WriteLog(Section("s", 5, 2906));
  const time_t base = 1700000000;
  struct Row {
    const char* what;
    time_t logTime, cacheTime;
    const char16_t* files;  // what the summary shows
  } rows[] = {
      {"same second: the cache", base, base, u"777"},
      {"cache newer: the cache", base, base + 10, u"777"},
      {"log newer: parsed again", base + 10, base, u"5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A cache that differs from the log shows which one was read.
    CCachedSessionInformation planted(&m_set);
    planted.Result = 1;
    planted.TotalFiles = u"777";
    ASSERT_TRUE(planted.WriteCache());
    SetTime(m_set.GetLogFileName(), row.logTime);
    SetTime(Cache(), row.cacheTime);
    CCachedSessionInformation info(&m_set);
    info.Load();
    EXPECT_EQ(info.TotalFiles, KString(row.files));
  }
  // The parse rewrote the cache with the log's summary.
  CCachedSessionInformation reread(&m_set);
  ASSERT_TRUE(reread.ReadCache());
  EXPECT_EQ(reread.TotalFiles, KString(u"5"));
}

TEST_F(CachedSessionInformationTest, ALocalSetNeverReadsOrWritesACache) {
  m_set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  m_set.m_strStoragePath = u"/tmp";
  WriteLog(Section("s", 3, 2906));
  WriteFile(Cache(), "1|0|x|x|x|999|x|0|0|x|x|x");
  CCachedSessionInformation info(&m_set);
  EXPECT_FALSE(info.ReadCache());
  EXPECT_FALSE(info.WriteCache());
  info.Load();
  EXPECT_EQ(info.TotalFiles, KString(u"3"));
  EXPECT_EQ(info.Storage, KString(u"Local or network folder ( /tmp )"));
}

TEST_F(CachedSessionInformationTest, CachedTextsCannotShiftTheFields) {
  CCachedSessionInformation written(&m_set);
  written.Result = 1;
  written.FailedUploads = 2;
  written.Storage = u"a|b%7C";
  written.BackupType = u"type|";
  written.LastDate = u"|date";
  written.TotalFiles = u"1|0";
  written.TotalBytes = u"50% more\nlines";
  written.SentMegabytes = 1.5;
  written.SentFiles = 7;
  written.NextDate = u"next";
  written.EncryptionKey = u"key|name";
  written.SessionTime = u"%";
  written.ResultNumber = 2910;
  written.Problem = u"The storage cannot be used: a|b";
  ASSERT_TRUE(written.WriteCache());
  CCachedSessionInformation read(&m_set);
  ASSERT_TRUE(read.ReadCache());
  EXPECT_EQ(read.Storage, written.Storage);
  EXPECT_EQ(read.BackupType, written.BackupType);
  EXPECT_EQ(read.LastDate, written.LastDate);
  EXPECT_EQ(read.TotalFiles, written.TotalFiles);
  EXPECT_EQ(read.TotalBytes, written.TotalBytes);
  EXPECT_DOUBLE_EQ(read.SentMegabytes, 1.5);
  EXPECT_EQ(read.SentFiles, 7u);
  EXPECT_EQ(read.NextDate, written.NextDate);
  EXPECT_EQ(read.EncryptionKey, written.EncryptionKey);
  EXPECT_EQ(read.SessionTime, written.SessionTime);
  EXPECT_EQ(read.ResultNumber, 2910);
  EXPECT_EQ(read.Problem, written.Problem);

  struct Row {
    const char* line;
    bool read;
  } rows[] = {
      {"1|0|x|x|x|x|x|0|0|x|x", false},          // eleven fields
      {"1|0|x|x|x|x|x|0|0|x|x|x|extra", true},   // extra fields are ignored
      {"", false},
      {"1|0|50%|x|x|x|x|0.5|0|x|x|x", true},     // an older cache's '%' stays as written
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    WriteFile(Cache(), row.line);
    CCachedSessionInformation info(&m_set);
    EXPECT_EQ(!!info.ReadCache(), row.read);
  }
  EXPECT_EQ(CCachedSessionInformation::UnescapeField(u"50%"), KString(u"50%"));
}

TEST_F(CachedSessionInformationTest, StorageTextsByKind) {
  struct Row {
    int kind;
    const char16_t* server;
    const char16_t* storage;
  } rows[] = {
      {CBackupStorageInfo::STORAGE_FTP, u"ftp.example.org", u"FTP server ( ftp.example.org )"},
      {CBackupStorageInfo::STORAGE_FTP, u"s3://bucket/folder", u"S3 online storage ( s3://bucket/folder )"},
      {CBackupStorageInfo::STORAGE_ZIP_COPY_FTP, u"GS://b", u"Google online storage ( GS://b )"},
      {CBackupStorageInfo::STORAGE_FTP, u"azure://c(ssl)", u"Azure online storage ( azure://c )"},
      {CBackupStorageInfo::STORAGE_ZIP_COPY_FOLDER, u"", u"Zip copy in a folder ( /mnt/copy )"},
      {CBackupStorageInfo::STORAGE_FOLDER, u"", u"Local or network folder ( /mnt/copy )"},
      {CBackupStorageInfo::STORAGE_REMOVABLE, u"", u"Removable medium ( /mnt/copy )"},
      {CBackupStorageInfo::STORAGE_EMAIL, u"", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    m_set.m_nStorageType = row.kind;
    m_set.m_FTPLogon.m_strServer = row.server;
    m_set.m_strStoragePath = u"/mnt/copy";
    CCachedSessionInformation info(&m_set);
    info.Complete();
    EXPECT_EQ(info.Storage, KString(row.storage));
  }
}

TEST_F(CachedSessionInformationTest, TheKeyIsNamedForEveryStorage) {
  struct Row {
    int kind;
    const char16_t* key;
    const char16_t* shown;
  } rows[] = {
      {CBackupStorageInfo::STORAGE_FOLDER, u"office key", u"office key"},
      {CBackupStorageInfo::STORAGE_REMOVABLE, u"office key", u"office key"},
      {CBackupStorageInfo::STORAGE_FTP, u"office key", u"office key"},
      {CBackupStorageInfo::STORAGE_FOLDER, u"default", u"a password (no key)"},
      {CBackupStorageInfo::STORAGE_FOLDER, u"", u"none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.key));
    m_set.m_nStorageType = row.kind;
    m_set.m_strKeyName = row.key;
    CCachedSessionInformation info(&m_set);
    info.Complete();
    EXPECT_EQ(info.EncryptionKey, KString(row.shown));
  }
}

// Without a session the archive's own time stands for the last run, as the
// C run time's date text of its local time.
TEST_F(CachedSessionInformationTest, TheArchivesTimeIsTheCRunTimesDateText) {
  m_set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  const KString archive = m_set.GetLogFileName() + u".zip";
  WriteFile(archive, "zip");
  SetTime(archive, 1700000000);
  m_set.m_strArchiveFile = archive;
  const time_t when = 1700000000;
  char expected[64];
  struct tm local;
  ASSERT_NE(localtime_r(&when, &local), nullptr);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  snprintf(expected, sizeof expected, "%s %s %2d %02d:%02d:%02d %d", kDays[local.tm_wday], kMonths[local.tm_mon],
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
  CCachedSessionInformation info(&m_set);
  info.Load();
  EXPECT_EQ(Narrow(info.LastDate), std::string(expected));
  EXPECT_EQ(info.LastDate.GetLength(), 24);
}

TEST_F(CachedSessionInformationTest, ALogWithoutSessionsStillKnowsTheSetsLastBackup) {
  m_set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  m_set.m_strArchiveFile = u"/nowhere/docs.zip";
  CCachedSessionInformation never(&m_set);
  never.Load();
  EXPECT_EQ(never.LastDate, KString(u"never"));
  m_set.m_nLastBackupTime = 1700000000;
  KString expected;
  ASSERT_TRUE(KDateUtil::TimeToString(1700000000, expected));
  CCachedSessionInformation known(&m_set);
  known.Load();
  EXPECT_EQ(known.LastDate, expected);
}

// Archives waiting in the set's send queue are uploads that failed, unless
// the set runs now: then they are its run's own, being sent, and the page
// keeps telling of the last backup that finished.
TEST_F(CachedSessionInformationTest, FailedUploadsMakeTheSessionFailUnlessTheSetIsSendingThem) {
  // The last backup ended well; the next one has begun and not ended.
  WriteLog(Section("s", 5, 2906) + "BEGIN\tBackup\nSESSION\tTIME=1700000600\n");
  m_set.m_strKeyName = u"office key";
  CSendQueueDatabase queue;
  ASSERT_TRUE(queue.Add(m_set.GetSendQueueName(), u"/tmp/a.zip", u"Docs/session/a.zip"));
  ASSERT_TRUE(queue.Add(m_set.GetSendQueueName(), u"/tmp/b.zip", u"Docs/session/b.zip"));
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "the set runs" : "the set does not run");
    // The run holds the set through an object of its own.
    CDirInfo run;
    run.m_strName = m_set.m_strName;
    run.m_strDescription = m_set.m_strDescription;
    if (running) ASSERT_TRUE(run.LockProcess(nullptr));
    CCachedSessionInformation info(&m_set);
    info.Load();
    EXPECT_EQ(info.FailedUploads, running ? 0u : 2u);
    EXPECT_EQ(info.Result, running ? 1 : 0) << "the engine said success";
    EXPECT_EQ(info.EncryptionKey, KString(u"office key"));
    if (running) run.UnLockProcess();
  }
}

}  // namespace
