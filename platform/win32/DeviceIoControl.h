#pragma once
// Requests to a device driver. The control codes are the device's own
// request numbers (ioctl) here: Windows' IOCTL codes mean nothing to the
// drivers of this system. The request's argument is the output buffer when
// one is given (the input bytes copied to its start first), else the input
// buffer; *returned receives the output size. Overlapped requests are not
// offered (ERROR_NOT_SUPPORTED).

#include "platform/win32/Handle.h"

struct OVERLAPPED;

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, OVERLAPPED* overlapped);
