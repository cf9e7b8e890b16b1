#pragma once
// Paths and names, the program's own path and the standard folders. Paths
// are native: '/' separates, a folder path ends with '/' where a "final
// separator" is meant, names are case-sensitive.

#include "platform/win32/WinTypes.h"
#include "util/KString.h"
#include "util/KStringArray.h"

// The folder part with its final '/'; empty when the path has none.
KString GetFileFolder(const TCHAR* path);
// The text behind the last '/' (the whole path when there is none).
const TCHAR* GetShortFileName(const TCHAR* path);
// The name behind the last '/' without its extension (cut at its last '.').
KString GetFileTitle(const TCHAR* path);
// out = folder, a '/' when the folder is not empty and does not end with one, and name.
void AppendPathComponent(const TCHAR* folder, const TCHAR* name, KString& out);
// An absolute path: a path beginning with '/' as it is, anything else behind
// the current folder; "." components dropped, a component and a following
// ".." dropped together ("/.." stays "/"); the last component is kept.
KString GetFullPath(const TCHAR* path);
// Paths have one form here: the path itself.
KString ConvertShortToLongPathName(const TCHAR* path);
// Nonzero when `folder` is shorter than `path` and `path` begins with it.
// Paths are case-sensitive here, so the comparison is exact; there is no
// separator check ("/ab" counts as below "/a").
int IsSubFolder(const TCHAR* folder, const TCHAR* path);
// Nonzero when `path`, made absolute and normal (GetFullPath), lies inside
// `folder` (or is it): the check for a path or name that came from outside.
int IsPathInsideFolder(const TCHAR* folder, const TCHAR* path);
// The home folder `path` lies in, when it is not `ownHome` (this user's):
// "<homes><name>/", where <homes> is "/home/" or the folder that holds
// ownHome (unless that is the root). Empty for a path in ownHome or in no
// home. A computer's files backed up on another computer lie in the other
// user's home, by that user's name.
KString GetOtherHomeOfPath(const TCHAR* path, const TCHAR* ownHome);
// Nonzero for a name that stays inside the folder it is put in: not empty,
// not "." or "..", and without '/'.
int IsSafeFileName(const TCHAR* name);
// The root of the index-th volume of the drive list ("/" first); empty when
// there are fewer volumes.
KString GetDriveRootName(int index);
// "//server/share", with an optional final '/'.
int IsUNCShareRoot(const TCHAR* path);

// The program's path, cached on first use (GetModuleFileName).
KString GetCurrentModuleFileName();
// A path beginning with '/' as it is, otherwise its name behind the current
// folder; when that file exists it becomes the cached program path (1), else 0.
int SetCurrentModuleFileName(const TCHAR* path);
KString GetProgramFolder();
KString GetProgramFolderFileName(const TCHAR* name);
int SetCurrentDirectoryToProgram();
int GetProgramDirectoryListing(const TCHAR* mask, KStringArray& out, unsigned long flags);
// The current folder, without a final '/' except at the root.
KString GetCurrentFolder();
// The temporary folder, with a final '/'.
KString GetTempDirectory();
