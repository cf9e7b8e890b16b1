#include "platform/win32/Volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The tests address entries by position, and the line without a separator yields none: /boot/efi
// is entry 10 and /srv/data entry 16. A line put in the middle shifts the numbers after it.
const char kSample[] =
    "22 1 253:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "24 22 0:5 / /dev rw - devtmpfs udev rw,size=100k\n"
    "25 22 0:23 / /run rw - tmpfs tmpfs rw\n"
    "26 22 0:40 / /tmp rw - tmpfs tmpfs rw\n"
    "27 22 0:41 / /mnt/My\\040Disk rw - vfat /dev/sdb1 rw\n"
    "28 22 0:42 / /mnt/share rw - cifs //FileServer/Public rw,vers=3.0\n"
    "29 22 0:43 / /mnt/nfs rw master:3 - nfs4 nas:/export/home rw\n"
    "30 22 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
    "31 22 0:44 /sub /mnt/bound rw - cifs //FileServer/Public rw\n"
    "garbage line without a separator\n"
    "32 22 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
    "33 22 8:2 / /home rw - ext4 /dev/sda2 rw\n"
    "34 22 0:45 / /home/anna/.cache/doc rw - fuse.portal portal rw\n"
    "35 22 0:46 / /home/anna/Cloud rw - fuse.rclone cloud: rw\n"
    "36 22 8:17 / /run/media/anna/STICK rw - exfat /dev/sdb1 rw\n"
    "37 22 0:47 / /mnt/sandbox/python rw - tmpfs tmpfs rw\n"
    "38 22 8:3 / /srv/data rw - ext4 /dev/sda3 rw\n";

}  // namespace

TEST(Volume, ParsesMountInfo) {
  std::vector<MountEntry> mounts = ParseMountInfo(kSample);
  ASSERT_EQ(17u, mounts.size());
  EXPECT_EQ("/", mounts[0].mountPoint);
  EXPECT_EQ("ext4", mounts[0].fsType);
  EXPECT_EQ("/dev/vda", mounts[0].source);
  EXPECT_EQ(253u, mounts[0].major);
  // Mountinfo writes a space in a path as the octal escape 040, which the parser has to turn back.
  EXPECT_EQ("/mnt/My Disk", mounts[5].mountPoint);
  EXPECT_EQ("nas:/export/home", mounts[7].source);
  EXPECT_EQ("/sub", mounts[9].root);
}

// The drives are what a file manager lists: no pseudo or system mounts,
// no RAM folders, no fixed disks mounted as folders of the root.
TEST(Volume, ListsDrivesAndTheirTypes) {
  std::vector<MountEntry> mounts = ParseMountInfo(kSample);
  ASSERT_EQ(17u, mounts.size());
  struct Row {
    size_t index;
    bool listed;
    UINT type;
  };
  const Row rows[] = {{0, true, DRIVE_FIXED},    {1, false, 0},           {2, false, 0},
                      {3, false, 0},             {4, false, 0},           {5, false, 0},
                      {6, true, DRIVE_REMOTE},   {7, true, DRIVE_REMOTE}, {8, true, DRIVE_CDROM},
                      {10, false, 0},            {11, true, DRIVE_FIXED}, {12, false, 0},
                      {13, true, DRIVE_REMOTE},  {14, true, 0},           {15, false, 0},
                      {16, false, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(mounts[row.index].mountPoint);
    EXPECT_EQ(row.listed, IsListedVolume(mounts[row.index], "/home/anna"));
    if (row.listed && row.type) EXPECT_EQ(row.type, DriveTypeOfMount(mounts[row.index]));
  }
  EXPECT_TRUE(IsListedVolume(mounts[11], "")) << "no home: /home is still the home folders";
}

TEST(Volume, FindsTheMountOfAPath) {
  std::vector<MountEntry> mounts = ParseMountInfo(kSample);
  MountEntry found;
  ASSERT_TRUE(FindMountOfPath(mounts, "/mnt/share/docs/a.txt", found));
  EXPECT_EQ("/mnt/share", found.mountPoint);
  // /mnt/share is a prefix of this text but no parent folder of it, which leaves the root mount.
  ASSERT_TRUE(FindMountOfPath(mounts, "/mnt/shared", found));
  EXPECT_EQ("/", found.mountPoint);
  ASSERT_TRUE(FindMountOfPath(mounts, "/tmp", found));
  EXPECT_EQ("tmpfs", found.fsType);
}

TEST(Volume, NetworkSharesResolveToTheirMountPoints) {
  std::vector<MountEntry> mounts = ParseMountInfo(kSample);
  struct Row {
    const char* path;
    const char* resolved;  // null: not mounted
  };
  // Entry 9 has the same share as its source but shows just /sub of it, so the answer must come
  // from entry 6. The nas rows fail although entry 7 is on that host: its source reads
  // nas:/export/home, not //server/share.
  const Row rows[] = {
      {"//FileServer/Public/a/b.txt", "/mnt/share/a/b.txt"},
      {"//fileserver/public", "/mnt/share"},  // server and share names ignore case
      {"//nas/export/home/x", nullptr},
      {"//nas/home/x", nullptr},
      {"//Other/Public/x", nullptr},
      {"//FileServer", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::string out;
    EXPECT_EQ(row.resolved != nullptr, ResolveNetworkPath(mounts, row.path, out));
    if (row.resolved) {
      EXPECT_EQ(row.resolved, out);
    }
  }
}

// A stand-in for the kernel's facts: the drive calls list what it tells,
// a removable disk included, until the kernel's facts are put back.
TEST(Volume, AStandInTellsTheMountsAndWhichDisksAreRemovable) {
  class CStick : public CVolumeFacts {
   public:
    std::string ReadMountInfo() override { return kSample; }
    int ReadRemovableFlag(unsigned major, unsigned minor) override { return major == 8 && minor == 17 ? 1 : 0; }
  } stick;
  SetVolumeFacts(&stick);
  std::vector<MountEntry> mounts = ReadMountTable();
  ASSERT_EQ(17u, mounts.size());
  EXPECT_EQ(static_cast<UINT>(DRIVE_REMOVABLE), DriveTypeOfMount(mounts[14]));
  EXPECT_EQ(static_cast<UINT>(DRIVE_FIXED), DriveTypeOfMount(mounts[0]));
  char roots[1024] = {};
  const DWORD length = GetLogicalDriveStringsA(sizeof roots, roots);
  ASSERT_GT(length, 0u);
  // For a buffer that is too small the call returns the size needed, so a smaller length shows
  // that the list is complete.
  ASSERT_LT(length, sizeof roots);
  std::vector<std::string> listed;
  // Each root ends in a null and an empty string ends the list.
  for (const char* root = roots; *root; root += strlen(root) + 1) listed.push_back(root);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "/run/media/anna/STICK/"), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), "/tmp/"), listed.end());

  SetVolumeFacts(nullptr);
  for (const MountEntry& mount : ReadMountTable()) EXPECT_NE("/run/media/anna/STICK", mount.mountPoint);
}
