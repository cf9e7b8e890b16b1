#pragma once
// The system's texts of Win32 error codes, for the codes this system meets,
// in the words Windows uses, each ended by "\r\n" as Windows ends them.

#include <cstdarg>

#include "platform/win32/WinTypes.h"

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

// The text of `code`, without its line end (a Windows Sockets code's as
// WSAErrorText gives it); null for a code not known.
const char* SystemErrorText(DWORD code);

// FORMAT_MESSAGE_FROM_SYSTEM only (inserts are not expanded, the language is
// the program's): characters stored without the terminator, 0 with
// ERROR_MR_MID_NOT_FOUND for an unknown code, ERROR_INSUFFICIENT_BUFFER when
// it does not fit, ERROR_INVALID_PARAMETER for other sources or for an
// allocated buffer.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     va_list* arguments);
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, WCHAR* buffer, DWORD size,
                     va_list* arguments);
inline DWORD FormatMessage(DWORD f, LPCVOID s, DWORD m, DWORD l, char* b, DWORD n, va_list* a) {
  return FormatMessageA(f, s, m, l, b, n, a);
}
inline DWORD FormatMessage(DWORD f, LPCVOID s, DWORD m, DWORD l, WCHAR* b, DWORD n, va_list* a) {
  return FormatMessageW(f, s, m, l, b, n, a);
}
