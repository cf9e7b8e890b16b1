/*
 * Answers drive and volume queries from the kernel's mount table. Text from the current
 * CVolumeFacts is parsed into MountEntry records; a path is made native, resolved through symlinks
 * and matched to the mount whose point covers it most closely, and that entry supplies the type,
 * source, options and file system name. Free-space queries skip the table and ask statvfs
 * directly. The table is read anew for each query; the state shared between calls is the atomic
 * facts pointer. The W functions convert text and delegate to their A counterparts.
 */
#include "platform/win32/Volume.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/win32/CodePage.h"
#include "platform/win32/FileSystem.h"

namespace {

// Undoes the octal escapes that mountinfo uses for blanks in its fields: "\040" becomes 0*64 + 4*8
// + 0 = 32, a space. The first digit stops at 3 so that the value fits a byte (at most 255).
// Anything short of a full escape is copied as it stands.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
        field[i + 3] >= '0' && field[i + 3] <= '7') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// udev writes unsafe bytes of labels as "\xNN".
std::string UnescapeUdev(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      // Cutting out exactly two digits keeps following text out of the number: "\x20AB" gives a
      // space and then "AB".
      out.push_back(static_cast<char>(strtol(name.substr(i + 2, 2).c_str(), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

// Compares whole path components: "/media/usb" lies in "/media", "/mediator" does not, since a
// slash or the end must follow the prefix. Apart from "/", folder must come without a trailing
// slash. The root has its own test because in "/home" the character after "/" is already 'h'.
bool StartsWithFolder(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return resolved;
  // A path that cannot be resolved comes back unchanged, so callers still have something to
  // compare.
  return path;
}

// Works byte by byte, so different lengths can never match. The casts matter: tolower is undefined
// for negative char values.
bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The name in /dev/disk/<kind> whose link leads to `device`, "" when none.
std::string DiskLinkName(const char* kind, const std::string& device) {
  // Sources such as "tmpfs" or "//server/share" are not device nodes, so there is no link to look
  // for.
  if (device.compare(0, 5, "/dev/") != 0) return std::string();
  // Both ends are resolved before comparing, because the mount source may itself be a link, as the
  // names under /dev/mapper often are.
  std::string real = RealPath(device);
  std::string folder = std::string("/dev/disk/") + kind;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::string();
  std::string found;
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (RealPath(folder + "/" + entry->d_name) == real) {
      found = UnescapeUdev(entry->d_name);
      break;
    }
  }
  closedir(dir);
  return found;
}

DWORD SerialFromUuid(const std::string& uuid) {
  std::string hex;
  // Dropping the dashes first keeps strtoul from stopping at them: "1234-ABCD" is read as
  // 0x1234ABCD.
  for (char c : uuid)
    if (isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
  if (hex.empty()) return 0;
  // A FAT serial ("1234-ABCD") is the whole value; a long UUID gives its first 32 bits.
  return static_cast<DWORD>(strtoul(hex.substr(0, 8).c_str(), nullptr, 16));
}

// Fills native with the translated path and mount with the entry that holds it. The path must
// exist: a failed stat becomes the matching Win32 error, and errno is read right after the call,
// before anything can overwrite it.
bool MountOf(const char* root, MountEntry& mount, std::string& native) {
  if (!win32fs::NativePath(root, native)) return false;
  struct stat st;
  if (native.empty() || ::stat(native.c_str(), &st) != 0) {
    SetLastError(native.empty() ? ERROR_PATH_NOT_FOUND : win32fs::ErrorFromErrno(errno, native));
    return false;
  }
  // The resolved path is looked up, since a symlink may lead to a different file system from the
  // one its own name lies in.
  if (!FindMountOfPath(ReadMountTable(), RealPath(native), mount)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

bool HasOption(const std::string& options, const char* option) {
  // Commas around both the list and the option make the match whole: "acl" is found in "rw,acl"
  // but not in "rw,noacl".
  std::string list = "," + options + ",";
  return list.find(std::string(",") + option + ",") != std::string::npos;
}

}  // namespace

// Turns each line into an entry and keeps the kernel's order, on which the lookups below rely to
// tell which of two mounts came later. A line that does not fit the layout is skipped and the rest
// still count.
std::vector<MountEntry> ParseMountInfo(const std::string& text) {
  std::vector<MountEntry> mounts;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::vector<std::string> parts;
    std::string part;
    while (fields >> part) parts.push_back(part);
    size_t dash = 0;
    // The number of optional fields varies, so the separator is searched for from index 6 on. With
    // one optional field it sits at 7, the type at 8, the source at 9 and the super-options at 10.
    // As the search starts past 0, a dash of 0 can stand for "not found".
    for (size_t i = 6; i < parts.size(); ++i)
      if (parts[i] == "-") {
        dash = i;
        break;
      }
    if (dash == 0 || parts.size() < dash + 3) continue;
    MountEntry mount;
    if (sscanf(parts[2].c_str(), "%u:%u", &mount.major, &mount.minor) != 2) continue;
    // Unescaping has to wait until the line is split; a decoded space would otherwise cut a path
    // into two fields.
    mount.root = Unescape(parts[3]);
    mount.mountPoint = Unescape(parts[4]);
    mount.options = parts[5];
    mount.fsType = parts[dash + 1];
    mount.source = Unescape(parts[dash + 2]);
    if (dash + 3 < parts.size()) mount.superOptions = parts[dash + 3];
    if (mount.mountPoint.empty() || mount.mountPoint[0] != '/') continue;
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

namespace {

// Holds the facts object in use, or null for the kernel's. The slot does not own the object, and
// being atomic it can be switched while other threads read it.
std::atomic<CVolumeFacts*>& VolumeFactsSlot() {
  static std::atomic<CVolumeFacts*> facts{nullptr};
  return facts;
}

CVolumeFacts& CurrentVolumeFacts() {
  CVolumeFacts* facts = VolumeFactsSlot().load();
  return facts ? *facts : CVolumeFacts::Kernel();
}

}  // namespace

std::string CVolumeFacts::ReadMountInfo() {
  std::ifstream file("/proc/self/mountinfo");
  std::stringstream text;
  // If the file cannot be opened the text stays empty, which parses to an empty table, so path
  // lookups find no mount.
  text << file.rdbuf();
  return text.str();
}

// Returns 1 for removable, 0 for not, and -1 when neither place yields a number.
int CVolumeFacts::ReadRemovableFlag(unsigned major, unsigned minor) {
  // A partition's removable flag sits on its disk, one folder up.
  const std::string base = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  // The folder named by major:minor is a symlink into the device tree. The kernel follows it
  // before applying "..", so the second try lands in the parent disk's folder, not in
  // /sys/dev/block.
  for (const char* file : {"/removable", "/../removable"}) {
    std::ifstream flag(base + file);
    int value = 0;
    if (flag >> value) return value ? 1 : 0;
  }
  return -1;
}

CVolumeFacts& CVolumeFacts::Kernel() {
  static CVolumeFacts kernel;
  return kernel;
}

// The caller keeps ownership, and the object must outlive its use here. Null brings back the
// kernel's facts.
void SetVolumeFacts(CVolumeFacts* facts) { VolumeFactsSlot().store(facts); }

std::vector<MountEntry> ReadMountTable() { return ParseMountInfo(CurrentVolumeFacts().ReadMountInfo()); }

// The rules run in order and the first that applies decides. home must already be resolved and may
// be empty, which switches off the test for the user's own folders.
bool IsListedVolume(const MountEntry& mount, const std::string& home) {
  static const char* const pseudo[] = {
      "proc",      "sysfs",    "devtmpfs", "devpts",    "cgroup",     "cgroup2",    "debugfs",  "tracefs",
      "securityfs", "pstore",  "bpf",      "configfs",  "fusectl",    "mqueue",     "hugetlbfs", "autofs",
      "binfmt_misc", "efivarfs", "nsfs",   "rpc_pipefs", "selinuxfs", "squashfs",   "overlay",  "fuse.gvfsd-fuse",
      "fuse.portal", "nfsd",   "ramfs",    "shm",       "sockfs",     "pipefs"};
  const std::string& at = mount.mountPoint;
  for (const char* type : pseudo)
    if (mount.fsType == type) return at == "/";  // a container's root still counts
  if (at == "/") return true;
  // What the desktop mounts for a user: discs, sticks and shares it was asked for.
  if (StartsWithFolder(at, "/media") || StartsWithFolder(at, "/run/media")) return true;
  // This has to come after the /run/media test, or sticks mounted there would be dropped as part
  // of /run.
  for (const char* system : {"/proc", "/sys", "/dev", "/run", "/boot", "/var", "/snap", "/tmp", "/usr", "/opt"})
    if (StartsWithFolder(at, system)) return false;
  // The home folders, and what is mounted inside the user's own.
  if (at == "/home" || (!home.empty() && (StartsWithFolder(home, at) || StartsWithFolder(at, home)))) return true;
  // Elsewhere (/mnt, /srv...) network shares and removable media only: a
  // fixed disk or a RAM folder mounted there is a folder of the root.
  const UINT type = DriveTypeOfMount(mount);
  // So an nfs share on /srv/data is listed, while a fixed ext4 disk on /mnt/data is not.
  return type == DRIVE_REMOTE || type == DRIVE_CDROM || (type == DRIVE_REMOVABLE && mount.major != 0);
}

bool IsListedVolume(const MountEntry& mount) {
  const char* home = getenv("HOME");
  // The table holds resolved mount points, so a HOME that goes through a symlink would not match
  // them unresolved.
  return IsListedVolume(mount, home ? RealPath(home) : std::string());
}

// The file system name decides first; the removable flag is consulted just for what remains. A
// share or a disc image therefore keeps its type whatever device is beneath it.
UINT DriveTypeOfMount(const MountEntry& mount) {
  static const char* const remote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "glusterfs",
                                       "fuse.sshfs", "afs", "lustre", "fuse.glusterfs", "fuse.rclone"};
  for (const char* type : remote)
    if (mount.fsType == type) return DRIVE_REMOTE;
  if (mount.fsType == "iso9660" || mount.fsType == "udf") return DRIVE_CDROM;
  if (mount.fsType == "tmpfs" || mount.fsType == "ramfs") return DRIVE_RAMDISK;
  // Major 0 marks mounts without a block device of their own, which have no flag to read. An
  // unknown flag (-1) falls through to fixed.
  if (mount.major != 0 && CurrentVolumeFacts().ReadRemovableFlag(mount.major, mount.minor) == 1) return DRIVE_REMOVABLE;
  return DRIVE_FIXED;
}

// Picks the longest mount point that contains the path: for "/home/user/a", "/home" (5 characters)
// beats "/" (1), wherever they stand in the table. nativePath should be absolute and resolved; out
// is left untouched when nothing matches.
bool FindMountOfPath(const std::vector<MountEntry>& mounts, const std::string& nativePath, MountEntry& out) {
  const MountEntry* best = nullptr;
  for (const MountEntry& mount : mounts) {
    // A later mount on the same point covers the earlier one.
    if (StartsWithFolder(nativePath, mount.mountPoint) && (!best || mount.mountPoint.size() >= best->mountPoint.size()))
      best = &mount;
  }
  if (!best) return false;
  out = *best;
  return true;
}

// Maps "//server/share/rest" to the folder where that share is mounted. For "//nas/docs/a.txt",
// serverEnd is 5, shareEnd is 10 and rest is "/a.txt"; with "//NAS/docs" mounted on /mnt/docs the
// result is "/mnt/docs/a.txt". Without such a mount it returns false and leaves out alone.
bool ResolveNetworkPath(const std::vector<MountEntry>& mounts, const std::string& path, std::string& out) {
  if (path.size() < 3 || path[0] != '/' || path[1] != '/' || path[2] == '/') return false;
  size_t serverEnd = path.find('/', 2);
  if (serverEnd == std::string::npos || serverEnd == 2) return false;
  size_t shareEnd = path.find('/', serverEnd + 1);
  std::string server = path.substr(2, serverEnd - 2);
  std::string share = path.substr(serverEnd + 1, shareEnd == std::string::npos ? std::string::npos : shareEnd - serverEnd - 1);
  if (share.empty()) return false;
  std::string rest = shareEnd == std::string::npos ? std::string() : path.substr(shareEnd);
  const MountEntry* found = nullptr;
  for (const MountEntry& mount : mounts) {
    std::string source = mount.source;
    std::string mountServer, mountShare;
    // Two spellings of a source are understood: "//nas/docs", and "nas:/docs" if the mount's type
    // is remote. Both give "nas" and "docs", without the slash between them.
    if (source.compare(0, 2, "//") == 0) {
      size_t slash = source.find('/', 2);
      if (slash == std::string::npos) continue;
      mountServer = source.substr(2, slash - 2);
      mountShare = source.substr(slash + 1);
    } else if (size_t colon = source.find(":/"); colon != std::string::npos && DriveTypeOfMount(mount) == DRIVE_REMOTE) {
      mountServer = source.substr(0, colon);
      mountShare = source.substr(colon + 2);
    } else {
      continue;
    }
    while (!mountShare.empty() && mountShare.back() == '/') mountShare.pop_back();
    // A bind mount of a subfolder has another root and shows just part of the share, so rest would
    // be appended in the wrong place. The loop goes on after a match, so the latest mount of a
    // share wins.
    if (EqualsNoCase(mountServer, server) && EqualsNoCase(mountShare, share) && mount.root == "/") found = &mount;
  }
  if (!found) return false;
  // A share mounted as the root must not add its own slash, or "/a.txt" would become "//a.txt",
  // which reads as a network path again.
  out = found->mountPoint == "/" ? (rest.empty() ? std::string("/") : rest) : found->mountPoint + rest;
  return true;
}

bool ResolveNetworkPath(const std::string& path, std::string& out) { return ResolveNetworkPath(ReadMountTable(), path, out); }

// Builds a run of null-terminated roots closed by one more null. Every root ends in a slash, which
// is added where the mount point lacks it.
DWORD GetLogicalDriveStringsA(DWORD size, char* buffer) {
  std::string list;
  std::set<std::string> seen;
  for (const MountEntry& mount : ReadMountTable()) {
    if (!IsListedVolume(mount)) continue;
    std::string root = mount.mountPoint;
    if (root.back() != '/') root += '/';
    if (!seen.insert(root).second) continue;  // mounted over: listed once
    list += root;
    list.push_back('\0');
  }
  // The two results count differently: the size needed includes the closing null, the length
  // stored does not. For "/" and "/home/" the list is 2 + 7 = 9 characters, so a buffer of 10 is
  // needed and 9 is returned on success.
  if (list.size() + 1 > size || !buffer) return static_cast<DWORD>(list.size() + 1);
  memcpy(buffer, list.data(), list.size());
  buffer[list.size()] = 0;
  return static_cast<DWORD>(list.size());
}

DWORD GetLogicalDriveStringsW(DWORD size, WCHAR* buffer) {
  char probe[1];
  // A size of 0 is too small even for an empty list, so this call just reports the size and leaves
  // probe alone.
  DWORD need = GetLogicalDriveStringsA(0, probe);
  std::string list(need, '\0');
  GetLogicalDriveStringsA(need, list.data());
  // The explicit length carries the nulls between the roots through the conversion; a plain C
  // string would end at the first. The closing null is left out here and added again below.
  std::u16string wide = Utf8ToUtf16(std::string_view(list.data(), need - 1));
  if (wide.size() + 1 > size || !buffer) return static_cast<DWORD>(wide.size() + 1);
  memcpy(buffer, wide.data(), wide.size() * sizeof(WCHAR));
  buffer[wide.size()] = 0;
  return static_cast<DWORD>(wide.size());
}

UINT GetDriveTypeA(const char* root) {
  MountEntry mount;
  std::string native;
  if (!root) return DRIVE_NO_ROOT_DIR;
  // A root that cannot be translated, does not exist or has no mount is answered with a drive
  // type, not with a failure code.
  if (!MountOf(root, mount, native)) return DRIVE_NO_ROOT_DIR;
  return DriveTypeOfMount(mount);
}

UINT GetDriveTypeW(const WCHAR* root) { return root ? GetDriveTypeA(Utf16ToUtf8(root).c_str()) : DRIVE_NO_ROOT_DIR; }

// Each output is optional and is filled in turn, so a failure at the file system name can leave
// the label already written. Callers should use the outputs after TRUE alone.
BOOL GetVolumeInformationA(const char* root, char* label, DWORD labelSize, LPDWORD serial,
                           LPDWORD maxComponentLength, LPDWORD flags, char* fsName, DWORD fsNameSize) {
  MountEntry mount;
  std::string native;
  if (!root || !MountOf(root, mount, native)) return FALSE;
  struct statvfs vfs;
  if (::statvfs(mount.mountPoint.c_str(), &vfs) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  // A volume without a label link, such as a tmpfs or a share, yields an empty label and not an
  // error.
  std::string name = DiskLinkName("by-label", mount.source);
  if (label) {
    if (name.size() + 1 > labelSize) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    memcpy(label, name.c_str(), name.size() + 1);
  }
  if (fsName) {
    if (mount.fsType.size() + 1 > fsNameSize) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    memcpy(fsName, mount.fsType.c_str(), mount.fsType.size() + 1);
  }
  if (serial) {
    // Without a UUID link the serial falls back to the low 32 bits of the file system id from
    // statvfs.
    std::string uuid = DiskLinkName("by-uuid", mount.source);
    *serial = uuid.empty() ? static_cast<DWORD>(vfs.f_fsid) : SerialFromUuid(uuid);
  }
  if (maxComponentLength) *maxComponentLength = static_cast<DWORD>(vfs.f_namemax);
  if (flags) {
    DWORD value = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    bool fat = mount.fsType == "vfat" || mount.fsType == "exfat" || mount.fsType == "msdos";
    if (!fat) value |= FILE_CASE_SENSITIVE_SEARCH | FILE_SUPPORTS_HARD_LINKS | FILE_SUPPORTS_REPARSE_POINTS |
                       FILE_SUPPORTS_SPARSE_FILES;
    // The four types named here get the flag whatever their options say; others need "acl" among
    // the super-options.
    if (HasOption(mount.superOptions, "acl") || mount.fsType == "ext4" || mount.fsType == "xfs" ||
        mount.fsType == "btrfs" || mount.fsType == "tmpfs")
      value |= FILE_PERSISTENT_ACLS;
    // With size 0 listxattr just reports the length needed. Only "not supported" counts against
    // the volume; another error, such as denied access, says nothing about the file system, so the
    // flag is still set.
    ssize_t probe = ::listxattr(mount.mountPoint.c_str(), nullptr, 0);
    if (probe >= 0 || (errno != ENOTSUP && errno != EOPNOTSUPP)) value |= FILE_SUPPORTS_EXTENDED_ATTRIBUTES;
    if (vfs.f_flag & ST_RDONLY) value |= FILE_READ_ONLY_VOLUME;
    *flags = value;
  }
  return TRUE;
}

BOOL GetVolumeInformationW(const WCHAR* root, WCHAR* label, DWORD labelSize, LPDWORD serial,
                           LPDWORD maxComponentLength, LPDWORD flags, WCHAR* fsName, DWORD fsNameSize) {
  if (!root) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Both texts are fetched even if the caller wants neither, so these sizes bound what can be
  // handled: a label beyond 1023 bytes fails the call. The serial, component length and flags go
  // straight to the caller and are already set if a wide copy below fails.
  char narrowLabel[1024], narrowName[256];
  if (!GetVolumeInformationA(Utf16ToUtf8(root).c_str(), narrowLabel, sizeof narrowLabel, serial, maxComponentLength,
                             flags, narrowName, sizeof narrowName))
    return FALSE;
  for (auto [text, out, size] : {std::tuple<const char*, WCHAR*, DWORD>{narrowLabel, label, labelSize},
                                 std::tuple<const char*, WCHAR*, DWORD>{narrowName, fsName, fsNameSize}}) {
    if (!out) continue;
    std::u16string wide = Utf8ToUtf16(text);
    // Checked again after conversion, because the caller's sizes are in UTF-16 units.
    if (wide.size() + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  }
  return TRUE;
}

BOOL GetDiskFreeSpaceExA(const char* path, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
  std::string native;
  if (!win32fs::NativePath(path ? path : ".", native)) return FALSE;
  struct statvfs vfs;
  // An empty native path stands for the current folder.
  if (::statvfs(native.empty() ? "." : native.c_str(), &vfs) != 0) {
    SetLastError(win32fs::ErrorFromErrno(errno, native));
    return FALSE;
  }
  // f_bavail leaves out blocks reserved for privileged users, while f_bfree below includes them,
  // so totalFree can be larger. Counts are in f_frsize units, and the cast comes before the
  // product to make it 64 bits wide: 2,000,000 * 4096 = 8,192,000,000 would not fit in 32.
  if (freeToCaller) freeToCaller->QuadPart = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
  if (total) total->QuadPart = static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize;
  if (totalFree) totalFree->QuadPart = static_cast<ULONGLONG>(vfs.f_bfree) * vfs.f_frsize;
  return TRUE;
}

BOOL GetDiskFreeSpaceExW(const WCHAR* path, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
  // The converted string is a temporary that lives until the whole statement ends, so its pointer
  // stays valid throughout the call.
  return GetDiskFreeSpaceExA(path ? Utf16ToUtf8(path).c_str() : nullptr, freeToCaller, total, totalFree);
}

BOOL GetDiskFreeSpaceA(const char* root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters) {
  std::string native;
  if (!win32fs::NativePath(root ? root : ".", native)) return FALSE;
  struct statvfs vfs;
  if (::statvfs(native.empty() ? "." : native.c_str(), &vfs) != 0) {
    SetLastError(win32fs::ErrorFromErrno(errno, native));
    return FALSE;
  }
  // A cluster is one fragment, expressed in 512-byte sectors: 4096 gives 8. A reported size of 0
  // is taken as 512, and the sector count never drops below 1.
  unsigned long fragment = vfs.f_frsize ? vfs.f_frsize : 512;
  if (bytesPerSector) *bytesPerSector = 512;
  if (sectorsPerCluster) *sectorsPerCluster = static_cast<DWORD>(fragment < 512 ? 1 : fragment / 512);
  // Counts above 32 bits stick at 4294967295 instead of wrapping round to a small number; with
  // 4096-byte clusters that happens from 16 TiB up.
  auto cap = [](unsigned long long value) { return static_cast<DWORD>(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value); };
  if (freeClusters) *freeClusters = cap(vfs.f_bavail);
  if (totalClusters) *totalClusters = cap(vfs.f_blocks);
  return TRUE;
}

BOOL GetDiskFreeSpaceW(const WCHAR* root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
  return GetDiskFreeSpaceA(root ? Utf16ToUtf8(root).c_str() : nullptr, sectorsPerCluster, bytesPerSector,
                           freeClusters, totalClusters);
}

// Takes an existing path and gives the source of the mount that holds it, such as "/dev/sda1".
DWORD QueryDosDeviceA(const char* device, char* target, DWORD size) {
  MountEntry mount;
  std::string native;
  if (!device) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!MountOf(device, mount, native)) {
    // Replaces whatever error the lookup left, so a caller sees one code for every device that
    // cannot be found.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  std::string source = mount.source;
  // The result is a list with one entry, so it needs the text, its null and a closing null:
  // "/dev/sda1" has 9 characters and returns 11.
  if (source.size() + 2 > size || !target) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(target, source.c_str(), source.size() + 1);
  target[source.size() + 1] = 0;
  return static_cast<DWORD>(source.size() + 2);
}

DWORD QueryDosDeviceW(const WCHAR* device, WCHAR* target, DWORD size) {
  if (!device) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A source longer than 4094 bytes does not fit with its two nulls, and the narrow call then
  // fails with its own error, however large target is.
  char narrow[4096];
  if (!QueryDosDeviceA(Utf16ToUtf8(device).c_str(), narrow, sizeof narrow)) return 0;
  std::u16string wide = Utf8ToUtf16(narrow);
  if (wide.size() + 2 > size || !target) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The copy takes the first null along; the closing one is set separately below.
  memcpy(target, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  target[wide.size() + 1] = 0;
  return static_cast<DWORD>(wide.size() + 2);
}
