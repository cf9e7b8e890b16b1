// OVShell: the backup program's main window and its command-line modes.
#include "platform/ui/WinApp.h"
#include "platform/win32/PendingMoves.h"
#include "sets/SilentRun.h"
#include "shell/OVShellApp.h"

int main(int argc, char** argv) {
  // Moves and deletions left for the next start (files that were in use).
  ExecutePendingFileOperations();
  // An unattended run may have no display and no runtime folder.
  if (IsUnattendedCommandLine(argc, argv)) PrepareUnattendedEnvironment();
  COVShellApp app;
  const int code = AfxWinMain(argc, argv);
  return code ? code : GetSilentRunExitCode();
}
