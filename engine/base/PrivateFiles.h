#pragma once
// What a backup writes holds the user's files, whatever those files' own
// modes are, so it is its owner's alone: the folders the engine makes for
// it are 0700, and its archives, catalogs, checksums and logs 0600. (The
// process's umask can only narrow that further.) Folders that exist are
// left as they are, except the engine's own folders in the per-user data
// folder.
#include <system_error>

#include "util/KString.h"

// Makes `folder` and the folders above it that are missing, each 0700.
// True when it is a folder afterwards.
bool MakePrivateFolders(const TCHAR* folder, std::error_code& error);
// Makes sure the file is owner-only before contents go in: an existing one
// is narrowed to 0600, a missing one made empty with that mode (`made`
// tells, so that a failed write can remove it). A writer that replaces a
// file keeps the mode of the file it replaces. A missing folder is not
// made (true, nothing made: the write fails by itself).
bool MakePrivateFile(const TCHAR* path, bool& made);
// Narrows an existing file to 0600 (one a library wrote with the umask's
// mode). True when it is so afterwards.
bool NarrowToOwner(const TCHAR* path);
