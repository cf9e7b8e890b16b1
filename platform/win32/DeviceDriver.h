#pragma once
// CDeviceDriver: the system calls that reach a device's driver (open,
// control requests, reads, writes, close, unmount), as one object, so that
// the code driving tape units and removable drives runs unchanged against a
// stand-in that records the calls where no such device exists.
//
// Results are the system's own, not Win32 codes: callers must tell apart
// what the drivers say through errno (a tape's end of data comes as EIO
// with a status flag, a full tape as ENOSPC, a protected one as EROFS).
#include <cstddef>
#include <string>

class CDeviceDriver {
 public:
  virtual ~CDeviceDriver() = default;

  // A descriptor, or -errno. `flags` are open(2)'s (O_RDWR, O_NONBLOCK...);
  // the descriptor is never inherited by child programs.
  virtual int Open(const char* path, int flags) = 0;
  // ioctl(2): 0, or errno.
  virtual int Control(int fd, unsigned long request, void* argument) = 0;
  // One read(2) or write(2) (a tape transfers one record each): the count,
  // or -errno. Interrupted calls are repeated.
  virtual long Read(int fd, void* buffer, size_t size) = 0;
  virtual long Write(int fd, const void* data, size_t size) = 0;
  virtual void Close(int fd) = 0;
  // umount2(2) of a mount point: 0, or errno.
  virtual int Unmount(const char* mountPoint) = 0;
  // The make of the device whose node is `path`, as the kernel reports it
  // ("TERNWAY LTO-6 TW6H"); empty when it reports none (or the driver tells
  // no make at all, as this default does).
  virtual std::string ReadModel(const char* path) {
    (void)path;
    return std::string();
  }

  // The kernel's.
  static CDeviceDriver& System();
};
