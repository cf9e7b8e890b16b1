#pragma once
// The files that stand in for devices on a computer without them
// (file-backed tape units, recorders that write a disc image): listed in an
// environment variable and in a text setting of the program key of the
// current user, each a list of absolute paths separated by ':'. The
// environment's come first; relative paths and repeats are left out.
#include "util/KStringArray.h"

KStringArray GetConfiguredDeviceFiles(const char* variable, const TCHAR* setting);
