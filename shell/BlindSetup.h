#pragma once
// The unattended set-up from a settings file of KEY=VALUE lines: registry
// values, the backup server account and a new key, the network client as a
// service or a task, a prepared configuration and sets database, the
// scheduler account. Nothing is shown: every step and failure becomes a line
// of the log written beside the file ("<file>.log", replaced each run).
//
// A settings file that holds a password and can be read by other users is
// refused as a whole (the log says why). Passwords never reach the log, a
// command line or a task's or service's stored arguments: the network
// client's password goes to the user's program key, where the client reads
// it.
#include "util/KString.h"
#include "util/KStringArray.h"

void BlindSetup(const TCHAR* settingsFile);

// The path an install line names ("[digit,]path", a path without
// '/' taken beside the settings file); `overwrite` from the mark. FALSE and
// no line for an empty install line; FALSE with the line "Cannot locate"
// for a file that does not exist.
BOOL ResolveInstallFile(const KString& installLine, const TCHAR* settingsFile, BOOL& overwrite, KString& path,
                        KStringArray& report);

// The value under which the network client's password is kept in the
// user's program key.
extern const TCHAR* const NETWORK_CLIENT_PASSWORD_VALUE;
