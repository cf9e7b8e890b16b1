#pragma once
// CDeviceHandle: a device opened for control requests. The device "\\.\NAME"
// of Windows is /dev/NAME here; it is opened for reading and writing, not
// shared, and must exist.

#include "platform/win32/Handle.h"
#include "util/KString.h"

struct OVERLAPPED;

class CDeviceHandle {
 public:
  static constexpr int MAX_NAME_LENGTH = 59;

  CDeviceHandle() = default;
  CDeviceHandle(const CDeviceHandle&) = delete;
  CDeviceHandle& operator=(const CDeviceHandle&) = delete;
  virtual ~CDeviceHandle() { Close(); }

  // Nonzero when the device was opened; a name with a '/' or of more than
  // MAX_NAME_LENGTH characters is refused (ERROR_INVALID_NAME).
  int Open(const TCHAR* name);
  // The request numbers are the device's own (see DeviceIoControl.h).
  int IoControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                OVERLAPPED* overlapped);
  int IoControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize);
  int Close();
  int IsOpen() const { return m_hDevice != INVALID_HANDLE_VALUE; }

 private:
  HANDLE m_hDevice = INVALID_HANDLE_VALUE;
};
