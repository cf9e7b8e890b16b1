// What a run window shows of a process step, by the set's storage: a backup
// sent to a disc says that it writes the disc, with the disc's animation.
#include "gui/StorageHelpers.h"

#include <gtest/gtest.h>

#include "engine/base/ProcessMessages.h"
#include "engine/core/DirInfo.h"
#include "engine/devices/CDRecorderPath.h"
#include "resources/gui.h"
#include "testing/TestHome.h"

namespace {

class StorageHelpersTest : public ov::test::TestHome {};

TEST_F(StorageHelpersTest, AStepShowsItsTextAndAnimationByTheStorage) {
  const struct {
    const char* what;
    int storageType;
    const TCHAR* storagePath;
    int status;
    int shown;
    const TCHAR* animation;
  } rows[] = {
      {"sent to a folder", CBackupStorageInfo::STORAGE_FOLDER, _T("/media/backup/"), PROCESS_STATUS_SENDING,
       PROCESS_STATUS_SENDING, _T("IDA_TRANSFER")},
      {"sent to an FTP server", CBackupStorageInfo::STORAGE_FTP, _T(""), PROCESS_STATUS_SENDING,
       PROCESS_STATUS_SENDING, _T("IDA_TRANSFER")},
      {"written to a disc", CBackupStorageInfo::STORAGE_REMOVABLE, nullptr, PROCESS_STATUS_SENDING,
       IDS_WRITING_TO_DISC, _T("IDA_DISC")},
      {"compressed for a disc", CBackupStorageInfo::STORAGE_REMOVABLE, nullptr, PROCESS_STATUS_COMPRESSING,
       PROCESS_STATUS_COMPRESSING, _T("IDA_COMPRESS")},
      {"sent to a removable folder", CBackupStorageInfo::STORAGE_REMOVABLE, _T("/media/stick/"),
       PROCESS_STATUS_SENDING, PROCESS_STATUS_SENDING, _T("IDA_TRANSFER")},
      {"written to a tape", CBackupStorageInfo::STORAGE_TAPE, _T(""), 133, 133, _T("IDA_TAPE")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CDirInfo set;
    set.m_nStorageType = row.storageType;
    set.m_strStoragePath = row.storagePath ? KString(row.storagePath) : CCDRecorderPath::MakePath(_T("/dev/sr0"));
    EXPECT_EQ(GetProcessStatusText(row.status, &set), row.shown);
    EXPECT_EQ(GetProcessAnimationName(row.status, &set), KString(row.animation));
  }
  EXPECT_EQ(GetProcessStatusText(PROCESS_STATUS_SENDING, nullptr), PROCESS_STATUS_SENDING);
}

}  // namespace
