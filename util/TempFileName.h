#pragma once
// Names of temporary files that no other caller can take.

#include <string>
#include <string_view>

#include "util/KString.h"

// A new, empty file named "<folder>vl_<counter>_<thread>_<n>.tmp", created
// exclusively and readable only by the user, so that no other process or
// thread can have or take the same name. The folder: the temporary folder
// (TMPDIR, else /tmp) when `path` is null or empty; the folder of `path`
// when it has one; the current folder otherwise. The caller owns the file
// and deletes it. An empty string (last error set) when no file could be
// created in that folder.
KString GenerateTempFileName(const TCHAR* path);

// Whether a file name (no folder) has the form GenerateTempFileName gives.
bool IsGeneratedTempFileName(std::string_view name);

// A writer of a temporary file holds it, so that a clean-up of the files a
// killed process left tells a live writer's file from an abandoned one: a
// lock on the file's first byte (an open file description's lock, apart
// from the share-mode bytes), which the kernel drops when the last
// descriptor of it closes, or the process ends. `fd` is open for writing on
// `path`. FALSE when another holds the lock, or `path` no longer names the
// file (a clean-up took it meanwhile): the caller makes another. On a file
// system without locks the file stays unheld, and TRUE.
BOOL HoldTempFile(int fd, const std::string& path);
// Removes the temporary file `path` when it is a regular file that no
// writer holds; it stays held by this call while it goes, so that no writer
// takes it meanwhile. A file whose lock cannot be asked for (a file system
// without locks) is kept. TRUE when it was removed.
BOOL RemoveUnheldTempFile(const std::string& path);
