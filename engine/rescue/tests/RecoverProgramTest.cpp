#include "engine/rescue/recover/RecoverProgram.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/rescue/RecoveryMediaBuild.h"
#include "testing/RecoverySampleTree.h"
#include "testing/TempFolder.h"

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
      // Sizes are plain decimal numbers that an MBR partition can hold.
      {"1,4294967295,u,ext4,/\n", true, 1, ""},
      {"1,4294967296,u,ext4,/\n", false, 0, "1,4294967296,u,ext4,/"},
      {"1,18446744073709551615,u,ext4,/\n", false, 0, "1,18446744073709551615,u,ext4,/"},
      {"1,99999999999999999999999,u,ext4,/\n", false, 0, "1,99999999999999999999999,u,ext4,/"},
      {"1,-1,u,ext4,/\n", false, 0, "1,-1,u,ext4,/"},
      {"1, 16384,u,ext4,/\n", false, 0, "1, 16384,u,ext4,/"},
      {"1,+16384,u,ext4,/\n", false, 0, "1,+16384,u,ext4,/"},
      {"1,0x4000,u,ext4,/\n", false, 0, "1,0x4000,u,ext4,/"},
      {"-1,16384,u,ext4,/\n", false, 0, "-1,16384,u,ext4,/"},
      {"4294967297,16384,u,ext4,/\n", false, 0, "4294967297,16384,u,ext4,/"},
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
  // A size near 2^64 neither wraps into a small partition nor lets the
  // next one overlap it, whatever the disk's size.
  volumes[0].Sectors = UINT64_MAX - 100;
  EXPECT_TRUE(CRecoverProgram::PlanPartitions(volumes, UINT64_MAX).empty());
  volumes[0].Sectors = 0x100000000ull;
  EXPECT_TRUE(CRecoverProgram::PlanPartitions(volumes, UINT64_MAX).empty());
}

// Each image must be exactly as large as recover.cfg says: a volume
// declared smaller than its image would be restored cut short.
TEST(RecoverProgramTest, ImagesMustHaveTheirDeclaredSize) {
  ov::test::TempFolder folder;
  ASSERT_EQ(0, truncate(folder.Write("rdisk_1.img", "").c_str(), 4 << 20));
  ASSERT_EQ(0, truncate(folder.Write("rdisk_2.img", "").c_str(), 1 << 20));
  struct {
    const char* Name;
    uint64_t First, Second;  // declared sectors
    std::vector<std::string> Problem;
  } rows[] = {
      {"both as declared", 8192, 2048, {}},
      {"first declared smaller", 4096, 2048, {folder.Native("rdisk_1.img"), "4194304", "2097152"}},
      {"second declared larger", 8192, 4096, {folder.Native("rdisk_2.img"), "1048576", "2097152"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    std::vector<CRecoverProgram::CVolume> volumes(2);
    volumes[0].Index = 1;
    volumes[0].Sectors = row.First;
    volumes[1].Index = 2;
    volumes[1].Sectors = row.Second;
    std::vector<std::string> problem;
    EXPECT_EQ(row.Problem.empty(), CRecoverProgram::CheckImages(volumes, folder.Native(), problem));
    EXPECT_EQ(row.Problem, problem);
  }
  std::vector<CRecoverProgram::CVolume> missing(1);
  missing[0].Index = 3;
  missing[0].Sectors = 2048;
  std::vector<std::string> problem;
  EXPECT_FALSE(CRecoverProgram::CheckImages(missing, folder.Native(), problem));
  ASSERT_EQ(2u, problem.size());
  EXPECT_EQ(folder.Native("rdisk_3.img"), problem[0]);
}

// recover.txt as a medium of this build carries it.
void WriteRecoverTexts(ov::test::TempFolder& folder) {
  std::map<int, KString> texts = ov::test::LoadRecoveryTexts(OV_RECOVERY_TEXTS);
  std::string lines;
  for (int id : CRecoveryMediaBuild::RecoverTextIds())
    lines += std::string(CImmutableANSIString(texts[id], CP_UTF8)) + "\n";
  folder.Write("recover.txt", lines);
}

// The program refuses such a medium before it looks at any disk.
TEST(RecoverProgramTest, AMediumWhoseConfigUnderstatesAnImageChangesNothing) {
  ov::test::TempFolder folder;
  WriteRecoverTexts(folder);
  folder.Write("recover.cfg", "1,2048,u,ext4,/\n");
  ASSERT_EQ(0, truncate(folder.Write("rdisk_1.img", "").c_str(), 4 << 20));
  CRecoverProgram program(folder.Native(), folder.Native());
  testing::internal::CaptureStdout();
  // The named target does not exist: were the check missing, the program
  // would only fail later, at the disk.
  const int code = program.Run(folder.Native("no-such-disk"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(1, code);
  EXPECT_NE(std::string::npos,
            out.find("The volume image " + folder.Native("rdisk_1.img") +
                     " holds 4194304 bytes, but recover.cfg gives it 1048576: the medium is damaged."))
      << out;
  EXPECT_NE(std::string::npos, out.find("Nothing was changed.")) << out;
  EXPECT_EQ(std::string::npos, out.find("Recovery without questions")) << out;
}

// A disk name that is not one of the disks offered is named back before
// the disks are listed and asked for again; Enter then stops, and nothing
// was written.
TEST(RecoverProgramTest, ADiskThatIsNotThereIsNamedAndAskedForAgain) {
  ov::test::TempFolder folder;
  WriteRecoverTexts(folder);
  folder.Write("recover.cfg", "1,2048,u,ext4,/\n");
  ASSERT_EQ(0, truncate(folder.Write("rdisk_1.img", "").c_str(), 1 << 20));
  const std::string typed = folder.Native("no-such-disk");
  std::istringstream answers(typed + "\n\n");
  std::streambuf* keyboard = std::cin.rdbuf(answers.rdbuf());
  testing::internal::CaptureStdout();
  const int code = CRecoverProgram(folder.Native(), folder.Native()).Run("");
  const std::string out = testing::internal::GetCapturedStdout();
  std::cin.rdbuf(keyboard);
  EXPECT_EQ(1, code);
  // Right after the question and its blank (what was typed is not echoed
  // here).
  const std::string said = "or press Enter to stop: There is no disk \"" + typed + "\" to restore onto.\n";
  const size_t at = out.find(said);
  ASSERT_NE(std::string::npos, at) << out;
  // Asked twice, with the disks listed before each question.
  const size_t firstList = out.find("Disks of this computer");
  const size_t secondList = out.find("Disks of this computer", at);
  EXPECT_LT(firstList, at) << out;
  EXPECT_NE(std::string::npos, secondList) << out;
  EXPECT_NE(std::string::npos, out.find("Type the disk to restore onto", secondList)) << out;
  EXPECT_EQ(std::string::npos, out.find("Type YES")) << out;
  const std::string end = "Nothing was changed.\n";
  EXPECT_EQ(end, out.substr(out.size() - std::min(out.size(), end.size()))) << out;
  EXPECT_FALSE(std::ifstream(typed).good()) << "nothing was made under the typed name";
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

// A medium without a usable boot record says so before the disk is
// written, in words that tell what the disk lacks and what makes it start.
TEST(RecoverProgramTest, AMissingBootRecordIsToldInPlainWords) {
  std::string record(512, '\x11');
  record[510] = '\x55';
  record[511] = '\xAA';
  const struct {
    const char* what;
    std::string saved;
    bool code;
  } rows[] = {
      {"none saved", "", false},
      {"short", record.substr(0, 511), false},
      {"a sector without the signature", std::string(512, '\0'), false},
      {"a boot record", record, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.code, CRecoverProgram::HasBootCode(row.saved));
  }
  std::map<int, KString> texts = ov::test::LoadRecoveryTexts(OV_RECOVERY_TEXTS);
  const std::string said = std::string(CImmutableANSIString(texts.at(3211), CP_UTF8));
  for (const char* words : {"no copy of the disk's boot code", "grub-install", "readme.txt"})
    EXPECT_NE(std::string::npos, said.find(words)) << said;
  EXPECT_EQ(std::string::npos, said.find("cannot be read")) << said;
}

TEST(RecoverProgramTest, CommandLineAndMessageFormats) {
  EXPECT_EQ("auto", CRecoverProgram::UnattendedTarget("BOOT_IMAGE=/boot/vmlinuz console=ttyS0 ovindo.recover=auto"));
  EXPECT_EQ("/dev/vdb", CRecoverProgram::UnattendedTarget("ovindo.recover=/dev/vdb quiet"));
  EXPECT_EQ("", CRecoverProgram::UnattendedTarget("quiet ovindo.recovery=auto"));
  EXPECT_EQ("a 50% b", CRecoverProgram::Format("%s %s%% %s", {"a", "50", "b"}));
  EXPECT_EQ("x  y", CRecoverProgram::Format("x %s y", {}));
}

}  // namespace
