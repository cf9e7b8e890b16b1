#pragma once
// Names of temporary files that no other caller can take.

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
