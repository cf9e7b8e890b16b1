#pragma once
// The restore wizard: what and from which restore point, the key of an
// enciphered set, and where to; its last step runs the restore in the run
// window.
#include "runs/RestoreFilesTreeCtrl.h"
#include "runs/RestoreFromOnlineInfo.h"

// TRUE when the wizard was finished (the restore has then run); FALSE when it
// was cancelled or the set cannot be restored here.
BOOL RunRestoreWizard(CRestoreFromOnlineInfo& request, CRestoreFilesTreeCtrl& tree);
