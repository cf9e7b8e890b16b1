#pragma once
// Writing and reading the engine's text databases as whole files.
//
// A database is written as UTF-8 lines ended by "\r\n" into a temporary file
// that takes the old file's place only when everything was written, so a
// crash or a full disk leaves the previous database as it was. Databases that
// hold secrets (passwords of sets, of the connection and of the proxy) are
// private: such a file is made, and kept, readable by its owner only (0600),
// before a single secret is written into it.
#include "util/KStringArray.h"

// Replaces the file with the lines. FALSE (the file untouched) on failure,
// with the reason in the thread's last error.
BOOL WriteTextDatabase(const TCHAR* path, const KStringArray& lines, BOOL privateFile);
// The same with one text that already holds its line ends.
BOOL WriteTextDatabaseText(const TCHAR* path, const KString& text, BOOL privateFile);
// The lines of a UTF-8 database (a leading byte-order mark dropped). FALSE
// when it cannot be read.
BOOL ReadTextDatabase(const TCHAR* path, KStringArray& lines);
