#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "engine/core/ArchiveFileTester.h"
#include "engine/core/ArchiveLocator.h"
#include "engine/core/BackupExecutor.h"
#include "engine/storages/media/BackupStorageTape.h"
#include "engine/catalog/DiskLabelsDatabase.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/storages/media/TapeVolume.h"
#include "testing/StorageTestSupport.h"
#include "testing/TapeTestSupport.h"

namespace fs = std::filesystem;
using tapetest::UnitKind;

namespace {

std::string Narrow(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }

// Answers the questions of a run as a test says, and notes them.
class CTapeRunController : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    if (type == PM_DEVICE_ERRORS) {
      const auto* lines = static_cast<KStringArray*>(data);
      for (int i = 0; i < lines->GetSize(); ++i) deviceErrors.push_back(Narrow((*lines)[i]));
      return onDeviceErrors ? onDeviceErrors() : 0;
    }
    if (type == PM_CONTINUE) return ++continues > stopAfter ? 0 : 1;
    if (type == PM_ASK_RESTORE_PATH) return onRestorePath ? onRestorePath(*static_cast<CRestorePathQuestion*>(data)) : 3;
    if (type == PM_STATUS_TEXT) statuses.insert(static_cast<int>(ProcessMessageValue(data)));
    if (type == PM_PROGRESS) {
      const auto* pair = static_cast<const CProgressPair*>(data);
      progress.emplace_back(pair->Done, pair->Total);
    }
    return 1;
  }
  std::function<int()> onDeviceErrors;
  std::function<int(CRestorePathQuestion&)> onRestorePath;
  std::vector<std::string> deviceErrors;
  std::set<int> statuses;
  std::vector<std::pair<uint64_t, uint64_t>> progress;  // done, total
  int continues = 0;
  int stopAfter = 1 << 30;
};

class TapeStorageTest : public storagetest::CStorageTest, public ::testing::WithParamInterface<UnitKind> {
 protected:
  void SetUp() override {
    CStorageTest::SetUp();
    m_strUnit = m_Units.Make(GetParam(), scratch.Native("unit0.tape"), m_nCapacity);
    set.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
    set.m_TapeDevice.m_strUnitName = m_strUnit;
  }
  // The unit opened as the device console opens it (the controller, when
  // given, receives the process's messages); null when it does not open.
  CBaseBackupStorageTape* OpenConsole(CDirInfo& console, IProcessMessageController* controller = nullptr) {
    console.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
    console.m_strStoragePath = m_strUnit;
    console.m_nDeviceGuard = CBackupStorageInfo::DEVICE_GUARD;
    if (controller) EXPECT_EQ(1, console.LockProcess(controller));
    KStringArray errors;
    auto* storage = dynamic_cast<CBaseBackupStorageTape*>(console.OpenStorage(errors));
    EXPECT_TRUE(storage);
    return storage;
  }
  // The stored files the tape lists, sorted.
  std::vector<std::string> TapeFiles(int mode = CBaseBackupStorageTape::CONTENT_FILES) {
    CDirInfo console;
    CBaseBackupStorageTape* storage = OpenConsole(console);
    std::vector<std::string> names;
    if (!storage) return names;
    CFilesToBackupArray files;
    EXPECT_EQ(0, storage->ReadTapeContent(mode, &files));
    console.CloseStorage();
    for (int i = 0; i < files.GetSize(); ++i) names.push_back(Narrow(files.GetAt(i)->GetFileName()));
    std::sort(names.begin(), names.end());
    return names;
  }
  static size_t CountEnding(const std::vector<std::string>& names, const std::string& end) {
    return std::count_if(names.begin(), names.end(), [&end](const std::string& name) {
      return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    });
  }

  tapetest::CTapeUnitFixture m_Units;
  KString m_strUnit;
  uint64_t m_nCapacity = CFileTapeDevice::DEFAULT_CAPACITY;
};

// A set written to the tape, changed and written again, comes back byte for
// byte from the tape alone; the tape's contents name what was written.
TEST_P(TapeStorageTest, BackupsComeBackFromTheTapeAlone) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  Write("src/a.txt", "alpha, changed");
  Remove("src/sub/small.txt");
  Write("src/new.txt", storagetest::Pattern(90000, 5));
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61)) << Log();
  EXPECT_EQ("0", LastSessionValue("FAILED_UPLOADS"));
  EXPECT_EQ(0, set.GetUploader().GetFailedBackupArchivesCount());

  const std::vector<std::string> files = TapeFiles();
  EXPECT_EQ(2u, CountEnding(files, ".zip"));
  EXPECT_EQ(2u, CountEnding(files, ".ovcat"));
  for (const std::string& name : files) EXPECT_EQ(0u, name.rfind("docs/docs_", 0)) << name;

  set.DeleteCatalogFiles();
  ExpectRestoreMatchesSource();

  // The tape a file went to is remembered by its label.
  KStringArray labels;
  const std::string archive = files.front().substr(files.front().rfind('/') + 1);
  EXPECT_TRUE(CDiskLabelsDatabase(set.GetDiskLabelsFile()).GetLabels(KString::GetStringFromANSI(archive.c_str(), CP_UTF8), labels));
  ASSERT_EQ(1, labels.GetSize());
  EXPECT_EQ(0u, Narrow(labels[0]).rfind("docs ", 0)) << Narrow(labels[0]);
}

TEST_P(TapeStorageTest, ArchiveTestReadsTheNewestArchiveFromTheTape) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  CArchiveLocator locator(set);
  KString error;
  const KString archive = set.GetNewestArchivePath(locator, error);
  ASSERT_FALSE(archive.IsEmpty()) << Narrow(error);
  CArchiveFileTester tester(nullptr);
  EXPECT_EQ(0, tester.Do(archive, 0));
  EXPECT_EQ(0, tester.GetDamagedCount());
}

TEST_P(TapeStorageTest, OldSessionsGoFromTheListingButStayOnTheTape) {
  set.m_nVersionsToKeep = 1;
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  const std::vector<std::string> first = TapeFiles();
  Write("src/a.txt", "second full backup");
  CBackupExecutor second(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, second.Run(CReserveSet::BACKUP_FULL, time(nullptr) + 3600)) << Log();
  const std::vector<std::string> now = TapeFiles();
  for (const std::string& name : first) EXPECT_EQ(now.end(), std::find(now.begin(), now.end(), name)) << name;
  EXPECT_EQ(1u, CountEnding(now, ".zip"));
  // Read whole, the tape still holds them, marked.
  const std::vector<std::string> whole = TapeFiles(CBaseBackupStorageTape::CONTENT_WHOLE_TAPE);
  EXPECT_GE(CountEnding(whole, "[replaced or deleted]"), 2u);
  EXPECT_GE(CountEnding(whole, "[deletion]"), 2u);
  ExpectRestoreMatchesSource();
}

// The device console's operations, on a storage opened for device work.
TEST_P(TapeStorageTest, DeviceOperationsOfTheConsole) {
  CDirInfo console;
  CTapeRunController controller;
  auto* tape = OpenConsole(console, &controller);
  ASSERT_TRUE(tape);
  KString label;
  EXPECT_FALSE(tape->GetMediumLabel(label));  // blank
  EXPECT_EQ(0, tape->Format(_T("Monday")));
  EXPECT_TRUE(tape->GetMediumLabel(label));
  EXPECT_EQ("Monday", Narrow(label));
  EXPECT_EQ(0, tape->Retension());
  console.CloseStorage();

  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  EXPECT_FALSE(TapeFiles().empty());

  tape = OpenConsole(console);
  ASSERT_TRUE(tape);
  EXPECT_TRUE(tape->GetMediumLabel(label));
  EXPECT_EQ("Monday", Narrow(label));  // the backup kept the tape's label
  EXPECT_EQ(0, tape->Erase(_T("Tuesday")));
  EXPECT_TRUE(tape->GetMediumLabel(label));
  EXPECT_EQ("Tuesday", Narrow(label));
  CFilesToBackupArray files;
  EXPECT_EQ(0, tape->ReadTapeContent(CBaseBackupStorageTape::CONTENT_FILES, &files));
  EXPECT_EQ(0, files.GetSize());
  EXPECT_EQ(0, tape->Unload());
  console.CloseStorage();
  console.UnLockProcess();
  EXPECT_TRUE(controller.statuses.count(133));  // writing to the tape

  // Unloaded: the unit reports no tape.
  DWORD error = 0;
  auto device = CTapeUnitList::OpenUnit(m_strUnit, error);
  ASSERT_TRUE(device);
  CTapeStatus status;
  ASSERT_EQ(0u, device->GetStatus(status));
  EXPECT_FALSE(status.MediumPresent);
}

// Reading the whole tape is measured against the bytes its files hold, from
// none to all; stopped, it lists the files read to their end and leaves out
// the one it was in, which is not damaged.
TEST_P(TapeStorageTest, ReadingTheWholeTapeIsMeasuredAgainstTheBytesItHolds) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  CDirInfo console;
  CTapeRunController controller;
  auto* tape = OpenConsole(console, &controller);
  ASSERT_TRUE(tape);
  CFilesToBackupArray files;
  EXPECT_EQ(0, tape->ReadTapeContent(CBaseBackupStorageTape::CONTENT_WHOLE_TAPE, &files));
  console.CloseStorage();
  console.UnLockProcess();
  uint64_t held = 0;
  for (int i = 0; i < files.GetSize(); ++i) held += files.GetAt(i)->GetLength();
  ASSERT_GT(held, 0u);
  ASSERT_GE(controller.progress.size(), 2u);
  EXPECT_EQ(std::make_pair(uint64_t{0}, held), controller.progress.front());
  EXPECT_EQ(std::make_pair(held, held), controller.progress.back());
  for (size_t i = 1; i < controller.progress.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(held, controller.progress[i].second);
    EXPECT_GE(controller.progress[i].first, controller.progress[i - 1].first);
  }

  // Stopped at its first question, which the few megabytes of this tape
  // put at the last record of the last file.
  CTapeRunController stopping;
  stopping.stopAfter = 0;
  tape = OpenConsole(console, &stopping);
  ASSERT_TRUE(tape);
  CFilesToBackupArray some;
  EXPECT_EQ(CBaseBackupStorageTape::TAPE_CANCELED, tape->ReadTapeContent(CBaseBackupStorageTape::CONTENT_WHOLE_TAPE, &some));
  console.CloseStorage();
  console.UnLockProcess();
  EXPECT_EQ(files.GetSize() - 1, some.GetSize());
  for (int i = 0; i < some.GetSize(); ++i)
    EXPECT_EQ(std::string::npos, Narrow(some.GetAt(i)->GetFileName()).find("[damaged")) << Narrow(some.GetAt(i)->GetFileName());
}

TEST_P(TapeStorageTest, CancelledEraseStillLeavesANamedEmptyTape) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  CDirInfo console;
  CTapeRunController controller;
  controller.stopAfter = 0;  // the user pressed Cancel
  auto* tape = OpenConsole(console, &controller);
  ASSERT_TRUE(tape);
  EXPECT_EQ(CBaseBackupStorageTape::TAPE_CANCELED, tape->Erase(_T("Spare")));
  KString label;
  EXPECT_TRUE(tape->GetMediumLabel(label));
  EXPECT_EQ("Spare", Narrow(label));
  console.CloseStorage();
  console.UnLockProcess();
  EXPECT_TRUE(TapeFiles().empty());
}

TEST_P(TapeStorageTest, WriteThatFailsHalfWayIsReportedAndTheNextRunSendsIt) {
  // The archive (3 MiB of sources) is many records long; from the eleventh
  // record on the unit fails every write, until it is mended.
  CFileTapeDevice::CFault fault;
  fault.What = CFileTapeDevice::CFault::WRITE;
  fault.After = 10;
  fault.Error = ERROR_CRC;
  fault.Times = 1000;
  ASSERT_EQ(0u, CFileTapeDevice::SetFault(m_Units.File(), fault));
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_NE(std::string::npos, Log().find(Narrow(m_strUnit))) << Log();
  EXPECT_EQ(1, set.GetUploader().GetFailedBackupArchivesCount()) << Log();
  // Read whole, the tape shows the archive cut short.
  const std::vector<std::string> whole = TapeFiles(CBaseBackupStorageTape::CONTENT_WHOLE_TAPE);
  EXPECT_TRUE(std::any_of(whole.begin(), whole.end(),
                          [](const std::string& name) { return name.find(".zip [damaged") != std::string::npos; }));

  // Mended, the unit takes the next run, which sends what waited, and more.
  ASSERT_EQ(0u, CFileTapeDevice::SetFault(m_Units.File(), CFileTapeDevice::CFault()));
  Write("src/later.txt", "written later");
  CBackupExecutor next(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, next.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61)) << Log();
  EXPECT_EQ(0, set.GetUploader().GetFailedBackupArchivesCount());
  set.DeleteCatalogFiles();
  ExpectRestoreMatchesSource();
}

TEST_P(TapeStorageTest, DeviceOperationThatFailsWorksWhenTriedAgain) {
  CFileTapeDevice::CFault fault;
  fault.What = CFileTapeDevice::CFault::FILEMARK;
  fault.Error = ERROR_CRC;
  ASSERT_EQ(0u, CFileTapeDevice::SetFault(m_Units.File(), fault));
  CDirInfo console;
  auto* tape = OpenConsole(console);
  ASSERT_TRUE(tape);
  const int failed = tape->Format(_T("Weekly"));
  EXPECT_NE(0, failed);
  EXPECT_NE(1, failed);
  KString label;
  EXPECT_FALSE(tape->GetMediumLabel(label));
  EXPECT_EQ(0, tape->Format(_T("Weekly")));
  EXPECT_TRUE(tape->GetMediumLabel(label));
  EXPECT_EQ("Weekly", Narrow(label));
  console.CloseStorage();
}

TEST_P(TapeStorageTest, SetsTapeOptionsReachTheUnit) {
  set.m_nTapeOption = 1;                // eject the tape after the run
  set.m_TapeDevice.m_nFlags = 1;        // the unit's own compression
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  std::ifstream unit(m_Units.File(), std::ios::binary);
  char header[16] = {};
  unit.read(header, sizeof header);
  EXPECT_EQ(1, header[12]);  // compression on
  EXPECT_EQ(2, header[8] & 2);  // unloaded
  // Put back, the tape holds the backup.
  ASSERT_EQ(0u, CFileTapeDevice::Insert(m_Units.File()));
  EXPECT_EQ(1u, CountEnding(TapeFiles(), ".zip"));
}

// The unit holds no tape with the archive a restore needs: the restore asks
// where it is. The answer names a folder that holds a copy
// (medium choice 0), or has the tape unit read again once the right tape is
// in (choice 1); a refusal, or a folder without it, fails the restore.
TEST_P(TapeStorageTest, ARestoreAsksForAnArchiveTheTapeInTheUnitLacks) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  std::string archive;
  for (const std::string& name : TapeFiles())
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0) archive = name.substr(name.rfind('/') + 1);
  ASSERT_FALSE(archive.empty());
  {
    CArchiveLocator locator(set);
    KString error;
    const KString fetched = set.GetNewestArchivePath(locator, error);
    ASSERT_FALSE(fetched.IsEmpty()) << Narrow(error);
    fs::create_directories(scratch.Native("copy"));
    fs::copy_file(Narrow(fetched), scratch.Native("copy/" + archive));
  }
  fs::create_directories(scratch.Native("empty"));
  const std::string unit = m_Units.File();
  // The tape is taken out of the unit: the unit opens no more, as one
  // without a tape, until it is back.
  auto takeOut = [&] {
    CFileTapeDevice::CFault absent;
    absent.What = CFileTapeDevice::CFault::OPEN;
    absent.Error = ERROR_NO_MEDIA_IN_DRIVE;
    absent.Times = 1000;
    ASSERT_EQ(0u, CFileTapeDevice::SetFault(unit, absent));
  };
  auto putBack = [&] { ASSERT_EQ(0u, CFileTapeDevice::SetFault(unit, CFileTapeDevice::CFault())); };
  takeOut();

  struct CAnswer {
    int Result;
    int Medium;
    const char* Folder;  // the folder named, or null
    bool SwapFirst;      // the tape goes back in before the answer
  };
  struct CCase {
    const char* Name;
    std::vector<CAnswer> Answers;
    bool Restored;
  };
  const CCase cases[] = {
      {"a folder holding a copy", {{4, RESTORE_MEDIUM_FOLDER, "copy", false}}, true},
      {"the right tape put in", {{4, RESTORE_MEDIUM_STORAGE, nullptr, true}}, true},
      {"the tape unit read again before the tape is changed, then a folder",
       {{4, RESTORE_MEDIUM_STORAGE, nullptr, false}, {4, RESTORE_MEDIUM_FOLDER, "copy/", false}}, true},
      {"a folder without it", {{4, RESTORE_MEDIUM_FOLDER, "empty", false}, {3, 0, nullptr, false}}, false},
      {"refused", {{3, 0, nullptr, false}}, false},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.Name);
    fs::remove_all(scratch.Native("restored"));
    bool swapped = false;
    size_t asked = 0;
    CTapeRunController controller;
    controller.onRestorePath = [&](CRestorePathQuestion& question) {
      EXPECT_EQ(archive, Narrow((*question.NeededArchives)[0]));
      if (asked >= row.Answers.size()) return 3;
      const CAnswer& answer = row.Answers[asked++];
      if (answer.SwapFirst) {
        putBack();
        swapped = true;
      }
      if (answer.Folder) *question.Path = KString::GetStringFromANSI(scratch.Native(answer.Folder).c_str(), CP_UTF8);
      question.Medium = answer.Medium;
      return answer.Result;
    };
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    CRestoreInfo info;
    info.Target = scratch.Path("restored/");
    for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    const int result = set.RunRestore(info, &controller);
    EXPECT_EQ(row.Answers.size(), asked);
    if (row.Restored) {
      EXPECT_EQ(0, result) << Log();
      for (const auto& [path, bytes] : m_Expected) EXPECT_EQ(bytes, storagetest::ReadAll(scratch.Native("restored") + path));
    } else {
      EXPECT_NE(0, result);
      EXPECT_EQ(0, info.RestoredFiles.GetSize());
    }
    if (swapped) takeOut();  // out of the unit again
  }
}

INSTANTIATE_TEST_SUITE_P(Units, TapeStorageTest, ::testing::Values(UnitKind::File, UnitKind::Kernel), tapetest::KindName);

// A tape that fills up asks for another; the files go on on the new one.
class FullTapeStorageTest : public TapeStorageTest {
 protected:
  void SetUp() override {
    m_nCapacity = 1u << 20;
    TapeStorageTest::SetUp();
  }
};

TEST_P(FullTapeStorageTest, FullTapeAsksForAnotherAndTheRunGoesOn) {
  CTapeRunController controller;
  const std::string second = scratch.Native("second.tape");
  ASSERT_EQ(0u, CFileTapeDevice::Create(second));
  controller.onDeviceErrors = [&]() {
    // The user takes the full tape out and puts a blank one in.
    fs::rename(m_Units.File(), scratch.Native("first.tape"));
    fs::rename(second, m_Units.File());
    return 1;
  };
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, &controller, 0)) << Log();
  ASSERT_EQ(1u, controller.deviceErrors.size());
  EXPECT_NE(std::string::npos, controller.deviceErrors[0].find("full")) << controller.deviceErrors[0];
  // The archive is on the second tape, whole.
  EXPECT_EQ(1u, CountEnding(TapeFiles(), ".zip"));
  set.DeleteCatalogFiles();
  ExpectRestoreMatchesSource();
}

TEST_P(FullTapeStorageTest, SilentRunGivesUpOnAFullTape) {
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  EXPECT_NE(std::string::npos, Log().find("full")) << Log();
  EXPECT_EQ(1, set.GetUploader().GetFailedBackupArchivesCount());
}

INSTANTIATE_TEST_SUITE_P(Units, FullTapeStorageTest, ::testing::Values(UnitKind::File, UnitKind::Kernel),
                         tapetest::KindName);

}  // namespace
