// The recovery medium, proven by booting it: a medium built from the sample
// system starts in QEMU (plain emulation, serial console) with a blank
// virtual disk, its unattended entry restores the volume images onto the
// disk and powers off, and the disk, read without mounting it, holds the
// sample's files with their owners, modes, links and attributes.
//
// The kernel is Debian's, unpacked by scripts/recovery-kernel.sh (the
// folder in OVINDO_RECOVERY_KERNEL, else the script's cache folder); the
// test is skipped without it or without QEMU.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "engine/rescue/RecoveryImageBurn.h"
#include "engine/rescue/RecoveryMediaBuild.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/rescue/RecoveryTexts.h"
#include "testing/RecoverySampleTree.h"
#include "testing/TestHome.h"
#include "testing/RequiredInCI.h"

namespace {

using ov::test::ReadWhole;

// The newest folder with a kernel below the cache, or the one given.
std::string KernelFolder() {
  if (const char* given = getenv("OVINDO_RECOVERY_KERNEL")) return given;
  const char* home = getenv("HOME");
  std::string cache = std::string(home ? home : "/root") + "/.cache/ovindo/recovery-kernel";
  std::string best;
  if (DIR* dir = opendir(cache.c_str())) {
    while (dirent* d = readdir(dir)) {
      std::string name = d->d_name;
      if (name[0] != '.' && access((cache + "/" + name + "/.complete").c_str(), F_OK) == 0 && name > best)
        best = name;
    }
    closedir(dir);
  }
  return best.empty() ? std::string() : cache + "/" + best;
}

std::string FirstEntry(const std::string& folder, const std::string& prefix) {
  std::string found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* d = readdir(dir))
      if (d->d_name[0] != '.' && std::string(d->d_name).rfind(prefix, 0) == 0) found = folder + "/" + d->d_name;
    closedir(dir);
  }
  return found;
}

class RecoveryBootTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    m_Kernel = KernelFolder();
    m_Qemu = RecoveryTool("qemu-system-x86_64");
    if (m_Kernel.empty() || access(m_Qemu.c_str(), X_OK) != 0)
      OV_SKIP_UNLESS_CI() << "no kernel (scripts/recovery-kernel.sh) or no qemu-system-x86_64";
    m_Texts = ov::test::LoadRecoveryTexts(OV_RECOVERY_TEXTS);
    m_Root = HomeFolder().MakeFolder("system");
    ov::test::MakeSampleTree(m_Root);
  }

  // Builds the medium; its path.
  std::string BuildMedium() {
    CRecoveryMediaBuild::CSettings s;
    s.MediaType = CRecoveryMediaBuild::MEDIA_CD_IMAGE;
    s.ImagePath = RecoveryText(HomeFolder().Native("recovery.iso"));
    s.SystemRoot = RecoveryText(m_Root);
    s.TempFolder = RecoveryText(HomeFolder().MakeFolder("temp"));
    s.MbrFile = RecoveryText(HomeFolder().Write("saved.mbr", std::string(510, '\0') + "\x55\xAA"));
    s.Boot.KernelImage = FirstEntry(m_Kernel + "/boot", "vmlinuz-");
    s.Boot.ModulesFolder = FirstEntry(m_Kernel + "/lib/modules", "");
    s.Boot.UnattendedDefault = true;
    CRecoveryMediaBuild build(s, [this](int id) {
      auto it = m_Texts.find(id);
      return it == m_Texts.end() ? KString(_T("?")) : it->second;
    });
    build.BuildDosRecoveryMedia();
    for (int i = 0; i < build.GetErrors().GetSize(); ++i) ADD_FAILURE() << RecoveryUtf8(build.GetErrors()[i]);
    if (!build.GetInstructionsFile().IsEmpty()) unlink(RecoveryUtf8(build.GetInstructionsFile()).c_str());
    return RecoveryUtf8(s.ImagePath);
  }

  // Boots the medium with a blank disk until the machine powers off; the
  // serial console's text.
  std::string Boot(const std::string& iso, const std::string& disk, bool uefi) {
    std::string serial = HomeFolder().Native(uefi ? "serial-uefi.log" : "serial-bios.log");
    std::vector<std::string> args = {RecoveryTool("timeout"), "280", m_Qemu, "-machine", "pc", "-accel", "tcg",
                                     "-m", "512", "-display", "none", "-monitor", "none", "-serial",
                                     "file:" + serial, "-no-reboot", "-cdrom", iso, "-drive",
                                     "file=" + disk + ",format=raw,if=virtio", "-boot", "d"};
    if (uefi) {
      std::string vars = HomeFolder().Native("OVMF_VARS.fd");
      std::ofstream(vars, std::ios::binary) << ReadWhole("/usr/share/OVMF/OVMF_VARS_4M.fd");
      for (const std::string& a : {std::string("-drive"),
                                   std::string("if=pflash,format=raw,readonly=on,file=/usr/share/OVMF/OVMF_CODE_4M.fd"),
                                   std::string("-drive"), "if=pflash,format=raw,file=" + vars})
        args.push_back(a);
    }
    std::string out;
    int code = CChildProgram::Run(args, [&](const char* d, size_t n) { out.append(d, n); },
                                  [&](const char* d, size_t n) { out.append(d, n); });
    EXPECT_EQ(0, code) << "qemu: " << out << "\n" << ReadWhole(serial);
    return ReadWhole(serial);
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

  std::string m_Kernel, m_Qemu, m_Root;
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
    std::string console = Boot(uefi ? disc : iso, disk, uefi);
    // The kernel says which firmware started it.
    EXPECT_EQ(uefi, console.find("efi: EFI v") != std::string::npos) << console;
    ExpectRestored(disk, console);
  }
}

}  // namespace
