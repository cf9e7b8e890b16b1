#pragma once
// Work files with a fixed name beside their target ("<target>.ovpart"), which
// take the target's place by a rename once complete.
//
// Such a name lies in a folder others may have written to: a link planted
// under it must not make the write go through to the link's target, nor may
// the rename then put the link in the target's place. So the work file is
// always made afresh, as a new regular file of our own.

#include <sys/types.h>

#include <string>

// Removes whatever has the name `path` now (a file left by an earlier
// attempt, a link, which goes itself and never its target) and makes a new
// regular file there exclusively (`flags`, O_WRONLY or O_RDWR, get O_CREAT,
// O_EXCL, O_NOFOLLOW and O_CLOEXEC added). The descriptor, or -1 with errno
// set (EEXIST when something took the name again in between, or a folder
// has it).
int CreateWorkFile(const std::string& path, int flags, mode_t mode = 0600);

// Whether `path` still names the file open as `fd` (the one CreateWorkFile
// made), and not something put under its name since: asked right before the
// rename, which then moves only the file written.
bool NamesWorkFile(int fd, const std::string& path);
