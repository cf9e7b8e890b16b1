#pragma once
// "/START_NETWORK_CLIENT:<port>:": the managed computer's command server,
// until its window is closed or the program is asked to end (SIGTERM,
// SIGINT). The access password comes from the program's standard input
// when that is a pipe or a file holding a line (it is then kept in the
// user's settings for later starts), else from those settings; never from
// the command line. Started by the service manager, the program serves as
// that service, without a window, with the service's password file
// (CNetworkClientServer::GetServicePasswordFile).
#include "util/KString.h"

// Nonzero when the switch was handled (also when the server could not
// start); 0 when the argument has no colon. `argument` is what follows the
// switch.
int HandleNetworkClientSwitch(const KString& argument);

// The first line of standard input when it is a pipe, a socket or a file
// (never a terminal), waiting at most `waitMs` for it; FALSE when there is
// none or it is empty.
BOOL ReadPasswordFromStandardInput(KString& password, int waitMs);
