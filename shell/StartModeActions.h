#pragma once
// The actions and conditions of the start-mode table (shell/StartModes.h)
// that the shell carries out itself; the rows of windows that other parts of
// the program open call those windows directly.
#include "shell/StartModes.h"

// "/START_NETWORK_CLIENT:<port>:<password>": the managed computer's command
// server. A rest without a colon does not start it (the line is then not
// understood).
CStartModeTable::Outcome StartNetworkClient(CStartContext& context);
// "/NETWORK_ADMIN" is offered unless the branding hides the console (start-up
// says so before it dispatches; offered until then).
BOOL IsNetworkAdminOffered();
void SetNetworkAdminOffered(BOOL offered);
