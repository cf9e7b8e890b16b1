#pragma once
// The status-bar progress of a running process, told to the windows that
// show it with the registered message STATUS_PROCESS_MESSAGE: wParam 1
// start, 2 position (lParam), 3 end, 4 text; a window that shows it
// answers 1.

#include "platform/ui/Controls.h"

// Sends the step to the main window, then to `second` (may be null),
// stopping at the first that answers 1: value 0 starts, -1 ends, any other
// value is the position. 1 when a window answered 1, else 2. Any thread.
int SendProcessStatusMessage(int value, CWnd* second);
// What a window that shows the progress in `bar` does with the message: 1
// starts (range 0..100 at 0, shown), 2 moves, 3 ends (0, hidden). Returns 1.
int HandleProcessStatusMessage(CProgressCtrl* bar, WPARAM code, LPARAM value);
