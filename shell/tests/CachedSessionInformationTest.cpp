// The summary of a set's last session: read from prepared logs, cached
// beside the log for sets whose storage is not local, reused while the log
// is not newer, and completed with what the page always computes.
#include "shell/CachedSessionInformation.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <string>

#include "engine/core/DirInfo.h"
#include "engine/storages/SendQueueDatabase.h"
#include "engine/schedule/Crontab.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "gui/LangManager.h"
#include "gui/Globals.h"
#include "gui/tests/ShellTestHome.h"
#include "util/CharSet.h"
#include "util/FileUtil.h"
#include "util/KDateUtil.h"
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
  EXPECT_EQ(info.BackupType, KString(u"Regular backup (only new and changed files)"));
  EXPECT_TRUE(IsFileExist(Cache()));
}

// The next run of the set's task, and where no scheduler runs to start it,
// that it will not start.
TEST_F(CachedSessionInformationTest, TheNextRunSaysWhenNoSchedulerRunsToStartIt) {
  WriteLog(Section("first", 12, 2908));
  CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
  CCrontab table;
  ASSERT_TRUE(table.Update([&](CCronTable& cron) {
    CCronTable::Entry entry;
    EXPECT_TRUE(scheduler.MakeEntry(Narrow(scheduler.GetTaskName(&m_set, nullptr)), "0 21 * * *", "/bin/true", {}, 0, entry));
    return cron.Add(entry);
  }));
  // Whether a cron daemon runs belongs to the machine: the page is judged
  // against what it was while the page was made.
  const bool before = CWindowsScheduleAPI::IsDaemonRunning();
  CCachedSessionInformation info(&m_set);
  info.Load();
  const bool after = CWindowsScheduleAPI::IsDaemonRunning();
  const std::string next = Narrow(info.NextDate);
  EXPECT_NE(next.find(" 21:00"), std::string::npos) << next;
  const std::string said = ", but it will not start: the scheduler (cron) does not run. An administrator starts it with: "
                           "sudo service cron start";
  if (before == after) EXPECT_EQ(next.find(said) != std::string::npos, !before) << next;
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
  EXPECT_EQ(info.Storage, KString(u"Local or network folder"));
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

TEST_F(CachedSessionInformationTest, FailedUploadsMakeTheSessionFail) {
  WriteLog(Section("s", 5, 2906));
  m_set.m_strKeyName = u"office key";
  CSendQueueDatabase queue;
  ASSERT_TRUE(queue.Add(m_set.GetSendQueueName(), u"/tmp/a.zip", u"Docs/session/a.zip"));
  ASSERT_TRUE(queue.Add(m_set.GetSendQueueName(), u"/tmp/b.zip", u"Docs/session/b.zip"));
  CCachedSessionInformation info(&m_set);
  info.Load();
  EXPECT_EQ(info.FailedUploads, 2u);
  EXPECT_EQ(info.Result, 0) << "the engine said success";
  EXPECT_EQ(info.EncryptionKey, KString(u"office key"));
}

}  // namespace
