/*
 * Shows a message when the place check finds a problem: its nonzero result is itself the text id,
 * zero stays silent.
 */
#include "recovery/RecoveryPlaceWarning.h"

#include "engine/rescue/RecoveryMediaBuild.h"
#include "engine/rescue/RecoveryTexts.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "platform/ui/WinApp.h"

void WarnOfRecoveryPlace(const std::string& folder) {
  if (const int problem = CRecoveryMediaBuild::CheckPlace(folder))
    AfxMessageBox(GetLangText(problem, RecoveryText(folder)), MB_ICONINFORMATION, 0);
}
