#pragma once
// The special-character codec of file names: UTF-16 names carried in
// single-byte text. A unit that a byte of the ANSI code page stands for is
// written as that byte; any other unit as "^" and four capital letters A..P,
// its hexadecimal digits lowest first ("^BAAA" is unit 1). The file layer
// converts paths with this pair instead of the ANSI code page when a program
// asks for it.

#include "platform/win32/WinTypes.h"

// `output` holds at least one unit per byte of `text`, plus the terminator.
void DecodeSpecialCharText(const char* text, WCHAR* output);
// `output` holds at least five bytes per unit of `text`, plus the terminator.
void EncodeSpecialCharText(const WCHAR* text, char* output);
