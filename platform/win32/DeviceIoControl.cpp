/*
 * Forwards a control request to the driver behind a handle as an ioctl, using a single buffer for
 * input and output.
 */
#include "platform/win32/DeviceIoControl.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/FileHandle.h"

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, OVERLAPPED* overlapped) {
  if (overlapped) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  int fd = DescriptorFromHandle(device);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  void* argument = in;
  if (out) {
    // Copies no more than the output buffer holds: 8 input bytes into 4 copy 4. memmove allows
    // both pointers to name the same buffer.
    if (in && inSize) std::memmove(out, in, inSize < outSize ? inSize : outSize);
    argument = out;
  }
  int rc;
  do rc = ioctl(fd, static_cast<unsigned long>(code), argument);
  while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    SetLastError(errno == ENOTTY ? ERROR_INVALID_FUNCTION : Win32ErrorFromErrno(errno));
    return FALSE;
  }
  if (returned) *returned = out ? outSize : 0;
  return TRUE;
}
