#pragma once
// The program's own log of its starts and of what it refused from outside.
#include "platform/win32/WinTypes.h"

// Appends a dated line to the start-up log (the per-user data folder's
// "OVShell.log") and to the standard error.
void WriteStartupLog(const TCHAR* text);
