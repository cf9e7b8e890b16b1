#pragma once
// The window class shared by our custom windows (shaped pictures, the
// adviser, the tour pane and its buttons, the set status page).

#include "platform/ui/WinApi.h"

constexpr const WCHAR* kTourWndClassName = u"VorlishTourWnd";

// TRUE when the class exists in the program's instance or was registered
// now; FALSE when registering it failed. Windows of the class fail to be
// created when this fails.
BOOL RegisterTourWndClass();
