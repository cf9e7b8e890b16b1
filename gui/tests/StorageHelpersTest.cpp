// What a run window shows of a process step: the step's animation, by the
// set's storage where the storage moves tapes; and which step writes a
// backup to a disc, whose progress the window measures by the drive.
#include "gui/StorageHelpers.h"

#include <gtest/gtest.h>

#include "engine/base/ProcessMessages.h"
#include "engine/core/DirInfo.h"
#include "engine/devices/CDRecorderPath.h"
#include "testing/TestHome.h"

namespace {

// Checks which animation GetProcessAnimationName names for a process step and whether
// IsDiscWriteStatus takes the step for writing a disc. Both get a status and a backup set, so each
// row builds a fresh CDirInfo from its storage type and path and asks both functions about it.
// Rows that differ in only one of these show which part decides the answer.
class StorageHelpersTest : public ov::test::TestHome {};

TEST_F(StorageHelpersTest, AStepShowsItsAnimationByTheStorage) {
  const struct {
    const char* what;
    int storageType;
    // Null stands for a disc recorder's path, which the loop makes with CCDRecorderPath::MakePath.
    const TCHAR* storagePath;
    int status;
    bool discWrite;
    // Empty when the step has no animation.
    const TCHAR* animation;
  } rows[] = {
      {"sent to a folder", CBackupStorageInfo::STORAGE_FOLDER, _T("/media/backup/"), PROCESS_STATUS_SENDING, false,
       _T("IDA_TRANSFER")},
      {"sent to an FTP server", CBackupStorageInfo::STORAGE_FTP, _T(""), PROCESS_STATUS_SENDING, false,
       _T("IDA_TRANSFER")},
      {"written to a disc", CBackupStorageInfo::STORAGE_REMOVABLE, nullptr, PROCESS_STATUS_SENDING, true,
       _T("IDA_TRANSFER")},
      {"fetched from a storage", CBackupStorageInfo::STORAGE_FTP, _T(""), PROCESS_STATUS_RECEIVING, false,
       _T("IDA_TRANSFER")},
      {"fetched from a disc", CBackupStorageInfo::STORAGE_REMOVABLE, nullptr, PROCESS_STATUS_RECEIVING, false,
       _T("IDA_TRANSFER")},
      {"compressed for a disc", CBackupStorageInfo::STORAGE_REMOVABLE, nullptr, PROCESS_STATUS_COMPRESSING, false,
       _T("IDA_COMPRESS")},
      {"extracted", CBackupStorageInfo::STORAGE_FOLDER, _T("/media/backup/"), PROCESS_STATUS_EXTRACTING, false,
       _T("IDA_COMPRESS")},
      {"searched", CBackupStorageInfo::STORAGE_FOLDER, _T("/media/backup/"), PROCESS_STATUS_SEARCHING, false,
       _T("IDA_SEARCH")},
      {"sent to a removable folder", CBackupStorageInfo::STORAGE_REMOVABLE, _T("/media/stick/"),
       PROCESS_STATUS_SENDING, false, _T("IDA_TRANSFER")},
      {"written to a tape", CBackupStorageInfo::STORAGE_TAPE, _T(""), 133, false, _T("IDA_TAPE")},
      {"the tape step of a folder set", CBackupStorageInfo::STORAGE_FOLDER, _T("/media/backup/"), 2447, false,
       _T("IDA_TRANSFER")},
      {"a step without a clip", CBackupStorageInfo::STORAGE_FOLDER, _T("/media/backup/"), 2955, false, _T("")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CDirInfo set;
    set.m_nStorageType = row.storageType;
    // STORAGE_REMOVABLE covers both discs and removable folders, and the path tells them apart:
    // sending to the recorder's path is a disc write, sending to "/media/stick/" is not.
    set.m_strStoragePath = row.storagePath ? KString(row.storagePath) : CCDRecorderPath::MakePath(_T("/dev/sr0"));
    // Comparing with FALSE turns any nonzero BOOL into true before it meets the row's bool.
    EXPECT_EQ(IsDiscWriteStatus(row.status, &set) != FALSE, row.discWrite);
    EXPECT_EQ(GetProcessAnimationName(row.status, &set), KString(row.animation));
  }
  // A null set is accepted: it is never a disc write, and the animation then follows from the
  // status alone.
  EXPECT_FALSE(IsDiscWriteStatus(PROCESS_STATUS_SENDING, nullptr));
  EXPECT_EQ(GetProcessAnimationName(PROCESS_STATUS_SENDING, nullptr), KString(_T("IDA_TRANSFER")));
}

}  // namespace
