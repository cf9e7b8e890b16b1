#pragma once
// The library's registry functions. Texts are of the build's character type;
// results are 1 for success and 0 for failure (the reason in the thread's
// last error) unless a function says otherwise. Data sizes are in bytes in
// both builds, name buffer sizes in characters.

#include "platform/win32/Registry.h"
#include "platform/win32/WinTypes.h"

// Closes *key first when it is open (and clears it). Mode 2 opens an existing
// key only; any other mode opens it or creates it. *key receives the key.
int ruOpenKey(HKEY root, const TCHAR* path, HKEY* key, int mode, REGSAM access);

// Reads a value into `buffer` (size in bytes, more than 2), which is zeroed
// first; the value must leave the last two bytes free, so text read is always
// terminated. A DWORD value comes back as its decimal text. A value that
// does not fit, its decimal text included, fails with ERROR_MORE_DATA.
int ruGetValue(HKEY key, const TCHAR* name, void* buffer, DWORD size);

// A DWORD value as it is, a string value read as a decimal number, any other
// type 0; -1 when the value can't be read (or is longer than 50 bytes). With
// `increment` non-zero a value that was read is written back, plus one, as a
// DWORD. The result is the value read.
int ruGetIntValue(HKEY key, const TCHAR* name, int increment);

// The name of the subkey at `index` into `buffer` (size in characters, always
// terminated); 1 when it exists and is not empty.
int ruGetKeyName(HKEY key, DWORD index, TCHAR* buffer, DWORD size);

// The value at `index`: its name, its type (when `type` is not null) and up
// to `dataSize` bytes of its data (when `data` is not null). The size of the
// stored data is not reported.
int ruGetValueInfo(HKEY key, DWORD index, TCHAR* name, DWORD nameSize, DWORD* type, void* data, DWORD dataSize);

// A string value (REG_SZ) with its terminator.
int ruSetValue(HKEY key, const TCHAR* name, const TCHAR* text);
int ruSetIntValue(HKEY key, const TCHAR* name, DWORD value);
int ruSetDataValue(HKEY key, const TCHAR* name, const void* data, DWORD type, DWORD size);

// The C library's decimal reading (leading blanks, a sign, digits; 0 when
// there are none), without its undefined overflow: the value saturates.
int ruTextToInt(const TCHAR* text);
