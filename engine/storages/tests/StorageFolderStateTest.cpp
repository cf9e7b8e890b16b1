// Storage folders of this computer: there, missing (may be made), or below
// the folders where removable disks are mounted while no disk is.
#include "engine/storages/StorageFolderState.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/storages/BackupStorageFolder.h"
#include "engine/storages/BackupStorageInfo.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"

namespace {

// Only the mount point differs from entry to entry. The file system type is the same throughout,
// so no expected state below can hinge on it.
MountEntry Mount(const std::string& point) {
  MountEntry entry;
  entry.mountPoint = point;
  entry.fsType = "ext4";
  return entry;
}

class StorageFolderStateTest : public ov::test::TestHome {
 protected:
  // The media folders are set through a static call and outlive the test object, so the list is
  // emptied here before the base class tears down. Otherwise a later test could inherit paths from
  // this one's temporary folder.
  void TearDown() override {
    CStorageFolderState::SetMediaFolders({});
    ov::test::TestHome::TearDown();
  }
  ov::test::TempFolder m_files;
};

// Examine takes the mounts and the media folders as arguments, so the rows need no real disk and
// leave the static setting alone.
TEST_F(StorageFolderStateTest, AFolderBelowAMediaFolderNeedsADiskMountedThere) {
  m_files.MakeFolder("here");
  // This folder exists on the computer's own disk, yet its first row expects MEDIUM_MISSING: being
  // there is not enough without a mount.
  m_files.MakeFolder("media/usb/backups");
  const std::string root = m_files.Native() + "/";
  // These have no trailing slash, so "mediation/x" shares the leading text of "media" without
  // lying below it. A plain prefix comparison would get that row wrong.
  const std::vector<std::string> media = {root + "media", root + "mnt"};
  const std::vector<MountEntry> bare = {Mount("/")};
  // "/" contains every path but must not count as the disk: media/other/backups has only "/" above
  // it and stays MEDIUM_MISSING, while media/usb/new lies below the second mount and is merely
  // MISSING.
  const std::vector<MountEntry> plugged = {Mount("/"), Mount(root + "media/usb")};
  const std::vector<MountEntry> mntItself = {Mount("/"), Mount(root + "mnt")};
  struct Row {
    const char* what;
    std::string folder;
    const std::vector<MountEntry>* mounts;
    int state;
  } rows[] = {
      {"a folder of this computer", root + "here/", &bare, CStorageFolderState::READY},
      {"one that is not there", root + "here/new/", &bare, CStorageFolderState::MISSING},
      {"below a media folder, no disk", root + "media/usb/backups/", &bare, CStorageFolderState::MEDIUM_MISSING},
      {"the same, not there either", root + "media/disk/backups", &bare, CStorageFolderState::MEDIUM_MISSING},
      {"the disk mounted, the folder there", root + "media/usb/backups", &plugged, CStorageFolderState::READY},
      {"the disk mounted, the folder not", root + "media/usb/new", &plugged, CStorageFolderState::MISSING},
      {"another disk's place", root + "media/other/backups", &plugged, CStorageFolderState::MEDIUM_MISSING},
      {"a disk mounted on the media folder itself", root + "mnt/backups", &mntItself, CStorageFolderState::MISSING},
      {"a name that only begins like a media folder", root + "mediation/x", &bare, CStorageFolderState::MISSING},
      {"dots that lead into a media folder", root + "here/../media/usb/x", &bare,
       CStorageFolderState::MEDIUM_MISSING},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.state, CStorageFolderState::Examine(ov::test::FromUtf8(row.folder), *row.mounts, media));
  }
}

// The storage never makes, nor writes into, a folder where a disk belongs
// while none is mounted there; a folder of this computer is made.
TEST_F(StorageFolderStateTest, TheFolderStorageRefusesAPlaceWithoutItsDisk) {
  m_files.MakeFolder("media/usb");
  // The storage below is given only a type and a path, so the media folders have to reach it
  // through the static setting.
  CStorageFolderState::SetMediaFolders({m_files.Native("media")});
  struct Row {
    const char* what;
    const char* folder;
    bool opens;
  } rows[] = {
      {"no disk, the folder not there", "media/usb/backups/", false},
      {"no disk, the folder there from before", "media/usb/", false},
      {"a folder of this computer", "store/", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CBackupStorageInfo info;
    info.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    info.m_strStoragePath = m_files.Path(row.folder);
    CBackupStorageFolder storage(info);
    KStringArray errors;
    EXPECT_EQ(row.opens, storage.Open(errors) != FALSE);
    if (!row.opens) {
      // Stops the test here if there is no message, because the next line reads errors[0].
      ASSERT_EQ(1, errors.GetSize());
      EXPECT_NE(-1, errors[0].Find(_T("no disk is mounted there"))) << ov::test::ToUtf8(errors[0]);
    }
  }
  // Checked after the loop: the refused Open must have left nothing behind, and "store", which the
  // test never makes itself, must come from the Open that succeeded.
  EXPECT_FALSE(std::filesystem::exists(m_files.Native("media/usb/backups")));
  EXPECT_TRUE(std::filesystem::is_directory(m_files.Native("store")));
}

}  // namespace
