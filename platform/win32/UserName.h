#pragma once
// The account the process runs under.

#include "platform/win32/WinTypes.h"

// The user name of the effective user (from the password database, else
// $USER, else the number). *size counts the terminator: on success the
// characters stored with it; with a short buffer FALSE,
// ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL GetUserNameA(char* buffer, LPDWORD size);
BOOL GetUserNameW(WCHAR* buffer, LPDWORD size);
