#pragma once
// CRecoverProgram: the recovery program of the rescue system (ovrecover).
// It reads recover.cfg (one line per volume image: index, size in 512-byte
// sectors, UUID, file system, mount point) and its messages from
// recover.txt, shows what the medium holds and the disks of the computer,
// and restores the images onto a disk: a new MBR partition table with one
// primary partition per image (1 MiB aligned), the boot code of the saved
// boot record recover.mbr, then each image written into its partition and
// read back.
//
// Unattended (kernel command line "ovindo.recover=auto" or
// "ovindo.recover=/dev/<disk>"): no question is asked; the disk must be
// blank (its first and last MiB all zero), else nothing is written.
//
// Built statically with the C++ library alone: the rescue system has no
// other libraries.
#include <cstdint>
#include <string>
#include <vector>

class CRecoverProgram {
 public:
  struct CVolume {
    int Index = 0;
    uint64_t Sectors = 0;
    std::string Uuid, FsType, MountPoint;
  };
  struct CPartition {
    uint64_t Start = 0, Sectors = 0;  // 512-byte sectors
    uint8_t Type = 0x83;
  };

  // Parses recover.cfg; false with the line that is wrong (also for a
  // number that is not plain digits, or a size beyond what an MBR
  // partition holds).
  static bool ParseConfig(const std::string& text, std::vector<CVolume>& volumes, std::string& error);
  // The partitions for the volumes, each 1 MiB aligned; empty when more
  // than four or when they do not fit `diskSectors`.
  static std::vector<CPartition> PlanPartitions(const std::vector<CVolume>& volumes, uint64_t diskSectors);
  // Sector 0: the boot code and disk signature of `savedMbr` (when it is a
  // boot record), the partition table, the signature 55 AA.
  static std::string MakeMbr(const std::string& savedMbr, const std::vector<CPartition>& partitions);
  // The saved sector is a boot record whose code the disk gets.
  static bool HasBootCode(const std::string& savedMbr);
  // Each volume's image exists and is exactly as large as recover.cfg
  // declares; else false with the message's arguments: the image and the
  // reason it cannot be read, or the image, its size and the declared size.
  static bool CheckImages(const std::vector<CVolume>& volumes, const std::string& imageFolder,
                          std::vector<std::string>& problem);
  static std::string ImagePath(const std::string& imageFolder, const CVolume& volume);
  // The "ovindo.recover=" value of a kernel command line; empty when absent.
  static std::string UnattendedTarget(const std::string& cmdline);
  // The text with each "%s" replaced by the next argument, "%%" by "%".
  static std::string Format(const std::string& text, const std::vector<std::string>& args);

  CRecoverProgram(std::string configFolder, std::string imageFolder);
  // The whole program; its exit code.
  int Run(const std::string& unattendedTarget);

 private:
  std::string Msg(int id, const std::vector<std::string>& args = {}) const;
  void Say(int id, const std::vector<std::string>& args = {}) const;
  bool Restore(const std::string& disk);
  std::vector<std::string> ListDisks() const;

  std::string m_Config, m_Images;
  std::vector<std::string> m_Messages;
  std::vector<CVolume> m_Volumes;
};
