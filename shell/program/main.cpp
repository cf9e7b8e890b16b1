// OVShell: the backup program's main window and its command-line modes.
#include <cstdio>
#include <cstdlib>

#include "gui/webpage/WebPageView.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/PendingMoves.h"
#include "runs/SilentRun.h"
#include "shell/OVShellApp.h"

int main(int argc, char** argv) {
  // Moves and deletions left for the next start (files that were in use).
  ExecutePendingFileOperations();
  // An unattended run may have no display and no runtime folder.
  if (IsUnattendedCommandLine(argc, argv)) {
    PrepareUnattendedEnvironment();
  } else if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    // Without a display the window system cannot start, and every other
    // mode shows windows: say so instead of letting it abort.
    std::fprintf(stderr,
                 "OVShell: there is no display to show its windows on (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                 "A backup set runs without one: OVShell /GS:<set>, /GSF:<set> or /GSI:<set>.\n");
    return 1;
  }
  // The branding's web pages show in web views (the engine loads with the
  // first one).
  EnableWebPageViews();
  COVShellApp app;
  const int code = AfxWinMain(argc, argv);
  return code ? code : GetSilentRunExitCode();
}
