#pragma once
// Command lines as the log, the notice mail and the support package quote
// them: a command given to run before or after a backup often carries a
// password for the program it starts (a database dump's "--password=…", an
// archiver's "-p…", a URL's "user:pass@"). The quoted form keeps the
// program and its arguments up to the first secret it recognises, and
// hides that secret and everything after it: what follows a secret may well
// hold another in a form not recognised.
//
// Recognised, ignoring case: an argument "name=value" or "name:value" whose
// name (its leading dashes or slashes aside) holds a word of a secret
// (password, passwd, pass, pwd, passphrase, secret, token, key, credential,
// auth, apikey...); such a name alone followed by its value as the next
// argument ("--password x", "-p x"); "-p" with the value attached ("-pxyz");
// a user with a password ("-u user:pass", "--user=user:pass"); a URL with a
// password ("scheme://user:pass@host").
#include "util/KString.h"

// The command line with its secrets hidden; the line itself when it holds
// none.
KString MaskCommandLineSecrets(const KString& commandLine);

// What stands in for the hidden part.
constexpr const TCHAR* HIDDEN_SECRET_TEXT = _T("[hidden]");
