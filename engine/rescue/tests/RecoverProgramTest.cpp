#include "engine/rescue/recover/RecoverProgram.h"

#include <gtest/gtest.h>

namespace {

TEST(RecoverProgramTest, ConfigLinesParseOrNameTheBadLine) {
  struct {
    const char* Text;
    bool Ok;
    size_t Count;
    const char* Error;
  } rows[] = {
      {"1,16384,6b1d3c2a,ext4,/\n2,2048,abcd,vfat,/boot/efi\n", true, 2, ""},
      {"1,16384\r\n", true, 1, ""},                     // the old two-field form
      {"1,16384,u,ext4,/mnt/a,b\n", true, 1, ""},        // commas stay in the mount point
      {"\n\n", true, 0, ""},
      {"x,16384,u,ext4,/\n", false, 0, "x,16384,u,ext4,/"},
      {"1,0,u,ext4,/\n", false, 0, "1,0,u,ext4,/"},
      {"1\n", false, 0, "1"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.Text);
    std::vector<CRecoverProgram::CVolume> volumes;
    std::string error;
    EXPECT_EQ(row.Ok, CRecoverProgram::ParseConfig(row.Text, volumes, error));
    if (row.Ok) EXPECT_EQ(row.Count, volumes.size());
    else EXPECT_EQ(row.Error, error);
  }
  std::vector<CRecoverProgram::CVolume> volumes;
  std::string error;
  ASSERT_TRUE(CRecoverProgram::ParseConfig("1,16384,u,ext4,/mnt/a,b\n", volumes, error));
  EXPECT_EQ("/mnt/a,b", volumes[0].MountPoint);
}

TEST(RecoverProgramTest, PartitionsAreAlignedAndMustFit) {
  std::vector<CRecoverProgram::CVolume> volumes(2);
  volumes[0].Sectors = 16385;  // one sector over 8 MiB: the partition takes 9 MiB
  volumes[1].Sectors = 2048;
  volumes[1].FsType = "vfat";
  auto parts = CRecoverProgram::PlanPartitions(volumes, 1 << 20);
  ASSERT_EQ(2u, parts.size());
  EXPECT_EQ(2048u, parts[0].Start);
  EXPECT_EQ(18432u, parts[0].Sectors);
  EXPECT_EQ(20480u, parts[1].Start);
  EXPECT_EQ(0xEF, parts[1].Type);
  EXPECT_TRUE(CRecoverProgram::PlanPartitions(volumes, 22527).empty());  // one sector short
  EXPECT_EQ(2u, CRecoverProgram::PlanPartitions(volumes, 22528).size());
  EXPECT_TRUE(CRecoverProgram::PlanPartitions(std::vector<CRecoverProgram::CVolume>(5, volumes[1]), 1 << 20).empty());
}

TEST(RecoverProgramTest, BootRecordKeepsSavedCodeAndWritesTable) {
  std::string saved(512, '\x11');
  saved[510] = '\x55';
  saved[511] = '\xAA';
  std::vector<CRecoverProgram::CPartition> parts = {{2048, 4096, 0x83}};
  std::string mbr = CRecoverProgram::MakeMbr(saved, parts);
  ASSERT_EQ(512u, mbr.size());
  EXPECT_EQ(std::string(446, '\x11'), mbr.substr(0, 446));
  EXPECT_EQ('\x80', mbr[446]);
  EXPECT_EQ('\x83', mbr[450]);
  EXPECT_EQ(std::string("\x00\x08\x00\x00\x00\x10\x00\x00", 8), mbr.substr(454, 8));
  EXPECT_EQ(std::string(16 * 3, '\0'), mbr.substr(462, 48));
  // A saved sector that is no boot record gives no code.
  EXPECT_EQ(std::string(446, '\0'), CRecoverProgram::MakeMbr(std::string(512, '\x11'), parts).substr(0, 446));
}

TEST(RecoverProgramTest, CommandLineAndMessageFormats) {
  EXPECT_EQ("auto", CRecoverProgram::UnattendedTarget("BOOT_IMAGE=/boot/vmlinuz console=ttyS0 ovindo.recover=auto"));
  EXPECT_EQ("/dev/vdb", CRecoverProgram::UnattendedTarget("ovindo.recover=/dev/vdb quiet"));
  EXPECT_EQ("", CRecoverProgram::UnattendedTarget("quiet ovindo.recovery=auto"));
  EXPECT_EQ("a 50% b", CRecoverProgram::Format("%s %s%% %s", {"a", "50", "b"}));
  EXPECT_EQ("x  y", CRecoverProgram::Format("x %s y", {}));
}

}  // namespace
