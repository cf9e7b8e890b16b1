#pragma once
// Fixed answers for every forwarded call, so that a backup program can be
// exercised without Exchange. Used only when "CustomBackupApiDemo" is set.

#include "platform/win32/WinTypes.h"

class CDynamicMemoryBlock;

// 0 with the reply body written, 1 for a request the real server would
// refuse.
DWORD ExecuteDemoCommand(const CDynamicMemoryBlock& request, CDynamicMemoryBlock& reply);
