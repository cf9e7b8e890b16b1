// The recovery medium, proven by booting it: a medium built from the sample
// system starts in QEMU (plain emulation, serial console) with a blank
// virtual disk, its unattended entry restores the volume images onto the
// disk and powers off, and the disk, read without mounting it, holds the
// sample's files with their owners, modes, links and attributes.
//
// The kernel is Debian's, unpacked by scripts/recovery-kernel.sh (the
// folder in OVINDO_RECOVERY_KERNEL, else the script's cache folder); the
// test is skipped without it or without QEMU.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/rescue/RecoveryImageBurn.h"
#include "engine/rescue/RecoveryMediaBuild.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/rescue/RecoveryTexts.h"
#include "testing/RecoveryBoot.h"
#include "testing/RecoverySampleTree.h"
#include "testing/TestHome.h"
#include "testing/RequiredInCI.h"

namespace {

using ov::test::ReadWhole;

class RecoveryBootTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    m_Kernel = ov::test::RecoveryKernelFolder();
    if (m_Kernel.empty() || access(RecoveryTool("qemu-system-x86_64").c_str(), X_OK) != 0)
      OV_SKIP_UNLESS_CI() << "no kernel (scripts/recovery-kernel.sh) or no qemu-system-x86_64";
    m_Texts = ov::test::LoadRecoveryTexts(OV_RECOVERY_TEXTS);
    m_Root = HomeFolder().MakeFolder("system");
    ov::test::MakeSampleTree(m_Root);
  }

  // Builds the medium; its path.
  std::string BuildMedium() {
    CRecoveryMediaBuild::CSettings s;
    s.ImagePath = RecoveryText(HomeFolder().Native("recovery.iso"));
    s.SystemRoot = RecoveryText(m_Root);
    s.TempFolder = RecoveryText(HomeFolder().MakeFolder("temp"));
    s.MbrFile = RecoveryText(HomeFolder().Write("saved.mbr", std::string(510, '\0') + "\x55\xAA"));
    return ov::test::BuildBootingMedium(s, m_Kernel, m_Texts);
  }

  void ExpectRestored(const std::string& disk, const std::string& console) {
    EXPECT_NE(std::string::npos, console.find("ovrecover exit code 0")) << console;
    // The last message says what the restored disk lacks and where the
    // commands that make it start are.
    EXPECT_NE(std::string::npos, console.find(RecoveryUtf8(m_Texts.at(3212)))) << console;
    // The partition table: one partition from sector 2048, active, Linux.
    std::string mbr = ReadWhole(disk).substr(0, 512);
    ASSERT_EQ(512u, mbr.size());
    EXPECT_EQ('\x55', mbr[510]);
    EXPECT_EQ('\xAA', mbr[511]);
    EXPECT_EQ('\x80', mbr[446]);
    EXPECT_EQ('\x83', mbr[450]);
    uint32_t start = 0;
    memcpy(&start, mbr.data() + 454, 4);
    EXPECT_EQ(2048u, start);
    ov::test::ExpectImageMatchesSample(ov::test::CExt4Reader(disk + "?offset=" + std::to_string(start * 512ull)));
  }

  std::string m_Kernel, m_Root;
  std::map<int, KString> m_Texts;
};

TEST_F(RecoveryBootTest, MediumBootsAndRestoresOntoABlankDiskWithBiosAndFromTheBurnedDiscWithUefi) {
  std::string iso = BuildMedium();
  ASSERT_EQ(0, access(iso.c_str(), F_OK));
  // It holds the system's private files: its owner's alone.
  struct stat st;
  ASSERT_EQ(0, stat(iso.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  // The medium lists as an ISO 9660 file system with the image and its
  // boot files.
  std::string listing;
  CChildProgram::Run({RecoveryTool("xorriso"), "-indev", iso, "-find", "/", "-type", "f"},
                     [&](const char* d, size_t n) { listing.append(d, n); }, nullptr);
  for (const char* name : {"'/rdisk_1.img'", "'/readme.txt'", "'/boot/vmlinuz'", "'/boot/initrd.img'",
                           "'/boot/grub/bios.img'", "'/boot/grub/efi.img'", "'/boot/grub/grub.cfg'"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::string::npos, listing.find(name)) << listing;
  }

  // Burned to libburn's recorder of a file, the disc is the image; the UEFI
  // boot below starts from that disc.
  std::string disc = HomeFolder().Native("disc.iso");
  CReserveConfDB().SetValue(CDiscDriveLibrary::FILE_RECORDERS_SETTING, RecoveryText(disc));
  {
    CCDRecorder recorder;
    int textId = 0;
    KString status;
    ASSERT_EQ(0, CRecoveryImageBurn::Burn(recorder, RecoveryText("stdio:" + disc), RecoveryText(iso), nullptr,
                                          [] { return false; }, textId, status))
        << textId << " " << RecoveryUtf8(status);
    std::string image = ReadWhole(iso), burned = ReadWhole(disc);
    ASSERT_GE(burned.size(), image.size());
    EXPECT_TRUE(burned.compare(0, image.size(), image) == 0);
  }

  for (bool uefi : {false, true}) {
    SCOPED_TRACE(uefi ? "UEFI from the burned disc" : "BIOS");
    if (uefi && access("/usr/share/OVMF/OVMF_CODE_4M.fd", R_OK) != 0) continue;
    std::string disk = HomeFolder().Native(uefi ? "disk-uefi.raw" : "disk-bios.raw");
    ASSERT_EQ(0, truncate(HomeFolder().Write(uefi ? "disk-uefi.raw" : "disk-bios.raw", "").c_str(), 64 << 20));
    std::string console = ov::test::BootRecoveryMedium(uefi ? disc : iso, disk,
                                                       HomeFolder().Native(uefi ? "serial-uefi.log" : "serial-bios.log"),
                                                       uefi ? HomeFolder().Native("OVMF_VARS.fd") : std::string());
    // The kernel says which firmware started it.
    EXPECT_EQ(uefi, console.find("efi: EFI v") != std::string::npos) << console;
    ExpectRestored(disk, console);
  }
}

}  // namespace
