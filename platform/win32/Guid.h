#pragma once
#include "platform/win32/WinTypes.h"

// A random (version 4) GUID from the kernel's random source; 0 on success.
long CoCreateGuid(GUID* guid);
