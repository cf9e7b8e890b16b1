#include "engine/core/BackupRetention.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackupCatalog.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/restore/RestoreInfo.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "util/CharSet.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kStart = 1700000000;

CBackupRetention::CSession Session(const char* name, int backups, int64_t first, int64_t last) {
  CBackupRetention::CSession session;
  session.Folder = KString::GetStringFromANSI(name);
  session.Backups = backups;
  session.FirstTime = first;
  session.LastTime = last;
  return session;
}

CBackupRetention::CRules Rules(int versions, int days, int minimum = 0, int regularPerFull = 0) {
  CBackupRetention::CRules rules;
  rules.Versions = versions;
  rules.Days = days;
  rules.Minimum = minimum;
  rules.RegularPerFull = regularPerFull;
  return rules;
}

}  // namespace

// Sessions a (3 backups, 40..38 days old), b (2, 20..19), c (1, 1 day old):
// a session goes only as a whole, never the newest, and only while the
// sessions after it hold the minimum.
TEST(BackupRetentionRules, OnlyWholeOlderSessionsGoAndNeverTheNewest) {
  const std::vector<CBackupRetention::CSession> sessions = {
      Session("a", 3, kStart - 40 * kDay, kStart - 38 * kDay),
      Session("b", 2, kStart - 20 * kDay, kStart - 19 * kDay),
      Session("c", 1, kStart - 1 * kDay, kStart - 1 * kDay),
  };
  const struct {
    const char* What;
    CBackupRetention::CRules Rules;
    int64_t Now;
    std::vector<size_t> Removed;
  } rows[] = {
      {"no limits keep everything", Rules(0, 0), kStart, {}},
      {"versions 1: only the newest session stays", Rules(1, 0), kStart, {0, 1}},
      {"versions 3: b and c hold 3", Rules(3, 0), kStart, {0}},
      {"versions 4: a is still needed for 4", Rules(4, 0), kStart, {}},
      {"days 30: a is older", Rules(0, 30), kStart, {0}},
      {"days 10: a and b are older", Rules(0, 10), kStart, {0, 1}},
      {"days 1, much later: the newest stays however old", Rules(0, 1), kStart + 100 * kDay, {0, 1}},
      {"days 10, at least 3: c alone holds too few", Rules(0, 10, 3), kStart, {0}},
      {"days 10, at least 4: nothing", Rules(0, 10, 4), kStart, {}},
      {"versions 1, at least 2: b and c hold 3", Rules(1, 0, 2), kStart, {0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    EXPECT_EQ(row.Removed, CBackupRetention::SessionsToRemove(sessions, row.Rules, row.Now));
  }
  EXPECT_TRUE(CBackupRetention::SessionsToRemove({sessions[0]}, Rules(1, 1), kStart + 999 * kDay).empty());
  // A folder whose backups come before and after another session's (a
  // clock set back) goes only when both its parts go.
  const std::vector<CBackupRetention::CSession> split = {
      Session("a", 2, kStart - 5 * kDay, kStart - 4 * kDay),
      Session("b", 1, kStart - 3 * kDay, kStart - 3 * kDay),
      Session("a", 2, kStart - 2 * kDay, kStart - 1 * kDay),
  };
  EXPECT_TRUE(CBackupRetention::SessionsToRemove(split, Rules(3, 0), kStart).empty());
  EXPECT_EQ((std::vector<size_t>{1}), CBackupRetention::SessionsToRemove(split, Rules(2, 0), kStart));
}

TEST(BackupRetentionRules, ARegularRunStartsANewSessionWhenTheNewestIsFull) {
  const struct {
    const char* What;
    int Backups;
    int64_t FirstAge;  // days since the session began
    CBackupRetention::CRules Rules;
    bool NewSession;
  } rows[] = {
      {"no limits", 50, 400, Rules(0, 0), false},
      {"versions 3, 2 backups", 2, 1, Rules(3, 0), false},
      {"versions 3, 3 backups", 3, 1, Rules(3, 0), true},
      {"versions 1 makes every run full", 1, 0, Rules(1, 0), true},
      {"days 7, began 6 days ago", 6, 6, Rules(0, 7), false},
      {"days 7, began 8 days ago", 2, 8, Rules(0, 7), true},
      {"2 regular per full, 2 backups", 2, 1, Rules(0, 0, 0, 2), false},
      {"2 regular per full, 3 backups", 3, 1, Rules(0, 0, 0, 2), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    KString reason;
    const bool result = CBackupRetention::MustStartNewSession(
        Session("s", row.Backups, kStart - row.FirstAge * kDay, kStart), row.Rules, kStart, reason);
    EXPECT_EQ(row.NewSession, result);
    EXPECT_EQ(row.NewSession, !reason.IsEmpty());
  }
}

// A backup whose archive is in parts is one backup of its session: the
// rules count backups, not archives.
TEST(BackupRetentionRules, ABackupInPartsIsOneBackupOfItsSession) {
  ov::test::TempFolder folder;
  KStringArray catalogs;
  const struct {
    const char* Name;
    int64_t Time;
    const char* Session;
    uint32_t Parts;
  } backups[] = {{"full", kStart, "s1", 4}, {"regular", kStart + kDay, "s1", 1}, {"next", kStart + 2 * kDay, "s2", 3}};
  for (const auto& backup : backups) {
    CBackupCatalog catalog;
    catalog.m_nBackupTime = backup.Time;
    catalog.m_strArchiveName = KString::GetStringFromANSI(backup.Name) + _T(".zip");
    catalog.m_strSessionFolder = KString::GetStringFromANSI(backup.Session);
    catalog.m_nArchiveParts = backup.Parts;
    for (uint32_t part = 0; part < backup.Parts; ++part) {
      CBackupCatalog::CRecord record;
      record.Path = "/f" + std::to_string(part);
      record.Part = part;
      catalog.Add(record);
    }
    ASSERT_TRUE(catalog.Save(folder.Path(backup.Name)));
    catalogs.Add(folder.Path(backup.Name));
  }
  CBackedFilesList list;
  ASSERT_TRUE(list.LoadCatalogs(catalogs));
  const std::vector<CBackupRetention::CSession> sessions = CBackupRetention::GetSessions(list);
  ASSERT_EQ(2u, sessions.size());
  EXPECT_EQ(2, sessions[0].Backups);
  EXPECT_EQ(1, sessions[1].Backups);
  KString reason;
  EXPECT_FALSE(CBackupRetention::MustStartNewSession(sessions[1], Rules(2, 0), kStart + 3 * kDay, reason));
}

TEST(BackupRetentionRules, TheSetsFieldsAreTheRules) {
  CReserveSet set;
  set.m_nVersionsToKeep = 4;
  set.m_nDaysToKeep = 9;
  set.m_nRetentionNumber = 2;
  set.m_nScheduleNumber = 5;
  CBackupRetention::CRules rules = CBackupRetention::CRules::Of(set);
  EXPECT_EQ(4, rules.Versions);
  EXPECT_EQ(9, rules.Days);
  EXPECT_EQ(2, rules.Minimum);
  EXPECT_EQ(5, rules.RegularPerFull);
  // A zip copy keeps one copy whatever the set says.
  set.m_nStorageType = CBackupStorageInfo::STORAGE_ZIP_COPY_FOLDER;
  EXPECT_EQ(1, CBackupRetention::CRules::Of(set).Versions);
  set.m_nZipCopyOption = 1;  // "Keep a zip copy": the one before stays too
  EXPECT_EQ(2, CBackupRetention::CRules::Of(set).Versions);
  set.m_nZipCopyOption = 0;
  set.m_nStorageType = CBackupStorageInfo::STORAGE_EMAIL;
  EXPECT_FALSE(CBackupRetention::CRules::Of(set).RemovesAnything());
  EXPECT_EQ(5, CBackupRetention::CRules::Of(set).RegularPerFull);
}

namespace {

// Real runs of a set to a folder storage, each at a chosen time.
class RetentionRunTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    scratch.Write("src/a.txt", "alpha");
    scratch.Write("src/sub/b.txt", "beta");
    set.m_strName = _T("docs");
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T(""));
  }
  // One run at `when` that finds something changed.
  int RunAt(int type, int64_t when) {
    scratch.Write("src/a.txt", "alpha " + std::to_string(when));
    CBackupExecutor executor(set, 1);
    return executor.Run(type, when);
  }
  // Session folder -> the backups (catalogs) it holds on the storage.
  std::map<std::string, int> StoredSessions() {
    std::map<std::string, int> sessions;
    const std::string root = scratch.Native("store/docs");
    if (!fs::exists(root)) return sessions;
    for (const auto& session : fs::directory_iterator(root)) {
      int catalogs = 0;
      for (const auto& file : fs::directory_iterator(session.path()))
        catalogs += file.path().extension() == ".ovcat";
      sessions[session.path().filename().string()] = catalogs;
    }
    return sessions;
  }
  int StoredBackups() {
    int count = 0;
    for (const auto& [name, backups] : StoredSessions()) count += backups;
    return count;
  }
  std::string Log() {
    std::ifstream in(std::string(CImmutableANSIString(set.GetLogFileName(), CP_UTF8)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Restores the newest state into a fresh folder and checks it.
  void ExpectNewestRestores(const std::string& alpha) {
    fs::remove_all(scratch.Native("out"));
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    CRestoreInfo info;
    info.Target = scratch.Path("out/");
    for (int i = 0; i < list.GetSize(); ++i)
      if (!list.GetAt(i)->GetLastVersionInfo()->m_bDeleted) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    ASSERT_EQ(0, set.RunRestore(info, nullptr));
    EXPECT_EQ(alpha, scratch.Read("out" + scratch.Native("src/a.txt")));
    EXPECT_EQ("beta", scratch.Read("out" + scratch.Native("src/sub/b.txt")));
  }

  ov::test::TempFolder scratch;
  CDirInfo set;
};

}  // namespace

// A copy in a folder keeps one copy of the files; with "Keep a zip copy"
// the one before stays beside it.
TEST_F(RetentionRunTest, AZipCopyKeepsTheCopyBeforeWhenAsked) {
  set.m_nStorageType = CBackupStorageInfo::STORAGE_ZIP_COPY_FOLDER;
  for (int keep : {0, 1}) {
    SCOPED_TRACE(keep);
    fs::remove_all(scratch.Native("store"));
    set.m_nZipCopyOption = keep;
    int64_t when = kStart + keep * 86400;
    for (int run = 0; run < 4; ++run) {
      when += 3600;
      ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_REGULAR, when)) << Log();
    }
    EXPECT_EQ(keep ? 2u : 1u, StoredSessions().size());
    ExpectNewestRestores("alpha " + std::to_string(when));
  }
}

// A set that only ever runs regular backups, keeping 3 versions: its
// sessions are cut every 3 backups and the old ones go, so the storage
// holds 3 to 5 backups however long it runs, and the newest always
// restores.
TEST_F(RetentionRunTest, VersionsToKeepBoundTheStorageOfARegularOnlySet) {
  set.m_nVersionsToKeep = 3;
  int64_t when = kStart;
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(run);
    when += 3600;
    ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_REGULAR, when)) << Log();
    EXPECT_LE(StoredBackups(), 5);
    EXPECT_GE(StoredBackups(), std::min(run + 1, 3));
    // The local catalogs follow the storage.
    EXPECT_EQ(StoredBackups(), set.GetCatalogFiles().GetSize());
  }
  EXPECT_LE(StoredSessions().size(), 2u);
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("as many as the set keeps: this run begins a new session"));
  EXPECT_NE(std::string::npos, log.find("Old session removed from the storage by the set's retention: docs_"));
  ExpectNewestRestores("alpha " + std::to_string(when));
}

// The clock set back between two runs: a full run makes a session whose
// time lies between two backups of the session before, and the next run
// joins that older session again. Its newest backups must survive the
// retention that follows.
TEST_F(RetentionRunTest, AClockSetBackLosesNoNewerBackup) {
  set.m_nVersionsToKeep = 3;
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_FULL, kStart)) << Log();
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_REGULAR, kStart + 2 * 3600)) << Log();
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_FULL, kStart + 3600)) << Log();
  const int64_t last = kStart + 3 * 3600;
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_REGULAR, last)) << Log();
  EXPECT_EQ(4, StoredBackups());
  EXPECT_EQ(StoredBackups(), set.GetCatalogFiles().GetSize());
  ExpectNewestRestores("alpha " + std::to_string(last));
}

// Days to keep: a session goes once its newest backup is older than that,
// unless the sessions after it hold fewer than the minimum; a session that
// began longer ago than that is ended by the next run.
TEST_F(RetentionRunTest, DaysToKeepRemoveSessionsThatAgedPastThem) {
  set.m_nDaysToKeep = 10;
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_FULL, kStart));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_REGULAR, kStart + 2 * kDay));
  EXPECT_EQ(1u, StoredSessions().size());
  // Eleven days after the session began a regular run starts a new one ...
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_REGULAR, kStart + 11 * kDay)) << Log();
  EXPECT_EQ(2u, StoredSessions().size());
  EXPECT_EQ(3, StoredBackups());
  // ... and the first goes once its newest backup is ten days old.
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_REGULAR, kStart + 13 * kDay));
  EXPECT_EQ(2, StoredBackups());
  EXPECT_EQ(1u, StoredSessions().size());
  ExpectNewestRestores("alpha " + std::to_string(kStart + 13 * kDay));

  // With a minimum of 3 backups, a session alone too small keeps the one
  // before it, however old.
  set.m_nRetentionNumber = 3;
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_REGULAR, kStart + 30 * kDay));
  EXPECT_EQ(2u, StoredSessions().size());
  EXPECT_EQ(3, StoredBackups());
}

// A run that finds nothing changed still lets old sessions go.
TEST_F(RetentionRunTest, ARunWithoutChangesAppliesTheDaysToo) {
  set.m_nDaysToKeep = 5;
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_FULL, kStart));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_FULL, kStart + 4 * kDay));
  EXPECT_EQ(2u, StoredSessions().size());
  CBackupExecutor unchanged(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, unchanged.Run(CReserveSet::BACKUP_REGULAR, kStart + 6 * kDay));
  EXPECT_NE(std::string::npos, Log().find("No file changed since the last backup."));
  EXPECT_EQ(1u, StoredSessions().size());
  EXPECT_EQ(1, set.GetCatalogFiles().GetSize());
  ExpectNewestRestores("alpha " + std::to_string(kStart + 4 * kDay));
}

// The count of regular runs per full run (the schedule number) cuts the
// sessions even without retention.
TEST_F(RetentionRunTest, RegularRunsPerFullRunStartANewSession) {
  set.m_nScheduleNumber = 2;
  for (int run = 0; run < 7; ++run)
    ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_REGULAR, kStart + run * 3600)) << Log();
  // F R R | F R R | F: nothing removed, every session at most 3 backups.
  const std::map<std::string, int> sessions = StoredSessions();
  ASSERT_EQ(3u, sessions.size());
  int total = 0;
  for (const auto& [name, backups] : sessions) {
    EXPECT_LE(backups, 3) << name;
    total += backups;
  }
  EXPECT_EQ(7, total);
  EXPECT_NE(std::string::npos, Log().find("regular backup(s) followed the last full backup"));
}

// "Keep the versions of deleted files": a session that holds the last saved
// version of a file deleted since stays past the set's limits, and the file
// restores from it; without the flag it goes. Once no session holds such a
// file alone any more, the limits apply again.
TEST_F(RetentionRunTest, DeletedFilesKeepTheirSessionWhenAsked) {
  set.m_nVersionsToKeep = 1;
  for (int keep : {0, 1}) {
    SCOPED_TRACE(keep);
    fs::remove_all(scratch.Native("store"));
    set.DeleteCatalogFiles();
    scratch.Write("src/sub/b.txt", "beta");
    set.m_nRetentionFlag = keep;
    const int64_t start = kStart + keep * 30 * kDay;
    ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_FULL, start)) << Log();
    fs::remove(scratch.Native("src/sub/b.txt"));
    ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_FULL, start + 3600)) << Log();
    ASSERT_EQ(CBackupExecutor::RESULT_OK, RunAt(CReserveSet::BACKUP_FULL, start + 7200)) << Log();
    // The first session holds b's only copy; the second holds nothing alone.
    EXPECT_EQ(keep ? 2u : 1u, StoredSessions().size());
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    const CBackedUpFileInfo* b = list.Find(scratch.Path("src/sub/b.txt"));
    if (!keep) {
      EXPECT_TRUE(b == nullptr || b->GetVersionCount() == 0);
      continue;
    }
    ASSERT_NE(nullptr, b);
    fs::remove_all(scratch.Native("out"));
    CRestoreInfo info;
    info.Target = scratch.Path("out/");
    const CBackedFileVersionInfo* saved = nullptr;
    for (const CBackedFileVersionInfo* version = b->GetFirstVersionInfo(); version; version = version->GetNext())
      if (!version->m_bDeleted) saved = version;
    ASSERT_NE(nullptr, saved);
    info.RestorePoint = saved->m_nBackupTime;
    info.AddLatestVersionToRestoreList(b, nullptr);
    ASSERT_EQ(0, set.RunRestore(info, nullptr)) << Log();
    EXPECT_EQ("beta", scratch.Read("out" + scratch.Native("src/sub/b.txt")));
  }
}
