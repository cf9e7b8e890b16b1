#pragma once
// Reading BMP files into DIB sections, through the file functions so that
// files of plug-in file systems are read as well.

#include "platform/ui/Gdi.h"

// Reads the BMP file at `path` into a new DIB section and returns it, or
// null when the file cannot be read or is not a BMP we can show. `bits`,
// when given, receives the section's pixels; `section` and `offset` are
// passed on to CreateDIBSection.
//
// The header, colour table and pixel offset are taken as the file declares
// them and checked against the file's length: a short or malformed file is
// refused, and no more pixel bytes are read than the section holds.
HBITMAP LoadBMPFile(LPCWSTR path, void** bits = nullptr, HANDLE section = nullptr, DWORD offset = 0);
