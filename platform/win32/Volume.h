#pragma once
// Volumes: the mounted file systems of this machine, read from
// /proc/self/mountinfo, stand in for Windows' drives. A volume's root is its
// mount point (with a final '/'); only the mounts a file manager lists are
// drives (see IsListedVolume). Labels and serial numbers come from /dev/disk/by-label and
// /dev/disk/by-uuid, sizes from statvfs.
//
// The calls that take a root accept any path and answer for the volume that
// holds it (the mount point that is the longest prefix of its real path).

#include <string>
#include <vector>

#include "platform/win32/WinTypes.h"

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x00000001;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x00000002;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x00000004;
constexpr DWORD FILE_PERSISTENT_ACLS = 0x00000008;
constexpr DWORD FILE_FILE_COMPRESSION = 0x00000010;
constexpr DWORD FILE_SUPPORTS_SPARSE_FILES = 0x00000040;
constexpr DWORD FILE_SUPPORTS_REPARSE_POINTS = 0x00000080;
constexpr DWORD FILE_VOLUME_IS_COMPRESSED = 0x00008000;
constexpr DWORD FILE_READ_ONLY_VOLUME = 0x00080000;
constexpr DWORD FILE_SUPPORTS_HARD_LINKS = 0x00400000;
constexpr DWORD FILE_SUPPORTS_EXTENDED_ATTRIBUTES = 0x00800000;

// One line of mountinfo.
struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;        // the folder of the file system mounted here
  std::string mountPoint;  // without a final '/' (except "/")
  std::string options;     // per-mount options ("rw,relatime")
  std::string fsType;      // "ext4", "nfs4", "fuse.sshfs" ...
  std::string source;      // "/dev/sda1", "//server/share", "server:/export"
  std::string superOptions;
};

// What the kernel tells of mounts and block devices: the mount table and
// a device's removable flag. A stand-in (SetVolumeFacts) answers instead
// where the machine has no such device, as the tape driver's stand-in does
// for tape units; the drive calls below read through whichever is set.
class CVolumeFacts {
 public:
  virtual ~CVolumeFacts() = default;
  // The text of /proc/self/mountinfo.
  virtual std::string ReadMountInfo();
  // The removable flag of the block device major:minor (a partition's is
  // its disk's): 1 or 0; -1 when the kernel tells none.
  virtual int ReadRemovableFlag(unsigned major, unsigned minor);
  // The kernel's.
  static CVolumeFacts& Kernel();
};
// Null puts the kernel's facts back. Set before the windows that list
// drives are made, and kept while they live.
void SetVolumeFacts(CVolumeFacts* facts);

// Parses the text of a mountinfo file (octal escapes such as "\040" in paths
// undone); malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(const std::string& text);
// The mounts of this process, in mount order.
std::vector<MountEntry> ReadMountTable();
// Whether a mount is a volume a user would call a drive, as a file manager
// lists them: the root, the home folders, what is mounted under /media or
// /run/media, and network shares and removable media wherever they are;
// never a pseudo file system, a system folder's mount (/boot, /var, /run...)
// or a fixed disk or RAM folder mounted elsewhere. `home` is the user's
// home folder (the one-argument form takes $HOME).
bool IsListedVolume(const MountEntry& mount, const std::string& home);
bool IsListedVolume(const MountEntry& mount);
// The drive type of a mount: remote for network file systems, CD-ROM for
// disc formats, RAM disk for tmpfs and ramfs, removable when the kernel says
// the block device is, else fixed.
UINT DriveTypeOfMount(const MountEntry& mount);
// The mount that holds `nativePath` among `mounts`; false when none does.
bool FindMountOfPath(const std::vector<MountEntry>& mounts, const std::string& nativePath, MountEntry& out);
// "//server/share/rest" to "<mount point>/rest" for a mounted share (CIFS
// "//server/share", NFS "server:/share"; server and share compared without
// case as Windows names them). False when the share is not mounted.
bool ResolveNetworkPath(const std::string& path, std::string& out);
// The same over a given table (tests).
bool ResolveNetworkPath(const std::vector<MountEntry>& mounts, const std::string& path, std::string& out);

// Root folders of the listed volumes, each ending with '/', separated by NUL
// and ended by a second NUL. Win32 size contract (0 on failure).
DWORD GetLogicalDriveStringsA(DWORD size, char* buffer);
DWORD GetLogicalDriveStringsW(DWORD size, WCHAR* buffer);
UINT GetDriveTypeA(const char* root);
UINT GetDriveTypeW(const WCHAR* root);
// Label, serial (from the file system's UUID, else its statvfs id), maximum
// name length, FILE_* flags and file-system type name of the volume.
BOOL GetVolumeInformationA(const char* root, char* label, DWORD labelSize, LPDWORD serial,
                           LPDWORD maxComponentLength, LPDWORD flags, char* fsName, DWORD fsNameSize);
BOOL GetVolumeInformationW(const WCHAR* root, WCHAR* label, DWORD labelSize, LPDWORD serial,
                           LPDWORD maxComponentLength, LPDWORD flags, WCHAR* fsName, DWORD fsNameSize);
BOOL GetDiskFreeSpaceExA(const char* path, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);
BOOL GetDiskFreeSpaceExW(const WCHAR* path, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);
// Clusters of the fragment size in sectors of 512 bytes; counts above 32 bits are capped.
BOOL GetDiskFreeSpaceA(const char* root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters);
BOOL GetDiskFreeSpaceW(const WCHAR* root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);
// The device behind the volume of `device` (a path): its mount source, such
// as "/dev/sda1" or "//server/share", then a second NUL. Win32 size contract:
// characters stored, 0 with ERROR_INSUFFICIENT_BUFFER when it does not fit.
DWORD QueryDosDeviceA(const char* device, char* target, DWORD size);
DWORD QueryDosDeviceW(const WCHAR* device, WCHAR* target, DWORD size);

inline UINT GetDriveType(const char* r) { return GetDriveTypeA(r); }
inline UINT GetDriveType(const WCHAR* r) { return GetDriveTypeW(r); }
inline DWORD GetLogicalDriveStrings(DWORD n, char* b) { return GetLogicalDriveStringsA(n, b); }
inline DWORD GetLogicalDriveStrings(DWORD n, WCHAR* b) { return GetLogicalDriveStringsW(n, b); }
inline BOOL GetVolumeInformation(const char* r, char* l, DWORD ls, LPDWORD s, LPDWORD m, LPDWORD f, char* n,
                                 DWORD ns) {
  return GetVolumeInformationA(r, l, ls, s, m, f, n, ns);
}
inline BOOL GetVolumeInformation(const WCHAR* r, WCHAR* l, DWORD ls, LPDWORD s, LPDWORD m, LPDWORD f, WCHAR* n,
                                 DWORD ns) {
  return GetVolumeInformationW(r, l, ls, s, m, f, n, ns);
}
inline BOOL GetDiskFreeSpaceEx(const char* p, PULARGE_INTEGER a, PULARGE_INTEGER b, PULARGE_INTEGER c) {
  return GetDiskFreeSpaceExA(p, a, b, c);
}
inline BOOL GetDiskFreeSpaceEx(const WCHAR* p, PULARGE_INTEGER a, PULARGE_INTEGER b, PULARGE_INTEGER c) {
  return GetDiskFreeSpaceExW(p, a, b, c);
}
inline BOOL GetDiskFreeSpace(const char* r, LPDWORD a, LPDWORD b, LPDWORD c, LPDWORD d) {
  return GetDiskFreeSpaceA(r, a, b, c, d);
}
inline BOOL GetDiskFreeSpace(const WCHAR* r, LPDWORD a, LPDWORD b, LPDWORD c, LPDWORD d) {
  return GetDiskFreeSpaceW(r, a, b, c, d);
}
inline DWORD QueryDosDevice(const char* d, char* t, DWORD n) { return QueryDosDeviceA(d, t, n); }
inline DWORD QueryDosDevice(const WCHAR* d, WCHAR* t, DWORD n) { return QueryDosDeviceW(d, t, n); }
