#include "engine/rescue/RecoveryDriveImages.h"

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/base/ChildProgram.h"
#include "engine/rescue/RecoveryTexts.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Volume.h"
#include "util/CharSet.h"

namespace {


// The file systems whose volumes are imaged; everything else (the kernel's
// pseudo file systems, network and FUSE mounts) never is.
bool IsRealFileSystem(const std::string& type) {
  static const char* const kTypes[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "exfat", "f2fs",
                                       "jfs", "reiserfs", "ntfs", "ntfs3", "zfs"};
  return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return type == t; });
}

// fstab fields of one mount point: the source ("UUID=..." or a device).
struct CFstabLine {
  std::string Source, Point, Type;
};

std::vector<CFstabLine> ReadFstab(const std::string& path) {
  std::vector<CFstabLine> lines;
  FILE* file = setmntent(path.c_str(), "r");
  if (!file) return lines;
  while (mntent* m = getmntent(file)) lines.push_back({m->mnt_fsname, m->mnt_dir, m->mnt_type});
  endmntent(file);
  return lines;
}

std::string RandomUuid() {
  unsigned char b[16] = {};
  std::ifstream("/dev/urandom", std::ios::binary).read(reinterpret_cast<char*>(b), 16);
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  char out[40];
  snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
           b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

bool IsUnder(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// Copies the extended attributes of one file object; false with the names
// that could not be set (trusted and security need privileges).
bool CopyXattrs(const std::string& from, const std::string& to, std::string& failed) {
  ssize_t size = llistxattr(from.c_str(), nullptr, 0);
  if (size <= 0) return true;
  std::vector<char> names(static_cast<size_t>(size));
  size = llistxattr(from.c_str(), names.data(), names.size());
  bool ok = true;
  for (ssize_t i = 0; i < size;) {
    const char* name = names.data() + i;
    i += static_cast<ssize_t>(strlen(name)) + 1;
    ssize_t len = lgetxattr(from.c_str(), name, nullptr, 0);
    if (len < 0) continue;
    std::vector<char> value(static_cast<size_t>(len) + 1);
    len = lgetxattr(from.c_str(), name, value.data(), value.size());
    if (len < 0 || lsetxattr(to.c_str(), name, value.data(), static_cast<size_t>(len), 0) != 0) {
      ok = false;
      failed += std::string(failed.empty() ? "" : ", ") + name;
    }
  }
  return ok;
}

bool CopyContents(const std::string& from, const std::string& to, mode_t mode) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) break;
    if (n < 0) {
      // Older kernels and some file systems: plain reads and writes.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        ok = false;
        break;
      }
      char buffer[1 << 16];
      ssize_t r;
      while ((r = read(in, buffer, sizeof buffer)) > 0)
        if (write(out, buffer, static_cast<size_t>(r)) != r) {
          ok = false;
          break;
        }
      if (r < 0) ok = false;
      break;
    }
  }
  close(in);
  return close(out) == 0 && ok;
}

void CopyTimes(const struct stat& st, const std::string& to) {
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// debugfs reads its arguments with quotes; a name holding a quote or a line
// end cannot be given to it.
bool DebugfsQuotable(const std::string& path) { return path.find_first_of("\"\n\r") == std::string::npos; }

}  // namespace

namespace {

constexpr uint64_t kBlock = 4096;
constexpr uint64_t kBlocksPerGroup = 32768;  // a 4096-byte block bitmap
constexpr uint64_t kInodesPerBlock = kBlock / 256;
constexpr uint64_t kJournalBlocks = 1024;  // -J size=4
// Room for attributes inside a 256-byte inode (after its 128 fixed bytes,
// the 32 of its extra fields and the attribute header).
constexpr uint64_t kInodeXattrRoom = 80;
// A folder block holds entries up to its end less the checksum tail;
// entries never cross blocks, so a block is counted as less.
constexpr uint64_t kFolderBlockBytes = 3600;

uint64_t DivUp(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Blocks of an extent tree beyond the four extents an inode holds: an
// extent covers at most 32768 blocks, and a file is cut where it crosses a
// group that holds a backup of the superblock.
uint64_t ExtentBlocks(uint64_t blocks) {
  const uint64_t extents = 2 * DivUp(blocks, kBlocksPerGroup);
  return extents <= 4 ? 0 : 1 + extents / 340;
}

// Groups that hold a superblock backup (sparse_super): 0, 1 and the powers
// of 3, 5 and 7.
uint64_t BackupGroups(uint64_t groups) {
  uint64_t count = groups > 1 ? 2 : 1;
  for (uint64_t base : {3, 5, 7})
    for (uint64_t g = base; g < groups; g *= base) ++count;
  return count;
}

}  // namespace

void CRecoveryDriveImages::CImageNeed::AddFile(const std::string& rel, const struct stat& st, uint64_t xattrBytes,
                                               bool hardLink) {
  const size_t slash = rel.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : rel.substr(0, slash);
  const uint64_t name = rel.size() - (slash == std::string::npos ? 0 : slash + 1);
  FolderBytes[folder] += 8 + DivUp(name, 4) * 4;
  if (hardLink) return;
  ++Inodes;
  if (S_ISREG(st.st_mode)) {
    const uint64_t blocks = DivUp(static_cast<uint64_t>(st.st_size), kBlock);
    DataBlocks += blocks + ExtentBlocks(blocks);
  } else if (S_ISLNK(st.st_mode) && st.st_size >= 60) {
    DataBlocks += 1;  // a short target lives in the inode
  }
  if (xattrBytes > kInodeXattrRoom) DataBlocks += 1;
}

void CRecoveryDriveImages::CImageNeed::AddFolder(const std::string& rel, uint64_t xattrBytes) {
  FolderBytes[rel];
  if (xattrBytes > kInodeXattrRoom) DataBlocks += 1;
  if (rel.empty()) return;
  // Its entry in its parent; its own inode is counted with the folders.
  const size_t slash = rel.rfind('/');
  FolderBytes[rel.substr(0, slash)] += 8 + DivUp(rel.size() - slash - 1, 4) * 4;
}

uint64_t CRecoveryDriveImages::CImageNeed::InodeCount() const {
  // The first 11 inodes are the file system's own; lost+found follows.
  const uint64_t needed = Inodes + FolderBytes.size() + 12;
  return needed + needed / 10 + 64;
}

uint64_t CRecoveryDriveImages::CImageNeed::FileSystemBlocks() const {
  uint64_t data = DataBlocks + 4 + 1;  // lost+found is made with 16 KiB
  for (const auto& [folder, bytes] : FolderBytes) {
    const uint64_t blocks = DivUp(bytes + 24, kFolderBlockBytes);  // with "." and ".."
    // A folder of several blocks gets a hashed index; its blocks are taken
    // one by one between its files' contents, each an extent of its own.
    data += blocks + (blocks > 1 ? 1 + blocks / 300 : 0) + (blocks > 4 ? 1 + blocks / 340 : 0);
  }
  const uint64_t inodes = InodeCount();
  const uint64_t fixed = data + kJournalBlocks + 2;
  uint64_t total = fixed + 64;
  // The metadata grows with the groups, which grow with the metadata: a
  // few rounds settle it.
  for (int round = 0; round < 8; ++round) {
    uint64_t groups = DivUp(total, kBlocksPerGroup);
    // A group holds at most as many inodes as its bitmap block has bits.
    groups = std::max(groups, DivUp(inodes, kBlocksPerGroup));
    const uint64_t perGroup = DivUp(DivUp(inodes, groups), kInodesPerBlock) * kInodesPerBlock;
    const uint64_t tables = groups * perGroup / kInodesPerBlock;
    const uint64_t descriptors = DivUp(groups * 64, kBlock);
    // Descriptors kept free to grow the file system 1024 times (at most
    // 1024 blocks, and 2^32 blocks in all).
    const uint64_t growGroups = DivUp(std::min<uint64_t>(total * 1024, 0xFFFFFFFFull), kBlocksPerGroup);
    const uint64_t growDescriptors = DivUp(growGroups * 64, kBlock);
    const uint64_t reserved = std::min<uint64_t>(1024, growDescriptors > descriptors ? growDescriptors - descriptors : 0);
    const uint64_t meta = tables + 2 * groups + BackupGroups(groups) * (1 + descriptors + reserved) + 1;
    const uint64_t next = std::max(fixed + meta, groups > 1 ? (groups - 1) * kBlocksPerGroup + 1 : 0);
    if (next == total) break;
    total = next;
  }
  // Files that grow between the count and the image, and what the count
  // leaves out (the hash tree's inner blocks, a fragmented file).
  return total + total / 50 + 2048;
}

uint64_t CRecoveryDriveImages::CImageNeed::XattrBytes(const std::string& path) {
  ssize_t size = llistxattr(path.c_str(), nullptr, 0);
  if (size <= 0) return 0;
  std::vector<char> names(static_cast<size_t>(size));
  size = llistxattr(path.c_str(), names.data(), names.size());
  uint64_t bytes = 8;  // the header and the end of the entries
  for (ssize_t i = 0; i < size;) {
    const char* name = names.data() + i;
    const size_t length = strlen(name);
    i += static_cast<ssize_t>(length) + 1;
    const ssize_t value = lgetxattr(path.c_str(), name, nullptr, 0);
    bytes += 16 + DivUp(length, 4) * 4 + (value > 0 ? DivUp(static_cast<uint64_t>(value), 4) * 4 : 0);
  }
  return bytes;
}

CRecoveryDriveImages::CRecoveryDriveImages(const std::string& root, CMessageSink sink, CTextSource texts)
    : m_Sink(std::move(sink)), m_Texts(std::move(texts)) {
  m_Root = root;
  while (!m_Root.empty() && m_Root.back() == '/') m_Root.pop_back();
  LoadVolumes();
}

void CRecoveryDriveImages::LoadVolumes() {
  std::vector<CFstabLine> fstab = ReadFstab(m_Root + "/etc/fstab");
  std::string rootReal = m_Root.empty() ? "/" : m_Root;
  std::vector<MountEntry> mounts = ReadMountTable();
  // The type of the file system holding the root: the last mount that
  // covers it.
  std::string rootType = "ext4";
  for (const MountEntry& m : mounts)
    if (IsUnder(rootReal, m.mountPoint)) rootType = m.fsType;
  auto fill = [&](CDriveEntry& d) {
    for (const CFstabLine& l : fstab) {
      if (l.Point != d.MountPoint) continue;
      if (l.Source.rfind("UUID=", 0) == 0) d.Uuid = l.Source.substr(5);
      if (l.Source.rfind("LABEL=", 0) == 0) d.Label = l.Source.substr(6);
      if (!l.Type.empty() && l.Type != "auto") d.FsType = l.Type;
    }
    if (d.Uuid.empty()) d.Uuid = RandomUuid();
  };
  auto root = std::make_unique<CDriveEntry>();
  root->MountPoint = "/";
  root->FsType = rootType;
  fill(*root);
  m_Drives.push_back(std::move(root));
  m_RealMountPoints.push_back(rootReal);
  // The system's own volumes: real file systems mounted below the root at a
  // place its fstab names (so that a stick mounted under /media is not one).
  std::vector<std::string> points;
  for (const MountEntry& m : mounts) {
    if (!IsRealFileSystem(m.fsType) || m.mountPoint == rootReal || !IsUnder(m.mountPoint, rootReal)) continue;
    std::string inner = m_Root.empty() ? m.mountPoint : m.mountPoint.substr(m_Root.size());
    if (std::none_of(fstab.begin(), fstab.end(), [&](const CFstabLine& l) { return l.Point == inner; })) continue;
    if (std::find(points.begin(), points.end(), inner) != points.end()) continue;
    points.push_back(inner);
    auto d = std::make_unique<CDriveEntry>();
    d->MountPoint = inner;
    d->FsType = m.fsType;
    fill(*d);
    m_Drives.push_back(std::move(d));
    m_RealMountPoints.push_back(m.mountPoint);
  }
}

size_t CRecoveryDriveImages::GetDriveIndexOf(const std::string& imagePath) const {
  size_t best = 0, bestLength = 0;
  for (size_t i = 0; i < m_Drives.size(); ++i) {
    const std::string& p = m_Drives[i]->MountPoint;
    if (IsUnder(imagePath, p) && p.size() > bestLength) {
      best = i;
      bestLength = p.size();
    }
  }
  return best;
}

std::string CRecoveryDriveImages::GetSourceOf(const std::string& imagePath) const { return m_Root + imagePath; }

void CRecoveryDriveImages::AddFileToDriveImage(const std::string& source, const std::string* imagePath,
                                               const std::string* linkedPath, uint32_t flags) {
  std::string image;
  if (imagePath) {
    image = *imagePath;
  } else {
    if (!m_Root.empty() && !IsUnder(source, m_Root)) return;
    image = source.substr(m_Root.size());
  }
  if (image.empty() || image[0] != '/') return;
  struct stat st;
  if (lstat(source.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  const size_t slash = image.rfind('/');
  if (slash > 0) {
    const std::string folder = ResolveFolder(image.substr(0, slash));
    image = (folder == "/" ? std::string() : folder) + image.substr(slash);
  }
  CDriveEntry& drive = *m_Drives[GetDriveIndexOf(image)];
  if (drive.Index.count(image)) return;
  auto entry = std::make_unique<CListEntry>();
  entry->Source = source;
  entry->ImagePath = image;
  entry->Flags = flags;
  if (linkedPath) {
    entry->LinkedPath = *linkedPath;
  } else if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    // A second name of a file already in this image becomes a hard link.
    auto key = std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    auto seen = m_SeenInodes.find(key);
    if (seen == m_SeenInodes.end())
      m_SeenInodes.emplace(key, image);
    else if (GetDriveIndexOf(seen->second) == GetDriveIndexOf(image))
      entry->LinkedPath = seen->second;
  }
  drive.Index.emplace(image, entry.get());
  drive.Files.push_back(std::move(entry));
}

void CRecoveryDriveImages::AddFolderToDriveImage(const std::string& source) {
  if (!m_Root.empty() && !IsUnder(source, m_Root)) return;
  std::string image = source.substr(m_Root.size());
  if (image.empty() || image[0] != '/') return;
  image = ResolveFolder(image);
  struct stat st;
  if (image == "/" || lstat((m_Root + image).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  CDriveEntry& drive = *m_Drives[GetDriveIndexOf(image)];
  if (drive.Index.count(image)) return;
  auto entry = std::make_unique<CListEntry>();
  entry->Source = m_Root + image;
  entry->ImagePath = image;
  entry->Folder = true;
  drive.Index.emplace(image, entry.get());
  drive.Files.push_back(std::move(entry));
}

std::string CRecoveryDriveImages::ResolveFolder(const std::string& folder) {
  auto cached = m_ResolvedFolders.find(folder);
  if (cached != m_ResolvedFolders.end()) return cached->second;
  std::vector<std::string> rest;  // the parts still to follow, the next one last
  auto push = [&](const std::string& path) {
    std::vector<std::string> parts;
    std::istringstream in(path);
    std::string part;
    while (std::getline(in, part, '/'))
      if (!part.empty() && part != ".") parts.push_back(part);
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  push(folder);
  std::string real;  // "" is the root
  std::vector<std::string> links;
  // As the kernel does: a chain of more links than this is a loop, and the
  // path is kept as given.
  int hops = 0;
  while (!rest.empty()) {
    const std::string part = rest.back();
    rest.pop_back();
    if (part == "..") {
      real = real.substr(0, real.rfind('/') == std::string::npos ? 0 : real.rfind('/'));
      continue;
    }
    const std::string next = real + "/" + part;
    struct stat st;
    if (lstat((m_Root + next).c_str(), &st) != 0) {
      real = next;
      while (!rest.empty()) {
        if (rest.back() != "..") real += "/" + rest.back();
        else real = real.substr(0, real.rfind('/'));
        rest.pop_back();
      }
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      real = next;
      continue;
    }
    std::vector<char> target(static_cast<size_t>(st.st_size) + 1);
    const ssize_t n = readlink((m_Root + next).c_str(), target.data(), target.size());
    if (n <= 0 || ++hops > 40) {
      m_ResolvedFolders.emplace(folder, folder);
      return folder;
    }
    links.push_back(next);
    const std::string to(target.data(), static_cast<size_t>(n));
    if (to[0] == '/') real.clear();
    push(to);
  }
  if (real.empty()) real = "/";
  m_ResolvedFolders.emplace(folder, real);
  // The links themselves, each filed by its own (real) folder.
  for (const std::string& link : links) AddFileToDriveImage(m_Root + link, &link);
  return real;
}

int CRecoveryDriveImages::PrepareDriveImage(size_t index, const std::string& fileListPath) {
  CDriveEntry& drive = *m_Drives[index];
  drive.Prepared = true;
  drive.Need = CImageNeed();
  const std::string& realMount = m_RealMountPoints[index];
  auto relOf = [&](const std::string& image) { return drive.MountPoint == "/" ? image : image.substr(drive.MountPoint.size()); };
  std::string lines;
  std::vector<std::unique_ptr<CListEntry>> kept;
  std::set<std::string> folders;
  for (auto& e : drive.Files) {
    struct stat st;
    if (e->Folder) {
      if (lstat(e->Source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      // The folder and its parents, counted with the others below.
      const std::string rel = relOf(e->ImagePath);
      for (size_t end = rel.size(); end != std::string::npos && end > 0; end = rel.rfind('/', end - 1))
        if (!folders.insert(rel.substr(0, end)).second) break;
      kept.push_back(std::move(e));
      continue;
    }
    bool present = lstat(e->Source.c_str(), &st) == 0;
    uint64_t length = present ? static_cast<uint64_t>(st.st_size) : UINT64_MAX;
    char size[32];
    snprintf(size, sizeof size, "%llu", static_cast<unsigned long long>(length));
    lines += e->Source + " | " + e->ImagePath + " | " + e->LinkedPath + " | " + size + "\n";
    if (!present) continue;
    // Files that cannot be read while the system runs (another user's, or
    // the shadow password file for a build without root rights) are left
    // out with a warning: the build does not ask for rights it was not
    // started with.
    if (S_ISREG(st.st_mode) && e->LinkedPath.empty()) {
      int fd = open(e->Source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) {
        m_Sink(3, FormatText(m_Texts(IDS_RECOVERY_UNREADABLE), RecoveryText(e->Source)));
        continue;
      }
      close(fd);
    }
    const std::string rel = relOf(e->ImagePath);
    drive.Need.AddFile(rel, st, e->LinkedPath.empty() ? CImageNeed::XattrBytes(e->Source) : 0, !e->LinkedPath.empty());
    for (size_t slash = rel.rfind('/'); slash != std::string::npos && slash > 0; slash = rel.rfind('/', slash - 1))
      if (!folders.insert(rel.substr(0, slash)).second) break;  // its parents are in already
    kept.push_back(std::move(e));
  }
  drive.Need.AddFolder(std::string(), CImageNeed::XattrBytes(realMount));
  for (const std::string& folder : folders) drive.Need.AddFolder(folder, CImageNeed::XattrBytes(realMount + folder));
  drive.Files = std::move(kept);
  drive.Index.clear();
  for (auto& e : drive.Files) drive.Index.emplace(e->ImagePath, e.get());

  std::u16string text = Utf8ToUtf16(lines);
  int fd = open(fileListPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      m_Sink(1, FormatText(m_Texts(IDS_RECOVERY_ADD_FAILED), RecoveryText(fileListPath)));
    close(fd);
  }
  return 1;
}

uint64_t CRecoveryDriveImages::GetDriveImageSize(const CDriveEntry& entry) const {
  // An empty volume gets the file system's own 8 MiB, which also holds the
  // 4 MiB journal of any small one.
  const uint64_t least = 8u << 20;
  return entry.Files.empty() ? least : std::max<uint64_t>(least, entry.Need.FileSystemBlocks() * kBlock);
}

int CRecoveryDriveImages::TextOfResult(int result) {
  switch (result) {
    case IMAGE_OK: return 0;
    case IMAGE_CANNOT_CREATE: return IDS_RECOVERY_IMAGE_CREATE;
    case IMAGE_TOO_SMALL: return IDS_RECOVERY_IMAGE_FULL;
    case IMAGE_NO_MEMORY: return IDS_RECOVERY_NO_MEMORY;
    case IMAGE_STAGING: return IDS_RECOVERY_IMAGE_STAGING;
    default: return IDS_RECOVERY_IMAGE_FAILED;
  }
}

int CRecoveryDriveImages::StageDrive(CDriveEntry& drive, const std::string& stage, std::vector<std::string>& fixups,
                                     KStringArray& messages) {
  const bool privileged = geteuid() == 0;
  const std::string& mount = drive.MountPoint;
  auto relOf = [&](const std::string& image) { return mount == "/" ? image : image.substr(mount.size()); };
  auto fixOwner = [&](const std::string& rel, const struct stat& st) {
    if (lchown((stage + rel).c_str(), st.st_uid, st.st_gid) == 0) return;
    if (!DebugfsQuotable(rel)) {
      m_Sink(3, FormatText(m_Texts(IDS_RECOVERY_OWNER_KEPT), RecoveryText(rel)));
      return;
    }
    fixups.push_back("sif \"" + rel + "\" uid " + std::to_string(st.st_uid));
    fixups.push_back("sif \"" + rel + "\" gid " + std::to_string(st.st_gid));
  };
  std::vector<std::pair<std::string, std::string>> folders;  // rel, real source
  std::set<std::string> made;
  // Makes `rel` and the folders on its way. A link staged on the way (a
  // path not filed under its real one) would lead out of the stage: refused.
  auto makeFolder = [&](const std::string& rel) -> bool {
    for (size_t end = 1; end <= rel.size(); ++end) {
      end = std::min(rel.find('/', end), rel.size());
      std::string dir = rel.substr(0, end);
      if (made.count(dir)) continue;
      struct stat st;
      if (mkdir((stage + dir).c_str(), 0700) == 0) {
        folders.emplace_back(dir, std::string());
      } else if (errno != EEXIST) {
        return false;
      } else if (lstat((stage + dir).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
      }
      made.insert(dir);
    }
    return true;
  };
  auto makeParents = [&](const std::string& rel) { return makeFolder(rel.substr(0, rel.rfind('/'))); };
  size_t driveIndex = 0;
  for (size_t i = 0; i < m_Drives.size(); ++i)
    if (m_Drives[i].get() == &drive) driveIndex = i;
  const std::string realMount = m_RealMountPoints[driveIndex];
  for (auto& e : drive.Files) {
    std::string rel = relOf(e->ImagePath);
    struct stat st;
    if (lstat(e->Source.c_str(), &st) != 0) continue;
    if (e->Folder) {
      if (!rel.empty() && !makeFolder(rel)) {
        messages.Add(RecoveryText(std::string("mkdir: ") + strerror(errno) + ": " + rel));
        return IMAGE_STAGING;
      }
      continue;
    }
    if (!makeParents(rel)) {
      messages.Add(RecoveryText(std::string("mkdir: ") + strerror(errno) + ": " + rel));
      return IMAGE_STAGING;
    }
    std::string target = stage + rel;
    bool ok = true;
    if (!e->LinkedPath.empty()) {
      ok = link((stage + relOf(e->LinkedPath)).c_str(), target.c_str()) == 0;
    } else if (S_ISREG(st.st_mode)) {
      // A hard link shares owner, mode, times and attributes with the
      // source; the staging folder lies on another file system or the
      // system forbids it: a copy.
      if (e->Flags != 2 && link(e->Source.c_str(), target.c_str()) == 0) continue;
      ok = CopyContents(e->Source, target, st.st_mode);
    } else if (S_ISLNK(st.st_mode)) {
      std::vector<char> to(static_cast<size_t>(st.st_size) + 1);
      ssize_t n = readlink(e->Source.c_str(), to.data(), to.size());
      ok = n >= 0 && symlink(std::string(to.data(), static_cast<size_t>(n)).c_str(), target.c_str()) == 0;
    } else if (S_ISFIFO(st.st_mode)) {
      ok = mkfifo(target.c_str(), st.st_mode & 07777) == 0;
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      ok = mknod(target.c_str(), st.st_mode, st.st_rdev) == 0;
      if (!ok && !privileged) {
        m_Sink(3, FormatText(m_Texts(IDS_RECOVERY_UNREADABLE), RecoveryText(e->Source)));
        continue;
      }
    } else {
      continue;  // sockets live only while their program runs
    }
    if (!ok) {
      messages.Add(RecoveryText(std::string(strerror(errno)) + ": " + e->Source));
      return IMAGE_STAGING;
    }
    if (!e->LinkedPath.empty()) continue;
    if (!S_ISLNK(st.st_mode)) chmod(target.c_str(), st.st_mode & 07777);
    std::string failed;
    if (!CopyXattrs(e->Source, target, failed))
      m_Sink(3, FormatText(m_Texts(IDS_RECOVERY_XATTR_KEPT), RecoveryText(failed), RecoveryText(e->Source)));
    fixOwner(rel, st);
    CopyTimes(st, target);
  }
  // Folders take the owner, mode, attributes and times of their sources,
  // deepest first so that setting a folder's times is the last change in it.
  // A folder reached through a link (/lib -> usr/lib) takes those of the
  // folder the link leads to, never the link's own 0777.
  std::sort(folders.begin(), folders.end(), [](auto& a, auto& b) { return a.first > b.first; });
  for (auto& f : folders) {
    std::string source = realMount == "/" ? f.first : realMount + f.first;
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char* resolved = realpath(source.c_str(), nullptr);
      if (!resolved) continue;
      source = resolved;
      free(resolved);
      if (lstat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    }
    std::string target = stage + f.first;
    chmod(target.c_str(), st.st_mode & 07777);
    std::string failed;
    CopyXattrs(source, target, failed);
    fixOwner(f.first, st);
    CopyTimes(st, target);
  }
  struct stat st;
  if (lstat(realMount.c_str(), &st) == 0) {
    chmod(stage.c_str(), st.st_mode & 07777);
    if (lchown(stage.c_str(), st.st_uid, st.st_gid) != 0) {
      fixups.push_back("sif / uid " + std::to_string(st.st_uid));
      fixups.push_back("sif / gid " + std::to_string(st.st_gid));
    }
  }
  return IMAGE_OK;
}

namespace {

// What the staged tree needs, as mke2fs -d reads it: a second name of an
// inode met before is a hard link.
void MeasureStage(const std::string& stage, const std::string& rel, CRecoveryDriveImages::CImageNeed& need,
                  std::set<std::pair<dev_t, ino_t>>& seen) {
  need.AddFolder(rel, CRecoveryDriveImages::CImageNeed::XattrBytes(stage + rel));
  DIR* dir = opendir((stage + (rel.empty() ? "/" : rel)).c_str());
  if (!dir) return;
  std::vector<std::string> folders;
  while (dirent* d = readdir(dir)) {
    if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
    const std::string path = rel + "/" + d->d_name;
    struct stat st;
    if (lstat((stage + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(path);
      continue;
    }
    const bool again = S_ISREG(st.st_mode) && st.st_nlink > 1 && !seen.insert({st.st_dev, st.st_ino}).second;
    need.AddFile(path, st, again ? 0 : CRecoveryDriveImages::CImageNeed::XattrBytes(stage + path), again);
  }
  closedir(dir);
  for (const std::string& folder : folders) MeasureStage(stage, folder, need, seen);
}

void AddLines(KStringArray& messages, const char* data, size_t n) {
  std::istringstream lines(std::string(data, n));
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) messages.Add(RecoveryText(line));
}

// The tool's messages say the image, not the disk under it, ran out of room.
bool ImageRanOut(const KStringArray& messages) {
  for (int i = 0; i < messages.GetSize(); ++i) {
    const std::string s = RecoveryUtf8(messages[i]);
    if (s.find("Could not allocate") != std::string::npos || s.find("No free space in the filesystem") != std::string::npos ||
        s.find("Disk full") != std::string::npos || s.find("too small") != std::string::npos ||
        s.find("too big for filesystem") != std::string::npos)  // the journal, or the inodes asked for
      return true;
  }
  return false;
}

}  // namespace

int CRecoveryDriveImages::GenerateDiskImage(size_t index, const std::string& imagePath, const std::string& stageFolder,
                                            uint64_t& size) {
  CDriveEntry& drive = *m_Drives[index];
  size = GetDriveImageSize(drive);
  uint64_t inodes = drive.Need.InodeCount();
  KStringArray messages;
  std::vector<std::string> fixups;
  int result = IMAGE_OK;
  if (mkdir(stageFolder.c_str(), 0700) != 0 && errno != EEXIST) {
    messages.Add(RecoveryText(std::string(strerror(errno)) + ": " + stageFolder));
    result = IMAGE_CANNOT_CREATE;
  }
  if (result == IMAGE_OK) result = StageDrive(drive, stageFolder, fixups, messages);
  if (result == IMAGE_OK && !drive.Files.empty()) {
    // The files as they are now, which may have grown since they were
    // counted.
    CImageNeed staged;
    std::set<std::pair<dev_t, ino_t>> seen;
    MeasureStage(stageFolder, std::string(), staged, seen);
    size = std::max<uint64_t>(size, staged.FileSystemBlocks() * 4096);
    inodes = std::max(inodes, staged.InodeCount());
  }
  if (result == IMAGE_OK) result = MakeDriveImage(index, imagePath, stageFolder, size, inodes, messages);
  if (result == IMAGE_OK && !fixups.empty()) {
    std::string script = stageFolder + ".debugfs";
    std::ofstream(script) << [&] {
      std::string s;
      for (auto& f : fixups) s += f + "\n";
      return s;
    }();
    int code = CChildProgram::Run({RecoveryTool("debugfs"), "-w", "-f", script, imagePath}, nullptr,
                                  [&](const char* data, size_t n) { AddLines(messages, data, n); });
    unlink(script.c_str());
    if (code != 0) result = IMAGE_TOOL;
  }
  if (result != IMAGE_OK) {
    m_Sink(1, FormatText(m_Texts(TextOfResult(result)), RecoveryText(imagePath)));
    for (int i = 0; i < messages.GetSize(); ++i) m_Sink(1, messages[i]);
  }
  return result;
}

int CRecoveryDriveImages::MakeDriveImage(size_t index, const std::string& imagePath, const std::string& stageFolder,
                                         uint64_t& size, uint64_t inodes, KStringArray& messages) {
  const CDriveEntry& drive = *m_Drives[index];
  auto collect = [&](const char* data, size_t n) { AddLines(messages, data, n); };
  for (int attempt = 1;; ++attempt) {
    const int before = messages.GetSize();
    const int result = MakeFileSystem(drive, imagePath, stageFolder, size, inodes, collect, messages);
    if (result != IMAGE_TOO_SMALL || attempt >= MAX_IMAGE_TRIES) return result;
    // Only an image that ran out of room is made again; a full disk is not.
    KStringArray tried;
    for (int i = before; i < messages.GetSize(); ++i) tried.Add(messages[i]);
    if (!ImageRanOut(tried)) return result;
    while (messages.GetSize() > before) messages.RemoveAt(messages.GetSize() - 1);
    size = (size + size / 4 + (64u << 20) + 4095) / 4096 * 4096;
    inodes += inodes / 4;
  }
}

int CRecoveryDriveImages::MakeFileSystem(const CDriveEntry& drive, const std::string& imagePath,
                                         const std::string& stageFolder, uint64_t size, uint64_t inodes,
                                         const CChildProgram::Receiver& collect, KStringArray& messages) {
  // The image is its owner's alone: it holds the system's secrets, readable
  // with debugfs without mounting it.
  int fd = open(imagePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 || fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const int error = errno;
    messages.Add(RecoveryText(std::string(strerror(error)) + ": " + imagePath));
    if (fd >= 0) close(fd);
    return error == ENOSPC || error == EFBIG ? IMAGE_TOO_SMALL : IMAGE_CANNOT_CREATE;
  }
  close(fd);
  if (drive.FsType == "vfat") {
    // A FAT volume (the EFI system partition) stays FAT: owners and
    // attributes it never had; its serial number is kept ("ABCD-1234").
    // mkfs.vfat -C makes its file anew, so the empty file is made private
    // before the files go in.
    std::string serial = drive.Uuid;
    serial.erase(std::remove(serial.begin(), serial.end(), '-'), serial.end());
    std::vector<std::string> args = {RecoveryTool("mkfs.vfat"), "-C"};
    if (serial.size() == 8) args.insert(args.end(), {"-i", serial});
    if (!drive.Label.empty()) args.insert(args.end(), {"-n", drive.Label});
    unlink(imagePath.c_str());
    args.insert(args.end(), {imagePath, std::to_string(size / 1024)});
    std::vector<std::string> copy = {RecoveryTool("mcopy"), "-s", "-p", "-m", "-Q", "-i", imagePath};
    if (DIR* dir = opendir(stageFolder.c_str())) {
      while (dirent* d = readdir(dir))
        if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0) copy.push_back(stageFolder + "/" + d->d_name);
      closedir(dir);
    }
    copy.push_back("::/");
    if (CChildProgram::Run(args, collect, collect) != 0 || chmod(imagePath.c_str(), 0600) != 0) return IMAGE_TOOL;
    if (copy.size() > 8 && CChildProgram::Run(copy, collect, collect) != 0) return IMAGE_TOO_SMALL;
    return IMAGE_OK;
  }
  // A small fixed journal: the size rule counts it whatever the volume's
  // size; the restored system may grow it with tune2fs. The inodes are
  // counted too, not left to the ratio mke2fs would choose for the size.
  std::vector<std::string> args = {RecoveryTool("mke2fs"), "-q", "-F", "-t", "ext4", "-b", "4096", "-I", "256", "-m", "0",
                                   "-J", "size=4", "-N", std::to_string(inodes), "-E",
                                   "lazy_itable_init=0,nodiscard", "-U", drive.Uuid, "-d", stageFolder};
  if (!drive.Label.empty()) {
    args.push_back("-L");
    args.push_back(drive.Label);
  }
  args.push_back(imagePath);
  std::string error;
  int code = CChildProgram::Run(args, collect, collect, &error);
  if (code == 0) return IMAGE_OK;
  if (code < 0) messages.Add(RecoveryText(error));
  bool diskFull = false;
  for (int i = 0; i < messages.GetSize(); ++i) diskFull = diskFull || RecoveryUtf8(messages[i]).find("No space") != std::string::npos;
  return diskFull || ImageRanOut(messages) ? IMAGE_TOO_SMALL : IMAGE_TOOL;
}

void CRecoveryDriveImages::Release() {
  for (auto& d : m_Drives) d->Files.clear();
}
