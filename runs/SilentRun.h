#pragma once
// Unattended runs: a set started by the scheduler, a group run or a desktop
// shortcut with "/GS:", "/GSF:" or "/GSI:". Nobody watches such a process:
// cron starts it without a display and without a runtime folder, and
// whatever started it reads its exit code.
//
// The program's start-up calls PrepareUnattendedEnvironment before it makes
// the application object when IsUnattendedCommandLine is true, runs the sets
// (RunScheduledBackup, which marks the process as silent), records a set
// that was not found with RecordSilentRunOutcome, and ends the process with
// GetSilentRunExitCode.

#include "platform/win32/WinTypes.h"
#include "util/KString.h"

// How one unattended run ended.
enum : int {
  SILENT_RUN_SUCCEEDED = 0,  // also with warnings: the log has them
  SILENT_RUN_FAILED = 1,     // errors, or the run could not start
  SILENT_RUN_SKIPPED = 2,    // the set was busy all along, or not found
  SILENT_RUN_CANCELED = 3,
};

// Some argument is a silent run switch ("/GS:", "/GSF:", "/GSI:", any case)
// or starts the network client ("/START_NETWORK_CLIENT:").
BOOL IsUnattendedCommandLine(int argc, const char* const* argv);

// Without a display (DISPLAY and WAYLAND_DISPLAY unset or empty) the windows
// are made offscreen; without a usable XDG_RUNTIME_DIR the process gets a
// private runtime folder of the user (mode 0700); without a session bus
// named, the bus of the user's login session is used where one is open
// (CDesktopSecretStore::FindUserSessionBus). The environment is left as it
// is where it already serves. Call before the application object exists.
void PrepareUnattendedEnvironment();

// A person may be there to answer: the process has a display (DISPLAY or
// WAYLAND_DISPLAY). A run without one has nobody to answer a window.
BOOL IsDisplayAvailable();

// Notes the outcome of one unattended run of this process.
void RecordSilentRunOutcome(int outcome);
// The process's exit code: 0 when every recorded run succeeded (or none was
// recorded, as in an attended start); else the code of the worst outcome,
// failures first, then skipped runs, then cancelled ones.
int GetSilentRunExitCode();
// Forgets the recorded outcomes (tests run many processes' worth in one).
void ResetSilentRunOutcomes();
