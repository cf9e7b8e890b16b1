#pragma once
// CCDPToolAPI: the continuous-protection tool as other parts of the program
// see it: its files, whether it runs, starting it, and its automatic start
// when the user's desktop session starts (a desktop autostart entry that
// starts the program with "/CDPTOOLMIN").
//
// The tool is the program itself started with "/CDPTOOL" (window shown) or
// "/CDPTOOLMIN" (in the notification area). While it runs it holds the
// user's lock kRunningLockName, which is how IsRunning knows it.
#include "platform/win32/WinTypes.h"
#include "util/KString.h"

class CCDPToolAPI {
 public:
  static constexpr const TCHAR* kRunningLockName = _T("Local\\OvindoCDPToolRunning");
  // The name of the tool's autostart entry (in the autostart folder).
  static constexpr const char* kAutostartEntry = "ovindo-cdptool";

  // The tool's configuration file and log, in the per-user data folder.
  static KString GetIniFileName();
  static KString GetLogFileName();
  // The program that is the tool (the running program's path).
  static KString GetProgramPath();

  // Mode 1: nonzero when the tool can be started here. Mode 0: starts it;
  // an argument "/N" starts it with its window shown, anything else in the
  // notification area. Nonzero when started.
  static int Run(int mode, const TCHAR* arguments);
  // Nonzero while a tool of this user runs.
  static int IsRunning();

  // Direction 1 writes the automatic start: with `enabled` an entry that
  // runs `commandLine` (a program path, then its arguments), without it no
  // entry. Direction 0 reads it into both. Nonzero on success.
  static int ExchangeAutoStartupKey(int direction, int& enabled, KString& commandLine);
  // The automatic start on or off, with the tool's own command line.
  static int UpdateAutoStartupKey(int enabled);
};
