#pragma once
// Starting a recovery medium in QEMU (plain emulation, serial console) for
// the tests: the kernel that scripts/recovery-kernel.sh unpacks (the folder
// in OVINDO_RECOVERY_KERNEL, else the newest one of the script's cache
// folder), a medium of a system that starts its unattended entry, and its
// boot with a blank virtual disk until the machine powers off.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/base/ChildProgram.h"
#include "engine/rescue/RecoveryMediaBuild.h"
#include "engine/rescue/RecoveryTexts.h"
#include "testing/RecoverySampleTree.h"

namespace ov::test {

// The last entry of `folder` whose name starts with `prefix`; empty: none.
inline std::string LastEntryOf(const std::string& folder, const std::string& prefix) {
  std::string found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* d = readdir(dir))
      if (d->d_name[0] != '.' && std::string(d->d_name).rfind(prefix, 0) == 0) found = folder + "/" + d->d_name;
    closedir(dir);
  }
  return found;
}

// The folder of the unpacked kernel; empty when there is none.
inline std::string RecoveryKernelFolder() {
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

// Builds the CD image `settings` name (its kernel from `kernelFolder`,
// its unattended entry started by itself): the image's path. The build's
// errors fail the case; its instructions file goes.
inline std::string BuildBootingMedium(CRecoveryMediaBuild::CSettings settings, const std::string& kernelFolder,
                                      const std::map<int, KString>& texts) {
  settings.MediaType = CRecoveryMediaBuild::MEDIA_CD_IMAGE;
  settings.Boot.KernelImage = LastEntryOf(kernelFolder + "/boot", "vmlinuz-");
  settings.Boot.ModulesFolder = LastEntryOf(kernelFolder + "/lib/modules", "");
  settings.Boot.UnattendedDefault = true;
  CRecoveryMediaBuild build(settings, [&texts](int id) {
    auto it = texts.find(id);
    return it == texts.end() ? KString(_T("?")) : it->second;
  });
  build.BuildDosRecoveryMedia();
  for (int i = 0; i < build.GetErrors().GetSize(); ++i) ADD_FAILURE() << RecoveryUtf8(build.GetErrors()[i]);
  if (!build.GetInstructionsFile().IsEmpty()) unlink(RecoveryUtf8(build.GetInstructionsFile()).c_str());
  return RecoveryUtf8(settings.ImagePath);
}

// Boots `medium` with the disk image `disk` until the machine powers off,
// through OVMF when `uefiVars` names where its variables go, else through
// the BIOS: the serial console's text, kept in the file `serial`. A boot
// that does not end within 280 seconds (a kernel panic waits for good) is
// stopped and fails the case.
inline std::string BootRecoveryMedium(const std::string& medium, const std::string& disk, const std::string& serial,
                                      const std::string& uefiVars = std::string()) {
  std::vector<std::string> args = {RecoveryTool("timeout"), "280", RecoveryTool("qemu-system-x86_64"), "-machine",
                                   "pc", "-accel", "tcg", "-m", "512", "-display", "none", "-monitor", "none",
                                   "-serial", "file:" + serial, "-no-reboot", "-cdrom", medium, "-drive",
                                   "file=" + disk + ",format=raw,if=virtio", "-boot", "d"};
  if (!uefiVars.empty()) {
    std::ofstream(uefiVars, std::ios::binary) << ReadWhole("/usr/share/OVMF/OVMF_VARS_4M.fd");
    for (const std::string& a : {std::string("-drive"),
                                 std::string("if=pflash,format=raw,readonly=on,file=/usr/share/OVMF/OVMF_CODE_4M.fd"),
                                 std::string("-drive"), "if=pflash,format=raw,file=" + uefiVars})
      args.push_back(a);
  }
  std::string out;
  int code = CChildProgram::Run(args, [&](const char* d, size_t n) { out.append(d, n); },
                                [&](const char* d, size_t n) { out.append(d, n); });
  EXPECT_EQ(0, code) << "qemu: " << out << "\n" << ReadWhole(serial);
  return ReadWhole(serial);
}

}  // namespace ov::test
