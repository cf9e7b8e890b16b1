// The copy job's names: where each file of each copy goes, which folders
// count as earlier copies of a target, and when the free space suffices.
#include "runs/CopyFilesInfo.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/win32/Volume.h"
#include "testing/TempFolder.h"

namespace {

TEST(CopyFilesInfo, DestinationsOfEachCopy) {
  const struct {
    const char* target;
    int namesOnly;
    int copy;
    const char* source;
    const char* destination;
  } rows[] = {
      {"/media/disc/Backup/", 0, 0, "/home/ann/Data/a.txt", "/media/disc/Backup.0/home/ann/Data/a.txt"},
      {"/media/disc/Backup/", 0, 1, "/home/ann/Data/a.txt", "/media/disc/Backup.1/home/ann/Data/a.txt"},
      {"/media/disc/Backup/", 1, 0, "/home/ann/Data/a.txt", "/media/disc/Backup.0/a.txt"},
      {"/media/disc/Backup/", 1, 1, "/home/ann/Data/a.txt", "/media/disc/Backup.1/a.txt"},
      // A network path loses its leading separators as a local one does.
      {"/media/disc/Backup/", 0, 2, "//server/share/a.txt", "/media/disc/Backup.2/server/share/a.txt"},
      // A folder entry stays a folder entry.
      {"/media/disc/Backup/", 0, 0, "/home/ann/Data/", "/media/disc/Backup.0/home/ann/Data/"},
      {"/media/disc/Backup/", 1, 0, "/home/ann/Data/", "/media/disc/Backup.0/Data/"},
      // The root of the system is a volume's root: its copies lie inside it.
      {"/", 1, 3, "/home/ann/a.txt", "/.3/a.txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.target) + " " + row.source);
    CCopyFilesInfo job(nullptr, row.namesOnly, nullptr, 0);
    job.strTarget = ov::test::FromUtf8(row.target);
    job.TrimTarget();
    EXPECT_EQ(ov::test::FromUtf8(row.destination), job.GetDestination(row.copy, ov::test::FromUtf8(row.source)));
  }
}

TEST(CopyFilesInfo, AVolumeRootKeepsItsSeparator) {
  std::vector<MountEntry> mounts = ReadMountTable();
  ASSERT_FALSE(mounts.empty());
  // The last mount is some volume's root, whatever this machine mounts.
  const std::string root = mounts.back().mountPoint == "/" ? "/" : mounts.back().mountPoint + "/";
  CCopyFilesInfo job(nullptr, 1, nullptr, 0);
  job.strTarget = ov::test::FromUtf8(root);
  job.TrimTarget();
  EXPECT_EQ(ov::test::FromUtf8(root + ".0"), job.GetCopyFolder(0));

  ov::test::TempFolder folder;
  job.strTarget = folder.Path("Backup/");
  job.TrimTarget();
  EXPECT_EQ(folder.Path("Backup.0"), job.GetCopyFolder(0));
  EXPECT_FALSE(CCopyFilesInfo::IsVolumeRoot(folder.Path()));
}

TEST(CopyFilesInfo, FreeSpaceMustHoldEveryCopyAndTheSpareBytes) {
  constexpr uint64_t kMax = UINT64_MAX;
  const struct {
    uint64_t freeBytes;
    int copies;
    uint64_t total;
    bool enough;
  } rows[] = {
      {2 * 1000 + 1024, 2, 1000, true},
      {2 * 1000 + 1023, 2, 1000, false},
      {1024, 3, 0, true},
      {1023, 3, 0, false},
      // Needs beyond 64 bits never fit, however much is free.
      {kMax, 999, kMax / 2, false},
      {kMax, 1, kMax - 1023, false},
      {kMax, 1, kMax - 1024, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.freeBytes << " " << row.copies << " x " << row.total);
    EXPECT_EQ(row.enough, CCopyFilesInfo::HasEnoughSpace(row.freeBytes, row.copies, row.total) != FALSE);
  }
}

TEST(CopyFilesInfo, EarlierCopiesAreTheNumberedFoldersOfTheTarget) {
  ov::test::TempFolder folder;
  for (const char* name : {"Backup.0", "Backup.1", "Backup.12", "Backup", "Backup.old", "Backup.1a", "Backups.0",
                           "Other.0"})
    folder.MakeFolder(name);
  folder.Write("Backup.2", "a file, not a copy folder");
  CCopyFilesInfo job(nullptr, 0, nullptr, 0);
  job.strTarget = folder.Path("Backup/");
  job.TrimTarget();
  KStringArray found;
  job.FindEarlierCopies(found);
  ASSERT_EQ(3, found.GetSize());
  EXPECT_EQ(folder.Path("Backup.0"), found[0]);
  EXPECT_EQ(folder.Path("Backup.1"), found[1]);
  EXPECT_EQ(folder.Path("Backup.12"), found[2]);
}

}  // namespace
