#pragma once
// The program's main icon, shown in title bars, tray icons, picture
// controls and as the splash window's class icon.

#include "platform/ui/Gdi.h"

// The icon resource "IDI_1", loaded on the first call and kept until the
// process ends; every later call returns the same handle, which nobody
// destroys. Null when the resource cannot be loaded (the next call tries
// again).
HICON GetMainIcon();
