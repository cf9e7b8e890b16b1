#pragma once
// Tells the user, before a recovery medium is built, when the place chosen
// for it lets other accounts at it (CRecoveryMediaBuild::CheckPlace): the
// medium holds the system's private files. The user may go on.
#include <string>

void WarnOfRecoveryPlace(const std::string& folder);
