#include "shell/StartModeActions.h"


CStartModeTable::Outcome StartNetworkClient(CStartContext& context) {
  // The port ends at the first colon; everything after it is the password.
  if (context.strArgument.Find(_T(':')) < 0) return CStartModeTable::RUN_SKIPPED;
  return CStartModeTable::RUN_NOT_BUILT;
}

namespace {
BOOL g_bNetworkAdminOffered = TRUE;
}  // namespace

BOOL IsNetworkAdminOffered() { return g_bNetworkAdminOffered; }

void SetNetworkAdminOffered(BOOL offered) { g_bNetworkAdminOffered = offered; }
