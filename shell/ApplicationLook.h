#pragma once
// The application look of the main window: commands 210 to 218 choose a
// visual manager of the window layer (a widget style with its palette); the
// main frame stores the chosen command as "CurrentSkin". A look recolours
// every window of the program, not the main frame's alone: the program
// applies the stored look at its start, before any window opens, so that
// the windows of a start without the main frame (the set-up, the tools,
// the simplified main window) and those opened before it look as the main
// frame's do.
#include "platform/win32/WinTypes.h"

class CWnd;

// The look of the command: 210 plain, 211 Office XP, 212 Windows (themed
// tabs on), 213 Office 2003, 214 VS 2005, 215-218 Office 2007 in blue,
// black, silver and aqua; any other id the Office 2007 manager in its
// current scheme. Every look but 210, 211 and 212 docks panes smartly.
void SetApplicationLook(UINT id);
// The look stored as "CurrentSkin" in the user's program key; the blue
// Office 2007 look where none (or -1) is stored.
UINT GetStoredApplicationLook();
// SetApplicationLook, then the whole window is redrawn.
void ApplyApplicationLook(UINT id, CWnd* window);
inline void ApplyVisualStyle(UINT id, CWnd* window) { ApplyApplicationLook(id, window); }
