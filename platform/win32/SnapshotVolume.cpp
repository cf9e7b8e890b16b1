/*
 * Makes and deletes read-only btrfs snapshots through ioctls on folder descriptors. Creation
 * checks that the root is a subvolume, prepares a private folder inside it and puts a uniquely
 * named snapshot there; deletion splits that returned path back into folder and name. Nothing is
 * remembered between the two calls, so the path is the only handle, and failures leave a Win32
 * code in the last error.
 */
#include "platform/win32/SnapshotVolume.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/magic.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

constexpr const char* SNAPSHOT_FOLDER = ".ovindo-snapshots";
// The inode number of the root folder of every btrfs subvolume.
constexpr ino_t BTRFS_SUBVOLUME_ROOT = 256;

// Closes its descriptor on each return path. Callers translate errno while building the return
// value, before this destructor's close can change it.
class CDescriptor {
 public:
  explicit CDescriptor(int fd) : m_fd(fd) {}
  ~CDescriptor() {
    if (m_fd >= 0) close(m_fd);
  }
  CDescriptor(const CDescriptor&) = delete;
  CDescriptor& operator=(const CDescriptor&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

DWORD Win32FromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC: return ERROR_DISK_FULL;
    default: return ERROR_NOT_SUPPORTED;
  }
}

BOOL FailSnapshot(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL CreateVolumeSnapshot(const std::string& root, std::string& snapshot) {
  snapshot.clear();
  if (root.empty() || root.front() != '/' || root.back() != '/') return FailSnapshot(ERROR_INVALID_PARAMETER);
  CDescriptor volume(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (volume.Get() < 0) return FailSnapshot(Win32FromErrno(errno));
  struct statfs fs;
  struct stat st;
  if (fstatfs(volume.Get(), &fs) != 0 || fstat(volume.Get(), &st) != 0) return FailSnapshot(Win32FromErrno(errno));
  // Only a subvolume can be the source of a snapshot, so an ordinary folder on btrfs is turned
  // down along with other file systems.
  if (static_cast<unsigned long>(fs.f_type) != BTRFS_SUPER_MAGIC || st.st_ino != BTRFS_SUBVOLUME_ROOT)
    return FailSnapshot(ERROR_NOT_SUPPORTED);

  std::string folder = root + SNAPSHOT_FOLDER;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return FailSnapshot(Win32FromErrno(errno));
  // O_NOFOLLOW refuses a symbolic link in the folder's place. The owner and mode are then read
  // from this descriptor, which the ioctl also uses, so the folder checked is the folder used.
  CDescriptor parent(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (parent.Get() < 0) return FailSnapshot(Win32FromErrno(errno));
  // The folder must be ours alone: a folder planted by someone else is not used.
  struct stat folderStat;
  if (fstat(parent.Get(), &folderStat) != 0 || folderStat.st_uid != geteuid() || (folderStat.st_mode & 0022))
    return FailSnapshot(ERROR_ACCESS_DENIED);

  static std::atomic<unsigned> counter{0};
  btrfs_ioctl_vol_args_v2 arguments;
  memset(&arguments, 0, sizeof(arguments));
  arguments.fd = volume.Get();
  arguments.flags = BTRFS_SUBVOL_RDONLY;
  // Process id, time and counter keep names apart: two calls by process 12 within second
  // 1700000000 give snapshot-12-1700000000-0 and snapshot-12-1700000000-1.
  snprintf(arguments.name, sizeof(arguments.name), "snapshot-%d-%ld-%u", static_cast<int>(getpid()),
           static_cast<long>(time(nullptr)), counter.fetch_add(1));
  if (ioctl(parent.Get(), BTRFS_IOC_SNAP_CREATE_V2, &arguments) != 0) return FailSnapshot(Win32FromErrno(errno));
  snapshot = folder + "/" + arguments.name + "/";
  return TRUE;
}

BOOL FreeVolumeSnapshot(const std::string& snapshot) {
  if (snapshot.size() < 2 || snapshot.back() != '/') return FailSnapshot(ERROR_INVALID_PARAMETER);
  // For "/data/.ovindo-snapshots/snapshot-12-1700000000-0/" the folder becomes
  // "/data/.ovindo-snapshots" and the name "snapshot-12-1700000000-0". The ioctl takes a bare name
  // relative to the folder's descriptor.
  std::string path = snapshot.substr(0, snapshot.size() - 1);
  size_t slash = path.rfind('/');
  std::string folder = path.substr(0, slash);
  std::string name = path.substr(slash + 1);
  if (folder.size() < strlen(SNAPSHOT_FOLDER) ||
      folder.compare(folder.size() - strlen(SNAPSHOT_FOLDER), std::string::npos, SNAPSHOT_FOLDER) != 0)
    return FailSnapshot(ERROR_INVALID_PARAMETER);
  CDescriptor parent(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (parent.Get() < 0) return FailSnapshot(Win32FromErrno(errno));
  btrfs_ioctl_vol_args arguments;
  memset(&arguments, 0, sizeof(arguments));
  // A name that fills the whole field would leave no room for the terminating zero that the memset
  // supplies.
  if (name.size() >= sizeof(arguments.name)) return FailSnapshot(ERROR_INVALID_PARAMETER);
  memcpy(arguments.name, name.c_str(), name.size());
  if (ioctl(parent.Get(), BTRFS_IOC_SNAP_DESTROY, &arguments) != 0) return FailSnapshot(Win32FromErrno(errno));
  return TRUE;
}
