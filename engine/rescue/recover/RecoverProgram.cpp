/*
 * Writes saved volume images back to a disk, from a text menu or unattended. Run drives it:
 * ParseConfig turns recover.cfg into m_Volumes, CheckImages compares each image with its declared
 * size, and a target disk is chosen before Restore is called. Restore plans the partitions, writes
 * the partition table, copies each image into its partition and compares the two. Volumes and
 * planned partitions are matched by position, so both lists must keep the same order. All output
 * goes through Say and Msg, which take their wording from the lines the constructor loaded.
 */
#include "engine/rescue/recover/RecoverProgram.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Lines of recover.txt (the build writes them in this order).
enum {
  // Each value is a zero-based line number of recover.txt, so M_YES (32) is its 33rd line. A new
  // message goes just before M_COUNT, with its text at the same place in the file; inserted
  // elsewhere, it would shift the wording of those after it.
  M_TITLE = 0, M_ABOUT, M_VOLUMES, M_VOLUME, M_DISKS, M_DISK, M_ASK_DISK, M_ASK_SURE, M_NOTHING, M_TABLE,
  M_RESTORING, M_PERCENT, M_DONE, M_UNATTENDED, M_NO_BLANK, M_NOT_BLANK, M_TOO_SMALL, M_BAD_CONFIG, M_BAD_IMAGE,
  M_WRITE_FAILED, M_NO_IMAGES, M_NO_MBR, M_BOOT_LOADER, M_FAILED, M_NO_MEMORY, M_SHELL, M_AGAIN, M_LOOKING,
  M_NOT_FOUND, M_SYNC, M_POWER_OFF, M_CHOICE, M_YES, M_PARTITION, M_VERIFY, M_VERIFY_FAILED, M_IMAGE_SIZE,
  M_NO_SUCH_DISK, M_COUNT
};

const uint64_t kAlign = 2048;  // sectors: 1 MiB
// An MBR entry holds 32-bit sector numbers: no volume is larger, and every
// sum of the partition plan stays far from the 64-bit limit.
const uint64_t kMaxSectors = 0xFFFFFFFFull;

// A decimal number of digits alone (strtoull takes "-1" and " 7" too).
bool ParseDecimal(const std::string& text, uint64_t limit, uint64_t& value) {
  // UINT64_MAX has 20 digits, so a longer text is refused even if it only carries leading zeros.
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so value never passes the limit or wraps. With limit 9999, 999
    // followed by 9 passes (9990 / 10 = 999), while 1000 followed by 0 is refused. The limit must
    // be at least 9, or the subtraction itself would wrap.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// A file that cannot be opened reads as empty. Callers build on that: without recover.cfg there
// are no volumes, without recover.mbr no boot code, without recover.txt numbered messages.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts 512-byte units, the unit of the whole plan. Failure gives 0, for which PlanPartitions
// finds no room, so nothing is written.
uint64_t DiskSectors(const std::string& disk) {
  int fd = open(disk.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint64_t bytes = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) bytes = 0;
  close(fd);
  return bytes / 512;
}

// Looks at the first and the last MiB, where partition tables (GPT keeps a copy at the end) and
// many file system headers lie. A disk that cannot be opened, measured or read counts as not
// blank, which keeps an unattended run off it.
bool IsBlank(const std::string& disk) {
  int fd = open(disk.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint64_t bytes = 0;
  bool blank = ioctl(fd, BLKGETSIZE64, &bytes) == 0;
  std::vector<char> buffer(1 << 20);
  for (uint64_t offset : {uint64_t{0}, bytes > (1u << 20) ? bytes - (1u << 20) : 0}) {
    if (!blank) break;
    ssize_t n = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    blank = n > 0 && std::all_of(buffer.begin(), buffer.begin() + n, [](char c) { return c == 0; });
  }
  close(fd);
  return blank;
}

void PutLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Takes lines of the form index,sectors or index,sectors,uuid,type,mount point. Volumes are
// appended to the list, and those read before a refused line stay in it, so the result counts only
// when true is returned.
bool CRecoverProgram::ParseConfig(const std::string& text, std::vector<CVolume>& volumes, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> f;
    size_t start = 0;
    // Splits at the first four commas only; the mount point comes last and may hold commas itself:
    // "1,2048,u,ext4,/a,b" gives the mount point "/a,b".
    for (int i = 0; i < 4; ++i) {
      size_t comma = line.find(',', start);
      if (comma == std::string::npos) break;
      f.push_back(line.substr(start, comma - start));
      start = comma + 1;
    }
    f.push_back(line.substr(start));
    CVolume v;
    uint64_t index = 0;
    if (f.size() < 2 || !ParseDecimal(f[0], 9999, index) || index == 0 ||
        !ParseDecimal(f[1], kMaxSectors, v.Sectors) || v.Sectors == 0) {
      error = line;
      return false;
    }
    v.Index = static_cast<int>(index);
    if (f.size() == 5) {
      v.Uuid = f[2];
      v.FsType = f[3];
      v.MountPoint = f[4];
    }
    volumes.push_back(v);
  }
  return true;
}

std::vector<CRecoverProgram::CPartition> CRecoverProgram::PlanPartitions(const std::vector<CVolume>& volumes,
                                                                       uint64_t diskSectors) {
  std::vector<CPartition> parts;
  // An MBR has four primary entries. An empty result means that no plan exists; a partial plan is
  // never returned.
  if (volumes.empty() || volumes.size() > 4) return parts;
  uint64_t next = kAlign;
  for (const CVolume& v : volumes) {
    if (v.Sectors == 0 || v.Sectors > kMaxSectors) return {};
    CPartition p;
    p.Start = next;
    // Rounded up to whole MiB, which keeps the next start aligned too. Volumes of 2049 and 100
    // sectors become 4096 at sector 2048 and 2048 at sector 6144, ending at 8192.
    p.Sectors = (v.Sectors + kAlign - 1) / kAlign * kAlign;
    // 0xEF is the MBR type of an EFI system partition, 0x83 that of a Linux file system.
    p.Type = v.FsType == "vfat" ? 0xEF : 0x83;
    next = p.Start + p.Sectors;
    if (next > diskSectors || next > kMaxSectors) return {};
    parts.push_back(p);
  }
  return parts;
}

// Judges by the 55 AA signature in the sector's last two bytes; the code bytes themselves are not
// examined.
bool CRecoverProgram::HasBootCode(const std::string& savedMbr) {
  return savedMbr.size() >= 512 && static_cast<unsigned char>(savedMbr[510]) == 0x55 &&
         static_cast<unsigned char>(savedMbr[511]) == 0xAA;
}

std::string CRecoverProgram::MakeMbr(const std::string& savedMbr, const std::vector<CPartition>& partitions) {
  std::string mbr(512, '\0');
  // Stops at byte 446, where the partition table begins: the saved table describes the old disk,
  // and the new entries are filled in below.
  if (HasBootCode(savedMbr)) mbr.replace(0, 446, savedMbr.substr(0, 446));  // boot code, disk signature
  for (size_t i = 0; i < partitions.size() && i < 4; ++i) {
    size_t at = 446 + 16 * i;
    mbr[at] = i == 0 ? static_cast<char>(0x80) : 0;  // the first partition is the active one
    // CHS fields say "beyond CHS" (LBA addressing only).
    mbr[at + 1] = static_cast<char>(0xFE);
    mbr[at + 2] = static_cast<char>(0xFF);
    mbr[at + 3] = static_cast<char>(0xFF);
    mbr[at + 4] = static_cast<char>(partitions[i].Type);
    mbr[at + 5] = static_cast<char>(0xFE);
    mbr[at + 6] = static_cast<char>(0xFF);
    mbr[at + 7] = static_cast<char>(0xFF);
    // The casts lose nothing for a plan from PlanPartitions, which keeps every partition's end
    // within 32 bits.
    PutLe32(mbr, at + 8, static_cast<uint32_t>(partitions[i].Start));
    PutLe32(mbr, at + 12, static_cast<uint32_t>(partitions[i].Sectors));
  }
  mbr[510] = static_cast<char>(0x55);
  mbr[511] = static_cast<char>(0xAA);
  return mbr;
}

// The last such word on the command line wins. An empty result makes Run ask for a disk.
std::string CRecoverProgram::UnattendedTarget(const std::string& cmdline) {
  std::istringstream words(cmdline);
  std::string word, target;
  while (words >> word)
    if (word.rfind("ovindo.recover=", 0) == 0) target = word.substr(15);
  return target;
}

// Knows %s and %% only, so a faulty text cannot read arguments that do not exist: a %s too many
// yields nothing. "%s%%" with "40" gives "40%". Inserted arguments are not searched for further
// markers.
std::string CRecoverProgram::Format(const std::string& text, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      if (next < args.size()) out += args[next++];
      ++i;
    } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

CRecoverProgram::CRecoverProgram(std::string configFolder, std::string imageFolder)
    : m_Config(std::move(configFolder)), m_Images(std::move(imageFolder)) {
  std::istringstream lines(ReadFile(m_Config + "/recover.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Empty lines are kept as well, since a message is found by its position.
    m_Messages.push_back(line);
  }
}

std::string CRecoverProgram::Msg(int id, const std::vector<std::string>& args) const {
  if (id < static_cast<int>(m_Messages.size())) return Format(m_Messages[id], args);
  // Without its text a message still shows its number and arguments, such as "(16) /dev/sda 3".
  std::string out = "(" + std::to_string(id) + ")";
  for (const std::string& a : args) out += " " + a;
  return out;
}

void CRecoverProgram::Say(int id, const std::vector<std::string>& args) const {
  std::cout << Msg(id, args) << std::endl;
}

bool CRecoverProgram::CheckImages(const std::vector<CVolume>& volumes, const std::string& imageFolder,
                                  std::vector<std::string>& problem) {
  for (const CVolume& v : volumes) {
    const std::string image = ImagePath(imageFolder, v);
    struct stat st;
    if (stat(image.c_str(), &st) != 0) {
      // Two items here and three for a wrong size: Run picks the message by this count.
      problem = {image, strerror(errno)};
      return false;
    }
    // A declared size that differs from the image's would cut the volume
    // short or leave the next partition overlapping it: the medium is
    // damaged, and nothing is written from it.
    const uint64_t declared = v.Sectors * 512;  // below 2^41: ParseConfig bounds the sectors
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != declared) {
      problem = {image, std::to_string(static_cast<uint64_t>(st.st_size)), std::to_string(declared)};
      return false;
    }
  }
  return true;
}

std::string CRecoverProgram::ImagePath(const std::string& imageFolder, const CVolume& volume) {
  return imageFolder + "/rdisk_" + std::to_string(volume.Index) + ".img";
}

std::vector<std::string> CRecoverProgram::ListDisks() const {
  std::vector<std::string> disks;
  DIR* dir = opendir("/sys/block");
  if (!dir) return disks;
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name[0] == '.' || name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0 || name.rfind("sr", 0) == 0 ||
        name.rfind("zram", 0) == 0)
      continue;
    // A disk whose partition holds this medium is not offered.
    std::string mounts = ReadFile("/proc/mounts");
    // A substring search: a mounted /dev/sda1 also rules out /dev/sda.
    if (mounts.find("/dev/" + name) != std::string::npos) continue;
    disks.push_back("/dev/" + name);
  }
  closedir(dir);
  std::sort(disks.begin(), disks.end());
  return disks;
}

bool CRecoverProgram::Restore(const std::string& disk) {
  uint64_t sectors = DiskSectors(disk);
  std::vector<CPartition> parts = PlanPartitions(m_Volumes, sectors);
  if (parts.empty()) {
    // The same rounding as in PlanPartitions, plus the first MiB kept free before the partitions,
    // told in MiB: one volume of 2049 sectors needs 6144 sectors, or 3.
    uint64_t need = kAlign;
    for (const CVolume& v : m_Volumes) need += (v.Sectors + kAlign - 1) / kAlign * kAlign;
    Say(M_TOO_SMALL, {disk, std::to_string(need / 2048)});
    return false;
  }
  std::string saved = ReadFile(m_Config + "/recover.mbr");
  // Said before anything is written: what the disk will lack, and what
  // makes it start all the same.
  if (!HasBootCode(saved)) Say(M_NO_MBR);
  int fd = open(disk.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    Say(M_WRITE_FAILED, {disk, strerror(errno)});
    return false;
  }
  Say(M_TABLE, {disk});
  std::string mbr = MakeMbr(saved, parts);
  // The first write to the disk. If it fails, the loop below is skipped, but the sync and close at
  // the end still run.
  bool ok = pwrite(fd, mbr.data(), 512, 0) == 512;
  if (!ok) Say(M_WRITE_FAILED, {disk, strerror(errno)});
  std::vector<char> buffer(4 << 20), check(4 << 20);
  for (size_t i = 0; ok && i < parts.size(); ++i) {
    std::string image = ImagePath(m_Images, m_Volumes[i]);
    Say(M_PARTITION, {std::to_string(i + 1), std::to_string(parts[i].Sectors / 2048), std::to_string(parts[i].Start)});
    Say(M_RESTORING, {m_Volumes[i].MountPoint.empty() ? std::to_string(m_Volumes[i].Index) : m_Volumes[i].MountPoint,
                      disk + std::to_string(i + 1)});
    int in = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      Say(M_BAD_IMAGE, {image, strerror(errno)});
      ok = false;
      break;
    }
    // Copies the volume's own size, not the rounded size of the partition; the few sectors left at
    // the partition's end are not written.
    uint64_t total = m_Volumes[i].Sectors * 512, done = 0;
    off_t base = static_cast<off_t>(parts[i].Start * 512);
    // Starting at -1 makes the first block report even 0 percent; after that a line appears only
    // when a new tenth is reached.
    int lastTenth = -1;
    while (ok && done < total) {
      ssize_t n = read(in, buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), total - done)));
      if (n <= 0) {
        Say(M_BAD_IMAGE, {image, n < 0 ? strerror(errno) : "short"});
        ok = false;
        break;
      }
      if (pwrite(fd, buffer.data(), static_cast<size_t>(n), base + static_cast<off_t>(done)) != n) {
        Say(M_WRITE_FAILED, {disk, strerror(errno)});
        ok = false;
        break;
      }
      done += static_cast<uint64_t>(n);
      int tenth = static_cast<int>(done * 10 / total);
      if (tenth != lastTenth) Say(M_PERCENT, {std::to_string((lastTenth = tenth) * 10)});
    }
    // Read back what was written, past the kernel's cache of the disk.
    if (ok) {
      Say(M_VERIFY, {disk + std::to_string(i + 1)});
      // The order matters: fsync puts pending data on the disk, then BLKFLSBUF drops the cached
      // copy. Otherwise the comparison could be answered from memory.
      fsync(fd);
      ioctl(fd, BLKFLSBUF, 0);
      lseek(in, 0, SEEK_SET);
      for (uint64_t at = 0; ok && at < total;) {
        ssize_t n = read(in, buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), total - at)));
        ssize_t m = n > 0 ? pread(fd, check.data(), static_cast<size_t>(n), base + static_cast<off_t>(at)) : -1;
        if (n <= 0 || m != n || memcmp(buffer.data(), check.data(), static_cast<size_t>(n)) != 0) {
          Say(M_VERIFY_FAILED, {disk});
          ok = false;
        }
        // A failed or empty read adds the whole total, which ends the loop; ok is already false by
        // then.
        at += n > 0 ? static_cast<uint64_t>(n) : total;
      }
    }
    close(in);
  }
  Say(M_SYNC);
  // Write errors can surface only at this point, so a failing sync turns the restore into a
  // failure.
  if (fsync(fd) != 0) ok = false;
  // The kernel reads the new table, so that the partitions appear.
  ioctl(fd, BLKRRPART, 0);
  close(fd);
  return ok;
}

// Returns 0 only after a successful restore, otherwise 1. Configuration and images are checked
// before a disk is chosen, so a damaged medium leaves the disks as they were.
int CRecoverProgram::Run(const std::string& unattendedTarget) {
  Say(M_TITLE);
  std::string error;
  std::string config = ReadFile(m_Config + "/recover.cfg");
  if (!ParseConfig(config, m_Volumes, error)) {
    Say(M_BAD_CONFIG, {error});
    return 1;
  }
  if (m_Volumes.empty()) {
    Say(M_NO_IMAGES);
    return 1;
  }
  std::vector<std::string> problem;
  if (!CheckImages(m_Volumes, m_Images, problem)) {
    Say(problem.size() == 2 ? M_BAD_IMAGE : M_IMAGE_SIZE, problem);
    Say(M_NOTHING);
    return 1;
  }
  Say(M_ABOUT);
  Say(M_VOLUMES);
  for (const CVolume& v : m_Volumes)
    Say(M_VOLUME, {std::to_string(v.Index), std::to_string(v.Sectors / 2048), v.MountPoint});
  std::vector<std::string> disks = ListDisks();
  if (!unattendedTarget.empty()) {
    std::string target = unattendedTarget;
    // "auto" takes the first blank disk in sorted order. A disk given by name must be blank too,
    // as nobody is there to confirm the loss of its data.
    if (target == "auto") {
      target.clear();
      for (const std::string& d : disks)
        if (IsBlank(d)) {
          target = d;
          break;
        }
      if (target.empty()) {
        Say(M_NO_BLANK);
        return 1;
      }
    } else if (!IsBlank(target)) {
      Say(M_NOT_BLANK, {target});
      return 1;
    }
    Say(M_UNATTENDED, {target});
    bool ok = Restore(target);
    Say(ok ? M_DONE : M_FAILED);
    if (ok) Say(M_BOOT_LOADER);
    return ok ? 0 : 1;
  }
  // Asks again after an unknown disk or a missing confirmation. An empty line or the end of input
  // leaves, and so does a restore, whether or not it succeeded.
  for (;;) {
    Say(M_DISKS);
    for (const std::string& d : disks)
      Say(M_DISK, {d, std::to_string(DiskSectors(d) / 2048), IsBlank(d) ? "" : "*"});
    // A blank after each question: what is typed does not run into it.
    std::cout << Msg(M_ASK_DISK, {disks.empty() ? "/dev/sda" : disks.front()}) << ' ' << std::flush;
    std::string disk;
    if (!std::getline(std::cin, disk) || disk.empty()) {
      Say(M_NOTHING);
      return 1;
    }
    if (std::find(disks.begin(), disks.end(), disk) == disks.end()) {
      Say(M_NO_SUCH_DISK, {disk});
      continue;
    }
    std::cout << Msg(M_ASK_SURE, {disk}) << ' ' << std::flush;
    std::string answer;
    // The answer must equal the text of M_YES exactly, including case. This is the only barrier
    // before a disk marked "*", one not found blank, is overwritten.
    if (!std::getline(std::cin, answer) || answer != Msg(M_YES)) {
      Say(M_NOTHING);
      continue;
    }
    bool ok = Restore(disk);
    Say(ok ? M_DONE : M_FAILED);
    if (ok) Say(M_BOOT_LOADER);
    return ok ? 0 : 1;
  }
}
