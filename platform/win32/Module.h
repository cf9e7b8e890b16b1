#pragma once
// Libraries loaded at run time by file name: LoadLibrary, GetProcAddress and
// FreeLibrary over the system's dynamic loader. A name without '/' is looked
// for where the loader looks (its library path), a path is taken as it is.
// Errors are the Win32 ones: ERROR_BAD_EXE_FORMAT when a file of that name
// is there but cannot be loaded, else ERROR_MOD_NOT_FOUND;
// ERROR_PROC_NOT_FOUND for a missing export, ERROR_INVALID_HANDLE for a
// null module.

#include "platform/win32/WinTypes.h"

// The address of an export, to be cast to the function's own type.
typedef void* FARPROC;

HMODULE LoadLibraryA(const char* fileName);
HMODULE LoadLibraryW(const WCHAR* fileName);
inline HMODULE LoadLibrary(const char* fileName) { return LoadLibraryA(fileName); }
inline HMODULE LoadLibrary(const WCHAR* fileName) { return LoadLibraryW(fileName); }
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
