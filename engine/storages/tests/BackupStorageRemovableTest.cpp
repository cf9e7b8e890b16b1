// A removable medium that is not there is asked for: the device question
// while a backup writes, the restore-path question while a restore reads.
// A folder stands for the medium; the answers make it appear and disappear.
#include "engine/storages/BackupStorageRemovable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/BackupExecutor.h"
#include "engine/core/BackupStorageDownloadCatalogFilesInfo.h"
#include "engine/base/BackupFileNames.h"
#include "engine/base/ProcessMessages.h"
#include "engine/base/ProcessObject.h"
#include "testing/StorageTestSupport.h"
#include "util/NativeText.h"

namespace fs = std::filesystem;

namespace {

// Answers the medium questions through the given functions (called with
// the number of the question, from 1) and records what they carried.
class CMediumAnswers : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    if (type == PM_DEVICE_ERRORS) {
      const KStringArray& lines = *static_cast<KStringArray*>(data);
      deviceReasons.push_back(lines.GetSize() ? ov::test::ToUtf8(lines[0]) : std::string());
      return device ? device(static_cast<int>(deviceReasons.size())) : 0;
    }
    if (type == PM_ASK_RESTORE_PATH) {
      auto* question = static_cast<CRestorePathQuestion*>(data);
      neededArchives.push_back(question->NeededArchives && question->NeededArchives->GetSize()
                                   ? ov::test::ToUtf8((*question->NeededArchives)[0])
                                   : std::string());
      return restorePath ? restorePath(static_cast<int>(neededArchives.size()), *question->Path) : 3;
    }
    if (type == PM_STATUS_TEXT && statusText) statusText();
    return CProcessObject::DefaultAnswer(type, data);
  }

  std::function<int(int)> device;
  std::function<int(int, KString&)> restorePath;
  std::function<void()> statusText;
  std::vector<std::string> deviceReasons, neededArchives;
};

class RemovableStorageTest : public storagetest::CStorageTest {
 protected:
  void SetUp() override {
    CStorageTest::SetUp();
    set.m_nStorageType = CBackupStorageInfo::STORAGE_REMOVABLE;
    set.m_strStoragePath = scratch.Path("medium/Backups/");
  }
  std::string Medium() { return scratch.Native("medium"); }
  void PutIn() { fs::create_directories(Medium()); }
  void TakeOut() { fs::rename(Medium(), scratch.Native("drawer")); }
  void PutBack() { fs::rename(scratch.Native("drawer"), Medium()); }
  size_t ArchivesOnMedium() {
    size_t found = 0;
    if (fs::exists(Medium()))
      for (auto& entry : fs::recursive_directory_iterator(Medium()))
        found += entry.path().extension() == ".zip" ? 1 : 0;
    return found;
  }
  // Restores the newest version of every file with `answers`.
  int Restore(CMediumAnswers& answers, CRestoreInfo& info) {
    CBackedFilesList list;
    set.CreateListOfBackedUpFiles(list, 0);
    info.Target = scratch.Path("restored/");
    for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    return set.RunRestore(info, &answers);
  }
};

// Each row: what the user does at each device question (put the medium in
// or not) and answers; the medium is missing when the backup starts.
struct CMissingMediumCase {
  const char* Name;
  bool Controller;
  bool Silent;
  std::vector<std::pair<bool, int>> Steps;  // (put in first, answer)
  int Result;
};

}  // namespace

TEST_F(RemovableStorageTest, AMissingMediumIsAskedForAndNothingIsMadeInItsPlace) {
  const CMissingMediumCase cases[] = {
      {"put in, then retry", true, false, {{true, 1}}, CBackupExecutor::RESULT_OK},
      {"retry while still out, then put in", true, false, {{false, 1}, {true, 1}}, CBackupExecutor::RESULT_OK},
      {"give up", true, false, {{false, 0}}, CBackupExecutor::RESULT_FAILED},
      {"unattended run", false, true, {}, CBackupExecutor::RESULT_FAILED},
      // Its controller would say "retry" (as a person would): the run must
      // not ask it.
      {"silent run with a controller", true, true, {}, CBackupExecutor::RESULT_FAILED},
  };
  for (const CMissingMediumCase& row : cases) {
    SCOPED_TRACE(row.Name);
    fs::remove_all(Medium());
    set.DeleteCatalogFiles();
    CMediumAnswers answers;
    answers.device = [&](int n) {
      // Questions past the row's steps get "retry" a few times: a run that
      // should not have asked ends all the same.
      if (static_cast<size_t>(n) > row.Steps.size()) return n < 4 ? 1 : 0;
      const auto& step = row.Steps[static_cast<size_t>(n - 1)];
      if (step.first) PutIn();
      return step.second;
    };
    EXPECT_EQ(row.Result, set.RunBackup(CReserveSet::BACKUP_FULL, row.Controller ? &answers : nullptr, row.Silent ? 1 : 0))
        << Log();
    ASSERT_EQ(row.Steps.size(), answers.deviceReasons.size());
    for (const std::string& reason : answers.deviceReasons)
      EXPECT_EQ("The medium is not there: " + scratch.Native("medium") + "/", reason);
    if (row.Result == CBackupExecutor::RESULT_OK) {
      EXPECT_EQ(1u, ArchivesOnMedium());
      ExpectRestoreMatchesSource();
    } else {
      // The backup never lands on the disk the medium would be mounted on.
      EXPECT_FALSE(fs::exists(Medium()));
      EXPECT_NE(std::string::npos, Log().find("The medium is not there"));
      if (row.Silent)
        EXPECT_NE(std::string::npos, Log().find("A silent run does not wait for the medium of the storage " +
                                                scratch.Native("medium/Backups/")))
            << Log();
    }
  }
}

TEST_F(RemovableStorageTest, AMediumTakenOutWhileTheBackupRunsIsAskedForAndTheArchiveWrittenWhenItIsBack) {
  PutIn();
  CMediumAnswers answers;
  bool taken = false;
  answers.statusText = [&]() {
    if (!taken) TakeOut();  // after the storage was found, before the archive is written
    taken = true;
  };
  answers.device = [&](int) {
    PutBack();
    return 1;
  };
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, &answers, 0)) << Log();
  ASSERT_TRUE(taken);
  EXPECT_EQ(1u, answers.deviceReasons.size());
  EXPECT_EQ(1u, ArchivesOnMedium());
  EXPECT_FALSE(fs::exists(scratch.Native("drawer")));
  ExpectRestoreMatchesSource();
}

TEST_F(RemovableStorageTest, ARestoreAsksForTheMediumThatHoldsTheArchiveItNeeds) {
  PutIn();
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  ASSERT_EQ(1u, ArchivesOnMedium());
  std::string archive;
  for (auto& entry : fs::recursive_directory_iterator(Medium()))
    if (entry.path().extension() == ".zip") archive = entry.path().filename().string();
  fs::create_directories(scratch.Native("empty"));

  struct CCase {
    const char* Name;
    // What the user does at question n, with the folder proposed.
    std::function<int(int, KString&)> Answer;
    size_t Questions;
    bool Restored;
  };
  const CCase cases[] = {
      {"the medium put back", [&](int, KString&) { PutBack(); return 4; }, 1, true},
      {"another folder holding a copy",
       [&](int, KString& path) {
         path = scratch.Path("drawer/Backups/docs");  // without the closing '/'
         return 4;
       },
       1, true},
      {"a folder without it, then the medium",
       [&](int n, KString& path) {
         if (n == 1) {
           path = scratch.Path("empty/");
           return 4;
         }
         PutBack();
         return 4;
       },
       2, true},
      {"refused", [&](int, KString&) { return 3; }, 1, false},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.Name);
    TakeOut();
    fs::remove_all(scratch.Native("restored"));
    CMediumAnswers answers;
    answers.restorePath = row.Answer;
    CRestoreInfo info;
    const int result = Restore(answers, info);
    ASSERT_EQ(row.Questions, answers.neededArchives.size());
    for (const std::string& needed : answers.neededArchives) EXPECT_EQ(archive, needed);
    if (row.Restored) {
      EXPECT_EQ(0, result) << Log();
      for (const auto& [path, bytes] : m_Expected) EXPECT_EQ(bytes, storagetest::ReadAll(scratch.Native("restored") + path));
    } else {
      EXPECT_NE(0, result);
      EXPECT_EQ(0, info.RestoredFiles.GetSize());
      EXPECT_NE(std::string::npos, Log().find("The archive is not on the storage"));
    }
    if (!fs::exists(Medium())) PutBack();
  }
}

// Two media used in turn: reading the catalogs from the medium that is in
// keeps those of the backups on the other one, whichever is in.
TEST_F(RemovableStorageTest, ReadingTheCatalogsOfOneMediumKeepsThoseOfTheOthers) {
  PutIn();
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  fs::rename(Medium(), scratch.Native("medium-a"));
  PutIn();
  Write("src/a.txt", "alpha, changed");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  fs::rename(Medium(), scratch.Native("medium-b"));
  const KStringArray local = set.GetCatalogFiles();
  ASSERT_EQ(2, local.GetSize());
  std::vector<std::string> before;
  for (int i = 0; i < local.GetSize(); ++i) before.push_back(storagetest::ReadAll(ov::test::ToUtf8(local[i])));

  for (const char* medium : {"medium-b", "medium-a", "medium-b"}) {
    SCOPED_TRACE(medium);
    fs::rename(scratch.Native(medium), Medium());
    CBackupStorageDownloadCatalogFilesInfo info;
    EXPECT_EQ(0, DownloadCatalogFiles(&set, 0, info, nullptr));
    EXPECT_EQ(1, info.Downloaded);
    const KStringArray after = set.GetCatalogFiles();
    ASSERT_EQ(2, after.GetSize());
    for (int i = 0; i < after.GetSize(); ++i) {
      EXPECT_EQ(local[i], after[i]);
      EXPECT_TRUE(before[static_cast<size_t>(i)] == storagetest::ReadAll(ov::test::ToUtf8(after[i])));
    }
    fs::rename(Medium(), scratch.Native(medium));
  }

  // A catalog of the medium replaces the local one of its name.
  fs::rename(scratch.Native("medium-a"), Medium());
  size_t onMedium = before.size();
  for (auto& entry : fs::recursive_directory_iterator(Medium()))
    for (size_t i = 0; i < before.size(); ++i)
      if (entry.path().filename() == fs::path(ov::test::ToUtf8(local[static_cast<int>(i)])).filename()) onMedium = i;
  ASSERT_LT(onMedium, before.size());
  { std::ofstream(ov::test::ToUtf8(local[static_cast<int>(onMedium)]), std::ios::trunc) << "damaged"; }
  CBackupStorageDownloadCatalogFilesInfo info;
  EXPECT_EQ(0, DownloadCatalogFiles(&set, 0, info, nullptr));
  for (int i = 0; i < local.GetSize(); ++i)
    EXPECT_TRUE(before[static_cast<size_t>(i)] == storagetest::ReadAll(ov::test::ToUtf8(local[i])));
}

namespace {

// Records how far a catalog download tells it is.
class CFetchedCounts : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    if (type == PM_CATALOGS_FETCHED) told.push_back(*static_cast<CCatalogsFetched*>(data));
    return CProcessObject::DefaultAnswer(type, data);
  }
  std::vector<CCatalogsFetched> told;
};

// The download tells the catalogs and bytes of the storage before the first
// catalog and after each, up to all of them.
TEST_F(RemovableStorageTest, ACatalogDownloadTellsHowManyCatalogsAndBytesArrived) {
  PutIn();
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  Write("src/a.txt", "alpha, changed");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_REGULAR, nullptr, 1)) << Log();
  std::vector<uint64_t> sizes;
  for (const auto& entry : fs::recursive_directory_iterator(Medium()))
    if (CBackupFileNames::IsCatalogFile(FromNativeText(entry.path().filename().string())))
      sizes.push_back(entry.file_size());
  ASSERT_EQ(2u, sizes.size());
  const uint64_t all = sizes[0] + sizes[1];

  CFetchedCounts counts;
  CBackupStorageDownloadCatalogFilesInfo info;
  ASSERT_EQ(0, DownloadCatalogFiles(&set, 0, info, &counts));
  ASSERT_EQ(3u, counts.told.size());
  for (size_t i = 0; i < counts.told.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<int>(i), counts.told[i].Fetched);
    EXPECT_EQ(2, counts.told[i].Count);
    EXPECT_EQ(all, counts.told[i].Bytes);
  }
  EXPECT_EQ(0u, counts.told[0].BytesFetched);
  EXPECT_TRUE(counts.told[1].BytesFetched == sizes[0] || counts.told[1].BytesFetched == sizes[1]);
  EXPECT_EQ(all, counts.told[2].BytesFetched);
}

}  // namespace
