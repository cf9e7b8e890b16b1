#pragma once
// The continuous-protection tool as the program starts it ("/CDPTOOL",
// "/CDPTOOLMIN"): one tool per user, kept in the user's automatic start,
// running until the user exits it.
#include "platform/win32/WinTypes.h"

class CWnd;

// The pipe by which a second start asks the running tool to show itself,
// and what it sends.
constexpr const TCHAR* kCDPToolPipeName = _T("OVShellCDPTool");
constexpr const TCHAR* kCDPToolShowMessage = _T("CDPSHOW");
// A hidden second start (the set wizard's, after it changed the tool's file)
// asks the running tool to take the file's set and interval.
constexpr const TCHAR* kCDPToolReloadMessage = _T("CDPRELOAD");

// Fills the monitor's globals: instance, icons, title, help page.
void InitCDPGlobals();
// Runs the tool (its window hidden in the notification area when `hidden`).
// 1 when it ran (or could not, having said why); 0 when a tool of this
// user runs already and was asked to show itself instead.
int RunCDPTrayTool(int hidden, CWnd* parent);
