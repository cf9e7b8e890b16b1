#pragma once
// CRecoveryBootMedia: the small system a recovery medium starts, and the
// medium itself.
//
// The rescue system is a Linux kernel with an initramfs (a gzip-compressed
// newc cpio archive) that holds busybox (statically linked), the recovery
// program ovrecover, the kernel modules the recovery needs and their
// dependencies, and the boot files of the build (recover.cfg, recover.txt,
// recover.mbr, the partition layout and fstab). The medium is an ISO 9660
// image (Rock Ridge and Joliet names) that GRUB starts through El Torito,
// for BIOS from GRUB's El Torito image and for UEFI from a FAT image holding
// GRUB as EFI/BOOT/BOOTX64.EFI; its root holds the volume images
// (rdisk_<n>.img) and readme.txt.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/rescue/RecoveryDriveImages.h"

class CRecoveryBootMedia {
 public:
  struct CSettings {
    std::string TemplateFolder;  // init, ovrecover, custom_sysfiles.txt
    std::string KernelImage;     // empty: the running kernel's /boot/vmlinuz-<release>
    std::string ModulesFolder;   // empty: /lib/modules/<release> of the running kernel
    std::string Busybox = "/bin/busybox";
    std::string GrubFolder = "/usr/lib/grub";
    // The unattended entry (restore onto the first blank disk, then power
    // off) starts by itself after a second instead of the interactive one.
    bool UnattendedDefault = false;
  };
  typedef std::function<void(unsigned percent)> CProgress;

  // The modules the rescue system loads, by name; missing ones (built into
  // the kernel or absent from it) are left out.
  static const std::vector<std::string>& WantedModules();

  explicit CRecoveryBootMedia(const CSettings& settings);

  // The kernel image and modules folder the medium takes (the running
  // kernel's unless the settings name others), and that kernel's release.
  const std::string& GetKernelImage() const { return m_Settings.KernelImage; }
  const std::string& GetModulesFolder() const { return m_Settings.ModulesFolder; }
  static std::string RunningRelease();
  // The release the kernel image is named for (vmlinuz-<release>), else the
  // running kernel's.
  std::string GetKernelRelease() const;
  // Whether the kernel image is a file and the modules folder a folder.
  bool HasKernel() const;

  // A file of the rescue system's root ("the boot floppy"): recover.cfg and
  // its companions. FALSE when the source does not exist.
  bool AddBootFile(const std::string& source, const std::string& name);
  const std::vector<std::pair<std::string, std::string>>& GetBootFiles() const { return m_Files; }

  // Kernel, initramfs, GRUB for BIOS and UEFI and its configuration, below
  // `folder`/boot. FALSE with the reason.
  bool WriteBootFiles(const std::string& folder, std::string& reason);
  // The ISO of `folder` to `target` (a file that must not exist yet).
  bool WriteIso(const std::string& folder, const std::string& target, const CProgress& progress,
                std::string& reason);

  // The modules of `modulesFolder` that `names` need, dependencies first,
  // as paths relative to the folder.
  static std::vector<std::string> ResolveModules(const std::string& modulesFolder,
                                                 const std::vector<std::string>& names, std::string& reason);
  // A file of the rescue system: where it is read, its path in the
  // archive, and whether the rescue system runs it. A program gets its
  // execute bits whatever its source's mode (an installation or a copy may
  // have dropped them, and the kernel refuses an init without them); any
  // other file is executable where its source is.
  struct CRootFile {
    std::string Source;
    std::string Name;
    bool Program = false;
  };
  // Writes the initramfs of `files`; folders on the way are made. FALSE
  // with the reason.
  static bool WriteInitramfs(const std::string& target, const std::vector<CRootFile>& files, std::string& reason);
  // Whether an ELF program needs no program interpreter (it runs alone in
  // the rescue system).
  static bool IsStaticProgram(const std::string& path);

 private:
  CSettings m_Settings;
  std::vector<std::pair<std::string, std::string>> m_Files;
};
