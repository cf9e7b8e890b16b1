#include "util/DeviceHandle.h"

#include "platform/win32/DeviceIoControl.h"
#include "platform/win32/FileHandle.h"

int CDeviceHandle::Open(const TCHAR* name) {
  Close();
  KString device(name ? name : _T(""));
  if (device.IsEmpty() || device.GetLength() > MAX_NAME_LENGTH || device.Find(TCHAR('/')) >= 0) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  KString path = KString(_T("/dev/")) + device;
#ifdef UNICODE
  m_hDevice = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
#else
  m_hDevice = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
#endif
  return m_hDevice != INVALID_HANDLE_VALUE;
}

int CDeviceHandle::IoControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                             OVERLAPPED* overlapped) {
  return DeviceIoControl(m_hDevice, code, in, inSize, out, outSize, returned, overlapped);
}

int CDeviceHandle::IoControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize) {
  DWORD returned = 0;
  return IoControl(code, in, inSize, out, outSize, &returned, nullptr);
}

int CDeviceHandle::Close() {
  if (m_hDevice != INVALID_HANDLE_VALUE) CloseHandle(m_hDevice);
  m_hDevice = INVALID_HANDLE_VALUE;
  return 1;
}
