#pragma once
// Whether a folder, and each folder and link on the way to it, is out of
// other accounts' reach: a folder that the settings move the program's own
// files into (a queue of backups waiting to be sent, cached catalogs) must
// not let another account put files there under the program's names, or
// move the folder aside and put its own in its place.
#include <string>

// Walks `folder` (an absolute path) from the root: every folder on the way
// belongs to this account or to root and no other account may write it,
// unless it keeps others from renaming what is not theirs (the sticky bit,
// as the system's temporary folder) and what follows on the way is this
// account's or root's; a symbolic link on the way is this account's or
// root's, and the way it leads is walked alike. The folder itself is this
// account's and no other account may write it at all. With `make`, the
// folders missing at the end are made, each this account's alone (0700),
// and walked again. False with `why` (a sentence naming the folder at
// fault) otherwise; with `make` false, a folder missing at the end is no
// fault (it would be made).
bool CheckOwnFolderPath(const std::string& folder, bool make, std::string& why);
