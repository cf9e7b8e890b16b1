// optionsedit and optionsedit_halvex: the advanced settings editor of
// OVShell and of the database edition.

#include "platform/ui/WinApi.h"
#include "platform/win32/PendingMoves.h"
#include "tools/optionsedit/SettingsEditor.h"

int main() {
  // Moves and deletions left for the next start (files that were in use).
  ExecutePendingFileOperations();
  ui::EnsureApplication();
#ifdef OV_DATABASE_EDITION
  return RunSettingsEditor(kHalvexEdition);
#else
  return RunSettingsEditor(kOVShellEdition);
#endif
}
