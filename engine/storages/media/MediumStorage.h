#pragma once
// What the storages on media (tapes, discs) share: their listings, the
// name a new medium is given, and files read off a medium into a local
// file that appears only complete.
#include <cstdint>
#include <functional>

#include "engine/base/DiskFileInfo.h"
#include "platform/win32/WinTypes.h"

class CProcessObject;

// Whether the storage file `name` lies in `folder` (directly, or anywhere
// below it with `recursive`); an empty folder is the root.
BOOL IsInStorageFolder(const KString& name, const KString& folder, int recursive);
// A listing's record of a file of a medium.
CDiskFileInfo MakeMediumFileInfo(const KString& name, uint64_t size, int64_t time);
// The name of a new medium written by the process's set: the set's name and
// the day ("docs 2027-01-01").
KString MakeMediumName(CProcessObject* process);
// Writes what `read` hands to its sink into `localFile`, which appears only
// when all of it came. 0, or the error of the read or of the file.
typedef std::function<DWORD(const void* data, DWORD size)> CMediumSink;
DWORD ReadIntoLocalFile(const KString& localFile, const std::function<DWORD(const CMediumSink&)>& read,
                        KString& reason);
