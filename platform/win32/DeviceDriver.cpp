/*
 * Passes device requests straight to the kernel, repeating open, ioctl, read and write when a
 * signal interrupts them. Calls that yield a value return failures as -errno, while Control and
 * Unmount return errno itself. The object has no state, so one instance serves every caller.
 */
#include "platform/win32/DeviceDriver.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32/DeviceIdentity.h"

namespace {

class CSystemDeviceDriver : public CDeviceDriver {
 public:
  int Open(const char* path, int flags) override {
    int fd;
    do fd = ::open(path, flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
  }
  int Control(int fd, unsigned long request, void* argument) override {
    int rc;
    do rc = ::ioctl(fd, request, argument);
    while (rc < 0 && errno == EINTR);
    return rc < 0 ? errno : 0;
  }
  long Read(int fd, void* buffer, size_t size) override {
    ssize_t n;
    do n = ::read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -errno : static_cast<long>(n);
  }
  long Write(int fd, const void* data, size_t size) override {
    ssize_t n;
    do n = ::write(fd, data, size);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -errno : static_cast<long>(n);
  }
  // Not repeated after a signal: Linux has already freed the number, and a second close could hit
  // another thread's new descriptor.
  void Close(int fd) override { ::close(fd); }
  // Flags of 0 ask for an ordinary unmount, so a mount point in use fails with EBUSY.
  int Unmount(const char* mountPoint) override { return ::umount2(mountPoint, 0) < 0 ? errno : 0; }
  std::string ReadModel(const char* path) override {
    // The node's numbers lead to the device's sysfs folder whatever the
    // node is called (a link such as /dev/tape included).
    struct stat node {};
    if (::stat(path, &node) != 0) return std::string();
    const char* kind = S_ISCHR(node.st_mode) ? "char" : S_ISBLK(node.st_mode) ? "block" : nullptr;
    if (!kind) return std::string();
    // A character device with numbers 9 and 128 gives /sys/dev/char/9:128/device.
    return ReadDeviceModel(std::string("/sys/dev/") + kind + "/" + std::to_string(major(node.st_rdev)) + ":" +
                           std::to_string(minor(node.st_rdev)) + "/device");
  }
};

}  // namespace

CDeviceDriver& CDeviceDriver::System() {
  static CSystemDeviceDriver driver;
  return driver;
}
